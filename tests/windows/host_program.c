/* A host of the library written in C, as a Windows host uses it: it loads the
 * library at run time (LoadLibraryW and GetProcAddress on Windows, dlopen and
 * dlsym on Linux, so the same calls run on both and their outputs can be
 * compared), converts the fixtures of a folder into every output type, polls,
 * pauses and cancels a conversion from a second thread, and edits Ogg Vorbis
 * comments and Windows Media tags and pictures. It prints one line per check
 * ("ok NAME" or "FAIL NAME: why") and exits with 1 when a check failed.
 *   host_program LIBRARY FIXTURES OUTPUT ENCODER_FOLDER
 * FIXTURES holds tone.{wav,mp3,ogg,wma,ape}, long.wav, tags.ogg, tags.wma,
 * cover.png, the non-ASCII named copy of tone.wav, and the WAV and AVI inputs
 * listed in wavin.txt ("FILE RATE CHANNELS BITS" a line), each converted to a
 * WAV file of that format; OUTPUT is an empty folder. */
#define _POSIX_C_SOURCE 200809L
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sxconvert.h"

#ifdef _WIN32
#include <windows.h>
/* After windows.h, which it needs. */
#include <shellapi.h>
typedef HMODULE Library;
#define WAVE_CALL __stdcall
#else
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
typedef void* Library;
#define WAVE_CALL
#endif

typedef int32_t (*ConvertFn)(ConvertParams*, const SXCHAR*);
typedef uint32_t (*StatusFn)(void);
typedef int32_t (*PauseFn)(void);
typedef void (*CancelFn)(int32_t);
typedef int32_t (*LastErrorFn)(void);
typedef int32_t (*FormatErrorFn)(int32_t, SXCHAR*, uint32_t);
typedef void (*SetHandlerFn)(SXMessageHandler, void*);
typedef int32_t (*OggTagsFn)(OggTagRecord*);
typedef int32_t (*WmTagsFn)(WmTagRecord*);
typedef int32_t (*WmPictureFn)(WmPictureRecord*);
typedef void (*ReleaseFn)(WmTagRecord*, WmPictureRecord*);
typedef int32_t(WAVE_CALL* FillFormatFn)(WAVEFORMATEX*, int32_t, int32_t, int32_t);
typedef int32_t(WAVE_CALL* FillHeaderFn)(void*, int32_t, const WAVEFORMATEX*, int32_t);

static struct {
    ConvertFn convert;
    StatusFn status;
    PauseFn pause;
    CancelFn cancel;
    LastErrorFn lastError;
    FormatErrorFn formatError;
    SetHandlerFn setHandler;
    OggTagsFn oggTags;
    WmTagsFn wmTags;
    WmPictureFn wmPicture;
    ReleaseFn release;
    FillFormatFn fillFormat;
    FillHeaderFn fillHeader;
} sx;

static int failures = 0;
static char fixtures[1024], output[1024], encoders[1024];

static void check(int ok, const char* name, const char* why, ...) {
    if (ok) {
        printf("ok %s\n", name);
    } else {
        va_list args;
        va_start(args, why);
        printf("FAIL %s: ", name);
        vprintf(why, args);
        printf("\n");
        va_end(args);
        ++failures;
    }
    fflush(stdout);
}

/* UTF-8 to UTF-16, into a buffer of the caller's. */
static const SXCHAR* utf16(const char* text, SXCHAR* out, size_t room) {
    size_t n = 0;
    const unsigned char* s = (const unsigned char*)text;
    while (*s && n + 2 < room) {
        uint32_t c = *s++;
        if (c >= 0xF0) {
            c = ((c & 7u) << 18) | ((s[0] & 63u) << 12) | ((s[1] & 63u) << 6) | (s[2] & 63u);
            s += 3;
        } else if (c >= 0xE0) {
            c = ((c & 15u) << 12) | ((s[0] & 63u) << 6) | (s[1] & 63u);
            s += 2;
        } else if (c >= 0xC0) {
            c = ((c & 31u) << 6) | (s[0] & 63u);
            s += 1;
        }
        if (c >= 0x10000) {
            out[n++] = (SXCHAR)(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = (SXCHAR)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = (SXCHAR)c;
        }
    }
    out[n] = 0;
    return out;
}

/* folder + name as UTF-16 (a static buffer per slot). */
static const SXCHAR* path(int slot, const char* folder, const char* name) {
    static SXCHAR buffers[4][2048];
    char joined[2048];
    snprintf(joined, sizeof joined, "%s%s", folder, name);
    return utf16(joined, buffers[slot], 2048);
}

static int equal16(const SXCHAR* a, const char* ascii) {
    while (*a && *ascii && *a == (SXCHAR)(unsigned char)*ascii) {
        ++a;
        ++ascii;
    }
    return *a == 0 && *ascii == 0;
}

static void sleepMs(int ms) {
#ifdef _WIN32
    Sleep((DWORD)ms);
#else
    struct timespec delay = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&delay, NULL);
#endif
}

