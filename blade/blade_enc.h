/*
 * The Blade MP3 encoder interface, as offered by lame_enc.so.
 *
 * A caller fills a BE_CONFIG record, opens a stream with beInitStream, feeds
 * interleaved 16-bit PCM with beEncodeChunk, takes the last frames with
 * beDeinitStream, frees the stream with beCloseStream and, when it asked for
 * a VBR header, lets beWriteVBRHeader patch the first frame of the finished
 * file. Every record is byte-packed and uses fixed-width fields, so its layout
 * is the same on 32-bit and 64-bit targets. Usable from C and C++.
 */
#ifndef BLADE_ENC_H
#define BLADE_ENC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t BE_ERR;
/* A stream opened by beInitStream. */
typedef void* HBE_STREAM;

/* Results. */
#define BE_ERR_SUCCESSFUL 0u
#define BE_ERR_INVALID_FORMAT 1u
#define BE_ERR_INVALID_FORMAT_PARAMETERS 2u
#define BE_ERR_NO_MORE_HANDLES 3u
#define BE_ERR_INVALID_HANDLE 4u
#define BE_ERR_BUFFER_TOO_SMALL 5u

/* BE_CONFIG.dwConfig: which member of the format union is filled. */
#define BE_CONFIG_MP3 0u
#define BE_CONFIG_LAME 256u

/* Channel modes (nMode, byMode). */
#define BE_MP3_MODE_STEREO 0
#define BE_MP3_MODE_JSTEREO 1
#define BE_MP3_MODE_DUALCHANNEL 2
#define BE_MP3_MODE_MONO 3

#define MPEG1 1
#define MPEG2 0

#define CURRENT_STRUCT_VERSION 1
#define CURRENT_STRUCT_SIZE 331u
#define BE_MAX_HOMEPAGE 128

/* VBR methods (nVbrMethod). */
typedef enum {
    VBR_METHOD_NONE = -1,
    VBR_METHOD_DEFAULT = 0,
    VBR_METHOD_OLD = 1,
    VBR_METHOD_NEW = 2,
    VBR_METHOD_MTRH = 3,
    VBR_METHOD_ABR = 4
} VBRMETHOD;

/* Quality presets (nPreset). */
typedef enum {
    LQP_NOPRESET = -1,
    LQP_NORMAL_QUALITY = 0,
    LQP_LOW_QUALITY = 1,
    LQP_HIGH_QUALITY = 2,
    LQP_VOICE_QUALITY = 3,
    LQP_R3MIX = 4,
    LQP_VERYHIGH_QUALITY = 5,
    LQP_STANDARD = 6,
    LQP_FAST_STANDARD = 7,
    LQP_EXTREME = 8,
    LQP_FAST_EXTREME = 9,
    LQP_INSANE = 10,
    LQP_ABR = 11,
    LQP_CBR = 12,
    LQP_MEDIUM = 13,
    LQP_FAST_MEDIUM = 14,
    LQP_PHONE = 1000,
    LQP_SW = 2000,
    LQP_AM = 3000,
    LQP_FM = 4000,
    LQP_VOICE = 5000,
    LQP_RADIO = 6000,
    LQP_TAPE = 7000,
    LQP_HIFI = 8000,
    LQP_CD = 9000,
    LQP_STUDIO = 10000
} LAME_QUALITY_PRESET;

#pragma pack(push, 1)

/* The encoder's configuration: 331 bytes. */
typedef struct {
    uint32_t dwConfig; /* BE_CONFIG_LAME or BE_CONFIG_MP3 */
    union {
        /* dwConfig BE_CONFIG_MP3. In bCRC, bit 0 is the CRC, bits 8-11 the
         * preset and bits 12-15 the VBR quality + 1 (0: constant bit rate). */
        struct {
            uint32_t dwSampleRate;
            uint8_t byMode;
            uint16_t wBitrate;
            int32_t bPrivate;
            int32_t bCRC;
            int32_t bCopyright;
            int32_t bOriginal;
        } mp3;

        /* dwConfig BE_CONFIG_LAME. */
        struct {
            uint32_t dwStructVersion; /* CURRENT_STRUCT_VERSION */
            /* Bytes of the record the caller filled; the rest reads as zero. */
            uint32_t dwStructSize;
            uint32_t dwSampleRate;   /* input rate, Hz */
            uint32_t dwReSampleRate; /* output rate, Hz; 0: the encoder's choice */
            int32_t nMode;           /* BE_MP3_MODE_* */
            uint32_t dwBitrate;      /* kbit/s; with VBR the minimum */
            uint32_t dwMaxBitrate;   /* VBR maximum, kbit/s; 0: unset */
            int32_t nPreset;         /* LAME_QUALITY_PRESET */
            uint32_t dwMpegVersion;  /* not read */
            uint32_t dwPsyModel;     /* not read */
            uint32_t dwEmphasis;     /* not read */
            int32_t bPrivate;
            int32_t bCRC;
            int32_t bCopyright;
            int32_t bOriginal;
            /* Reserve a tag frame; the caller must then call beWriteVBRHeader. */
            int32_t bWriteVBRHeader;
            int32_t bEnableVBR;
            int32_t nVBRQuality;   /* 0 (best) to 9 */
            uint32_t dwVbrAbr_bps; /* > 0: average bit rate, bit/s */
            int32_t nVbrMethod;    /* VBRMETHOD */
            int32_t bNoRes;        /* no bit reservoir */
            int32_t bStrictIso;
            /* Low byte the quality 0-9, read only when the high byte is its
             * complement (0xFD02 is quality 2). */
            uint16_t nQuality;
            uint8_t btReserved[255 - 4 * sizeof(uint32_t) - sizeof(uint16_t)];
        } LHV1;

        struct {
            uint32_t dwSampleRate;
            uint8_t byMode;
            uint16_t wBitrate;
            uint8_t byEncodingMethod;
        } aac;
    } format;
} BE_CONFIG, *PBE_CONFIG;

