/*
 * Tests how Mp3StreamInfo finds the start of an MPEG audio stream in a file, and what it reports
 * from the first frame and its Xing or VBRI header. Field values in a Header become bytes through
 * frame(), and stream(), vbrFrame(), id3() and join() build whole files from such pieces in
 * memory. parse() writes the bytes to a temporary file and runs ParseFile() on it, and the tests
 * compare the result with values worked out beforehand. Two tests differ: one takes its expected
 * offsets from mpeg::streamStartsAt(), the other parses files encoded by lame.
 */
#include "formats/mp3/mp3_stream_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/mp3/mpeg_header.h"
#include "test_support.h"

namespace {

using sxtest::mustRun;
using sxtest::quote;
using sxtest::TempDir;

// Raw bit values as they sit in the header, not decoded ones. The tests also fill this struct by
// position, so the order of the fields matters. Layer numbers run backwards: 3 is Layer I, 2 is
// Layer II, 1 is Layer III. The defaults give the bytes FF FB 90 40: 128 kbit/s, 44100 Hz, joint
// stereo.
struct Header {
    uint8_t version = 3;  // MPEG 1
    uint8_t layer = 1;    // Layer III
    uint8_t bitrateIndex = 9;
    uint8_t sampleRateIndex = 0;
    uint8_t padding = 0;
    uint8_t mode = 1;
    uint8_t emphasis = 0;
};

// A frame: the header (no CRC) and zeros up to `size` bytes, by default the
// length the header gives (417 for the default header; 417 for one that
// gives none).
std::vector<uint8_t> frame(const Header& h, size_t size = 0) {
    std::vector<uint8_t> bytes(4, 0);
    bytes[0] = 0xFF;
    // 0xE0 completes the eleven sync bits begun by 0xFF. The lowest bit set means that no CRC
    // follows. Defaults: 0xE0 | 0x18 | 0x02 | 1 = 0xFB.
    bytes[1] = static_cast<uint8_t>(0xE0 | (h.version << 3) | (h.layer << 1) | 1);
    bytes[2] =
        static_cast<uint8_t>((h.bitrateIndex << 4) | (h.sampleRateIndex << 2) | (h.padding << 1));
    bytes[3] = static_cast<uint8_t>((h.mode << 6) | h.emphasis);
    if (size == 0) {
        // A rejected header has no length to ask for; the fixed 417 keeps the data behind it at an
        // offset the tests can name. A caller that passes a size can make a frame shorter than its
        // header claims.
        size = mpeg::isFrameHeader(bytes.data()) ? mpeg::frameLength(bytes.data()) : 417;
    }
    bytes.resize(size, 0);
    return bytes;
}

// Frames with bodies of 0x55 instead of zeros, which pass for padding.
std::vector<uint8_t> filled(std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The first four bytes of every 300 are left alone, so a zero in a header survives. That
        // fits only input made of 300-byte frames.
        if (bytes[i] == 0 && (i % 300) >= 4) {
            bytes[i] = 0x55;
        }
    }
    return bytes;
}

