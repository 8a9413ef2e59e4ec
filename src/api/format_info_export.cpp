// The exported list of formats, from the registry conversions and tag calls
// go by.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "convert/last_error.h"
#include "formats/formats.h"
#include "sxconvert.h"
#include "util/wave_header.h"

namespace {

// Copies ASCII text into a text field of the record, cut to fit.
void copyText(SXCHAR (&field)[SX_FORMAT_TEXT], const char* text) {
    size_t i = 0;
    // A null text gives an empty field. The i + 1 bound keeps the last element for the terminator:
    // a field of 4 would hold "fla" for "flac".
    for (; text != nullptr && text[i] != '\0' && i + 1 < SX_FORMAT_TEXT; ++i) {
        // Going through unsigned char keeps a byte above 127 from being sign-extended into a
        // different 16-bit unit.
        field[i] = static_cast<SXCHAR>(static_cast<unsigned char>(text[i]));
    }
    field[i] = 0;
}

SXFormatInfo describe(const FormatDescriptor& format) {
    SXFormatInfo info{};
    copyText(info.name, format.name);
    copyText(info.title, format.title);
    std::string suffixes;
    // Null slots are skipped and the rest are joined by single spaces, so "ogg" and "oga" become
    // "ogg oga". The joined text is cut like the others if it outgrows its field.
    for (const char* suffix : format.suffixes) {
        if (suffix != nullptr) {
            suffixes += (suffixes.empty() ? "" : " ") + std::string(suffix);
        }
    }
    copyText(info.suffixes, suffixes.c_str());
    info.inputType = format.input != nullptr ? format.input->type : kInputUnknown;
    // Both codes keep -1 when the format has no output of that kind.
    info.outputType = -1;
    info.floatOutputType = -1;
    for (const OutputEntry* output : format.outputs) {
        if (output == nullptr) {
            continue;
        }
        // The reference selects the field to fill by the sample tag: PCM goes to outputType, and
        // whatever is not PCM goes to floatOutputType. With two entries of one kind, the later one
        // stands.
        int32_t& code =
            output->sampleTag == WAVE_FORMAT_PCM ? info.outputType : info.floatOutputType;
        code = output->type;
    }
    info.tagFields =
        format.tags != nullptr ? static_cast<int32_t>(format.tags->fields) : SX_TAGS_NONE;
    info.minRate = format.limits.minRate;
    info.maxRate = format.limits.maxRate;
    info.maxChannels = format.limits.maxChannels;
    info.bits = format.limits.bits;
    info.minKbps = format.limits.minKbps;
    info.maxKbps = format.limits.maxKbps;
    info.minQuality = format.limits.minQuality;
    info.maxQuality = format.limits.maxQuality;
    return info;
}

}  // namespace

// describe hands tags->fields to the caller as a bare number, so the enum and the public constants
// must agree. Renumbering one side alone stops the build here.
static_assert(static_cast<int>(TagFormat::Ogg) == SX_TAGS_VORBIS &&
              static_cast<int>(TagFormat::Asf) == SX_TAGS_WM &&
              static_cast<int>(TagFormat::Mp3) == SX_TAGS_ID3 &&
              static_cast<int>(TagFormat::Ape) == SX_TAGS_APE &&
              static_cast<int>(TagFormat::Wav) == SX_TAGS_RIFF &&
              static_cast<int>(TagFormat::Mp4) == SX_TAGS_MP4);

extern "C" {

// A caller lists the formats by counting index up from 0 until the call returns -1 with
// SX_E_NO_MORE_FORMATS as the last error.
SXAPI int32_t SXGetFormatInfo(int32_t index, SXFormatInfo* info) {
    if (info == nullptr || info->structSize < sizeof(uint32_t)) {
        setLastError(E_INVALIDARG);
        return -1;
    }
    try {
        const std::vector<FormatDescriptor>& formats = builtinTypes().formats();
        // The negative test comes first, since the cast would turn -1 into a huge index.
        if (index < 0 || static_cast<size_t>(index) >= formats.size()) {
            setLastError(SX_E_NO_MORE_FORMATS);
            return -1;
        }
        SXFormatInfo found = describe(formats[static_cast<size_t>(index)]);
        // The copy below covers structSize too, so the caller's own value is put back first;
        // otherwise it would come back as 0.
        found.structSize = info->structSize;
        // A caller with a shorter record gets only the leading fields it knows, and one with a
        // longer record keeps its extra bytes as they were.
        std::memcpy(info, &found, std::min<size_t>(info->structSize, sizeof(SXFormatInfo)));
        setLastError(S_OK);
        return 0;
    } catch (...) {
        setLastError(E_OUTOFMEMORY);
        return -1;
    }
}

}  // extern "C"
