/*
 * sxconvert: audio conversion, playback and tag editing.
 *
 * The public C interface of libsxconvert.so. Text crosses the interface as
 * UTF-16 (SXCHAR); every record keeps its documented field order. On a 32-bit
 * target the layouts are the fixed binary ones the host relies on; on 64-bit
 * targets the layout is natural.
 */
#ifndef SXCONVERT_H
#define SXCONVERT_H

#include <stdint.h>

#ifdef __cplusplus
typedef char16_t SXCHAR;
extern "C" {
#else
typedef uint16_t SXCHAR;
#endif

#if defined(_WIN32)
/* sxconvert.def names the exports; an import library or GetProcAddress finds them. */
#define SXAPI
/* The two WAVE helpers clean their own arguments (_FillWaveFormatEx@16). */
#define SXWAVEAPI __stdcall
#else
#define SXAPI __attribute__((visibility("default")))
#define SXWAVEAPI
#endif

#ifndef _WAVEFORMATEX_
#define _WAVEFORMATEX_
/* The Windows audio format record. */
typedef struct tWAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
} WAVEFORMATEX;
#endif

/* ---- Conversion ------------------------------------------------------- */

/* Output type codes (ConvertParams.format.outputType). */
enum {
    SX_OUTPUT_WMA = 0,       /* Windows Media Audio file */
    SX_OUTPUT_WAV = 1,       /* WAV file, PCM */
    SX_OUTPUT_WAV_FLOAT = 3, /* WAV file, IEEE float (wBitsPerSample 32 or 64; 0: 32) */
    SX_OUTPUT_PLAYBACK = 6,  /* the sound card; no file is written */
    SX_OUTPUT_APE = 7,       /* Monkey's Audio file */
    SX_OUTPUT_MP3 = 0x50,    /* MP3 file */
    SX_OUTPUT_AAC = 0xFF,    /* M4A file, AAC (the WAVE format tag of raw AAC) */
    SX_OUTPUT_OGG = 0x674F,  /* Ogg Vorbis file */
    SX_OUTPUT_FLAC = 0xF1AC, /* FLAC file (nAvgBytesPerSec: compression level 0 to 8) */
    SX_OUTPUT_OPUS = 0x704F  /* Ogg Opus file */
};
/* AIFF's output type codes. */
enum {
    SX_OUTPUT_AIFF = 0xA1FF,      /* AIFF file, PCM (8, 16, 24 or 32 bits) */
    SX_OUTPUT_AIFF_FLOAT = 0xA1F3 /* AIFF-C file, IEEE float: "fl32" (wBitsPerSample
                                     32; 0: 32) or "fl64" (64) */
};

/* ConvertParams.flags */
enum {
    /* A job ending with result 1 or 2 deletes its partial output. */
    DiscardCancelled = 1,
    /* A completed job moves the input to the desktop's trash. */
    RecycleInput = 2,
    /* Change sample rates with a high-quality resampler. */
    HighQualityResample = 4,
    /* The finished output gets the input's tags and pictures, in its own
     * form, before it is put in place. A tagging failure fails nothing else:
     * the job's result stands and the failure is reported as the warning
     * SX_W_TAGS_NOT_COPIED. */
    CopyTags = 8
};

/* The requested output, shaped like a WAVEFORMATEX. */
typedef struct ConvertFormat {
    uint16_t outputType;      /* output type code (wFormatTag) */
    uint16_t nChannels;       /* 0: two; MP3 output: 3 one channel, else two */
    uint32_t nSamplesPerSec;  /* output rate in Hz */
    uint32_t nAvgBytesPerSec; /* WMA: kbit/s; APE, FLAC: compression level; Ogg: quality */
    uint16_t nBlockAlign;     /* recomputed by the library */
    uint16_t wBitsPerSample;  /* bits of the PCM fed to the encoder; 0: 16 */
    uint16_t cbSize;          /* not read */
} ConvertFormat;

