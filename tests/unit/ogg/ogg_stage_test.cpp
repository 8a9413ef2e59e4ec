/*
 * Encodes PCM through OggStage into files in a temporary directory and checks the result twice
 * over: by taking the pages apart here and by running ogginfo, oggdec and other command-line tools
 * on it. A test makes a WAVE file, turns its format into a request, and lets encode open the
 * stage, push the samples through and close it. Tests about early closing, destruction, refusal or
 * several streams at once drive the stage themselves. The file is read only after the stage was
 * closed or destroyed, because the last pages are written then. Each test has its own directory,
 * so they share no files.
 */
#include "formats/ogg/ogg_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "channel_tones.h"
#include "media_probe.h"
#include "memory_source.h"
#include "test_support.h"
#include "util/wave_header.h"
#include "wave_file.h"

namespace {

using sxtest::expectOgginfoClean;
using sxtest::MemorySource;
using sxtest::mustRun;
using sxtest::oggdecSamples16;
using sxtest::quote;
using sxtest::TempDir;

using Wav = sxtest::WaveFile;

// The format and the data chunk of a WAVE file written by sox. The format
// is passed on as plain PCM, as the stage before the encoder declares it.
Wav readWav(const std::string& path) {
    Wav wav = sxtest::readWave(path);
    // Rebuilt from rate, width and channel count alone, so whatever format tag the file had does
    // not reach the stage, which refuses tags such as 3. The sample bytes stay as they were read.
    wav.format =
        makePcmFormat(wav.format.nSamplesPerSec, wav.format.wBitsPerSample, wav.format.nChannels);
    return wav;
}

// The file name is fixed, so two calls with the same directory use the same path. The samples are
// returned in memory and do not need the file afterwards.
Wav tone(const TempDir& dir, int rate, int channels, int bits, double seconds) {
    const std::string path = dir.file("tone.wav");
    sxtest::makeTone(path, rate, channels, bits, seconds);
    return readWav(path);
}

// The quality number travels in nAvgBytesPerSec, which is not a byte rate here. A bitrate of 0
// leaves the quality in charge, any other value asks for managed mode. All fields not set here are
// zero.
ConvertParams request(const WAVEFORMATEX& format, uint32_t quality, uint32_t bitrate = 0) {
    ConvertParams params{};
    params.format.outputType = SX_OUTPUT_OGG;
    params.format.nChannels = format.nChannels;
    params.format.nSamplesPerSec = format.nSamplesPerSec;
    params.format.nAvgBytesPerSec = quality;
    params.bitrate = bitrate;
    return params;
}

// What each step returned. After a failed open, run and serial keep their zeros, and zero is also
// S_OK, so open has to be checked before run means anything.
struct Encoded {
    HRESULT open;
    HRESULT run;
    HRESULT close;
    int serial;
};

// Encodes wav into ogg the way a chain does: open the output, push the PCM
// through it, close it.
Encoded encode(const Wav& wav, const std::string& ogg, const ConvertParams& params,
               uint32_t readSize = kDefaultBufferSize) {
    OggStage stage(OggOptions::fromRequest(params));
    Encoded result{};
    result.open = stage.open(&wav.format, &params.format, kDefaultBufferSize, DualString(),
                             DualString(ogg.c_str()), 0, nullptr, 0);
    // No data is pushed into a stage that did not open, but it is still closed, so close has to
    // cope with that state.
    if (failed(result.open)) {
        result.close = stage.close();
        return result;
    }
    // Taken after open, which settles the number, to be compared with the one stored in the pages.
    result.serial = stage.serialNumber();
    // readSize sets how many bytes are pushed at a time; it need not be a multiple of the frame
    // size.
    MemorySource source(wav.data, readSize);
    result.run = source.run(stage);
    result.close = stage.close();
    return result;
}

// One Ogg page as stored, and the packet pieces it carries.
struct Piece {
    std::vector<uint8_t> bytes;
    bool ends;  // the packet ends on this page
};
struct Page {
    // Bit 0x01 means the page continues a packet, 0x02 that it is the stream's first, 0x04 its
    // last.
    uint8_t flags;
    int64_t granule;
    uint32_t serial;
    std::vector<Piece> pieces;
};

// Splits a file into pages without libogg. The walk ends at the first place that has fewer than 27
// bytes left or does not start with OggS, without reporting what follows. Checksums are not looked
// at; expectOgginfoClean covers the file as a whole.
std::vector<Page> readPages(const std::string& path) {
    const std::vector<uint8_t> bytes = sxtest::readFile(path);
    std::vector<Page> pages;
    size_t at = 0;
    while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
        Page page;
        page.flags = bytes[at + 5];
        page.granule = static_cast<int64_t>(getLe64(&bytes[at + 6]));
        page.serial = getLe32(&bytes[at + 14]);
        const size_t segments = bytes[at + 26];
        // The lacing table follows the 27 fixed bytes, one byte per segment, and the body follows
        // the table.
        size_t body = at + 27 + segments;
        Piece piece{{}, false};
        // body starts behind the lacing table, so as long as it is within the file the table is
        // too. The same condition keeps the subtraction below from going under zero.
        for (size_t s = 0; s < segments && body <= bytes.size(); ++s) {
            const uint8_t lacing = bytes[at + 27 + s];
            const size_t take = std::min<size_t>(lacing, bytes.size() - body);
            piece.bytes.insert(piece.bytes.end(), bytes.begin() + static_cast<long>(body),
                               bytes.begin() + static_cast<long>(body + take));
            // Advances by the full lacing value even if fewer bytes were left. On a cut page body
            // then passes the end of the file and stops both loops.
            body += lacing;
            // A value below 255 ends the packet: 600 bytes are stored as 255, 255, 90, and 255
            // bytes as 255, 0. Several short packets on one page thus become several pieces.
            if (lacing < 255) {
                piece.ends = true;
                page.pieces.push_back(piece);
                piece = Piece{{}, false};
            }
        }
        // Bytes left over belong to a packet that goes on, so the piece is kept with ends still
        // false.
        if (!piece.bytes.empty()) {
            page.pieces.push_back(piece);
        }
        pages.push_back(page);
        at = body;
    }
    return pages;
}

