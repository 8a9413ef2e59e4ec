// lame_enc.so: the Blade encoder interface of blade_enc.h on libmp3lame.
#include <errno.h>
#include <fcntl.h>
#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "blade_enc.h"

namespace {

// The nine sampling rates of MPEG-1, MPEG-2 and MPEG-2.5 audio. configure keeps an input rate as
// the output rate only when it is one of them.
bool isMpegRate(uint32_t rate) {
    switch (rate) {
        case 8000:
        case 11025:
        case 12000:
        case 16000:
        case 22050:
        case 24000:
        case 32000:
        case 44100:
        case 48000:
            return true;
        default:
            return false;
    }
}

constexpr uint8_t kInterfaceMajor = 1;
constexpr uint8_t kInterfaceMinor = 32;
// lame_encode_flush needs this much room whatever the chunk size.
constexpr uint32_t kFlushRoom = 7200;

// One open encoder; its address is the handle the caller holds. beInitStream creates it and
// beCloseStream frees it together with the LAME state it owns.
struct BladeStream {
    lame_global_flags* lame = nullptr;
    int channels = 2;
    // Both the room advised to the caller and the limit passed to LAME, so an output buffer must
    // really hold this many bytes.
    uint32_t bufferSize = 0;
    // Set once the encoder is flushed; from then on only beCloseStream accepts the handle.
    bool finished = false;
};

// The tag frame of the last stream that ended, for beWriteVBRHeader, which
// is given only a file name.
enum class TagSlot { Empty, NoTag, Tag };

// State shared by the whole process. The lock guards the set and the tag, not the encoding itself.
// There is one tag slot, so a file must be patched before another stream ends and replaces it.
struct Registry {
    std::mutex lock;
    std::unordered_set<BladeStream*> streams;
    TagSlot slot = TagSlot::Empty;
    std::vector<uint8_t> tag;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The stream behind a handle, or null when the handle is not a live stream.
BladeStream* lookUp(HBE_STREAM handle) {
    // The handle is only compared with the known addresses, never dereferenced, so a closed or
    // foreign pointer can be tested. The lock is released on return: the caller must not close a
    // stream while another call is using it.
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto* stream = static_cast<BladeStream*>(handle);
    return r.streams.count(stream) != 0 ? stream : nullptr;
}

// The settings both record forms come down to.
struct Settings {
    uint32_t sampleRate = 0;
    uint32_t resampleRate = 0;
    int32_t mode = BE_MP3_MODE_JSTEREO;
    uint32_t bitrate = 0;
    uint32_t maxBitrate = 0;
    int32_t preset = LQP_NORMAL_QUALITY;
    bool privateBit = false;
    bool crc = false;
    bool copyright = false;
    bool original = false;
    bool writeVbrHeader = false;
    bool enableVbr = false;
    int32_t vbrQuality = 0;
    uint32_t abrBps = 0;
    int32_t vbrMethod = VBR_METHOD_DEFAULT;
    bool noReservoir = false;
    bool strictIso = false;
    uint16_t quality = 0;
};

// Reads the caller's record, no further than its form allows.
bool readSettings(const BE_CONFIG* config, Settings* s) {
    if (config->dwConfig == BE_CONFIG_LAME) {
        // Only the bytes the caller says it filled are read; the rest is zero.
        BE_CONFIG c;
        std::memset(&c, 0, sizeof c);
        uint32_t size = 0;
        // dwStructSize lies at byte 8, after dwConfig and dwStructVersion of 4 bytes each. It is
        // copied because the record may be unaligned. A size of 100 takes over 100 bytes; one
        // above 331 is cut to 331.
        std::memcpy(&size, reinterpret_cast<const uint8_t*>(config) + 8, sizeof size);
        std::memcpy(&c, config, std::min<uint32_t>(size, sizeof c));
        const auto& l = c.format.LHV1;
        s->sampleRate = l.dwSampleRate;
        s->resampleRate = l.dwReSampleRate;
        s->mode = l.nMode;
        s->bitrate = l.dwBitrate;
        s->maxBitrate = l.dwMaxBitrate;
        s->preset = l.nPreset;
        s->privateBit = l.bPrivate != 0;
        s->crc = l.bCRC != 0;
        s->copyright = l.bCopyright != 0;
        s->original = l.bOriginal != 0;
        s->writeVbrHeader = l.bWriteVBRHeader != 0;
        s->enableVbr = l.bEnableVBR != 0;
        s->vbrQuality = l.nVBRQuality;
        s->abrBps = l.dwVbrAbr_bps;
        s->vbrMethod = l.nVbrMethod;
        s->noReservoir = l.bNoRes != 0;
        s->strictIso = l.bStrictIso != 0;
        s->quality = l.nQuality;
        return true;
    }
    if (config->dwConfig == BE_CONFIG_MP3) {
        const auto& m = config->format.mp3;
        s->sampleRate = m.dwSampleRate;
        s->mode = m.byMode;
        s->bitrate = m.wBitrate;
        s->privateBit = m.bPrivate != 0;
        s->crc = (m.bCRC & 1) != 0;
        // Example: 0x3201 in bCRC means CRC on, preset 2 and a VBR field of 3, hence quality 2. A
        // VBR field of 0 gives quality -1, which is not used because enableVbr is then false.
        s->preset = (m.bCRC >> 8) & 0xF;
        const int32_t vbr = (m.bCRC >> 12) & 0xF;
        s->enableVbr = vbr != 0;
        s->vbrQuality = vbr - 1;
        s->copyright = m.bCopyright != 0;
        s->original = m.bOriginal != 0;
        return true;
    }
    return false;
}

// The channel count is set along with the mode because beInitStream reads it back to size the
// chunks and to choose the encoding call.
bool setMono(lame_global_flags* g) {
    return lame_set_mode(g, MONO) == 0 && lame_set_num_channels(g, 1) == 0;
}

// Runs after the caller's own mode and rate settings, so a preset overrides them. lame_set_preset
// returns the preset it applied; any other value counts as a refusal.
bool applyPreset(lame_global_flags* g, const Settings& s) {
    const auto abr = [](uint32_t kbps) {
        return static_cast<int>(std::clamp<uint32_t>(kbps, 8, 320));
    };
    switch (s.preset) {
        case LQP_NOPRESET:
        case LQP_NORMAL_QUALITY:
            return true;
        case LQP_LOW_QUALITY:
            return lame_set_quality(g, 9) == 0;
        case LQP_HIGH_QUALITY:
            return lame_set_quality(g, 2) == 0;
        case LQP_VERYHIGH_QUALITY:
            return lame_set_quality(g, 0) == 0;
        case LQP_VOICE_QUALITY:
        case LQP_VOICE:
            return setMono(g) && lame_set_preset(g, 56) == 56;
        case LQP_R3MIX:
            return lame_set_preset(g, R3MIX) == R3MIX;
        case LQP_STANDARD:
            return lame_set_preset(g, STANDARD) == STANDARD;
        case LQP_FAST_STANDARD:
            return lame_set_preset(g, STANDARD_FAST) == STANDARD_FAST;
        case LQP_EXTREME:
            return lame_set_preset(g, EXTREME) == EXTREME;
        case LQP_FAST_EXTREME:
            return lame_set_preset(g, EXTREME_FAST) == EXTREME_FAST;
        case LQP_INSANE:
            return lame_set_preset(g, INSANE) == INSANE;
        case LQP_MEDIUM:
            return lame_set_preset(g, MEDIUM) == MEDIUM;
        case LQP_FAST_MEDIUM:
            return lame_set_preset(g, MEDIUM_FAST) == MEDIUM_FAST;
        case LQP_ABR: {
            // The bit rate is cut to whole kbit/s and then held within 8 to 320: 128500 bit/s
            // gives 128, and 0 gives 8.
            const int kbps = abr(s.abrBps / 1000);
            return lame_set_preset(g, kbps) == kbps;
        }
        case LQP_CBR: {
            const int kbps = abr(s.bitrate);
            // LAME treats a preset number from 8 to 320 as an average bit rate, so VBR has to be
            // switched off after it and the constant rate set.
            return lame_set_preset(g, kbps) == kbps && lame_set_VBR(g, vbr_off) == 0 &&
                   lame_set_brate(g, kbps) == 0;
        }
        case LQP_PHONE:
            return setMono(g) && lame_set_preset(g, 16) == 16;
        case LQP_SW:
            return setMono(g) && lame_set_preset(g, 24) == 24;
        case LQP_AM:
            return setMono(g) && lame_set_preset(g, 40) == 40;
        case LQP_FM:
        case LQP_RADIO:
        case LQP_TAPE:
            return lame_set_preset(g, 112) == 112;
        case LQP_HIFI:
            return lame_set_preset(g, 160) == 160;
        case LQP_CD:
            return lame_set_preset(g, 192) == 192;
        case LQP_STUDIO:
            return lame_set_preset(g, 256) == 256;
        default:
            return false;
    }
}

// The new and MTRH methods both select LAME's vbr_mtrh. For an unknown number *mode is left unset,
// so the result must be checked first.
bool vbrModeOf(int32_t method, vbr_mode* mode) {
    switch (method) {
        case VBR_METHOD_NONE:
            *mode = vbr_off;
            return true;
        case VBR_METHOD_DEFAULT:
            *mode = vbr_default;
            return true;
        case VBR_METHOD_OLD:
            *mode = vbr_rh;
            return true;
        case VBR_METHOD_NEW:
        case VBR_METHOD_MTRH:
            *mode = vbr_mtrh;
            return true;
        case VBR_METHOD_ABR:
            *mode = vbr_abr;
            return true;
        default:
            return false;
    }
}

// Everything up to lame_init_params; false when a setting is refused.
bool configure(lame_global_flags* g, const Settings& s) {
    if (s.sampleRate == 0 || lame_set_in_samplerate(g, static_cast<int>(s.sampleRate)) != 0) {
        return false;
    }
    // The encoder writes a tag frame by default; this interface only on request.
    lame_set_bWriteVbrTag(g, 0);
    // Presets numbered below 6 leave mode, VBR and bit rate to the caller's fields. From
    // LQP_STANDARD up this block is skipped and the preset decides, with LQP_ABR and LQP_CBR
    // taking their rate from the record.
    if (s.preset < LQP_STANDARD) {
        if (s.mode < BE_MP3_MODE_STEREO || s.mode > BE_MP3_MODE_MONO ||
            lame_set_mode(g, static_cast<MPEG_mode>(s.mode)) != 0 ||
            lame_set_num_channels(g, s.mode == BE_MP3_MODE_MONO ? 1 : 2) != 0) {
            return false;
        }
        if (s.enableVbr) {
            vbr_mode method;
            if (!vbrModeOf(s.vbrMethod, &method)) {
                return false;
            }
            lame_set_VBR_q(g, s.vbrQuality);
            lame_set_VBR(g, method);
        } else {
            lame_set_VBR(g, vbr_off);
        }
        if (s.bitrate > 0 && lame_set_brate(g, static_cast<int>(s.bitrate)) != 0) {
            return false;
        }
        // An average rate replaces whichever VBR or constant mode was chosen above. Here it is
        // rounded, not cut: 128500 bit/s gives 129 kbit/s.
        if (s.abrBps > 0) {
            lame_set_VBR(g, vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(
                g, static_cast<int>(std::clamp<uint32_t>((s.abrBps + 500) / 1000, 8, 320)));
        }
    }
    if (!applyPreset(g, s)) {
        return false;
    }
    // No resample rate asked: keep the input's rate where MPEG audio has it,
    // rather than let the encoder lower it for low bit rates.
    const uint32_t outRate = s.resampleRate > 0         ? s.resampleRate
                             : isMpegRate(s.sampleRate) ? s.sampleRate
                                                        : 0;
    // Zero leaves the choice to LAME. An input of 44100 Hz stays at 44100, while 96000 Hz without
    // a resample rate is left for the encoder to lower.
    if (outRate > 0 && lame_set_out_samplerate(g, static_cast<int>(outRate)) != 0) {
        return false;
    }
    // Needed for the presets from LQP_STANDARD up, for which the block that reads the mode was
    // skipped.
    if (s.mode == BE_MP3_MODE_MONO && !setMono(g)) {
        return false;
    }
    lame_set_strict_ISO(g, s.strictIso ? 1 : 0);
    lame_set_copyright(g, s.copyright ? 1 : 0);
    lame_set_original(g, s.original ? 1 : 0);
    lame_set_error_protection(g, s.crc ? 1 : 0);
    lame_set_extension(g, s.privateBit ? 1 : 0);
    if (s.bitrate > 0) {
        lame_set_VBR_min_bitrate_kbps(g, static_cast<int>(s.bitrate));
    }
    if (s.maxBitrate > 0) {
        lame_set_VBR_max_bitrate_kbps(g, static_cast<int>(s.maxBitrate));
    }
    if (s.noReservoir) {
        lame_set_disable_reservoir(g, 1);
    }
    lame_set_bWriteVbrTag(g, s.writeVbrHeader ? 1 : 0);
    const uint8_t low = static_cast<uint8_t>(s.quality & 0xFF);
    const uint8_t high = static_cast<uint8_t>(s.quality >> 8);
    // For 0xFD02 the low byte is 0x02 and its complement 0xFD matches the high byte, so quality 2
    // is set, over the preset's own. A zeroed field does not match and changes nothing. The cast
    // matters because ~low is computed as an int.
    if (high == static_cast<uint8_t>(~low) && lame_set_quality(g, low) != 0) {
        return false;
    }
    // Must come last: LAME works out its final parameters here, and the frame size and output rate
    // that beInitStream asks for depend on them.
    return lame_init_params(g) >= 0;
}

// Writes all of count bytes at offset; false on any failure.
bool writeAt(int fd, const uint8_t* data, size_t count, off_t offset) {
    // pwrite may store only part of the data, so the loop moves on by what was written. A result
    // of 0 counts as a failure, or the loop could run forever.
    while (count > 0) {
        const ssize_t n = pwrite(fd, data, count, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// Returns the bytes read, fewer than count at the end of the file or on an error; callers compare
// the result with what they asked for.
size_t readAt(int fd, uint8_t* data, size_t count, off_t offset) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, data + got, count - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got;
}

// An MPEG audio frame starts with eleven set bits: FF FB passes, FF 1F does not. Two bytes must be
// readable at p.
bool isFrameSync(const uint8_t* p) {
    return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0;
}

BE_ERR patchFirstFrame(const char* fileName, const std::vector<uint8_t>& tag) {
    const int fd = open(fileName, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    BE_ERR result = BE_ERR_SUCCESSFUL;
    uint8_t head[10];
    off_t offset = 0;
    // With size bytes 00 00 02 01 the tag holds 2 * 128 + 1 = 257 bytes, so the first frame starts
    // at 267, or at 277 with a footer. A file without such a tag is patched at 0.
    if (readAt(fd, head, sizeof head, 0) == sizeof head && std::memcmp(head, "ID3", 3) == 0) {
        // An ID3v2 tag in front: its size is syncsafe, without the 10-byte
        // header and the optional 10-byte footer.
        offset = ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 |
                  (head[9] & 0x7F)) +
                 10;
        if ((head[5] & 0x10) != 0) {
            offset += 10;
        }
    }
    // The reserved frame must be there, and exactly as long as the tag: the
    // next frame (or the end of the file) follows it.
    uint8_t sync[2];
    const off_t after = offset + static_cast<off_t>(tag.size());
    const size_t tail = readAt(fd, sync, sizeof sync, after);
    // Both ends are checked before a byte is written. A tail of 0 bytes means the file ends with
    // the reserved frame; a single byte cannot be a frame and is refused.
    if (readAt(fd, head, 2, offset) != 2 || !isFrameSync(head) ||
        (tail != 0 && (tail != 2 || !isFrameSync(sync)))) {
        result = BE_ERR_INVALID_FORMAT;
    } else if (!writeAt(fd, tag.data(), tag.size(), offset)) {
        result = BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    // A write error may show up only at close, so it is reported too, but it never hides an
    // earlier result.
    if (close(fd) != 0 && result == BE_ERR_SUCCESSFUL) {
        result = BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    return result;
}

// Compares at steps of three letters: "Apr" matches at offset 9, where i is 3, and gives 4. Text
// that matches no month gives 0.
uint8_t monthOf(const char* date) {
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(date, kMonths + 3 * i, 3) == 0) {
            return static_cast<uint8_t>(i + 1);
        }
    }
    return 0;
}

}  // namespace

extern "C" {

// The three outputs are written only on success. Until the stream is registered, each failure path
// has to free what was made so far; afterwards beCloseStream does.
BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize,
                    HBE_STREAM* stream) {
    if (config == nullptr || samples == nullptr || bufferSize == nullptr || stream == nullptr) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    Settings settings;
    if (!readSettings(config, &settings)) {
        return BE_ERR_INVALID_FORMAT;
    }
    lame_global_flags* g = lame_init();
    if (g == nullptr) {
        return BE_ERR_NO_MORE_HANDLES;
    }
    if (!configure(g, settings)) {
        lame_close(g);
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    auto* s = new (std::nothrow) BladeStream;
    if (s == nullptr) {
        lame_close(g);
        return BE_ERR_NO_MORE_HANDLES;
    }
    s->lame = g;
    // Read back from LAME rather than taken from the settings, since a preset such as LQP_VOICE
    // may have switched the encoder to mono.
    s->channels = lame_get_num_channels(g);
    const uint32_t frameSize = static_cast<uint32_t>(lame_get_framesize(g));
    const uint32_t inRate = static_cast<uint32_t>(lame_get_in_samplerate(g));
    const uint32_t outRate = static_cast<uint32_t>(lame_get_out_samplerate(g));
    // Output samples per chunk: more than the input's when the encoder upsamples.
    uint64_t produced = frameSize;
    // From 44100 to 48000 Hz a frame of 1152 samples becomes 1254, rounded up. The 64-bit product
    // cannot overflow at such rates.
    if (outRate > inRate && inRate > 0) {
        produced = (produced * outRate + inRate - 1) / inRate;
    }
    // LAME's worst case is 1.25 bytes per sample plus the fixed room: 1152 samples need 1440 +
    // 7200 = 8640 bytes, and 1254 need 8768.
    s->bufferSize = static_cast<uint32_t>((produced * 5 + 3) / 4) + kFlushRoom;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        // The insertion may allocate and throw, and no exception may leave through the C
        // interface.
        try {
            r.streams.insert(s);
        } catch (const std::bad_alloc&) {
            lame_close(g);
            delete s;
            return BE_ERR_NO_MORE_HANDLES;
        }
    }
    *samples = frameSize * static_cast<uint32_t>(s->channels);
    *bufferSize = s->bufferSize;
    *stream = s;
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM handle, uint32_t count, const int16_t* pcm, uint8_t* output,
                     uint32_t* written) {
    BladeStream* s = lookUp(handle);
    if (s == nullptr || s->finished) {
        return BE_ERR_INVALID_HANDLE;
    }
    if (written == nullptr || output == nullptr || (pcm == nullptr && count > 0)) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    *written = 0;
    // count covers all channels, so 2304 stereo samples are 1152 frames; a sample left over from
    // an incomplete frame is dropped.
    const int frames = static_cast<int>(count / static_cast<uint32_t>(s->channels));
    if (frames == 0) {
        return BE_ERR_SUCCESSFUL;
    }
    // The room is the one beInitStream advised; libmp3lame stops short of it.
    const int n =
        s->channels == 1
            ? lame_encode_buffer(s->lame, pcm, pcm, frames, output, static_cast<int>(s->bufferSize))
            : lame_encode_buffer_interleaved(s->lame, const_cast<int16_t*>(pcm), frames, output,
                                             static_cast<int>(s->bufferSize));
    if (n < 0) {
        return BE_ERR_BUFFER_TOO_SMALL;
    }
    *written = static_cast<uint32_t>(n);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beDeinitStream(HBE_STREAM handle, uint8_t* output, uint32_t* written) {
    BladeStream* s = lookUp(handle);
    if (s == nullptr || s->finished) {
        return BE_ERR_INVALID_HANDLE;
    }
    if (written == nullptr || output == nullptr) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    *written = 0;
    const int n = lame_encode_flush(s->lame, output, static_cast<int>(s->bufferSize));
    if (n < 0) {
        return BE_ERR_BUFFER_TOO_SMALL;
    }
    // Set only after a successful flush, so a call that failed before this point leaves the handle
    // usable.
    s->finished = true;
    *written = static_cast<uint32_t>(n);

    // The tag can be complete only now that every frame is counted. A size of
    // 0 means the encoder reserved no tag frame: one at a low constant bit
    // rate is too small to hold the tag.
    std::vector<uint8_t> tag;
    // Asked with no buffer, LAME returns the size the tag frame needs; the second call below fills
    // it in.
    const size_t size =
        lame_get_bWriteVbrTag(s->lame) != 0 ? lame_get_lametag_frame(s->lame, nullptr, 0) : 0;
    if (size > 0) {
        try {
            tag.resize(size);
        } catch (const std::bad_alloc&) {
            return BE_ERR_NO_MORE_HANDLES;
        }
        if (lame_get_lametag_frame(s->lame, tag.data(), size) != size) {
            tag.clear();
        }
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // NoTag makes beWriteVBRHeader succeed without touching a file. A tag that could not be
    // fetched leaves the slot Empty, which that call reports as an error.
    r.slot = size == 0 ? TagSlot::NoTag : tag.empty() ? TagSlot::Empty : TagSlot::Tag;
    r.tag.swap(tag);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beCloseStream(HBE_STREAM handle) {
    auto* s = static_cast<BladeStream*>(handle);
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        // Erasing first means that only a registered stream is freed, and only once: a second
        // close finds nothing and returns BE_ERR_INVALID_HANDLE.
        if (r.streams.erase(s) == 0) {
            return BE_ERR_INVALID_HANDLE;
        }
    }
    lame_close(s->lame);
    delete s;
    return BE_ERR_SUCCESSFUL;
}

void beVersion(BE_VERSION* version) {
    if (version == nullptr) {
        return;
    }
    // Fields not filled below, such as byMMXEnabled and the reserved bytes, stay 0.
    std::memset(version, 0, sizeof *version);
    version->byDLLMajorVersion = kInterfaceMajor;
    version->byDLLMinorVersion = kInterfaceMinor;
    lame_version_t lame;
    get_lame_version_numerical(&lame);
    version->byMajorVersion = static_cast<uint8_t>(lame.major);
    version->byMinorVersion = static_cast<uint8_t>(lame.minor);
    version->byAlphaLevel = static_cast<uint8_t>(lame.alpha);
    version->byBetaLevel = static_cast<uint8_t>(lame.beta);
    // __DATE__ reads "Mmm dd yyyy".
    const char* date = __DATE__;
    version->byMonth = monthOf(date);
    // The day starts at offset 4 and is padded with a blank below 10, which atoi skips; it stops
    // at the blank before the year at offset 7.
    version->byDay = static_cast<uint8_t>(std::atoi(date + 4));
    version->wYear = static_cast<uint16_t>(std::atoi(date + 7));
    std::snprintf(version->zHomepage, sizeof version->zHomepage, "%s", get_lame_url());
}

BE_ERR beWriteVBRHeader(const char* fileName) {
    std::vector<uint8_t> tag;
    TagSlot slot;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        slot = r.slot;
        // Takes the tag out under the lock and patches the file after releasing it. The slot is
        // emptied whatever follows, so a second call without another ended stream fails.
        tag.swap(r.tag);
        r.slot = TagSlot::Empty;
    }
    if (slot == TagSlot::NoTag) {
        return BE_ERR_SUCCESSFUL;
    }
    if (slot == TagSlot::Empty || fileName == nullptr) {
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    return patchFirstFrame(fileName, tag);
}

}  // extern "C"
