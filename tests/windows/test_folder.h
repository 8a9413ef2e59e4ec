// A folder of its own for each test of the Windows build, under the
// system's temporary folder, with the files the test made in it removed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/dual_string.h"
#include "util/file_ops.h"
#include "util/file_wrapper.h"
#include "win32_probe.h"

// Fixture whose folder is made before each test and emptied after it. Only names handed out by
// path() are removed, and RemoveDirectoryW takes only an empty folder, so a file made under any
// other name would keep the folder on disk.
class TestFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's own name keeps folders apart: AnsiFormIsTheCodePage gives
        // "sx-win32-AnsiFormIsTheCodePage\" under the temporary folder.
        folder_ =
            win32probe::temporaryFolder() + u"sx-win32-" + DualString(info->name()).text() + u"\\";
        ASSERT_TRUE(win32probe::makeFolder(folder_));
    }
    void TearDown() override {
        // The switch outlives a test, and a test may stop early with it off.
        useWideFileApi(true);
        for (const std::u16string& name : created_) {
            win32probe::removeFile(name);
        }
        win32probe::removeFolder(folder_);
    }

    // Makes no file; the name is noted for removal whether or not one follows.
    DualString path(const std::u16string& name) {
        created_.push_back(folder_ + name);
        return DualString(std::u16string_view(folder_ + name));
    }
    static bool exists(const DualString& name) { return win32probe::exists(name.text()); }
    static std::string contents(const DualString& name) {
        FileWrapper file(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
        std::string bytes(static_cast<size_t>(file.size()), '\0');
        file.read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }
    // A failed ASSERT here leaves only this helper; the calling test records the failure and goes
    // on.
    static void write(const DualString& name, const std::string& bytes) {
        FileWrapper file(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
        ASSERT_TRUE(file.valid());
        ASSERT_TRUE(file.writeAll(bytes.data(), bytes.size()));
    }

    std::u16string folder_;
    std::vector<std::u16string> created_;
};