static void* symbol(Library library, const char* name) {
#ifdef _WIN32
    void* found = (void*)GetProcAddress(library, name);
#else
    void* found = dlsym(library, name);
#endif
    if (found == NULL) {
        check(0, "exports", "%s is not exported", name);
    }
    return found;
}

static int load(const char* file) {
#ifdef _WIN32
    SXCHAR wide[2048];
    Library library = LoadLibraryW((const wchar_t*)utf16(file, wide, 2048));
#else
    Library library = dlopen(file, RTLD_NOW);
#endif
    if (library == NULL) {
        check(0, "load", "%s does not load", file);
        return 0;
    }
    sx.convert = (ConvertFn)symbol(library, "SXConvertFile");
    sx.status = (StatusFn)symbol(library, "GetFileStatus");
    sx.pause = (PauseFn)symbol(library, "Pause");
    sx.cancel = (CancelFn)symbol(library, "Cancel");
    sx.lastError = (LastErrorFn)symbol(library, "SXGetLastError");
    sx.formatError = (FormatErrorFn)symbol(library, "SXFormatError");
    sx.setHandler = (SetHandlerFn)symbol(library, "SXSetMessageHandler");
    sx.oggTags = (OggTagsFn)symbol(library, "ReadWriteOggTags");
    sx.wmTags = (WmTagsFn)symbol(library, "ReadWriteTags");
    sx.wmPicture = (WmPictureFn)symbol(library, "ReadWritePicture");
    sx.release = (ReleaseFn)symbol(library, "ReleaseMemory");
#ifdef _WIN32
    sx.fillFormat = (FillFormatFn)symbol(library, "_FillWaveFormatEx@16");
    sx.fillHeader = (FillHeaderFn)symbol(library, "_FillWaveHeader@16");
#else
    sx.fillFormat = (FillFormatFn)symbol(library, "FillWaveFormatEx");
    sx.fillHeader = (FillHeaderFn)symbol(library, "FillWaveHeader");
#endif
    return failures == 0;
}

/* ---- conversions ---- */

typedef struct Output {
    const char* extension;
    uint16_t type;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    uint32_t average; /* WMA kbit/s, APE level, Ogg quality */
    uint32_t bitrate; /* MP3 kbit/s */
} Output;

static const Output kOutputs[] = {
    {"wav", SX_OUTPUT_WAV, 44100, 2, 16, 0, 0},    {"mp3", SX_OUTPUT_MP3, 44100, 2, 16, 0, 128},
    {"ogg", SX_OUTPUT_OGG, 44100, 2, 16, 5, 0},    {"wma", SX_OUTPUT_WMA, 44100, 2, 16, 128, 0},
    {"ape", SX_OUTPUT_APE, 44100, 2, 16, 2000, 0},
};

static void fillParams(ConvertParams* params, const Output* out, const SXCHAR* input,
                       const SXCHAR* target) {
    memset(params, 0, sizeof *params);
    params->inputName = input;
    params->outputName = target;
    params->format.outputType = out->type;
    params->format.nChannels = out->channels;
    params->format.nSamplesPerSec = out->rate;
    params->format.nAvgBytesPerSec = out->average;
    params->format.wBitsPerSample = out->bits;
    params->bitrate = out->bitrate;
    params->mp3Mode = out->channels == 1 ? 3 : 1;
}

static int32_t convert(const char* input, const Output* out, const char* target,
                       const char* encoderFolder) {
    ConvertParams params;
    SXCHAR folder[2048];
    fillParams(&params, out, path(0, fixtures, input), path(1, output, target));
    return sx.convert(&params, utf16(encoderFolder, folder, 2048));
}

