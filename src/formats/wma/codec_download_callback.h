// The callback of a codec download: it answers the download service's
// questions (no window, no credentials, no special binding) and keeps the
// outcome and the object the download delivers.
#pragma once

#include <atomic>

#include "platform/urlmon/urlmon.h"
#include "platform/wmsdk/ref_counted.h"
#include "util/event.h"

class CodecDownloadCallback final
    : public RefCounted<IBindStatusCallback, IServiceProvider, IAuthenticate, ICodeInstall> {
  public:
    // One reference.
    CodecDownloadCallback();

    HRESULT QueryInterface(const IID& iid, void** object) override;

    HRESULT OnStartBinding(uint32_t reserved, IUnknown* binding) override;
    HRESULT GetPriority(int32_t* priority) override;
    HRESULT OnLowResource(uint32_t reserved) override;
    HRESULT OnProgress(uint32_t progress, uint32_t progressMax, uint32_t statusCode,
                       const char16_t* statusText) override;
    // Keeps result and sets the stop event.
    HRESULT OnStopBinding(HRESULT result, const char16_t* error) override;
    // Asynchronous binding to asynchronous storage; info's fields up to and
    // including cbstgmedData are zeroed and its size set, the rest left.
    HRESULT GetBindInfo(uint32_t* bindFlags, BINDINFO* info) override;
    HRESULT OnDataAvailable(uint32_t flags, uint32_t size, void* format, void* medium) override;
    // Keeps the object (with a reference), releasing the one kept before.
    HRESULT OnObjectAvailable(const IID& iid, IUnknown* object) override;

    HRESULT QueryService(const AsfGuid& service, const IID& iid, void** object) override;
    HRESULT Authenticate(void** window, char16_t** userName, char16_t** password) override;
    HRESULT GetWindow(const AsfGuid& reason, void** window) override;
    HRESULT OnCodeInstallProblem(uint32_t statusCode, const char16_t* destination,
                                 const char16_t* source, uint32_t reserved) override;

    // Waits for OnStopBinding.
    void waitForStop() { stopEvent_.wait(); }
    // MK_S_ASYNCHRONOUS until OnStopBinding.
    HRESULT bindResult() const { return bindResult_.load(); }
    IUnknown* boundObject() const { return boundObject_; }

  private:
    // At a count of 0: releases the bound object.
    ~CodecDownloadCallback() override;

    Event stopEvent_{Event::Reset::Automatic};
    std::atomic<HRESULT> bindResult_{MK_S_ASYNCHRONOUS};
    IUnknown* boundObject_ = nullptr;
};
