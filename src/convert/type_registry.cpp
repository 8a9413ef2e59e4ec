/*
 * Keeps input and output entries in two vectors searched from the front, with at most one entry
 * per type.
 */
#include "convert/type_registry.h"

#include <algorithm>
#include <cstring>

FormatRecord::FormatRecord(const void* data, size_t size)
    : bytes_(std::max(size, sizeof(WAVEFORMATEX))) {
    // The vector starts zeroed, so a 14-byte record becomes 18 bytes with the last four zero.
    if (data != nullptr && size > 0) {
        std::memcpy(bytes_.data(), data, size);
    }
}

void TypeRegistry::add(const InputEntry& entry) {
    // Removing the old entry first makes a repeated add a replacement.
    inputs_.erase(std::remove_if(inputs_.begin(), inputs_.end(),
                                 [&](const InputEntry& e) { return e.type == entry.type; }),
                  inputs_.end());
    inputs_.push_back(entry);
}

void TypeRegistry::add(const OutputEntry& entry) {
    outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(),
                                  [&](const OutputEntry& e) { return e.type == entry.type; }),
                   outputs_.end());
    outputs_.push_back(entry);
}

const InputEntry* TypeRegistry::input(int32_t type) const {
    for (const InputEntry& e : inputs_) {
        if (e.type == type) {
            // Points into the vector, so a later add of an input entry can invalidate it.
            return &e;
        }
    }
    return nullptr;
}

const OutputEntry* TypeRegistry::output(uint32_t type) const {
    for (const OutputEntry& e : outputs_) {
        if (e.type == type) {
            return &e;
        }
    }
    return nullptr;
}