/* The library's and the engine's versions: 265 bytes. */
typedef struct {
    uint8_t byDLLMajorVersion;
    uint8_t byDLLMinorVersion;
    uint8_t byMajorVersion;
    uint8_t byMinorVersion;
    /* The library's build date. */
    uint8_t byDay;
    uint8_t byMonth;
    uint16_t wYear;
    char zHomepage[BE_MAX_HOMEPAGE + 1];
    uint8_t byAlphaLevel;
    uint8_t byBetaLevel;
    uint8_t byMMXEnabled;
    uint8_t btReserved[125];
} BE_VERSION, *PBE_VERSION;

#pragma pack(pop)

#if defined(_WIN32)
#define BLADE_EXPORT /* lame_enc.def names the exports */
#elif defined(__GNUC__)
#define BLADE_EXPORT __attribute__((visibility("default")))
#else
#define BLADE_EXPORT
#endif

/* Opens a stream for config. *samples receives the number of 16-bit samples
 * (all channels) to pass per beEncodeChunk, *bufferSize the output room each
 * call needs. BE_ERR_INVALID_FORMAT for an unknown dwConfig,
 * BE_ERR_INVALID_FORMAT_PARAMETERS for settings the encoder refuses. */
BLADE_EXPORT BE_ERR beInitStream(const BE_CONFIG* config, uint32_t* samples, uint32_t* bufferSize,
                                 HBE_STREAM* stream);

/* Encodes count 16-bit samples (interleaved when stereo, at most *samples of
 * beInitStream) into output, which holds *bufferSize bytes of beInitStream;
 * *written receives the bytes stored, possibly 0. */
BLADE_EXPORT BE_ERR beEncodeChunk(HBE_STREAM stream, uint32_t count, const int16_t* pcm,
                                  uint8_t* output, uint32_t* written);

/* Ends the stream: stores the last frames in output (at least *bufferSize of
 * beInitStream bytes) and *written. With a VBR header asked for, keeps the
 * finished tag frame for beWriteVBRHeader. */
BLADE_EXPORT BE_ERR beDeinitStream(HBE_STREAM stream, uint8_t* output, uint32_t* written);

/* Frees the stream. */
BLADE_EXPORT BE_ERR beCloseStream(HBE_STREAM stream);

BLADE_EXPORT void beVersion(BE_VERSION* version);

/* Writes the tag frame kept by the last beDeinitStream over the first frame of
 * fileName (after an ID3v2 tag, if any). 0 when done or when that stream
 * asked for no header; BE_ERR_INVALID_FORMAT_PARAMETERS when no stream ended
 * since the last call or the file cannot be patched; BE_ERR_INVALID_FORMAT
 * when the file does not start with the frame the encoder reserved. */
BLADE_EXPORT BE_ERR beWriteVBRHeader(const char* fileName);

/* The entry points as a caller that loads the library looks them up. */
typedef BE_ERR (*BEINITSTREAM)(const BE_CONFIG*, uint32_t*, uint32_t*, HBE_STREAM*);
typedef BE_ERR (*BEENCODECHUNK)(HBE_STREAM, uint32_t, const int16_t*, uint8_t*, uint32_t*);
typedef BE_ERR (*BEDEINITSTREAM)(HBE_STREAM, uint8_t*, uint32_t*);
typedef BE_ERR (*BECLOSESTREAM)(HBE_STREAM);
typedef void (*BEVERSION)(BE_VERSION*);
typedef BE_ERR (*BEWRITEVBRHEADER)(const char*);

#ifdef __cplusplus
}
#endif

#endif /* BLADE_ENC_H */
