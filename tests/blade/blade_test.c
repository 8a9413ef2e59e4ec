/* lame_enc.so on its own, as a C caller uses it: the record layout, the
 * chunk and buffer sizes, the frames beDeinitStream returns, the tag frame
 * beWriteVBRHeader writes. Also compiled with -m32 for the layout checks. */
#define _GNU_SOURCE
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "blade_enc.h"

/* Stops the compilation when a field is not at the given offset; the message is the type and field
   joined, as in "BE_CONFIG.dwConfig". */
#define LAYOUT(type, field, offset) \
    _Static_assert(offsetof(type, field) == (offset), #type "." #field)

/* An odd size leaves no room for padding at the end: with 4-byte alignment 331 would become 332. */
_Static_assert(sizeof(BE_CONFIG) == 331, "BE_CONFIG size");
_Static_assert(sizeof(BE_VERSION) == 265, "BE_VERSION size");
LAYOUT(BE_CONFIG, dwConfig, 0);
/* Both record forms begin at offset 4, right after dwConfig, which tells them apart. */
LAYOUT(BE_CONFIG, format.LHV1.dwStructVersion, 4);
LAYOUT(BE_CONFIG, format.LHV1.dwStructSize, 8);
LAYOUT(BE_CONFIG, format.LHV1.dwSampleRate, 12);
LAYOUT(BE_CONFIG, format.LHV1.dwReSampleRate, 16);
LAYOUT(BE_CONFIG, format.LHV1.nMode, 20);
LAYOUT(BE_CONFIG, format.LHV1.dwBitrate, 24);
LAYOUT(BE_CONFIG, format.LHV1.dwMaxBitrate, 28);
LAYOUT(BE_CONFIG, format.LHV1.nPreset, 32);
LAYOUT(BE_CONFIG, format.LHV1.dwMpegVersion, 36);
LAYOUT(BE_CONFIG, format.LHV1.dwPsyModel, 40);
LAYOUT(BE_CONFIG, format.LHV1.dwEmphasis, 44);
LAYOUT(BE_CONFIG, format.LHV1.bPrivate, 48);
LAYOUT(BE_CONFIG, format.LHV1.bCRC, 52);
LAYOUT(BE_CONFIG, format.LHV1.bCopyright, 56);
LAYOUT(BE_CONFIG, format.LHV1.bOriginal, 60);
LAYOUT(BE_CONFIG, format.LHV1.bWriteVBRHeader, 64);
LAYOUT(BE_CONFIG, format.LHV1.bEnableVBR, 68);
LAYOUT(BE_CONFIG, format.LHV1.nVBRQuality, 72);
LAYOUT(BE_CONFIG, format.LHV1.dwVbrAbr_bps, 76);
LAYOUT(BE_CONFIG, format.LHV1.nVbrMethod, 80);
LAYOUT(BE_CONFIG, format.LHV1.bNoRes, 84);
LAYOUT(BE_CONFIG, format.LHV1.bStrictIso, 88);
LAYOUT(BE_CONFIG, format.LHV1.nQuality, 92);
/* nQuality takes two bytes, so the reserved bytes begin at 94. */
LAYOUT(BE_CONFIG, format.LHV1.btReserved, 94);
LAYOUT(BE_CONFIG, format.mp3.dwSampleRate, 4);
LAYOUT(BE_CONFIG, format.mp3.byMode, 8);
/* byMode takes a single byte, which puts wBitrate at an odd offset and the four flags after it off
   their natural alignment. This holds only while the record is packed. */
LAYOUT(BE_CONFIG, format.mp3.wBitrate, 9);
LAYOUT(BE_CONFIG, format.mp3.bPrivate, 11);
LAYOUT(BE_CONFIG, format.mp3.bCRC, 15);
LAYOUT(BE_CONFIG, format.mp3.bCopyright, 19);
LAYOUT(BE_CONFIG, format.mp3.bOriginal, 23);
LAYOUT(BE_VERSION, wYear, 6);
LAYOUT(BE_VERSION, zHomepage, 8);
LAYOUT(BE_VERSION, byAlphaLevel, 137);
LAYOUT(BE_VERSION, byMMXEnabled, 139);
LAYOUT(BE_VERSION, btReserved, 140);

/* Counted up by CHECK; main turns a count above zero into a failing exit status. */
static int failures = 0;

/* Reports a failed condition and carries on, so one run can show several failures. Code after a
   CHECK therefore runs even when the condition was false. The do-while makes the macro a single
   statement. */
#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

/* A valid constant bit rate setup to start from. Zeroing leaves VBR, the tag and resampling off,
   and each test then changes the fields it is about. */
static BE_CONFIG lameConfig(uint32_t rate, int32_t mode, uint32_t kbps) {
    BE_CONFIG c;
    memset(&c, 0, sizeof c);
    c.dwConfig = BE_CONFIG_LAME;
    c.format.LHV1.dwStructVersion = CURRENT_STRUCT_VERSION;
    c.format.LHV1.dwStructSize = CURRENT_STRUCT_SIZE;
    c.format.LHV1.dwSampleRate = rate;
    c.format.LHV1.nMode = mode;
    c.format.LHV1.dwBitrate = kbps;
    c.format.LHV1.nPreset = LQP_LOW_QUALITY;
    return c;
}

/* A tone with a little noise, interleaved. */
static int16_t* makeTone(uint32_t frames, int channels, uint32_t rate) {
    int16_t* pcm = malloc(sizeof(int16_t) * frames * (size_t)channels);
    /* The fixed seed gives the same samples on every run, which testFlushedFramesInFile needs to
       compare two encodings. */
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            /* The product wraps at 32 bits, as unsigned arithmetic may. The low bits of such a
               generator repeat quickly, so the noise is taken from bit 16 upwards. */
            noise = noise * 1103515245u + 12345u;
            const double t = (double)i / rate;
            /* The channels get different pitches, 440 and 550 Hz, so stereo is not one signal
               twice. The noise adds -512 to 511, which keeps the sum within about 8512 and well
               inside int16_t. */
            const double v = 8000.0 * sin(2 * M_PI * (440.0 + 110.0 * c) * t) +
                             (double)((noise >> 16) & 0x3FF) - 512.0;
            pcm[(size_t)i * (size_t)channels + (size_t)c] = (int16_t)v;
        }
    }
    return pcm;
}

