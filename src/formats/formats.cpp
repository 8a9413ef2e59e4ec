#include "formats/formats.h"

#include "formats/aac/aac_format.h"
#include "formats/ape/ape_format.h"
#include "formats/mp3/mp3_format.h"
#include "formats/ogg/ogg_format.h"
#include "formats/opus/opus_format.h"
#include "formats/playback/playback_format.h"
#include "formats/wav/wav_format.h"
#include "formats/wma/wma_format.h"

namespace {

// One line per format, in the order a file name's suffix is looked up.
// clang-format off
const FormatDescriptor* const kFormats[] = {
    &kWavFormat,
    &kMp3Format,
    &kWmaFormat,
    &kOggFormat,
    &kApeFormat,
    &kAacFormat,
    &kPlaybackFormat,
    &kOpusFormat,
};
// clang-format on

TypeRegistry makeRegistry() {
    TypeRegistry registry;
    for (const FormatDescriptor* format : kFormats) {
        registry.add(*format);
    }
    return registry;
}

}  // namespace

const TypeRegistry& builtinTypes() {
    static const TypeRegistry registry = makeRegistry();
    return registry;
}
