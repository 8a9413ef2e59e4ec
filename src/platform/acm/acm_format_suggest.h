// The codec layer's format suggestion: the PCM format a record decodes to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sxconvert.h"
#include "util/hresult.h"

// Fields of the target that the caller fixes.
constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
constexpr uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
constexpr uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;

// Fills target (targetSize bytes, at least 18) with the PCM format that the
// source record (sourceSize bytes) converts to: a PCM record suggests itself,
// an extensible record of PCM samples the plain PCM record of the same
// samples, and every other format a codec here decodes (IEEE float, A-law,
// mu-law, IMA and MS ADPCM, GSM 6.10, MPEG audio) 16-bit PCM at its rate and
// channel count. A field named by a flag is taken from target as given; the
// tag must then be PCM. target gets cbSize 0 and consistent nBlockAlign and
// nAvgBytesPerSec. Returns S_OK, or acmResult(ACMERR_NOTPOSSIBLE) when no
// codec here converts the source to such a format (a damaged record, an
// unknown tag), acmResult(MMSYSERR_INVALPARAM) or (MMSYSERR_INVALFLAG) for
// bad arguments.
HRESULT acmFormatSuggest(const void* source, size_t sourceSize, WAVEFORMATEX* target,
                         uint32_t targetSize, uint32_t flags);
// The same for a source whose cbSize + 18 bytes are all readable.
HRESULT acmFormatSuggest(const WAVEFORMATEX* source, WAVEFORMATEX* target, uint32_t targetSize,
                         uint32_t flags);
