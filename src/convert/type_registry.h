// The formats the dispatcher knows, each described once: its names and
// suffixes, the input side (probe, source stage and the rules a chain
// follows for it), the output sides (output stage and their rules), its tag
// adapter and what it can hold. Each format's folder supplies its
// descriptor; src/formats/formats.cpp lists them all.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/stage.h"
#include "convert/stage_settings.h"
#include "sxconvert.h"
#include "tags/tag_adapter.h"
#include "util/dual_string.h"
#include "util/wave_header.h"

enum InputType : int32_t {
    kInputUnknown = 0,
    kInputWav = 1,
    kInputMp3 = 2,
    kInputWma = 3,
    kInputOgg = 4,
    kInputApe = 5,
    kInputAac = 8,
};

// A format record as a probe returns it: a WAVEFORMATEX followed by any
// format-specific bytes (at least sizeof(WAVEFORMATEX) bytes, zero-filled).
class FormatRecord {
  public:
    FormatRecord() : bytes_(sizeof(WAVEFORMATEX)) {}
    explicit FormatRecord(const WAVEFORMATEX& format) : FormatRecord() { *get() = format; }
    // Copies size bytes of a stored record; shorter records are zero-filled.
    FormatRecord(const void* data, size_t size);

    WAVEFORMATEX* get() { return reinterpret_cast<WAVEFORMATEX*>(bytes_.data()); }
    const WAVEFORMATEX* get() const { return reinterpret_cast<const WAVEFORMATEX*>(bytes_.data()); }
    WAVEFORMATEX* operator->() { return get(); }
    const WAVEFORMATEX* operator->() const { return get(); }
    size_t size() const { return bytes_.size(); }
    const uint8_t* bytes() const { return bytes_.data(); }

  private:
    std::vector<uint8_t> bytes_;
};

// Describes the input's audio; nullopt when the file cannot be read as this type.
using FormatProbe = std::optional<FormatRecord> (*)(const DualString& inputName);
// A source stage for the request (which it may read its own options from).
using StageFactory = std::unique_ptr<Stage> (*)(const ConvertParams& request);
// An output stage: it parses its format's options record out of the request
// and is set up with it and the settings every stage shares.
using OutputStageFactory = std::unique_ptr<Stage> (*)(const ConvertParams& request,
                                                      const StageSettings& settings);
// What a file tells cheaply beyond its format record; zero when it does not.
struct InputDetails {
    uint64_t durationMs = 0;
    uint32_t bitrateKbps = 0;  // average over the audio
};
using DetailProbe = InputDetails (*)(const DualString& inputName);
// The PCM a source delivers for a probed record, when a format decides it
// otherwise than by its channel rule; nullopt when nothing here decodes it.
using SourcePcmRule = std::optional<WAVEFORMATEX> (*)(const FormatRecord& record);
// Whether the first bytes of a file (after an ID3v2 tag when afterId3 is
// set) show this format.
using ContentSniffer = bool (*)(const uint8_t* head, size_t size, bool afterId3);
// Fills the output stage's record (EncoderRecord::size bytes, zeroed) from
// the request; the record is then the stage's output format.
using EncoderRecordFiller = void (*)(const ConvertParams& params, uint8_t* record);

// How a channel value of a record or request gives a channel count.
enum class ChannelRule : uint8_t {
    Count,  // the value, or 2 when it is 0
    Mode,   // an MPEG channel mode: 3 (mono) is one channel, else two
};

// How a source hands its blocks on.
enum class SourceBlocks : uint8_t {
    Sized,    // blocks of the size the next stage asks for
    OwnSize,  // blocks of the size its decoder gives
};

// Where a source sits when its output converts by itself (WAV output).
enum class WriterOrder : uint8_t {
    // The writer in slot 0, the source in slot 1, which reports progress.
    WriterFirst,
    // The source in slot 0 and reporting; the host's request is normalised
    // in place into the written format.
    SourceFirst,
};

