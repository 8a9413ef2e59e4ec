/*
 * Gathers the input and output entries of the stage modules into one TypeRegistry, which
 * builtinTypes builds on first use and then shares with its callers. makeRegistry adds the inputs
 * first, then the outputs, each in table order.
 */
#include "api/builtin_types.h"

#include "formats/ape/ape_input_stage.h"
#include "formats/ape/ape_output_stage.h"
#include "formats/mp3/mp3_input_stage.h"
#include "formats/mp3/mp3_stage.h"
#include "formats/ogg/ogg_input_stage.h"
#include "formats/ogg/ogg_stage.h"
#include "formats/playback/playback_stage.h"
#include "formats/wav/wav_stage.h"
#include "formats/wma/wma_input_stage.h"
#include "formats/wma/wma_stage.h"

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

// An output entry missing from this table is never added to the registry.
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
    // Built once, even if several threads make the first call together; later calls return the
    // same object.
    static const TypeRegistry registry = makeRegistry();
    return registry;
}
