/* A host of the library written in C, as a Windows host uses it: it loads the
 * library at run time (LoadLibraryW and GetProcAddress on Windows, dlopen and
 * dlsym on Linux, so the same calls run on both and their outputs can be
 * compared), converts the fixtures of a folder into every output type, polls,
 * pauses and cancels a conversion from a second thread, and edits Ogg Vorbis
 * comments and Windows Media tags and pictures. It prints one line per check
 * ("ok NAME" or "FAIL NAME: why") and exits with 1 when a check failed.
 *   host_program LIBRARY FIXTURES OUTPUT ENCODER_FOLDER
 *   host_program LIBRARY play INPUT RATE CHANNELS BITS [pause|cancel]
 * The second form plays INPUT as PCM of that format, pausing it for half a
 * second or cancelling it once some of it was played. FIXTURES holds
 * tone.{wav,mp3,ogg,wma,ape,m4a}, long.wav, tags.ogg, tags.wma, cover.png, the non-ASCII named copy
 * of tone.wav, and the WAV and AVI inputs listed in wavin.txt ("FILE RATE CHANNELS BITS" a line),
 * each converted to a WAV file of that format; OUTPUT is an empty folder. */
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
/* Both handle types compare with NULL, so the code after the loading call needs no branch of its
   own. */
typedef HMODULE Library;
/* The two WAVE helpers remove their own arguments from the stack on 32-bit Windows. Calling them
   through a plain C pointer would leave the stack pointer wrong after the call. */
#define WAVE_CALL __stdcall
#else
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
typedef void* Library;
#define WAVE_CALL
#endif

/* These types must agree with the library's exports by hand: the lookup returns an untyped
   address, so the compiler cannot notice a wrong parameter. */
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
/* Four arguments of 4 bytes on 32-bit Windows, the 16 in the exported name "_FillWaveFormatEx@16". */
typedef int32_t(WAVE_CALL* FillFormatFn)(WAVEFORMATEX*, int32_t, int32_t, int32_t);
typedef int32_t(WAVE_CALL* FillHeaderFn)(void*, int32_t, const WAVEFORMATEX*, int32_t);

/* The library's entry points. load() fills them before a second thread starts; afterwards both
   threads only read them, so no lock is needed. */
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

/* Raised by check() alone, and that only on the main thread: the second thread leaves its findings
   in variables, which are checked after it was joined. load() and the exit code read it. */
static int failures = 0;
/* Each ends in a slash once withSlash() has filled it, unless it is empty, so a file name can be
   appended directly. */
static char fixtures[1024], output[1024], encoders[1024];

/* why is a printf format, used with the arguments after it only on failure. The arguments are
   evaluated either way. */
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
    /* Flushed at each line, so that the results so far are not lost if a later call into the
       library crashes. */
    fflush(stdout);
}

/* UTF-8 to UTF-16, into a buffer of the caller's. */
static const SXCHAR* utf16(const char* text, SXCHAR* out, size_t room) {
    size_t n = 0;
    const unsigned char* s = (const unsigned char*)text;
    /* Keeps two units and the terminator free, as one character may need a surrogate pair; longer
       text is cut. The lead byte alone decides how many bytes are taken, so the text must be
       well-formed UTF-8: C3 B6 gives (3 << 6) | 36h = F6h. */
    while (*s && n + 2 < room) {
        uint32_t c = *s++;
        /* The highest lead bytes are tested first, since each test is only a lower bound. */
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
        /* Above FFFFh the value minus 10000h is split into two halves of 10 bits: 1F600h leaves
           F600h and becomes D83D DE00. */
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
    /* The result lasts until the next call with the same slot (0 to 3). Two paths needed by one
       call of the library must therefore use different slots, as input and output do in convert(). */
    static SXCHAR buffers[4][2048];
    char joined[2048];
    snprintf(joined, sizeof joined, "%s%s", folder, name);
    return utf16(joined, buffers[slot], 2048);
}

/* Both strings must end together, so a mere beginning does not count as equal. */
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
    /* nanosleep refuses a nanosecond part of a full second or more, hence the split: 1500 ms are 1
       s and 500000000 ns. */
    struct timespec delay = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&delay, NULL);
