/*
 * Tests editing the tags of a real WMA file on disk, from opening it through changing an attribute
 * to flushing. The fixture records the file's audio bytes, decoded MD5 and duration before each
 * test, and expectIntact compares them after an edit. The central distinction is between an edit
 * that fits the header's padding, which is written in place, and one that does not, which replaces
 * the file. Inode numbers and file sizes tell the two apart. Other tests cover unknown objects,
 * symbolic links, failed writes and files that cannot be opened.
 */
#include "platform/wmsdk/metadata_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "test_support.h"
#include "wma_fixture.h"

namespace {

using sxtest::utf16z;

using sxtest::TempDir;

// Opens path, sets one string attribute, flushes; returns the flush result.
HRESULT setString(const std::string& path, const std::u16string& name, const std::u16string& text) {
    MetadataEditor editor;
    const std::u16string wide = sxtest::u16(path);
    HRESULT status = editor.Open(wide.c_str());
    if (failed(status)) {
        return status;
    }
    const std::vector<uint8_t> value = utf16z(text);
    // Open must have succeeded before this, because headerInfo() is null until then.
    status = editor.headerInfo()->SetAttribute(0, name.c_str(), AttrType::String, value.data(),
                                               static_cast<uint32_t>(value.size()));
    if (failed(status)) {
        return status;
    }
    // The flush result is kept, so Close runs after a failed flush too and its own result is
    // dropped.
    status = editor.Flush();
    editor.Close();
    return status;
}

// An unchanged inode means that the file was written in place; a replaced file gets another one.
// Returns 0 if stat fails.
ino_t inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Keeps the permission bits and drops the file type. Returns 0 if stat fails.
mode_t mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class MetadataEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = sxtest::makeWma(dir.file("t.wma"), 1.0, "-metadata title=Old");
        before = sxtest::asfLayout(path);
        // A fatal failure here keeps the test body from running on a file whose layout makes no
        // sense.
        ASSERT_TRUE(before.valid);
        // Everything from the end of the header to the end of the file, which no edit may alter.
        audio = sxtest::tailFrom(path, before.headerSize);
        md5 = sxtest::decodedAudioMd5(path);
        duration = sxtest::probedDuration(path);
    }
    // The data object and all after it are as they were, the header agrees
    // with itself, and the audio decodes as before.
    void expectIntact() {
        const sxtest::AsfLayout now = sxtest::asfLayout(path);
        EXPECT_TRUE(now.valid);
        EXPECT_EQ(now.filePropertiesSize, sxtest::fileSize(path));
        // The header may have grown, so the tail is taken from its new end and not from the old
        // offset.
        EXPECT_EQ(sxtest::tailFrom(path, now.headerSize), audio);
        EXPECT_EQ(sxtest::decodedAudioMd5(path), md5);
        EXPECT_EQ(sxtest::probedDuration(path), duration);
    }

    TempDir dir;
    std::string path;
    sxtest::AsfLayout before;
    std::vector<uint8_t> audio;
    std::string md5;
    std::string duration;
};

TEST_F(MetadataEditorTest, FirstEditRewritesTheFileAndLeavesPadding) {
    // An unusual mode, so that a rewritten file with default permissions would be noticed below.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(before.paddingSize, 0u);
    ASSERT_EQ(setString(path, u"WM/Composer", u"Bach"), S_OK);
    expectIntact();
    const sxtest::AsfLayout after = sxtest::asfLayout(path);
    EXPECT_EQ(after.paddingSize, MetadataEditor::kRewritePadding);
    EXPECT_EQ(after.children.back(), "PAD");
    // Only the padding is new: the composer went into an object that was already there.
    EXPECT_EQ(after.childCount, before.childCount + 1);
    EXPECT_EQ(mode(path), 0640u);
    // A rewrite must leave no temporary file beside the media file.
    EXPECT_EQ(sxtest::listDir(dir.path()), std::vector<std::string>{"t.wma"});
}

TEST_F(MetadataEditorTest, AnEditThatFitsThePaddingTouchesOnlyTheHeader) {
    ASSERT_EQ(setString(path, u"WM/Composer", u"Bach"), S_OK);
    const sxtest::AsfLayout first = sxtest::asfLayout(path);
    // Taken after the first edit, because that one rewrites the file and provides the padding that
    // the next two use up.
    const uint64_t size = sxtest::fileSize(path);
    const ino_t node = inode(path);
    ASSERT_EQ(setString(path, u"WM/Conductor", u"Someone"), S_OK);
    ASSERT_EQ(setString(path, u"Title", u"New title"), S_OK);
    expectIntact();
    const sxtest::AsfLayout second = sxtest::asfLayout(path);
    EXPECT_EQ(sxtest::fileSize(path), size);
    EXPECT_EQ(inode(path), node);
    // What the new text takes is taken from the padding, so the header's size and the start of the
    // audio stay put.
    EXPECT_EQ(second.headerSize, first.headerSize);
    EXPECT_LT(second.paddingSize, first.paddingSize);

    // Growing past the padding rewrites the file again.
    MetadataEditor editor;
    const std::u16string wide = sxtest::u16(path);
    ASSERT_EQ(editor.Open(wide.c_str()), S_OK);
    const std::vector<uint8_t> big(20000, 0x5A);
    ASSERT_EQ(editor.headerInfo()->SetAttribute(0, u"Big", AttrType::Binary, big.data(), 20000),
              S_OK);
    ASSERT_EQ(editor.Flush(), S_OK);
    expectIntact();
    // The file grows by more than the value, since the attribute's name is stored too and the
    // padding is filled up to its full size again.
    EXPECT_GT(sxtest::fileSize(path), size + 20000);
    EXPECT_EQ(sxtest::asfLayout(path).paddingSize, MetadataEditor::kRewritePadding);
}

