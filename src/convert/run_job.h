// Input detection and conversion dispatch: recognises the input type, probes
// the input's format, builds the chain of stages for the pair (input type,
// output type) from a type registry into the job's slots, and runs it.
#pragma once

#include <cstdint>
#include <optional>

#include "convert/conversion_job.h"
#include "convert/type_registry.h"
#include "sxconvert.h"
#include "util/dual_string.h"
#include "util/file_wrapper.h"

// Runs one conversion of params (whose outputName is the temporary output
// path) with the stages of registry. Returns -1 when the input type is not
// recognised or has no entry, the probe gives no format or a rate outside
// 1000 to 768000 Hz (SX_E_UNSUPPORTED_RATE, before any stage opens), the output type has
// no chain or entry, a stage cannot be constructed, an open fails, or a
// stage's close fails; otherwise the job's result code. The stages are
// closed and released, slot 0 first, before it returns.
// For an output that converts by itself (WAV) from an input whose source
// comes first (WAV, MP3), params->format is normalised in place. Each stage
// is made from the request, which its factory parses into its format's
// options, and the output stages with StageSettings carrying
// encoderDirectory and outputFile: the open temporary output the writer
// writes (not owned); null: the writer opens the output name (a stream).
// With a loudness target set (setLoudnessTarget), the input is first decoded
// and measured, and the converter applies the gain that brings it to the
// target.
int32_t RunJob(ConversionJob& job, ConvertParams& params, const TypeRegistry& registry,
               const DualString& encoderDirectory = DualString(),
               FileWrapper* outputFile = nullptr);

class LoudnessMeter;
// Decodes params->inputName into meter, in the job's slots, with threads for
// the source; the stages are released before it returns. Fails as a
// conversion would before and while it decodes.
HRESULT measureInput(ConversionJob& job, ConvertParams& params, const TypeRegistry& registry,
                     uint32_t threads, LoudnessMeter& meter);

// The input type of the format whose suffix ends the name, compared without
// case ("wav", "mp3", "wma", "ogg", "ape" and the formats' other suffixes, in
// the registry's order); kInputUnknown otherwise.
InputType DetectInputType(const DualString& inputName, const TypeRegistry& registry);

// The input's format from the type's probe; nullopt when the type has no entry
// or the probe cannot read the file.
std::optional<FormatRecord> ProbeInputFormat(InputType type, const DualString& inputName,
                                             const TypeRegistry& registry);

// What a conversion of inputName would read: the type by name, the type's
// probe, the channels and sample width the source delivers (by the channel
// rule of the type; for WAV input the codec layer's PCM), and the type's
// details, into *info (structSize 0). Fails as a conversion would before it
// starts: the type is not recognised or has no entry, the probe cannot read
// the file or gives no rate, the rate is refused.
HRESULT describeInput(const DualString& inputName, const TypeRegistry& registry, SXInputInfo* info);
