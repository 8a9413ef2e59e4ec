#include "api/builtin_types.h"

#include "decode/ape_input_stage.h"
#include "decode/mp3_input_stage.h"
#include "decode/ogg_input_stage.h"
#include "decode/wma_input_stage.h"
#include "encode/ape_output_stage.h"
#include "encode/mp3_stage.h"
#include "encode/ogg_stage.h"
#include "encode/playback_stage.h"
#include "encode/wav_stage.h"
#include "encode/wma_stage.h"

namespace {

// One line per type, each entry supplied by its stage's module.
// clang-format off
const InputEntry* const kInputs[] = {
    &kWavInputEntry,
    &kMp3InputEntry,
    &kWmaInputEntry,
    &kOggInputEntry,
    &kApeInputEntry,
};

const OutputEntry* const kOutputs[] = {
    &kWavOutputEntry,
    &kWavFloatOutputEntry,
    &kWmaOutputEntry,
    &kMp3OutputEntry,
    &kOggOutputEntry,
    &kApeOutputEntry,
    &kPlaybackOutputEntry,
};
// clang-format on

TypeRegistry makeRegistry() {
    TypeRegistry registry;
    for (const InputEntry* entry : kInputs) {
        registry.add(*entry);
    }
    for (const OutputEntry* entry : kOutputs) {
        registry.add(*entry);
    }
    return registry;
}

}  // namespace

const TypeRegistry& builtinTypes() {
    static const TypeRegistry registry = makeRegistry();
    return registry;
}