#endif
}

/* A missing export counts as a failure but does not stop load(), so one run names all that are
   missing. */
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
    /* RTLD_NOW resolves the library's own references here, so an unresolved function shows as a
       failed load and not in the middle of a conversion. */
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
    /* The exported names carry the decoration of __stdcall, which GetProcAddress matches
       literally. */
    sx.fillFormat = (FillFormatFn)symbol(library, "_FillWaveFormatEx@16");
    sx.fillHeader = (FillHeaderFn)symbol(library, "_FillWaveHeader@16");
#else
    sx.fillFormat = (FillFormatFn)symbol(library, "FillWaveFormatEx");
    sx.fillHeader = (FillHeaderFn)symbol(library, "FillWaveHeader");
#endif
    /* No check has run before load(), so a failure here means a missing export. The caller must
       then stop, as the pointer in sx is NULL. */
    return failures == 0;
}

/* ---- conversions ---- */

typedef struct Output {
    /* One output format. average has a different unit for each type and goes to the library as it
       stands. */
    const char* extension;
    uint16_t type;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    uint32_t average; /* WMA and M4A kbit/s, APE level, Ogg quality */
    uint32_t bitrate; /* MP3 kbit/s */
} Output;

/* The order matters: other functions take kOutputs[1] as the MP3 output. */
static const Output kOutputs[] = {
    {"wav", SX_OUTPUT_WAV, 44100, 2, 16, 0, 0},    {"mp3", SX_OUTPUT_MP3, 44100, 2, 16, 0, 128},
    {"ogg", SX_OUTPUT_OGG, 44100, 2, 16, 5, 0},    {"wma", SX_OUTPUT_WMA, 44100, 2, 16, 128, 0},
    {"ape", SX_OUTPUT_APE, 44100, 2, 16, 2000, 0}, {"m4a", SX_OUTPUT_AAC, 44100, 2, 16, 128, 0},
};

static void fillParams(ConvertParams* params, const Output* out, const SXCHAR* input,
                       const SXCHAR* target) {
    /* Clears the fields not set below, flags among them, so a caller sets its flags after this
       call. Only the pointers of the names are stored: both strings must outlive the conversion. */
    memset(params, 0, sizeof *params);
    params->inputName = input;
    params->outputName = target;
    params->format.outputType = out->type;
    params->format.nChannels = out->channels;
    params->format.nSamplesPerSec = out->rate;
    /* Takes the kbit/s, level or quality of the table here, not bytes per second. */
    params->format.nAvgBytesPerSec = out->average;
    params->format.wBitsPerSample = out->bits;
    params->bitrate = out->bitrate;
    params->mp3Mode = out->channels == 1 ? 3 : 1;
}

/* Uses path slots 0 and 1. The folder's buffer is local, which is enough because the conversion is
   over when sx.convert returns. */
static int32_t convert(const char* input, const Output* out, const char* target,
                       const char* encoderFolder) {
    ConvertParams params;
    SXCHAR folder[2048];
    fillParams(&params, out, path(0, fixtures, input), path(1, output, target));
    return sx.convert(&params, utf16(encoderFolder, folder, 2048));
}

/* Six inputs by six outputs, 36 conversions. The target is named after both ends, such as
   "mp3_to.wav", so no result overwrites another. */