/* The host's conversion record. The library replaces outputName for the
 * duration of SXConvertFile and restores it before returning. */
typedef struct ConvertParams {
    const SXCHAR* inputName;   /* 0x00 */
    const SXCHAR* outputName;  /* 0x04; its folder receives the temporary file */
    ConvertFormat format;      /* 0x08 */
    uint32_t bitrate;          /* 0x1C MP3: kbit/s (CBR); Ogg: nominal bit rate, 0 = quality */
    uint16_t mp3Mode;          /* 0x20 0 stereo, 1 joint stereo, 2 dual channel, 3 mono */
    uint8_t reserved1[6];      /* 0x22 */
    uint32_t oggMinBitrate;    /* 0x28 */
    uint32_t oggMaxBitrate;    /* 0x2C */
    uint8_t vbrEnabled;        /* 0x30 MP3: variable bit rate */
    uint8_t reserved2[3];      /* 0x31 */
    uint32_t vbrMinBitrate;    /* 0x34 kbit/s */
    uint32_t vbrMaxBitrate;    /* 0x38 kbit/s */
    uint32_t vbrQuality;       /* 0x3C */
    uint32_t mp3TrailingBytes; /* 0x40 MP3 input: bytes of tag at the end */
    uint8_t flags;             /* 0x44 DiscardCancelled, RecycleInput, HighQualityResample,
                                  CopyTags */
} ConvertParams;

/* Converts params->inputName into params->outputName as params->format asks,
 * synchronously. encoderDirectory is the folder of the MP3 encoder library,
 * with its final separator (may be null). Returns -1 on failure, otherwise the
 * last code given to Cancel (0 when none). One SXConvertFile at a time: a
 * second one while one runs returns -1 at once (SX_E_BUSY) and changes
 * nothing. Conversions by SXJobRun may run beside it. */
SXAPI int32_t SXConvertFile(ConvertParams* params, const SXCHAR* encoderDirectory);

/* Milliseconds of input read so far by the running conversion; 0 when none. */
SXAPI uint32_t GetFileStatus(void);

/* Toggles the pause state of the running conversion; returns 1 paused, 0 running
 * (0 when no conversion runs). */
SXAPI int32_t Pause(void);

/* Stops the running conversion; SXConvertFile then returns code. */
SXAPI void Cancel(int32_t code);

/* The threads each later conversion may use: 0 all cores, 1 one (the
 * default), n up to n (at most 256). A conversion reads it once, when it
 * starts. Its output is the same whatever the count. Returns 0, or -1 for a
 * negative n (the setting is then unchanged). */
SXAPI int32_t SXSetThreadCount(int32_t n);

/* ---- Conversion jobs -------------------------------------------------- */

/* One conversion held by handle. Any number of jobs may run at once, each on
 * a thread of the host's, beside SXConvertFile too; each has its own
 * temporary file, result and last error. Every SXJob function is safe from
 * any thread and sets the calling thread's SXGetLastError: 0, or why it
 * failed or refused. A null or freed handle is refused with E_INVALIDARG
 * (0x80070057), never used. */
typedef struct SXJob SXJob;

/* A job converting as SXConvertFile(params, encoderDirectory) would. The job
 * copies the record, its names and encoderDirectory (which may be null):
 * the host may free or reuse them at once, and the job never writes to them.
 * Returns null when params or one of its names is null (E_INVALIDARG) or
 * memory ran out. Free the job with SXJobFree. */
SXAPI SXJob* SXJobCreate(const ConvertParams* params, const SXCHAR* encoderDirectory);

/* Runs the job on the calling thread and returns when it is over, with what
 * SXConvertFile returns for the same request: -1 on failure, else the last
 * code given to SXJobCancel (0 when none); the outputs are the same. A job
 * runs once: another SXJobRun returns -1 with SX_E_JOB_RUNNING while it runs
 * and SX_E_JOB_DONE after. A job cancelled before it runs converts nothing,
 * touches no file and returns the code given to SXJobCancel. */
