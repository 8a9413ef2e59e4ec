/*
 * Turns PCM samples into an ASF file by joining an encoder, which makes coded frames, to a file
 * writer, which stores them. A profile fixes the encoder's format and a default input; beginning
 * to write opens the file and describes the stream to it. A sample's bytes go through
 * encoder_.write, whose sink hands the coded frames straight to file_.addFrame. state_ moves from
 * Idle to Writing to Ended and never back, and sampleWritten_ marks when the input format becomes
 * fixed.
 */
#include "platform/wmsdk/wm_writer.h"

#include <cstring>
#include <string>

#include "util/file_ops.h"
#include "util/wave_header.h"

namespace {

// The WAVEFORMATEX of a media type's format block (18 bytes at most read).
std::optional<WAVEFORMATEX> waveFormatOf(const std::optional<MediaTypeCopy>& type) {
    // The first 16 bytes hold the fields up to wBitsPerSample, so a block of 16 is enough; cbSize
    // then stays 0 from the zeroed f.
    if (!type || !(type->formattype == WMFORMAT_WaveFormatEx) || type->format.size() < 16) {
        return std::nullopt;
    }
    WAVEFORMATEX f{};
    std::memcpy(&f, type->format.data(), std::min<size_t>(type->format.size(), 18));
    return f;
}

WmInputMediaProps pcmInput(const std::u16string& connection, const WAVEFORMATEX& pcm) {
    WmInputMediaProps props(WMMEDIATYPE_Audio, connection);
    WAVEFORMATEX format = pcm;
    WM_MEDIA_TYPE type{};
    type.majortype = WMMEDIATYPE_Audio;
    type.subtype = WMMEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = 1;
    type.lSampleSize = format.nBlockAlign;
    type.formattype = WMFORMAT_WaveFormatEx;
    type.cbFormat = 18;
    type.pbFormat = reinterpret_cast<uint8_t*>(&format);
    props.SetMediaType(&type);
    return props;
}

std::u16string describe(const WAVEFORMATEX& f) {
    // Whole-number division cuts the fractions: 16005 bytes per second gives 128040 / 1000 = 128
    // kbps, and 44100 Hz gives 44 kHz.
    const std::string text = std::to_string(f.nAvgBytesPerSec * 8 / 1000) + " kbps, " +
                             std::to_string(f.nSamplesPerSec / 1000) + " kHz, " +
                             (f.nChannels == 1 ? "mono" : "stereo");
    return std::u16string(text.begin(), text.end());
}

}  // namespace

HRESULT WMCreateWriter(void*, std::unique_ptr<WmWriter>* writer) {
    if (writer == nullptr) {
        return E_INVALIDARG;
    }
    *writer = std::make_unique<WmWriter>();
    return S_OK;
}

WmWriter::~WmWriter() {
    if (state_ == State::Writing) {
        file_.abandon();
    }
}

HRESULT WmWriter::SetProfile(const WmProfile* profile) {
    if (state_ != State::Idle) {
        return NS_E_INVALID_REQUEST;
    }
    if (profile == nullptr) {
        return E_INVALIDARG;
    }
    const WmStreamConfig* audio = nullptr;
    size_t audioCount = 0;
    for (const WmStreamConfig& s : profile->streams()) {
        AsfGuid type;
        s.GetType(&type);
        if (type == WMMEDIATYPE_Video) {
            return NS_E_VIDEO_CODEC_NOT_INSTALLED;
        }
        audio = &s;
        ++audioCount;
    }
    // An empty profile leaves audio null and ends here, before audio is used. Any stream that is
    // not video has been counted.
    if (audioCount != 1) {
        return NS_E_INVALID_PROFILE;
    }
    const std::optional<WAVEFORMATEX> format = waveFormatOf(audio->mediaType());
    if (!format) {
        return NS_E_INVALID_PROFILE;
    }
    const HRESULT r = encoder_.open(*format);
    if (failed(r)) {
        return r;
    }
    // profile_ and input_ are set together, once the encoder has accepted the format;
    // GetInputProps tests only profile_ before it reads input_.
    profile_ = *profile;
    streamFormat_ = *format;
    streamNumber_ = audio->streamNumber();
    connectionName_ = audio->connectionName();
    // A later SetProfile puts this default back, so SetInputProps has to follow the last
    // SetProfile.
    input_ =
        pcmInput(connectionName_, makePcmFormat(format->nSamplesPerSec, 16, format->nChannels));
    return S_OK;
}