static void convertMatrix(void) {
    static const char* const inputs[] = {"wav", "mp3", "ogg", "wma", "ape"};
    for (size_t i = 0; i < sizeof inputs / sizeof *inputs; ++i) {
        for (size_t o = 0; o < sizeof kOutputs / sizeof *kOutputs; ++o) {
            char input[64], target[64], name[96];
            snprintf(input, sizeof input, "tone.%s", inputs[i]);
            snprintf(target, sizeof target, "%s_to.%s", inputs[i], kOutputs[o].extension);
            snprintf(name, sizeof name, "convert %s", target);
            const int32_t result = convert(input, &kOutputs[o], target, encoders);
            check(result == 0, name, "SXConvertFile returned %d (last error 0x%08X)", result,
                  (unsigned)sx.lastError());
        }
    }
    /* The WAV changes: 22.05 kHz mono 8 bits, and 24 bits. */
    const Output small = {"wav", SX_OUTPUT_WAV, 22050, 1, 8, 0, 0};
    const Output wide = {"wav", SX_OUTPUT_WAV, 44100, 2, 24, 0, 0};
    int32_t result = convert("tone.wav", &small, "wav_22050_mono_8.wav", encoders);
    check(result == 0, "convert wav_22050_mono_8.wav", "returned %d", result);
    result = convert("tone.wav", &wide, "wav_24.wav", encoders);
    check(result == 0, "convert wav_24.wav", "returned %d", result);
    /* Names outside ASCII, one of them outside every single-byte code page. */
    result = convert("t\xc3\xb6n \xe6\x97\xa5.wav", &kOutputs[1], "t\xc3\xb6n \xe6\x97\xa5.mp3",
                     encoders);
    check(result == 0, "convert non-ASCII names", "returned %d (last error 0x%08X)", result,
          (unsigned)sx.lastError());
}

/* Each WAV and AVI input NAME.wav of wavin.txt into wavin_NAME.wav, in the
 * format the list gives. */
static void waveInputs(void) {
    char list[1100];
    snprintf(list, sizeof list, "%swavin.txt", fixtures);
    FILE* file = fopen(list, "r");
    check(file != NULL, "wavin.txt", "cannot be read");
    if (file == NULL) {
        return;
    }
    char input[256];
    unsigned rate, channels, bits;
    while (fscanf(file, "%255s %u %u %u", input, &rate, &channels, &bits) == 4) {
        const Output out = {"wav", SX_OUTPUT_WAV, rate, (uint16_t)channels, (uint16_t)bits, 0, 0};
        char target[300], name[320];
        snprintf(target, sizeof target, "wavin_%.*s.wav", (int)(strlen(input) - 4), input);
        snprintf(name, sizeof name, "convert %s", target);
        const int32_t result = convert(input, &out, target, encoders);
        check(result == 0, name, "SXConvertFile returned %d (last error 0x%08X)", result,
              (unsigned)sx.lastError());
    }
    fclose(file);
}

/* ---- control from a second thread ---- */

static volatile int controlPauses[2];
static volatile uint32_t controlSeen;
static volatile int controlMonotonic = 1;

static void controlBody(void) {
    uint32_t last = 0;
    for (int i = 0; i < 60000 && controlSeen == 0; ++i) {
        controlSeen = sx.status();
        sleepMs(1);
    }
    for (int i = 0; i < 20; ++i) {
        const uint32_t now = sx.status();
        if (now < last) {
            controlMonotonic = 0;
        }
        last = now;
        sleepMs(2);
    }
    controlPauses[0] = sx.pause();
    sleepMs(20);
    controlPauses[1] = sx.pause();
    sx.cancel(1);
}

#ifdef _WIN32
static DWORD WINAPI controlThread(LPVOID unused) {
    (void)unused;
    controlBody();
    return 0;
}
#else
static void* controlThread(void* unused) {
    (void)unused;
    controlBody();
    return NULL;
}
#endif

static void controlJob(void) {
#ifdef _WIN32
    HANDLE thread = CreateThread(NULL, 0, controlThread, NULL, 0, NULL);
#else
    pthread_t thread;
    pthread_create(&thread, NULL, controlThread, NULL);
#endif
    ConvertParams params;
    SXCHAR folder[2048];
    fillParams(&params, &kOutputs[1], path(0, fixtures, "long.wav"),
               path(1, output, "cancelled.mp3"));
    params.flags = DiscardCancelled;
    const int32_t result = sx.convert(&params, utf16(encoders, folder, 2048));
#ifdef _WIN32
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    pthread_join(thread, NULL);
#endif
    check(result == 1, "cancel", "SXConvertFile returned %d, not the code given to Cancel", result);
    check(controlSeen > 0 && controlMonotonic, "GetFileStatus",
          "status %u while converting, monotonic %d", (unsigned)controlSeen, controlMonotonic);
    check(controlPauses[0] == 1 && controlPauses[1] == 0, "Pause", "Pause gave %d then %d",
          controlPauses[0], controlPauses[1]);
    check(sx.status() == 0, "GetFileStatus after the job", "%u", (unsigned)sx.status());
}

