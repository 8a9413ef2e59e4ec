/*
 * Exercises the attribute interface that sits on top of a parsed AsfHeader: listing, lookup by
 * name or index, type and size checks, and the choice of the header object that stores a value.
 * The fixture builds a tiny header in memory, so no media file is needed. Tests write through
 * HeaderInfo and then look either through it again or straight into the header, since both share
 * the same attribute list. The last test closes the loop by rendering the edited header and
 * parsing the result.
 */
#include "platform/wmsdk/header_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wmsdk/byte_writer.h"
#include "test_support.h"

namespace {

using sxtest::utf16z;

// A header holding only File Properties: 10 s played, 2 s preroll.
AsfHeader minimalHeader() {
    // The sizes written below must match the bytes that follow. The header object takes 16 + 8 + 4
    // + 2 = 30 bytes, and File Properties takes 16 + 8 + 16 + 6 * 8 + 4 * 4 = 104, which makes 134
    // in all. A new field needs both 104s changed.
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    w.guid(asfguid::kHeader);
    w.u64(30 + 104);
    w.u32(1);
    bytes.push_back(1);
    bytes.push_back(2);
    w.guid(asfguid::kFileProperties);
    w.u64(104);
    w.zeros(16);
    w.u64(0);          // file size
    w.u64(0);          // creation
    w.u64(0);          // packets
    w.u64(100000000);  // play duration
    w.u64(0);          // send duration
    w.u64(2000);       // preroll, ms
    // Flags, then the smallest and largest packet size, which are equal, then the bit rate.
    w.u32(2);
    w.u32(3200);
    w.u32(3200);
    w.u32(64000);
    AsfHeader header;
    EXPECT_EQ(AsfHeader::parse(bytes.data(), bytes.size(), &header), S_OK);
    return header;
}

// The order of the two members matters: info is built on header and edits it in place, so header
// has to be constructed first and destroyed last.
class HeaderInfoTest : public ::testing::Test {
  protected:
    AsfHeader header = minimalHeader();
    HeaderInfo info{header};

