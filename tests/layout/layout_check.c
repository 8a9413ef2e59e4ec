/* Compile-time check of the public records' binary layout. Built for the
 * native target and with -m32, where the host's fixed offsets must hold. */
#include <stddef.h>
#include <stdint.h>

#include "sxconvert.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
/* In a 32-bit build pointers take four bytes, so the first offset of each pair counts. */
#define AT(off32, off64) (off32)
#else
#define AT(off32, off64) (off64)
#endif

#ifdef __cplusplus
#define SX_STATIC_ASSERT static_assert
#else
#define SX_STATIC_ASSERT _Static_assert
#endif

/* The message names the failing field, for example "ConvertParams.format.nChannels"; a field
   inside a nested record is given with its dot. */
#define CHECK(type, field, off32, off64) \
    SX_STATIC_ASSERT(offsetof(type, field) == AT(off32, off64), #type "." #field)

/* cbSize ends at byte 18, so a packed record has 18 bytes and one padded to four-byte alignment
   has 20. Either fits before bitrate, which is held 20 bytes after the start of format. */
SX_STATIC_ASSERT(sizeof(WAVEFORMATEX) >= 18, "WAVEFORMATEX");
SX_STATIC_ASSERT(offsetof(WAVEFORMATEX, cbSize) == 16, "WAVEFORMATEX.cbSize");

CHECK(ConvertParams, inputName, 0x00, 0x00);
CHECK(ConvertParams, outputName, 0x04, 0x08);
/* The two names ahead are pointer-sized, so from here on each 64-bit offset is the 32-bit one plus
   8: 0x08 becomes 0x10, and flags goes from 0x44 to 0x4C. */
CHECK(ConvertParams, format.outputType, 0x08, 0x10);
CHECK(ConvertParams, format.nChannels, 0x0A, 0x12);
CHECK(ConvertParams, format.nSamplesPerSec, 0x0C, 0x14);
CHECK(ConvertParams, format.nAvgBytesPerSec, 0x10, 0x18);
CHECK(ConvertParams, format.nBlockAlign, 0x14, 0x1C);
CHECK(ConvertParams, format.wBitsPerSample, 0x16, 0x1E);
CHECK(ConvertParams, format.cbSize, 0x18, 0x20);
CHECK(ConvertParams, bitrate, 0x1C, 0x24);
CHECK(ConvertParams, mp3Mode, 0x20, 0x28);
CHECK(ConvertParams, oggMinBitrate, 0x28, 0x30);
CHECK(ConvertParams, oggMaxBitrate, 0x2C, 0x34);
CHECK(ConvertParams, vbrEnabled, 0x30, 0x38);
CHECK(ConvertParams, vbrMinBitrate, 0x34, 0x3C);
CHECK(ConvertParams, vbrMaxBitrate, 0x38, 0x40);
CHECK(ConvertParams, vbrQuality, 0x3C, 0x44);
CHECK(ConvertParams, mp3TrailingBytes, 0x40, 0x48);
CHECK(ConvertParams, flags, 0x44, 0x4C);

CHECK(WmTagRecord, operation, 0, 0);
CHECK(WmTagRecord, path, 4, 8);
CHECK(WmTagRecord, attributeCount, 8, 16);
CHECK(WmTagRecord, names, 12, 24);
CHECK(WmTagRecord, values, 16, 32);
CHECK(WmTagRecord, pictureDescriptions, 20, 40);
/* 24 and 48 are both multiples of eight, so this eight-byte field needs no padding before it,
   whether the target aligns it to four or to eight. */
CHECK(WmTagRecord, duration, 24, 48);
CHECK(WmTagRecord, bitrate, 32, 56);
CHECK(WmTagRecord, pictureCount, 36, 60);
CHECK(WmTagRecord, sampleRate, 40, 64);
CHECK(WmTagRecord, channels, 44, 68);
CHECK(WmTagRecord, trackNumber, 48, 72);
CHECK(WmTagRecord, genreId, 52, 76);

CHECK(WmPictureRecord, operation, 0, 0);
CHECK(WmPictureRecord, pictureIndex, 4, 4);
CHECK(WmPictureRecord, path, 8, 8);
CHECK(WmPictureRecord, picturePath, 12, 16);
CHECK(WmPictureRecord, description, 16, 24);
CHECK(WmPictureRecord, dataLength, 20, 32);
CHECK(WmPictureRecord, data, 24, 40);

CHECK(OggTagRecord, operation, 0, 0);
CHECK(OggTagRecord, path, 4, 8);
CHECK(OggTagRecord, title, 8, 16);
/* Five pointer-sized slots start at title: 8 + 5 * 4 = 28 and 16 + 5 * 8 = 56. */
CHECK(OggTagRecord, comment, 28, 56);
CHECK(OggTagRecord, durationSeconds, 32, 64);
CHECK(OggTagRecord, bitrateKbps, 40, 72);
CHECK(OggTagRecord, sampleRate, 44, 76);
CHECK(OggTagRecord, channels, 48, 80);
CHECK(OggTagRecord, trackNumber, 52, 84);

/* The same on every target, so that the record can grow at its end. */
CHECK(SXInputInfo, inputType, 4, 4);
CHECK(SXInputInfo, channels, 12, 12);
CHECK(SXInputInfo, durationMs, 16, 16);
CHECK(SXInputInfo, formatTag, 28, 28);
SX_STATIC_ASSERT(sizeof(SXInputInfo) == 32, "SXInputInfo");
CHECK(SXFormatInfo, name, 4, 4);
/* name has the 128 bytes from 4 to 132 and suffixes the 64 up to 196, so resizing either one moves
   the fields behind it. */
CHECK(SXFormatInfo, suffixes, 132, 132);
CHECK(SXFormatInfo, inputType, 196, 196);
CHECK(SXFormatInfo, tagFields, 208, 208);
CHECK(SXFormatInfo, maxQuality, 240, 240);
SX_STATIC_ASSERT(sizeof(SXFormatInfo) == 244, "SXFormatInfo");
CHECK(SXLoudness, status, 4, 4);
CHECK(SXLoudness, integrated, 8, 8);
CHECK(SXLoudness, gain, 24, 24);
SX_STATIC_ASSERT(sizeof(SXLoudness) == 32, "SXLoudness");

/* Nothing is left to run: the checks have passed once this compiles. */
int main(void) {
    return 0;
}
