// The tag list of a file of any supported format: the format from the last
// three letters of the name, as conversions decide an input's type, and the
// reader and writer of that format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tags/tag_list.h"
#include "tags/tag_names.h"
#include "util/dual_string.h"
#include "util/hresult.h"

class TagFile {
  public:
    using Format = TagFormat;

    // "ogg", "wma", "asf", "wmv", "mp3", "ape", "wav" in any case; None else.
    static Format formatOfName(const DualString& path) { return TagNames::formatOf(path.text()); }
    // The format a conversion's output type writes; None for playback.
    static Format formatOfOutput(uint16_t outputType);

    // Reads every tag and picture. SX_E_UNSUPPORTED_INPUT for a name of no
    // supported format; otherwise the format's codes.
    static HRESULT read(const DualString& path, TagList* tags);
    static HRESULT read(const DualString& path, Format format, TagList* tags);

    // Replaces the file's tags and pictures by tags. The file is replaced
    // only by a complete, flushed new copy (or, for Windows Media files, by
    // the metadata editor's own safe write); a failure leaves it as it was.
    // E_ACCESSDENIED for a file without write permission, E_INVALIDARG for a
    // name the format cannot hold.
    static HRESULT write(const DualString& path, const TagList& tags);
    // The same into a file that is not yet in place (a conversion's finished
    // temporary output): saved into the file itself where that is quicker.
    static HRESULT writeUnpublished(const DualString& path, Format format, const TagList& tags);

    // tags without the names format cannot hold.
    static TagList heldBy(Format format, const TagList& tags);

  private:
    static HRESULT writeAs(const DualString& path, Format format, const TagList& tags,
                           bool published);
};
