// The reference count of the classes that implement the interfaces of
// unknown.h: AddRef and Release for all of them at once, and the answer of a
// QueryInterface. An object starts with one reference.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/wmsdk/unknown.h"

template <typename... Interfaces>
class RefCounted : public Interfaces... {
  public:
    uint32_t AddRef() final { return refCount_.fetch_add(1) + 1; }
    // At a count of 0 calls released().
    uint32_t Release() final {
        const uint32_t left = refCount_.fetch_sub(1) - 1;
        if (left == 0) {
            released();
        }
        return left;
    }

  protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // The object destroys itself; one that its owner holds as a member
    // overrides this to leave it to the owner.
    virtual void released() { delete this; }

    // What QueryInterface returns for `found`, the interface asked for:
    // S_OK with a reference added; E_INVALIDARG without object.
    template <typename Interface>
    HRESULT answer(void** object, Interface* found) {
        if (object == nullptr) {
            return E_INVALIDARG;
        }
        *object = found;
        found->AddRef();
        return S_OK;
    }
    // ... for an interface the object does not have: E_NOINTERFACE and a
    // null *object.
    HRESULT answer(void** object, std::nullptr_t) {
        if (object == nullptr) {
            return E_INVALIDARG;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

  private:
    std::atomic<uint32_t> refCount_{1};
};