// The whole packets of a stream, in order.
std::vector<std::vector<uint8_t>> packets(const std::vector<Page>& pages) {
    std::vector<std::vector<uint8_t>> out;
    // Kept across pages, so a packet split over three of them is joined again. Bytes of a packet
    // that never ends are dropped, and the continued flag is not consulted: the pages must be in
    // order and of one stream.
    std::vector<uint8_t> open;
    for (const Page& page : pages) {
        for (const Piece& piece : page.pieces) {
            open.insert(open.end(), piece.bytes.begin(), piece.bytes.end());
            if (piece.ends) {
                out.push_back(open);
                open.clear();
            }
        }
    }
    return out;
}

// A Vorbis header packet starts with its type (1 identification, 3 comment, 5 setup) and the word
// vorbis. The length is tested first so that the comparison stays inside the packet.
bool isHeader(const std::vector<uint8_t>& packet, uint8_t type) {
    return packet.size() >= 7 && packet[0] == type && std::memcmp(&packet[1], "vorbis", 6) == 0;
}

// Signed and in the order in which the identification header stores them; zero or less means that
// no value is set.
struct Bitrates {
    int32_t maximum;
    int32_t nominal;
    int32_t minimum;
};

Bitrates identificationBitrates(const std::string& path) {
    const std::vector<Page> pages = readPages(path);
    // at() throws if there is no page or no packet, so a missing stream fails the test instead of
    // reading out of range.
    const std::vector<uint8_t>& id = pages.at(0).pieces.at(0).bytes;
    EXPECT_TRUE(isHeader(id, 1));
    // Behind the 7 bytes of type and name come the version (4), the channels (1) and the rate (4),
    // which puts the three bit rates at 16, 20 and 24.
    return {static_cast<int32_t>(getLe32(&id[16])), static_cast<int32_t>(getLe32(&id[20])),
            static_cast<int32_t>(getLe32(&id[24]))};
}

