/*
 * Checks the conversion between GUIDs and their braced text in both directions, using well-known
 * media type GUIDs as fixed points. Writing gives upper-case digits, while reading takes either
 * case.
 */
#include "platform/wmsdk/guid_text.h"

#include <gtest/gtest.h>

#include "platform/wmsdk/wm_reader_interfaces.h"

namespace {

TEST(GuidText, ReadsAndWritesTheRegistryForm) {
    EXPECT_EQ(guidText(WMMEDIATYPE_Audio), u"{73647561-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(guidText(WMFORMAT_WaveFormatEx), u"{05589F81-C356-11CE-BF01-00AA0055595A}");
    for (const char16_t* text :
         {u"{05589F81-C356-11CE-BF01-00AA0055595A}", u"{05589f81-c356-11ce-bf01-00aa0055595a}"}) {
        CLSID parsed;
        ASSERT_EQ(CLSIDFromString(text, &parsed), S_OK);
        EXPECT_EQ(parsed, WMFORMAT_WaveFormatEx);
    }
}

TEST(GuidText, RefusesOtherTexts) {
    // Each refused text starts from this value, so a parser that stored some fields before finding
    // the error would be caught by the second check in the loop.
    const CLSID before = WMMEDIATYPE_Video;
    for (const char16_t* text : {
             u"",
             u"05589F81-C356-11CE-BF01-00AA0055595A",     // no braces
             u"{05589F81-C356-11CE-BF01-00AA0055595}",    // a digit short
             u"{05589F81-C356-11CE-BF01-00AA0055595A}x",  // more after it
             u"{05589F81-C356-11CE-BF01-00AA0055595G}",   // not hex
             u"{05589F81C356-11CE-BF01-00AA0055595A0}",   // a dash moved
         }) {
        CLSID parsed = before;
        EXPECT_EQ(CLSIDFromString(text, &parsed), E_INVALIDARG);
        EXPECT_EQ(parsed, before);
    }
    CLSID parsed;
    // A null text is refused like a malformed one.
    EXPECT_EQ(CLSIDFromString(nullptr, &parsed), E_INVALIDARG);
}

}  // namespace
