#include "util/replacement_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

// While set, the folders' fsync fails with this errno (this program's fsync
// stands in front of the C library's).
std::atomic<int> folderFlushError{0};

extern "C" int fsync(int fd) {
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st;
    if (folderFlushError != 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = folderFlushError;
        return -1;
    }
    return next(fd);
}

namespace {

using sxtest::TempDir;
using Names = std::vector<std::string>;

std::string text(const std::string& path) {
    // Held in one named vector because begin and end must come from the same object; two readFile
    // calls would give iterators into different vectors.
    const std::vector<uint8_t> bytes = sxtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

DualString name(const std::string& path) {
    return DualString(path.c_str());
}

// Needs an open temporary file, and returns true just when all the bytes were written.
bool write(ReplacementFile& file, const std::string& bytes) {
    return file.file().writeAll(bytes.data(), bytes.size());
}

TEST(ReplacementFile, CommitPutsTheNewFileInPlaceWithTheTargetsMode) {
    // None of these equals the usual 0644 of a new file, so a mode that was not carried over fails
    // in each round.
    for (const mode_t mode : {mode_t{0640}, mode_t{0755}, mode_t{0604}}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const std::string target = dir.file("out.wav");
        sxtest::writeFile(target, std::string("previous"));
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        ReplacementFile file(name(target));
        ASSERT_TRUE(file.create(name(target + "~"), GENERIC_WRITE));
        ASSERT_TRUE(write(file, "next"));
        // Called before commit, while the old target is still there to take the mode from; the
        // file then has the right mode as soon as it appears under the target's name.
        ASSERT_TRUE(file.keepMode());
        EXPECT_EQ(text(target), "previous");
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(text(target), "next");
        EXPECT_EQ(sxtest::listDir(dir.path()), Names{"out.wav"});
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        // The wider mask also covers the set-id and sticky bits, which must not appear on the new
        // file.
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(file.error(), S_OK);
    }
}

TEST(ReplacementFile, ExclusiveCreateRefusesATakenName) {
    TempDir dir;
    const std::string target = dir.file("out.wav");
    sxtest::writeFile(dir.file("out.wav~"), std::string("someone's"));
    {
        // The block ends the object's life before the checks below, so they also cover what its
        // destructor does after a failed create.
        ReplacementFile file(name(target));
        EXPECT_FALSE(file.create(name(dir.file("out.wav~")), GENERIC_WRITE));
        EXPECT_EQ(file.error(), E_FILE_EXISTS);
        EXPECT_FALSE(file.valid());
        // A commit after a failed create must not rename the file that holds the name; otherwise
        // out.wav would show up in the listing below.
        EXPECT_FALSE(file.commit());
    }
    // The file that was there is not the object's to remove.
    EXPECT_EQ(text(dir.file("out.wav~")), "someone's");
    EXPECT_EQ(sxtest::listDir(dir.path()), Names{"out.wav~"});
}

// A link under the temporary name, to a file or to a name not yet taken: the
// create never writes or makes what it points to.
TEST(ReplacementFile, ALinkAtTheTemporaryNameIsNotFollowed) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling);
        TempDir dir;
        const std::string target = dir.file("song.ogg");
        const std::string victim = dir.file("victim");
        sxtest::writeFile(target, std::string("old"));
        // In the dangling round the victim is never made, so an open that followed the link would
        // create it and the final listing would show it.
        if (!dangling) {
            sxtest::writeFile(victim, std::string("keep me"));
        }
        const std::string temporary = target + "~";
        ASSERT_EQ(symlink(victim.c_str(), temporary.c_str()), 0);

        ReplacementFile refused(name(target));
        EXPECT_FALSE(refused.create(name(temporary), GENERIC_WRITE));
        EXPECT_EQ(refused.error(), E_FILE_EXISTS);
        // The refused create leaves the link itself in place, which the second create then has to
        // deal with.
        EXPECT_TRUE(std::filesystem::is_symlink(temporary));

        ReplacementFile file(name(target));
        // The last argument allows an existing entry to be replaced: the link is removed, not its
        // destination, and a new file takes the name.
        ASSERT_TRUE(file.create(name(temporary), GENERIC_WRITE, true));
        ASSERT_TRUE(write(file, "new"));
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(text(target), "new");
        // A rename moves the entry itself, so a link kept at the temporary name would have ended
        // up as the target.
        EXPECT_FALSE(std::filesystem::is_symlink(target));
        if (dangling) {
            EXPECT_EQ(sxtest::listDir(dir.path()), Names{"song.ogg"});
        } else {
            EXPECT_EQ(text(victim), "keep me");
            EXPECT_EQ(sxtest::listDir(dir.path()), (Names{"song.ogg", "victim"}));
        }
    }
}

