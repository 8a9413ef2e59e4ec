/*
 * Checks the ASF header parser and renderer on WMA files that ffmpeg makes afresh in a temporary
 * directory. Every test opens its file through readHeader, then compares the parsed fields or the
 * rendered bytes with the file itself, with a separate layout reader or with ffprobe. Parsing is
 * tested first, then a render that must give back the same bytes, then a render with padding that
 * is parsed again.
 */
#include "platform/wmsdk/asf_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"
#include "util/file_wrapper.h"
#include "wma_fixture.h"

namespace {

using sxtest::TempDir;

HRESULT readHeader(const std::string& path, AsfHeader* header) {
    FileWrapper file(DualString(path.c_str()), GENERIC_READ, 3, OPEN_EXISTING);
    return AsfHeader::read(file, header);
}

// The result points into the header's own attribute list, so use it only while that header lives
// and its attributes stay unchanged. An unknown name gives null, which is why callers assert on it
// before reading fields.
const AsfAttribute* find(const AsfHeader& header, const std::u16string& name) {
    for (const AsfAttribute& a : header.attributes()) {
        if (a.name == name) {
            return &a;
        }
    }
    return nullptr;
}

TEST(AsfHeader, ParsesWhatFfmpegWrites) {
    TempDir dir;
    const std::string path =
        sxtest::makeWma(dir.file("t.wma"), 1.0, "-metadata title=T1 -metadata album=A1");
    AsfHeader header;
    ASSERT_EQ(readHeader(path, &header), S_OK);
    const sxtest::AsfLayout layout = sxtest::asfLayout(path);
    EXPECT_EQ(header.size(), layout.headerSize);
    EXPECT_EQ(header.fileProperties().fileSize, sxtest::fileSize(path));
    EXPECT_EQ(header.fileProperties().preroll, 3100u);
    // ffprobe's duration is play duration less preroll.
    const double seconds = std::stod(sxtest::probedDuration(path));
    // duration() counts units of 100 ns, so dividing by 1e7 gives seconds.
    EXPECT_NEAR(static_cast<double>(header.duration()) / 1e7, seconds, 0.0005);
    EXPECT_EQ(header.bitrate(), 128000u);
    ASSERT_EQ(header.streams().size(), 1u);
    const AsfStream& s = header.streams()[0];
    EXPECT_TRUE(s.audio);
    EXPECT_EQ(s.number, 1);
    EXPECT_EQ(s.formatTag, 0x0161);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.sampleRate, 44100u);
    // This agrees with the bit rate above: 128000 / 8 = 16000.
    EXPECT_EQ(s.avgBytesPerSec, 16000u);
    EXPECT_EQ(s.formatExtra.size(), 10u);
    const AsfAttribute* title = find(header, u"Title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->store, AttrStore::ContentDescription);
    EXPECT_EQ(title->text(), u"T1");
    const AsfAttribute* album = find(header, u"WM/AlbumTitle");
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->store, AttrStore::ExtendedContent);
    EXPECT_EQ(album->text(), u"A1");
}

TEST(AsfHeader, RendersAnUnchangedHeaderByteForByte) {
    TempDir dir;
    const std::string path = sxtest::makeWma(dir.file("t.wma"), 0.5, "-metadata artist=X");
    AsfHeader header;
    ASSERT_EQ(readHeader(path, &header), S_OK);
    const std::vector<uint8_t> file = sxtest::readFile(path);
    const std::vector<uint8_t> original(file.begin(), file.begin() + header.size());
    // No padding and the true file size are passed, so no field has a reason to differ from the
    // file.
    EXPECT_EQ(header.render(0, file.size()), original);
    EXPECT_EQ(header.renderedSize(), header.size());
}

TEST(AsfHeader, PaddingIsTheLastChildAndCounted) {
    TempDir dir;
    const std::string path = sxtest::makeWma(dir.file("t.wma"), 0.5);
    AsfHeader header;
    ASSERT_EQ(readHeader(path, &header), S_OK);
    // 12345 is just a recognisable file size, which must come back from the parsed File
    // Properties.
    const std::vector<uint8_t> bytes = header.render(1000, 12345);
    AsfHeader again;
    ASSERT_EQ(AsfHeader::parse(bytes.data(), bytes.size(), &again), S_OK);
    EXPECT_EQ(bytes.size(), header.size() + 1000);
    EXPECT_EQ(again.fileProperties().fileSize, 12345u);
    // Parsing drops the padding, so rendering again without it gives the old size.
    EXPECT_EQ(again.renderedSize(), header.size());
}

}  // namespace
