/*
 * Creates bind contexts, and answers class object requests with a fixed failure once the pointers
 * are checked.
 */
#include "platform/urlmon/urlmon.h"

#include <new>

#include "platform/urlmon/bind_context.h"

HRESULT CreateAsyncBindCtx(uint32_t, IBindStatusCallback* callback, void*, IUnknown** context) {
    if (callback == nullptr || context == nullptr) {
        return E_INVALIDARG;
    }
    *context = new (std::nothrow) BindContext(callback);
    // The new object already counts one reference, which passes to the caller; a failed allocation
    // leaves null there.
    return *context == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CoGetClassObjectFromURL(const CLSID&, const char16_t*, uint32_t, uint32_t, const char16_t*,
                                IUnknown* context, uint32_t, void*, const IID&, void** object) {
    if (context == nullptr || object == nullptr) {
        return E_INVALIDARG;
    }
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}