// The input samples at 16 bits, for comparison with a decoder's output.
std::vector<int16_t> as16(const Wav& wav) {
    const uint32_t width = wav.format.wBitsPerSample / 8u;
    std::vector<int16_t> out;
    // A last sample that is not complete is left out.
    for (size_t i = 0; i + width <= wav.data.size(); i += width) {
        const uint8_t* p = &wav.data[i];
        if (width == 1) {
            // 8-bit WAVE samples are unsigned with their middle at 128: 0 becomes -32768, 128
            // becomes 0 and 255 becomes 32512.
            out.push_back(static_cast<int16_t>((p[0] - 128) * 256));
        } else {
            // Samples are stored low byte first, so the top 16 bits are the last two bytes: those
            // at 1 and 2 of a 24-bit sample, at 2 and 3 of a 32-bit one.
            out.push_back(static_cast<int16_t>(getLe16(p + width - 2)));
        }
    }
    return out;
}

// Signal to noise ratio in decibels, the noise being the difference between the two. Only the
// common length is compared, so callers check the sizes separately. The limit of 15 used below
// means a signal about 32 times as strong as the noise; samples shifted by a byte or a channel
// fall far short of that.
double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
    double signal = 0;
    double noise = 0;
    const size_t n = std::min(reference.size(), decoded.size());
    for (size_t i = 0; i < n; ++i) {
        signal += static_cast<double>(reference[i]) * reference[i];
        const double d = static_cast<double>(reference[i]) - decoded[i];
        noise += d * d;
    }
    // The floor of 1.0 avoids a division by zero when both are equal.
    return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

TEST(OggStage, WritesHeadersOnTheirOwnPagesAndEndsTheStream) {
    TempDir dir;
    const Wav wav = tone(dir, 44100, 2, 16, 3.0);
    const std::string ogg = dir.file("out.ogg");
    const Encoded result = encode(wav, ogg, request(wav.format, 4));
    ASSERT_EQ(result.open, S_OK);
    EXPECT_EQ(result.run, S_OK);
    EXPECT_EQ(result.close, S_OK);
    expectOgginfoClean(ogg);

    const std::vector<Page> pages = readPages(ogg);
    ASSERT_GE(pages.size(), 4u);
    // First page: the identification packet and nothing else.
    EXPECT_EQ(pages[0].flags, 0x02);
    ASSERT_EQ(pages[0].pieces.size(), 1u);
    EXPECT_TRUE(pages[0].pieces[0].ends);
    EXPECT_TRUE(isHeader(pages[0].pieces[0].bytes, 1));
    // 7 bytes of type and name and 23 of fixed fields.
    EXPECT_EQ(pages[0].pieces[0].bytes.size(), 30u);
    // The comment packet starts the second page; the codebooks end a page of
    // their own, and the audio starts on a fresh one.
    EXPECT_EQ(pages[1].flags & 0x01, 0);
    ASSERT_FALSE(pages[1].pieces.empty());
    EXPECT_TRUE(isHeader(pages[1].pieces[0].bytes, 3));
    size_t completed = 0;
    size_t setupEnd = 0;
    // Counts the packets that end, page by page, and stops on the page where the third one, the
    // last header, does.
    for (; setupEnd < pages.size(); ++setupEnd) {
        for (const Piece& piece : pages[setupEnd].pieces) {
            completed += piece.ends ? 1 : 0;
        }
        if (completed >= 3) {
            break;
        }
    }
    // More than three would mean that an audio packet ends on the same page as the codebooks.
    EXPECT_EQ(completed, 3u);
    ASSERT_LT(setupEnd + 1, pages.size());
    EXPECT_TRUE(pages[setupEnd].pieces.back().ends);
    // Header pages stand at position 0, as no sample has been coded yet.
    EXPECT_EQ(pages[setupEnd].granule, 0);
    EXPECT_EQ(pages[setupEnd + 1].flags & 0x01, 0);
    // The lowest bit of the first byte tells the kinds apart: it is 0 for audio, while the header
    // types 1, 3 and 5 are odd.
    EXPECT_EQ(pages[setupEnd + 1].pieces[0].bytes[0] & 1, 0);  // an audio packet
    // Only the last page ends the stream; it carries the input's length.
    for (size_t i = 0; i + 1 < pages.size(); ++i) {
        EXPECT_EQ(pages[i].flags & 0x04, 0) << "page " << i;
    }
    EXPECT_EQ(pages.back().flags & 0x04, 0x04);
    // A frame of 16-bit stereo takes 4 bytes, so this is the number of frames; 3 seconds at 44100
    // Hz make 132300. A player cuts the padding of the last block by this value.
    EXPECT_EQ(pages.back().granule, static_cast<int64_t>(wav.data.size() / 4));
    // One serial number, within 0..32767, on every page.
    EXPECT_GE(result.serial, 0);
    EXPECT_LE(result.serial, 32767);
    for (const Page& page : pages) {
        EXPECT_EQ(page.serial, static_cast<uint32_t>(result.serial));
    }

    // The comment header: the vendor string and no comments.
    const std::vector<std::vector<uint8_t>> all = packets(pages);
    const std::vector<uint8_t>& comment = all.at(1);
    ASSERT_TRUE(isHeader(comment, 3));
    const uint32_t vendorLength = getLe32(&comment[7]);
    // Type and name (7), the vendor's length (4), the vendor, the number of comments (4) and the
    // closing framing byte (1).
    ASSERT_EQ(comment.size(), 7u + 4 + vendorLength + 4 + 1);
    const std::string vendor(comment.begin() + 11, comment.begin() + 11 + vendorLength);
    // rfind with position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(vendor.rfind("Xiph.Org libVorbis", 0), 0u) << vendor;
    EXPECT_EQ(getLe32(&comment[11 + vendorLength]), 0u);
    EXPECT_EQ(mustRun("vorbiscomment -l " + quote(ogg)), "");
    EXPECT_TRUE(isHeader(all.at(2), 5));
}

