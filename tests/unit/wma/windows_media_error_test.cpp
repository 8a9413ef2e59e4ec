// The Windows Media message, its texts, and where messages go.
#include "formats/wma/windows_media_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/error_text.h"
#include "platform/shell/message_sink.h"
#include "test_support.h"

namespace {

// Holds the last message a handler received. The strings are copies, so a test can compare them
// after the message call has returned, while calls counts the messages and so shows one that was
// sent twice or not at all.
struct Shown {
    std::u16string caption;
    std::u16string text;
    int calls = 0;
};

// Matches the handler type that setMessageHandler() takes. context is the pointer given at
// registration, so it has to point to a live Shown for as long as the handler is installed. A
// second message overwrites the texts of the first; the count alone tells that there were two.
void collect(const SXCHAR* caption, const SXCHAR* text, void* context) {
    auto* shown = static_cast<Shown*>(context);
    shown->caption = caption;
    shown->text = text;
    ++shown->calls;
}

// Installs collect() for one test.
class Collecting {
  public:
    // Registers the address of the member shown, so a Collecting object has to stay where it was
    // created.
    Collecting() { setMessageHandler(collect, &shown); }
    // Runs on an early return from a failed ASSERT as well, so a later test's messages can't be
    // written into a Shown that has gone out of scope.
    ~Collecting() { setMessageHandler(nullptr, nullptr); }
    Shown shown;
};

// code is unsigned because literals such as 0xC00D0005 have the top bit set and don't fit a signed
// 32-bit value; the tests cast to HRESULT at the call. text is the expected message in UTF-8.
struct CodeText {
    uint32_t code;
    const char* text;
};

// clang-format off
const CodeText kListed[] = {
    {0x000D0000, "The requested operation is pending completion"},
    {0x000D0001, "The requested operation was aborted by the client"},
    {0x000D0002, "The stream was purposefully stopped before completion"},
    {0x000D0BC8, "The requested operation has caused the source to rebuffer"},
    {0x000D0BC9, "The requested operation has caused the source to degrade codec quality"},
    {0x800D0003, "The maximum filebitrate value specified is greater than the server's configured maximum bandwidth"},
    {0x800D0004, "The maximum bandwidth value specified is less than the maximum filebitrate"},
    {0xC00D0005, "There is no connection established with the NetShow server. The operation failed"},
    {0xC00D0006, "Unable to establish a connection to the server"},
    {0xC00D0007, "Unable to destroy the title"},
    {0xC00D0008, "Unable to rename the title"},
    {0xC00D0009, "Unable to offline disk"},
    {0xC00D000A, "Unable to online disk"},
    {0xC00D000B, "There is no file parser registered for this type of file"},
    {0xC00D000C, "There is no data connection established"},
    {0xC00D000D, "Failed to load the local play DLL"},
    {0xC00D000E, "The network is busy"},
    {0xC00D000F, "The server session limit was exceeded"},
    {0xC00D0010, "The network connection already exists"},
    {0xC00D0011, "Index %1 is invalid"},
    {0xC00D0012, "There is no protocol or protocol version supported by both the client and the server"},
    {0xC00D0013, "There was no timely response from server"},
    {0xC00D0014, "Error writing to the network"},
    {0xC00D0015, "Error reading from the network"},
    {0xC00D0016, "Error writing to a disk"},
    {0xC00D0017, "Error reading from a disk"},
    {0xC00D0018, "Error writing to a file"},
    {0xC00D0019, "Error reading from a file"},
    {0xC00D001A, "The system cannot find the file specified"},
    {0xC00D001B, "The file already exists"},
    {0xC00D001C, "The file name, directory name, or volume label syntax is incorrect"},
    {0xC00D001D, "Failed to open a file"},
    {0xC00D001E, "Unable to allocate a file"},
    {0xC00D001F, "Unable to initialize a file"},
    {0xC00D0020, "Unable to play a file"},
    {0xC00D0021, "Could not set the disk UID"},
    {0xC00D0022, "An error was induced for testing purposes"},
    {0xC00D0023, "Two Content Servers failed to communicate"},
    {0xC00D0024, "An unknown error occurred"},
    {0xC00D0025, "The requested resource is in use"},
    {0xC00D0026, "The specified stream type is not recognized"},
    {0xC00D0027, "The network service provider failed"},
    {0xC00D0028, "An attempt to acquire a network resource failed"},
    {0xC00D0029, "The network connection has failed"},
    {0xC00D002A, "The session is being terminated locally"},
    {0xC00D002F, "Invalid or corrupt data was encountered"},
    {0xC00D0032, "The server received invalid data from the client on the control connection"},
    {0xC00D0033, "There is no stream available"},
    {0xC00D0034, "There is no more data in the stream"},
    {0xC00D003C, "The specified stream does not exist"},
    {0xC00D003D, "The specified archive could not be opened"},
    {0xC00D0BB8, "The input audio format must be a valid, PCM audio format"},
    {0xC00D0BB9, "The MSAudio codec is not installed on this system"},
    {0xC00D0BBA, "An unexpected error occured with the MSAudio codec"},
    {0xC00D0BBB, "The MSAudio codec does not support the specified output format"},
    {0xC00D0BBC, "The object must be fully configured before audio samples can be processed"},
    {0xC00D0BBD, "The content is protected and cannot be opened at this time"},
    {0xC00D0BBE, "A playback license is required to open this content"},
    {0xC00D0BBF, "This content has been tampered with and cannot be opened"},
    {0xC00D0BC0, "The license is to open this content has expired"},
    {0xC00D0BC1, "The requested rights prevent the content from being opened"},
    {0xC00D0BC2, "The requested audio codec is not installed on this system"},
    {0xC00D0BC3, "An unexpected error occurred with the audio codec"},
    {0xC00D0BC4, "The requested video codec is not installed on this system"},
    {0xC00D0BC5, "An unexpected error occurred with the video codec"},
    {0xC00D0BC6, "The Profile is invalid"},
    {0xC00D0BC7, "A new version of the SDK is needed to play the requested content"},
};
// clang-format on

TEST(WindowsMediaError, TheListedTexts) {
    // Pins the size of the table, so a row dropped or added by mistake is noticed even though the
    // loop below would still pass.
    ASSERT_EQ(std::size(kListed), 67u);
    Collecting handler;
    for (const CodeText& row : kListed) {
        SCOPED_TRACE(row.code);
        // Compares characters, not pointers, and a null result for a listed code fails here. The
        // row for 0xC00D0011 expects "%1" to come out as it stands: no argument is filled in.
        EXPECT_STREQ(windowsMediaText(static_cast<HRESULT>(row.code)), row.text);
        ShowWindowsMediaError(static_cast<HRESULT>(row.code));
        EXPECT_EQ(handler.shown.caption, u"Internal error");
        // The shown text must equal the listed one exactly, with no code, full stop or line end
        // added.
        EXPECT_EQ(sxtest::u8(handler.shown.text), row.text);
    }
    // One message for a row: 67 calls for 67 rows. A double message would leave the same texts
    // behind and show up only here.
    EXPECT_EQ(handler.shown.calls, 67);
}

// Codes off the list get a system text: the library's own for the codes it
// uses, the errno text for other file errors, else "Unknown error".
TEST(WindowsMediaError, OtherCodesGetASystemText) {
    // 0xC00D002B lies in a gap of the list, between 0xC00D002A and 0xC00D002F, so having listed
    // neighbours does not give a code a text. When no text is found, the message carries the code
    // as eight upper-case hex digits.
    const CodeText cases[] = {
        {0x80004005, "Unspecified error"},
        {0x8007000E, "Not enough memory"},
        {0x80040154, "Class not registered"},
        {0x80004002, "No such interface supported"},
        {0xC00D0BD6, "The attribute is read-only"},
        {0xC00E0200, "No codec can convert between these formats"},
        {0x80070070, "The disk is full"},
        {0x800700CE, "File name too long"},
        {0x80070004, "Too many open files"},
        {0xC00D002B, "Unknown error 0xC00D002B"},
        {0x8007FFFF, "Unknown error 0x8007FFFF"},
    };
    Collecting handler;
    for (const CodeText& c : cases) {
        SCOPED_TRACE(c.code);
        // A null result is how windowsMediaText() says that a code is not listed.
        // ShowWindowsMediaError() still has to produce a message for it, which the following lines
        // check.
        EXPECT_EQ(windowsMediaText(static_cast<HRESULT>(c.code)), nullptr);
        ShowWindowsMediaError(static_cast<HRESULT>(c.code));
        EXPECT_EQ(handler.shown.caption, u"Internal error");
        EXPECT_EQ(sxtest::u8(handler.shown.text), c.text);
    }
}

TEST(MessageSink, HandlerGetsUtf16TextAndNullRestoresTheDefault) {
    Shown shown;
    setMessageHandler(collect, &shown);
    // U+00E9 takes one UTF-16 unit and U+1F3B5 takes two, a surrogate pair, so a sink that
    // narrowed the text or handled single units as whole characters would change it.
    showMessage(u"Caption \u00e9", u"Text \U0001F3B5");
    EXPECT_EQ(shown.caption, u"Caption \u00e9");
    EXPECT_EQ(shown.text, u"Text \U0001F3B5");
    // The context is still given here, but with a null handler it must not be used: the count
    // checked at the end stays at 1.
    setMessageHandler(nullptr, &shown);
    // Standard error goes to a file while the default writes.
    sxtest::TempDir dir;
    const std::string path = dir.file("stderr.txt");
    // Text still buffered for standard error has to leave before the descriptor is switched, or it
    // would land in the file and spoil the comparison.
    std::fflush(stderr);
    // dup2() closes the old descriptor 2, so this duplicate is what keeps the real standard error
    // open until it is put back.
    const int saved = ::dup(STDERR_FILENO);
    FILE* file = std::fopen(path.c_str(), "w");
    // Comes before the switch, so a failure here returns with standard error still in its usual
    // place.
    ASSERT_NE(file, nullptr);
    ::dup2(::fileno(file), STDERR_FILENO);
    // This message and the next take the default path, one through the error table and one
    // directly, to show that both end up in the same format.
    ShowWindowsMediaError(static_cast<HRESULT>(0xC00D0BC2));
    showMessage(u"Internal error", u"caf\u00e9");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // file served only to get a descriptor. The messages went through descriptor 2, which points
    // elsewhere again by now, so this closes the last use of the file.
    std::fclose(file);
    EXPECT_EQ(shown.calls, 1);
    // The default writes caption, colon, space, text and a line end, in UTF-8: the single unit
    // U+00E9 becomes the two bytes C3 A9.
    const std::vector<uint8_t> written = sxtest::readFile(path);
    EXPECT_EQ(std::string(written.begin(), written.end()),
              "Internal error: The requested audio codec is not installed on this system\n"
              "Internal error: caf\xc3\xa9\n");
}

}  // namespace
