/*
 * Describes playback as an output only, leaving input, suffixes and tags unset.
 */
#include "formats/playback/playback_format.h"

#include "formats/playback/playback_stage.h"

const FormatDescriptor kPlaybackFormat = {
    .name = "playback",
    .title = "Playback",
    .outputs = {&kPlaybackOutputEntry},
};