TEST(OggStage, OggdecDecodesTheInputAtItsLength) {
    struct Case {
        int rate;
        int channels;
        int bits;
    };
    // All four sample widths occur, with mono and stereo and five different rates.
    for (const Case c : {Case{44100, 2, 16}, Case{22050, 1, 16}, Case{48000, 2, 24},
                         Case{8000, 1, 8}, Case{32000, 2, 32}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " +
                     std::to_string(c.bits) + " bits");
        TempDir dir;
        const Wav wav = tone(dir, c.rate, c.channels, c.bits, 2.0);
        const std::string ogg = dir.file("out.ogg");
        const Encoded result = encode(wav, ogg, request(wav.format, 6));
        ASSERT_EQ(result.open, S_OK);
        ASSERT_EQ(result.close, S_OK);
        expectOgginfoClean(ogg);
        const std::vector<int16_t> decoded = oggdecSamples16(ogg, dir.file("out.raw"));
        const std::vector<int16_t> input = as16(wav);
        // Within one Vorbis block (libvorbis marks the exact length).
        const long blockSamples = 2048L * c.channels;
        // Compared as signed numbers, since the difference of two sizes would wrap if the decoded
        // side were the shorter one.
        EXPECT_LE(std::labs(static_cast<long>(decoded.size()) - static_cast<long>(input.size())),
                  blockSamples);
        EXPECT_EQ(decoded.size(), input.size());
        EXPECT_GT(snrDb(input, decoded), 15.0);
    }
}

TEST(OggStage, PartialFramesWaitForTheirRest) {
    TempDir dir;
    const Wav wav = tone(dir, 44100, 2, 16, 1.0);
    // Reads of 1001 bytes split frames: a lost byte would shift every later
    // sample into the wrong channel or byte.
    const std::string ogg = dir.file("split.ogg");
    // 1001 is 250 frames of 4 bytes and one byte over. The stage has to keep that byte and put it
    // in front of the next read, and only every fourth read ends on a frame.
    ASSERT_EQ(encode(wav, ogg, request(wav.format, 4), 1001).close, S_OK);
    const std::vector<int16_t> decoded = oggdecSamples16(ogg, dir.file("split.raw"));
    const std::vector<int16_t> input = as16(wav);
    EXPECT_EQ(decoded.size(), input.size());
    EXPECT_GT(snrDb(input, decoded), 15.0);
}