TEST(ReplacementFile, AStaleFileIsReplacedAndAFolderStays) {
    TempDir dir;
    const std::string target = dir.file("song.ogg");
    sxtest::writeFile(target, std::string("old"));
    sxtest::writeFile(target + "~", std::string("stale"));
    {
        ReplacementFile file(name(target));
        ASSERT_TRUE(file.create(name(target + "~"), GENERIC_WRITE, true));
        // Size 0 before any write shows that the stale bytes are gone and will not trail behind
        // shorter new content.
        EXPECT_EQ(sxtest::fileSize(target + "~"), 0u);
    }
    EXPECT_EQ(sxtest::listDir(dir.path()), Names{"song.ogg"});

    // Permission to replace a stale entry does not extend to a folder; the file inside shows that
    // its contents survive the attempt.
    std::filesystem::create_directory(target + "~");
    sxtest::writeFile(target + "~/inside", std::string("x"));
    ReplacementFile file(name(target));
    EXPECT_FALSE(file.create(name(target + "~"), GENERIC_WRITE, true));
    EXPECT_TRUE(failed(file.error()));
    EXPECT_EQ(text(target + "~/inside"), "x");
    EXPECT_EQ(text(target), "old");
}

// A write that fails (a file size limit stands for a full disk) or a rename
// that fails: the target is as it was and no temporary file is left.
TEST(ReplacementFile, AFailureLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const std::string target = dir.file("out.wav");
    sxtest::writeFile(target, std::string("previous"));
    // Each exit has its own number, so a failing status tells the step: 1 for the create, 2 for a
    // write that should not have fitted, 3 for a wrong error code. The object ends with the
    // callback, before the folder is listed.
    const int status = sxtest::withFileLimit(4096, [&] {
        ReplacementFile file(name(target));
        if (!file.create(name(target + "~"), GENERIC_WRITE)) {
            return 1;
        }
        // Twice the limit of 4096, so the write cannot complete.
        const std::string big(8192, 'x');
        if (write(file, big)) {
            return 2;
        }
        return file.error() == E_DISK_FULL ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text(target), "previous");
    EXPECT_EQ(sxtest::listDir(dir.path()), Names{"out.wav"});

    // A folder that is not empty at the target's name cannot be replaced.
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    sxtest::writeFile(folder + "/keep", std::string("kept"));
    ReplacementFile file(name(folder));
    ASSERT_TRUE(file.create(name(folder + "~"), GENERIC_WRITE));
    ASSERT_TRUE(write(file, "new"));
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(failed(file.error()));
    EXPECT_EQ(text(folder + "/keep"), "kept");
    // The object is still alive here, so the failed commit itself must have removed the temporary
    // file, without waiting for the destructor.
    EXPECT_EQ(sxtest::listDir(dir.path()), (Names{"folder", "out.wav"}));
}

// A file closed after its create and written by name elsewhere, as stages
// and codecs do, is opened again and flushed by commit (or, not durable, only
// renamed); with no target yet there is no mode to keep.
TEST(ReplacementFile, AFileWrittenByNameIsCommitted) {
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable);
        TempDir dir;
        const std::string target = dir.file("new.ape");
        ReplacementFile file(name(target));
        ASSERT_TRUE(file.create(name(target + ".part"), GENERIC_WRITE));
        EXPECT_TRUE(file.keepMode());
        // Closing gives up the handle but not the temporary name, so valid() turns false and
        // commit can still find the file and rename it.
        file.close();
        EXPECT_FALSE(file.valid());
        sxtest::writeFile(target + ".part", std::string("written elsewhere"));
        ASSERT_TRUE(file.commit(durable));
        EXPECT_EQ(text(target), "written elsewhere");
        EXPECT_EQ(sxtest::listDir(dir.path()), Names{"new.ape"});
    }
}