SXAPI int32_t SXJobRun(SXJob* job);

/* Milliseconds of input read so far by the job; 0 before and after its run
 * (and for a handle that is not live). */
SXAPI uint32_t SXJobStatus(SXJob* job);

/* Toggles the job's pause state; returns 1 paused, 0 running, -1 for a handle
 * that is not live. A pause before the run holds when it starts. */
SXAPI int32_t SXJobPause(SXJob* job);

/* Stops the job; SXJobRun then returns code, and the files are handled as
 * SXConvertFile handles them after Cancel(code). Returns 0, or -1 for a
 * handle that is not live. */
SXAPI int32_t SXJobCancel(SXJob* job, int32_t code);

/* The code SXGetLastError gave on the job's thread when its SXJobRun
 * returned; 0 before; E_INVALIDARG for a handle that is not live. */
SXAPI int32_t SXJobLastError(SXJob* job);

/* Frees the job. Returns 0 (also for null), or -1 and frees nothing while
 * the job runs (SX_E_JOB_RUNNING): cancel it and free it after SXJobRun
 * returned. */
SXAPI int32_t SXJobFree(SXJob* job);

/* Input type codes (SXInputInfo.inputType), decided by the name's suffix as
 * SXConvertFile decides them (SXGetFormatInfo lists each format's suffixes). */
enum {
    SX_INPUT_UNKNOWN = 0,
    SX_INPUT_WAV = 1, /* WAV, and AVI or other RIFF audio */
    SX_INPUT_MP3 = 2,
    SX_INPUT_WMA = 3,
    SX_INPUT_OGG = 4,
    SX_INPUT_APE = 5,
    SX_INPUT_FLAC = 6, /* FLAC, native or in Ogg */
    SX_INPUT_OPUS = 7, /* Ogg Opus; also a .ogg file that holds Opus */
    SX_INPUT_AAC = 8   /* AAC or ALAC in M4A/MP4 */
};
enum {
    SX_INPUT_AIFF = 9 /* AIFF and AIFF-C */
};

/* What SXGetInputInfo tells about an input file. The caller sets structSize
 * to the size of the record it has; the library writes no byte past it, so
 * the record can grow at its end. */
typedef struct SXInputInfo {
    uint32_t structSize;    /* in: sizeof(SXInputInfo) as the caller knows it */
    int32_t inputType;      /* SX_INPUT_* */
    uint32_t sampleRate;    /* Hz */
    uint16_t channels;      /* channels of the decoded audio */
    uint16_t bitsPerSample; /* bits of the decoded PCM samples */
    uint64_t durationMs;    /* 0 when the file does not tell */
    uint32_t bitrateKbps;   /* average kbit/s of the file's audio; 0 when unknown */
    uint16_t formatTag;     /* WAV input: the file's own format tag; others: the
                               output type code of the same format (0x50 MP3,
                               0x674F Ogg, 7 APE, 0 WMA, 0xFF M4A, 0xF1AC FLAC);
                               AIFF: 1 (PCM), 3 (float) or 0 (an AIFF-C codec
                               not read) */
    uint16_t reserved;      /* 0 */
} SXInputInfo;

/* Describes the input file path as a conversion would read it: its type by
 * name, then the same probe the conversion runs. Returns 0 and fills info, or
 * -1 (info unchanged) when the type is not recognised, the file cannot be
 * read as that type, its sample rate is one a conversion refuses, info is
 * null or structSize is below 8; SXGetLastError gives why. */
SXAPI int32_t SXGetInputInfo(const SXCHAR* path, SXInputInfo* info);

