/*
 * Checks that AcmStream turns coded or PCM audio into 16-bit PCM, against ffmpeg's own decoding of
 * the same files and against byte counts worked out by hand. Test files are made with ffmpeg or
 * sox in a temporary directory; readWav splits them into format record and data, pcmRecord derives
 * the target record, and decode runs the call order a caller needs: open, size, then
 * prepareHeader, convert and unprepareHeader for each block. The other tests drive a stream
 * themselves to pin down partial blocks, pending output, rounding of sizes, error codes and
 * corrupt input. Both tools must be installed for the tests to pass.
 */
#include "platform/acm/acm_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channel_tones.h"
#include "media_probe.h"
#include "test_support.h"
#include "util/wave_header.h"

namespace {

using sxtest::TempDir;

// The format record and the data of a well-formed WAV file made by a tool.
struct Fixture {
    std::vector<uint8_t> format;
    std::vector<uint8_t> data;
};

// Walks the chunks from offset 12, just past the RIFF id, size and form type, and copies the
// bodies of "fmt " and "data". A stored size that runs past the end of the file is cut to what is
// there. If a chunk is absent, its data stays empty or its format becomes 18 zero bytes.
Fixture readWav(const std::string& path) {
    const std::vector<uint8_t> file = sxtest::readFile(path);
    Fixture f;
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t size = getLe32(file.data() + pos + 4);
        const size_t body = pos + 8;
        const size_t n = std::min<size_t>(size, file.size() - body);
        if (std::memcmp(file.data() + pos, "fmt ", 4) == 0) {
            f.format.assign(file.begin() + body, file.begin() + body + n);
        } else if (std::memcmp(file.data() + pos, "data", 4) == 0) {
            f.data.assign(file.begin() + body, file.begin() + body + n);
        }
        // A body of odd length is followed by a pad byte that its size does not count, so a body
        // of 7 bytes moves pos on by 8.
        pos = body + size + (size & 1);
    }
    // A 16-byte record has no cbSize. The zero bytes added here make it read as 0 and let callers
    // rely on 18 bytes being present.
    f.format.resize(std::max<size_t>(f.format.size(), 18));
    return f;
}

// What ffmpeg decodes the file to, as 16-bit samples.
std::vector<int16_t> ffmpegDecode(const std::string& path) {
    return sxtest::ffmpegSamples16(path, path + ".s16");
}

// Takes the rate from offset 4 and the channel count from offset 2 of the source record, so that
// only the coding changes. Other pairs may be refused, as PairsItCannotConvert shows for ADPCM to
// another rate.
std::vector<uint8_t> pcmRecord(const Fixture& f, uint16_t bits = 16) {
    const WAVEFORMATEX in =
        makePcmFormat(getLe32(f.format.data() + 4), bits, getLe16(f.format.data() + 2));
    std::vector<uint8_t> out(18);
    std::memcpy(out.data(), &in, 18);
    return out;
}

// Decodes data the way the WAV stage does: blocks of the destination size of
// 10240 bytes, room from the size query, END on the short last block.
std::vector<int16_t> decode(const std::vector<uint8_t>& format, const std::vector<uint8_t>& data,
                            bool checkRoom = true) {
    std::unique_ptr<AcmStream> stream;
    std::vector<uint8_t> target = pcmRecord({format, {}});
    EXPECT_EQ(AcmStream::open(format.data(), format.size(), target.data(), 18, &stream), S_OK);
    // ASSERT_EQ needs a function that returns void, so a failed open is recorded by EXPECT_EQ
    // above and has to be caught here before the pointer is used.
    if (stream == nullptr) {
        return {};
    }
    uint32_t block = 0;
    EXPECT_EQ(stream->size(10240, ACM_STREAMSIZEF_DESTINATION, &block), S_OK);
    EXPECT_GT(block, 0u);
    std::vector<uint8_t> out;
    size_t at = 0;
    bool first = true;
    for (;;) {
        // The loop ends on the first n that differs from block. When the data is an exact
        // multiple, that is an empty pass: with blocks of 2048 and 4096 bytes of data, n is 2048,
        // 2048 and then 0, and the 0 pass carries the END flag.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, data.size() - at));
        uint32_t room = 0;
        EXPECT_EQ(stream->size(n, ACM_STREAMSIZEF_SOURCE, &room), S_OK);
        // The extra byte keeps dst.data() from being null when room is 0, since convert rejects a
        // null destination. cbDstLength still states only room, so the stream never learns of the
        // byte.
        std::vector<uint8_t> dst(room + 1);
        AcmStreamHeader header;
        header.pbSrc = data.data() + at;
        header.cbSrcLength = n;
        header.pbDst = dst.data();
        header.cbDstLength = room;
        EXPECT_EQ(stream->prepareHeader(header), S_OK);
        // START goes with the first pass, END with the short last one, and data shorter than one
        // block gets both at once. Passes in between have neither flag and are sent as BLOCKALIGN.
        uint32_t flags = n != block ? ACM_STREAMCONVERTF_END : 0;
        flags |= first ? ACM_STREAMCONVERTF_START : 0;
        EXPECT_EQ(stream->convert(header, flags != 0 ? flags : ACM_STREAMCONVERTF_BLOCKALIGN),
                  S_OK);
        EXPECT_EQ(stream->unprepareHeader(header), S_OK);
        if (checkRoom) {
            // The size query left room enough.
            EXPECT_EQ(stream->pendingBytes(), 0u);
        }
        EXPECT_LE(header.cbDstLengthUsed, room);
        out.insert(out.end(), dst.begin(), dst.begin() + header.cbDstLengthUsed);
        // Bytes the stream did not use are offered again at the front of the next pass.
        at += header.cbSrcLengthUsed;
        first = false;
        if (n != block) {
            EXPECT_EQ(at, data.size());
            break;
        }
    }
    return sxtest::samples16(out);
}

