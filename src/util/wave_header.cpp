/*
 * Fills PCM format records and writes RIFF and RF64 headers field by field in little-endian order,
 * whatever the host's byte order. The RF64 writer has the plain header built in a scratch buffer
 * and copies the format part from it, so both kinds describe a format alike.
 */
#include "util/wave_header.h"

#include <cstring>

WAVEFORMATEX makePcmFormat(uint32_t sampleRate, uint16_t bitsPerSample, uint16_t channels) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = sampleRate;
    format.wBitsPerSample = bitsPerSample;
    // 16 bits and 2 channels give 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
    format.nBlockAlign = static_cast<uint16_t>((bitsPerSample / 8) * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * sampleRate;
    format.cbSize = 0;
    return format;
}

void writeRf64Header(uint8_t header[kRf64HeaderSize], uint64_t audioBytes,
                     const WAVEFORMATEX& format) {
    std::memcpy(header, "RF64", 4);
    putLe32(header + 4, 0xFFFFFFFFu);
    std::memcpy(header + 8, "WAVEds64", 8);
    // Three 64-bit values and the 32-bit table length: 3 * 8 + 4.
    putLe32(header + 16, 28);
    putLe64(header + 20, audioBytes + kRf64HeaderSize - 8);
    putLe64(header + 28, audioBytes);
    putLe64(header + 36, format.nBlockAlign == 0 ? 0 : audioBytes / format.nBlockAlign);
    putLe32(header + 44, 0);  // no table of other chunk sizes
    uint8_t plain[kWaveHeaderSize];
    // Only bytes 12 to 43 are taken, and the data size among them is overwritten below, so zero
    // sizes do here.
    writeWaveHeader(plain, 0, format, 0);
    // "fmt " with its 16 bytes, then "data".
    std::memcpy(header + 48, plain + 12, 32);
    putLe32(header + 76, 0xFFFFFFFFu);
}

void writeWaveHeader(uint8_t header[kWaveHeaderSize], uint32_t audioBytes,
                     const WAVEFORMATEX& format, uint32_t terminatingBytes) {
    std::memcpy(header, "RIFF", 4);
    putLe32(header + 4, audioBytes + terminatingBytes + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe32(header + 16, 16);
    putLe16(header + 20, format.wFormatTag);
    putLe16(header + 22, format.nChannels);
    putLe32(header + 24, format.nSamplesPerSec);
    putLe32(header + 28, format.nAvgBytesPerSec);
    putLe16(header + 32, format.nBlockAlign);
    putLe16(header + 34, format.wBitsPerSample);
    std::memcpy(header + 36, "data", 4);
    putLe32(header + 40, audioBytes);
}