/* The input type (SX_INPUT_*) that the content of the file path shows, by
 * its first bytes, whatever its name: RIFF, RF64 or BW64 WAVE or AVI, Ogg
 * Vorbis, ASF, APE, FLAC (also in Ogg), AIFF, an MP4 file (an ftyp box first:
 * M4A), and MPEG audio, APE or FLAC after an ID3v2 tag. Returns 0 and
 * sets *inputType (SX_INPUT_UNKNOWN when the content tells none, an empty
 * file too), or -1 (*inputType unchanged) when the file cannot be opened or
 * read, or an argument is null; SXGetLastError gives why. SXConvertFile and
 * SXGetInputInfo still go by the name: a host that trusts the content gives
 * them a name with the type's letters (a link). */
SXAPI int32_t SXDetectInputType(const SXCHAR* path, int32_t* inputType);

/* ---- Formats ---------------------------------------------------------- */

/* SXFormatInfo.bits: the samples a format's files can hold. */
enum {
    SX_BITS_8 = 1,
    SX_BITS_16 = 2,
    SX_BITS_24 = 4,
    SX_BITS_32 = 8,
    SX_BITS_FLOAT32 = 16,
    SX_BITS_FLOAT64 = 32
};

/* SXFormatInfo.tagFields: the tag fields a format holds, and how it names
 * them (SXReadTagList, SXWriteTagList). */
enum {
    SX_TAGS_NONE = 0,   /* holds no tags */
    SX_TAGS_VORBIS = 1, /* Vorbis comments with their pictures */
    SX_TAGS_WM = 2,     /* Windows Media attributes */
    SX_TAGS_ID3 = 3,    /* ID3v2 and ID3v1 */
    SX_TAGS_APE = 4,    /* APEv2 */
    SX_TAGS_RIFF = 5,   /* RIFF INFO and an ID3v2 chunk */
    SX_TAGS_MP4 = 6     /* MP4 items (iTunes names, freeform items) and cover art */
};

#define SX_FORMAT_TEXT 32 /* SXCHAR units of each text of SXFormatInfo */

/* One format the library handles, as SXGetFormatInfo describes it. The
 * caller sets structSize to the size of the record it has; the library
 * writes no byte past it, so the record can grow at its end. Texts are
 * NUL-terminated. A field that does not apply is 0. */
typedef struct SXFormatInfo {
    uint32_t structSize;             /* in: sizeof(SXFormatInfo) as the caller knows it */
    SXCHAR name[SX_FORMAT_TEXT];     /* "ogg": a short name, lower case */
    SXCHAR title[SX_FORMAT_TEXT];    /* "Ogg Vorbis" */
    SXCHAR suffixes[SX_FORMAT_TEXT]; /* "ogg oga": the endings of its file names, lower
                                        case, without the dot, the first the usual one;
                                        empty for playback */
    int32_t inputType;               /* SX_INPUT_* read from it; SX_INPUT_UNKNOWN: not read */
    int32_t outputType;              /* SX_OUTPUT_* writing it; -1: not written */
    int32_t floatOutputType;         /* SX_OUTPUT_* writing it with float samples; -1: none */
    int32_t tagFields;               /* SX_TAGS_* */
    uint32_t minRate;                /* Hz */
    uint32_t maxRate;                /* Hz */
    uint32_t maxChannels;
    uint32_t bits;    /* SX_BITS_* */
    uint32_t minKbps; /* bit rates it is encoded at */
    uint32_t maxKbps;
    uint32_t minQuality; /* Ogg quality, MP3 VBR quality, APE level */
    uint32_t maxQuality;
} SXFormatInfo;

/* Describes format number index (0, 1, ...) of the library's list, the one
 * list SXConvertFile, SXGetInputInfo and the tag calls go by: an input's type
 * and a tag call's format are those of the first format whose suffix ends the
 * file name (in any case). Returns 0 and fills info, or -1 (info unchanged)
 * when index is past the list (SX_E_NO_MORE_FORMATS), info is null or
 * structSize is below 4 (E_INVALIDARG); SXGetLastError gives why. */
SXAPI int32_t SXGetFormatInfo(int32_t index, SXFormatInfo* info);

/* ---- WAVE helpers ----------------------------------------------------- */

