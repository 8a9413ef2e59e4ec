/*
 * Ends the conversion chain by passing PCM to an APE compressor. open derives the format from the
 * options and starts the compressor, transform copies input into the compressor's own buffer, and
 * close finishes the file. A non-null compressor_ means that a file is in progress, so transform
 * fails without one and close does nothing. Codec results are translated into HRESULTs on the way
 * out.
 */
#include "formats/ape/ape_output_stage.h"

#include <algorithm>
#include <cstring>

#include "util/wave_header.h"

namespace {

std::unique_ptr<Stage> makeApeOutputStage(const ConvertParams& request,
                                          const StageSettings& settings) {
    return std::make_unique<ApeOutputStage>(ApeOptions::fromRequest(request), settings.outputFile);
}

}  // namespace

const OutputEntry kApeOutputEntry = {
    .type = SX_OUTPUT_APE,
    .makeStage = makeApeOutputStage,
    .blocks = WriterBlocks::AnyFromOwnSizeSources,
};

HRESULT apeStatus(int result) {
    if (result == APE_SUCCESS) {
        return S_OK;
    }
    if (result == APE_ERROR_IO_WRITE) {
        return NS_E_FILE_WRITE;
    }
    if (result == APE_ERROR_INVALID_OUTPUT_FILE) {
        return NS_E_FILE_OPEN_FAILED;
    }
    if (result == APE_ERROR_INSUFFICIENT_MEMORY) {
        return E_OUTOFMEMORY;
    }
    if (result == APE_ERROR_CODEC_UNAVAILABLE) {
        return NS_E_AUDIO_CODEC_NOT_INSTALLED;
    }
    if (result == APE_ERROR_UNSUPPORTED_FORMAT || result == APE_ERROR_UNSUPPORTED_BIT_DEPTH ||
        result == APE_ERROR_UNSUPPORTED_CHANNEL_COUNT ||
        result == APE_ERROR_BAD_COMPRESSION_LEVEL) {
        return SX_E_UNSUPPORTED_OUTPUT;
    }
    // The codec's own code, kept in the low bits.
    return hr(0x80040000u | (static_cast<uint32_t>(result) & 0xFFFFu));
}

// For write and open failures, the compressor's recorded file error is more precise than the
// general mapping. It can only be asked while the compressor exists, so callers translate first
// and reset afterwards.
HRESULT ApeOutputStage::status(int result) const {
    if ((result == APE_ERROR_IO_WRITE || result == APE_ERROR_INVALID_OUTPUT_FILE) &&
        compressor_ != nullptr && failed(compressor_->GetFileError())) {
        return compressor_->GetFileError();
    }
    return apeStatus(result);
}

ApeOutputStage::ApeOutputStage(const ApeOptions& options, FileWrapper* outputFile)
    : options_(options), outputFile_(outputFile) {}

// The result of finishing is lost here; a caller that needs it must call close first.
ApeOutputStage::~ApeOutputStage() {
    close();
}

HRESULT ApeOutputStage::open(const WAVEFORMATEX*, const void*, uint32_t, DualString,
                             DualString outName, uint32_t, Stage* nextStage, int32_t) {
    // A Pause or Cancel given before this open still holds.
    position.store(0);
    outputName = outName;
    // Zero means unspecified in the options and falls back to 16 bits and two channels.
    const uint16_t bits = options_.bitsPerSample == 0 ? 16 : options_.bitsPerSample;
    const uint16_t channels = options_.channels == 0 ? 2 : options_.channels;
    const WAVEFORMATEX format = makePcmFormat(options_.sampleRate, bits, channels);
    const auto level = static_cast<int>(options_.level);

    int error = APE_SUCCESS;
    compressor_.reset(CreateIAPECompress(&error));
    if (compressor_ == nullptr) {
        // A null compressor with a success code would otherwise be reported as S_OK, so it is
        // treated as a lack of memory.
        return apeStatus(error == APE_SUCCESS ? APE_ERROR_INSUFFICIENT_MEMORY : error);
    }
    compressor_->SetThreads(threads);
    compressor_->SetOutputFile(outputFile_);
    // The total length is not known in advance, so the compressor is started without one.
    const int started = compressor_->Start(outputName.path(), &format, MAX_AUDIO_BYTES_UNKNOWN,
                                           level, nullptr, CREATE_WAV_HEADER_ON_DECOMPRESSION);
    if (started != APE_SUCCESS) {
        const HRESULT r = status(started);
        compressor_.reset();
        return r;
    }
    next = nextStage;
    return S_OK;
}

HRESULT ApeOutputStage::transform(PcmBuffer& input, PcmBuffer&) {
    if (compressor_ == nullptr) {
        return E_UNEXPECTED;
    }
    int64_t available = 0;
    unsigned char* room = compressor_->LockBuffer(&available);
    if (room == nullptr || available <= 0) {
        // The compressor stopped taking data after a failed write.
        return status(APE_ERROR_IO_WRITE);
    }
    // Takes no more than the compressor has room for: with 10000 bytes pending and 4096 available,
    // 4096 are copied and 5904 stay in the input for a later call.
    const auto n = static_cast<uint32_t>(std::min<int64_t>(available, input.size()));
    if (n != 0) {
        std::memcpy(room, input.data(), n);
    }
    // Called even when n is 0, so that each successful lock is paired with an unlock.
    const int result = compressor_->UnlockBuffer(n, true);
    input.consume(n);
    return status(result);
}

HRESULT ApeOutputStage::close() {
    if (compressor_ == nullptr) {
        return S_OK;
    }
    // Finishing can itself fail on a write, so its result is translated before the compressor is
    // destroyed. A second close then finds no compressor and returns S_OK.
    const int result = compressor_->Finish(nullptr, 0, 0);
    const HRESULT r = status(result);
    compressor_.reset();
    return r;
}
