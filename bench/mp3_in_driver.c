/* Converts one MP3 file to a 44.1 kHz 16-bit stereo WAV through SXConvertFile,
 * for bench/mp3_in.sh. Arguments: input output. */
#include <stdio.h>
#include <string.h>

#include "sxconvert.h"

static void widen(const char* text, SXCHAR* out, size_t size) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < size; ++i) {
        out[i] = (SXCHAR)(unsigned char)text[i]; /* the bench's names are ASCII */
    }
    out[i] = 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s input.mp3 output.wav\n", argv[0]);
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
    p.format.nChannels = 2;
    p.format.nSamplesPerSec = 44100;
    p.format.wBitsPerSample = 16;
    const int32_t r = SXConvertFile(&p, NULL);
    if (r != 0) {
        fprintf(stderr, "SXConvertFile returned %d\n", r);
        return 1;
    }
    return 0;
}
