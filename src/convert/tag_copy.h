// Carries the tags and pictures of a conversion's input over to its finished
// output, in the output's own form, before the output is put in place.
#pragma once

#include <cstdint>

#include "tags/tag_adapter.h"
#include "util/dual_string.h"
#include "util/hresult.h"

class TagCopy {
  public:
    // Reads the tags of input through its format's adapter and writes those
    // the output's format can hold into output, a finished file not yet in
    // place. S_OK when done (also when the input has no tags, or either format
    // holds none, as playback: null); SX_W_TAGS_NOT_COPIED when the
    // input's tags could not be read or the output could not be tagged.
    // Whatever happens, the output's audio is as the conversion wrote it.
    // levelChanged: the conversion applied a gain, so the input's loudness
    // tags are left behind.
    static HRESULT run(const DualString& input, const TagAdapter* inputTags,
                       const DualString& output, const TagAdapter* outputTags,
                       bool levelChanged = false);
};
