/* Converts one file through SXConvertFile for the bench scripts and prints the
 * seconds the call took (a host loads the library once, so its load time is
 * left out).
 *   convert_driver INPUT OUTPUT wav|mp3|ogg|wma|ape|m4a|aiff|opus|play [NAME=VALUE]...
 * The request is 44.1 kHz 16-bit stereo unless a setting says otherwise:
 *   rate=HZ channels=N bits=N   the output format
 *   quality=N                   nAvgBytesPerSec: Ogg quality, WMA and M4A kbit/s, APE level
 *   bitrate=N mode=N            MP3 bit rate in kbit/s (CBR), Ogg and Opus in bit/s;
 *                               MP3 channel mode
 *   vbr=MIN,MAX,QUALITY         MP3 variable bit rate
 *   flags=N                     the request's flags
 *   encoders=FOLDER/            where lame_enc.so is, with the final slash */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "sxconvert.h"

static void widen(const char* text, SXCHAR* out, size_t size) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < size; ++i) {
        out[i] = (SXCHAR)(unsigned char)text[i]; /* the bench's names are ASCII */
    }
    out[i] = 0;
}

static int outputType(const char* name, uint16_t* type) {
    static const struct {
        const char* name;
        uint16_t type;
    } types[] = {{"wav", SX_OUTPUT_WAV},   {"mp3", SX_OUTPUT_MP3},   {"ogg", SX_OUTPUT_OGG},
                 {"wma", SX_OUTPUT_WMA},   {"ape", SX_OUTPUT_APE},   {"m4a", SX_OUTPUT_AAC},
                 {"aiff", SX_OUTPUT_AIFF}, {"opus", SX_OUTPUT_OPUS}, {"play", SX_OUTPUT_PLAYBACK}};
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
        if (strcmp(name, types[i].name) == 0) {
            *type = types[i].type;
            return 1;
        }
    }
    return 0;
}

/* Applies one NAME=VALUE setting; 0 when it is not one. */
static int apply(const char* setting, ConvertParams* p, SXCHAR* encoders, size_t size) {
    const char* value = strchr(setting, '=');
    if (value == NULL) {
        return 0;
    }
    const size_t length = (size_t)(value - setting);
    ++value;
    const unsigned long number = strtoul(value, NULL, 10);
#define IS(name) (length == strlen(name) && strncmp(setting, name, length) == 0)
    if (IS("rate")) {
        p->format.nSamplesPerSec = (uint32_t)number;
    } else if (IS("channels")) {
        p->format.nChannels = (uint16_t)number;
    } else if (IS("bits")) {
        p->format.wBitsPerSample = (uint16_t)number;
    } else if (IS("quality")) {
        p->format.nAvgBytesPerSec = (uint32_t)number;
    } else if (IS("bitrate")) {
        p->bitrate = (uint32_t)number;
    } else if (IS("mode")) {
        p->mp3Mode = (uint16_t)number;
    } else if (IS("flags")) {
        p->flags = (uint8_t)number;
    } else if (IS("vbr")) {
        unsigned min = 0;
        unsigned max = 0;
        unsigned quality = 0;
        if (sscanf(value, "%u,%u,%u", &min, &max, &quality) != 3) {
            return 0;
        }
        p->vbrEnabled = 1;
        p->vbrMinBitrate = min;
        p->vbrMaxBitrate = max;
        p->vbrQuality = quality;
    } else if (IS("encoders")) {
        widen(value, encoders, size);
    } else {
        return 0;
    }
#undef IS
    return 1;
}

int main(int argc, char** argv) {
    static SXCHAR input[4096];
    static SXCHAR output[4096];
    static SXCHAR encoders[4096];
    ConvertParams p;
    memset(&p, 0, sizeof p);
    p.format.nChannels = 2;
    p.format.nSamplesPerSec = 44100;
    p.format.wBitsPerSample = 16;
    int usable = argc >= 4 && outputType(argv[3], &p.format.outputType);
    for (int i = 4; usable && i < argc; ++i) {
        usable = apply(argv[i], &p, encoders, 4096);
    }
    if (!usable) {
        fprintf(stderr,
                "usage: %s input output wav|mp3|ogg|wma|ape|m4a|aiff|opus|play [name=value]...\n",
                argv[0]);
        return 2;
    }
    widen(argv[1], input, 4096);
    widen(argv[2], output, 4096);
    p.inputName = input;
    p.outputName = output;
    struct timespec start;
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int32_t r = SXConvertFile(&p, encoders[0] != 0 ? encoders : NULL);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (r != 0) {
        fprintf(stderr, "SXConvertFile returned %d\n", r);
        return 1;
    }
    printf("%.3f\n", (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
    return 0;
}
