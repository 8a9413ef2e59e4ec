/*
 * Keeps whole format descriptors and, beside them, copies of their input and output entries keyed
 * by type. Adding a descriptor also feeds its entries into the two entry lists, where a later
 * entry of the same type takes over. Lookups scan in the order of adding, and the first match
 * wins. They return pointers into the vectors, so a later add may leave those pointers dangling.
 */
#include "convert/type_registry.h"

#include <algorithm>
#include <cstring>

namespace {

// An entry of the same type is replaced where it stands.
template <class Entry, class Code>
void replaceEntry(std::vector<Entry>& entries, const Entry& entry, Code type) {
    for (Entry& e : entries) {
        if (e.type == type) {
            e = entry;
            return;
        }
    }
    entries.push_back(entry);
}

template <class Entry, class Code>
const Entry* findEntry(const std::vector<Entry>& entries, Code type) {
    // The types are compared after widening, not cut to the entry's width: output type 65537 does
    // not match an entry of type 1.
    for (const Entry& e : entries) {
        if (e.type == type) {
            return &e;
        }
    }
    return nullptr;
}

// Whether name ends with suffix, ASCII letters in any case.
bool endsWith(const DualString& name, const char* suffix) {
    const std::u16string& text = name.text();
    const size_t length = std::strlen(suffix);
    // An empty suffix would match every name, so it matches none.
    if (length == 0 || text.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        char16_t c = text[text.size() - length + i];
        // Only the name is folded, so a suffix with a capital letter would never match.
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != static_cast<unsigned char>(suffix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A 16-byte PCM record still gets a full WAVEFORMATEX, with cbSize left zero; a longer record
// keeps its extra bytes.
FormatRecord::FormatRecord(const void* data, size_t size)
    : bytes_(std::max(size, sizeof(WAVEFORMATEX))) {
    if (data != nullptr && size > 0) {
        std::memcpy(bytes_.data(), data, size);
    }
}

void TypeRegistry::add(const FormatDescriptor& format) {
    // The descriptor's pointers are copied, not what they point to, so its entries must outlive
    // the registry. A descriptor added twice is listed twice.
    formats_.push_back(format);
    if (format.input != nullptr) {
        add(*format.input);
    }
    for (const OutputEntry* output : format.outputs) {
        if (output != nullptr) {
            add(*output);
        }
    }
}

void TypeRegistry::add(const InputEntry& entry) {
    replaceEntry(inputs_, entry, entry.type);
}

void TypeRegistry::add(const OutputEntry& entry) {
    replaceEntry(outputs_, entry, entry.type);
}

const InputEntry* TypeRegistry::input(int32_t type) const {
    return findEntry(inputs_, type);
}

const OutputEntry* TypeRegistry::output(uint32_t type) const {
    return findEntry(outputs_, type);
}

const OutputEntry* TypeRegistry::converter() const {
    for (const OutputEntry& e : outputs_) {
        if (e.chain == OutputChain::ConvertsItself) {
            return &e;
        }
    }
    return nullptr;
}

const FormatDescriptor* TypeRegistry::formatOfName(const DualString& name) const {
    for (const FormatDescriptor& format : formats_) {
        for (const char* suffix : format.suffixes) {
            if (suffix != nullptr && endsWith(name, suffix)) {
                return &format;
            }
        }
    }
    return nullptr;
}

const FormatDescriptor* TypeRegistry::formatOfInput(int32_t type) const {
    // Searches the descriptors, not inputs_: an entry that was added on its own has no format
    // here.
    for (const FormatDescriptor& format : formats_) {
        if (format.input != nullptr && format.input->type == type) {
            return &format;
        }
    }
    return nullptr;
}

const FormatDescriptor* TypeRegistry::formatOfOutput(uint32_t type) const {
    for (const FormatDescriptor& format : formats_) {
        for (const OutputEntry* output : format.outputs) {
            if (output != nullptr && output->type == type) {
                return &format;
            }
        }
    }
    return nullptr;
}
