// AcmStream::open and query: which codec serves a pair (see acm_stream.h).
#include "platform/acm/acm_stream.h"

#include "platform/acm/ffmpeg_acm_stream.h"
#ifdef _WIN32
#include "platform/acm/win32/system_acm_stream.h"
#endif

HRESULT AcmStream::open(const void* source, size_t sourceSize, const void* target,
                        size_t targetSize, std::unique_ptr<AcmStream>* stream) {
#ifdef _WIN32
    if (succeeded(SystemAcmStream::open(source, sourceSize, target, targetSize, stream))) {
        return S_OK;
    }
#endif
    return FfmpegAcmStream::open(source, sourceSize, target, targetSize, stream);
}

// Must ask in the same order as open, or the two could give different answers for a pair.
HRESULT AcmStream::query(const void* source, size_t sourceSize, const void* target,
                         size_t targetSize) {
#ifdef _WIN32
    if (succeeded(SystemAcmStream::query(source, sourceSize, target, targetSize))) {
        return S_OK;
    }
#endif
    return FfmpegAcmStream::query(source, sourceSize, target, targetSize);
}