/* What an MPEG audio file holds: its frames, found by walking the headers. */
struct Scan {
    long firstFrame; /* offset of the first frame, -1 when none */
    int frames;
    int samplesPerFrame;
};

/* Works out a frame's length in bytes from its four header bytes, or gives -1 when they are not a
   usable header. At 128 kbit/s and 44100 Hz, 144000 * 128 / 44100 gives 417, or 418 with the
   padding byte. */
static int frameLength(const uint8_t* h) {
    static const int kbps1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                  112, 128, 160, 192, 224, 256, 320, 0};
    static const int kbps2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    /* Eleven set bits mark the start of a frame, and layer bits of 01 mean layer III. */
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1) {
        return -1; /* not a layer III header */
    }
    const int version = (h[1] >> 3) & 3; /* 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5 */
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    /* Version 1 is reserved, bit rate index 15 is invalid, and index 0 is the free format, whose
       header does not tell the length. */
    if (version == 1 || rates[rateIndex] == 0 || bitrateIndex == 0 || bitrateIndex == 15) {
        return -1;
    }
    /* MPEG-2 has half the MPEG-1 rates and MPEG-2.5 a quarter: index 0 means 44100, 22050 or 11025
       Hz. */
    const int rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int padding = (h[2] >> 1) & 1;
    if (version == 3) {
        return 144000 * kbps1[bitrateIndex] / rate + padding;
    }
    /* These versions have 576 samples a frame instead of 1152, hence half the factor used for
       MPEG-1. */
    return 72000 * kbps2[bitrateIndex] / rate + padding;
}