struct InputEntry {
    InputType type = kInputUnknown;
    FormatProbe probe = nullptr;
    StageFactory makeSource = nullptr;
    // Duration and bit rate for SXGetInputInfo; null: not known.
    DetailProbe details = nullptr;
    ChannelRule channels = ChannelRule::Count;
    // Null: the record's rate, its bits (16 when 0) and its channels by the rule.
    SourcePcmRule sourcePcm = nullptr;
    // The source is opened with the probe's record as its input format, and
    // with 16 bits in it before WAV output.
    bool sourceReadsRecord = false;
    SourceBlocks blocks = SourceBlocks::Sized;
    WriterOrder writerOrder = WriterOrder::WriterFirst;
    // Null: the content shows nothing of the format.
    ContentSniffer sniff = nullptr;
    // The format whose files may hold this one (an Ogg file that holds Opus):
    // a file named as that one is read as this one when the sniffer claims
    // its content. kInputUnknown: none.
    InputType container = kInputUnknown;
    // The probe reads through the FFmpeg module: a file it cannot read is
    // put down to the module when that is missing.
    bool probeNeedsFfmpeg = false;
};

// The shape of an output's chain.
enum class OutputChain : uint8_t {
    Converter,       // output stage / converter / source
    ConvertsItself,  // the output stage converts; its stage class is the converter
    Playback,        // the player / the source, with small reads and no converter
};

// Which blocks an output stage is given.
enum class WriterBlocks : uint8_t {
    Own,                    // its own blockSize
    AnyFromOwnSizeSources,  // whatever arrives, from a source of SourceBlocks::OwnSize
};

// What an output stage writes into.
enum class OutputFile : uint8_t {
    Seekable,    // a file, which it may go back into: a temporary file put in place
    Streamable,  // a file written in order from its start: also a pipe or a device
    None,        // no file (playback): no name is taken
};

struct EncoderRecord {
    uint32_t size = 0;  // 0: the stage's output format is the request's format block
    EncoderRecordFiller fill = nullptr;
};

struct OutputEntry {
    uint16_t type = 0;  // ConvertFormat.outputType
    OutputStageFactory makeStage = nullptr;
    ChannelRule channels = ChannelRule::Count;
    OutputChain chain = OutputChain::Converter;
    WriterBlocks blocks = WriterBlocks::Own;
    EncoderRecord record;
    uint16_t sampleTag = WAVE_FORMAT_PCM;  // of the PCM it receives; or float (3)
    // The rate of the PCM it receives whatever the request asks (Opus: 48000);
    // 0: the request's.
    uint32_t pcmRate = 0;
    OutputFile file = OutputFile::Seekable;
};

// What a format's files can hold; 0 where a bound does not apply.
struct FormatLimits {
    uint32_t minRate = 0;
    uint32_t maxRate = 0;
    uint16_t maxChannels = 0;
    uint16_t bits = 0;     // SX_BITS_* of the samples it stores
    uint32_t minKbps = 0;  // bit rates it is encoded at
    uint32_t maxKbps = 0;
    uint32_t minQuality = 0;  // quality numbers or compression levels
    uint32_t maxQuality = 0;
};

constexpr size_t kMaxSuffixes = 4;

struct FormatDescriptor {
    const char* name = nullptr;   // "ogg"
    const char* title = nullptr;  // "Ogg Vorbis"
    // Lower-case endings of the file names of the format, without the dot.
    std::array<const char*, kMaxSuffixes> suffixes{};
    const InputEntry* input = nullptr;  // null: not read
    std::array<const OutputEntry*, 2> outputs{};
    const TagAdapter* tags = nullptr;  // null: holds no tags
    FormatLimits limits;
};

class TypeRegistry {
  public:
    void add(const FormatDescriptor& format);
    // Entries on their own, as a test builds a registry.
    void add(const InputEntry& entry);
    void add(const OutputEntry& entry);
    // Null when the type has no entry.
    const InputEntry* input(int32_t type) const;
    const OutputEntry* output(uint32_t type) const;
    // The first output entry whose stage converts by itself: the converter of
    // the chains with one. Null when there is none.
    const OutputEntry* converter() const;
    // The format whose suffix ends the name (in any case, no dot needed);
    // null when none does.
    const FormatDescriptor* formatOfName(const DualString& name) const;
    // The format of an input or output type; null when none.
    const FormatDescriptor* formatOfInput(int32_t type) const;
    const FormatDescriptor* formatOfOutput(uint32_t type) const;
    const std::vector<FormatDescriptor>& formats() const { return formats_; }

  private:
    std::vector<FormatDescriptor> formats_;
    std::vector<InputEntry> inputs_;
    std::vector<OutputEntry> outputs_;
};
