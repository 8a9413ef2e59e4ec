// Runs the Ogg stages through the pump without the rest of a conversion, for
// bench/ogg.sh where the whole path through SXConvertFile is not available:
//   IN.wav OUT.ogg ogg   16-bit PCM WAV to Ogg Vorbis at request quality 4
//   IN.ogg OUT.wav wav   Ogg Vorbis to a 16-bit PCM WAV
// and prints the seconds the work took.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "decode/ogg_input_stage.h"
#include "encode/ogg_stage.h"
#include "util/file_wrapper.h"
#include "util/wave_header.h"

namespace {

// Reads the data chunk of a PCM WAV file in reads of the pipelines' size.
class WavReader : public Stage {
  public:
    // Walks the chunks from byte 12, just behind "RIFF", the file size and "WAVE", and stops at
    // the first byte of the sample data, where produce reads on. It must succeed before run is
    // called.
    bool start(const char* path) {
        file_ = std::make_unique<FileWrapper>(DualString(path), GENERIC_READ, FILE_SHARE_READ,
                                              OPEN_EXISTING);
        uint8_t chunk[8];
        if (file_->seek(12, FILE_BEGIN) != 12) {
            return false;
        }
        while (file_->read(chunk, 8) == 8) {
            const uint32_t size = getLe32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                uint8_t fmt[16];
                if (size < 16 || file_->read(fmt, 16) != 16) {
                    return false;
                }
                format = makePcmFormat(getLe32(fmt + 4), getLe16(fmt + 14), getLe16(fmt + 2));
                // 16 bytes of the chunk are already read; this skips the rest and the pad byte of
                // an odd size. A size of 18 skips 2, and 17 skips 1 + 1.
                file_->seek(size - 16 + (size & 1), FILE_CURRENT);
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                remaining_ = size;
                // format starts zeroed, so a data chunk that comes before any "fmt " chunk still
                // has 0 channels and is refused.
                return format.nChannels != 0;
            } else {
                file_->seek(size + (size & 1), FILE_CURRENT);
            }
        }
        return false;
    }

    // Copies nextStage.blockSize once, before the loop starts, so the next stage must be opened
    // first, as wavToOgg does.
    HRESULT run(Stage& nextStage) {
        next = &nextStage;
        nextBlockSize = nextStage.blockSize;
        blockSize = kDefaultBufferSize;
        return runSourceLoop();
    }

    HRESULT produce(PcmBuffer& buffer) override {
        // Capped by what is left of the data chunk, so chunks that follow it are never taken for
        // samples. With 100 bytes left, only 100 are asked for.
        const uint32_t want = remaining_ < blockSize ? remaining_ : blockSize;
        uint8_t* room = buffer.reserve(want);
        const uint32_t got = want == 0 ? 0 : file_->read(room, want);
        buffer.commit(got);
        remaining_ -= got;
        // The end is reported by a call that got nothing: a short last block still returns S_OK,
        // and the call after it returns kEndOfData. A read of 0 bytes also ends the data when the
        // header promised more.
        return got == 0 ? kEndOfData : S_OK;
    }

    HRESULT transform(PcmBuffer& input, PcmBuffer& out) override {
        out.append(input.data(), input.size());
        input.clear();
        return S_OK;
    }

    WAVEFORMATEX format{};

  private:
    std::unique_ptr<FileWrapper> file_;
    uint32_t remaining_ = 0;
};

// Writes what it is given as the data of a PCM WAV file.
class WavWriter : public Stage {
  public:
    WavWriter(const char* path, const WAVEFORMATEX& pcm)
        : file_(DualString(path), GENERIC_WRITE, 0, CREATE_ALWAYS), format_(pcm) {
        // Zeros hold the header's place, because the data size is known only in close.
        uint8_t header[kWaveHeaderSize] = {};
        file_.writeAll(header, sizeof header);
    }

    HRESULT transform(PcmBuffer& input, PcmBuffer&) override {
        if (!file_.writeAll(input.data(), input.size())) {
            return E_FAIL;
        }
        bytes_ += input.size();
        input.clear();
        return S_OK;
    }

    // Call it after the last transform: it goes back to the start and writes the real header, with
    // the counted bytes, over the zeros.
    HRESULT close() override {
        uint8_t header[kWaveHeaderSize];
        writeWaveHeader(header, bytes_, format_, 0);
        file_.seek(0, FILE_BEGIN);
        return file_.writeAll(header, sizeof header) ? S_OK : E_FAIL;
    }

  private:
    FileWrapper file_;
    WAVEFORMATEX format_;
    uint32_t bytes_ = 0;
};

int wavToOgg(const char* in, const char* out) {
    WavReader source;
    if (!source.start(in)) {
        std::fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    ConvertParams params{};
    params.format.outputType = SX_OUTPUT_OGG;
    params.format.nChannels = source.format.nChannels;
    params.format.nSamplesPerSec = source.format.nSamplesPerSec;
    params.format.nAvgBytesPerSec = 4;
    OggStage stage;
    // The order matters and || stops at the first failure: the stage is opened, the source drives
    // it to the end of the data, then the stage is closed.
    if (failed(stage.open(&source.format, &params.format, kDefaultBufferSize, DualString(),
                          DualString(out), 0, nullptr, 0)) ||
        failed(source.run(stage)) || failed(stage.close())) {
        std::fprintf(stderr, "encoding failed\n");
        return 1;
    }
    return 0;
}

// The input is probed first because the writer needs its rate and channel count before any sample
// is decoded.
int oggToWav(const char* in, const char* out) {
    const auto probe = probeOggInput(DualString(in));
    if (!probe) {
        std::fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    const WAVEFORMATEX pcm = makePcmFormat((*probe)->nSamplesPerSec, 16, (*probe)->nChannels);
    WavWriter writer(out, pcm);
    OggInputStage source;
    // Nothing else drives the source here, so the whole decode happens inside open, which hands
    // its output to the writer. Only then can writer.close fill in the size.
    if (failed(source.open(nullptr, &pcm, kDefaultBufferSize, DualString(in), DualString(), 0,
                           &writer, 0)) ||
        failed(writer.close())) {
        std::fprintf(stderr, "decoding failed\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s input output ogg|wav\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int r =
        std::strcmp(argv[3], "ogg") == 0 ? wavToOgg(argv[1], argv[2]) : oggToWav(argv[1], argv[2]);
    // The span takes in opening and probing the files. It is printed after a failure too, so a
    // script must look at the exit status.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return r;
}
