/*
 * Checks that AviFile and AviStream find the audio format and data in WAVE, RF64, BW64 and AVI
 * files, and that broken files are refused or read only as far as they go. Small helpers build
 * files from nested chunks, any of which can be given a false size, and readAudio runs the whole
 * path from open through getStream and readFormat to repeated read calls. Positions and counts in
 * read are in samples, meaning whole PCM frames or codec blocks, not bytes. Files made by ffmpeg
 * complement the hand-built ones.
 */
#include "platform/avifile/avi_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "util/wave_header.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sxtest::TempDir;

// The left operand is a copy of its own, so neither argument changes and long chains of chunks can
// be written as one expression.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Leaves out the terminating zero, so a four-letter id takes exactly four bytes.
Bytes text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

Bytes le32(uint32_t v) {
    Bytes out(4);
    putLe32(out.data(), v);
    return out;
}

// A chunk with its pad byte; size overrides the stored size.
Bytes chunk(const char* id, const Bytes& body, int64_t size = -1) {
    // The override changes only the stored size; body and padding follow the real length.
    // chunk("data", audio, 0) stores 0 in front of 100 real bytes. The parameter has 64 bits so
    // that 0xFFFFFFFF stays distinct from the -1 that means no override.
    Bytes out = text(id) +
                le32(size < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size)) +
                body;
    if (body.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

// The four letters of the type belong to the body, so the stored size is four more than that of
// the nested chunks.
Bytes list(const char* type, const Bytes& body) {
    return chunk("LIST", text(type) + body);
}

Bytes riff(const char* form, const Bytes& body, int64_t size = -1) {
    return chunk("RIFF", text(form) + body, size < 0 ? -1 : size);
}

// The default of 16 drops cbSize, 14 also drops the sample size, and 10 cuts into the fields every
// format needs.
Bytes fmt(const WAVEFORMATEX& f, size_t size = 16) {
    Bytes out(18);
    std::memcpy(out.data(), &f, 18);
    out.resize(size);
    return out;
}

// Steps of 7 run through all 256 byte values before repeating, so data read from a wrong offset
// does not match. Different start values tell the chunks of one file apart.
Bytes ramp(size_t n, uint8_t from = 0) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(from + i * 7);
    }
    return out;
}

// Opens the file, takes its first audio stream and reads all of it.
HRESULT readAudio(const std::string& path, Bytes* format, Bytes* data) {
    std::unique_ptr<AviFile> file;
    HRESULT r = AviFile::open(DualString(path.c_str()), &file);
    if (failed(r)) {
        return r;
    }
    std::unique_ptr<AviStream> stream;
    r = file->getStream(streamtypeAUDIO, 0, &stream);
    if (failed(r)) {
        return r;
    }
    int32_t size = 0;
    // The first call passes no buffer and only learns the size; the second fills a buffer of that
    // size. EXPECT_EQ is used because ASSERT_EQ cannot be used in a function that returns a value.
    EXPECT_EQ(stream->readFormat(0, nullptr, &size), S_OK);
    format->assign(static_cast<size_t>(size), 0);
    EXPECT_EQ(stream->readFormat(0, format->data(), &size), S_OK);
    data->clear();
    int64_t at = 0;
    for (;;) {
        // An odd size that is no multiple of the usual frame or block sizes, so a read limited by
        // the buffer has to stop at a whole sample: with blocks of 1024 bytes, seven fit.
        uint8_t buffer[8191];
        int32_t bytes = 0;
        int32_t samples = 0;
        r = stream->read(at, 1000, buffer, sizeof buffer, &bytes, &samples);
        if (failed(r)) {
            return r;
        }
        // Success with no bytes marks the end of the stream. A buffer too small for one sample
        // gives an error instead, so the two cannot be confused.
        if (bytes == 0) {
            break;
        }
        data->insert(data->end(), buffer, buffer + bytes);
        // The position moves by samples, since bytes would skip ahead wherever a sample is larger
        // than one byte.
        at += samples;
    }
    EXPECT_EQ(at, stream->length());
    return S_OK;
}