/* ---- messages and failures ---- */

static void toAscii(const SXCHAR* text, char* out, size_t room) {
    size_t n = 0;
    while (text[n] && n + 1 < room) {
        out[n] = text[n] < 128 ? (char)text[n] : '?';
        ++n;
    }
    out[n] = 0;
}

static int handlerCalls;

static void handler(const SXCHAR* caption, const SXCHAR* text, void* context) {
    (void)caption;
    (void)text;
    ++*(int*)context;
}

static void failures_and_messages(void) {
    /* A folder without lame_enc.dll: MP3 output fails and creates nothing. */
    char empty[1100];
    snprintf(empty, sizeof empty, "%snoencoder/", output);
    sx.setHandler(handler, &handlerCalls);
    int32_t result = convert("tone.wav", &kOutputs[1], "noencoder.mp3", empty);
    const int32_t code = sx.lastError();
    SXCHAR text[512];
    char ascii[512];
    sx.formatError(code, text, 512);
    toAscii(text, ascii, sizeof ascii);
    check(result == -1 && code == SX_E_ENCODER_NOT_LOADED && handlerCalls == 0, "missing encoder",
          "returned %d, last error 0x%08X, %d messages", result, (unsigned)code, handlerCalls);
    sx.setHandler(NULL, NULL);
    printf("# missing encoder: %s\n", ascii);
    /* Playback: no sound output here; the job ends, with the warning. */
    ConvertParams params;
    const Output play = {"", SX_OUTPUT_PLAYBACK, 44100, 2, 16, 0, 0};
    fillParams(&params, &play, path(0, fixtures, "tone.wav"), path(1, output, "played.wav"));
    result = sx.convert(&params, NULL);
    check(result == 0, "playback", "returned %d, last error 0x%08X", result,
          (unsigned)sx.lastError());
    printf("# playback: last error 0x%08X\n", (unsigned)sx.lastError());
}

/* ---- WAVE helpers, both callee-cleans ---- */

static void waveHelpers(void) {
    WAVEFORMATEX format;
    unsigned char header[44];
    int ok = 1;
    for (int i = 0; i < 1000; ++i) {
        ok &= sx.fillFormat(&format, 22050, 8, 1) == 0;
        ok &= sx.fillHeader(header, 1000, &format, 0) == 0;
    }
    check(ok && format.nSamplesPerSec == 22050 && format.nBlockAlign == 1 &&
              format.nAvgBytesPerSec == 22050 && memcmp(header, "RIFF", 4) == 0 &&
              memcmp(header + 8, "WAVEfmt ", 8) == 0 && header[40] == 0xE8 && header[41] == 3,
          "WAVE helpers", "the records differ");
}

/* ---- tags ---- */

static void oggTags(void) {
    static SXCHAR title[4092], artist[4092], album[4092], year[4092], genre[4092], comment[4092];
    SXCHAR newTitle[64], newArtist[64];
    OggTagRecord record;
    memset(&record, 0, sizeof record);
    record.operation = 1;
    record.path = path(0, fixtures, "tags.ogg");
    record.title = (SXCHAR*)utf16("Windows title \xc3\xa9", newTitle, 64);
    record.artist = (SXCHAR*)utf16("Host", newArtist, 64);
    record.trackNumber = 7;
    int32_t result = sx.oggTags(&record);
    check(result == 0, "Ogg comments written", "returned %d", result);
    memset(&record, 0, sizeof record);
    record.path = path(0, fixtures, "tags.ogg");
    record.title = title;
    record.artist = artist;
    record.album = album;
    record.year = year;
    record.genre = genre;
    record.comment = comment;
    result = sx.oggTags(&record);
    check(result == 0 && equal16(artist, "Host") && title[14] == 0xE9 && record.trackNumber == 7 &&
              record.sampleRate == 44100 && record.channels == 2,
          "Ogg comments read", "returned %d, track %d, rate %d", result, record.trackNumber,
          record.sampleRate);
}

