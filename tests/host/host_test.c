/* A host written in C: the public header compiles as C and the exports work
 * when called as a host calls them, with a second thread watching and
 * pausing the conversion. */
#include <math.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sxconvert.h"

/* Converts a generated WAV file to Ogg on the main thread while a second thread polls the
   position, pauses and resumes the job, then reads and rewrites the result's tags. The threads
   share only the atomics converting, pauses and maxPosition; failures can be a plain int because
   CHECK runs only on the main thread. A failed CHECK is counted and the run goes on, so the exit
   status reflects all of them. */
static int failures = 0;

#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

/* ASCII path to UTF-16. */
static void widen(const char* text, SXCHAR* out, size_t room) {
    size_t i = 0;
    /* One unit is kept back for the terminator, so room must be at least 1 and a longer path is
       cut. */
    for (; text[i] != '\0' && i + 1 < room; ++i) {
        out[i] = (SXCHAR)(unsigned char)text[i];
    }
    out[i] = 0;
}

/* Five seconds of a 440 Hz tone, written with the library's own helpers. */
static int writeTone(const char* path) {
    const int rate = 44100;
    const int frames = rate * 5;
    WAVEFORMATEX format;
    unsigned char header[44];
    FILE* f = fopen(path, "wb");
    if (f == NULL) {
        return 0;
    }
    CHECK(FillWaveFormatEx(&format, rate, 16, 2) == 0);
    /* Two channels of 16 bits make 4 bytes a frame, and 44100 * 4 = 176400 bytes a second. */
    CHECK(format.nBlockAlign == 4 && format.nAvgBytesPerSec == 176400);
    CHECK(FillWaveHeader(header, frames * 4, &format, 0) == 0);
    fwrite(header, 1, sizeof header, f);
    for (int i = 0; i < frames; ++i) {
        const short s = (short)(8000.0 * sin(2.0 * 3.14159265358979 * 440.0 * i / rate));
        /* Low byte first, as WAV wants it, with the same sample for left and right. */
        const unsigned char bytes[4] = {(unsigned char)s, (unsigned char)(s >> 8), (unsigned char)s,
                                        (unsigned char)(s >> 8)};
        fwrite(bytes, 1, 4, f);
    }
    return fclose(f) == 0;
}

static atomic_int converting = 1;
/* -1 means the watcher never called Pause. */
static atomic_int pauses[2] = {-1, -1};
static atomic_uint maxPosition = 0;

static void* watch(void* unused) {
    (void)unused;
    /* Waits for a position above 0, so that Pause meets a running job; converting ends the wait if
       the job finishes first. */
    while (converting && GetFileStatus() == 0) {
        usleep(100);
    }
    if (converting) {
        pauses[0] = Pause();
        usleep(20000);
        /* The second call resumes the job. Without it SXConvertFile would stay paused and main
           would never get to clear converting. */
        pauses[1] = Pause();
    }
    while (converting) {
        const unsigned at = GetFileStatus();
        if (at > maxPosition) {
            maxPosition = at;
        }
        usleep(500);
    }
    return NULL;
}

int main(void) {
    /* A folder of this test's own, beside no other test's files. */
    const char* base = getenv("TMPDIR");
    char dir[1024];
    snprintf(dir, sizeof dir, "%s/host.XXXXXX", base != NULL ? base : "/tmp");
    if (mkdtemp(dir) == NULL) {
        perror("mkdtemp");
        return 1;
    }
    char wav[4096], ogg[4096];
    SXCHAR wideWav[4096], wideOgg[4096];
    snprintf(wav, sizeof wav, "%s/host-tone.wav", dir);
    snprintf(ogg, sizeof ogg, "%s/host-tone.ogg", dir);
    widen(wav, wideWav, 4096);
    widen(ogg, wideOgg, 4096);
    CHECK(writeTone(wav));

    /* Nothing runs yet. */
    CHECK(GetFileStatus() == 0);
    CHECK(Pause() == 0);
    /* The conversion below must still return 0, so a Cancel with nothing running must not carry
       over to the next job. */
    Cancel(1);

    ConvertParams params;
    memset(&params, 0, sizeof params);
    params.inputName = wideWav;
    params.outputName = wideOgg;
    params.format.outputType = SX_OUTPUT_OGG;
    params.format.nChannels = 2;
    params.format.nSamplesPerSec = 44100;
    params.format.nAvgBytesPerSec = 4; /* quality */
    pthread_t watcher;
    pthread_create(&watcher, NULL, watch, NULL);
    const int32_t result = SXConvertFile(&params, NULL);
    /* Ends the watcher's loops; the join after it makes pauses and maxPosition final before they
       are checked. */
    converting = 0;
    pthread_join(watcher, NULL);
    CHECK(result == 0);
    CHECK(params.outputName == wideOgg); /* the host's pointer is back */
    CHECK(GetFileStatus() == 0);
    if (pauses[0] != -1) {
        CHECK(pauses[0] == 1 && pauses[1] == 0);
    }
    /* The tone has 220500 frames at 44100 Hz, which is 5000 milliseconds. */
    CHECK(maxPosition <= 5000);

    static SXCHAR title[4092], artist[4092], album[4092], year[4092], genre[4092], comment[4092];
    OggTagRecord tags;
    memset(&tags, 0, sizeof tags);
    tags.operation = 0;
    tags.path = wideOgg;
    tags.title = title;
    tags.artist = artist;
    tags.album = album;
    tags.year = year;
    tags.genre = genre;
    tags.comment = comment;
    CHECK(ReadWriteOggTags(&tags) == 0);
    CHECK(tags.sampleRate == 44100);
    CHECK(tags.channels == 2);
    CHECK(tags.durationSeconds == 5);
    CHECK(title[0] == 0);

    /* Write a title and read it back. */
    static const SXCHAR newTitle[] = {'A', ' ', 't', 'o', 'n', 'e', 0};
    memcpy(title, newTitle, sizeof newTitle);
    tags.operation = 1;
    CHECK(ReadWriteOggTags(&tags) == 0);
    /* Cleared so that the comparison below can only pass if the read fills in the title again. */
    memset(title, 0, sizeof title);
    tags.operation = 0;
    CHECK(ReadWriteOggTags(&tags) == 0);
    CHECK(memcmp(title, newTitle, sizeof newTitle) == 0);

    /* Metadata calls on a file of another kind fail cleanly. */
    WmTagRecord wm;
    memset(&wm, 0, sizeof wm);
    wm.operation = 0;
    wm.path = wideOgg;
    CHECK(ReadWriteTags(&wm) < 0);
    ReleaseMemory(&wm, NULL);
    ReleaseMemory(NULL, NULL);

    unlink(wav);
    unlink(ogg);
    /* rmdir refuses a folder that is not empty, so a leftover temporary file fails here. */
    CHECK(rmdir(dir) == 0); /* nothing else was left in it */
    if (failures == 0) {
        printf("all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
