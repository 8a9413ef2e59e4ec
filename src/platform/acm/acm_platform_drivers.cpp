/*
 * Builds the fixed tables that describe the platform's codec drivers: per driver its names, its
 * format tags and a list of format records. One helper lays a record out as the little-endian
 * bytes of a WAVEFORMATEX plus its extra data, and a maker function per driver calls it over
 * nested loops of rates, channels and bit depths or bit rates. The order of those loops is
 * therefore the order of the formats. The two public functions keep their results in local
 * statics, so the tables are built on first use and then shared by reference.
 */
#include "platform/acm/acm_platform_drivers.h"

#include <initializer_list>

#include "platform/acm/wave_format_info.h"
#include "platform/acm/wma_formats.h"
#include "util/mpeg_frame.h"
#include "util/wave_header.h"

namespace {

using Record = std::vector<uint8_t>;

constexpr uint32_t kPcmRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
// Shared by the ADPCM, G.711 and GSM makers, so a rate added here gives new formats to four
// drivers.
constexpr uint32_t kCodecRates[] = {8000, 11025, 22050, 44100};

// Lays out 18 header bytes, then extraWords, then extraBytes zero bytes. The size field at offset
// 16 counts both kinds of extra data: one word and 30 more bytes give a 50-byte record whose size
// field is 32.
Record record(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avgBytes,
              uint16_t blockAlign, uint16_t bits, std::initializer_list<uint16_t> extraWords = {},
              size_t extraBytes = 0) {
    const size_t extra = extraWords.size() * 2 + extraBytes;
    // The zero fill is what the extraBytes tail consists of, unless the caller writes over it
    // afterwards.
    Record r(18 + extra, 0);
    putLe16(&r[0], tag);
    putLe16(&r[2], channels);
    putLe32(&r[4], rate);
    putLe32(&r[8], avgBytes);
    putLe16(&r[12], blockAlign);
    putLe16(&r[14], bits);
    putLe16(&r[16], static_cast<uint16_t>(extra));
    size_t at = 18;
    for (uint16_t word : extraWords) {
        putLe16(&r[at], word);
        at += 2;
    }
    return r;
}

// Keeps the low 16 bits, which also gives negative coefficients their two's complement form: -256
// becomes 0xFF00.
uint16_t u16(uint32_t v) {
    return static_cast<uint16_t>(v);
}

// Blocks of 256 bytes per channel up to 11.025 kHz, 512 at 22.05, 1024 above.
uint32_t adpcmBlockAlign(uint32_t rate, uint32_t channels) {
    // Stereo at 22050 Hz, for instance, gives 512 * 2 = 1024 bytes.
    return (rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024) * channels;
}

AcmDriverDefinition pcmConverter() {
    AcmDriverDefinition d;
    d.shortName = "PCM Converter";
    d.longName = "PCM and IEEE float converter";
    d.support = ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
    AcmDriverDefinition::FormatTag pcm{kWaveFormatPcm, "PCM", {}};
    AcmDriverDefinition::FormatTag ieee{kWaveFormatIeeeFloat, "IEEE Float", {}};
    for (uint32_t rate : kPcmRates) {
        for (uint16_t bits : {8, 16, 24, 32}) {
            for (uint16_t channels : {1, 2}) {
                const WAVEFORMATEX f = makePcmFormat(rate, bits, channels);
                pcm.formats.push_back(record(f.wFormatTag, f.nChannels, f.nSamplesPerSec,
                                             f.nAvgBytesPerSec, f.nBlockAlign, bits));
            }
        }
        for (uint16_t bits : {32, 64}) {
            for (uint16_t channels : {1, 2}) {
                // One sample for each channel: 64-bit stereo gives 16 bytes, which at 48000 Hz
                // makes 768000 bytes a second.
                const uint32_t align = bits / 8u * channels;
                ieee.formats.push_back(
                    record(kWaveFormatIeeeFloat, channels, rate, align * rate, u16(align), bits));
            }
        }
    }
    d.tags = {pcm, ieee};
    return d;
}

// A 4-bit ADPCM decoder's driver: per rate and channel count one format of
// adpcmBlockAlign bytes a block, whose block holds the samples that
// samples(align, channels) gives; the extra data is that count, then `more`.
AcmDriverDefinition adpcmDriver(const char* shortName, const char* longName, uint16_t tag,
                                uint32_t (*samples)(uint32_t align, uint32_t channels),
                                std::initializer_list<uint16_t> more) {
    AcmDriverDefinition d;
    d.shortName = shortName;
    d.longName = longName;
    AcmDriverDefinition::FormatTag formats{tag, shortName, {}};
    for (uint32_t rate : kCodecRates) {
        for (uint32_t channels : {1u, 2u}) {
            const uint32_t align = adpcmBlockAlign(rate, channels);
            const uint32_t perBlock = samples(align, channels);
            // The byte rate is rounded down: mono IMA ADPCM at 44100 Hz has 1024-byte blocks of
            // 2041 samples, so 44100 * 1024 / 2041 gives 22125. The words of `more` only get
            // zeroed room here, since a list known at run time cannot be joined to the braced one.
            Record r = record(tag, u16(channels), rate, rate * align / perBlock, u16(align), 4,
                              {u16(perBlock)}, more.size() * 2);
            // 18 header bytes and the 2 bytes of the samples per block come first.
            size_t at = 20;
            for (uint16_t word : more) {
                putLe16(&r[at], word);
                at += 2;
            }
            formats.formats.push_back(std::move(r));
        }
    }
    d.tags = {formats};
    return d;
}

// A block opens with 4 bytes per channel that already hold one sample, and each byte after them
// holds two. A mono block of 256 bytes has 252 * 2 + 1 = 505 samples, and a stereo block of 512
// bytes has the same 505 per channel.
AcmDriverDefinition imaAdpcm() {
    return adpcmDriver(
        "IMA ADPCM", "IMA ADPCM decoder", kWaveFormatImaAdpcm,
        [](uint32_t align, uint32_t channels) { return (align - 4 * channels) * 2 / channels + 1; },
        {});
}

// The block header takes 7 bytes per channel and holds two samples, so 256 mono bytes give 249 * 2
// + 2 = 500 samples.
AcmDriverDefinition msAdpcm() {
    // After the samples per block, the seven standard coefficient pairs.
    return adpcmDriver(
        "MS ADPCM", "MS ADPCM decoder", kWaveFormatAdpcm,
        [](uint32_t align, uint32_t channels) { return (align - 7 * channels) * 2 / channels + 2; },
        {7, 256, 0, 512, u16(-256), 0, 0, 192, 64, 240, 0, 460, u16(-208), 392, u16(-232)});
}

// Both laws store one byte per sample, so the block is as many bytes as there are channels and the
// byte rate is rate * channels.
AcmDriverDefinition g711() {
    AcmDriverDefinition d;
    d.shortName = "CCITT G.711";
    d.longName = "CCITT G.711 A-law and mu-law decoder";
    AcmDriverDefinition::FormatTag alaw{kWaveFormatAlaw, "CCITT A-Law", {}};
    AcmDriverDefinition::FormatTag mulaw{kWaveFormatMulaw, "CCITT u-Law", {}};
    for (uint32_t rate : kCodecRates) {
        for (uint16_t channels : {1, 2}) {
            alaw.formats.push_back(
                record(kWaveFormatAlaw, channels, rate, rate * channels, channels, 8));
            mulaw.formats.push_back(
                record(kWaveFormatMulaw, channels, rate, rate * channels, channels, 8));
        }
    }
    d.tags = {alaw, mulaw};
    return d;
}

AcmDriverDefinition gsm610() {
    AcmDriverDefinition d;
    d.shortName = "GSM 6.10";
    d.longName = "GSM 6.10 decoder";
    AcmDriverDefinition::FormatTag tag{kWaveFormatGsm610, "GSM 6.10", {}};
    // The byte rate is rounded down: 8000 Hz gives exactly 1625, 11025 Hz gives 2239.
    for (uint32_t rate : kCodecRates) {
        // 320 samples in 65 bytes.
        tag.formats.push_back(record(kWaveFormatGsm610, 1, rate, rate * 65 / 320, 65, 0, {320}));
    }
    d.tags = {tag};
    return d;
}

AcmDriverDefinition mpegAudio() {
    AcmDriverDefinition d;
    d.shortName = "MPEG Audio";
    d.longName = "MPEG audio Layer I, II and III decoder";
    AcmDriverDefinition::FormatTag layer12{kWaveFormatMpeg, "MPEG Layer-2", {}};
    AcmDriverDefinition::FormatTag layer3{kWaveFormatMpegLayer3, "MPEG Layer-3", {}};
    for (uint32_t rate : {32000u, 44100u, 48000u}) {
        for (uint16_t channels : {1, 2}) {
            // A rate in kbit/s times 125 is the rate in bytes per second: 128 gives 16000.
            for (uint32_t kbps : {64u, 128u, 192u, 256u, 320u}) {
                // Layer II and Layer III frames of MPEG 1 are as long.
                const uint32_t frame =
                    mpeg::frameLength(mpeg::kMpeg1, mpeg::kLayer2, kbps, rate, 0);
                // Mono at 256 and 320 kbit/s thus gets a Layer III record only. In the Layer II
                // record the bit rate is a 32-bit field written as two words, low one first:
                // 128000 is 0x1F400, stored as 0xF400 and then 1.
                if (channels == 2 || kbps <= 192) {  // Layer II's single-channel limit
                    // MPEG1WAVEFORMAT: Layer II, the bit rate, mode (stereo or single
                    // channel), no mode extension, emphasis or flags, no time stamp.
                    layer12.formats.push_back(
                        record(kWaveFormatMpeg, channels, rate, kbps * 125, u16(frame), 0,
                               {2, u16(kbps * 1000), u16((kbps * 1000) >> 16),
                                u16(channels == 1 ? 8 : 1), 0, 1, 0, 0, 0, 0, 0}));
                }
                // MPEGLAYER3WAVEFORMAT: MPEG id, no padding flags, frame size,
                // one frame per block, the decoder's delay.
                layer3.formats.push_back(record(kWaveFormatMpegLayer3, channels, rate, kbps * 125,
                                                1, 0, {1, 2, 0, u16(frame), 1, 1393}));
            }
        }
    }
    d.tags = {layer12, layer3};
    return d;
}

// The formats come from the public wmaudio2Formats(), so the driver list and other users of that
// table work from the same records.
AcmDriverDefinition wmaudio2() {
    AcmDriverDefinition d;
    d.shortName = "WMAudio Encoder";
    d.longName = "Windows Media Audio 2 encoder";
    d.tags = {{kWaveFormatWmaudio2, "Windows Media Audio V2", wmaudio2Formats()}};
    return d;
}

}  // namespace

