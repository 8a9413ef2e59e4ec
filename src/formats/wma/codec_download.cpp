/*
 * Requests the class object through a bind context that carries the callback, and when the service
 * goes on asynchronously, blocks until the callback has the final result. Just the outcome counts,
 * so an object that arrives is released at once.
 */
#include "formats/wma/codec_download.h"

#include <new>

#include "formats/wma/codec_download_callback.h"

HRESULT downloadCodec(const CLSID& clsid) {
    auto* callback = new (std::nothrow) CodecDownloadCallback();
    if (callback == nullptr) {
        return E_OUTOFMEMORY;
    }
    IUnknown* context = nullptr;
    HRESULT result = CreateAsyncBindCtx(0, callback, nullptr, &context);
    if (failed(result)) {
        callback->Release();
        return result;
    }
    void* object = nullptr;
    result = CoGetClassObjectFromURL(clsid, nullptr, 1, 0, nullptr, context,
                                     CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, nullptr,
                                     IID_IUnknown, &object);
    if (result == MK_S_ASYNCHRONOUS) {
        // The first answer says nothing of the outcome; bindResult() is final once this wait ends.
        callback->waitForStop();
        result = callback->bindResult();
    }
    if (object != nullptr) {
        static_cast<IUnknown*>(object)->Release();
    }
    context->Release();
    callback->Release();
    return result == REGDB_E_CLASSNOTREG ? S_OK : result;
}