static void wmTags(void) {
    /* Two pairs, each list a run of terminated strings. */
    static const char names[] = "Title\0WM/AlbumTitle\0";
    static const char values[] = "From Windows\0Album\0";
    SXCHAR wideNames[64], wideValues[64];
    for (size_t i = 0; i < sizeof names; ++i)
        wideNames[i] = (unsigned char)names[i];
    for (size_t i = 0; i < sizeof values; ++i)
        wideValues[i] = (unsigned char)values[i];
    WmTagRecord record;
    memset(&record, 0, sizeof record);
    record.operation = 1;
    record.path = path(0, fixtures, "tags.wma");
    record.attributeCount = 2;
    record.names = wideNames;
    record.values = wideValues;
    record.trackNumber = 3;
    int32_t result = sx.wmTags(&record);
    check(result == 0, "Windows Media tags written", "returned %d", result);

    /* A picture from a file, appended, then read back. */
    unsigned char picture[65536];
    char file[1200];
    snprintf(file, sizeof file, "%scover.png", fixtures);
    FILE* in = fopen(file, "rb");
    const size_t pictureSize = in != NULL ? fread(picture, 1, sizeof picture, in) : 0;
    if (in != NULL)
        fclose(in);
    WmPictureRecord pic;
    memset(&pic, 0, sizeof pic);
    pic.operation = 3;
    pic.pictureIndex = 0xFFFFFFFFu;
    pic.path = path(0, fixtures, "tags.wma");
    pic.picturePath = path(1, fixtures, "cover.png");
    result = sx.wmPicture(&pic);
    check(pictureSize > 0 && result == 0, "Windows Media picture stored", "returned %d", result);

    memset(&record, 0, sizeof record);
    record.operation = 0;
    record.path = path(0, fixtures, "tags.wma");
    result = sx.wmTags(&record);
    int found = 0;
    if (result == 0 && record.names != NULL && record.values != NULL) {
        const SXCHAR* name = record.names;
        const SXCHAR* value = record.values;
        for (uint32_t i = 0; i < record.attributeCount; ++i) {
            if (equal16(name, "Title") && equal16(value, "From Windows"))
                found = 1;
            while (*name++) {
            }
            while (*value++) {
            }
        }
    }
    check(result == 0 && found && record.pictureCount == 1 && record.trackNumber == 3,
          "Windows Media tags read", "returned %d, found %d, %u pictures, track %d", result, found,
          (unsigned)record.pictureCount, record.trackNumber);
    sx.release(&record, NULL);

    memset(&pic, 0, sizeof pic);
    pic.operation = 0;
    pic.pictureIndex = 0;
    pic.path = path(0, fixtures, "tags.wma");
    result = sx.wmPicture(&pic);
    check(result == 0 && pic.dataLength == pictureSize && pic.data != NULL &&
              memcmp(pic.data, picture, pictureSize) == 0,
          "Windows Media picture read", "returned %d, %u bytes", result, (unsigned)pic.dataLength);
    sx.release(NULL, &pic);
}

static void withSlash(char* folder, size_t room, const char* text) {
    snprintf(folder, room, "%s", text);
    const size_t n = strlen(folder);
    if (n > 0 && folder[n - 1] != '/' && folder[n - 1] != '\\' && n + 1 < room) {
        folder[n] = '/';
        folder[n + 1] = 0;
    }
}

int main(int argc, char** argv) {
    char* args[5] = {0};
#ifdef _WIN32
    /* The arguments as UTF-8, whatever the code page. */
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; i < count && i < 5; ++i) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        args[i] = malloc((size_t)bytes);
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, args[i], bytes, NULL, NULL);
    }
    argc = count;
    (void)argv;
#else
    for (int i = 0; i < argc && i < 5; ++i)
        args[i] = argv[i];
#endif
    if (argc != 5) {
        fprintf(stderr, "usage: host_program LIBRARY FIXTURES OUTPUT ENCODER_FOLDER\n");
        return 2;
    }
    withSlash(fixtures, sizeof fixtures, args[2]);
    withSlash(output, sizeof output, args[3]);
    withSlash(encoders, sizeof encoders, args[4]);
    if (!load(args[1])) {
        return 1;
    }
    waveHelpers();
    convertMatrix();
    waveInputs();
    controlJob();
    failures_and_messages();
    oggTags();
    wmTags();
    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
