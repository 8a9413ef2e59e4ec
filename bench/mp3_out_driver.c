/* Converts one file to MP3 through SXConvertFile, for bench/mp3_out.sh.
 * Arguments: input output cbr|vbr encoder-folder (with its final slash). */
#include <stdio.h>
#include <string.h>

#include "sxconvert.h"

/* Copies at most size - 1 characters so that the terminator always fits: with 4096 that is 4095.
   The unsigned char step keeps a byte above 0x7F from being sign-extended. */
static void widen(const char* text, SXCHAR* out, size_t size) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < size; ++i) {
        out[i] = (SXCHAR)(unsigned char)text[i]; /* the bench's names are ASCII */
    }
    out[i] = 0;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s input output cbr|vbr encoder-folder/\n", argv[0]);
        return 2;
    }
    static SXCHAR input[4096];
    static SXCHAR output[4096];
    static SXCHAR folder[4096];
    widen(argv[1], input, 4096);
    widen(argv[2], output, 4096);
    widen(argv[4], folder, 4096);
    ConvertParams p;
    /* Zeroed first, so every field not set below, the VBR ones included, reaches SXConvertFile as
       0. */
    memset(&p, 0, sizeof p);
    p.inputName = input;
    p.outputName = output;
    p.format.outputType = SX_OUTPUT_MP3;
    p.format.nChannels = 2;
    p.format.nSamplesPerSec = 44100;
    p.format.wBitsPerSample = 16;
    p.bitrate = 128;
    p.mp3Mode = 1;
    /* Any word but "vbr" leaves vbrEnabled at 0 and the request at 128 kbit/s; the bit rate is
       filled in for both cases. */
    if (strcmp(argv[3], "vbr") == 0) {
        p.vbrEnabled = 1;
        p.vbrMinBitrate = 32;
        p.vbrMaxBitrate = 320;
        p.vbrQuality = 4;
    }
    const int32_t r = SXConvertFile(&p, folder);
    if (r != 0) {
        fprintf(stderr, "SXConvertFile returned %d\n", r);
        return 1;
    }
    return 0;
}