// A folder that fails to flush after the rename is a failure the caller
// hears of (the new file is in place by then); one whose file system cannot
// flush folders at all is not.
TEST(ReplacementFile, AFailedFolderFlushIsAFailure) {
    struct Case {
        int err;
        bool committed;
        HRESULT code;
    };
    for (const Case& c : {Case{EIO, false, E_WRITE_FAULT}, Case{ENOSPC, false, E_DISK_FULL},
                          Case{EINVAL, true, S_OK}}) {
        SCOPED_TRACE(c.err);
        TempDir dir;
        const std::string target = dir.file("out.ogg");
        ReplacementFile file(name(target));
        ASSERT_TRUE(file.create(name(target + "~"), GENERIC_WRITE));
        ASSERT_TRUE(write(file, "new"));
        folderFlushError = c.err;
        const bool committed = file.commit();
        folderFlushError = 0;
        EXPECT_EQ(committed, c.committed);
        EXPECT_EQ(file.error(), c.code);
        EXPECT_EQ(text(target), "new");
        EXPECT_EQ(sxtest::listDir(dir.path()), Names{"out.ogg"});
    }
}

// A target with two names is written in place: both names see the new bytes.
// When a write into it fails part way (a file size limit stands for a full
// disk), the original's bytes are put back from the copy, and neither the
// copy nor the temporary file is left.
TEST(ReplacementFile, ATargetWithSeveralNamesIsWrittenInPlace) {
    TempDir dir;
    const std::string target = dir.file("song.mp3");
    const std::string other = dir.file("other.mp3");
    const std::string original = "original bytes " + std::string(100, 'o');
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "the disk fills" : "room enough");
        std::remove(target.c_str());
        std::remove(other.c_str());
        sxtest::writeFile(target, original);
        ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
        const int status = sxtest::withFileLimit(1 << 20, [&] {
            ReplacementFile file(name(target));
            if (!file.create(name(target + "~"), GENERIC_WRITE) ||
                !write(file, "new " + std::string(8192, 'n'))) {
                return 1;
            }
            const rlimit cap{4096, 4096};
            if (full && setrlimit(RLIMIT_FSIZE, &cap) != 0) {
                return 2;
            }
            if (file.commit() == full) {
                return 3;
            }
            return !full || file.error() == E_DISK_FULL ? 0 : 4;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(text(other), full ? original : "new " + std::string(8192, 'n'));
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 2u);
        EXPECT_EQ(sxtest::listDir(dir.path()), (Names{"other.mp3", "song.mp3"}));
    }
}

// Each naming's names beside the target; a taken name is never written.
TEST(ReplacementFile, TemporaryNames) {
    using Naming = ReplacementFile::TemporaryName;
    TempDir dir;
    const DualString target = name(dir.file("song.wma"));
    sxtest::writeFile(dir.file("__temp__.wav"), std::string("taken"));
    ReplacementFile first(target);
    ReplacementFile second(target);
    ASSERT_TRUE(first.create(Naming::Conversion, GENERIC_WRITE));
    ASSERT_TRUE(second.create(Naming::Conversion, GENERIC_WRITE));
    EXPECT_EQ(first.name().path(), dir.file("__temp__.1.wav"));
    EXPECT_EQ(second.name().path(), dir.file("__temp__.2.wav"));
    EXPECT_EQ(ReplacementFile::conversionName(target).path(), dir.file("__temp__.wav"));
    ReplacementFile nowhere(name(dir.file("none/song.ogg")));
    EXPECT_FALSE(nowhere.create(Naming::Conversion, GENERIC_WRITE));

    ReplacementFile tilde(target);
    ASSERT_TRUE(tilde.create(Naming::Tilde, GENERIC_WRITE));
    EXPECT_EQ(tilde.name().path(), dir.file("song.wma~"));

    ReplacementFile one(target);
    ReplacementFile other(target);
    ASSERT_TRUE(one.create(Naming::Own, GENERIC_WRITE) && other.create(Naming::Own, GENERIC_WRITE));
    const std::string prefix = dir.file("song.wma.sx~") + std::to_string(getpid()) + "-";
    EXPECT_EQ(std::string(one.name().path()).rfind(prefix, 0), 0u) << one.name().path();
    EXPECT_NE(std::string(one.name().path()), std::string(other.name().path()));
    for (ReplacementFile* file : {&first, &second, &tilde, &one, &other}) {
        file->discard();
    }
    EXPECT_EQ(text(dir.file("__temp__.wav")), "taken");
    EXPECT_EQ(sxtest::listDir(dir.path()), Names{"__temp__.wav"});
}

}  // namespace