static void convertMatrix(void) {
    static const char* const inputs[] = {"wav", "mp3", "ogg", "wma", "ape", "m4a"};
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
    /* The WAV changes (22.05 kHz mono 8 bits, 24 bits), Windows Media Audio at
     * 64 and 192 kbit/s (128: above), and the mono inputs. */
    static const struct {
        /* Rows for conversions outside the matrix. Each target name is distinct, and the check is
           named after it. */
        const char* input;
        Output out;
        const char* target;
    } changes[] = {
        {"tone.wav", {"wav", SX_OUTPUT_WAV, 22050, 1, 8, 0, 0}, "wav_22050_mono_8.wav"},
        {"tone.wav", {"wav", SX_OUTPUT_WAV, 44100, 2, 24, 0, 0}, "wav_24.wav"},
        {"tone.wav", {"wma", SX_OUTPUT_WMA, 44100, 2, 16, 64, 0}, "wav_64.wma"},
        {"tone.wav", {"wma", SX_OUTPUT_WMA, 44100, 2, 16, 192, 0}, "wav_192.wma"},
        {"mono.mp3", {"wav", SX_OUTPUT_WAV, 44100, 1, 16, 0, 0}, "mp3_mono.wav"},
        {"mono.ogg", {"wav", SX_OUTPUT_WAV, 44100, 1, 16, 0, 0}, "ogg_mono.wav"},
        {"mono.wma", {"wav", SX_OUTPUT_WAV, 44100, 1, 16, 0, 0}, "wma_mono.wav"},
        {"mono.ape", {"wav", SX_OUTPUT_WAV, 44100, 1, 16, 0, 0}, "ape_mono.wav"},
        {"mono.m4a", {"wav", SX_OUTPUT_WAV, 44100, 1, 16, 0, 0}, "m4a_mono.wav"},
        {"alac.m4a", {"wav", SX_OUTPUT_WAV, 44100, 2, 16, 0, 0}, "alac_to.wav"},
    };
    int32_t result;
    for (size_t i = 0; i < sizeof changes / sizeof *changes; ++i) {
        char name[96];
        snprintf(name, sizeof name, "convert %s", changes[i].target);
        result = convert(changes[i].input, &changes[i].out, changes[i].target, encoders);
        check(result == 0, name, "returned %d", result);
    }
    /* Names outside ASCII, one of them outside every single-byte code page. */
    result = convert("t\xc3\xb6n \xe6\x97\xa5.wav", &kOutputs[1], "t\xc3\xb6n \xe6\x97\xa5.mp3",
                     encoders);
    check(result == 0, "convert non-ASCII names", "returned %d (last error 0x%08X)", result,
          (unsigned)sx.lastError());
}

/* Each WAV and AVI input NAME.wav of wavin.txt into wavin_NAME.wav, in the
 * format the list gives. */
static void waveInputs(void) {
    /* Room for the longest fixtures folder, 1023 characters, and the file name. */
    char list[1100];
    snprintf(list, sizeof list, "%swavin.txt", fixtures);
    FILE* file = fopen(list, "r");
    check(file != NULL, "wavin.txt", "cannot be read");
    if (file == NULL) {
        return;
    }
    char input[256];
    unsigned rate, channels, bits;
    /* The width 255 leaves room for the terminator in input. Reading stops at the first entry
       without all four fields, and a file name must not hold a space, which would end the field
       early. */
    while (fscanf(file, "%255s %u %u %u", input, &rate, &channels, &bits) == 4) {
        const Output out = {"wav", SX_OUTPUT_WAV, rate, (uint16_t)channels, (uint16_t)bits, 0, 0};
        char target[300], name[320];
        /* Drops the last four characters, the dot and a three-letter extension: "odd.wav" gives
           "wavin_odd.wav". Inputs that differ only in the extension would share one target. */
        snprintf(target, sizeof target, "wavin_%.*s.wav", (int)(strlen(input) - 4), input);
        snprintf(name, sizeof name, "convert %s", target);
        const int32_t result = convert(input, &out, target, encoders);
        check(result == 0, name, "SXConvertFile returned %d (last error 0x%08X)", result,
              (unsigned)sx.lastError());
    }
    fclose(file);
}

/* ---- a second thread ---- */

static void (*threadBody)(void);

#ifdef _WIN32
typedef HANDLE Thread;
/* The entry function has another signature on each system, so the body to run comes from the
   shared threadBody. */