// Every codec decodes to what ffmpeg decodes the same file to.
TEST(AcmStream, DecodesLikeFfmpeg) {
    struct Case {
        const char* name;
        int rate, channels;
        const char* encode;  // arguments for ffmpeg, or a sox command when it starts with "sox"
        int tolerance;
    };
    // Only the 24-bit row passes a tolerance of 1; it is the only one whose integer samples have
    // more than 16 bits to give up. The rows named "mp3" and "mp2" are recognised below by their
    // first two letters, so a new name starting with "mp" would also skip the room check.
    const Case cases[] = {
        {"ima-mono", 22050, 1, "-c:a adpcm_ima_wav", 0},
        {"ima-stereo", 44100, 2, "-c:a adpcm_ima_wav", 0},
        {"ms-stereo", 44100, 2, "-c:a adpcm_ms", 0},
        {"ms-mono-512", 8000, 1, "-c:a adpcm_ms -block_size 512", 0},
        {"alaw", 8000, 1, "-c:a pcm_alaw", 0},
        {"mulaw", 8000, 2, "-c:a pcm_mulaw", 0},
        {"gsm", 8000, 1, "sox -e gsm-full-rate", 0},
        {"float", 44100, 2, "-c:a pcm_f32le", 0},
        {"24-bit", 48000, 2, "-c:a pcm_s24le", 1},
        {"8-bit", 11025, 1, "-c:a pcm_u8", 0},
        {"mp3", 44100, 2, "-c:a libmp3lame -b:a 128k", 0},
        {"mp2", 48000, 1, "-c:a mp2 -b:a 96k", 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tone = dir.file(std::string(c.name) + "-tone.wav");
        const std::string path = dir.file(std::string(c.name) + ".wav");
        sxtest::makeTone(tone, c.rate, c.channels, 16, 0.7);
        // The text after the word "sox" is placed between the input and the output file, where sox
        // takes options for the output. The ffmpeg arguments go after the input for the same
        // reason.
        if (std::strncmp(c.encode, "sox", 3) == 0) {
            sxtest::mustRun("sox " + sxtest::quote(tone) + std::string(c.encode + 3) + " " +
                            sxtest::quote(path) + " 2>&1");
        } else {
            sxtest::mustRun("ffmpeg -v error -y -i " + sxtest::quote(tone) + " " + c.encode +
                            " -f wav " + sxtest::quote(path) + " 2>&1");
        }
        const Fixture f = readWav(path);
        // MPEG output leaves a held-back frame for the END call.
        sxtest::expectSamplesWithin(decode(f.format, f.data, std::strncmp(c.name, "mp", 2) != 0),
                                    ffmpegDecode(path), c.tolerance);
    }
}

// Output that does not fit waits for the next call; nothing is lost.
TEST(AcmStream, OutputThatDoesNotFitWaits) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    const std::string path = dir.file("ima.wav");
    sxtest::makeTone(tone, 22050, 2, 16, 0.5);
    sxtest::mustRun("ffmpeg -v error -y -i " + sxtest::quote(tone) + " -c:a adpcm_ima_wav -f wav " +
                    sxtest::quote(path) + " 2>&1");
    const Fixture f = readWav(path);
    // The reference comes from the same decoder given enough room, so a difference at the end can
    // only come from how output is split over calls.
    const std::vector<int16_t> expected = decode(f.format, f.data);
    std::unique_ptr<AcmStream> stream;
    const std::vector<uint8_t> target = pcmRecord(f);
    ASSERT_EQ(AcmStream::open(f.format.data(), f.format.size(), target.data(), 18, &stream), S_OK);
    std::vector<uint8_t> out;
    size_t at = 0;
    // The limit turns a stream that stops making progress into a failed comparison instead of an
    // endless loop.
    for (int calls = 0; calls < 100000; ++calls) {
        uint8_t dst[1000];
        AcmStreamHeader header;
        header.pbSrc = f.data.data() + at;
        // Each call offers all the source that is left and sets END, so the 1000-byte destination
        // is what limits it. Once the source is used up the length is 0, and the calls only
        // collect pending output.
        header.cbSrcLength = static_cast<uint32_t>(f.data.size() - at);
        header.pbDst = dst;
        header.cbDstLength = sizeof dst;
        ASSERT_EQ(stream->prepareHeader(header), S_OK);
        ASSERT_EQ(stream->convert(header, ACM_STREAMCONVERTF_END), S_OK);
        EXPECT_LE(header.cbDstLengthUsed, sizeof dst);
        out.insert(out.end(), dst, dst + header.cbDstLengthUsed);
        at += header.cbSrcLengthUsed;
        // Both conditions are needed: the source can be used up while decoded bytes still wait in
        // the stream, and stopping then would lose the tail.
        if (at == f.data.size() && stream->pendingBytes() == 0) {
            break;
        }
    }
    EXPECT_EQ(sxtest::samples16(out), expected);
}

