// The Windows Media decoder's open: what it tells of a file it cannot read.
#include "platform/wmsdk/wm_audio_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

TEST(WmAudioDecoder, OpenTellsAReadErrorFromAFileOfAnotherKind) {
    sxtest::TempDir dir;
    const std::string other = dir.file("a.wma");
    sxtest::writeFile(other, std::string(4096, 'x'));
    const struct {
        const char* path;
        HRESULT expected;
    } cases[] = {
        {other.c_str(), NS_E_INVALID_DATA},
        // The memory file's first page is not mapped: its read fails.
        {"/proc/self/mem", NS_E_FILE_READ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WmAudioDecoder decoder;
        EXPECT_EQ(decoder.open(DualString(c.path)), c.expected);
    }
}

}  // namespace
