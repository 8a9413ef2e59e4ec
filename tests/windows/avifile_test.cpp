// The AVIFile layer of the Windows build under Wine: which reader serves a
// file, and that the system's reader gives what the own reader gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/avifile/avi_file.h"
#include "platform/avifile/riff_avi_file.h"
#include "platform/avifile/win32/system_avi_file.h"
#include "test_folder.h"
#include "util/wave_header.h"

namespace {

using AviFileLayer = TestFolder;

// Four bytes, low byte first, as RIFF stores its numbers: 300 becomes 2C 01 00 00.
std::string le32(uint32_t v) {
    std::string out(4, '\0');
    putLe32(reinterpret_cast<uint8_t*>(out.data()), v);
    return out;
}

// The size field states the body's length unless size is given, which lets a chunk state a length
// it does not have. The parameter is 64 bits wide so that 0xFFFFFFFF stays apart from the default
// of -1.
std::string chunk(const std::string& id, const std::string& body, int64_t size = -1) {
    std::string out =
        id + le32(size < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size)) +
        body;
    // Chunks start at even offsets, so an odd body gets a zero byte that the size field does not
    // count: 101 bytes of data state 101 and take 102.
    if (body.size() % 2 != 0) {
        out.push_back('\0');
    }
    return out;
}

// "WAVE" goes into the body because the RIFF size counts it.
std::string wave(const std::string& body) {
    return chunk("RIFF", "WAVE" + body);
}

// The first size bytes of the record as it lies in the file: 16 leave out cbSize, 14 leave out
// wBitsPerSample too, and above 18 zero bytes follow.
std::string fmt(const WAVEFORMATEX& f, size_t size = 16) {
    std::string out(18, '\0');
    std::memcpy(out.data(), &f, 18);
    out.resize(size);
    return out;
}

// Bytes that rise by 7 and wrap at 256, so a lost or shifted byte shows in a comparison: from 3
// they run 3, 10, 17.
std::string ramp(size_t n, int from = 0) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>(from + i * 7);
    }
    return out;
}

// What one reader made of a file. result is the code of the last open, getStream or read, so a
// failure in any of them shows here.
struct Read {
    HRESULT result = E_FAIL;
    std::string format;
    std::string data;
    int64_t length = 0;
    uint32_t sampleSize = 0;
    bool system = false;
};

// The file's first audio stream, all of it, read 1000 samples at a time.
Read readAll(const DualString& name,
             HRESULT (*open)(const DualString&, std::unique_ptr<AviFile>*)) {
    Read out;
    std::unique_ptr<AviFile> file;
    out.result = open(name, &file);
    if (failed(out.result)) {
        return out;
    }
    // typeid looks at the object behind the pointer, which tells which reader the open function
    // chose.
    out.system = typeid(*file) == typeid(SystemAviFile);
    std::unique_ptr<AviStream> stream;
    out.result = file->getStream(streamtypeAUDIO, 0, &stream);
    if (failed(out.result)) {
        return out;
    }
    int32_t size = 0;
    // Without a buffer the call gives only the size, which the second call then needs.
    EXPECT_EQ(stream->readFormat(0, nullptr, &size), S_OK);
    out.format.assign(static_cast<size_t>(size), '\0');
    EXPECT_EQ(stream->readFormat(0, out.format.data(), &size), S_OK);
    out.length = stream->length();
    out.sampleSize = stream->sampleSize();
    // Positions count samples, so at moves on by samples and not by bytes. 360 bytes of 16-bit
    // mono take one read of 180 samples and a second, empty one that ends the loop.
    for (int64_t at = 0;;) {
        char buffer[8191];
        int32_t bytes = 0;
        int32_t samples = 0;
        out.result = stream->read(at, 1000, buffer, sizeof buffer, &bytes, &samples);
        if (failed(out.result) || bytes == 0) {
            break;
        }
        out.data.append(buffer, static_cast<size_t>(bytes));
        at += samples;
    }
    return out;
}