/* Fills a PCM format record. Returns 0. */
SXAPI int32_t SXWAVEAPI FillWaveFormatEx(WAVEFORMATEX* format, int32_t sampleRate,
                                         int32_t bitsPerSample, int32_t channels);

/* Fills a 44-byte RIFF/WAVE header for audioBytes of data followed by
 * terminatingBytes more bytes. Returns 0. */
SXAPI int32_t SXWAVEAPI FillWaveHeader(void* header, int32_t audioBytes, const WAVEFORMATEX* format,
                                       int32_t terminatingBytes);

/* ---- Windows Media tags and pictures ---------------------------------- */

/* The argument of ReadWriteTags. Lists are runs of NUL-terminated UTF-16
 * strings; lists returned by a read are freed with ReleaseMemory. */
typedef struct WmTagRecord {
    int32_t operation;           /* 0 read, 1 write, 2 clear, 3 probe format then read */
    const SXCHAR* path;          /* the media file */
    uint32_t attributeCount;     /* read: out; write: number of pairs */
    SXCHAR* names;               /* read: allocated by the library; write: host's */
    SXCHAR* values;              /* read: allocated by the library; write: host's */
    SXCHAR* pictureDescriptions; /* read: allocated by the library */
    uint64_t duration;           /* read: 100 ns units */
    uint32_t bitrate;            /* read: bits per second */
    uint32_t pictureCount;       /* read */
    uint32_t sampleRate;         /* read, operation 3 */
    uint32_t channels;           /* read, operation 3 */
    int32_t trackNumber;         /* read: -1 if none; write: -1 leaves it alone */
    int32_t genreId;             /* read: -1 if none or not numeric */
} WmTagRecord;

/* The argument of ReadWritePicture. */
typedef struct WmPictureRecord {
    int32_t operation;         /* 0 read picture, 1 read description, 2 export,
                                  3 add or replace, 4 delete, 5 delete all */
    uint32_t pictureIndex;     /* from 0; operation 3: 0xFFFFFFFF appends */
    const SXCHAR* path;        /* the media file */
    const SXCHAR* picturePath; /* 2: file to create; 3: picture file to store */
    void* description;         /* 0, 1: allocated by the library; 3: to store */
    uint32_t dataLength;       /* 0: out; 3: length of data */
    void* data;                /* 0: allocated by the library; 3: picture bytes */
} WmPictureRecord;

/* Reads, writes or clears the tags of a Windows Media file. Returns 0 on
 * success, a negative status on failure, 1 for an unknown operation. */
SXAPI int32_t ReadWriteTags(WmTagRecord* record);

/* Stores, reads, exports and deletes pictures of a Windows Media file. */
SXAPI int32_t ReadWritePicture(WmPictureRecord* record);

/* Frees what a read put into either record (each may be null). */
SXAPI void ReleaseMemory(WmTagRecord* tags, WmPictureRecord* picture);

/* ---- Ogg Vorbis comments ---------------------------------------------- */

/* The argument of ReadWriteOggTags. Text buffers are the host's. On read each
 * text the file has is copied with its terminator into its buffer, which must
 * hold 4092 characters; a text the file does not have leaves its buffer as it
 * was. On write each pointer is the new text, or null; a null or empty text
 * (and a track number of 0) removes the field. */
typedef struct OggTagRecord {
    int32_t operation;       /* 0 read, 1 write, 2 nothing; any other value is rejected */
    const SXCHAR* path;      /* the Ogg Vorbis file */
    SXCHAR* title;           /* TITLE */
    SXCHAR* artist;          /* ARTIST; read: PERFORMER when ARTIST is empty or absent */
    SXCHAR* album;           /* ALBUM */
    SXCHAR* year;            /* DATE */
    SXCHAR* genre;           /* GENRE */
    SXCHAR* comment;         /* COMMENT; read: DESCRIPTION when COMMENT is empty or absent */
    int64_t durationSeconds; /* read: whole seconds */
    int32_t bitrateKbps;     /* read: average over the file, kbit/s, 0 to 65535 */
    int32_t sampleRate;      /* read: Hz */
    int32_t channels;        /* read: 0 to 255 */
    int32_t trackNumber;     /* read: 0 to 255, 0 when absent; write: the low 16 bits
                                are used, 0 removes the field */
} OggTagRecord;

