// sxconvert ape-encode / ape-decode: the APE codec on its own, WAV in and out.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "args.h"
#include "codecs/ape/ape_compress.h"
#include "codecs/ape/ape_decompress.h"
#include "commands.h"
#include "exit_status.h"
#include "interrupt_guard.h"
#include "util/file_wrapper.h"
#include "util/replacement_file.h"
#include "util/wave_header.h"

namespace {

constexpr uint32_t kChunkBytes = 1u << 20;

// The PCM format and the data chunk of a RIFF/WAVE file.
struct WaveInput {
    WAVEFORMATEX format{};
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
};

// Reads the chunks of a WAVE file up to its data chunk; an error text or "".
std::string readWave(FileWrapper& file, WaveInput* wave) {
    uint8_t riff[12];
    if (file.readAt(0, riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return "not a WAV file";
    }
    const uint64_t size = file.size();
    bool haveFormat = false;
    for (uint64_t at = 12; size - at >= 8;) {
        uint8_t chunk[8];
        if (file.readAt(at, chunk, 8) != 8) {
            break;
        }
        const uint32_t bytes = getLe32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fmt[40] = {};
            const uint32_t want = bytes < sizeof fmt ? bytes : sizeof fmt;
            if (want < 16 || file.readAt(at + 8, fmt, want) != want) {
                return "damaged fmt chunk";
            }
            uint16_t tag = getLe16(fmt);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format GUID.
            if (tag == 0xFFFE && want >= 26) {
                tag = getLe16(fmt + 24);
            }
            wave->format = makePcmFormat(getLe32(fmt + 4), getLe16(fmt + 14), getLe16(fmt + 2));
            wave->format.wFormatTag = tag;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                return "no fmt chunk before the data";
            }
            wave->dataOffset = at + 8;
            // A size past the end (as streaming writers leave it) means "to the end".
            wave->dataBytes = bytes <= size - wave->dataOffset ? bytes : size - wave->dataOffset;
            return "";
        }
        at += 8 + static_cast<uint64_t>(bytes) + (bytes & 1);
    }
    return "no data chunk";
}

std::string describe(int error) {
    switch (error) {
        case APE_ERROR_UNSUPPORTED_FORMAT:
            return "only integer PCM can be compressed";
        case APE_ERROR_UNSUPPORTED_BIT_DEPTH:
            return "only 8-, 16- and 24-bit PCM can be compressed";
        case APE_ERROR_UNSUPPORTED_CHANNEL_COUNT:
            return "only mono and stereo can be compressed";
        case APE_ERROR_BAD_COMPRESSION_LEVEL:
            return "the level must be 1000, 2000, 3000, 4000 or 5000";
        case APE_ERROR_INVALID_OUTPUT_FILE:
            return "cannot create the output";
        case APE_ERROR_IO_WRITE:
            return "writing the output failed";
        case APE_ERROR_IO_READ:
            return "reading the input failed";
        case APE_ERROR_INVALID_INPUT_FILE:
            return "not an APE file, or damaged";
        default:
            return "error " + std::to_string(error);
    }
}

// The end of a command stopped by a signal: nothing was put in place.
int cancelled(const std::string& outName) {
    std::fprintf(stderr, "sxconvert: cancelled; %s is unchanged\n", outName.c_str());
    return kExitCancelled;
}

// Creates the temporary file for outName, outName + ".part", in place of any
// file or link a killed run left there.
bool createPart(ReplacementFile& out, const std::string& outName, uint32_t access) {
    return out.create(DualString((outName + ".part").c_str()), access, true);
}

}  // namespace

int apeEncodeCommand(int argc, char** argv, int first) {
    Args args(argc, argv, first, {"level"});
    const long level = args.number("level", APE_COMPRESSION_LEVEL_NORMAL);
    if (args.flag("help") || args.positionals().size() != 2 || !args.error().empty()) {
        if (!args.error().empty()) {
            fail(args.error());
        }
        FILE* out = args.flag("help") ? stdout : stderr;
        std::fprintf(out, "usage: sxconvert ape-encode IN.wav OUT.ape [--level N]\n");
        if (args.flag("help")) {
            std::fputs(kExitStatusHelp, out);
        }
        return args.flag("help") ? kExitDone : kExitUsage;
    }
    const std::string& inName = args.positionals()[0];
    const std::string& outName = args.positionals()[1];
    FileWrapper in(DualString(inName.c_str()), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!in.valid()) {
        return fail("cannot read " + inName + ": " + statusText(in.error()), kExitFailed);
    }
    WaveInput wave;
    const std::string problem = readWave(in, &wave);
    if (!problem.empty()) {
        return fail(inName + ": " + problem, kExitFailed);
    }

    // A stop signal ends the work and removes the partial file.
    InterruptGuard interrupts;
    ReplacementFile out{DualString(outName.c_str())};
    if (!createPart(out, outName, GENERIC_WRITE)) {
        return fail(outName + ": " + describe(APE_ERROR_INVALID_OUTPUT_FILE), kExitFailed);
    }
    // The compressor opens it again by name.
    out.close();
    std::unique_ptr<IAPECompress> compressor(CreateIAPECompress());
    if (!compressor) {
        return fail("out of memory", kExitFailed);
    }
    int result =
        compressor->Start(out.name().path(), &wave.format, static_cast<int64_t>(wave.dataBytes),
                          static_cast<int>(level), nullptr, CREATE_WAV_HEADER_ON_DECOMPRESSION);
    if (result != APE_SUCCESS) {
        return fail(outName + ": " + describe(result), kExitFailed);
    }
    std::vector<uint8_t> chunk(kChunkBytes);
    in.seek(static_cast<int64_t>(wave.dataOffset), FILE_BEGIN);
    for (uint64_t left = wave.dataBytes;
         left > 0 && result == APE_SUCCESS && !InterruptGuard::requested();) {
        const uint32_t want = left < kChunkBytes ? static_cast<uint32_t>(left) : kChunkBytes;
        const uint32_t got = in.read(chunk.data(), want);
        if (got != want) {
            result = APE_ERROR_IO_READ;
            break;
        }
        result = compressor->AddData(chunk.data(), got);
        left -= got;
    }
    const int finished = compressor->Finish(nullptr, 0, 0);
    if (result == APE_SUCCESS) {
        result = finished;
    }
    compressor.reset();
    if (InterruptGuard::requested()) {
        out.discard();
        return cancelled(outName);
    }
    if (result != APE_SUCCESS || !out.commit()) {
        out.discard();
        return fail(outName + ": " + describe(result == APE_SUCCESS ? APE_ERROR_IO_WRITE : result),
                    kExitFailed);
    }
    return kExitDone;
}

