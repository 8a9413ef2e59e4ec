/* A host built against an installed library: converts a WAV file into MP3
 * with no encoder folder given, so the library finds its encoder itself.
 * usage: install_host IN.wav OUT.mp3 */
#include <stdio.h>
#include <string.h>
#include <sxconvert.h>

static void widen(const char* text, SXCHAR* wide, size_t room) {
    size_t i = 0;
    for (; text[i] != 0 && i + 1 < room; ++i) {
        wide[i] = (SXCHAR)(unsigned char)text[i];
    }
    wide[i] = 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: install_host IN.wav OUT.mp3\n");
        return 2;
    }
    static SXCHAR in[4096], out[4096];
    widen(argv[1], in, 4096);
    widen(argv[2], out, 4096);
    ConvertParams params;
    memset(&params, 0, sizeof params);
    params.inputName = in;
    params.outputName = out;
    params.format.outputType = SX_OUTPUT_MP3;
    params.format.nSamplesPerSec = 44100;
    params.format.wBitsPerSample = 16;
    params.bitrate = 128;
    params.mp3Mode = 1;
    const int32_t result = SXConvertFile(&params, NULL);
    if (result != 0) {
        fprintf(stderr, "install_host: conversion returned %d\n", (int)result);
        return 1;
    }
    printf("converted\n");
    return 0;
}