/* Reads the stream properties and comment fields of an Ogg Vorbis file, or
 * rewrites its comment header: the fields of the record are written first,
 * every other comment of the file follows unchanged (PERFORMER and
 * DESCRIPTION are dropped, and a field given a new value replaces every
 * comment of its name). What follows the header pages is copied as it is.
 * A rewrite replaces the file only once the new copy is complete and on disk.
 * Returns 0 on success (always for operation 2), -1 when the file cannot be
 * read as Ogg Vorbis or cannot be rewritten (it is then unchanged and, on
 * read, the record too), 1 for an unknown operation. Safe to call from any
 * thread; two writes to one file must not overlap. */
SXAPI int32_t ReadWriteOggTags(OggTagRecord* record);

/* ---- Errors and messages ---------------------------------------------- */

/* This library's own failure codes; the others it reports are the system's
 * (0x8007xxxx for file errors, 0x8000xxxx and 0x8004xxxx), the Windows Media
 * codes (0xC00Dxxxx) and the codec layer's (0xC00Exxxx). */
#define SX_E_UNSUPPORTED_INPUT ((int32_t)0xA0530001)  /* input type or codec not supported */
#define SX_E_UNSUPPORTED_OUTPUT ((int32_t)0xA0530002) /* output type or format not supported */
#define SX_E_ENCODER_NOT_LOADED ((int32_t)0xA0530003) /* the MP3 encoder library is missing */
#define SX_E_BAD_INPUT ((int32_t)0xA0530004)          /* the input is damaged or of another type */
#define SX_E_BUSY ((int32_t)0xA0530005)               /* another conversion is running */
#define SX_E_FFMPEG_NOT_LOADED ((int32_t)0xA0530006)  /* the FFmpeg module is missing */
#define SX_E_UNSUPPORTED_RATE ((int32_t)0xA0530007)   /* input rate outside 1000 to 768000 Hz */
#define SX_E_NOT_A_NUMBER ((int32_t)0xA0530008)       /* a number attribute given other text */
#define SX_E_JOB_RUNNING ((int32_t)0xA0530010)        /* the job is running */
#define SX_E_JOB_DONE ((int32_t)0xA0530011)           /* the job has already run */
#define SX_E_NO_MORE_FORMATS ((int32_t)0xA0530012)    /* SXGetFormatInfo: index past the list */

/* The code of the calling thread's last failed conversion (SXConvertFile or
 * SXJobRun returning -1, a refused SXJob call), input description
 * (SXGetInputInfo or SXDetectInputType returning -1) or tag call
 * (ReadWriteTags, ReadWritePicture, ReadWriteOggTags, SXReadTagList,
 * SXWriteTagList failing; an unknown operation is E_INVALIDARG,
 * 0x80070057); 0 after a call that succeeded, a
 * cancelled conversion too, except SX_W_TAGS_NOT_COPIED after a conversion
 * with CopyTags whose output could not be tagged and SX_W_NO_SOUND_OUTPUT
 * after a playback without a sound output. */
SXAPI int32_t SXGetLastError(void);

/* The English text of a code, without a final full stop: the Windows Media
 * texts for their codes, else the library's own short texts, else
 * "Unknown error 0xXXXXXXXX". Copies at most chars - 1 units and a
 * terminator into text (nothing when text is null or chars is 0); returns
 * the length of the whole text in units, without the terminator. */
SXAPI int32_t SXFormatError(int32_t code, SXCHAR* text, uint32_t chars);

/* What a failure concerns, for a host that words it or decides on it without
 * knowing every code (SXGetErrorCategory). */