int apeDecodeCommand(int argc, char** argv, int first) {
    Args args(argc, argv, first, {});
    if (args.flag("help") || args.positionals().size() != 2) {
        FILE* out = args.flag("help") ? stdout : stderr;
        std::fprintf(out, "usage: sxconvert ape-decode IN.ape OUT.wav\n");
        if (args.flag("help")) {
            std::fputs(kExitStatusHelp, out);
        }
        return args.flag("help") ? kExitDone : kExitUsage;
    }
    const std::string& inName = args.positionals()[0];
    const std::string& outName = args.positionals()[1];
    if (access(inName.c_str(), R_OK) != 0) {
        return fail("cannot read " + inName + ": " + std::strerror(errno), kExitFailed);
    }
    int error = APE_SUCCESS;
    std::unique_ptr<IAPEDecompress> decompressor(CreateIAPEDecompress(inName.c_str(), &error));
    if (!decompressor) {
        return fail(inName + ": " + describe(error), kExitFailed);
    }
    const auto rate = static_cast<uint32_t>(decompressor->GetInfo(APE_INFO_SAMPLE_RATE));
    const auto bits = static_cast<uint16_t>(decompressor->GetInfo(APE_INFO_BITS_PER_SAMPLE));
    const auto channels = static_cast<uint16_t>(decompressor->GetInfo(APE_INFO_CHANNELS));
    const int64_t blockAlign = decompressor->GetInfo(APE_INFO_BLOCK_ALIGN);
    const WAVEFORMATEX format = makePcmFormat(rate, bits, channels);

    InterruptGuard interrupts;
    ReplacementFile part{DualString(outName.c_str())};
    if (!createPart(part, outName, GENERIC_READ | GENERIC_WRITE)) {
        return fail("cannot write " + outName + ": " + statusText(part.error()), kExitFailed);
    }
    FileWrapper& out = part.file();
    uint8_t header[kWaveHeaderSize] = {};
    bool ok = out.writeAll(header, sizeof header);
    const int64_t blocksPerChunk = kChunkBytes / blockAlign;
    std::vector<uint8_t> chunk(static_cast<size_t>(blocksPerChunk * blockAlign));
    uint64_t dataBytes = 0;
    while (ok && !InterruptGuard::requested()) {
        int64_t got = 0;
        error = decompressor->GetData(chunk.data(), blocksPerChunk, &got);
        if (error != APE_SUCCESS) {
            break;
        }
        if (got == 0) {
            break;
        }
        ok = out.writeAll(chunk.data(), static_cast<size_t>(got * blockAlign));
        dataBytes += static_cast<uint64_t>(got * blockAlign);
    }
    const auto size32 = static_cast<uint32_t>(dataBytes > 0xFFFFFFF0u ? 0xFFFFFFF0u : dataBytes);
    writeWaveHeader(header, size32, format, (size32 & 1) != 0 ? 1 : 0);
    if (ok && (size32 & 1) != 0) {
        const uint8_t pad = 0;
        ok = out.writeAll(&pad, 1);
    }
    ok = ok && out.seek(0, FILE_BEGIN) == 0 && out.writeAll(header, sizeof header);
    if (InterruptGuard::requested()) {
        part.discard();
        return cancelled(outName);
    }
    if (error != APE_SUCCESS || !ok || !part.commit()) {
        const HRESULT written = part.error();
        part.discard();
        return fail(error != APE_SUCCESS
                        ? inName + ": " + describe(error)
                        : "cannot write " + outName + ": " +
                              statusText(failed(written) ? written : E_WRITE_FAULT),
                    kExitFailed);
    }
    return kExitDone;
}
