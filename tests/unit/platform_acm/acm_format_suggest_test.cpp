/*
 * Checks which PCM format acmFormatSuggest picks for a source record, and the code it fails with
 * when there is none. Two helpers build the source records as raw bytes, and the tests run them
 * through tables of cases or through single calls. The target structure works both ways: fields
 * named by a flag are read as demands, the others are filled in.
 */
#include "platform/acm/acm_format_suggest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/acm/acm_stream.h"
#include "util/wave_header.h"

namespace {

// The length of extra replaces whatever cbSize the caller set: two extra bytes give a 20-byte
// record with cbSize 2. Callers can therefore leave that field 0.
std::vector<uint8_t> record(const WAVEFORMATEX& format, std::vector<uint8_t> extra = {}) {
    std::vector<uint8_t> out(18);
    std::memcpy(out.data(), &format, 18);
    putLe16(out.data() + 16, static_cast<uint16_t>(extra.size()));
    out.resize(18 + extra.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!extra.empty()) {
        std::memcpy(out.data() + 18, extra.data(), extra.size());
    }
    return out;
}

// An extensible record of the given subformat tag.
std::vector<uint8_t> extensible(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subtag) {
    // Bytes for one sample of all channels: 6 channels of 24 bits give 6 * 24 / 8 = 18, and at
    // 48000 Hz 864000 bytes per second.
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    // 2 bytes of valid bits, 4 of channel mask and 16 of subformat GUID make the 22 bytes that
    // follow the header.
    std::vector<uint8_t> extra(22, 0);
    putLe16(extra.data(), bits);
    // One mask bit per speaker: six for 6 channels, otherwise two.
    putLe32(extra.data() + 2, channels == 6 ? 0x3F : 0x3);
    putLe16(extra.data() + 6, subtag);
    const uint8_t tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The tag takes the first 2 bytes of the GUID and these 14 complete it.
    std::memcpy(extra.data() + 8, tail, sizeof tail);
    return record({0xFFFE, channels, rate, align * rate, align, bits, 0}, extra);
}

TEST(AcmFormatSuggest, SuggestsThePcmThatARecordDecodesTo) {
    struct Case {
        const char* what;
        std::vector<uint8_t> source;
        uint32_t rate;
        uint16_t bits, channels;
    };
    // PCM, plain or extensible, keeps its sample size, while float and coded sources come out as
    // 16-bit; rate and channels stay the same throughout. In the case with wrong derived fields,
    // 12345 and 3 must be replaced by the computed 176400 bytes per second and block size 4.
    const Case cases[] = {
        {"16-bit PCM suggests itself", record(makePcmFormat(44100, 16, 2)), 44100, 16, 2},
        {"8-bit PCM suggests itself", record(makePcmFormat(11025, 8, 1)), 11025, 8, 1},
        {"24-bit PCM suggests itself", record(makePcmFormat(96000, 24, 2)), 96000, 24, 2},
        {"PCM with wrong derived fields", record({1, 2, 44100, 12345, 3, 16, 0}), 44100, 16, 2},
        {"extensible PCM: the same samples", extensible(6, 48000, 24, 1), 48000, 24, 6},
        {"extensible float", extensible(2, 44100, 32, 3), 44100, 16, 2},
        {"float", record({3, 2, 44100, 352800, 8, 32, 0}), 44100, 16, 2},
        {"A-law", record({6, 1, 8000, 8000, 1, 8, 0}), 8000, 16, 1},
        {"mu-law", record({7, 2, 8000, 16000, 2, 8, 0}), 8000, 16, 2},
        {"IMA ADPCM", record({0x11, 1, 22050, 11100, 1024, 4, 0}, {0xF9, 0x07}), 22050, 16, 1},
        {"MS ADPCM", record({2, 2, 44100, 44359, 2048, 4, 0}), 44100, 16, 2},
        {"GSM 6.10", record({0x31, 1, 8000, 1625, 65, 0, 0}, {0x40, 0x01}), 8000, 16, 1},
        {"MPEG layer 3", record({0x55, 2, 44100, 16000, 1, 0, 0}), 44100, 16, 2},
        {"MPEG layer 2", record({0x50, 1, 48000, 12000, 1, 0, 0}, {2, 0}), 48000, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WAVEFORMATEX target{};
        // The only field the flag fixes; the zeros in the others are there to be filled.
        target.wFormatTag = 1;
        ASSERT_EQ(acmFormatSuggest(c.source.data(), c.source.size(), &target, 18,
                                   ACM_FORMATSUGGESTF_WFORMATTAG),
                  S_OK);
        const WAVEFORMATEX expected = makePcmFormat(c.rate, c.bits, c.channels);
        // Compares all 18 bytes, so the block size, the byte rate and a cbSize of 0 have to match
        // as well.
        EXPECT_EQ(std::memcmp(&target, &expected, 18), 0);
    }
}

TEST(AcmFormatSuggest, FailsCleanly) {
    struct Case {
        const char* what;
        std::vector<uint8_t> source;
        // Lets a case announce fewer bytes than the vector holds, to imitate a cut-off record.
        size_t size;  // 0: the whole record
        uint16_t targetTag;
        uint32_t targetSize;
        uint32_t flags;
        HRESULT expected;
    };
    const HRESULT notPossible = acmResult(ACMERR_NOTPOSSIBLE);
    const std::vector<uint8_t> pcm = record(makePcmFormat(44100, 16, 2));
    // The sample size sits at bytes 14 and 15, so a 14-byte record ends just before it. The
    // extensible record has 18 + 22 = 40 bytes and is cut at 30, inside the GUID. A source without
    // a PCM counterpart gives ACMERR_NOTPOSSIBLE, whereas a target size of 16 and an unknown flag
    // have codes of their own.
    const Case cases[] = {
        {"a 14-byte PCM record has no sample size", pcm, 14, 1, 18, ACM_FORMATSUGGESTF_WFORMATTAG,
         notPossible},
        {"a record under 14 bytes", pcm, 12, 1, 18, ACM_FORMATSUGGESTF_WFORMATTAG, notPossible},
        {"an unknown tag", record({0x1234, 1, 8000, 8000, 1, 8, 0}), 0, 1, 18,
         ACM_FORMATSUGGESTF_WFORMATTAG, notPossible},
        {"a cut-off extensible record", extensible(2, 44100, 16, 1), 30, 1, 18,
         ACM_FORMATSUGGESTF_WFORMATTAG, notPossible},
        {"no channels", record({1, 0, 44100, 0, 0, 16, 0}), 0, 1, 18, ACM_FORMATSUGGESTF_WFORMATTAG,
         notPossible},
        {"a compressed target", pcm, 0, 2, 18, ACM_FORMATSUGGESTF_WFORMATTAG, notPossible},
        {"a short target", pcm, 0, 1, 16, ACM_FORMATSUGGESTF_WFORMATTAG,
         acmResult(MMSYSERR_INVALPARAM)},
        {"unknown flags", pcm, 0, 1, 18, 1, acmResult(MMSYSERR_INVALFLAG)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WAVEFORMATEX target{};
        target.wFormatTag = c.targetTag;
        EXPECT_EQ(acmFormatSuggest(c.source.data(), c.size != 0 ? c.size : c.source.size(), &target,
                                   c.targetSize, c.flags),
                  c.expected);
    }
}

TEST(AcmFormatSuggest, FixedFields) {
    const std::vector<uint8_t> pcm = record(makePcmFormat(44100, 16, 2));
    // Its channels and sample size are demanded through the flags below. Its rate is not, so 22050
    // gives way to the source's 44100 and the result is 44100 Hz, 8-bit, mono.
    WAVEFORMATEX target = makePcmFormat(22050, 8, 1);
    ASSERT_EQ(acmFormatSuggest(pcm.data(), pcm.size(), &target, 18,
                               ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                   ACM_FORMATSUGGESTF_WBITSPERSAMPLE),
              S_OK);
    const WAVEFORMATEX expected = makePcmFormat(44100, 8, 1);
    EXPECT_EQ(std::memcmp(&target, &expected, 18), 0);
    // A codec decodes; it does not change the channel count.
    const std::vector<uint8_t> alaw = record({6, 1, 8000, 8000, 1, 8, 0});
    // Asks for stereo from a mono source. The PCM source above could go from two channels to one,
    // but here the demand can't be met.
    target = makePcmFormat(8000, 16, 2);
    EXPECT_EQ(acmFormatSuggest(alaw.data(), alaw.size(), &target, 18,
                               ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS),
              acmResult(ACMERR_NOTPOSSIBLE));
}

}  // namespace
