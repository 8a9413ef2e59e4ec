/*
 * Works out which PCM format a source record should be decoded to, starting from the record's own
 * rate and channels and letting flagged fields of target override them. On Windows the system's
 * codecs are asked first about sources whose tag is not PCM; the common path then builds a
 * candidate and offers it only if AcmStream::query accepts it. target is both input and output,
 * and is overwritten only on success.
 */
#include "platform/acm/acm_format_suggest.h"

#include <cstring>

#include "platform/acm/acm_stream.h"
#include "platform/acm/wave_format_info.h"
#include "util/wave_header.h"
#ifdef _WIN32
#include "platform/acm/win32/msacm32.h"
#endif

namespace {

constexpr uint32_t kKnownFlags = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                                 ACM_FORMATSUGGESTF_NSAMPLESPERSEC |
                                 ACM_FORMATSUGGESTF_WBITSPERSAMPLE;

}  // namespace

HRESULT acmFormatSuggest(const void* source, size_t sourceSize, WAVEFORMATEX* target,
                         uint32_t targetSize, uint32_t flags) {
    if (source == nullptr || target == nullptr || targetSize < 18) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    if ((flags & ~kKnownFlags) != 0) {
        return acmResult(MMSYSERR_INVALFLAG);
    }
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) != 0 && target->wFormatTag != kWaveFormatPcm) {
        return acmResult(ACMERR_NOTPOSSIBLE);
    }
#ifdef _WIN32
    // The system's codecs suggest for their formats; PCM suggests itself (the
    // system's converter would make 8 bits 16), and what the system does
    // not know (extensible and float records) is answered here.
    WAVEFORMATEX suggested = *target;
    // suggested is a copy, so when the system refuses or answers with another tag, the caller's
    // fields in target are still there for the code below.
    if (static_cast<const WAVEFORMATEX*>(source)->wFormatTag != kWaveFormatPcm &&
        msacm32::formatSuggest(source, sourceSize, &suggested, flags) == MMSYSERR_NOERROR &&
        suggested.wFormatTag == kWaveFormatPcm) {
        std::memset(target, 0, 18);
        *target =
            makePcmFormat(suggested.nSamplesPerSec, suggested.wBitsPerSample, suggested.nChannels);
        return S_OK;
    }
#endif
    const WaveFormatInfo info = WaveFormatInfo::describe(source, sourceSize);
    if (info.tag == 0 || info.channels == 0 || info.rate == 0) {
        return acmResult(ACMERR_NOTPOSSIBLE);
    }
    // PCM keeps its own sample size, so 8-bit stays 8-bit; other sources get 16 unless the caller
    // fixes the size by flag.
    uint32_t bits = 16;
    if (info.tag == kWaveFormatPcm && info.isPcm()) {
        bits = info.bitsPerSample;
    }
    uint32_t channels = info.channels;
    uint32_t rate = info.rate;
    if ((flags & ACM_FORMATSUGGESTF_NCHANNELS) != 0) {
        channels = target->nChannels;
    }
    if ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) != 0) {
        rate = target->nSamplesPerSec;
    }
    if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) != 0) {
        bits = target->wBitsPerSample;
    }
    // The block size must fit the 16 bits of nBlockAlign: 2 channels of 16 bits give 4, while
    // 65535 channels of 16 bits give 131070 and are refused, as are sizes such as 12 bits that do
    // not fill whole bytes.
    if (channels == 0 || channels > 0xFFFF || bits == 0 || bits % 8 != 0 ||
        channels * (bits / 8) > 0xFFFF) {
        return acmResult(ACMERR_NOTPOSSIBLE);
    }
    const WAVEFORMATEX suggestion =
        makePcmFormat(rate, static_cast<uint16_t>(bits), static_cast<uint16_t>(channels));
    // Only what a stream here can convert is suggested.
    const HRESULT r = AcmStream::query(source, sourceSize, &suggestion, 18);
    if (failed(r)) {
        return r;
    }
    std::memset(target, 0, 18);
    *target = suggestion;
    return S_OK;
}

HRESULT acmFormatSuggest(const WAVEFORMATEX* source, WAVEFORMATEX* target, uint32_t targetSize,
                         uint32_t flags) {
    if (source == nullptr) {
        return acmResult(MMSYSERR_INVALPARAM);
    }
    return acmFormatSuggest(source, 18 + static_cast<size_t>(source->cbSize), target, targetSize,
                            flags);
}