HRESULT WmWriter::GetInputCount(uint32_t* count) const {
    if (count == nullptr) {
        return E_INVALIDARG;
    }
    if (!profile_) {
        return NS_E_INVALID_REQUEST;
    }
    *count = 1;
    return S_OK;
}

HRESULT WmWriter::GetInputProps(uint32_t input, std::unique_ptr<WmInputMediaProps>* props) const {
    if (props == nullptr) {
        return E_INVALIDARG;
    }
    if (!profile_) {
        return NS_E_INVALID_REQUEST;
    }
    if (input != 0) {
        return E_INVALIDARG;
    }
    *props = std::make_unique<WmInputMediaProps>(*input_);
    return S_OK;
}

HRESULT WmWriter::SetOutputFilename(const char16_t* name) {
    if (state_ != State::Idle) {
        return NS_E_INVALID_REQUEST;
    }
    if (name == nullptr || name[0] == 0) {
        return E_INVALIDARG;
    }
    outputName_ = DualString(name);
    return S_OK;
}

HRESULT WmWriter::SetOutputFile(FileWrapper* file) {
    if (state_ != State::Idle) {
        return NS_E_INVALID_REQUEST;
    }
    outputFile_ = file;
    return S_OK;
}

HRESULT WmWriter::BeginWriting() {
    // A name is required even when SetOutputFile has given a file.
    if (state_ != State::Idle || !profile_ || outputName_.empty()) {
        return NS_E_INVALID_REQUEST;
    }
    WriterFile file;
    const HRESULT why = file.open(outputFile_, outputName_);
    // The state is still Idle here, so after a failed open the caller can set another name and
    // begin again.
    if (failed(why)) {
        if (why == E_FILE_NOT_FOUND || why == E_PATH_NOT_FOUND) {
            return NS_E_FILE_NOT_FOUND;
        }
        return why == E_ACCESSDENIED || why == E_WRITE_PROTECT ? E_ACCESSDENIED
                                                               : NS_E_FILE_OPEN_FAILED;
    }
    AsfStream stream;
    stream.number = streamNumber_;
    stream.type = asfguid::kAudioMedia;
    stream.errorCorrectionType = asfguid::kAudioSpread;
    // Span 1 (no interleaving), packet and chunk sizes of one frame, data
    // size 1, a silence byte of 0.
    const uint16_t block = streamFormat_.nBlockAlign;
    // Two-byte values go low byte first: a block of 1487 (0x05CF) is stored as 0xCF, 0x05.
    stream.errorCorrection = {1,
                              static_cast<uint8_t>(block),
                              static_cast<uint8_t>(block >> 8),
                              static_cast<uint8_t>(block),
                              static_cast<uint8_t>(block >> 8),
                              1,
                              0,
                              0};
    stream.audio = true;
    stream.formatTag = streamFormat_.wFormatTag;
    stream.channels = streamFormat_.nChannels;
    stream.sampleRate = streamFormat_.nSamplesPerSec;
    stream.avgBytesPerSec = streamFormat_.nAvgBytesPerSec;
    stream.blockAlign = streamFormat_.nBlockAlign;
    stream.bitsPerSample = 16;
    stream.formatExtra = encoder_.extraData();
    const HRESULT r =
        file_.begin(std::move(file), stream, encoder_.frameLength(), describe(streamFormat_));
    if (failed(r)) {
        file_.abandon(true);
        return r;
    }
    // Set only after begin succeeds: a failed begin has been abandoned above, and the destructor
    // must not do it again.
    state_ = State::Writing;
    return S_OK;
}

