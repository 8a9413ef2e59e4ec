// The reference count shared by the classes of the interfaces: one count for
// all interfaces of an object, and a release to 0 that destroys it once.
#include "platform/wmsdk/ref_counted.h"

#include <gtest/gtest.h>

#include "platform/wmsdk/wm_output_media_props.h"
#include "platform/wmsdk/wm_reader_interfaces.h"
#include "platform/wmsdk/wm_sample_buffer.h"

namespace {

// Counts its own destruction in an int owned by the test, which stays readable once the object is
// gone. The class joins two interfaces over one RefCounted base, so the tests can add and drop
// references through either pointer and see a single count. The object starts with one reference,
// a successful QueryInterface adds another, and the Release that reaches 0 destroys it.
class Counted final : public RefCounted<INSSBuffer, IWMOutputMediaProps> {
  public:
    explicit Counted(int* destroyed) : destroyed_(destroyed) {}

    // IUnknown is answered through the INSSBuffer base because both interfaces derive from it, and
    // a direct cast would be ambiguous. A null pointer passed to answer() stands for an interface
    // that isn't supported.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_INSSBuffer) {
            return answer(object, static_cast<INSSBuffer*>(this));
        }
        return answer(object, nullptr);
    }
    HRESULT GetLength(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetBufferAndLength(uint8_t**, uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetMediaType(WM_MEDIA_TYPE*, uint32_t*) override { return E_NOTIMPL; }

  private:
    // Private, so the object can't live on the stack or be deleted by a test; it ends through
    // Release().
    ~Counted() override { ++*destroyed_; }
    int* destroyed_;
};

TEST(RefCounted, OneCountForEveryInterfaceAndOneDestruction) {
    int destroyed = 0;
    auto* object = new Counted(&destroyed);
    INSSBuffer* first = object;
    IWMOutputMediaProps* second = object;
    EXPECT_EQ(first->AddRef(), 2u);
    EXPECT_EQ(second->AddRef(), 3u);
    void* found = nullptr;
    EXPECT_EQ(second->QueryInterface(IID_INSSBuffer, &found), S_OK);
    EXPECT_EQ(found, static_cast<void*>(first));
    // The successful QueryInterface raised the count from 3 to 4, so this release through the
    // other interface leaves 3.
    EXPECT_EQ(second->Release(), 3u);
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCounted, QueryInterfaceAnswers) {
    int destroyed = 0;
    auto* object = new Counted(&destroyed);
    // Starts out non-null so that the check below proves a refused query clears it.
    void* found = object;
    EXPECT_EQ(object->QueryInterface(IID_IWMReader, &found), E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    // Neither answer added a reference.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCounted, LibraryObjectsAnswerTheirInterfaces) {
    auto* buffer = new WmSampleBuffer({1, 2, 3});
    auto* props =
        new WmOutputMediaProps(WMMEDIATYPE_Audio, WMMEDIASUBTYPE_PCM, WMFORMAT_WaveFormatEx, {});
    void* found = nullptr;
    EXPECT_EQ(buffer->QueryInterface(IID_INSSBuffer, &found), S_OK);
    EXPECT_EQ(found, static_cast<INSSBuffer*>(buffer));
    EXPECT_EQ(buffer->QueryInterface(IID_IWMOutputMediaProps, &found), E_NOINTERFACE);
    EXPECT_EQ(props->QueryInterface(IID_IWMOutputMediaProps, &found), S_OK);
    EXPECT_EQ(found, static_cast<IWMOutputMediaProps*>(props));
    EXPECT_EQ(props->QueryInterface(IID_INSSBuffer, &found), E_NOINTERFACE);
    // One reference from creation and one from the query that succeeded make 2. The refused query
    // added none, so two releases end the object.
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(props->Release(), 1u);
    EXPECT_EQ(props->Release(), 0u);
}

}  // namespace
