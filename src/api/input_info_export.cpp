// The exported description of an input file, from the conversion's own
// probes, and its type by what it holds.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "convert/content_type.h"
#include "convert/last_error.h"
#include "convert/run_job.h"
#include "formats/formats.h"
#include "sxconvert.h"

extern "C" {

SXAPI int32_t SXGetInputInfo(const SXCHAR* path, SXInputInfo* info) {
    // inputType is the first field a caller can be given.
    constexpr uint32_t kSmallest = offsetof(SXInputInfo, inputType) + sizeof(int32_t);
    if (path == nullptr || info == nullptr || info->structSize < kSmallest) {
        setLastError(E_INVALIDARG);
        return -1;
    }
    try {
        SXInputInfo found;
        const HRESULT status = describeInput(DualString(path), builtinTypes(), &found);
        setLastError(status);
        if (failed(status)) {
            return -1;
        }
        found.structSize = info->structSize;
        const size_t size = std::min<size_t>(info->structSize, sizeof(SXInputInfo));
        std::memcpy(info, &found, size);
        return 0;
    } catch (...) {
        setLastError(E_OUTOFMEMORY);
        return -1;
    }
}

SXAPI int32_t SXDetectInputType(const SXCHAR* path, int32_t* inputType) {
    if (path == nullptr || inputType == nullptr) {
        setLastError(E_INVALIDARG);
        return -1;
    }
    try {
        InputType found = kInputUnknown;
        const HRESULT status = inputTypeOfContent(DualString(path), builtinTypes(), &found);
        setLastError(status);
        if (failed(status)) {
            return -1;
        }
        *inputType = found;
        return 0;
    } catch (...) {
        setLastError(E_OUTOFMEMORY);
        return -1;
    }
}

}  // extern "C"
