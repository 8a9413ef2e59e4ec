/*
 * Feeds PCM to the Windows Media SDK writer and stamps each block with a time computed from the
 * bytes written before it. open must come first: it picks the audio input that writeSample then
 * addresses and keeps the input format that turns byte counts into time. A last sample ends the
 * writing, otherwise close does, and the shared ended_ flag keeps EndWriting from running a second
 * time. A failed open leaves the SDK writer it created in place for close or the destructor to
 * release.
 */
#include "formats/wma/wma_writer.h"

#include <cstring>

#include "formats/wma/windows_media_error.h"

namespace {

// Shows a failure of the writer's set-up and passes it on.
HRESULT shown(HRESULT status) {
    if (failed(status)) {
        ShowWindowsMediaError(status);
    }
    return status;
}

}  // namespace

WmaWriter::~WmaWriter() {
    close();
}

HRESULT WmaWriter::open(const DualString& outputName, FileWrapper* outputFile,
                        const WmProfile* profile, const WAVEFORMATEX& inputFormat) {
    sampleTime_ = 0;
    ended_ = false;
    HRESULT r = shown(WMCreateWriter(nullptr, &sdkWriter_));
    if (failed(r)) {
        return r;
    }
    r = shown(sdkWriter_->SetProfile(profile));
    if (failed(r)) {
        return r;
    }
    uint32_t inputs = 0;
    r = shown(sdkWriter_->GetInputCount(&inputs));
    if (failed(r)) {
        return r;
    }
    for (uint32_t i = 0; i < inputs; ++i) {
        std::unique_ptr<WmInputMediaProps> props;
        r = shown(sdkWriter_->GetInputProps(i, &props));
        AsfGuid type;
        if (succeeded(r)) {
            r = shown(props->GetType(&type));
        }
        if (failed(r)) {
            return r;
        }
        // Should a profile have several inputs of one kind, the last one found is kept; an input
        // that is neither audio nor video fails the set-up.
        if (type == WMMEDIATYPE_Audio) {
            audioInputProps_ = std::move(props);
            audioInputNumber_ = i;
        } else if (type == WMMEDIATYPE_Video) {
            videoInputProps_ = std::move(props);
            videoInputNumber_ = i;
        } else {
            return shown(E_FAIL);
        }
    }
    if (audioInputProps_ == nullptr) {
        return shown(E_FAIL);
    }
    r = shown(sdkWriter_->SetOutputFilename(outputName.text().c_str()));
    if (succeeded(r)) {
        r = sdkWriter_->SetOutputFile(outputFile);
    }
    if (failed(r)) {
        return r;
    }
    r = sdkWriter_->BeginWriting();
    if (failed(r)) {
        return r;
    }
    // The copy outlives this call: pbFormat below points into it, and writeSample reads the byte
    // rate from it.
    inputFormat_.assign(reinterpret_cast<const uint8_t*>(&inputFormat),
                        reinterpret_cast<const uint8_t*>(&inputFormat) + 18);
    WM_MEDIA_TYPE type{};
    type.majortype = WMMEDIATYPE_Audio;
    type.subtype = WMMEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = 1;
    type.bTemporalCompression = 0;
    type.lSampleSize = inputFormat.nBlockAlign;
    type.formattype = WMFORMAT_WaveFormatEx;
    type.cbFormat = static_cast<uint32_t>(inputFormat_.size());
    type.pbFormat = inputFormat_.data();
    r = audioInputProps_->SetMediaType(&type);
    if (failed(r)) {
        return r;
    }
    return sdkWriter_->SetInputProps(audioInputNumber_, audioInputProps_.get());
}

HRESULT WmaWriter::writeSample(PcmBuffer& input, bool last) {
    if (ended_ || sdkWriter_ == nullptr) {
        return S_OK;
    }
    const uint32_t bytes = input.size();
    HRESULT r = sdkWriter_->AllocateSample(bytes, &sample_);
    uint8_t* room = nullptr;
    uint32_t length = 0;
    if (succeeded(r)) {
        r = sample_->GetBufferAndLength(&room, &length);
    }
    if (failed(r)) {
        sample_.reset();
        return r;
    }
    if (bytes > 0) {
        std::memcpy(room, input.data(), bytes);
    }
    // The input counts as used once it is copied, so a failed write does not leave it for a retry,
    // whereas a failed allocation above leaves it untouched.
    input.consume(bytes);
    r = sample_->SetLength(bytes);
    if (succeeded(r)) {
        r = sdkWriter_->WriteSample(audioInputNumber_, sampleTime_, 0, sample_.get());
    }
    sample_.reset();
    if (failed(r)) {
        return r;
    }
    WAVEFORMATEX format{};
    std::memcpy(&format, inputFormat_.data(), inputFormat_.size());
    if (format.nAvgBytesPerSec != 0) {
        // Time runs in units of 100 ns: 17640 bytes at 176400 bytes per second add 1000000, a
        // tenth of a second. The product is 64-bit because 430 bytes would already overflow 32
        // bits.
        sampleTime_ += uint64_t{bytes} * 10000000 / format.nAvgBytesPerSec;
    }
    if (!last) {
        return r;
    }
    sdkWriter_->Flush();
    // Set before EndWriting, so close does not repeat it even when it fails here; that failure is
    // reported only by this call.
    ended_ = true;
    inputFormat_.clear();
    return sdkWriter_->EndWriting();
}

HRESULT WmaWriter::close() {
    HRESULT r = S_OK;
    audioInputProps_.reset();
    videoInputProps_.reset();
    if (sdkWriter_ != nullptr && !ended_) {
        sdkWriter_->Flush();
        // Writing that was begun and cannot be ended leaves an incomplete
        // file: the conversion fails.
        const HRESULT ending = sdkWriter_->EndWriting();
        if (ending != NS_E_INVALID_REQUEST) {
            r = ending;
        }
        ended_ = true;
    }
    inputFormat_.clear();
    sdkWriter_.reset();
    return r;
}