TEST_F(MetadataEditorTest, KeepsUnknownObjectsByteForByte) {
    // Splice an object of unknown type after the first child.
    std::vector<uint8_t> bytes = sxtest::readFile(path);
    // A 16-byte type, an 8-byte size and 40 bytes of content, 64 in all. The pattern 3, 10, 17 and
    // so on makes every byte different, so the later search cannot match at a shifted position.
    std::vector<uint8_t> unknown(16 + 8 + 40);
    for (size_t i = 0; i < unknown.size(); ++i) {
        unknown[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // The size field is little-endian: 64 in its lowest byte and zeros in the other seven.
    unknown[16] = static_cast<uint8_t>(unknown.size());
    std::fill(unknown.begin() + 17, unknown.begin() + 24, 0);
    // The first child starts right after the 30-byte header object, with its size 16 bytes in. Two
    // bytes of that size are enough for a child under 65536 bytes.
    const uint64_t firstSize = bytes[30 + 16] | (bytes[30 + 17] << 8);
    bytes.insert(bytes.begin() + static_cast<long>(30 + firstSize), unknown.begin(), unknown.end());
    // The header's own size at offset 16 and its child count at offset 24 must include the new
    // object. The file size in File Properties is left as it was, so expectIntact also shows that
    // the flush brings it up to date.
    const uint64_t headerSize = before.headerSize + unknown.size();
    for (int i = 0; i < 8; ++i) {
        bytes[16 + i] = static_cast<uint8_t>(headerSize >> (8 * i));
    }
    bytes[24] = static_cast<uint8_t>(before.childCount + 1);
    sxtest::writeFile(path, bytes);
    audio = sxtest::tailFrom(path, headerSize);

    ASSERT_EQ(setString(path, u"WM/Composer", u"Bach"), S_OK);
    expectIntact();
    const std::vector<uint8_t> after = sxtest::readFile(path);
    const auto at = std::search(after.begin(), after.end(), unknown.begin(), unknown.end());
    ASSERT_NE(at, after.end());
    // The object must keep its place among the children as well as its bytes.
    EXPECT_EQ(at - after.begin(), static_cast<long>(30 + firstSize));
}

TEST_F(MetadataEditorTest, FollowsSymbolicLinks) {
    const std::string link = dir.file("link.wma");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(setString(link, u"WM/Composer", u"Bach"), S_OK);
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and could not tell whether the
    // link had been replaced by a file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    expectIntact();
}

TEST_F(MetadataEditorTest, AFailedWriteLeavesTheFileAsItWas) {
    const std::vector<uint8_t> original = sxtest::readFile(path);
    // The child can write no file beyond half the media file's size.
    const int flushFailed = sxtest::withFileLimit(original.size() / 2, [&] {
        return failed(setString(path, u"WM/Composer", u"Bach")) ? 0 : 1;
    });
    EXPECT_EQ(flushFailed, 0) << "the flush did not fail";
    EXPECT_EQ(sxtest::readFile(path), original);
    // The half-written copy must be gone too.
    EXPECT_EQ(sxtest::listDir(dir.path()), std::vector<std::string>{"t.wma"});
}

TEST_F(MetadataEditorTest, ReportsFilesItCannotOpen) {
    MetadataEditor editor;
    const std::u16string missing = sxtest::u16(dir.file("none.wma"));
    EXPECT_EQ(editor.Open(missing.c_str()), NS_E_FILE_NOT_FOUND);
    EXPECT_EQ(editor.Open(nullptr), E_INVALIDARG);
    EXPECT_EQ(editor.headerInfo(), nullptr);
    EXPECT_EQ(editor.Flush(), E_UNEXPECTED);
    // A directory exists but is no file to edit, so it gets a different code from a missing path.
    const std::u16string folder = sxtest::u16(dir.path());
    EXPECT_EQ(editor.Open(folder.c_str()), NS_E_FILE_OPEN_FAILED);
    const std::u16string wide = sxtest::u16(path);
    // The failed attempts above leave the editor usable, while a second Open on an open editor is
    // refused.
    ASSERT_EQ(editor.Open(wide.c_str()), S_OK);
    EXPECT_EQ(editor.Open(wide.c_str()), E_UNEXPECTED);
    // Nothing changed: Flush writes nothing.
    const ino_t node = inode(path);
    EXPECT_EQ(editor.Flush(), S_OK);
    EXPECT_EQ(inode(path), node);
    EXPECT_EQ(editor.Close(), S_OK);
}

}  // namespace
