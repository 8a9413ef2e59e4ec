// The bind context of a component download: it only keeps the callback that
// a download would report to.
#pragma once

#include <atomic>

#include "platform/urlmon/urlmon.h"

class BindContext final : public IUnknown {
  public:
    // Holds a reference to callback; one reference to itself.
    explicit BindContext(IBindStatusCallback* callback);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

  private:
    ~BindContext();

    std::atomic<uint32_t> refCount_{1};
    IBindStatusCallback* callback_;
};
