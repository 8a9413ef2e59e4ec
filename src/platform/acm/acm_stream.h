// A conversion stream of the codec layer: from a source format to PCM or
// IEEE float. Its results are the codec layer's codes, as acmResult(code).
//
// Which codec serves a pair is the build's and the pair's choice (open):
// Linux has the stand-in on libavcodec (FfmpegAcmStream) alone; the Windows
// build asks the system's codec layer first (SystemAcmStream: the codecs
// installed there, and its PCM converter) and takes the stand-in for the
// pairs the system has no codec for (IEEE float and extensible records, say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/acm/wave_format_info.h"
#include "util/hresult.h"
#include "util/mmresult.h"

// Result codes of the codec layer (with the MMSYSERR codes of
// util/mmresult.h); the functions here return them as acmResult(code).
constexpr uint32_t ACMERR_NOTPOSSIBLE = 512;
constexpr uint32_t ACMERR_UNPREPARED = 514;

// size() flags.
constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x0;
constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x1;
// convert() flags.
constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
constexpr uint32_t ACM_STREAMCONVERTF_START = 0x10;
constexpr uint32_t ACM_STREAMCONVERTF_END = 0x20;
// AcmStreamHeader::fdwStatus bits.
constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

// One conversion: the caller's source bytes and destination room, and what
// the conversion used of each.
struct AcmStreamHeader {
    uint32_t cbStruct = sizeof(AcmStreamHeader);
    uint32_t fdwStatus = 0;
    const uint8_t* pbSrc = nullptr;
    uint32_t cbSrcLength = 0;
    uint32_t cbSrcLengthUsed = 0;
    uint8_t* pbDst = nullptr;
    uint32_t cbDstLength = 0;
    uint32_t cbDstLengthUsed = 0;
};

class AcmStream {
  public:
    virtual ~AcmStream() = default;

    // Opens a synchronous stream from the source record (sourceSize bytes) to
    // the target record, which must be PCM or IEEE float (tag 1, 3 or
    // extensible). Returns S_OK, or acmResult(ACMERR_NOTPOSSIBLE) when no
    // codec converts the pair.
    static HRESULT open(const void* source, size_t sourceSize, const void* target,
                        size_t targetSize, std::unique_ptr<AcmStream>* stream);
    // What open would return for the pair, without a stream.
    static HRESULT query(const void* source, size_t sourceSize, const void* target,
                         size_t targetSize);

    // ACM_STREAMSIZEF_SOURCE: the destination room that `bytes` of source may
    // need. ACM_STREAMSIZEF_DESTINATION: the source bytes, in whole blocks and
    // at least one, whose output fits in `bytes`.
    virtual HRESULT size(uint32_t bytes, uint32_t flags, uint32_t* result) const = 0;

    // A header must be prepared before it is converted.
    virtual HRESULT prepareHeader(AcmStreamHeader& header) = 0;
    virtual HRESULT unprepareHeader(AcmStreamHeader& header) = 0;

    // Converts whole source blocks (a stream of MPEG frames: every byte) from
    // pbSrc into pbDst and sets cbSrcLengthUsed and cbDstLengthUsed; a partial
    // block stays unused for the next call. With END the partial block is
    // converted too and the codec's delayed output is flushed; the next call
    // after END starts a new stream. Output that does not fit in pbDst is
    // kept and delivered first by the next call; no source is taken while
    // such output waits.
    virtual HRESULT convert(AcmStreamHeader& header, uint32_t flags) = 0;

    // Output bytes kept for the next call.
    virtual uint32_t pendingBytes() const = 0;
};