/* Steps from header to header by each frame's length. It stops at the first bytes that are not a
   frame, so the count covers one unbroken run, a tag frame included. */
static struct Scan scan(const uint8_t* data, long size) {
    struct Scan s = {-1, 0, 0};
    long p = 0;
    if (size >= 10 && memcmp(data, "ID3", 3) == 0) {
        /* The tag size has seven bits in each byte and leaves out the tag's own 10-byte header: 00
           00 02 2C is 2 * 128 + 44 = 300, so the first frame is looked for at 310. */
        p = ((data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 |
             (data[9] & 0x7F)) +
            10;
    }
    while (p + 4 <= size) {
        const int n = frameLength(data + p);
        /* A frame cut off by the end of the file is not counted. */
        if (n <= 0 || p + n > size) {
            break;
        }
        if (s.firstFrame < 0) {
            s.firstFrame = p;
            s.samplesPerFrame = ((data[p + 1] >> 3) & 3) == 3 ? 1152 : 576;
        }
        ++s.frames;
        p += n;
    }
    return s;
}

/* Gives the whole file in a block the caller frees. When the file cannot be opened the result is
   NULL and the size 0; a short read also sets the size to 0 but still returns the block. */
static uint8_t* readAll(const char* path, long* size) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) {
        *size = 0;
        return NULL;
    }
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    /* The extra byte keeps an empty file from asking malloc for nothing. */
    uint8_t* data = malloc((size_t)*size + 1);
    if (fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        *size = 0;
    }
    fclose(f);
    return data;
}

/* Reads the big-endian numbers of the Xing and Info tags. The casts come before the shifts so that
   a first byte of 0x80 or more does not reach a sign bit. */
static uint32_t be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* Encodes `frames` frames of a tone into path, after `prefix` bytes written
 * first; keepFlush false drops what beDeinitStream returns. Returns the
 * result of beWriteVBRHeader when callTag is set, else 0. */
static BE_ERR encodeFile(const char* path, const BE_CONFIG* config, uint32_t frames,
                         const uint8_t* prefix, size_t prefixSize, int keepFlush, int callTag,
                         uint32_t* flushed) {
    uint32_t samples = 0;
    uint32_t bufferSize = 0;
    HBE_STREAM stream = NULL;
    CHECK(beInitStream(config, &samples, &bufferSize, &stream) == BE_ERR_SUCCESSFUL);
    /* Every mode but mono takes two interleaved channels, dual channel included. */
    const int channels = config->format.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    int16_t* pcm = makeTone(frames, channels, config->format.LHV1.dwSampleRate);
    uint8_t* out = malloc(bufferSize);
    FILE* f = fopen(path, "wb");
    CHECK(f != NULL);
    if (prefixSize > 0) {
        fwrite(prefix, 1, prefixSize, f);
    }
    /* beEncodeChunk counts samples over all channels, so a stereo frame counts as two. */
    const uint32_t total = frames * (uint32_t)channels;
    for (uint32_t done = 0; done < total;) {
        /* The last chunk holds what is left and may be shorter than the size beInitStream gave. */
        const uint32_t count = total - done < samples ? total - done : samples;
        uint32_t written = 0;
        /* The encoder holds audio back, so a call may succeed with nothing written. */
        CHECK(beEncodeChunk(stream, count, pcm + done, out, &written) == BE_ERR_SUCCESSFUL);
        CHECK(written <= bufferSize);
        fwrite(out, 1, written, f);
        done += count;
    }
    uint32_t written = 0;
    /* Fetches the frames still held in the encoder, so it has to come before beCloseStream, which
       ends the handle. */
    CHECK(beDeinitStream(stream, out, &written) == BE_ERR_SUCCESSFUL);
    if (keepFlush) {
        fwrite(out, 1, written, f);
    }
    *flushed = written;
    CHECK(beCloseStream(stream) == BE_ERR_SUCCESSFUL);
    /* Closed before the tag is written: beWriteVBRHeader works on the file by name and would miss
       bytes still in the stdio buffer. */
    fclose(f);
    free(out);
    free(pcm);
    return callTag ? beWriteVBRHeader(path) : 0;
}

