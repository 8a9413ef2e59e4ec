/*
 * Keeps one reference to the callback for its whole life and answers QueryInterface for IUnknown
 * alone.
 */
#include "platform/urlmon/bind_context.h"

// callback must not be null, as it is used unchecked.
BindContext::BindContext(IBindStatusCallback* callback) : callback_(callback) {
    callback_->AddRef();
}

BindContext::~BindContext() {
    callback_->Release();
}

HRESULT BindContext::QueryInterface(const IID& iid, void** object) {
    if (iid == IID_IUnknown) {
        return answer(object, static_cast<IUnknown*>(this));
    }
    return answer(object, nullptr);
}