static DWORD WINAPI threadMain(LPVOID unused) {
    (void)unused;
    threadBody();
    return 0;
}
static Thread startThread(void (*body)(void)) {
    /* Set before the thread exists, as the thread reads it at once. There is one slot for it, so
       one thread at a time. */
    threadBody = body;
    return CreateThread(NULL, 0, threadMain, NULL, 0, NULL);
}
static void joinThread(Thread thread) {
    /* Once the wait is over, all that the thread wrote can be read without a lock. */
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
static double nowMs(void) {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    /* Multiplied as a double before the division, so fractions of a millisecond remain. */
    return (double)count.QuadPart * 1000.0 / (double)frequency.QuadPart;
}
#else
typedef pthread_t Thread;
static void* threadMain(void* unused) {
    (void)unused;
    threadBody();
    return NULL;
}
static Thread startThread(void (*body)(void)) {
    Thread thread;
    threadBody = body;
    pthread_create(&thread, NULL, threadMain, NULL);
    return thread;
}
static void joinThread(Thread thread) {
    pthread_join(thread, NULL);
}
static double nowMs(void) {
    struct timespec now;
    /* The monotonic clock does not jump when the system time is set, so differences of two
       readings hold. */
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}
#endif

/* ---- control from a second thread ---- */

static volatile int controlPauses[2];
/* The first status other than 0 that the second thread saw; 0 means that it never saw the job run. */
static volatile uint32_t controlSeen;
/* Starts as true and is only ever cleared, so a single step back is enough to fail the check. */
static volatile int controlMonotonic = 1;

/* Runs beside the conversion in controlJob(): waits for it to start, watches the status, pauses,
   resumes and cancels. It leaves what it saw in the control variables and reports nothing itself. */
static void controlBody(void) {
    uint32_t last = 0;
    /* Waits for the job's first progress. The bound of 60000 rounds, a minute or more, lets the
       thread end even when the conversion fails before it shows any. */
    for (int i = 0; i < 60000 && controlSeen == 0; ++i) {
        controlSeen = sx.status();
        sleepMs(1);
    }
    for (int i = 0; i < 20; ++i) {
        const uint32_t now = sx.status();
        /* An equal status is allowed, as 2 ms may bring no progress; only a smaller one is a
           fault. */
        if (now < last) {
            controlMonotonic = 0;
        }
        last = now;
        sleepMs(2);
    }
    /* Pause works as a switch: the first call must give 1 for paused, the second 0 for running
       again. The cancel therefore meets a running job. */
    controlPauses[0] = sx.pause();
    sleepMs(20);
    controlPauses[1] = sx.pause();
    /* The conversion must return this very code, which controlJob() checks. */
    sx.cancel(1);
}

static void controlJob(void) {
    /* Started before the conversion, because sx.convert returns only when the job is over. The
       input has to last long enough for the polling and the pause to fit in before the cancel. */
    const Thread thread = startThread(controlBody);
    ConvertParams params;
    SXCHAR folder[2048];
    fillParams(&params, &kOutputs[1], path(0, fixtures, "long.wav"),
               path(1, output, "cancelled.mp3"));
    /* After fillParams(), which clears the flags. */
    params.flags = DiscardCancelled;
    const int32_t result = sx.convert(&params, utf16(encoders, folder, 2048));
    /* Joined before the control variables are read, so their values are final. */
    joinThread(thread);
    check(result == 1, "cancel", "SXConvertFile returned %d, not the code given to Cancel", result);
    check(controlSeen > 0 && controlMonotonic, "GetFileStatus",
          "status %u while converting, monotonic %d", (unsigned)controlSeen, controlMonotonic);
    check(controlPauses[0] == 1 && controlPauses[1] == 0, "Pause", "Pause gave %d then %d",
          controlPauses[0], controlPauses[1]);
    /* The status must fall back to 0, or the next wait for a job to start would take the old value
       for progress. */
    check(sx.status() == 0, "GetFileStatus after the job", "%u", (unsigned)sx.status());
}

/* ---- messages and failures ---- */

static void toAscii(const SXCHAR* text, char* out, size_t room) {
    /* Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair gives two. Text that
       does not fit is cut, with the terminator kept. */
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
    /* The count is reached through the context pointer given to SXSetMessageHandler, not by its
       name. */
    ++*(int*)context;
}

static void failures_and_messages(void) {
    /* A folder without lame_enc.dll: MP3 output fails and creates nothing. */
    char empty[1100];
    /* This program never creates the folder, and OUTPUT starts empty, so no encoder can be found
       in it. */
    snprintf(empty, sizeof empty, "%snoencoder/", output);
    sx.setHandler(handler, &handlerCalls);
    /* The handler is set before this call, so a message raised by the failure would be counted.
       None is expected: the failure shows in the result and the last error only. */
    int32_t result = convert("tone.wav", &kOutputs[1], "noencoder.mp3", empty);
    /* Fetched before any other call into the library could replace it. */
    const int32_t code = sx.lastError();
    SXCHAR text[512];
    char ascii[512];
    /* The room is given in characters, not in bytes. */
    sx.formatError(code, text, 512);
    toAscii(text, ascii, sizeof ascii);
    check(result == -1 && code == SX_E_ENCODER_NOT_LOADED && handlerCalls == 0, "missing encoder",
          "returned %d, last error 0x%08X, %d messages", result, (unsigned)code, handlerCalls);
    /* Removes the handler again, so later jobs run without it. */
    sx.setHandler(NULL, NULL);
    /* Lines that start with "# " only inform: they are no check and do not touch the failure
       count. */
    printf("# missing encoder: %s\n", ascii);
    /* Playback: no sound output here; the job ends, with the warning. */
    ConvertParams params;
    const Output play = {"", SX_OUTPUT_PLAYBACK, 44100, 2, 16, 0, 0};
    fillParams(&params, &play, path(0, fixtures, "tone.wav"), path(1, output, "played.wav"));
    result = sx.convert(&params, NULL);
    /* Only the result counts here, so a machine without sound output passes. play() is stricter
       and fails on that warning. */
    check(result == 0, "playback", "returned %d, last error 0x%08X", result,
          (unsigned)sx.lastError());
    printf("# playback: last error 0x%08X\n", (unsigned)sx.lastError());
}

/* ---- playback: host_program LIBRARY play INPUT RATE CHANNELS BITS [pause|cancel] ---- */

static volatile uint32_t pausedAt[2];
/* What the two calls of Pause gave: 1 is expected for the pause, then 0 for the resumption. */
static volatile int pauseStates[2];
static volatile double cancelledAt;

/* Polls until the position reaches ms. It also returns after 20000 rounds, 20 s or more, so a
   playback that never starts cannot hold the thread for ever. */
static void waitForPlaying(uint32_t ms) {
    for (int i = 0; i < 20000 && sx.status() < ms; ++i) {
        sleepMs(1);
    }
}

/* Keeps pauseBody() polling. play() clears it when the conversion has returned. */
static volatile int playing = 1;
static volatile uint32_t lastPosition;

/* Pauses once a quarter of a second was played; the position read 100 ms
 * into the pause and 400 ms later; then plays on and keeps the last
 * position seen. */
static void pauseBody(void) {
    waitForPlaying(250);
    /* The position is at 250 ms or more here unless the wait ran out, which the check on
       pausedAt[0] in play() would show. */
    pauseStates[0] = sx.pause();
    /* Gives the output 100 ms to come to rest before the first of the two positions that must be
       equal. */
    sleepMs(100);
    pausedAt[0] = sx.status();
    sleepMs(400);
    pausedAt[1] = sx.status();
    pauseStates[1] = sx.pause();
    while (playing) {
        const uint32_t now = sx.status();
        /* Keeps the highest value, because the status falls back to 0 when the job ends and would
           overwrite the last position. */
        if (now > lastPosition) {
            lastPosition = now;
        }
        sleepMs(2);
    }
}

static void cancelBody(void) {
    waitForPlaying(500);
    /* Taken before the call, so the time measured in play() includes the cancel itself. */
    cancelledAt = nowMs();
    sx.cancel(1);
}

/* The second form of the command line: args[3] is the input, 4 to 6 are rate, channels and bits,
   and args[7] is the action, NULL when none was given. */
static int play(char** args) {
    const Output out = {"",
                        SX_OUTPUT_PLAYBACK,
                        (uint32_t)atoi(args[4]),
                        (uint16_t)atoi(args[5]),
                        (uint16_t)atoi(args[6]),
                        0,
                        0};
    const char* action = args[7] == NULL ? "" : args[7];
    ConvertParams params;
    SXCHAR input[2048], target[8] = {0};
    fillParams(&params, &out, utf16(args[3], input, 2048), target);
    Thread thread;
    const int control = strcmp(action, "") != 0;
    if (control) {
        thread = startThread(strcmp(action, "pause") == 0 ? pauseBody : cancelBody);
    }
    const int32_t result = sx.convert(&params, NULL);
    /* Taken before the join, so the wait for the thread does not count as playing time. */
    const double ended = nowMs();
    /* Must come before the join: pauseBody() loops until this is 0, and the join would wait for
       ever. */
    playing = 0;
    if (control) {
        joinThread(thread);
    }
    const int32_t warning = sx.lastError();
    if (strcmp(action, "cancel") == 0) {
        check(result == 1, "playback cancelled", "returned %d", result);
        printf("# cancel: playback ended %.1f ms after the cancel\n", ended - cancelledAt);
        check(ended - cancelledAt < 2000, "playback ends soon after the cancel", "it took %.0f ms",
              ended - cancelledAt);
    } else {
        /* Without a sound output the job still returns 0, so the warning has to be tested as well. */
        check(result == 0 && warning != SX_W_NO_SOUND_OUTPUT, "playback",
              "returned %d, last error 0x%08X", result, (unsigned)warning);
    }
    if (strcmp(action, "pause") == 0) {
        check(pauseStates[0] == 1 && pauseStates[1] == 0, "playback paused and resumed",
              "Pause gave %d then %d", pauseStates[0], pauseStates[1]);
        printf("# pause: position %u ms, 400 ms later %u ms; last seen %u ms\n",
               (unsigned)pausedAt[0], (unsigned)pausedAt[1], (unsigned)lastPosition);
        /* The pause came after 250 ms were played, so a smaller position is wrong. The two
           readings must match exactly, with no tolerance. */
        check(pausedAt[0] >= 250 && pausedAt[0] == pausedAt[1], "the pause stops the position",
              "%u ms, then %u ms", (unsigned)pausedAt[0], (unsigned)pausedAt[1]);
        /* What was played, seen while the source still reads: all of the
         * 3 s but what the queue and the device hold at the end (11 chunks
         * of 50 ms at the most). */
        check(lastPosition >= 2000 && lastPosition <= 3000, "the position is what was played",
              "%u ms at the most", (unsigned)lastPosition);
    }
    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

/* ---- WAVE helpers, both callee-cleans ---- */

static void waveHelpers(void) {
    WAVEFORMATEX format;
    unsigned char header[44];
    int ok = 1;
    /* With the wrong calling convention each call could move the stack by 16 bytes on 32-bit
       Windows. A thousand rounds make such a drift large enough to show. */
    for (int i = 0; i < 1000; ++i) {
        /* &= keeps a failure of any round; the comparison gives 0 or 1, so the bits stay
           meaningful. */
        ok &= sx.fillFormat(&format, 22050, 8, 1) == 0;
        ok &= sx.fillHeader(header, 1000, &format, 0) == 0;
    }
    /* One channel of 8 bits gives blocks of 1 byte and 22050 bytes a second. Bytes 40 and 41 are
       the low end of the data size: 1000 is 3E8h, so E8 and then 03. */
    check(ok && format.nSamplesPerSec == 22050 && format.nBlockAlign == 1 &&
              format.nAvgBytesPerSec == 22050 && memcmp(header, "RIFF", 4) == 0 &&
              memcmp(header + 8, "WAVEfmt ", 8) == 0 && header[40] == 0xE8 && header[41] == 3,
          "WAVE helpers", "the records differ");
}

/* ---- tags ---- */

static void oggTags(void) {
    /* Static, as six buffers of 4092 characters of 2 bytes are 49104 bytes, much for a stack. */
    static SXCHAR title[4092], artist[4092], album[4092], year[4092], genre[4092], comment[4092];
    SXCHAR newTitle[64], newArtist[64];
    OggTagRecord record;
    memset(&record, 0, sizeof record);
    /* Operation 1 writes; the zeroed record further down reads. */
    record.operation = 1;
    record.path = path(0, fixtures, "tags.ogg");
    /* The casts drop const because the same fields take the text when reading. */
    record.title = (SXCHAR*)utf16("Windows title \xc3\xa9", newTitle, 64);
    record.artist = (SXCHAR*)utf16("Host", newArtist, 64);
    record.trackNumber = 7;
    int32_t result = sx.oggTags(&record);
    check(result == 0, "Ogg comments written", "returned %d", result);
    /* Cleared, so that the track number 7 compared below comes from the file and not from the
       write. */
    memset(&record, 0, sizeof record);
    record.path = path(0, fixtures, "tags.ogg");
    record.title = title;
    record.artist = artist;
    record.album = album;
    record.year = year;
    record.genre = genre;
    record.comment = comment;
    result = sx.oggTags(&record);
    /* "Windows title " has 14 characters, so title[14] is the accented letter: C3 A9 in UTF-8 and
       E9h in UTF-16. */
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
    /* Runs over sizeof, not strlen, which would stop after "Title". The literal's own terminator
       is copied too, so the list ends in two zeros. */
    for (size_t i = 0; i < sizeof names; ++i)
        wideNames[i] = (unsigned char)names[i];
    for (size_t i = 0; i < sizeof values; ++i)
        wideValues[i] = (unsigned char)values[i];
    WmTagRecord record;
    memset(&record, 0, sizeof record);
    record.operation = 1;
    record.path = path(0, fixtures, "tags.wma");
    /* Must match the number of strings in both lists, as the n-th name belongs to the n-th value. */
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
    /* A missing cover leaves the size 0, which the check on storing reports. A cover of more than
       65536 bytes would be cut here and then differ from the one read back. */
    const size_t pictureSize = in != NULL ? fread(picture, 1, sizeof picture, in) : 0;
    if (in != NULL)
        fclose(in);
    WmPictureRecord pic;
    memset(&pic, 0, sizeof pic);
    /* Operation 3 takes the picture from the file at picturePath; with this index it is appended. */
    pic.operation = 3;
    pic.pictureIndex = 0xFFFFFFFFu;
    pic.path = path(0, fixtures, "tags.wma");
    /* Slot 1, because slot 0 still holds the path of the tags file for the same call. */
    pic.picturePath = path(1, fixtures, "cover.png");
    result = sx.wmPicture(&pic);
    check(pictureSize > 0 && result == 0, "Windows Media picture stored", "returned %d", result);

    /* Cleared, so the lists and the track number seen below are those the library read. */
    memset(&record, 0, sizeof record);
    record.operation = 0;
    record.path = path(0, fixtures, "tags.wma");
    result = sx.wmTags(&record);
    int found = 0;
    if (result == 0 && record.names != NULL && record.values != NULL) {
        const SXCHAR* name = record.names;
        const SXCHAR* value = record.values;
        /* The order of the attributes is not assumed: the pair may stand anywhere, but name and
           value must stand at the same place in their lists. */
        for (uint32_t i = 0; i < record.attributeCount; ++i) {
            if (equal16(name, "Title") && equal16(value, "From Windows"))
                found = 1;
            /* Stops one past the terminator, which is the first character of the next string. Both
               pointers move on in every round, or names and values would no longer belong
               together. */
            while (*name++) {
            }
            while (*value++) {
            }
        }
    }
    /* One picture is expected in all, so tags.wma must come without one. Since the file is edited
       in place, a second run on the same copy would find two. */
    check(result == 0 && found && record.pictureCount == 1 && record.trackNumber == 3,
          "Windows Media tags read", "returned %d, found %d, %u pictures, track %d", result, found,
          (unsigned)record.pictureCount, record.trackNumber);
    /* Hands the lists back to the library that made them, after their last use. The two records
       are released separately, hence the NULL. */
    sx.release(&record, NULL);

    memset(&pic, 0, sizeof pic);
    pic.operation = 0;
    /* The first picture, which is the one appended above as the file had none before. */
    pic.pictureIndex = 0;
    pic.path = path(0, fixtures, "tags.wma");
    result = sx.wmPicture(&pic);
    /* The lengths are compared first, so memcmp never reads past the end of the picture returned. */
    check(result == 0 && pic.dataLength == pictureSize && pic.data != NULL &&
              memcmp(pic.data, picture, pictureSize) == 0,
          "Windows Media picture read", "returned %d, %u bytes", result, (unsigned)pic.dataLength);
    sx.release(NULL, &pic);
}

/* "out" becomes "out/", while a folder that ends in either kind of slash stays as it is. An empty
   text stays empty and does not turn into the root folder. */
static void withSlash(char* folder, size_t room, const char* text) {
    snprintf(folder, room, "%s", text);
    const size_t n = strlen(folder);
    /* The added slash and the terminator both need room; without it the folder is left unchanged. */
    if (n > 0 && folder[n - 1] != '/' && folder[n - 1] != '\\' && n + 1 < room) {
        folder[n] = '/';
        folder[n + 1] = 0;
    }
}

int main(int argc, char** argv) {
    /* Entries not given stay NULL, which is how play() sees that there is no action. */
    char* args[8] = {0};
#ifdef _WIN32
    /* The arguments as UTF-8, whatever the code page. */
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; i < count && i < 8; ++i) {
        /* The first call only measures. With -1 as the length the count includes the terminator,
           so the buffer needs no extra byte. The strings are kept until the program ends. */
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, NULL, 0, NULL, NULL);
        args[i] = malloc((size_t)bytes);
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, args[i], bytes, NULL, NULL);
    }
    /* The count must belong to the list that args was filled from. It may exceed 8, and the tests
       below then refuse the call. */
    argc = count;
    (void)argv;
#else
    for (int i = 0; i < argc && i < 8; ++i)
        args[i] = argv[i];
#endif
    /* Tested before the count of 5 that the other form needs. At least 7 arguments are there, so
       args[2] is not NULL. */
    if (argc >= 7 && argc <= 8 && strcmp(args[2], "play") == 0) {
        return load(args[1]) ? play(args) : 1;
    }
    if (argc != 5) {
        fprintf(stderr,
                "usage: host_program LIBRARY FIXTURES OUTPUT ENCODER_FOLDER\n"
                "       host_program LIBRARY play INPUT RATE CHANNELS BITS [pause|cancel]\n");
        /* 2 tells a wrong call apart from 1 for a failed check. */
        return 2;
    }
    /* All three folders must be set before the checks run, since path() and convert() build on
       them. */
    withSlash(fixtures, sizeof fixtures, args[2]);
    withSlash(output, sizeof output, args[3]);
    withSlash(encoders, sizeof encoders, args[4]);
    /* Stops here, as the checks below would call through pointers that are NULL. */
    if (!load(args[1])) {
        return 1;
    }
    /* A failed check does not end the run: each group follows whatever the one before gave, and
       the count decides the exit code. */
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