TEST(OggStage, QualityNumbersMapAsTheRequestDefines) {
    struct Case {
        uint32_t number;
        float quality;
        const char* oggencQuality;  // the same quality on oggenc's scale
    };
    // The rows fit one rule: the digits are read as a decimal fraction and 0.1 is added. So 4
    // gives 0.4 + 0.1, 45 gives 0.45 + 0.1, and 100 gives 0.100 + 0.1, the same as 10. The largest
    // 32-bit number gives 0.4294967295 + 0.1.
    const Case cases[] = {{0, 0.1f, "1"},   {4, 0.5f, "5"},
                          {5, 0.6f, "6"},   {9, 1.0f, "10"},
                          {10, 0.2f, "2"},  {45, 0.55f, "5.5"},
                          {100, 0.2f, "2"}, {4294967295u, 0.529496729f, nullptr}};
    TempDir dir;
    const std::string wavPath = dir.file("tone.wav");
    sxtest::makeTone(wavPath, 44100, 2, 16, 1.0);
    const Wav wav = readWav(wavPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_FLOAT_EQ(vorbisQuality(c.number), c.quality);
        // This row checks the mapping only; nothing is encoded for it.
        if (c.oggencQuality == nullptr) {
            continue;
        }
        const std::string ours = dir.file("ours.ogg");
        const std::string theirs = dir.file("theirs.ogg");
        ASSERT_EQ(encode(wav, ours, request(wav.format, c.number)).close, S_OK);
        mustRun("oggenc -Q -q " + std::string(c.oggencQuality) + " -o " + quote(theirs) + " " +
                quote(wavPath));
        const Bitrates ourRates = identificationBitrates(ours);
        const Bitrates peerRates = identificationBitrates(theirs);
        // Both files are made from the same samples, so equal quality has to show in nearly equal
        // nominal rates. In this mode no upper or lower limit may be set, as the next two checks
        // require.
        EXPECT_NEAR(ourRates.nominal, peerRates.nominal, peerRates.nominal * 0.01);
        EXPECT_LE(ourRates.maximum, 0);
        EXPECT_LE(ourRates.minimum, 0);
    }
}

TEST(OggStage, ManagedModeWritesTheRequestedBitRates) {
    TempDir dir;
    // Noise, so that the encoder needs all the bits it is given.
    const std::string wavPath = dir.file("noise.wav");
    // The synth length of 4 seconds is used again below to work out the rate.
    mustRun("sox -n -r 44100 -c 2 -b 16 " + quote(wavPath) + " synth 4 pinknoise gain -3 2>&1");
    const Wav wav = readWav(wavPath);
    struct Case {
        uint32_t nominal;
        uint32_t minimum;
        uint32_t maximum;
    };
    for (const Case c : {Case{128000, 0, 0}, Case{128000, 96000, 160000}, Case{64000, 0, 80000}}) {
        SCOPED_TRACE(c.nominal);
        const std::string ogg = dir.file("out.ogg");
        // A quality number is passed as well; with a bit rate given, the rates checked below are
        // those of the request.
        ConvertParams params = request(wav.format, 5, c.nominal);
        params.oggMinBitrate = c.minimum;
        params.oggMaxBitrate = c.maximum;
        const Encoded result = encode(wav, ogg, params);
        ASSERT_EQ(result.open, S_OK);
        ASSERT_EQ(result.close, S_OK);
        const Bitrates rates = identificationBitrates(ogg);
        // The header must repeat the three numbers exactly, with 0 for a limit that was not
        // requested.
        EXPECT_EQ(rates.nominal, static_cast<int32_t>(c.nominal));
        EXPECT_EQ(rates.minimum, static_cast<int32_t>(c.minimum));
        EXPECT_EQ(rates.maximum, static_cast<int32_t>(c.maximum));
        expectOgginfoClean(ogg);
        // The audio's own rate stays near the nominal one.
        const double seconds = 4.0;
        // 4500 bytes are taken off for what is not audio. At 128000 bits per second the 4 seconds
        // come to 64000 bytes, and the tolerance of 30 percent accepts 89600 to 166400.
        const double audioBits = (sxtest::fileSize(ogg) - 4500.0) * 8.0;
        EXPECT_NEAR(audioBits / seconds, c.nominal, c.nominal * 0.3);
    }
}