// `count` frames in a row: a stream.
std::vector<uint8_t> stream(const Header& h, int count = 3) {
    std::vector<uint8_t> all;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> f = frame(h);
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

void putBe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // Most significant byte first: i = 0 shifts by 24, i = 3 by 0. The caller must leave four
        // bytes of room at `at`.
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// A frame with a Xing (or VBRI) header at `at`.
std::vector<uint8_t> vbrFrame(const Header& h, size_t at, const char* tag, uint32_t frames,
                              uint32_t bytes) {
    std::vector<uint8_t> f = frame(h);
    std::memcpy(&f[at], tag, 4);
    if (std::strcmp(tag, "Xing") == 0) {
        // In a Xing header the flags come right after the tag; 0x0F announces all four optional
        // fields, of which the frame count is the first and the byte count the second.
        putBe32(f, at + 4, 0x0F);
        putBe32(f, at + 8, frames);
        putBe32(f, at + 12, bytes);
    } else {
        // VBRI keeps the two counts in the opposite order, bytes before frames, and further from
        // the tag. The six bytes between the tag and the counts stay zero.
        putBe32(f, at + 10, bytes);
        putBe32(f, at + 14, frames);
    }
    return f;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

std::vector<uint8_t> bytesOf(std::initializer_list<uint8_t> list) {
    return std::vector<uint8_t>(list);
}

// ID3v2 tag header with a synchsafe size, version byte as given.
std::vector<uint8_t> id3(uint32_t size, uint8_t version = 4) {
    // The size leaves out these ten header bytes. For 4096 the size bytes are 0, 0, 32, 0, and a
    // stream placed behind that body starts at 4106.
    return bytesOf({'I', 'D', '3', version, 0, 0, static_cast<uint8_t>((size >> 21) & 0x7F),
                    static_cast<uint8_t>((size >> 14) & 0x7F),
                    static_cast<uint8_t>((size >> 7) & 0x7F), static_cast<uint8_t>(size & 0x7F)});
}

// Each call overwrites the same probe.mp3 in `dir`. The info comes back whether or not parsing
// succeeded, so callers must look at `found`.
Mp3StreamInfo parse(const TempDir& dir, const std::vector<uint8_t>& bytes, bool* found) {
    const std::string path = dir.file("probe.mp3");
    sxtest::writeFile(path, bytes);
    Mp3StreamInfo info;
    *found = info.ParseFile(DualString(path.c_str()));
    return info;
}

TEST(Mp3StreamInfo, EmptyObjectAnswers) {
    const Mp3StreamInfo info;
    // Room for the longest name, "Joint Stereo": 12 characters and the terminator.
    char name[13];
    // The header's two mode bits give 0 to 3, so 4 cannot be mistaken for a real mode.
    EXPECT_EQ(info.ChannelMode(name), 4);
    EXPECT_STREQ(name, "Unknown");
    EXPECT_EQ(info.SampleRate(), 0);
    EXPECT_EQ(info.Bitrate(), 0);
    EXPECT_EQ(info.firstFrameOffset, 0u);
}

TEST(Mp3StreamInfo, FindsTheFirstValidHeader) {
    Header freeFormat;
    freeFormat.bitrateIndex = 0;
    Header badBitrate;
    badBitrate.bitrateIndex = 15;
    Header emphasis2;
    emphasis2.emphasis = 2;
    Header reservedVersion;
    reservedVersion.version = 1;
    Header layer0;
    layer0.layer = 0;
    Header rate3;
    rate3.sampleRateIndex = 3;
    const std::vector<uint8_t> good = stream(Header{});
    // With blocks of 65536 bytes, 65533 zeros leave three header bytes before the boundary and one
    // after it. One or two more zeros move the split to two and two, then one and three.
    const std::vector<uint8_t> zeros(65533, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t offset;
    };
    // Offsets count from the start of the file, tags included. With one 0xFF before the stream, FF
    // FF FB passes for sync at offset 0, but 0xFB gives bit rate index 15, so the answer is 1. The
    // 300-byte lone frame claims 417 bytes, and at 417 lies the inside of a frame that began at
    // 400. Version byte 0xFF disqualifies the tag: its 100 bytes are not skipped, and the stream
    // at 12 is found.
    const Case cases[] = {
        {"at the start", good, 0},
        {"after an ID3v2 tag of 4096 bytes", join({id3(4096), std::vector<uint8_t>(4096, 0), good}),
         4106},
        // A size byte with its top bit set makes the size 0: only the header is
        // skipped (the 7-bit reading would skip 138).
        {"size byte 0x80", join({bytesOf({'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0x80}), good, good}),
         10},
        {"version byte 0xFF", join({id3(100, 0xFF), bytesOf({1, 2}), good}), 12},
        {"free format first", join({frame(freeFormat), good}), 417},
        {"bit rate index 15", join({frame(badBitrate), good}), 417},
        {"emphasis 2", join({frame(emphasis2), good}), 417},
        {"reserved version", join({frame(reservedVersion), good}), 417},
        {"layer 0", join({frame(layer0), good}), 417},
        {"sample rate index 3", join({frame(rate3), good}), 417},
        {"sync one byte on", join({bytesOf({0xFF}), good}), 1},
        // The scan reads in blocks; a header across a block's end is found.
        {"across a block end", join({zeros, good}), 65533},
        {"one byte later", join({zeros, bytesOf({0}), good}), 65534},
        {"two bytes later", join({zeros, bytesOf({0, 0}), good}), 65535},
        {"far on", join({std::vector<uint8_t>(3 * 65536 + 17, 0xFF), good}), 3 * 65536 + 17},
        // Whole frames up to the end of the file, or to an ID3v1 tag there.
        {"two frames that end the file", join({bytesOf({1, 2, 3}), stream(Header{}, 2)}), 3},
        {"one frame before an ID3v1 tag",
         join({bytesOf({1, 2, 3}), frame(Header{}), bytesOf({'T', 'A', 'G'}),
               std::vector<uint8_t>(125, 'x')}),
         3},
        // A header whose frame is not followed by another one is no stream.
        {"a lone header before the stream",
         join({frame(Header{}, 300), std::vector<uint8_t>(100, 0), good}), 400},
        {"a run of other frames is broken by the stream",
         join({frame(Header{}, 417), frame(Header{1 + 1, 1, 9, 0, 0, 1, 0}, 417), good}), 834},
        {"a second ID3v2 tag after the first",
         join(
             {id3(20), std::vector<uint8_t>(20, 0), id3(30), std::vector<uint8_t>(30, 0xFF), good}),
         70},
        {"a footer after the tag",
         join({bytesOf({'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20}), std::vector<uint8_t>(20, 0xFF),
               bytesOf({'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 20}), good}),
         40},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        const Mp3StreamInfo info = parse(dir, c.file, &found);
        EXPECT_TRUE(found);
        EXPECT_EQ(info.firstFrameOffset, c.offset);
        // Every file holds the same default stream, so these values also show that the fields came
        // from the accepted header and not from a rejected one before it.
        EXPECT_EQ(info.SampleRate(), 44100);
        EXPECT_EQ(info.Bitrate(), 128);
    }
}

TEST(Mp3StreamInfo, FailsWithoutAValidHeader) {
    Header emphasis2;
    emphasis2.emphasis = 2;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const std::string text = "A text file named like an MP3.\n";
    // Some of these hold valid headers and fail on what follows them. The frames 300 bytes apart
    // claim 417, so none leads to the next; filled() keeps their zeros from passing for padding.
    // The tag of 1000 bytes ends at offset 1010, past the whole frame at 10, and leaves only zeros
    // to scan.
    const Case cases[] = {
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"empty", {}},
        {"header cut short", bytesOf({0, 0xFF, 0xFB, 0x90})},
        {"only a rejected header", frame(emphasis2)},
        {"zeros over several blocks", std::vector<uint8_t>(200000, 0)},
        {"tag covering the only frame",
         join({id3(1000), frame(Header{}), std::vector<uint8_t>(800, 0)})},
        {"a lone header", bytesOf({1, 2, 3, 0xFF, 0xFB, 0x90, 0x64})},
        {"headers that do not follow each other",
         filled(join({frame(Header{}, 300), frame(Header{}, 300), frame(Header{}, 300)}))},
        {"a frame cut by the end", join({frame(Header{}), frame(Header{}, 200)})},
        // A tag that claims more than the file holds hides everything.
        {"a tag past the end of the file",
         join({id3(1000000), std::vector<uint8_t>(50, 'x'), stream(Header{})})},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = true;
        const Mp3StreamInfo info = parse(dir, c.file, &found);
        EXPECT_FALSE(found);
        // A null name is allowed: the mode number is returned and no text is written.
        EXPECT_EQ(info.ChannelMode(nullptr), 4);
        EXPECT_EQ(info.SampleRate(), 0);
        EXPECT_EQ(info.Bitrate(), 0);
    }
    Mp3StreamInfo info;
    EXPECT_FALSE(info.ParseFile(DualString(dir.file("missing.mp3").c_str())));
    FileWrapper closed;
    EXPECT_FALSE(info.ParseHandle(closed));
}

// The scan reads blocks, but must answer as one that tests every offset
// would. Files full of near misses (headers that fail one test, and valid
// headers that start no run) with one stream close to a block boundary.
TEST(Mp3StreamInfo, BlockScanAgreesWithAByteScan) {
    TempDir dir;
    uint32_t x = 7;
    // A linear congruential generator with a fixed seed, so each run tests the same files.
    // Unsigned arithmetic wraps as intended, and the shift drops the low bits, which repeat
    // soonest. `x` is captured by reference and carries on from round to round.
    auto random = [&x]() {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    const std::vector<uint8_t> good = stream(Header{});
    for (int round = 0; round < 12; ++round) {
        // Puts the stream between 6 bytes before a multiple of 65536 and exactly on it, at the
        // first, second or third multiple. Round 0 gives 65530, round 5 gives 3 * 65536 - 1.
        const size_t at = 65536 * (1 + round % 3) - 6 + round % 7;
        std::vector<uint8_t> file(at + good.size() + random() % 70000);
        for (uint8_t& b : file) {
            // Every byte has its top three bits set, so each 0xFF followed by another byte looks
            // like sync. Read as a third header byte, such a value gives bit rate index 14 or 15,
            // so some headers are valid and others are not.
            b = random() % 3 == 0 ? 0xFF : static_cast<uint8_t>(0xE0 | (random() % 32));
        }
        std::copy(good.begin(), good.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
        size_t expected = 0;
        // The reference answer: the first offset at which streamStartsAt() says Yes. The planted
        // stream ends the loop at `at`; the random bytes may form a start earlier, hence "at most"
        // in the check below.
        while (mpeg::streamStartsAt(&file[expected], file.size() - expected, true) !=
               mpeg::StreamStart::Yes) {
            ++expected;
        }
        ASSERT_LE(expected, at);
        bool found = false;
        const Mp3StreamInfo info = parse(dir, file, &found);
        EXPECT_TRUE(found);
        EXPECT_EQ(info.firstFrameOffset, expected);
    }
}

TEST(Mp3StreamInfo, DecodesTheHeaderFields) {
    struct Case {
        Header header;
        uint16_t rate;
        uint16_t kbps;
        const char* mode;
    };
    // Values are in Header's field order. The bit rate depends on version and layer as well as on
    // the index: index 14 is 320, 384 and 448 kbit/s in MPEG 1 Layers III, II and I, but 160 and
    // 256 in MPEG 2 Layers II and I. Emphasis 1 and 3 are accepted, unlike 2.
    const Case cases[] = {
        {{3, 1, 9, 0, 0, 1, 0}, 44100, 128, "Joint Stereo"},
        {{3, 1, 14, 1, 1, 0, 0}, 48000, 320, "Stereo"},
        {{3, 2, 14, 2, 0, 2, 0}, 32000, 384, "Dual Channel"},  // Layer II
        {{3, 3, 14, 1, 0, 3, 0}, 48000, 448, "Mono"},          // Layer I
        {{2, 1, 8, 0, 0, 3, 1}, 22050, 64, "Mono"},            // MPEG 2
        {{2, 2, 14, 1, 0, 0, 3}, 24000, 160, "Stereo"},
        {{2, 3, 14, 2, 0, 0, 0}, 16000, 256, "Stereo"},
        {{0, 1, 4, 2, 0, 1, 0}, 8000, 32, "Joint Stereo"},  // MPEG 2.5
        {{0, 1, 1, 0, 0, 3, 0}, 11025, 8, "Mono"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + std::string(" ") + std::to_string(c.rate));
        bool found = false;
        const Mp3StreamInfo info = parse(dir, stream(c.header), &found);
        ASSERT_TRUE(found);
        EXPECT_EQ(info.frameHeader.version, c.header.version);
        EXPECT_EQ(info.frameHeader.layer, c.header.layer);
        EXPECT_EQ(info.frameHeader.bitrateIndex, c.header.bitrateIndex);
        EXPECT_EQ(info.frameHeader.sampleRateIndex, c.header.sampleRateIndex);
        EXPECT_EQ(info.frameHeader.padding, c.header.padding);
        // The frame bodies are zeros, so there is no tag to find.
        EXPECT_EQ(info.vbrHeader.present, 0);
        EXPECT_EQ(info.SampleRate(), c.rate);
        EXPECT_EQ(info.Bitrate(), c.kbps);
        char name[13];
        EXPECT_EQ(info.ChannelMode(name), c.header.mode);
        EXPECT_STREQ(name, c.mode);
    }
}

TEST(Mp3StreamInfo, VbrHeaders) {
    const Header mpeg1;  // 44100 Hz, joint stereo: Xing at 36
    Header mpeg1Padded;
    mpeg1Padded.padding = 1;
    Header mpeg1Mono;
    mpeg1Mono.mode = 3;  // Xing at 21
    Header mpeg2Mono;
    mpeg2Mono.version = 2;
    mpeg2Mono.bitrateIndex = 8;
    mpeg2Mono.mode = 3;  // Xing at 13
    Header mpeg2Stereo = mpeg2Mono;
    mpeg2Stereo.mode = 0;  // Xing at 21
    Header layer1;
    layer1.layer = 3;
    layer1.bitrateIndex = 4;
    layer1.padding = 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint8_t present;
        int32_t frames;
        int32_t bytes;
        uint16_t kbps;
    };
    // The average is bytes per frame turned into kbit/s and cut to a whole number: 417 * 44100 /
    // 144 is 127706 bit/s, so 127, while 418 gives 128012, so 128. MPEG 2 Layer III divides by 72:
    // 200 * 22050 / 72 gives 61. Both tags count only at the place that version and mode set;
    // elsewhere `present` stays 0 and the rate is the header's own, 128 or 64. A frame count of 0
    // falls back to it too.
    const Case cases[] = {
        {"Xing", vbrFrame(mpeg1, 36, "Xing", 1000, 417000), 1, 1000, 417000, 127},
        {"Xing 418", vbrFrame(mpeg1, 36, "Xing", 1000, 418000), 1, 1000, 418000, 128},
        // The padding slot comes off the average.
        {"Xing padded", vbrFrame(mpeg1Padded, 36, "Xing", 1000, 418000), 1, 1000, 418000, 127},
        {"Xing 0 frames", vbrFrame(mpeg1, 36, "Xing", 0, 418000), 1, 0, 418000, 128},
        {"Xing at 21 in mono MPEG 1", vbrFrame(mpeg1Mono, 21, "Xing", 10, 5000), 1, 10, 5000, 153},
        {"Xing at 36 in mono MPEG 1", vbrFrame(mpeg1Mono, 36, "Xing", 10, 5000), 0, 0, 0, 128},
        {"Xing at 13 in mono MPEG 2", vbrFrame(mpeg2Mono, 13, "Xing", 100, 20000), 1, 100, 20000,
         61},
        {"Xing at 21 in mono MPEG 2", vbrFrame(mpeg2Mono, 21, "Xing", 100, 20000), 0, 0, 0, 64},
        {"Xing at 21 in stereo MPEG 2", vbrFrame(mpeg2Stereo, 21, "Xing", 100, 20000), 1, 100,
         20000, 61},
        {"Layer I", vbrFrame(layer1, 36, "Xing", 100, 20000), 1, 100, 20000, 180},
        {"VBRI at the Xing position", vbrFrame(mpeg1, 36, "VBRI", 1000, 417000), 1, 1000, 417000,
         127},
        {"VBRI at 36 in MPEG 2", vbrFrame(mpeg2Stereo, 36, "VBRI", 100, 20000), 0, 0, 0, 64},
        {"VBRI at 36 in mono MPEG 1", vbrFrame(mpeg1Mono, 36, "VBRI", 100, 20000), 0, 0, 0, 128},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        // Two more frames with the first one's header make the stream.
        std::vector<uint8_t> next(mpeg::frameLength(c.file.data()), 0);
        std::copy(c.file.begin(), c.file.begin() + 4, next.begin());
        const Mp3StreamInfo info = parse(dir, join({c.file, next, next}), &found);
        ASSERT_TRUE(found);
        EXPECT_EQ(info.vbrHeader.present, c.present);
        EXPECT_EQ(info.vbrHeader.frameCount, c.frames);
        EXPECT_EQ(info.vbrHeader.byteCount, c.bytes);
        EXPECT_EQ(info.Bitrate(), c.kbps);
    }
}

// Three frames of 417 bytes hold at most 12 frames of the lowest bit rate
// (32 kbit/s, 104 bytes): a count above that is false.
TEST(Mp3StreamInfo, ACountTheBytesCannotHoldIsFalse) {
    const Header mpeg1;
    // 1251 / 104 is just over 12, so 12 is the last count that fits and 13 the first that does
    // not. The very large count exceeds a signed 32-bit integer and must still be judged false.
    const struct {
        const char* tag;
        uint32_t frames;
        bool falseLength;
    } cases[] = {{"Xing", 3, false},          {"Xing", 12, false}, {"Xing", 13, true},
                 {"Xing", 4294133860u, true}, {"VBRI", 12, false}, {"VBRI", 13, true}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " " << c.frames);
        // 1251 is the true size of the three frames, so only the frame count can be wrong.
        const std::vector<uint8_t> first = vbrFrame(mpeg1, 36, c.tag, c.frames, 1251);
        std::vector<uint8_t> next(first.size(), 0);
        std::copy(first.begin(), first.begin() + 4, next.begin());
        bool found = false;
        const Mp3StreamInfo info = parse(dir, join({first, next, next}), &found);
        ASSERT_TRUE(found);
        EXPECT_EQ(info.falseLength, c.falseLength);
    }
}

// Counts that make no sense still give an answer, in 32-bit arithmetic.
TEST(Mp3StreamInfo, OddVbrCountsDoNotOverflow) {
    TempDir dir;
    bool found = false;
    // One frame is enough here, because it ends exactly at the end of the file.
    Mp3StreamInfo info = parse(dir, vbrFrame(Header{}, 36, "Xing", 1, 0xFFFFFFFF), &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(info.vbrHeader.byteCount, -1);
    // The value is not checked; the call only has to return. The same goes for the next one, with
    // the largest positive byte count.
    info.Bitrate();
    info = parse(dir, vbrFrame(Header{}, 36, "Xing", 1, 0x7FFFFFFF), &found);
    info.Bitrate();
    info = parse(dir, vbrFrame(Header{}, 36, "Xing", 0x80000000u, 5), &found);
    EXPECT_EQ(info.Bitrate(), 128);  // a negative count is no count
}

// Files from real encoders, checked against another reader.
TEST(Mp3StreamInfo, EncodedFiles) {
    TempDir dir;
    const std::string wav = dir.file("tone.wav");
    // -R makes sox repeat its random numbers, so the input is the same on each run.
    mustRun("sox -R -n -r 44100 -c 2 -b 16 " + quote(wav) +
            " synth 4 sine 440 sine 1250 gain -6 2>&1");
    const std::string cbr = dir.file("cbr.mp3");
    const std::string vbr = dir.file("vbr.mp3");
    const std::string mono = dir.file("mono.mp3");
    mustRun("lame --quiet -b 128 " + quote(wav) + " " + quote(cbr));
    mustRun("lame --quiet -V 2 " + quote(wav) + " " + quote(vbr));
    // Mono at 22050 Hz is MPEG 2, which moves the Xing header to offset 13; the stereo VBR file
    // has it at 36.
    mustRun("lame --quiet -m m -V 5 --resample 22.05 " + quote(wav) + " " + quote(mono));

    Mp3StreamInfo info;
    ASSERT_TRUE(info.ParseFile(DualString(cbr.c_str())));
    EXPECT_EQ(info.vbrHeader.present, 0);  // a CBR file's "Info" tag is no Xing header
    EXPECT_EQ(info.Bitrate(), 128);
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.ChannelMode(nullptr), 1);

    for (const std::string& file : {vbr, mono}) {
        SCOPED_TRACE(file);
        Mp3StreamInfo v;
        ASSERT_TRUE(v.ParseFile(DualString(file.c_str())));
        EXPECT_EQ(v.vbrHeader.present, 1);
        EXPECT_GT(v.vbrHeader.frameCount, 0);
        // mediainfo prints bit/s, Bitrate() whole kbit/s, hence the division. The averages need
        // only agree within 2.5 kbit/s.
        const double other =
            std::stod(mustRun("mediainfo --Inform='Audio;%BitRate%' " + quote(file))) / 1000;
        EXPECT_NEAR(v.Bitrate(), other, 2.5);
    }
    // Parsed again because the loop checks only what both VBR files share, not the mode and sample
    // rate.
    Mp3StreamInfo m;
    ASSERT_TRUE(m.ParseFile(DualString(mono.c_str())));
    EXPECT_EQ(m.ChannelMode(nullptr), 3);
    EXPECT_EQ(m.SampleRate(), 22050);
}

}  // namespace