enum {
    SX_ERROR_NONE = 0,          /* 0 or another code that is no failure */
    SX_ERROR_OTHER = 1,         /* none of the others */
    SX_ERROR_INPUT_CONTENT = 2, /* the input is of no type read, or damaged */
    SX_ERROR_INPUT_FORMAT = 3,  /* the input's type is read, but not its rate or layout */
    SX_ERROR_INPUT_READ = 4,    /* the input could not be read */
    SX_ERROR_OUTPUT_FORMAT = 5, /* the output type or format is not supported */
    SX_ERROR_OUTPUT_WRITE = 6,  /* the output could not be written (disk full, write fault) */
    SX_ERROR_ACCESS = 7,        /* permission denied, such as in the output's folder */
    SX_ERROR_ENCODER = 8,       /* the MP3 encoder library could not be loaded */
    SX_ERROR_VALUE = 9,         /* a value was refused before anything was written */
    SX_ERROR_SOUND_OUTPUT = 10  /* a playback found no sound output (SX_W_NO_SOUND_OUTPUT) */
};

/* The SX_ERROR_* category of a code that SXGetLastError, SXJobLastError or a
 * tag call gave. */
SXAPI int32_t SXGetErrorCategory(int32_t code);

/* Receives the library's messages to the user (caption "Internal error" for
 * a Windows Media writer that cannot be set up). Called on the conversion
 * thread, so from several threads at once when jobs run at once; the
 * conversion waits until it returns. */
typedef void (*SXMessageHandler)(const SXCHAR* caption, const SXCHAR* text, void* context);

/* Installs handler, called with context; null restores the default, which
 * writes "caption: text" as one line to standard error. */
SXAPI void SXSetMessageHandler(SXMessageHandler handler, void* context);

/* ---- Tags of every format -------------------------------------------- */

/* One tag: a name and its value. Names are compared without regard to ASCII
 * case; the common names TITLE, ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER,
 * DISCNUMBER, DATE, GENRE, COMMENT and COMPOSER are mapped to each format's
 * own fields, any other name is kept as the format allows. A name may occur
 * more than once. */
typedef struct SXTag {
    const SXCHAR* name;
    const SXCHAR* value;
} SXTag;

/* One picture. */
typedef struct SXTagPicture {
    uint32_t type;             /* 3 front cover, 4 back cover, 0 other */
    const SXCHAR* mimeType;    /* "image/jpeg", "image/png", or empty */
    const SXCHAR* description; /* may be empty */
    uint32_t size;             /* bytes of data */
    const uint8_t* data;
} SXTagPicture;

/* The tags and pictures of a file, in file order. */
typedef struct SXTagList {
    uint32_t count;
    SXTag* tags;
    uint32_t pictureCount;
    SXTagPicture* pictures;
} SXTagList;

/* SXWriteTagList flags */
enum {
    /* The file's tags and pictures become exactly those of the list. */
    SX_TAGS_REPLACE = 0,
    /* Each name of the list replaces all values of that name (an empty value
     * removes the name); each picture replaces those of its type (one without
     * data removes them); everything else is kept. */
    SX_TAGS_MERGE = 1
};

/* The warning a conversion with CopyTags reports when the output could not
 * be tagged; the output itself is complete. */
#define SX_W_TAGS_NOT_COPIED ((int32_t)0x00040201)

/* The warning a playback (SX_OUTPUT_PLAYBACK) reports when no sound output
 * could be opened for the audio; the input was not decoded. */
#define SX_W_NO_SOUND_OUTPUT ((int32_t)0x00040202)

/* Reads the tags and pictures of an Ogg Vorbis, Windows Media, MP3, APE or
 * WAV file (the format from the name's suffix, as SXGetFormatInfo lists
 * them and SXConvertFile decides them) into a list
 * the library allocates; free it with SXFreeTagList. Returns 0, or a negative
 * status (*list is then null): no such file, a name of no supported type, a
 * damaged file. Safe to call from any thread. */