TEST(OggStage, EncodesSurroundChannelsInVorbisOrder) {
    // One frequency per WAVE channel: FL FR FC LFE BL BR (SL SR).
    const std::vector<double> frequencies = {200, 300, 400, 60, 600, 700, 800, 900};
    // The orders differ in each of these layouts. With 3 channels WAVE has left, right, centre and
    // Vorbis left, centre, right, so without reordering the tones of 300 and 400 Hz would change
    // places.
    for (const int channels : {3, 6, 8}) {
        SCOPED_TRACE(channels);
        TempDir dir;
        const std::string wavPath = dir.file("in.wav");
        sxtest::makeChannelTones(wavPath, channels, frequencies);
        const Wav wav = readWav(wavPath);
        const std::string ogg = dir.file("out.ogg");
        ASSERT_EQ(encode(wav, ogg, request(wav.format, 6)).close, S_OK);
        // ffmpeg decodes to the WAVE order.
        const std::string raw = dir.file("out.raw");
        mustRun("ffmpeg -v error -y -i " + quote(ogg) + " -f s16le " + quote(raw));
        // Each channel must give back its own tone, so a swap shows even though every tone is
        // still somewhere in the file.
        sxtest::expectChannelFrequencies(sxtest::samples16(sxtest::readFile(raw)), channels,
                                         frequencies);
    }
}

TEST(OggStage, ClosingEarlyStillEndsTheStream) {
    TempDir dir;
    const Wav wav = tone(dir, 44100, 2, 16, 3.0);
    // Nothing at all, a single frame, and about two thirds of a second, each far less than the 3
    // seconds available.
    for (const uint32_t frames : {0u, 1u, 30000u}) {
        SCOPED_TRACE(frames);
        const std::string ogg = dir.file("out.ogg");
        const ConvertParams params = request(wav.format, 4);
        OggStage stage(OggOptions::fromRequest(params));
        ASSERT_EQ(stage.open(&wav.format, &params.format, kDefaultBufferSize, DualString(),
                             DualString(ogg.c_str()), 0, nullptr, 0),
                  S_OK);
        // What a cancelled chain leaves: part of the input, then the close.
        PcmBuffer input;
        // transform needs a second buffer, but the encoded data goes to the file, so the test does
        // not look at it.
        PcmBuffer unused;
        input.append(wav.data.data(), frames * 4);
        ASSERT_EQ(stage.transform(input, unused), S_OK);
        EXPECT_EQ(stage.close(), S_OK);
        EXPECT_EQ(stage.close(), S_OK);  // a second close does nothing
        const std::vector<Page> pages = readPages(ogg);
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.back().flags & 0x04, 0x04);
        // Two samples for each stereo frame: 30000 frames must give exactly 60000, and an input of
        // none must give none.
        EXPECT_EQ(oggdecSamples16(ogg, dir.file("out.raw")).size(), frames * 2u);
        // With 0 frames the stream has headers and an end but no audio, so only the checks above
        // apply to it.
        if (frames > 0) {
            expectOgginfoClean(ogg);
        }
    }
}