/* The chunk size counts samples over all channels. An MPEG-1 frame has 1152 for each channel, so
   stereo expects 2304 and mono 1152; at 22050 Hz and below a frame has 576, which gives 1152 and
   576. The expected buffer size follows the frame length and not the channels. */
static void testChunkSizes(void) {
    static const struct {
        uint32_t rate;
        int32_t mode;
        uint32_t kbps;
        uint32_t samples;
        uint32_t bufferSize;
    } cases[] = {
        {44100, BE_MP3_MODE_JSTEREO, 128, 2304, 8640},
        {48000, BE_MP3_MODE_STEREO, 192, 2304, 8640},
        {44100, BE_MP3_MODE_MONO, 64, 1152, 8640},
        {22050, BE_MP3_MODE_JSTEREO, 64, 1152, 7920},
        {16000, BE_MP3_MODE_MONO, 32, 576, 7920},
        {8000, BE_MP3_MODE_DUALCHANNEL, 32, 1152, 7920},
        /* A low bit rate keeps the input's rate (no resample rate asked). */
        {44100, BE_MP3_MODE_JSTEREO, 48, 2304, 8640},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        BE_CONFIG c = lameConfig(cases[i].rate, cases[i].mode, cases[i].kbps);
        uint32_t samples = 0;
        uint32_t bufferSize = 0;
        HBE_STREAM stream = NULL;
        CHECK(beInitStream(&c, &samples, &bufferSize, &stream) == BE_ERR_SUCCESSFUL);
        CHECK(samples == cases[i].samples);
        CHECK(bufferSize == cases[i].bufferSize);
        CHECK(beCloseStream(stream) == BE_ERR_SUCCESSFUL);
    }
    /* The older record form: mono at 22.05 kHz. */
    BE_CONFIG old;
    memset(&old, 0, sizeof old);
    old.dwConfig = BE_CONFIG_MP3;
    old.format.mp3.dwSampleRate = 22050;
    old.format.mp3.byMode = BE_MP3_MODE_MONO;
    old.format.mp3.wBitrate = 32;
    uint32_t samples = 0;
    uint32_t bufferSize = 0;
    HBE_STREAM stream = NULL;
    CHECK(beInitStream(&old, &samples, &bufferSize, &stream) == BE_ERR_SUCCESSFUL);
    CHECK(samples == 576 && bufferSize == 7920);
    CHECK(beCloseStream(stream) == BE_ERR_SUCCESSFUL);
}

/* The format cases each start from a valid setup and spoil one thing, so the error can be tied to
   it. An unknown record form is a format error, while a bad value inside a known form is a
   parameter error. */
static void testRefusals(void) {
    uint32_t samples = 0;
    uint32_t bufferSize = 0;
    HBE_STREAM stream = NULL;
    BE_CONFIG c = lameConfig(44100, BE_MP3_MODE_STEREO, 128);
    c.dwConfig = 7;
    CHECK(beInitStream(&c, &samples, &bufferSize, &stream) == BE_ERR_INVALID_FORMAT);
    c = lameConfig(44100, 4, 128);
    CHECK(beInitStream(&c, &samples, &bufferSize, &stream) == BE_ERR_INVALID_FORMAT_PARAMETERS);
    c = lameConfig(0, BE_MP3_MODE_STEREO, 128);
    CHECK(beInitStream(&c, &samples, &bufferSize, &stream) == BE_ERR_INVALID_FORMAT_PARAMETERS);
    c = lameConfig(44100, BE_MP3_MODE_STEREO, 128);
    c.format.LHV1.bEnableVBR = 1;
    c.format.LHV1.nVbrMethod = 9;
    CHECK(beInitStream(&c, &samples, &bufferSize, &stream) == BE_ERR_INVALID_FORMAT_PARAMETERS);
    /* A record that says it is 12 bytes long: the rate beyond it reads as 0. */
    c = lameConfig(44100, BE_MP3_MODE_STEREO, 128);
    /* dwSampleRate begins at offset 12 of BE_CONFIG, so it is the first field left out, and the
       refusal is the same as for a rate of 0. */
    c.format.LHV1.dwStructSize = 12;
    CHECK(beInitStream(&c, &samples, &bufferSize, &stream) == BE_ERR_INVALID_FORMAT_PARAMETERS);

    /* Its address is a valid pointer but no stream that beInitStream gave out, so every call has
       to refuse it, as it does NULL. */
    int dummy = 0;
    uint8_t out[16];
    uint32_t written = 0;
    CHECK(beEncodeChunk(&dummy, 0, NULL, out, &written) == BE_ERR_INVALID_HANDLE);
    CHECK(beDeinitStream(&dummy, out, &written) == BE_ERR_INVALID_HANDLE);
    CHECK(beCloseStream(&dummy) == BE_ERR_INVALID_HANDLE);
    CHECK(beCloseStream(NULL) == BE_ERR_INVALID_HANDLE);
}

