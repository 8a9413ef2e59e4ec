// The bind context of a component download: it only keeps the callback that
// a download would report to.
#pragma once

#include "platform/urlmon/urlmon.h"
#include "platform/wmsdk/ref_counted.h"

class BindContext final : public RefCounted<IUnknown> {
  public:
    // Holds a reference to callback; one reference to itself.
    explicit BindContext(IBindStatusCallback* callback);

    HRESULT QueryInterface(const IID& iid, void** object) override;

  private:
    ~BindContext() override;

    IBindStatusCallback* callback_;
};
