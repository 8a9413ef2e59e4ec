// Opens the input as an APE file and decodes it to the end.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "formats/ape/ape_decompress.h"
#include "fuzz_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept for the later ones in the same process.
    static FuzzDir dir;
    const std::string path = dir.write("in.ape", data, size);
    int error = 0;
    std::unique_ptr<IAPEDecompress> ape(CreateIAPEDecompress(path.c_str(), &error));
    if (!ape) {
        return 0;
    }
    // The answers are dropped; the point is that asking for each field in the range works before
    // anything is decoded.
    for (int field = APE_INFO_FILE_VERSION; field <= APE_INFO_DECOMPRESSED_BITRATE; ++field) {
        ape->GetInfo(field);
    }
    const int64_t align = ape->GetInfo(APE_INFO_BLOCK_ALIGN);
    const int64_t total = ape->GetInfo(APE_INFO_TOTAL_BLOCKS);
    // This value sizes the buffer below, so it is bounded first: at most 4096 * 64 = 262144 bytes.
    if (align <= 0 || align > 64) {
        std::fprintf(stderr, "block align %lld\n", static_cast<long long>(align));
        std::abort();
    }
    constexpr int64_t kBlocks = 4096;
    std::vector<uint8_t> buffer(static_cast<size_t>(kBlocks * align));
    int64_t delivered = 0;
    for (;;) {
        // Starting from -1 makes a GetData that leaves the count unset fail the check below.
        int64_t got = -1;
        const int status = ape->GetData(buffer.data(), kBlocks, &got);
        if (got < 0 || got > kBlocks) {
            std::fprintf(stderr, "GetData retrieved %lld\n", static_cast<long long>(got));
            std::abort();
        }
        delivered += got;
        // An error status simply ends the loop, as damaged input may fail to decode; blocks
        // delivered along with it are already counted.
        if (status != APE_SUCCESS || got == 0) {
            break;
        }
    }
    // Fewer blocks than the reported total are accepted, since decoding may stop early, but more
    // are not.
    if (delivered > total) {
        std::fprintf(stderr, "%lld blocks of %lld\n", static_cast<long long>(delivered),
                     static_cast<long long>(total));
        std::abort();
    }
    return 0;
}
