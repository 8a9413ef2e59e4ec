// The dispatcher's tables: for each input type its format probe and source
// stage, for each output type its output stage. Each stage's module supplies
// its entry; src/api/builtin_types.cpp lists them all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "convert/stage.h"
#include "sxconvert.h"
#include "util/dual_string.h"

enum InputType : int32_t {
    kInputUnknown = 0,
    kInputWav = 1,
    kInputMp3 = 2,
    kInputWma = 3,
    kInputOgg = 4,
    kInputApe = 5,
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
using StageFactory = std::unique_ptr<Stage> (*)();
// What a file tells cheaply beyond its format record; zero when it does not.
struct InputDetails {
    uint64_t durationMs = 0;
    uint32_t bitrateKbps = 0;  // average over the audio
};
using DetailProbe = InputDetails (*)(const DualString& inputName);
// The size of the MP3 encoder's configuration record, which the MP3 chains
// allocate as slot 0's auxiliary block.
constexpr uint32_t kEncoderConfigSize = 332;
// Fills the output stage's configuration record (kEncoderConfigSize bytes,
// zeroed) from the request; the record is then the stage's output format.
using EncoderConfigFiller = void (*)(const ConvertParams& params, uint8_t* record);

struct InputEntry {
    InputType type;
    FormatProbe probe;
    StageFactory makeSource;
    // Duration and bit rate for SXGetInputInfo; null: not known.
    DetailProbe details = nullptr;
};

struct OutputEntry {
    uint16_t type;  // ConvertFormat.outputType
    StageFactory makeStage;
    // MP3 output only: fills the encoder configuration record that the chain
    // allocates as slot 0's auxiliary block. Null for the other outputs.
    EncoderConfigFiller fillEncoderConfig = nullptr;
};

class TypeRegistry {
  public:
    void add(const InputEntry& entry);
    void add(const OutputEntry& entry);
    // Null when the type has no entry.
    const InputEntry* input(int32_t type) const;
    const OutputEntry* output(uint32_t type) const;

  private:
    std::vector<InputEntry> inputs_;
    std::vector<OutputEntry> outputs_;
};