// The lambda runs on the first call only, and the reference stays valid until the program's
// statics are destroyed. Records are ordered by channel count, then rate, then bit rate.
const std::vector<std::vector<uint8_t>>& wmaudio2Formats() {
    static const std::vector<Record> formats = [] {
        std::vector<Record> made;
        for (uint16_t channels = 1; channels <= kWmaMaxChannels; ++channels) {
            for (uint32_t rate : kWmaRates) {
                // The encoder's frame: 512 samples up to 16 kHz, 1024 up to
                // 22.05 kHz, 2048 above; a block holds one frame's bits.
                const uint64_t frame = rate <= 16000 ? 512 : rate <= 22050 ? 1024 : 2048;
                for (uint32_t kbps : kWmaKbps) {
                    // Bits per second times the frame's duration, in bytes and rounded down: 128
                    // kbit/s at 44100 Hz gives 128000 * 2048 / 352800 = 743. The channel count
                    // plays no part, because the bit rate covers all channels together.
                    const uint64_t align = kbps * 1000ull * frame / (rate * 8ull);
                    // Extra data: no first flags, second flags 1 (the
                    // encoder's), four zero bytes.
                    made.push_back(record(kWaveFormatWmaudio2, channels, rate, kbps * 125,
                                          static_cast<uint16_t>(align), 16, {0, 0, 1}, 4));
                }
            }
        }
        return made;
    }();
    return formats;
}

// The makers run in the order written, which is the order callers see; a new driver's place in
// this list is its place in the enumeration.
const std::vector<AcmDriverDefinition>& platformDrivers() {
    static const std::vector<AcmDriverDefinition> drivers = {
        pcmConverter(), msAdpcm(), imaAdpcm(), g711(), gsm610(), mpegAudio(), wmaudio2(),
    };
    return drivers;
}
