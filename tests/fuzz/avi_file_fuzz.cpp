// Opens the input as a RIFF WAVE or AVI file and reads every stream's format
// and data to the end, in small reads (through the read-ahead) and in one
// large one; both must give the same bytes, as much as the stream holds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_dir.h"
#include "platform/avifile/avi_file.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// The stream's bytes from `start` on, read `samples` at a time; false when a
// read fails.
bool readFrom(AviStream& stream, int64_t start, int32_t samples, int32_t bufferSize,
              std::vector<uint8_t>* out) {
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
    int64_t position = start;
    // Bounded: every read moves on by at least one sample.
    while (position < stream.length()) {
        int32_t bytes = 0;
        int32_t got = 0;
        const HRESULT status =
            stream.read(position, samples, buffer.data(), bufferSize, &bytes, &got);
        if (failed(status)) {
            return false;
        }
        check(got > 0 && got <= samples, "a read gave no samples or too many");
        check(bytes >= 0 && bytes <= bufferSize, "a read overran its buffer");
        out->insert(out->end(), buffer.begin(), buffer.begin() + bytes);
        position += got;
    }
    return true;
}

void readAll(const AviFile& file, uint32_t type, int32_t index) {
    std::unique_ptr<AviStream> stream;
    if (failed(file.getStream(type, index, &stream))) {
        return;
    }
    int32_t formatSize = 0;
    stream->readFormat(0, nullptr, &formatSize);
    std::vector<uint8_t> format(formatSize > 0 ? formatSize : 1);
    stream->readFormat(0, format.data(), &formatSize);
    check(formatSize == static_cast<int32_t>(stream->format().size()), "a short format record");

    // Streams of more than a few megabytes are only opened.
    if (stream->dataBytes() > (uint64_t{8} << 20) || stream->sampleSize() > (1u << 20)) {
        return;
    }
    std::vector<uint8_t> small;
    std::vector<uint8_t> large;
    if (!readFrom(*stream, 0, 100, 100 * static_cast<int32_t>(stream->sampleSize()), &small)) {
        return;
    }
    // A new stream, so that nothing read before is at hand.
    std::unique_ptr<AviStream> again;
    check(succeeded(file.getStream(type, index, &again)), "a stream opens only once");
    const int32_t whole =
        static_cast<int32_t>(std::max<uint64_t>(again->dataBytes(), 1) + again->sampleSize());
    check(readFrom(*again, 0, INT32_MAX, whole, &large), "a large read fails");
    check(small == large, "small and large reads differ");
    check(small.size() <= stream->dataBytes(), "more bytes read than the stream holds");
    check(stream->dataBytes() - small.size() < stream->sampleSize(), "a whole sample was not read");

    // Back to the start after the end: the first sample again.
    std::vector<uint8_t> first;
    if (!small.empty() && readFrom(*stream, stream->length() - 1, 1,
                                   static_cast<int32_t>(stream->sampleSize()), &first)) {
        first.clear();
        std::vector<uint8_t> buffer(stream->sampleSize());
        int32_t bytes = 0;
        check(succeeded(stream->read(0, 1, buffer.data(), static_cast<int32_t>(buffer.size()),
                                     &bytes, nullptr)),
              "a read back at the start fails");
        check(std::equal(buffer.begin(), buffer.begin() + bytes, small.begin()),
              "a read back at the start differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDir dir;
    const std::string path = dir.write("in.avi", data, size);
    std::unique_ptr<AviFile> file;
    if (failed(AviFile::open(DualString(path.c_str()), &file))) {
        return 0;
    }
    for (uint32_t type : {streamtypeAUDIO, streamtypeVIDEO}) {
        for (int32_t index = 0; index < 4; ++index) {
            readAll(*file, type, index);
        }
    }
    return 0;
}