// A partial block waits for its rest unless the stream ends; after END the
// next conversion starts a new stream.
TEST(AcmStream, PartialBlocksAndEnd) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    const std::string path = dir.file("ms.wav");
    sxtest::makeTone(tone, 8000, 1, 16, 0.3);
    sxtest::mustRun("ffmpeg -v error -y -i " + sxtest::quote(tone) +
                    " -c:a adpcm_ms -block_size 256 -f wav " + sxtest::quote(path) + " 2>&1");
    const Fixture f = readWav(path);
    const std::vector<uint8_t> target = pcmRecord(f);
    std::unique_ptr<AcmStream> stream;
    ASSERT_EQ(AcmStream::open(f.format.data(), f.format.size(), target.data(), 18, &stream), S_OK);
    std::vector<uint8_t> dst(1 << 16);
    // Starts from a fresh header each time, so whatever carries over from one call to the next is
    // held by the stream. The 65536-byte destination is far larger than the output of these calls,
    // so room plays no part in the results.
    auto convert = [&](size_t from, uint32_t length, uint32_t flags, AcmStreamHeader* header) {
        *header = AcmStreamHeader{};
        header->pbSrc = f.data.data() + from;
        header->cbSrcLength = length;
        header->pbDst = dst.data();
        header->cbDstLength = static_cast<uint32_t>(dst.size());
        EXPECT_EQ(stream->prepareHeader(*header), S_OK);
        EXPECT_EQ(stream->convert(*header, flags), S_OK);
    };
    AcmStreamHeader h;
    // Offers one whole block of 256 bytes and 100 bytes of the next. Without END only the whole
    // block is used, and the caller has to offer the 100 bytes again, as the next call does from
    // offset 256.
    convert(0, 256 + 100, ACM_STREAMCONVERTF_START, &h);
    EXPECT_EQ(h.cbSrcLengthUsed, 256u);
    // (256 - 6) * 2 samples of 2 bytes
    EXPECT_EQ(h.cbDstLengthUsed, 1000u);
    // Copied because the later calls write over dst.
    std::vector<uint8_t> first(dst.begin(), dst.begin() + 1000);
    convert(256, 100, ACM_STREAMCONVERTF_END, &h);
    EXPECT_EQ(h.cbSrcLengthUsed, 100u);
    // A mono block opens with 7 bytes that hold two samples, and each byte after them holds two
    // more. 100 bytes give 2 + 93 * 2 = 188 samples, or 376 bytes.
    EXPECT_EQ(h.cbDstLengthUsed, (100u - 6) * 2 * 2);
    // A new stream from the start decodes the same first block.
    convert(0, 256, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END, &h);
    ASSERT_EQ(h.cbDstLengthUsed, 1000u);
    EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 1000), first);
}