    // Sets a value for stream 0, the file as a whole. An empty vector goes through as length 0.
    HRESULT set(const std::u16string& name, AttrType type, const std::vector<uint8_t>& value) {
        return info.SetAttribute(0, name.c_str(), type, value.data(),
                                 static_cast<uint32_t>(value.size()));
    }
    // Looks in the header directly, so a test can see the store, which the HeaderInfo getters
    // don't return. A later set may move the list's elements, so fetch the pointer again after
    // each change.
    const AsfAttribute* stored(const std::u16string& name) const {
        for (const AsfAttribute& a : header.attributes()) {
            if (a.name == name) {
                return &a;
            }
        }
        return nullptr;
    }
};

TEST_F(HeaderInfoTest, ListsDurationAndBitrateFirstAndKeepsThemReadOnly) {
    uint16_t count = 0;
    ASSERT_EQ(info.GetAttributeCount(0, &count), S_OK);
    // The header holds no attributes at all, so both entries come from its other fields.
    EXPECT_EQ(count, 2);
    uint16_t stream = 0;
    AttrType type;
    uint8_t value[8] = {};
    uint16_t length = 8;
    ASSERT_EQ(info.GetAttributeByName(&stream, u"Duration", &type, value, &length), S_OK);
    EXPECT_EQ(type, AttrType::Qword);
    EXPECT_EQ(length, 8);
    uint64_t duration = 0;
    std::memcpy(&duration, value, 8);
    // 10 s played less 2 s of preroll: 100000000 - 2000 * 10000 = 80000000 units of 100 ns.
    EXPECT_EQ(duration, 80000000u);
    // length is both input and output, so it has to be set to the buffer's size again before each
    // call.
    length = 8;
    ASSERT_EQ(info.GetAttributeByName(&stream, u"Bitrate", &type, value, &length), S_OK);
    EXPECT_EQ(type, AttrType::Dword);
    EXPECT_EQ(length, 4);
    const uint8_t four[4] = {1, 0, 0, 0};
    // Four bytes are accepted for a Qword under another name, so it is the name that causes this
    // refusal and not the size.
    EXPECT_EQ(info.SetAttribute(0, u"Duration", AttrType::Qword, four, 4),
              NS_E_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(info.SetAttribute(0, u"Bitrate", AttrType::Dword, four, 4), NS_E_ATTRIBUTE_READ_ONLY);
    EXPECT_FALSE(info.changed());
}

TEST_F(HeaderInfoTest, ReportsLengthsWithoutBuffersAndRefusesSmallOnes) {
    ASSERT_EQ(set(u"WM/Composer", AttrType::String, utf16z(u"Bach")), S_OK);
    uint16_t stream = 0;
    uint16_t nameLength = 0;
    uint16_t valueLength = 0;
    AttrType type = AttrType::Binary;
    // Index 2 is the first stored attribute, after Duration and Bitrate. With null buffers the
    // call only reports lengths, whatever the length variables held before.
    ASSERT_EQ(
        info.GetAttributeByIndex(2, &stream, nullptr, &nameLength, &type, nullptr, &valueLength),
        S_OK);
    EXPECT_EQ(nameLength, 12);  // "WM/Composer" and NUL
    // Name lengths count characters and value lengths count bytes: "Bach" and its NUL are 5
    // characters, so 10 bytes.
    EXPECT_EQ(valueLength, 10);
    EXPECT_EQ(type, AttrType::String);

    std::u16string name(4, u'#');
    std::vector<uint8_t> value(10);
    // The value buffer is big enough here and only the name is short. That alone must fail the
    // call, and the needed length is reported.
    nameLength = 4;
    valueLength = 10;
    EXPECT_EQ(info.GetAttributeByIndex(2, &stream, name.data(), &nameLength, &type, value.data(),
                                       &valueLength),
              NS_E_SDK_BUFFERTOOSMALL);
    EXPECT_EQ(nameLength, 12);
    EXPECT_EQ(name, u"####");  // nothing copied
    // One byte short of the 10 needed, to test the exact limit.
    valueLength = 9;
    EXPECT_EQ(info.GetAttributeByName(&stream, u"WM/Composer", &type, value.data(), &valueLength),
              NS_E_SDK_BUFFERTOOSMALL);
    EXPECT_EQ(valueLength, 10);

    name.assign(12, 0);
    nameLength = 12;
    valueLength = 10;
    ASSERT_EQ(info.GetAttributeByIndex(2, &stream, name.data(), &nameLength, &type, value.data(),
                                       &valueLength),
              S_OK);
    EXPECT_EQ(std::u16string(name.c_str()), u"WM/Composer");
    EXPECT_EQ(value, utf16z(u"Bach"));

    // Three attributes have the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(
        info.GetAttributeByIndex(3, &stream, nullptr, &nameLength, &type, nullptr, &valueLength),
        E_INVALIDARG);
    EXPECT_EQ(info.GetAttributeByName(&stream, u"Missing", &type, nullptr, &valueLength),
              E_NOT_FOUND);
}

TEST_F(HeaderInfoTest, TypesKeepTheirSizes) {
    struct Case {
        std::u16string name;
        AttrType type;
        std::vector<uint8_t> given;
        std::vector<uint8_t> kept;
    };
    // Q4 shows four bytes widened with zeros to eight, and W4 four bytes cut to two. S shows a
    // terminator added even though the value given has none, and S3 shows an odd byte count stored
    // as an empty string, just the terminator.
    const std::vector<Case> cases = {
        {u"D", AttrType::Dword, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {u"Q", AttrType::Qword, {5, 0, 0, 0, 0, 1, 0, 0}, {5, 0, 0, 0, 0, 1, 0, 0}},
        {u"Q4", AttrType::Qword, {7, 0, 0, 0}, {7, 0, 0, 0, 0, 0, 0, 0}},
        {u"W", AttrType::Word, {1, 2}, {1, 2}},
        {u"W4", AttrType::Word, {0, 0, 0, 0}, {0, 0}},
        {u"B", AttrType::Bool, {1, 0, 0, 0}, {1, 0, 0, 0}},
        {u"Bin", AttrType::Binary, {}, {}},
        {u"G", AttrType::Guid, std::vector<uint8_t>(16, 7), std::vector<uint8_t>(16, 7)},
        {u"S", AttrType::String, {'a', 0}, {'a', 0, 0, 0}},
        {u"S3", AttrType::String, {'a', 0, 'b'}, {0, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set(c.name, c.type, c.given), S_OK) << std::string(c.name.begin(), c.name.end());
        uint16_t stream = 0;
        AttrType type;
        std::vector<uint8_t> value(64);
        uint16_t length = 64;
        ASSERT_EQ(info.GetAttributeByName(&stream, c.name.c_str(), &type, value.data(), &length),
                  S_OK);
        EXPECT_EQ(type, c.type);
        // Cutting the buffer to the reported length makes the comparison below check the length as
        // well as the bytes.
        value.resize(length);
        EXPECT_EQ(value, c.kept) << std::string(c.name.begin(), c.name.end());
    }
}

TEST_F(HeaderInfoTest, RefusesValuesTheTypeCannotHold) {
    // Sizes above the type's width are refused even when the bytes are all zero, as the nine-byte
    // Qword shows. An empty Dword, a GUID of four bytes and a type number outside the known ones
    // are refused too.
    const std::vector<std::pair<AttrType, std::vector<uint8_t>>> bad = {
        {AttrType::Word, {0, 0, 1}},    {AttrType::Dword, {0, 0, 0, 0, 1}},
        {AttrType::Dword, {}},          {AttrType::Qword, std::vector<uint8_t>(9)},
        {AttrType::Guid, {1, 2, 3, 4}}, {static_cast<AttrType>(9), {1}},
    };
    for (const auto& [type, value] : bad) {
        EXPECT_EQ(set(u"X", type, value), E_INVALIDARG);
    }
    EXPECT_EQ(info.SetAttribute(0, u"", AttrType::Binary, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(info.SetAttribute(0, nullptr, AttrType::Binary, nullptr, 0), E_INVALIDARG);
    // A null pointer is refused when the length says that there are bytes to read.
    EXPECT_EQ(info.SetAttribute(0, u"X", AttrType::Binary, nullptr, 4), E_INVALIDARG);
    // None of the refused calls may leave an attribute behind.
    EXPECT_EQ(stored(u"X"), nullptr);
}

TEST_F(HeaderInfoTest, PlacesValuesByNameTypeAndSize) {
    // Rating is set before Author on purpose, so that the listing below can show that the order of
    // the calls doesn't count within this object.
    ASSERT_EQ(set(u"Title", AttrType::String, utf16z(u"T")), S_OK);
    ASSERT_EQ(set(u"Rating", AttrType::String, utf16z(u"R")), S_OK);
    ASSERT_EQ(set(u"Author", AttrType::String, utf16z(u"A")), S_OK);
    // 65535 is the largest length that a 16-bit size field can hold, so this value still fits the
    // Extended Content object and the next one, a byte longer, does not.
    ASSERT_EQ(set(u"Big", AttrType::Binary, std::vector<uint8_t>(65535, 1)), S_OK);
    ASSERT_EQ(set(u"Huge", AttrType::Binary, std::vector<uint8_t>(65536, 2)), S_OK);
    // Size plays no part here: a GUID of 16 bytes goes to the Metadata Library because of its
    // type.
    ASSERT_EQ(set(u"Id", AttrType::Guid, std::vector<uint8_t>(16, 3)), S_OK);
    ASSERT_EQ(set(u"Flag", AttrType::Bool, {1, 0, 0, 0}), S_OK);
    EXPECT_EQ(stored(u"Title")->store, AttrStore::ContentDescription);
    EXPECT_EQ(stored(u"Big")->store, AttrStore::ExtendedContent);
    EXPECT_EQ(stored(u"Huge")->store, AttrStore::MetadataLibrary);
    EXPECT_EQ(stored(u"Id")->store, AttrStore::MetadataLibrary);
    EXPECT_EQ(stored(u"Flag")->store, AttrStore::ExtendedContent);

    // The Content Description keeps its fixed order; the listing follows the stores.
    std::vector<std::u16string> names;
    uint16_t count = 0;
    info.GetAttributeCount(0, &count);
    for (uint16_t i = 0; i < count; ++i) {
        std::u16string name(64, 0);
        uint16_t stream = 0;
        uint16_t nameLength = 64;
        uint16_t valueLength = 0;
        AttrType type;
        ASSERT_EQ(info.GetAttributeByIndex(i, &stream, name.data(), &nameLength, &type, nullptr,
                                           &valueLength),
                  S_OK);
        names.emplace_back(name.c_str());
    }
    // Duration and Bitrate lead. Title, Author and Rating come from the Content Description, Big
    // and Flag from the Extended Content, and Huge and Id from the Metadata Library. Flag was set
    // last but is listed before Huge, because its store comes first.
    const std::vector<std::u16string> expected = {
        u"Duration", u"Bitrate", u"Title", u"Author", u"Rating", u"Big", u"Flag", u"Huge", u"Id"};
    EXPECT_EQ(names, expected);

    // A value over 65535 bytes reports 65535 and fits no buffer.
    uint16_t stream = 0;
    AttrType type;
    uint16_t length = 0;
    EXPECT_EQ(info.GetAttributeByName(&stream, u"Huge", &type, nullptr, &length), S_OK);
    EXPECT_EQ(length, 65535);
    std::vector<uint8_t> buffer(65535);
    EXPECT_EQ(info.GetAttributeByName(&stream, u"Huge", &type, buffer.data(), &length),
              NS_E_SDK_BUFFERTOOSMALL);

    // Changes move a value only when its object cannot hold it.
    ASSERT_EQ(set(u"Big", AttrType::Binary, std::vector<uint8_t>(70000)), S_OK);
    EXPECT_EQ(stored(u"Big")->store, AttrStore::MetadataLibrary);
    // Four bytes would fit the Extended Content again, but a value that shrinks stays where it is.
    ASSERT_EQ(set(u"Huge", AttrType::Binary, {1, 2, 3, 4}), S_OK);
    EXPECT_EQ(stored(u"Huge")->store, AttrStore::MetadataLibrary);
    // The Content Description has room only for strings, so the change of type moves Title out
    // although the value is small.
    ASSERT_EQ(set(u"Title", AttrType::Dword, {9, 0, 0, 0}), S_OK);
    EXPECT_EQ(stored(u"Title")->store, AttrStore::ExtendedContent);
}

TEST_F(HeaderInfoTest, RendersWhatItStores) {
    ASSERT_EQ(set(u"Title", AttrType::String, utf16z(u"T")), S_OK);
    ASSERT_EQ(set(u"Flag", AttrType::Bool, {1, 0, 0, 0}), S_OK);
    // A BOOL that is neither 0 nor 1 keeps its bytes; 256 reads as false.
    ASSERT_EQ(set(u"Odd", AttrType::Bool, {0, 1, 0, 0}), S_OK);
    ASSERT_EQ(set(u"Id", AttrType::Guid, std::vector<uint8_t>(16, 3)), S_OK);
    ASSERT_EQ(set(u"Huge", AttrType::Binary, std::vector<uint8_t>(65536, 2)), S_OK);
    // BOOL takes 2 bytes on disk in the Header Extension objects.
    const uint8_t on[4] = {1, 0, 0, 0};
    // A stream number other than 0 is what sends this small BOOL to a Header Extension object.
    // Flag, with the same type and value but stream 0, stays in the Extended Content.
    ASSERT_EQ(info.SetAttribute(1, u"StreamFlag", AttrType::Bool, on, 4), S_OK);
    ASSERT_TRUE(info.changed());
    // 24 bytes is the smallest padding object there can be: a 16-byte GUID and an 8-byte size with
    // nothing after them.
    const std::vector<uint8_t> bytes = header.render(24, 0);
    AsfHeader again;
    ASSERT_EQ(AsfHeader::parse(bytes.data(), bytes.size(), &again), S_OK);
    // The loop indexes both lists in step, so it must not run when their lengths differ. It also
    // requires that the order survives the round trip.
    ASSERT_EQ(again.attributes().size(), header.attributes().size());
    for (size_t i = 0; i < again.attributes().size(); ++i) {
        const AsfAttribute& a = header.attributes()[i];
        const AsfAttribute& b = again.attributes()[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.store, b.store);
    }
}

}  // namespace
