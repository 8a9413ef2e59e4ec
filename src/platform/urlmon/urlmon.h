// The platform's component download service as the codec download uses it:
// the bind status callback and the interfaces it is asked for, a bind
// context, and the class object download. This platform has no such
// service: no component is ever fetched, installed or run, and every class
// asked for is not registered.
#pragma once

#include <cstdint>

#include "platform/wmsdk/unknown.h"

constexpr HRESULT MK_S_ASYNCHRONOUS = 0x401E8;
constexpr uint32_t BINDF_ASYNCHRONOUS = 1;
constexpr uint32_t BINDF_ASYNCSTORAGE = 2;
constexpr uint32_t CLSCTX_INPROC_SERVER = 1;
constexpr uint32_t CLSCTX_INPROC_HANDLER = 2;

// The bind information record in the host's 32-bit layout (84 bytes).
struct BINDINFO {
    uint32_t cbSize;
    uint32_t szExtraInfo;
    uint32_t stgmedData[3];
    uint32_t grfBindInfoF;
    uint32_t dwBindVerb;
    uint32_t szCustomVerb;
    uint32_t cbstgmedData;
    uint32_t dwOptions;
    uint32_t dwOptionsFlags;
    uint32_t dwCodePage;
    uint32_t securityAttributes[3];
    uint8_t iid[16];
    uint32_t pUnk;
    uint32_t dwReserved;
};
static_assert(sizeof(BINDINFO) == 84);

class IBindStatusCallback : public IUnknown {
  public:
    virtual HRESULT OnStartBinding(uint32_t reserved, IUnknown* binding) = 0;
    virtual HRESULT GetPriority(int32_t* priority) = 0;
    virtual HRESULT OnLowResource(uint32_t reserved) = 0;
    virtual HRESULT OnProgress(uint32_t progress, uint32_t progressMax, uint32_t statusCode,
                               const char16_t* statusText) = 0;
    virtual HRESULT OnStopBinding(HRESULT result, const char16_t* error) = 0;
    virtual HRESULT GetBindInfo(uint32_t* bindFlags, BINDINFO* info) = 0;
    virtual HRESULT OnDataAvailable(uint32_t flags, uint32_t size, void* format, void* medium) = 0;
    virtual HRESULT OnObjectAvailable(const IID& iid, IUnknown* object) = 0;

  protected:
    ~IBindStatusCallback() = default;
};

class IServiceProvider : public IUnknown {
  public:
    virtual HRESULT QueryService(const AsfGuid& service, const IID& iid, void** object) = 0;

  protected:
    ~IServiceProvider() = default;
};

class IAuthenticate : public IUnknown {
  public:
    virtual HRESULT Authenticate(void** window, char16_t** userName, char16_t** password) = 0;

  protected:
    ~IAuthenticate() = default;
};

class ICodeInstall : public IUnknown {
  public:
    virtual HRESULT GetWindow(const AsfGuid& reason, void** window) = 0;
    virtual HRESULT OnCodeInstallProblem(uint32_t statusCode, const char16_t* destination,
                                         const char16_t* source, uint32_t reserved) = 0;

  protected:
    ~ICodeInstall() = default;
};

// {79EAC9C1-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_IBindStatusCallback{{0xc1, 0xc9, 0xea, 0x79, 0xf9, 0xba, 0xce, 0x11, 0x8c,
                                              0x82, 0x00, 0xaa, 0x00, 0x4b, 0xa9, 0x0b}};
// {6D5140C1-7436-11CE-8034-00AA006009FA}
inline constexpr IID IID_IServiceProvider{{0xc1, 0x40, 0x51, 0x6d, 0x36, 0x74, 0xce, 0x11, 0x80,
                                           0x34, 0x00, 0xaa, 0x00, 0x60, 0x09, 0xfa}};
// {79EAC9D0-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_IAuthenticate{{0xd0, 0xc9, 0xea, 0x79, 0xf9, 0xba, 0xce, 0x11, 0x8c, 0x82,
                                        0x00, 0xaa, 0x00, 0x4b, 0xa9, 0x0b}};
// {79EAC9D1-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr IID IID_ICodeInstall{{0xd1, 0xc9, 0xea, 0x79, 0xf9, 0xba, 0xce, 0x11, 0x8c, 0x82,
                                       0x00, 0xaa, 0x00, 0x4b, 0xa9, 0x0b}};

// A bind context that reports to callback; *context gets one reference.
HRESULT CreateAsyncBindCtx(uint32_t reserved, IBindStatusCallback* callback, void* formats,
                           IUnknown** context);
// Gets the class object of clsid, fetching its component when it is not
// installed. Here: REGDB_E_CLASSNOTREG, with *object null, for every class;
// the callback is not called.
HRESULT CoGetClassObjectFromURL(const CLSID& clsid, const char16_t* codeBase,
                                uint32_t fileVersionMS, uint32_t fileVersionLS,
                                const char16_t* type, IUnknown* context, uint32_t classContext,
                                void* reserved, const IID& iid, void** object);