// A DESTINATION query asks how much source to supply for that much output and rounds down to whole
// blocks, but not below one. A SOURCE query asks how much room that source needs and rounds up, so
// a destination of the answered size can hold a short last block.
TEST(AcmStream, SizeQueries) {
    // IMA ADPCM, mono, 1024-byte blocks of 2041 samples.
    WAVEFORMATEX ima = {0x11, 1, 22050, 11100, 1024, 4, 2};
    std::vector<uint8_t> record(20, 0);
    std::memcpy(record.data(), &ima, 18);
    // The two bytes that cbSize announces hold the samples per block. The 4-byte mono header
    // carries one sample and the other 1020 bytes two each: 1 + 2040 = 2041.
    putLe16(record.data() + 18, 2041);
    const WAVEFORMATEX pcm = makePcmFormat(22050, 16, 1);
    std::unique_ptr<AcmStream> stream;
    ASSERT_EQ(AcmStream::open(record.data(), record.size(), &pcm, 18, &stream), S_OK);
    uint32_t n = 0;
    ASSERT_EQ(stream->size(10240, ACM_STREAMSIZEF_DESTINATION, &n), S_OK);
    EXPECT_EQ(n, 2048u);  // two blocks of 4082 output bytes fit
    ASSERT_EQ(stream->size(100, ACM_STREAMSIZEF_DESTINATION, &n), S_OK);
    EXPECT_EQ(n, 1024u);  // never less than one block
    ASSERT_EQ(stream->size(2048, ACM_STREAMSIZEF_SOURCE, &n), S_OK);
    EXPECT_EQ(n, 2u * 2041 * 2);
    // One byte beyond two blocks is counted as a whole third block: 3 * 2041 * 2 = 12246 bytes.
    ASSERT_EQ(stream->size(2049, ACM_STREAMSIZEF_SOURCE, &n), S_OK);
    EXPECT_EQ(n, 3u * 2041 * 2);
    EXPECT_EQ(stream->size(1, 7, &n), acmResult(MMSYSERR_INVALFLAG));
    // Flag value 0 is the valid SOURCE query, so the null result pointer is the only thing wrong
    // here.
    EXPECT_EQ(stream->size(1, 0, nullptr), acmResult(MMSYSERR_INVALPARAM));

    // Identical PCM: the same bytes, in whole frames.
    const WAVEFORMATEX stereo = makePcmFormat(44100, 16, 2);
    // Opens into the pointer that still owns the IMA stream; the answers below show that the PCM
    // stream has taken its place.
    ASSERT_EQ(AcmStream::open(&stereo, 18, &stereo, 18, &stream), S_OK);
    // Frames are 4 bytes, and 10242 holds 2560 of them with 2 bytes over.
    ASSERT_EQ(stream->size(10242, ACM_STREAMSIZEF_DESTINATION, &n), S_OK);
    EXPECT_EQ(n, 10240u);
    ASSERT_EQ(stream->size(10240, ACM_STREAMSIZEF_SOURCE, &n), S_OK);
    EXPECT_EQ(n, 10240u);
}

TEST(AcmStream, HeadersAndFlagsAreChecked) {
    const WAVEFORMATEX pcm = makePcmFormat(8000, 16, 1);
    std::unique_ptr<AcmStream> stream;
    ASSERT_EQ(AcmStream::open(&pcm, 18, &pcm, 18, &stream), S_OK);
    uint8_t src[4] = {1, 0, 2, 0};
    uint8_t dst[4];
    AcmStreamHeader header;
    header.pbSrc = src;
    header.cbSrcLength = 4;
    header.pbDst = dst;
    header.cbDstLength = 4;
    // A header has to go through prepareHeader before convert or unprepareHeader accepts it.
    EXPECT_EQ(stream->convert(header, 0), acmResult(ACMERR_UNPREPARED));
    EXPECT_EQ(stream->unprepareHeader(header), acmResult(ACMERR_UNPREPARED));
    ASSERT_EQ(stream->prepareHeader(header), S_OK);
    EXPECT_EQ(stream->convert(header, 0x1000), acmResult(MMSYSERR_INVALFLAG));
    header.pbDst = nullptr;
    EXPECT_EQ(stream->convert(header, 0), acmResult(MMSYSERR_INVALPARAM));
    header.pbDst = dst;
    // The two refused calls left the header prepared, so it converts now without being prepared
    // again.
    ASSERT_EQ(stream->convert(header, ACM_STREAMCONVERTF_END), S_OK);
    EXPECT_EQ(header.cbSrcLengthUsed, 4u);
    EXPECT_EQ(header.cbDstLengthUsed, 4u);
    EXPECT_EQ(std::memcmp(src, dst, 4), 0);
    EXPECT_NE(header.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE, 0u);
    header.cbStruct = 84;
    EXPECT_EQ(stream->prepareHeader(header), acmResult(MMSYSERR_INVALPARAM));
}

