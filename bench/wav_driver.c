/* Converts one WAV file to WAV through SXConvertFile, for bench/wav.sh.
 * Arguments: input output rate channels bits [flags]. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sxconvert.h"

/* size counts elements, not bytes, and must be at least 1, since the terminator is stored even for
   an empty name. */
static void widen(const char* text, SXCHAR* out, size_t size) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < size; ++i) {
        out[i] = (SXCHAR)(unsigned char)text[i]; /* the bench's names are ASCII */
    }
    out[i] = 0;
}

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        fprintf(stderr, "usage: %s input.wav output.wav rate channels bits [flags]\n", argv[0]);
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
    p.format.outputType = SX_OUTPUT_WAV;
    /* atoi yields 0 for text that is no number, and the casts below keep only the low bits: 65538
       channels would become 2. */
    p.format.nSamplesPerSec = (uint32_t)atoi(argv[3]);
    p.format.nChannels = (uint16_t)atoi(argv[4]);
    p.format.wBitsPerSample = (uint16_t)atoi(argv[5]);
    p.flags = argc == 7 ? (uint8_t)atoi(argv[6]) : 0;
    /* The exit status is 0 when converted, 1 when the call returned an error and 2 for a wrong
       argument count. */
    const int32_t r = SXConvertFile(&p, NULL);
    if (r != 0) {
        fprintf(stderr, "SXConvertFile returned %d\n", r);
        return 1;
    }
    return 0;
}