static void testVersion(void) {
    BE_VERSION v;
    /* Filled with a non-zero pattern so that reserved bytes beVersion does not write show up in
       the last check. */
    memset(&v, 0xAA, sizeof v);
    beVersion(&v);
    CHECK(v.byDLLMajorVersion == 1);
    CHECK(v.byMajorVersion == 3);
    CHECK(v.byMonth >= 1 && v.byMonth <= 12);
    CHECK(v.wYear >= 2024);
    /* The address must end inside its own array, or printing it would run on into the next fields. */
    CHECK(memchr(v.zHomepage, 0, sizeof v.zHomepage) != NULL);
    /* btReserved starts at 140 in a record of 265 bytes, so 124 is its last index. */
    CHECK(v.btReserved[0] == 0 && v.btReserved[124] == 0);
}

/* CBR: every frame at the bit rate, and the frames beDeinitStream returned
 * hold the end of the audio. */
static void testFlushedFramesInFile(const char* dir) {
    char full[512];
    char cut[512];
    snprintf(full, sizeof full, "%s/full.mp3", dir);
    snprintf(cut, sizeof cut, "%s/cut.mp3", dir);
    /* 44400 / 1152 is about 38.5, so the last audio frame is only partly filled by the input. */
    const uint32_t frames = 44100 + 300; /* not a whole number of MPEG frames */
    BE_CONFIG c = lameConfig(44100, BE_MP3_MODE_JSTEREO, 128);
    uint32_t flushed = 0;
    encodeFile(full, &c, frames, NULL, 0, 1, 0, &flushed);
    CHECK(flushed > 0);
    /* The same encoding again, without the final frames. flushed is overwritten, but equal input
       and settings should give an equal count, which the size check below relies on. */
    encodeFile(cut, &c, frames, NULL, 0, 0, 0, &flushed);
    long fullSize = 0;
    long cutSize = 0;
    uint8_t* a = readAll(full, &fullSize);
    uint8_t* b = readAll(cut, &cutSize);
    CHECK(fullSize == cutSize + (long)flushed);
    const struct Scan s = scan(a, fullSize);
    const struct Scan t = scan(b, cutSize);
    CHECK(s.firstFrame == 0);
    /* Every byte is a frame, and the frames reach past the input plus the
     * encoder's delay of 576 samples. */
    CHECK(s.frames * 417 <= fullSize && fullSize <= s.frames * 418);
    /* 44400 + 576 is 44976 samples. 39 frames hold 44928, so at least 40 are needed. */
    CHECK((uint32_t)(s.frames * s.samplesPerFrame) >= frames + 576);
    CHECK(t.frames < s.frames);
    /* No tag frame unless asked for. */
    CHECK(fullSize > 40 && memcmp(a + 36, "Xing", 4) != 0 && memcmp(a + 36, "Info", 4) != 0);
    /* No tag was asked for, so the call succeeds with nothing to do, and the file must stay the
       same byte for byte. */
    CHECK(beWriteVBRHeader(full) == BE_ERR_SUCCESSFUL);
    long again = 0;
    uint8_t* c2 = readAll(full, &again);
    CHECK(again == fullSize && memcmp(a, c2, (size_t)fullSize) == 0);
    free(a);
    free(b);
    free(c2);
}

