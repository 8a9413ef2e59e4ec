/*
 * Exercises the file wrapper, the replace-through-a-copy helper and the mapping between errno
 * values and result codes, against real files in a temporary folder made by each test that needs
 * one. The wrapper tests follow one object through open, read or write, seek, move, delete and
 * reopen, and check three things together: the returned count, the position and the stored error.
 * A short count alone is ambiguous, since the end of the file and a failed read both give one, so
 * the error tells them apart. The errno table at the end pins the codes that the earlier failure
 * tests expect.
 */
#include "util/file_wrapper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "util/file_ops.h"

namespace {

using sxtest::TempDir;

TEST(FileWrapper, WriteReadSeekSize) {
    TempDir dir;
    const DualString name(dir.file("a.bin").c_str());
    {
        // The writer lives in its own block so that it is gone before the same name is opened for
        // reading.
        FileWrapper out(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(out.valid());
        EXPECT_EQ(out.write("hello world", 11), 11u);
        EXPECT_EQ(out.size(), 11u);
    }
    FileWrapper in(name, GENERIC_READ, 3, OPEN_EXISTING);
    ASSERT_TRUE(in.valid());
    // Zero-filled and longer than the 5 bytes read, so the text is terminated for the string
    // comparison.
    char buffer[16] = {};
    EXPECT_EQ(in.seek(6, FILE_BEGIN), 6u);
    // Asks for 16 bytes at offset 6 of 11, so only the 5 that remain are counted.
    EXPECT_EQ(in.read(buffer, 16), 5u);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(in.tell(), 11u);
    EXPECT_EQ(in.seek(-5, FILE_END), 6u);
    EXPECT_EQ(in.read(buffer, 0), 0u);
    // A positioned read leaves the current position alone: it was 6 after the seek from the end
    // (11 - 5) and is still 6 afterwards.
    EXPECT_EQ(in.readAt(0, buffer, 5), 5u);
    EXPECT_EQ(in.tell(), 6u);
    // What the file does not hold reads as zeros.
    std::memset(buffer, 'x', sizeof buffer);
    // Offsets 8 to 10 hold "rld"; the other 3 of the 6 requested bytes are zeroed but not counted.
    // The seventh byte keeps its 'x', which shows that nothing is written past the requested
    // length.
    EXPECT_EQ(in.readAt(8, buffer, 6), 3u);
    // The explicit length is needed because the literal holds zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(buffer, 7), std::string("rld\0\0\0x", 7));
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(in.readAt(20, buffer, 4), 0u);
    EXPECT_EQ(std::string(buffer, 5), std::string("\0\0\0\0x", 5));
    EXPECT_EQ(in.error(), S_OK);  // the end is no error
}

// A read that fails (here the memory file's unmapped first page) keeps its
// error and gives zeros.
TEST(FileWrapper, AFailingReadAtGivesZerosAndItsError) {
    FileWrapper file(DualString("/proc/self/mem"), GENERIC_READ, 3, OPEN_EXISTING);
    ASSERT_TRUE(file.valid());
    uint8_t buffer[8];
    // A nonzero fill, so the zeros checked below can only come from the call itself.
    std::memset(buffer, 0xA5, sizeof buffer);
    EXPECT_EQ(file.readAt(0, buffer, sizeof buffer), 0u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(file.error(), E_READ_FAULT);
}

TEST(FileWrapper, OpenFailuresLeaveAnInvalidHandle) {
    TempDir dir;
    FileWrapper missing(DualString(dir.file("none").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    EXPECT_FALSE(missing.valid());
    // With no open file the read has to return before it touches the buffer, which is null here.
    EXPECT_EQ(missing.read(nullptr, 4), 0u);
    EXPECT_EQ(missing.size(), 0u);
    // A plain POSIX open for reading succeeds on a folder, so refusing it takes a check beyond the
    // open call.
    FileWrapper folder(DualString(dir.path().c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    EXPECT_FALSE(folder.valid());
    FileWrapper empty(DualString(), GENERIC_READ, 3, OPEN_EXISTING);
    EXPECT_FALSE(empty.valid());

    sxtest::writeFile(dir.file("x"), std::string("x"));
    FileWrapper again(DualString(dir.file("x").c_str()), GENERIC_WRITE, 0, CREATE_NEW);
    EXPECT_FALSE(again.valid());
}

TEST(FileWrapper, CopyFromStopsAtTheSourceEnd) {
    TempDir dir;
    sxtest::writeFile(dir.file("src"), std::string(3000, 'q'));
    FileWrapper source(DualString(dir.file("src").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    FileWrapper target(DualString(dir.file("dst").c_str()), GENERIC_WRITE, 0, CREATE_ALWAYS);
    // Copying starts at the source's current position: 3000 - 1000 leaves 2000 bytes, fewer than
    // the 5000 asked for.
    source.seek(1000, FILE_BEGIN);
    EXPECT_EQ(target.copyFrom(source, 5000), 2000u);
    EXPECT_EQ(sxtest::fileSize(dir.file("dst")), 2000u);
}

TEST(FileWrapper, MoveToAndReopen) {
    TempDir dir;
    sxtest::writeFile(dir.file("a"), std::string("abc"));
    sxtest::writeFile(dir.file("b"), std::string("old"));
    FileWrapper file(DualString(dir.file("a").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    // The destination already exists and is replaced; reading "abc" below shows that the object
    // now serves the moved file, not the old content of that name.
    ASSERT_TRUE(file.moveTo(DualString(dir.file("b").c_str())));
    EXPECT_TRUE(file.valid());
    EXPECT_FALSE(sxtest::exists(dir.file("a")));
    char buffer[4] = {};
    EXPECT_EQ(file.read(buffer, 3), 3u);
    EXPECT_STREQ(buffer, "abc");
    // The old name is gone by now, so this open of an existing file succeeds only if the object
    // took over the new name.
    EXPECT_FALSE(file.reopen(GENERIC_WRITE, 3, OPEN_EXISTING));  // false: opened
    file.deleteFile();
    EXPECT_FALSE(sxtest::exists(dir.file("b")));
    // True: the name is gone, so the open failed.
    EXPECT_TRUE(file.reopen(GENERIC_READ, 3, OPEN_EXISTING));
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(file.error(), E_FILE_NOT_FOUND);
}

TEST(FileOps, ReplaceThroughCopyEditsACopyAndPutsItInPlace) {
    TempDir dir;
    const std::string path = dir.file("song.mp3");
    const DualString name(path.c_str());
    sxtest::writeFile(path, std::string("original bytes"));
    // A mode that differs from the usual default for new files, so the check at the end can tell a
    // kept mode from a fresh one.
    chmod(path.c_str(), 0640);
    // A failing edit, after changing the copy: the file is as it was.
    EXPECT_FALSE(replaceThroughCopy(name, [&](const DualString& copy) {
        // The callback is handed a copy that is already complete, under a name of its own.
        EXPECT_EQ(sxtest::readFile(copy.path()), sxtest::readFile(path));
        sxtest::writeFile(copy.path(), std::string("half"));
        return false;
    }));
    EXPECT_EQ(sxtest::listDir(dir.path()), std::vector<std::string>{"song.mp3"});
    const std::vector<uint8_t> kept = sxtest::readFile(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "original bytes");
    // A stale copy from an earlier run does not stop the edit.
    sxtest::writeFile(path + "~", std::string("stale"));
    EXPECT_TRUE(replaceThroughCopy(name, [&](const DualString& copy) {
        sxtest::writeFile(copy.path(), std::string("edited"));
        return true;
    }));
    const std::vector<uint8_t> now = sxtest::readFile(path);
    EXPECT_EQ(std::string(now.begin(), now.end()), "edited");
    // The single entry also shows that the stale copy did not survive under its name.
    EXPECT_EQ(sxtest::listDir(dir.path()), std::vector<std::string>{"song.mp3"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A missing file is no edit.
    EXPECT_FALSE(replaceThroughCopy(DualString(dir.file("none.mp3").c_str()),
                                    [](const DualString&) { return true; }));
    EXPECT_EQ(sxtest::listDir(dir.path()), std::vector<std::string>{"song.mp3"});
}

TEST(FileOps, FolderOf) {
    // The result runs through the last slash, so a file name can be appended directly; a name
    // without a slash gives the current folder as "./".
    EXPECT_EQ(folderOf(DualString(u"/music/song.mp3")).text(), u"/music/");
    EXPECT_EQ(folderOf(DualString(u"song.mp3")).text(), u"./");
    EXPECT_EQ(folderOf(DualString(u"a/")).text(), u"a/");
}

TEST(FileWrapper, FailingCallsKeepTheirError) {
    TempDir dir;
    sxtest::writeFile(dir.file("x"), std::string("x"));
    const struct {
        std::string name;
        uint32_t access;
        uint32_t disposition;
        HRESULT error;
    } opens[] = {
        {dir.file("none"), GENERIC_READ, OPEN_EXISTING, E_FILE_NOT_FOUND},
        {dir.file("none/x"), GENERIC_WRITE, CREATE_ALWAYS, E_FILE_NOT_FOUND},
        {dir.file("x/y"), GENERIC_READ, OPEN_EXISTING, E_PATH_NOT_FOUND},
        {dir.path(), GENERIC_READ, OPEN_EXISTING, E_ACCESSDENIED},
        {dir.file("x"), GENERIC_WRITE, CREATE_NEW, E_FILE_EXISTS},
        {dir.file(std::string(300, 'n')), GENERIC_WRITE, CREATE_ALWAYS, E_FILENAME_TOO_LONG},
        {"", GENERIC_READ, OPEN_EXISTING, E_FILE_NOT_FOUND},
    };
    // A missing parent folder gives the same code as a missing file, while a path that goes
    // through a regular file ("x/y") gives the path code. The 300-character name exceeds the 255
    // bytes that common file systems allow.
    for (const auto& c : opens) {
        SCOPED_TRACE(c.name);
        FileWrapper file(DualString(c.name.c_str()), c.access, 0, c.disposition);
        EXPECT_FALSE(file.valid());
        EXPECT_EQ(file.error(), c.error);
    }

    // A write on a file opened for reading fails; a successful open clears it.
    FileWrapper file(DualString(dir.file("x").c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    EXPECT_EQ(file.error(), S_OK);
    // This puts an error in place, without which the S_OK after the reopen would prove nothing.
    EXPECT_EQ(file.write("y", 1), 0u);
    EXPECT_TRUE(failed(file.error()));
    EXPECT_FALSE(file.reopen(GENERIC_READ, 3, OPEN_EXISTING));
    EXPECT_EQ(file.error(), S_OK);
    uint8_t byte = 0;
    EXPECT_EQ(file.read(&byte, 1), 1u);
    EXPECT_EQ(file.read(&byte, 1), 0u);  // the end is no error
    EXPECT_EQ(file.error(), S_OK);
}

// A write past the file-size limit, like a full disk, is the disk-full code.
TEST(FileWrapper, WritePastTheLimitIsDiskFull) {
    TempDir dir;
    const std::string path = dir.file("big");
    EXPECT_EQ(sxtest::withFileLimit(
                  1000,
                  [&] {
                      FileWrapper out(DualString(path.c_str()), GENERIC_WRITE, 0, CREATE_ALWAYS);
                      // Four times the limit, so the write cannot complete even if its first 1000
                      // bytes are accepted.
                      const std::string block(4000, 'b');
                      return !out.writeAll(block.data(), block.size()) && out.error() == E_DISK_FULL
                                 ? 0
                                 : 1;
                  }),
              0);
}

TEST(Hresult, ErrnoTable) {
    // The access matters for EIO, which becomes a read or a write fault depending on it.
    const struct {
        int err;
        FileAccess access;
        HRESULT code;
    } cases[] = {
        {ENOSPC, FileAccess::Write, E_DISK_FULL},
        {EFBIG, FileAccess::Write, E_DISK_FULL},
        {EDQUOT, FileAccess::Write, E_DISK_FULL},
        {EACCES, FileAccess::Write, E_ACCESSDENIED},
        {EPERM, FileAccess::Read, E_ACCESSDENIED},
        {ENOENT, FileAccess::Read, E_FILE_NOT_FOUND},
        {EIO, FileAccess::Write, E_WRITE_FAULT},
        {EIO, FileAccess::Read, E_READ_FAULT},
        {EROFS, FileAccess::Write, E_WRITE_PROTECT},
        {ENAMETOOLONG, FileAccess::Write, E_FILENAME_TOO_LONG},
        {EMFILE, FileAccess::Read, E_TOO_MANY_OPEN_FILES},
        {EXDEV, FileAccess::Write, E_FAIL},
        {0, FileAccess::Write, E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(hresultFromErrno(c.err, c.access), c.code);
        // E_FAIL is the catch-all, shared by EXDEV and 0, and converts back to 0, so it has no
        // round trip. For the others the code is compared, not the errno: ENOSPC, EFBIG and EDQUOT
        // share one code, so at most one of them can come back unchanged.
        if (c.code != E_FAIL) {
            // The way back gives an errno of the same meaning.
            EXPECT_EQ(hresultFromErrno(errnoFromHresult(c.code), c.access), c.code);
        }
    }
    EXPECT_EQ(errnoFromHresult(E_FAIL), 0);
    EXPECT_EQ(errnoFromHresult(NS_E_FILE_WRITE), 0);
}

}  // namespace