TEST(OggStage, StreamsOpenedAtOnceGetTheirOwnSerialsAndLeaveRandAlone) {
    TempDir dir;
    const Wav wav = tone(dir, 22050, 1, 16, 0.2);
    const ConvertParams params = request(wav.format, 4);
    // The host's own sequence of the C library's generator.
    std::srand(77);
    // Values in braces are evaluated from left to right, so this is the order in which the
    // generator gives them.
    const int expected[3] = {std::rand(), std::rand(), std::rand()};
    // Seeded again to start the same sequence over. Any call of rand or srand while the streams
    // are opened and closed would change the values compared at the end.
    std::srand(77);

    constexpr int kStreams = 8;
    // Holds all eight stages open at the same time; the closing starts only after the last one was
    // opened.
    std::vector<std::unique_ptr<OggStage>> stages;
    std::vector<int> serials;
    for (int i = 0; i < kStreams; ++i) {
        stages.push_back(std::make_unique<OggStage>(OggOptions::fromRequest(params)));
        const std::string ogg = dir.file("out" + std::to_string(i) + ".ogg");
        ASSERT_EQ(stages.back()->open(&wav.format, &params.format, kDefaultBufferSize, DualString(),
                                      DualString(ogg.c_str()), 0, nullptr, 0),
                  S_OK);
        serials.push_back(stages.back()->serialNumber());
    }
    for (int i = 0; i < kStreams; ++i) {
        EXPECT_EQ(stages[i]->close(), S_OK);
        const std::vector<Page> pages = readPages(dir.file("out" + std::to_string(i) + ".ogg"));
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages[0].serial, static_cast<uint32_t>(serials[i]));
        EXPECT_GE(serials[i], 0);
        EXPECT_LE(serials[i], 32767);
    }
    std::vector<int> distinct = serials;
    // std::unique finds only neighbours that are equal, so the numbers are sorted first.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end())
        << testing::PrintToString(serials);

    EXPECT_EQ(std::rand(), expected[0]);
    EXPECT_EQ(std::rand(), expected[1]);
    EXPECT_EQ(std::rand(), expected[2]);
}

TEST(OggStage, DestroyingTheStageFinishesTheFile) {
    TempDir dir;
    const Wav wav = tone(dir, 22050, 1, 16, 1.0);
    const std::string ogg = dir.file("out.ogg");
    {
        // The stage lives only in this block. Its destructor has to write what is left and release
        // the file before the checks below read it.
        const ConvertParams params = request(wav.format, 4);
        OggStage stage(OggOptions::fromRequest(params));
        ASSERT_EQ(stage.open(&wav.format, &params.format, kDefaultBufferSize, DualString(),
                             DualString(ogg.c_str()), 0, nullptr, 0),
                  S_OK);
        MemorySource source(wav.data, kDefaultBufferSize);
        ASSERT_EQ(source.run(stage), S_OK);
    }
    expectOgginfoClean(ogg);
    // 16-bit mono takes 2 bytes per sample, and none may be missing at the end.
    EXPECT_EQ(oggdecSamples16(ogg, dir.file("out.raw")).size(), wav.data.size() / 2);
}

// The last pages fail when the stage finishes the stream: a stage destroyed
// without close() removes the incomplete file.
TEST(OggStage, StageDestroyedAfterAFailedEndRemovesTheFile) {
    TempDir dir;
    const Wav wav = tone(dir, 44100, 2, 16, 3.0);
    const ConvertParams params = request(wav.format, 4);
    using sxtest::withFileLimit;
    const std::string ogg = dir.file("out.ogg");
    // A complete run first, to learn how large the file becomes. It also leaves a file under the
    // same name, so a missing file afterwards means that it was really removed.
    ASSERT_EQ(encode(wav, ogg, params).close, S_OK);
    // 100 bytes short of the full size, so that the samples still go through and the writing fails
    // only when the stream is ended.
    const uint64_t nearlyAll = sxtest::fileSize(ogg) - 100;
    // The callback returns 0 for success, 1 if pushing the samples already failed, which is too
    // early for this test, and 2 if the file is still there.
    EXPECT_EQ(withFileLimit(nearlyAll,
                            [&] {
                                {
                                    OggStage stage(OggOptions::fromRequest(params));
                                    stage.open(&wav.format, &params.format, kDefaultBufferSize,
                                               DualString(), DualString(ogg.c_str()), 0, nullptr,
                                               0);
                                    MemorySource source(wav.data, kDefaultBufferSize);
                                    if (source.run(stage) != S_OK) {
                                        return 1;
                                    }
                                }
                                // Evaluated after the inner block, when the destructor of the
                                // stage has run.
                                return sxtest::exists(ogg) ? 2 : 0;
                            }),
              0);
}

