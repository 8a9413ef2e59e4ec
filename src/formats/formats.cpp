#include "formats/formats.h"

#include "formats/aac/aac_format.h"
#include "formats/aiff/aiff_format.h"
#include "formats/ape/ape_format.h"
#include "formats/flac/flac_format.h"
#include "formats/mp3/mp3_format.h"
#include "formats/ogg/ogg_format.h"
#include "formats/opus/opus_format.h"
#include "formats/playback/playback_format.h"
#include "formats/wav/wav_format.h"
#include "formats/wma/wma_format.h"

namespace {

// One line per format, in the order a file name's suffix is looked up: the
// first whose suffix ends the name takes it, so a format whose suffix ends
// another's ("aif" would not end "aiff", "iff" would) comes after that one.
// clang-format off
const FormatDescriptor* const kFormats[] = {
    &kWavFormat,
    &kMp3Format,
    &kWmaFormat,
    &kOggFormat,
    &kApeFormat,
    &kFlacFormat,
    &kAacFormat,
    &kPlaybackFormat,
    &kAiffFormat,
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
