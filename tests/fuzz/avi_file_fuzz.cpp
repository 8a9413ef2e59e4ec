// Opens the input as a RIFF WAVE or AVI file and reads every stream's format
// and data to the end.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_dir.h"
#include "platform/avifile/avi_file.h"

namespace {

void readAll(AviStream& stream) {
    int32_t formatSize = 0;
    stream.readFormat(0, nullptr, &formatSize);
    std::vector<uint8_t> format(formatSize > 0 ? formatSize : 1);
    stream.readFormat(0, format.data(), &formatSize);
    std::vector<uint8_t> buffer(8192);
    int64_t position = 0;
    // Bounded: every successful read moves on by at least one sample.
    for (int i = 0; i < 100000 && position < stream.length(); ++i) {
        int32_t bytes = 0;
        int32_t samples = 0;
        const HRESULT status = stream.read(position, 4096, buffer.data(),
                                           static_cast<int32_t>(buffer.size()), &bytes, &samples);
        if (failed(status) || samples <= 0) {
            break;
        }
        if (bytes > static_cast<int32_t>(buffer.size())) {
            std::fprintf(stderr, "read %d bytes into %zu\n", bytes, buffer.size());
            std::abort();
        }
        position += samples;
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
            std::unique_ptr<AviStream> stream;
            if (failed(file->getStream(type, index, &stream))) {
                break;
            }
            readAll(*stream);
        }
    }
    return 0;
}