TEST_F(AviFileLayer, SystemReadsWhatTheOwnReaderReads) {
    const WAVEFORMATEX pcm = makePcmFormat(8000, 16, 1);
    const WAVEFORMATEX pcm8 = makePcmFormat(8000, 8, 1);
    const WAVEFORMATEX ima = {0x11, 1, 8000, 4055, 256, 4, 2};
    // The block is 6 channels of 3 bytes, 18 in all, so the 18 * 20 bytes of its data chunk are 20
    // whole blocks.
    WAVEFORMATEX six = makePcmFormat(48000, 24, 6);
    six.wFormatTag = 0xFFFE;
    six.cbSize = 22;
    // 18 bytes of the plain record and the 22 that cbSize promises. The literals need their
    // explicit lengths, as they hold zero bytes that would end a C string.
    std::string extensible = fmt(six, 18) + std::string("\x18\0", 2) + le32(0x3F) + le32(1) +
                             std::string("\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 12);
    const std::string audio = ramp(360);
    struct Case {
        const char16_t* name;
        std::string file;
        bool system;  // served by the system's AVIFile
    };
    const Case cases[] = {
        {u"plain.wav", wave(chunk("fmt ", fmt(pcm)) + chunk("data", audio)), true},
        {u"list.wav",
         wave(chunk("LIST", "INFO" + chunk("INAM", "x")) + chunk("fmt ", fmt(pcm)) +
              chunk("data", audio)),
         true},
        {u"fact.wav",
         wave(chunk("fmt ", fmt(pcm, 18)) + chunk("fact", le32(180)) + chunk("data", audio)), true},
        // The system refuses an odd chunk before the data: the own reader reads it.
        {u"junk.wav", wave(chunk("fmt ", fmt(pcm)) + chunk("junk", ramp(7)) + chunk("data", audio)),
         false},
        {u"odd.wav",
         wave(chunk("fmt ", fmt(pcm8)) + chunk("data", ramp(101, 3)) +
              chunk("LIST", "INFO" + chunk("ICMT", ramp(4)))),
         true},
        {u"fourteen.wav", wave(chunk("fmt ", fmt(pcm, 14)) + chunk("data", audio)), true},
        {u"six channels.wav", wave(chunk("fmt ", extensible) + chunk("data", ramp(18 * 20))), true},
        {u"t\u00f6n.wav", wave(chunk("fmt ", fmt(pcm)) + chunk("data", audio)), true},
        // The system opens names of the code page only.
        {u"t\u00f6n \u65e5.wav", wave(chunk("fmt ", fmt(pcm)) + chunk("data", audio)), false},
        {u"rf64.wav",
         "RF64" + le32(0xFFFFFFFF) + "WAVE" +
             chunk("ds64",
                   le32(300) + le32(0) + le32(60) + le32(0) + le32(30) + le32(0) + le32(0)) +
             chunk("fmt ", fmt(pcm)) + chunk("data", audio, 0xFFFFFFFF),
         false},
        {u"garbage.wav", ramp(3000, 11), false},
        {u"empty.wav", "", false},
    };
    // Both readers get the same file. system stays false also when the open fails, so such a row
    // must be marked false in the table.
    for (const Case& c : cases) {
        const DualString name = path(c.name);
        SCOPED_TRACE(name.path());
        write(name, c.file);
        const Read seam = readAll(name, &AviFile::open);
        const Read own = readAll(name, &RiffAviFile::open);
        EXPECT_EQ(seam.system, c.system);
        EXPECT_EQ(seam.result, own.result);
        EXPECT_EQ(seam.format, own.format);
        EXPECT_EQ(seam.data, own.data);
        EXPECT_EQ(seam.length, own.length);
        EXPECT_EQ(seam.sampleSize, own.sampleSize);
    }
    EXPECT_EQ(readAll(path(u"none.wav"), &AviFile::open).result, AVIERR_FILEOPEN);

    // The one difference: the system's stream ends before a short last block
    // of a codec, which the own reader reads as a block of its own.
    const DualString name = path(u"ima.wav");
    // 600 bytes in blocks of 256 are two whole blocks and 88 bytes over: length 2 for the system,
    // 3 for the own reader, and the first 512 bytes are common to both.
    write(name,
          wave(chunk("fmt ", fmt(ima, 20)) + chunk("fact", le32(1000)) + chunk("data", ramp(600))));
    const Read seam = readAll(name, &AviFile::open);
    const Read own = readAll(name, &RiffAviFile::open);
    EXPECT_TRUE(seam.system);
    EXPECT_EQ(seam.length, 2);
    EXPECT_EQ(own.length, 3);
    EXPECT_EQ(seam.data, own.data.substr(0, 512));
}

// At and past the end a read gives nothing and succeeds, whatever the
// system's handler answers there.
TEST_F(AviFileLayer, ReadsAtTheEndGiveNothing) {
    const DualString name = path(u"end.wav");
    write(name, wave(chunk("fmt ", fmt(makePcmFormat(8000, 16, 2))) + chunk("data", ramp(400))));
    std::unique_ptr<AviFile> file;
    ASSERT_EQ(AviFile::open(name, &file), S_OK);
    std::unique_ptr<AviStream> stream;
    ASSERT_EQ(file->getStream(streamtypeAUDIO, 0, &stream), S_OK);
    EXPECT_EQ(file->getStream(streamtypeAUDIO, 1, &stream), AVIERR_NODATA);
    // Fetched again, so that nothing below rests on what the failed call left in stream.
    ASSERT_EQ(file->getStream(streamtypeAUDIO, 0, &stream), S_OK);
    ASSERT_EQ(stream->length(), 100);
    char buffer[64];
    // 400 bytes of 16-bit stereo are 100 samples, so 99 is the last one and 100 the first position
    // past it.
    for (const int64_t start : {int64_t{100}, int64_t{101}, int64_t{5000}}) {
        // Starting at -1 shows a read that succeeds without setting the counts.
        int32_t bytes = -1;
        int32_t samples = -1;
        EXPECT_EQ(stream->read(start, 5, buffer, sizeof buffer, &bytes, &samples), S_OK);
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(samples, 0);
    }
    int32_t bytes = 0;
    int32_t samples = 0;
    // Only samples 98 and 99 are left of the 5 asked for: 2 samples of 4 bytes.
    ASSERT_EQ(stream->read(98, 5, buffer, sizeof buffer, &bytes, &samples), S_OK);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(samples, 2);
    // The stream outlives the file object: the system's file is released last.
    file.reset();
    ASSERT_EQ(stream->read(0, 1, buffer, sizeof buffer, &bytes, &samples), S_OK);
    EXPECT_EQ(bytes, 4);
}

}  // namespace