TEST(OggStage, RefusesWhatItCannotEncode) {
    TempDir dir;
    const Wav wav = tone(dir, 44100, 2, 16, 0.2);
    const std::string ogg = dir.file("out.ogg");
    struct Case {
        const char* name;
        // Changes the input format, the request or both, starting from a pair that fits, so that
        // each case has one reason to be refused.
        void (*change)(WAVEFORMATEX& input, ConvertParams& params);
    };
    const Case cases[] = {
        {"fewer channels than the encoder",
         [](WAVEFORMATEX& in, ConvertParams&) { in = makePcmFormat(44100, 16, 1); }},
        {"more channels than the encoder",
         [](WAVEFORMATEX&, ConvertParams& p) { p.format.nChannels = 1; }},
        {"another rate", [](WAVEFORMATEX&, ConvertParams& p) { p.format.nSamplesPerSec = 48000; }},
        {"float samples", [](WAVEFORMATEX& in, ConvertParams&) { in.wFormatTag = 3; }},
        {"12-bit samples",
         [](WAVEFORMATEX& in, ConvertParams&) { in = makePcmFormat(44100, 12, 2); }},
        {"a bit rate libvorbis refuses",
         [](WAVEFORMATEX&, ConvertParams& p) { p.bitrate = 5000000; }},
        {"no rate",
         [](WAVEFORMATEX& in, ConvertParams& p) {
             // Both rates are set to 0 so that they still agree; otherwise the case would only
             // repeat the one with another rate.
             in.nSamplesPerSec = 0;
             p.format.nSamplesPerSec = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so no change carries over to the next.
        WAVEFORMATEX input = wav.format;
        ConvertParams params = request(wav.format, 4);
        c.change(input, params);
        OggStage stage(OggOptions::fromRequest(params));
        // Failure codes of type HRESULT are negative. Which one is returned is left open.
        EXPECT_LT(stage.open(&input, &params.format, kDefaultBufferSize, DualString(),
                             DualString(ogg.c_str()), 0, nullptr, 0),
                  0);
        // Closing after a refused open has nothing to finish and must not report an error.
        EXPECT_EQ(stage.close(), S_OK);
    }
    const ConvertParams params = request(wav.format, 4);
    // One stage is used for both attempts, so the second open follows a failed one without a close
    // in between.
    OggStage stage(OggOptions::fromRequest(params));
    // Without an input format (the source mode of a WAV stage), or with a
    // folder that does not exist.
    EXPECT_LT(stage.open(nullptr, &params.format, kDefaultBufferSize, DualString(),
                         DualString(ogg.c_str()), 0, nullptr, 0),
              0);
    EXPECT_LT(stage.open(&wav.format, &params.format, kDefaultBufferSize, DualString(),
                         DualString(dir.file("none/out.ogg").c_str()), 0, nullptr, 0),
              0);
}

TEST(OggStage, RequestWithoutChannelsMeansTwo) {
    TempDir dir;
    const Wav wav = tone(dir, 44100, 2, 16, 0.5);
    ConvertParams params = request(wav.format, 4);
    params.format.nChannels = 0;
    const std::string ogg = dir.file("out.ogg");
    ASSERT_EQ(encode(wav, ogg, params).close, S_OK);
    // Byte 11 of the identification packet is the channel count, behind 7 bytes of type and name
    // and 4 of version.
    EXPECT_EQ(readPages(ogg).at(0).pieces.at(0).bytes.at(11), 2);
    EXPECT_EQ(kOggOutputEntry.type, SX_OUTPUT_OGG);
    // The table entry for this output type must be able to make a stage from the same request.
    EXPECT_NE(kOggOutputEntry.makeStage(params, StageSettings{}), nullptr);
}

}  // namespace