/* VBR with a header: the tag frame replaces the reserved first frame, after
 * an ID3v2 tag when there is one, and counts every audio frame of the file. */
static void testVbrHeader(const char* dir) {
    /* The tag follows the 4-byte frame header and the side information, which is 32 bytes for
       MPEG-1 stereo and 17 for MPEG-1 mono or MPEG-2 stereo: hence 36 and 21. */
    static const struct {
        uint32_t rate;
        int32_t mode;
        size_t id3Padding; /* 0: no ID3v2 tag */
        long tagOffset;    /* of "Xing" inside the frame */
    } cases[] = {
        {44100, BE_MP3_MODE_JSTEREO, 0, 36},
        {44100, BE_MP3_MODE_MONO, 0, 21},
        {44100, BE_MP3_MODE_JSTEREO, 300, 36},
        {22050, BE_MP3_MODE_JSTEREO, 0, 21},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char path[512];
        snprintf(path, sizeof path, "%s/vbr%zu.mp3", dir, i);
        BE_CONFIG c = lameConfig(cases[i].rate, cases[i].mode, 32);
        /* With VBR on, the 32 kbit/s given above is the lower end of the range and this the upper. */
        c.format.LHV1.dwMaxBitrate = 256;
        c.format.LHV1.bEnableVBR = 1;
        c.format.LHV1.bWriteVBRHeader = 1;
        c.format.LHV1.nVBRQuality = 4;
        uint8_t id3[10 + 300];
        memset(id3, 0, sizeof id3);
        memcpy(id3, "ID3\x03\x00\x00", 6);
        /* Seven bits to a byte, as scan reads them: 300 becomes 2 and 44. Without padding the
           prefix size is 0 and none of id3 is written. */
        id3[8] = (uint8_t)(cases[i].id3Padding >> 7);
        id3[9] = (uint8_t)(cases[i].id3Padding & 0x7F);
        uint32_t flushed = 0;
        const BE_ERR r =
            encodeFile(path, &c, cases[i].rate * 2, id3,
                       cases[i].id3Padding > 0 ? 10 + cases[i].id3Padding : 0, 1, 1, &flushed);
        CHECK(r == BE_ERR_SUCCESSFUL);
        long size = 0;
        uint8_t* data = readAll(path, &size);
        const struct Scan s = scan(data, size);
        const long at = s.firstFrame + cases[i].tagOffset;
        CHECK(s.firstFrame == (cases[i].id3Padding > 0 ? 10 + (long)cases[i].id3Padding : 0));
        /* The frame count ends 12 bytes into the tag, within the 16 tested here. */
        CHECK(at + 16 < size && memcmp(data + at, "Xing", 4) == 0);
        /* Xing flags, then the frame count. */
        CHECK((be32(data + at + 4) & 1) != 0);
        /* The count leaves out the tag frame itself. */
        CHECK(be32(data + at + 8) == (uint32_t)s.frames - 1);
        CHECK(memmem(data + at, 200, "LAME", 4) != NULL);
        free(data);
        /* The tag went with that call. */
        CHECK(beWriteVBRHeader(path) == BE_ERR_INVALID_FORMAT_PARAMETERS);
    }
}

/* CBR with a header: the "Info" tag frame, at the bit rate, counts the audio
 * frames. Where a frame is too small to hold the tag the encoder reserves
 * none, and beWriteVBRHeader has nothing to write. */