SXAPI int32_t SXReadTagList(const SXCHAR* path, SXTagList** list);

/* Writes a list into a file, as flags says (SX_TAGS_REPLACE, SX_TAGS_MERGE).
 * Only the tags change: the audio bytes stay as they were, and the file is
 * replaced only by a complete copy that reached the disk, so a failure
 * leaves it unchanged. Returns 0, or a negative status: no such file, no
 * write permission, a name the format cannot hold, a damaged file, a failed
 * write. Two writes to one file must not overlap. */
SXAPI int32_t SXWriteTagList(const SXCHAR* path, const SXTagList* list, uint32_t flags);

/* Frees a list SXReadTagList returned (null is allowed). */
SXAPI void SXFreeTagList(SXTagList* list);

/* ---- Loudness --------------------------------------------------------- */

/* The EBU R128 loudness of a file (or of several together, an album). The
 * caller sets structSize; the library writes no byte past it. */
typedef struct SXLoudness {
    uint32_t structSize; /* in: sizeof(SXLoudness) as the caller knows it */
    int32_t status;      /* 0, or why the file could not be measured */
    double integrated;   /* integrated loudness, LUFS; -HUGE_VAL for silence */
    double truePeak;     /* the highest true peak of the channels, 1.0 full scale */
    double gain;         /* dB to the reference loudness of the file's tags
                            (ReplayGain 2.0: -18 LUFS; Opus R128 tags: -23 LUFS);
                            an album: to -18 LUFS */
} SXLoudness;

/* Measures count files (any type SXConvertFile reads, decoded as it decodes
 * them) into tracks[0..count-1], several at once on the threads of
 * SXSetThreadCount, and, when album is not null, all of them together into
 * album (its true peak the highest of the files'). Returns 0, or -1 when a
 * file could not be measured: its record's status says why (and album's
 * status is the first such code), the other records are filled. An argument
 * that is null or a structSize below 8 is refused with -1 (E_INVALIDARG).
 * Changes no file. */
SXAPI int32_t SXMeasureLoudness(const SXCHAR* const* paths, uint32_t count, SXLoudness* tracks,
                                SXLoudness* album);

/* Writes the loudness tags of track (and album, when not null) into the file
 * path, in the form its type holds them (SXGetFormatInfo's tagFields): the
 * ReplayGain 2.0 values REPLAYGAIN_TRACK_GAIN ("-6.54 dB", to -18 LUFS),
 * REPLAYGAIN_TRACK_PEAK ("0.987654") and the album's REPLAYGAIN_ALBUM_GAIN and
 * REPLAYGAIN_ALBUM_PEAK; for Opus R128_TRACK_GAIN and R128_ALBUM_GAIN (1/256 dB
 * to -23 LUFS). Every other tag is kept; a failure leaves the file as it was,
 * as SXWriteTagList does. Returns 0 or a negative status. */
SXAPI int32_t SXWriteLoudnessTags(const SXCHAR* path, const SXLoudness* track,
                                  const SXLoudness* album);

/* The loudness target of the conversions (SXConvertFile, SXJobRun) that start
 * after it: with enabled, each decodes its input once to measure it, then
 * converts it with the gain that brings it to targetLufs, lowered so that
 * its true peak stays at or under peakLimitDbtp (so nothing clips); 0
 * turns it off (the default). A conversion reads it once, when it starts.
 * Playback (SX_OUTPUT_PLAYBACK) is not measured and plays as it is. Such an
 * output does not get the input's loudness tags.
 * Returns 0, or -1 (E_INVALIDARG, the setting unchanged) for a target outside
 * -70 to 0 LUFS or a limit outside -20 to 0 dBTP. */
SXAPI int32_t SXSetLoudnessTarget(int32_t enabled, double targetLufs, double peakLimitDbtp);

#ifdef __cplusplus
}
#endif

#endif /* SXCONVERT_H */
