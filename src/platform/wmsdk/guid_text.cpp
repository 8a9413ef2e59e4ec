/*
 * Converts between GUID bytes and their braced text. Both directions share kLayout for the fixed
 * characters and kDigitsOf for the digit positions, so what guidText writes, CLSIDFromString reads
 * back to the same bytes.
 */
#include "platform/wmsdk/guid_text.h"

namespace {

constexpr char kLayout[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
// 38 characters, leaving out the terminator that sizeof counts.
constexpr size_t kLength = sizeof kLayout - 1;
// Where each stored byte's two digits start in the text: Data1 to Data3 are
// little-endian numbers, the last eight bytes are in text order.
constexpr size_t kDigitsOf[16] = {7, 5, 3, 1, 12, 10, 17, 15, 20, 22, 25, 27, 29, 31, 33, 35};

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

}  // namespace

HRESULT CLSIDFromString(const char16_t* text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) {
        return E_INVALIDARG;
    }
    for (size_t i = 0; i < kLength; ++i) {
        const bool digit = kLayout[i] == 'X';
        // The scan stops at the first mismatch, a terminator included, so a short text is not read
        // past its end and text[kLength] below is in bounds.
        if (text[i] == u'\0' || (digit ? hexValue(text[i]) < 0 : text[i] != kLayout[i])) {
            return E_INVALIDARG;
        }
    }
    if (text[kLength] != u'\0') {
        return E_INVALIDARG;
    }
    CLSID parsed;
    for (size_t b = 0; b < 16; ++b) {
        const size_t at = kDigitsOf[b];
        // Both digits passed hexValue above, so neither is -1. For "{12345678-...", byte 0 takes
        // the digits at 7 and 8 and becomes 0x78.
        parsed.bytes[b] = static_cast<uint8_t>(hexValue(text[at]) * 16 + hexValue(text[at + 1]));
    }
    *clsid = parsed;
    return S_OK;
}

std::u16string guidText(const AsfGuid& guid) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::u16string text(kLayout, kLayout + kLength);
    for (size_t b = 0; b < 16; ++b) {
        text[kDigitsOf[b]] = static_cast<char16_t>(kDigits[guid.bytes[b] >> 4]);
        text[kDigitsOf[b] + 1] = static_cast<char16_t>(kDigits[guid.bytes[b] & 15]);
    }
    return text;
}
