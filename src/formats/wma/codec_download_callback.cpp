/*
 * Stands between the download service and the thread that waits for it: the service asks for the
 * interfaces it needs, reports its progress, and ends with OnStopBinding, which stores the result
 * and wakes waitForStop(). An object that arrives is held with a reference of its own until
 * another replaces it or the callback goes away. The remaining methods give fixed answers and keep
 * nothing.
 */
#include "formats/wma/codec_download_callback.h"

#include <cstddef>
#include <cstring>

CodecDownloadCallback::CodecDownloadCallback() = default;

CodecDownloadCallback::~CodecDownloadCallback() {
    if (boundObject_ != nullptr) {
        boundObject_->Release();
    }
}

HRESULT CodecDownloadCallback::QueryInterface(const IID& iid, void** object) {
    // Each interface is a separate base with its own pointer, hence the casts. IUnknown is
    // answered through one fixed base, because COM compares that pointer to tell whether two
    // interfaces belong to the same object.
    if (iid == IID_IUnknown || iid == IID_IBindStatusCallback) {
        return answer(object, static_cast<IBindStatusCallback*>(this));
    }
    if (iid == IID_IServiceProvider) {
        return answer(object, static_cast<IServiceProvider*>(this));
    }
    if (iid == IID_IAuthenticate) {
        return answer(object, static_cast<IAuthenticate*>(this));
    }
    if (iid == IID_ICodeInstall) {
        return answer(object, static_cast<ICodeInstall*>(this));
    }
    return answer(object, nullptr);
}

HRESULT CodecDownloadCallback::OnStartBinding(uint32_t, IUnknown*) {
    return S_OK;
}

HRESULT CodecDownloadCallback::GetPriority(int32_t*) {
    return E_NOTIMPL;
}

HRESULT CodecDownloadCallback::OnLowResource(uint32_t) {
    return E_NOTIMPL;
}

HRESULT CodecDownloadCallback::OnProgress(uint32_t, uint32_t, uint32_t, const char16_t*) {
    return S_OK;
}

HRESULT CodecDownloadCallback::OnStopBinding(HRESULT result, const char16_t*) {
    // The result must be stored before the event is set; otherwise the woken thread could still
    // read MK_S_ASYNCHRONOUS.
    bindResult_.store(result);
    stopEvent_.set();
    return S_OK;
}

HRESULT CodecDownloadCallback::GetBindInfo(uint32_t* bindFlags, BINDINFO* info) {
    if (bindFlags == nullptr || info == nullptr) {
        return E_INVALIDARG;
    }
    *bindFlags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE;
    std::memset(info, 0, offsetof(BINDINFO, cbstgmedData) + sizeof info->cbstgmedData);
    info->cbSize = sizeof(BINDINFO);
    return S_OK;
}

HRESULT CodecDownloadCallback::OnDataAvailable(uint32_t, uint32_t, void*, void*) {
    return S_OK;
}

HRESULT CodecDownloadCallback::OnObjectAvailable(const IID&, IUnknown* object) {
    // The new reference is taken before the old one is dropped, so an object delivered twice does
    // not reach a count of 0 in between. A null object just clears the one kept.
    if (object != nullptr) {
        object->AddRef();
    }
    if (boundObject_ != nullptr) {
        boundObject_->Release();
    }
    boundObject_ = object;
    return S_OK;
}

HRESULT CodecDownloadCallback::QueryService(const AsfGuid&, const IID&, void** object) {
    if (object != nullptr) {
        *object = nullptr;
    }
    return E_NOINTERFACE;
}

HRESULT CodecDownloadCallback::Authenticate(void** window, char16_t** userName,
                                            char16_t** password) {
    if (window == nullptr || userName == nullptr || password == nullptr) {
        return E_INVALIDARG;
    }
    *window = nullptr;
    *userName = nullptr;
    *password = nullptr;
    return S_OK;
}

HRESULT CodecDownloadCallback::GetWindow(const AsfGuid&, void** window) {
    if (window == nullptr) {
        return E_INVALIDARG;
    }
    *window = nullptr;
    return S_OK;
}

HRESULT CodecDownloadCallback::OnCodeInstallProblem(uint32_t, const char16_t*, const char16_t*,
                                                    uint32_t) {
    return S_OK;
}