TEST(AviFile, WaveLayouts) {
    const WAVEFORMATEX pcm = makePcmFormat(8000, 16, 1);
    const WAVEFORMATEX pcm8 = makePcmFormat(8000, 8, 1);
    const Bytes audio = ramp(100);
    const Bytes odd = ramp(101, 3);
    struct Case {
        const char* what;
        Bytes file;
        HRESULT result;
        size_t formatSize;
        Bytes data;
    };
    // In the ds64 chunks each pair of values is a 64-bit number, low half first: the RIFF size,
    // the data size and the sample count, followed by a table length. The RF64 row gives a data
    // size of 60, so only the first 60 of 100 bytes come out. The BW64 row gives 0 and 1, which is
    // 4294967296 and far past the end, so the data ends with the file.
    const Case cases[] = {
        {"plain", riff("WAVE", chunk("fmt ", fmt(pcm)) + chunk("data", audio)), S_OK, 16, audio},
        {"LIST, fact and unknown chunks are skipped",
         riff("WAVE", list("INFO", chunk("INAM", text("x"))) + chunk("fmt ", fmt(pcm, 18)) +
                          chunk("fact", le32(50)) + chunk("junk", ramp(7)) + chunk("data", audio)),
         S_OK, 18, audio},
        {"odd data keeps its pad byte out",
         riff("WAVE",
              chunk("fmt ", fmt(pcm8)) + chunk("data", odd) + list("INFO", chunk("ICMT", ramp(4)))),
         S_OK, 16, odd},
        {"data size 0 reads to the end",
         riff("WAVE", chunk("fmt ", fmt(pcm)) + chunk("data", audio, 0), 0), S_OK, 16, audio},
        {"data size 0xFFFFFFFF reads to the end",
         riff("WAVE", chunk("fmt ", fmt(pcm)) + chunk("data", audio, 0xFFFFFFFF), 0xFFFFFFFF), S_OK,
         16, audio},
        {"data longer than the file ends with the file",
         riff("WAVE", chunk("fmt ", fmt(pcm)) + chunk("data", audio, 5000)), S_OK, 16, audio},
        {"a 14-byte format chunk", riff("WAVE", chunk("fmt ", fmt(pcm, 14)) + chunk("data", audio)),
         S_OK, 14, audio},
        {"no data chunk", riff("WAVE", chunk("fmt ", fmt(pcm))), AVIERR_BADFORMAT, 0, {}},
        {"RF64: the data size from ds64",
         text("RF64") + le32(0xFFFFFFFF) + text("WAVE") +
             chunk("ds64",
                   le32(300) + le32(0) + le32(60) + le32(0) + le32(30) + le32(0) + le32(0)) +
             chunk("fmt ", fmt(pcm)) + chunk("data", audio, 0xFFFFFFFF),
         S_OK, 16, Bytes(audio.begin(), audio.begin() + 60)},
        {"BW64 past the end of the file reads to the end",
         text("BW64") + le32(0xFFFFFFFF) + text("WAVE") +
             chunk("ds64", le32(0) + le32(1) + le32(0) + le32(1) + le32(0) + le32(0) + le32(0)) +
             chunk("fmt ", fmt(pcm)) + chunk("data", audio, 0xFFFFFFFF),
         S_OK, 16, audio},
        {"RF64 without ds64",
         text("RF64") + le32(0xFFFFFFFF) + text("WAVE") + chunk("fmt ", fmt(pcm)) +
             chunk("data", audio, 0xFFFFFFFF),
         AVIERR_BADFORMAT,
         0,
         {}},
        {"a format chunk of 10 bytes",
         riff("WAVE", chunk("fmt ", fmt(pcm, 10)) + chunk("data", audio)),
         AVIERR_BADFORMAT,
         0,
         {}},
        {"a format chunk past the end",
         riff("WAVE", chunk("fmt ", fmt(pcm), 400)),
         AVIERR_BADFORMAT,
         0,
         {}},
        {"no format chunk", riff("WAVE", chunk("data", audio)), AVIERR_BADFORMAT, 0, {}},
        {"the header alone", riff("WAVE", {}), AVIERR_BADFORMAT, 0, {}},
        {"a truncated header", text("RIFF") + le32(100), AVIERR_BADFORMAT, 0, {}},
        {"another form",
         riff("AIFF", chunk("fmt ", fmt(pcm)) + chunk("data", audio)),
         AVIERR_BADFORMAT,
         0,
         {}},
        {"garbage", ramp(3000, 11), AVIERR_BADFORMAT, 0, {}},
        {"empty", {}, AVIERR_BADFORMAT, 0, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("case.wav");
        sxtest::writeFile(path, c.file);
        Bytes format;
        Bytes data;
        // readAudio has released its file and stream when it returns, so the next row can write to
        // the same path.
        ASSERT_EQ(readAudio(path, &format, &data), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(format.size(), c.formatSize);
            EXPECT_EQ(data, c.data);
        }
    }
    Bytes format;
    Bytes data;
    // A path that cannot be opened as a file, be it missing or a directory, is told apart from a
    // file whose contents are wrong.
    EXPECT_EQ(readAudio(dir.file("none.wav"), &format, &data), AVIERR_FILEOPEN);
    EXPECT_EQ(readAudio(dir.path(), &format, &data), AVIERR_FILEOPEN);
}

TEST(AviStream, ReadsBySampleIndex) {
    TempDir dir;
    const std::string path = dir.file("s.wav");
    const Bytes audio = ramp(400);
    // Frames are 4 bytes, so the 403 bytes of data make 100 samples with 3 bytes over.
    sxtest::writeFile(path, riff("WAVE", chunk("fmt ", fmt(makePcmFormat(8000, 16, 2))) +
                                             chunk("data", audio + Bytes{1, 2, 3})));
    std::unique_ptr<AviFile> file;
    ASSERT_EQ(AviFile::open(DualString(path.c_str()), &file), S_OK);
    std::unique_ptr<AviStream> stream;
    ASSERT_EQ(file->getStream(streamtypeAUDIO, 0, &stream), S_OK);
    EXPECT_EQ(file->getStream(streamtypeAUDIO, 1, &stream), AVIERR_NODATA);
    // Fetched again because the failed call was given the same pointer, and the test does not rely
    // on what that call left in it.
    ASSERT_EQ(file->getStream(streamtypeAUDIO, 0, &stream), S_OK);
    EXPECT_EQ(stream->length(), 100);  // the partial frame is not a sample
    uint8_t buffer[64];
    int32_t bytes = 0;
    int32_t samples = 0;
    ASSERT_EQ(stream->read(3, 2, buffer, sizeof buffer, &bytes, &samples), S_OK);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(samples, 2);
    // Sample 3 starts at byte 3 * 4 = 12, and two samples end at byte 20.
    EXPECT_EQ(Bytes(buffer, buffer + 8), Bytes(audio.begin() + 12, audio.begin() + 20));
    // As many whole samples as fit.
    ASSERT_EQ(stream->read(0, 50, buffer, 10, &bytes, &samples), S_OK);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(samples, 2);
    // Three bytes cannot hold one frame. Success with 0 bytes would look like the end of the
    // stream to a loop such as the one in readAudio.
    EXPECT_EQ(stream->read(0, 1, buffer, 3, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
    ASSERT_EQ(stream->read(99, 5, buffer, sizeof buffer, &bytes, &samples), S_OK);
    EXPECT_EQ(samples, 1);
    // Position 100 is just past the last sample and is a valid place to read from; a negative
    // position is an error.
    ASSERT_EQ(stream->read(100, 5, buffer, sizeof buffer, &bytes, &samples), S_OK);
    EXPECT_EQ(bytes, 0);
    // Without a buffer the call only reports what a read would deliver: 20 samples of 4 bytes.
    ASSERT_EQ(stream->read(10, 20, nullptr, 0, &bytes, &samples), S_OK);
    EXPECT_EQ(bytes, 80);
    EXPECT_EQ(stream->read(-1, 1, buffer, sizeof buffer, &bytes, &samples), AVIERR_BADPARAM);
    // The size goes in as the room in the record and comes back as the length of the format, 16
    // here.
    int32_t size = 18;
    uint8_t record[18] = {};
    ASSERT_EQ(stream->readFormat(0, record, &size), S_OK);
    EXPECT_EQ(size, 16);
}

// Compressed blocks: a short last block is a sample of its own.
TEST(AviStream, ShortLastBlockOfACodec) {
    TempDir dir;
    const std::string path = dir.file("ima.wav");
    const WAVEFORMATEX ima = {0x11, 1, 8000, 4055, 256, 4, 0};
    sxtest::writeFile(path, riff("WAVE", chunk("fmt ", fmt(ima, 18)) + chunk("data", ramp(600))));
    std::unique_ptr<AviFile> file;
    ASSERT_EQ(AviFile::open(DualString(path.c_str()), &file), S_OK);
    std::unique_ptr<AviStream> stream;
    ASSERT_EQ(file->getStream(streamtypeAUDIO, 0, &stream), S_OK);
    // 600 bytes are two blocks of 256 and a rest of 88, and the rest counts as a third sample.
    EXPECT_EQ(stream->length(), 3);
    std::vector<uint8_t> buffer(1024);
    int32_t bytes = 0;
    int32_t samples = 0;
    ASSERT_EQ(stream->read(2, 1, buffer.data(), 1024, &bytes, &samples), S_OK);
    EXPECT_EQ(bytes, 88);
}

// A hand-made AVI: a video and an audio stream, chunks in "rec " lists, an
// odd chunk, an index chunk of the movie list, and a second RIFF "AVIX".
TEST(AviFile, AviStructure) {
    const WAVEFORMATEX pcm8 = makePcmFormat(8000, 8, 1);
    // Both stream headers come to 56 bytes. The first four letters give the stream type, which is
    // how the audio stream is found behind the video stream.
    const Bytes strhVideo = text("vidsMJPG") + Bytes(48, 0);
    const Bytes strhAudio = text("auds") + Bytes(52, 0);
    const Bytes header =
        list("hdrl", chunk("avih", Bytes(56, 0)) +
                         list("strl", chunk("strh", strhVideo) + chunk("strf", Bytes(40, 0))) +
                         list("strl", chunk("strh", strhAudio) + chunk("strf", fmt(pcm8, 18))));
    // The digits of a chunk id are the stream number, so 01wb is audio of the second stream and
    // 00dc is video of the first.
    const Bytes movie =
        list("movi", chunk("00dc", ramp(10)) + chunk("01wb", ramp(6, 1)) +
                         list("rec ", chunk("01wb", ramp(3, 2)) + chunk("00dc", ramp(2))) +
                         chunk("ix01", ramp(8)));
    const Bytes file =
        riff("AVI ", header + chunk("JUNK", ramp(5)) + movie + chunk("idx1", ramp(32))) +
        riff("AVIX", list("movi", chunk("01wb", ramp(5, 4))));
    TempDir dir;
    const std::string path = dir.file("hand.avi");
    sxtest::writeFile(path, file);
    Bytes format;
    Bytes data;
    ASSERT_EQ(readAudio(path, &format, &data), S_OK);
    EXPECT_EQ(format, fmt(pcm8, 18));
    // The audio chunks are joined in file order across the "rec " list and the second RIFF. Video,
    // the ix01 chunk and the pad byte after the 3-byte chunk must not get in.
    EXPECT_EQ(data, ramp(6, 1) + ramp(3, 2) + ramp(5, 4));

    // Cut in the middle of the movie list: what is there is read.
    sxtest::writeFile(
        path, Bytes(file.begin(),
                    file.begin() + static_cast<long>(header.size() + 12 + 14 + 12 + 18 + 8 + 3)));
    // The cut keeps the RIFF header of 12 bytes, the header list, 14 bytes of JUNK with its pad,
    // 12 of the movie list header, 18 of the video chunk, 8 of the audio chunk header and 3 of its
    // 6 bytes of data.
    ASSERT_EQ(readAudio(path, &format, &data), S_OK);
    EXPECT_EQ(data, ramp(3, 1));

    struct Case {
        const char* what;
        Bytes file;
        HRESULT result;
    };
    // A sound header list without an audio stream gives AVIERR_NODATA, while a damaged or missing
    // structure gives AVIERR_BADFORMAT.
    const Case damaged[] = {
        {"no header list", riff("AVI ", movie), AVIERR_BADFORMAT},
        {"a stream header list longer than its parent",
         riff("AVI ",
              list("hdrl", chunk("avih", Bytes(56, 0)) + chunk("LIST", text("strl"), 500)) + movie),
         AVIERR_BADFORMAT},
        {"no audio stream",
         riff("AVI ",
              list("hdrl", list("strl", chunk("strh", strhVideo) + chunk("strf", Bytes(40, 0)))) +
                  movie),
         AVIERR_NODATA},
        {"an audio format of 10 bytes",
         riff("AVI ",
              list("hdrl", list("strl", chunk("strh", strhAudio) + chunk("strf", Bytes(10, 0)))) +
                  movie),
         AVIERR_BADFORMAT},
        {"a stream list without its header",
         riff("AVI ", list("hdrl", list("strl", chunk("strf", fmt(pcm8)))) + movie),
         AVIERR_BADFORMAT},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.what);
        sxtest::writeFile(path, c.file);
        EXPECT_EQ(readAudio(path, &format, &data), c.result);
    }
}

// AVI files made by ffmpeg: a video stream first, audio second, with and
// without the index.
TEST(AviFile, AviMadeByFfmpeg) {
    TempDir dir;
    for (const char* codec : {"pcm_s16le", "adpcm_ima_wav"}) {
        SCOPED_TRACE(codec);
        const std::string path = dir.file("av.avi");
        sxtest::mustRun(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=5 -f lavfi -i "
            "sine=frequency=440:sample_rate=22050 -t 1.5 -c:v mjpeg -c:a " +
            std::string(codec) + " " + sxtest::quote(path) + " 2>&1");
        const std::string raw = dir.file("audio.raw");
        // Stream copy writes the audio packets undecoded, so the comparison holds for ADPCM blocks
        // as well as for PCM.
        sxtest::mustRun("ffmpeg -v error -y -i " + sxtest::quote(path) +
                        " -map 0:a -c:a copy -f data " + sxtest::quote(raw) + " 2>&1");
        const Bytes expected = sxtest::readFile(raw);
        // Guards against an empty extraction, which an equally empty read would match.
        ASSERT_GT(expected.size(), 1000u);
        Bytes format;
        Bytes data;
        ASSERT_EQ(readAudio(path, &format, &data), S_OK);
        EXPECT_EQ(getLe32(format.data() + 4), 22050u);
        EXPECT_EQ(data, expected);

        // Without the index at the end.
        Bytes file = sxtest::readFile(path);
        const Bytes idx = text("idx1");
        // The first match is taken to be the index, so the four letters must not occur earlier in
        // the picture or sound data. The RIFF size still counts the removed part, so this also
        // covers a size that runs past the end of the file.
        const auto at = std::search(file.begin(), file.end(), idx.begin(), idx.end());
        ASSERT_NE(at, file.end());
        file.erase(at, file.end());
        sxtest::writeFile(path, file);
        ASSERT_EQ(readAudio(path, &format, &data), S_OK);
        EXPECT_EQ(data, expected);
    }
}

}  // namespace

namespace {

// Damaged copies of a WAVE and an AVI file: every byte of the headers set to
// values that break sizes. Each either fails or reads within the file.
TEST(AviFile, DamagedHeadersFailOrReadWithinTheFile) {
    const WAVEFORMATEX pcm = makePcmFormat(8000, 16, 2);
    const Bytes wave = riff(
        "WAVE", chunk("fact", le32(9)) + chunk("fmt ", fmt(pcm, 18)) + chunk("data", ramp(64)));
    const Bytes avi = riff(
        "AVI ", list("hdrl", list("strl", chunk("strh", text("auds") + Bytes(52, 0)) +
                                              chunk("strf", fmt(pcm, 18)))) +
                    list("movi", chunk("00wb", ramp(16)) + list("rec ", chunk("00wb", ramp(8)))));
    TempDir dir;
    const std::string path = dir.file("damaged");
    for (const Bytes* original : {&wave, &avi}) {
        // Leaves only the last 8 bytes alone, which are sample data in both files, so every chunk
        // header is covered. The WAVE file has 122 bytes, which makes 114 offsets and 456 damaged
        // copies.
        const size_t headerBytes = original->size() - 8;
        for (size_t at = 0; at < headerBytes; ++at) {
            // In the top byte of a size, 0x7F gives a huge positive number and 0xFF one that is
            // negative when taken as signed; 0 and 1 in the low byte make chunks too short.
            for (uint8_t value : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0xFF}}) {
                Bytes file = *original;
                file[at] = value;
                sxtest::writeFile(path, file);
                Bytes format;
                Bytes data;
                // Either outcome is accepted, but on success the checks inside readAudio apply
                // too: the format must be readable and the samples read must add up to the
                // stream's length.
                if (succeeded(readAudio(path, &format, &data))) {
                    EXPECT_LE(data.size(), file.size());
                }
            }
        }
    }
}

}  // namespace
