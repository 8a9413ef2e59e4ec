/* Converts one file through SXConvertFile, for bench/ogg.sh, and prints the
 * seconds the call took (the library is loaded once by a host, so its load
 * time is left out). Arguments: input output ogg|wav. Ogg output is 44.1 kHz
 * stereo at request quality 4 (Vorbis quality 0.5); WAV output is 44.1 kHz
 * stereo 16-bit. */
#include <stdio.h>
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

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s input output ogg|wav\n", argv[0]);
        return 2;
    }
    static SXCHAR input[4096];
    static SXCHAR output[4096];
    widen(argv[1], input, 4096);
    widen(argv[2], output, 4096);
    ConvertParams p;
    memset(&p, 0, sizeof p);
    p.inputName = input;
    p.outputName = output;
    p.format.nChannels = 2;
    p.format.nSamplesPerSec = 44100;
    p.format.wBitsPerSample = 16;
    if (strcmp(argv[3], "ogg") == 0) {
        p.format.outputType = SX_OUTPUT_OGG;
        p.format.nAvgBytesPerSec = 4;
    } else {
        p.format.outputType = SX_OUTPUT_WAV;
    }
    struct timespec start;
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int32_t r = SXConvertFile(&p, NULL);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (r != 0) {
        fprintf(stderr, "SXConvertFile returned %d\n", r);
        return 1;
    }
    printf("%.3f\n", (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
    return 0;
}
