// The Windows side of the file, text and shell layers, run under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/error_text.h"
#include "platform/shell/message_sink.h"
#include "platform/shell/trash.h"
#include "test_folder.h"
#include "util/file_ops.h"
#include "util/file_wrapper.h"
#include "util/replacement_file.h"
#include "win32_probe.h"

namespace {

using Win32Layers = TestFolder;

TEST_F(Win32Layers, AnsiFormIsTheCodePage) {
    if (win32probe::codePage() != 1252) {
        GTEST_SKIP() << "the cases are those of code page 1252, this system has "
                     << win32probe::codePage();
    }
    struct Case {
        const char16_t* wide;
        const char* ansi;
        const char16_t* back;  // the wide form of ansi
    };
    const Case cases[] = {
        {u"caf\u00e9.wav", "caf\xe9.wav", u"caf\u00e9.wav"},
        {u"\u20ac", "\x80", u"\u20ac"},
        // Outside the code page: its default character.
        {u"\u65e5.wav", "?.wav", u"?.wav"},
        {u"", "", u""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(DualString(c.wide).ansi(), c.ansi) << DualString(c.wide).path();
        EXPECT_EQ(DualString(c.ansi).text(), c.back) << c.ansi;
    }
}

TEST_F(Win32Layers, AnsiFamilyOpensNamesOfTheCodePageOnly) {
    const DualString inside = path(u"caf\u00e9.bin");
    const DualString outside = path(u"\u65e5\u672c.bin");
    // From here FileWrapper opens by the ANSI form of a name. TearDown switches back if the test
    // ends early.
    useWideFileApi(false);
    {
        // Opened without sharing, so the block must close it before contents() can open the file.
        FileWrapper file(inside, GENERIC_WRITE, 0, CREATE_ALWAYS);
        EXPECT_TRUE(file.valid());
        EXPECT_EQ(file.write("abc", 3), 3u);
    }
    // The probe looks by the wide name whatever the switch says, so this shows that the ANSI form
    // led to the intended file.
    EXPECT_TRUE(exists(inside));
    {
        // The name reaches CreateFileA as "??.bin": no such file can be made.
        FileWrapper file(outside, GENERIC_WRITE, 0, CREATE_ALWAYS);
        EXPECT_FALSE(file.valid());
        EXPECT_TRUE(failed(file.error()));
    }
    EXPECT_FALSE(exists(outside));
    useWideFileApi(true);
    {
        // The same name and folder now work, which puts the earlier failure down to the ANSI form
        // of the name.
        FileWrapper file(outside, GENERIC_WRITE, 0, CREATE_ALWAYS);
        EXPECT_TRUE(file.valid());
    }
    EXPECT_TRUE(exists(outside));
    EXPECT_EQ(contents(inside), "abc");
}

TEST_F(Win32Layers, OpenFilesCanBeReplacedAndDeleted) {
    const DualString target = path(u"target.bin");
    write(target, "old");
    // The sharing asked for does not include FILE_SHARE_DELETE, yet the replacement and the
    // removal below have to succeed with such handles open.
    FileWrapper reader(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_TRUE(reader.valid());

    // A replacement is put in place while the reader holds the old file.
    ReplacementFile replacement(target);
    // The new bytes are written under a second name and take the target's place at commit().
    // Taking that name from path() has TearDown remove it if the commit never happens.
    ASSERT_TRUE(replacement.create(path(u"target.bin~"), GENERIC_WRITE, true));
    ASSERT_TRUE(replacement.file().writeAll("new!", 4));
    ASSERT_TRUE(replacement.commit());
    // Opening by name now finds the new file, while the handle opened earlier goes on reading the
    // old one.
    EXPECT_EQ(contents(target), "new!");
    // One byte more than is read, so the text stays terminated.
    char old[4] = {};
    EXPECT_EQ(reader.read(old, 3), 3u);
    EXPECT_EQ(std::string(old), "old");
    reader.close();

    // Nothing is left beside the target once the old file is closed.
    EXPECT_EQ(win32probe::list(folder_), (std::vector<std::u16string>{u".", u"..", u"target.bin"}));

    // Deleted while open: the name goes when the last handle closes.
    FileWrapper again(target, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_TRUE(removeFile(target));
    again.close();
    EXPECT_FALSE(fileExists(target));
}

TEST_F(Win32Layers, PositionsBeyondFourGigabytes) {
    const DualString name = path(u"large.bin");
    // 4294967306, whose low 32 bits are just 10. A position cut to 32 bits anywhere on the way
    // would show up as 10, and the size after the write as 14 instead of 4294967310.
    constexpr uint64_t kAt = (uint64_t{1} << 32) + 10;
    {
        // Read access as well, since readAt() below uses this same handle.
        FileWrapper file(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(file.valid());
        EXPECT_EQ(file.seek(static_cast<int64_t>(kAt), FILE_BEGIN), kAt);
        EXPECT_EQ(file.write("tail", 4), 4u);
        EXPECT_EQ(file.tell(), kAt + 4);
        EXPECT_EQ(file.size(), kAt + 4);
        char back[5] = {};
        EXPECT_EQ(file.readAt(kAt, back, 4), 4u);
        EXPECT_STREQ(back, "tail");
        EXPECT_EQ(file.tell(), kAt + 4);  // readAt leaves the position
    }
}

TEST_F(Win32Layers, RecycleBinTakesTheFile) {
    const DualString name = path(u"recycled \u00e9.txt");
    write(name, "x");
    EXPECT_TRUE(moveToTrash(name));
    EXPECT_FALSE(exists(name));
    // path() only notes the name, so there is no file to move and the call has to report failure.
    EXPECT_FALSE(moveToTrash(path(u"never there.txt")));
}

TEST_F(Win32Layers, MessagesGoToTheHandlerElseTheBox) {
    struct Seen {
        int calls = 0;
        std::u16string caption, text;
    } seen;
    // The lambda captures nothing, so it can pass as a plain function pointer; it reaches seen
    // through the context argument.
    setMessageHandler(
        [](const SXCHAR* caption, const SXCHAR* text, void* context) {
            auto* into = static_cast<Seen*>(context);
            ++into->calls;
            // Copied into strings, so the checks below do not rely on the pointers after the call.
            into->caption = caption;
            into->text = text;
        },
        &seen);
    showMessage(u"Internal error", u"text");
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.caption, u"Internal error");
    EXPECT_EQ(seen.text, u"text");
    // Without a handler: MessageBoxW, which returns at once without a display.
    setMessageHandler(nullptr, nullptr);
    showMessage(u"Internal error", u"text");
    // Still 1, so the second message did not reach the old handler. Clearing it also matters
    // because seen ends with this test.
    EXPECT_EQ(seen.calls, 1);
}

TEST_F(Win32Layers, TextsOfCodesNotListedAreTheSystems) {
    // This text is compared whole; those of the system can differ with its language, so below only
    // their form is checked.
    EXPECT_EQ(errorText(static_cast<HRESULT>(0xC00D0BC2)),
              "The requested audio codec is not installed on this system");
    // The system's texts, without the final full stop.
    const std::string unspecified = errorText(E_FAIL);
    EXPECT_FALSE(unspecified.empty());
    EXPECT_NE(unspecified.back(), '.');
    // rfind with position 0 can match only at the start, so any result but 0 means the text does
    // not begin with "Unknown error".
    EXPECT_NE(unspecified.rfind("Unknown error", 0), 0u) << unspecified;
    const std::string sharing = errorText(hresultFromWin32(32));  // ERROR_SHARING_VIOLATION
    EXPECT_NE(sharing.rfind("Unknown error", 0), 0u) << sharing;
}

}  // namespace