HRESULT WmWriter::SetInputProps(uint32_t input, const WmInputMediaProps* props) {
    // WriteSample passes input_ to the encoder once, with the first sample, so a later change
    // would have no effect.
    if (!profile_ || state_ == State::Ended || sampleWritten_) {
        return NS_E_INVALID_REQUEST;
    }
    if (input != 0 || props == nullptr) {
        return E_INVALIDARG;
    }
    const std::optional<MediaTypeCopy>& type = props->mediaType();
    const std::optional<WAVEFORMATEX> format = waveFormatOf(type);
    if (!format || !(type->majortype == WMMEDIATYPE_Audio) ||
        !(type->subtype == WMMEDIASUBTYPE_PCM) || format->wFormatTag != WAVE_FORMAT_PCM) {
        return NS_E_INVALID_INPUT_FORMAT;
    }
    const uint16_t bits = format->wBitsPerSample;
    // nBlockAlign must fit the other fields, as the encoder cuts the bytes into frames by it: 2
    // channels of 16 bits need 4.
    if ((bits != 8 && bits != 16 && bits != 32) || format->nChannels < 1 || format->nChannels > 8 ||
        format->nSamplesPerSec == 0 || format->nBlockAlign != format->nChannels * bits / 8) {
        return NS_E_INVALID_INPUT_FORMAT;
    }
    input_ = *props;
    return S_OK;
}

// The new sample's length equals its room, so one filled only in part needs SetLength before
// WriteSample, or the rest is encoded too.
HRESULT WmWriter::AllocateSample(uint32_t size, std::unique_ptr<WmWriterSample>* sample) {
    if (sample == nullptr) {
        return E_INVALIDARG;
    }
    *sample = std::make_unique<WmWriterSample>(size);
    return S_OK;
}

// Time and flags are ignored: samples are joined in call order, and a gap between times adds no
// silence.
HRESULT WmWriter::WriteSample(uint32_t input, uint64_t, uint32_t, const WmWriterSample* sample) {
    if (state_ != State::Writing) {
        return NS_E_INVALID_REQUEST;
    }
    if (input != 0 || sample == nullptr) {
        return E_INVALIDARG;
    }
    if (!sampleWritten_) {
        const HRESULT r = encoder_.setInput(*waveFormatOf(input_->mediaType()));
        if (failed(r)) {
            return r;
        }
        // Stays false when setInput fails, so the caller can still change the input and write
        // again.
        sampleWritten_ = true;
    }
    return encoder_.write(sample->data(), sample->length(),
                          [this](const uint8_t* d, uint32_t n) { return file_.addFrame(d, n); });
}

HRESULT WmWriter::Flush() {
    if (state_ != State::Writing) {
        return NS_E_INVALID_REQUEST;
    }
    return file_.flush();
}

HRESULT WmWriter::EndWriting() {
    if (state_ != State::Writing) {
        return NS_E_INVALID_REQUEST;
    }
    // Set before the work, so a failure below cannot be retried and the destructor leaves the file
    // alone.
    state_ = State::Ended;
    HRESULT r = S_OK;
    // The encoder's finish refuses to run without a resampler, so a file without samples sets up
    // the input here.
    if (!sampleWritten_) {
        r = encoder_.setInput(*waveFormatOf(input_->mediaType()));
        sampleWritten_ = true;
    }
    if (succeeded(r)) {
        r = encoder_.finish([this](const uint8_t* d, uint32_t n) { return file_.addFrame(d, n); });
    }
    if (failed(r)) {
        file_.abandon();
        return r;
    }
    return file_.finish(encoder_.samplesEncoded());
}
