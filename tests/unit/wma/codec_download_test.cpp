// The codec download's callback answers, and the download on a platform
// that fetches nothing.
#include "formats/wma/codec_download.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/wma/codec_download_callback.h"
#include "platform/wmsdk/wm_reader_interfaces.h"

namespace {

// An object that only counts its references.
class Counted final : public IUnknown {
  public:
    // Refuses every interface, so a holder of this object can only keep it through AddRef, which
    // the counter shows.
    HRESULT QueryInterface(const IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    // Starts at 1 for the test's own reference. Reaching 0 deletes nothing, as the objects live on
    // the stack.
    uint32_t refs = 1;
};

// Keeps the callback for the test's length and releases it at the end.
struct Callback {
    Callback() : object(new CodecDownloadCallback()) {}
    // Gives up the reference the object was created with. Tests must balance the references they
    // add but leave this one alone.
    ~Callback() { object->Release(); }
    CodecDownloadCallback* object;
};

TEST(CodecDownloadCallback, Answers) {
    Callback c;
    CodecDownloadCallback& callback = *c.object;
    int32_t priority = 0;
    EXPECT_EQ(callback.OnStartBinding(0, nullptr), S_OK);
    EXPECT_EQ(callback.GetPriority(&priority), E_NOTIMPL);
    EXPECT_EQ(callback.OnLowResource(0), E_NOTIMPL);
    EXPECT_EQ(callback.OnProgress(1, 2, 3, u"x"), S_OK);
    EXPECT_EQ(callback.OnDataAvailable(0, 0, nullptr, nullptr), S_OK);
    // The out pointers start out non-null, here and below, so a null afterwards proves that the
    // method wrote it even when it returned an error.
    void* object = &callback;
    EXPECT_EQ(callback.QueryService(IID_IUnknown, IID_IUnknown, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    void* window = &callback;
    char16_t text[] = u"x";
    char16_t* user = text;
    char16_t* password = text;
    EXPECT_EQ(callback.Authenticate(&window, &user, &password), S_OK);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(password, nullptr);
    // Set again because Authenticate has just cleared it.
    window = &callback;
    EXPECT_EQ(callback.GetWindow(IID_IUnknown, &window), S_OK);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(callback.OnCodeInstallProblem(1, nullptr, nullptr, 0), S_OK);
}

TEST(CodecDownloadCallback, BindInfoAsksForAsynchronousBinding) {
    Callback c;
    BINDINFO info;
    // The fill pattern shows which bytes GetBindInfo writes. It also means that the 84 expected in
    // cbSize is set by the method, not taken from the caller.
    std::memset(&info, 0xAB, sizeof info);
    uint32_t flags = 0;
    ASSERT_EQ(c.object->GetBindInfo(&flags, &info), S_OK);
    EXPECT_EQ(flags, BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE);
    // Pins the numeric value as well, in case the constants themselves change.
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(info.cbSize, 84u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    // Zero up to and including cbstgmedData (bytes 4 to 35), the rest as passed.
    for (size_t i = 4; i < sizeof info; ++i) {
        EXPECT_EQ(bytes[i], i < 36 ? 0 : 0xAB) << i;
    }
}

TEST(CodecDownloadCallback, Interfaces) {
    Callback c;
    CodecDownloadCallback& callback = *c.object;
    struct Case {
        const IID* iid;
        void* expected;
    };
    // Every interface is a base of its own with its own address, so the expected pointers need
    // explicit casts. IUnknown has to come out as the IBindStatusCallback base each time, since
    // COM identifies an object by its IUnknown pointer.
    for (const Case& k :
         {Case{&IID_IUnknown, static_cast<IBindStatusCallback*>(&callback)},
          Case{&IID_IBindStatusCallback, static_cast<IBindStatusCallback*>(&callback)},
          Case{&IID_IServiceProvider, static_cast<IServiceProvider*>(&callback)},
          Case{&IID_IAuthenticate, static_cast<IAuthenticate*>(&callback)},
          Case{&IID_ICodeInstall, static_cast<ICodeInstall*>(&callback)},
          Case{&IID_IWMReaderCallback, nullptr}}) {
        void* object = nullptr;
        EXPECT_EQ(callback.QueryInterface(*k.iid, &object),
                  k.expected != nullptr ? S_OK : E_NOINTERFACE);
        EXPECT_EQ(object, k.expected);
        if (object != nullptr) {
            // A successful query took a reference, 1 to 2; releasing it must lead back to the
            // holder's single one.
            EXPECT_EQ(callback.Release(), 1u);
        }
    }
}

TEST(CodecDownloadCallback, KeepsTheResultAndTheObject) {
    Counted first;
    Counted second;
    {
        Callback c;
        // Until a stop is reported, the result says that the binding is still under way.
        EXPECT_EQ(c.object->bindResult(), MK_S_ASYNCHRONOUS);
        EXPECT_EQ(c.object->OnObjectAvailable(IID_IUnknown, &first), S_OK);
        EXPECT_EQ(first.refs, 2u);
        EXPECT_EQ(c.object->OnObjectAvailable(IID_IUnknown, &second), S_OK);
        // Storing a second object releases the first, so one object at most is held at a time.
        EXPECT_EQ(first.refs, 1u);
        EXPECT_EQ(second.refs, 2u);
        EXPECT_EQ(c.object->boundObject(), &second);
        // The stop is reported before the wait because both happen on this thread.
        EXPECT_EQ(c.object->OnStopBinding(REGDB_E_CLASSNOTREG, nullptr), S_OK);
        c.object->waitForStop();
        EXPECT_EQ(c.object->bindResult(), REGDB_E_CLASSNOTREG);
    }
    // The last release lets go of the bound object.
    EXPECT_EQ(second.refs, 1u);
}

TEST(CodecDownload, AClassNobodyProvidesCountsAsSuccess) {
    // S_OK does not tell the caller that a codec was installed, just that nothing stands in the
    // way of going on.
    EXPECT_EQ(downloadCodec(waveSubtype(0x55)), S_OK);
}

}  // namespace
