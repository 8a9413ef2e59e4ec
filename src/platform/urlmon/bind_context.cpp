/*
 * A reference-counted holder that keeps its callback referenced from construction until its own
 * last Release.
 */
#include "platform/urlmon/bind_context.h"

BindContext::BindContext(IBindStatusCallback* callback) : callback_(callback) {
    callback_->AddRef();
}

BindContext::~BindContext() {
    callback_->Release();
}

HRESULT BindContext::QueryInterface(const IID& iid, void** object) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    if (iid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t BindContext::AddRef() {
    return refCount_.fetch_add(1) + 1;
}

uint32_t BindContext::Release() {
    // Decided on the value fetch_sub returned, so exactly one caller sees zero; members must not
    // be touched after the delete.
    const uint32_t left = refCount_.fetch_sub(1) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}
