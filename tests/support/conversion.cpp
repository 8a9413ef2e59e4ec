/*
 * Runs conversions for tests, makes their input files and compares their outputs. A request is
 * turned into the library's parameter record, whose names point into strings that live only for
 * the call. Inputs start as a generated WAV tone that an outside encoder, or for APE the library
 * itself, turns into the wanted type. Outputs are compared by bytes where the format allows it,
 * and otherwise after the parts that differ from run to run are left out.
 */
#include "conversion.h"

#include <cstring>

#include "test_support.h"

namespace sxtest {

int32_t convert(const std::string& input, const std::string& output, const Request& request,
                ConvertParams* params) {
    // These strings must live until the call returns, since the record refers to them. In the copy
    // handed back through params the names are no longer valid; only the other fields may be read.
    const std::u16string in = u16(input);
    const std::u16string out = u16(output);
    const std::u16string encoders =
        u16(request.encoders.empty() ? libDir() + "/" : request.encoders);
    ConvertParams p = paramsFor(request, in, out);
    const int32_t result = SXConvertFile(&p, encoders.c_str());
    if (params != nullptr) {
        *params = p;
    }
    return result;
}

Request requestFor(uint16_t outputType) {
    Request request;
    request.outputType = outputType;
    if (outputType == SX_OUTPUT_MP3) {
        request.bitrate = 128;
    } else if (outputType == SX_OUTPUT_OGG) {
        // One field carries a different setting for each encoder: a quality here, kbit/s for WMA
        // and a level for APE.
        request.avgBytesPerSec = 4;
    } else if (outputType == SX_OUTPUT_WMA) {
        request.avgBytesPerSec = 64;
    } else if (outputType == SX_OUTPUT_APE) {
        request.avgBytesPerSec = 2000;
    }
    return request;
}

std::string makeInput(const TempDir& dir, const std::string& name, const std::string& ext,
                      double seconds) {
    const std::string wav = dir.file(name + ".src.wav");
    const std::string path = dir.file(name + "." + ext);
    makeTone(ext == "wav" ? path : wav, 44100, 2, 16, seconds);
    if (ext == "mp3") {
        mustRun("lame --quiet -b 128 " + quote(wav) + " " + quote(path) + " 2>&1");
    } else if (ext == "ogg") {
        mustRun("oggenc -Q -q 3 -o " + quote(path) + " " + quote(wav) + " 2>&1");
    } else if (ext == "wma") {
        mustRun("ffmpeg -v error -i " + quote(wav) + " -c:a wmav2 -b:a 128k " + quote(path) +
                " 2>&1");
    } else if (ext == "ape" && convert(wav, path, requestFor(SX_OUTPUT_APE)) != 0) {
        // An empty path tells the caller that the conversion failed.
        return "";
    }
    return path;
}

namespace {

bool endsWith(const std::string& name, const std::string& suffix) {
    // The length is tested first, as the subtraction would wrap for a name shorter than the
    // suffix.
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An Ogg file's bytes with each page's serial number and checksum zeroed;
// empty when the pages do not follow each other.
std::vector<uint8_t> withoutSerials(std::vector<uint8_t> bytes) {
    for (size_t page = 0; page < bytes.size();) {
        if (bytes.size() - page < 27 || std::memcmp(&bytes[page], "OggS", 4) != 0) {
            return {};
        }
        // Byte 26 holds the number of segments, and their sizes follow the 27-byte header. Sizes
        // 255, 255 and 10 give a body of 520 and a page of 27 + 3 + 520 = 550 bytes.
        const size_t segments = bytes[page + 26];
        if (bytes.size() - page < 27 + segments) {
            return {};
        }
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) {
            body += bytes[page + 27 + i];
        }
        // The checksum at 22 covers the serial at 14, so both have to go.
        std::fill_n(bytes.begin() + static_cast<long>(page) + 14, 4, 0);
        std::fill_n(bytes.begin() + static_cast<long>(page) + 22, 4, 0);
        page += 27 + segments + body;
    }
    return bytes;
}

}  // namespace

bool sameOutput(const std::string& a, const std::string& b) {
    const std::vector<uint8_t> first = readFile(a);
    const std::vector<uint8_t> second = readFile(b);
    if (endsWith(a, ".ogg")) {
        return !first.empty() && withoutSerials(first) == withoutSerials(second);
    }
    if (!endsWith(a, ".wma")) {
        return !first.empty() && first == second;
    }
    const auto audio = [](const std::string& path) {
        return mustRun("ffmpeg -v error -i " + quote(path) + " -map 0:a -f md5 - 2>&1");
    };
    return !first.empty() && first.size() == second.size() && audio(a) == audio(b);
}

}  // namespace sxtest