static void testCbrInfoTag(const char* dir) {
    /* At 44100 Hz a frame has 417 bytes at 128 kbit/s and 1044 at 320, but only 104 at 32, which
       is the case expected to have no tag. */
    static const struct {
        uint32_t kbps;
        int tagged;
    } cases[] = {{128, 1}, {320, 1}, {32, 0}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char path[512];
        snprintf(path, sizeof path, "%s/cbr%zu.mp3", dir, i);
        BE_CONFIG c = lameConfig(44100, BE_MP3_MODE_JSTEREO, cases[i].kbps);
        c.format.LHV1.bWriteVBRHeader = 1;
        uint32_t flushed = 0;
        CHECK(encodeFile(path, &c, 44100, NULL, 0, 1, 1, &flushed) == BE_ERR_SUCCESSFUL);
        long size = 0;
        uint8_t* data = readAll(path, &size);
        const struct Scan s = scan(data, size);
        CHECK(s.firstFrame == 0 && size > 200);
        /* The length without padding. Each frame may be one byte longer, so the file size must lie
           between the two products; this holds the tag frame to the bit rate too. */
        const long frameSize = 144000L * (long)cases[i].kbps / 44100;
        CHECK(s.frames * frameSize <= size && size <= s.frames * (frameSize + 1));
        if (cases[i].tagged) {
            CHECK(memcmp(data + 36, "Info", 4) == 0);
            CHECK((be32(data + 40) & 1) != 0);
            CHECK(be32(data + 44) == (uint32_t)s.frames - 1);
            CHECK(memmem(data + 36, 200, "LAME", 4) != NULL);
        } else {
            /* The whole file is searched, so a tag in a later place would be noticed as well. */
            CHECK(memmem(data, (size_t)size, "Info", 4) == NULL);
            CHECK(memmem(data, (size_t)size, "Xing", 4) == NULL);
        }
        free(data);
    }
}

/* A file that does not start with the reserved frame is left alone. */
static void testTagRefusesOtherFile(const char* dir) {
    char path[512];
    char other[512];
    snprintf(path, sizeof path, "%s/tagged.mp3", dir);
    snprintf(other, sizeof other, "%s/other.bin", dir);
    BE_CONFIG c = lameConfig(44100, BE_MP3_MODE_STEREO, 32);
    c.format.LHV1.bEnableVBR = 1;
    c.format.LHV1.bWriteVBRHeader = 1;
    FILE* f = fopen(other, "wb");
    static const char text[] = "not an MPEG stream at all, long enough to hold a tag frame";
    /* Repeated to make the file long enough for a tag frame, so that the refusal comes from its
       content. sizeof counts the closing zero byte too. */
    for (int i = 0; i < 20; ++i) {
        fwrite(text, 1, sizeof text, f);
    }
    fclose(f);
    uint32_t flushed = 0;
    /* callTag is 0, so the tag of this encoding is still waiting when the other file is offered. */
    encodeFile(path, &c, 44100, NULL, 0, 1, 0, &flushed);
    CHECK(beWriteVBRHeader(other) == BE_ERR_INVALID_FORMAT);
    long size = 0;
    uint8_t* data = readAll(other, &size);
    CHECK(size == 20 * (long)sizeof text && memcmp(data, text, sizeof text) == 0);
    free(data);
    /* The refused call used up the waiting tag, so even the right file now gets none. */
    CHECK(beWriteVBRHeader(path) == BE_ERR_INVALID_FORMAT_PARAMETERS);
}

int main(void) {
    const char* base = getenv("TMPDIR");
    char dir[256];
    snprintf(dir, sizeof dir, "%s/blade.XXXXXX", base != NULL ? base : "/tmp");
    /* Replaces the X's in dir and creates a folder of that new name, so runs at the same time do
       not share files. */
    if (mkdtemp(dir) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    testChunkSizes();
    testRefusals();
    testVersion();
    testFlushedFramesInFile(dir);
    testVbrHeader(dir);
    testCbrInfoTag(dir);
    testTagRefusesOtherFile(dir);

    /* Reached after failed checks too, since CHECK does not stop the run. A folder that cannot be
       removed is reported but does not change the exit status. */
    char command[600];
    snprintf(command, sizeof command, "rm -rf '%s'", dir);
    if (system(command) != 0) {
        fprintf(stderr, "could not remove %s\n", dir);
    }
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
