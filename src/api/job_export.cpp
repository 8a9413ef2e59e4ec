// The exported conversion jobs: many conversions at once, each by handle.
#include "convert/job_handle.h"
#include "convert/last_error.h"
#include "formats/formats.h"
#include "sxconvert.h"

namespace {

// The calling thread's last error becomes what the call left in code.
template <typename Result>
Result reporting(Result result, HRESULT code) {
    setLastError(code);
    return result;
}

}  // namespace

extern "C" {

SXAPI SXJob* SXJobCreate(const ConvertParams* params, const SXCHAR* encoderDirectory) {
    HRESULT code = S_OK;
    SXJob* job = SXJob::create(params, encoderDirectory, &code);
    return reporting(job, code);
}

SXAPI int32_t SXJobRun(SXJob* job) {
    HRESULT code = S_OK;
    try {
        const TypeRegistry& registry = builtinTypes();
        const int32_t result = SXJob::run(job, registry, &code);
        return reporting(result, code);
    } catch (...) {
        // Only the registry's first construction can throw here.
        return reporting(-1, E_OUTOFMEMORY);
    }
}

SXAPI uint32_t SXJobStatus(SXJob* job) {
    HRESULT code = S_OK;
    const uint32_t position = SXJob::position(job, &code);
    return reporting(position, code);
}

SXAPI int32_t SXJobPause(SXJob* job) {
    HRESULT code = S_OK;
    const int32_t state = SXJob::togglePause(job, &code);
    return reporting(state, code);
}

SXAPI int32_t SXJobCancel(SXJob* job, int32_t code) {
    HRESULT refused = S_OK;
    const int32_t result = SXJob::cancel(job, code, &refused);
    return reporting(result, refused);
}

SXAPI int32_t SXJobLastError(SXJob* job) {
    HRESULT code = S_OK;
    const HRESULT last = SXJob::lastError(job, &code);
    return reporting(last, code);
}

SXAPI int32_t SXJobFree(SXJob* job) {
    HRESULT code = S_OK;
    const int32_t result = SXJob::free(job, &code);
    return reporting(result, code);
}

}  // extern "C"