TEST(AcmStream, PairsItCannotConvert) {
    const WAVEFORMATEX pcm = makePcmFormat(8000, 16, 1);
    struct Case {
        const char* what;
        WAVEFORMATEX source;
        WAVEFORMATEX target;
    };
    // The GSM row has a stereo target so that the channel counts agree and stereo itself is what
    // is refused. The block of 10 bytes is too small because the header of a stereo MS ADPCM block
    // alone takes 14.
    const Case cases[] = {
        {"unknown tag", {0x1234, 1, 8000, 8000, 1, 8, 0}, pcm},
        {"an encoder is wanted", pcm, {0x11, 1, 8000, 4055, 256, 4, 0}},
        {"ADPCM to another rate", {0x11, 1, 22050, 11100, 1024, 4, 0}, pcm},
        {"ADPCM without sample size", {0x11, 1, 8000, 4055, 256, 0, 0}, pcm},
        {"ADPCM block too small", {0x2, 2, 8000, 4055, 10, 4, 0}, pcm},
        {"GSM in stereo", {0x31, 2, 8000, 1625, 65, 0, 0}, makePcmFormat(8000, 16, 2)},
        {"no channels", {0x6, 0, 8000, 8000, 1, 8, 0}, pcm},
        {"no rate", {0x6, 1, 0, 8000, 1, 8, 0}, pcm},
        {"PCM without sample size", {1, 1, 8000, 16000, 2, 0, 0}, pcm},
        {"PCM of 12 bits", {1, 1, 8000, 16000, 2, 12, 0}, pcm},
        {"target without sample size", pcm, {1, 1, 8000, 16000, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<AcmStream> stream;
        EXPECT_EQ(AcmStream::open(&c.source, 18, &c.target, 18, &stream),
                  acmResult(ACMERR_NOTPOSSIBLE));
        EXPECT_EQ(stream, nullptr);
    }
    std::unique_ptr<AcmStream> stream;
    // HeadersAndFlagsAreChecked opens this same pair with 18 bytes, so the source record length of
    // 10 is what is refused.
    EXPECT_EQ(AcmStream::open(&pcm, 10, &pcm, 18, &stream), acmResult(ACMERR_NOTPOSSIBLE));
}

// Damaged MPEG data decodes to little or nothing, and never past its bytes.
TEST(AcmStream, GarbageMpegData) {
    const WAVEFORMATEX mp3 = {0x55, 2, 44100, 16000, 1, 0, 0};
    const WAVEFORMATEX pcm = makePcmFormat(44100, 16, 2);
    std::unique_ptr<AcmStream> stream;
    ASSERT_EQ(AcmStream::open(&mp3, 18, &pcm, 18, &stream), S_OK);
    std::vector<uint8_t> garbage(20000);
    uint32_t seed = 12345;
    for (uint8_t& b : garbage) {
        // A fixed seed gives the same bytes on every run. The unsigned product wraps by
        // definition, and the byte is taken from bits 16 to 23 because the low bits of such a
        // generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    // Frame headers now and then, with nonsense after them.
    for (size_t i = 0; i + 4 < garbage.size(); i += 417) {
        // 0xFF 0xFB is the start of an MPEG-1 Layer III header without checksum. The bytes that
        // follow stay random, so the decoder finds a sync mark and then arbitrary bit rates and
        // frame contents.
        garbage[i] = 0xFF;
        garbage[i + 1] = 0xFB;
    }
    std::vector<uint8_t> dst(1 << 20);
    AcmStreamHeader header;
    header.pbSrc = garbage.data();
    header.cbSrcLength = static_cast<uint32_t>(garbage.size());
    header.pbDst = dst.data();
    header.cbDstLength = static_cast<uint32_t>(dst.size());
    ASSERT_EQ(stream->prepareHeader(header), S_OK);
    EXPECT_EQ(stream->convert(header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END), S_OK);
    // All source has to be used up even where nothing could be decoded, or a caller looping on the
    // remaining bytes would not finish. How much output came out is left open.
    EXPECT_EQ(header.cbSrcLengthUsed, garbage.size());
}

}  // namespace
