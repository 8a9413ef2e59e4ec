// libFLAC's stream decoder over a file, native FLAC or FLAC in Ogg (told by
// the content), with its samples interleaved into little-endian PCM.
#pragma once

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>

#include "convert/pcm_buffer.h"
#include "util/dual_string.h"
#include "util/file_reader.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"

// Whether the first bytes of a file show FLAC in Ogg: an Ogg page whose first
// packet starts "\x7FFLAC".
bool isOggFlac(const uint8_t* head, size_t size);

class FlacDecoder {
  public:
    struct Info {
        uint32_t rate = 0;
        uint16_t channels = 0;
        uint16_t bits = 0;     // of the samples in the file
        uint16_t pcmBits = 0;  // of the PCM delivered: bits rounded up to 8, 16, 24 or 32
        uint64_t samples = 0;  // per channel; 0 when not known
        uint64_t fileBytes = 0;
    };

    FlacDecoder() = default;
    ~FlacDecoder();
    FlacDecoder(const FlacDecoder&) = delete;
    FlacDecoder& operator=(const FlacDecoder&) = delete;

    // Opens the file and reads its metadata; checkMd5 compares the decoded
    // audio with the signature at the end. SX_E_BAD_INPUT when it is no
    // FLAC stream with a valid STREAMINFO.
    HRESULT open(const DualString& name, bool checkMd5);
    const Info& info() const { return info_; }

    // Decodes one frame onto the end of out; *end at the end of the stream.
    // SX_E_BAD_INPUT for a damaged frame, and at the end for audio that
    // does not match the MD5 signature.
    HRESULT decode(PcmBuffer& out, bool* end);
    // Samples per channel delivered so far.
    uint64_t decoded() const { return decoded_; }

  private:
    static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*,
                                                      FLAC__byte* buffer, size_t* bytes,
                                                      void* self);
    static FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*,
                                                      FLAC__uint64 offset, void* self);
    static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*,
                                                      FLAC__uint64* offset, void* self);
    static FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*,
                                                          FLAC__uint64* length, void* self);
    static FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* self);
    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*,
                                                        const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[],
                                                        void* self);
    static void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                 void* self);
    static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus,
                              void* self);

    struct Release {
        void operator()(FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete(d); }
    };

    std::unique_ptr<FileWrapper> file_;
    std::unique_ptr<FileReader> reader_;
    std::unique_ptr<FLAC__StreamDecoder, Release> decoder_;
    Info info_;
    bool haveInfo_ = false;
    bool damaged_ = false;
    bool finished_ = false;
    PcmBuffer* out_ = nullptr;
    uint64_t decoded_ = 0;
};
