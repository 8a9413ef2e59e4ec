#include "api/builtin_types.h"

#include "decode/ape_input_stage.h"
#include "decode/mp3_input_stage.h"
#include "decode/ogg_input_stage.h"
#include "encode/ape_output_stage.h"
#include "encode/mp3_stage.h"
#include "encode/ogg_stage.h"

namespace {

// One line per type, each entry supplied by its stage's module.
const InputEntry* const kInputs[] = {
    nullptr,
    &kMp3InputEntry,
    &kOggInputEntry,
    &kApeInputEntry,
};

const OutputEntry* const kOutputs[] = {
    nullptr,
    &kOggOutputEntry,
    &kMp3OutputEntry,
    &kApeOutputEntry,
};

TypeRegistry makeRegistry() {
    TypeRegistry registry;
    for (const InputEntry* entry : kInputs) {
        if (entry != nullptr) {
            registry.add(*entry);
        }
    }
    for (const OutputEntry* entry : kOutputs) {
        if (entry != nullptr) {
            registry.add(*entry);
        }
    }
    return registry;
}

}  // namespace

const TypeRegistry& builtinTypes() {
    static const TypeRegistry registry = makeRegistry();
    return registry;
}
