/*
 * Makes small ASF files with ffmpeg and reads them back, through outside tools or by parsing the
 * bytes here. asfLayout loads the whole file, walks the header's children, takes the header's end
 * as the start of the Data object and goes on to the objects behind it. A malformed file does not
 * fail the test there: the walk stops and returns what it had read so far, with valid left false
 * or the trailing list cut short.
 */
#include "wma_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "test_support.h"

namespace sxtest {

namespace {

// Little-endian value of n bytes, n at most 8; the caller checks that they exist. Bytes 34 12 give
// 0x34 | 0x12 << 8 = 0x1234. The cast comes before the shift because an int cannot be shifted by
// 32 or more.
uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    }
    return v;
}

// The keys are the 16 bytes in file order as lower-case hex, not a GUID's usual printed form. An
// unknown object keeps its 32 hex digits as its name, so it still shows in the lists.
std::string guidName(const uint8_t* p) {
    static const std::map<std::string, std::string> names = {
        {"a1dcab8c47a9cf118ee400c00c205365", "FP"},  {"9107dcb7b7a9cf118ee600c00c205365", "SP"},
        {"3326b2758e66cf11a6d900aa0062ce6c", "CD"},  {"40a4d0d207e3d21197f000a0c95ea850", "ECD"},
        {"b503bf5f2ea9cf118ee300c00c205365", "HE"},  {"4052d1861d31d011a3a400a0c90348f6", "CL"},
        {"74d40618dfca0945a4ba9aabcb96aae8", "PAD"}, {"3626b2758e66cf11a6d900aa0062ce6c", "DATA"},
        {"90080033b1e5cf1189f400a0c90349cb", "SI"},
    };
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", p[i]);
    }
    const auto it = names.find(hex);
    return it != names.end() ? it->second : std::string(hex);
}

}  // namespace

std::string makeWma(const std::string& path, double seconds, const std::string& extra) {
    const std::string wav = path + ".src.wav";
    makeTone(wav, 44100, 2, 16, seconds);
    // extra goes in unquoted so that it can hold several options; a value with spaces must bring
    // its own quotes.
    mustRun("ffmpeg -v error -y -i " + quote(wav) + " -c:a wmav2 -b:a 128k " + extra + " " +
            quote(path) + " 2>&1");
    std::remove(wav.c_str());
    return path;
}

std::string makeVideoFirstAsf(const std::string& path) {
    mustRun(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=5:d=1 -f lavfi -i sine=d=1 "
        "-c:v wmv2 -c:a wmav2 -map 0:v -map 1:a -f asf " +
        quote(path) + " 2>&1");
    return path;
}

std::string makeAacInAsf(const std::string& path) {
    mustRun("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a aac -f asf " + quote(path) + " 2>&1");
    return path;
}

std::string decodedAudioMd5(const std::string& path) {
    // The result keeps md5sum's file mark and line break, so compare it with another result of
    // this function, not with a bare digest.
    return mustRun("ffmpeg -v error -i " + quote(path) + " -map 0:a -f s16le - | md5sum");
}

std::string probedDuration(const std::string& path) {
    return mustRun("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quote(path));
}

std::string runPython(const std::string& script, int* status) {
    // The process id keeps parallel test processes from overwriting each other's script.
    const std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/sxtest_" + std::to_string(::getpid()) + ".py";
    writeFile(file, script);
    std::string out = run(quote(pythonPath()) + " " + quote(file) + " 2>&1", status);
    std::remove(file.c_str());
    return out;
}

AsfLayout asfLayout(const std::string& path) {
    AsfLayout layout;
    const std::vector<uint8_t> bytes = readFile(path);
    if (bytes.size() < 30) {
        return layout;
    }
    layout.headerSize = le(&bytes[16], 8);
    layout.childCount = static_cast<uint32_t>(le(&bytes[24], 4));
    if (layout.headerSize > bytes.size()) {
        return layout;
    }
    uint64_t at = 30;
    while (at + 24 <= layout.headerSize) {
        const uint64_t size = le(&bytes[at + 16], 8);
        // A size of 0 would keep the walk on the same object for good. Comparing with the bytes
        // left, rather than adding size to at, keeps a huge size from wrapping round.
        if (size < 24 || size > layout.headerSize - at) {
            return layout;
        }
        const std::string name = guidName(&bytes[at]);
        layout.children.push_back(name);
        if (name == "FP") {
            const uint8_t* p = &bytes[at + 24];
            layout.filePropertiesSize = le(p + 16, 8);
            layout.dataPackets = le(p + 32, 8);
            layout.playDuration = le(p + 40, 8);
            layout.sendDuration = le(p + 48, 8);
            layout.preroll = le(p + 56, 8);
            layout.flags = static_cast<uint32_t>(le(p + 64, 4));
            layout.minPacketSize = static_cast<uint32_t>(le(p + 68, 4));
            layout.maxPacketSize = static_cast<uint32_t>(le(p + 72, 4));
        } else if (name == "SP" && layout.formatTag == 0 && size >= 24 + 54 + 14) {
            // The format follows 54 bytes of fixed fields. The least size, 24 + 54 + 14 = 92, just
            // covers blockAlign, the last field read. A non-zero formatTag keeps later streams
            // from overwriting these fields.
            const uint8_t* f = &bytes[at + 24 + 54];
            layout.formatTag = static_cast<uint16_t>(le(f, 2));
            layout.channels = static_cast<uint16_t>(le(f + 2, 2));
            layout.sampleRate = static_cast<uint32_t>(le(f + 4, 4));
            layout.avgBytesPerSec = static_cast<uint32_t>(le(f + 8, 4));
            layout.blockAlign = static_cast<uint16_t>(le(f + 12, 2));
        } else if (name == "PAD") {
            layout.paddingSize = size;
        }
        ++layout.childrenFound;
        at += size;
    }
    // Both must hold: 10 stray bytes after the last child end the loop short of headerSize, and a
    // wrong count shows in childrenFound.
    layout.valid = at == layout.headerSize && layout.childrenFound == layout.childCount;
    if (layout.valid && at + 50 <= bytes.size()) {
        layout.dataSize = le(&bytes[at + 16], 8);
        layout.dataObjectPackets = le(&bytes[at + 40], 8);
        // The top-level objects after the Data object.
        uint64_t next = at + layout.dataSize;
        // next > at fails when a huge dataSize made the sum wrap round.
        while (layout.dataSize >= 24 && next + 24 <= bytes.size() && next > at) {
            const uint64_t size = le(&bytes[next + 16], 8);
            if (size < 24 || size > bytes.size() - next) {
                break;
            }
            const std::string name = guidName(&bytes[next]);
            layout.trailing.push_back(name);
            if (name == "SI" && size >= 56) {
                layout.indexEntries = static_cast<uint32_t>(le(&bytes[next + 52], 4));
            }
            next += size;
        }
    }
    return layout;
}

std::vector<uint8_t> tailFrom(const std::string& path, uint64_t offset) {
    std::vector<uint8_t> bytes = readFile(path);
    if (offset >= bytes.size()) {
        return {};
    }
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(offset), bytes.end());
}

}  // namespace sxtest
