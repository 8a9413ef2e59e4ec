#include "api/builtin_types.h"

#include "encode/wav_stage.h"

namespace {

// One line per type, each entry supplied by its stage's module.
const InputEntry* const kInputs[] = {
    nullptr,
    &wavInputEntry,
};

const OutputEntry* const kOutputs[] = {
    nullptr,
    &wavOutputEntry,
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
