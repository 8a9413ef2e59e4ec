// The exported conversion functions: one conversion at a time, with progress,
// pause and cancel from other threads.
#include "convert/conversion_job.h"
#include "convert/convert_file.h"
#include "convert/last_error.h"
#include "convert/thread_count.h"
#include "formats/formats.h"
#include "sxconvert.h"

extern "C" {

SXAPI int32_t SXConvertFile(ConvertParams* params, const SXCHAR* encoderDirectory) {
    try {
        return convertFile(params, encoderDirectory, builtinTypes());
    } catch (...) {
        // Only the registry's first construction can throw here; nothing
        // was touched yet.
        setLastError(E_OUTOFMEMORY);
        return -1;
    }
}

SXAPI uint32_t GetFileStatus(void) {
    return ConversionJob::currentPosition();
}

SXAPI int32_t Pause(void) {
    return ConversionJob::togglePause();
}

SXAPI void Cancel(int32_t code) {
    ConversionJob::cancel(code);
}

SXAPI int32_t SXSetThreadCount(int32_t n) {
    return setThreadSetting(n) ? 0 : -1;
}

}  // extern "C"
