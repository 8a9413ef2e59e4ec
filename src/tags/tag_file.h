// The tag list of a file of any supported format, through the format's tag
// adapter: the checks every format shares around its reader and writer.
#pragma once

#include "tags/tag_adapter.h"
#include "tags/tag_list.h"
#include "util/dual_string.h"
#include "util/hresult.h"

class TagFile {
  public:
    // Reads every tag and picture; SX_E_UNSUPPORTED_INPUT for a format that
    // holds none (null), otherwise the format's codes.
    static HRESULT read(const DualString& path, const TagAdapter* format, TagList* tags);

    // Replaces the file's tags and pictures by tags. The file is replaced
    // only by a complete, flushed new copy (or, for Windows Media files, by
    // the metadata editor's own safe write); a failure leaves it as it was.
    // E_ACCESSDENIED for a file without write permission, E_INVALIDARG for a
    // name the format cannot hold.
    static HRESULT write(const DualString& path, const TagAdapter* format, const TagList& tags);
    // Merges changes into the file's tags (TagList::merge, each name as the
    // format stores it) and writes them as write() does.
    static HRESULT merge(const DualString& path, const TagAdapter* format, TagList changes);
    // The same into a file that is not yet in place (a conversion's finished
    // temporary output): saved into the file itself where that is quicker.
    static HRESULT writeUnpublished(const DualString& path, const TagAdapter* format,
                                    const TagList& tags);

    // tags without the names format cannot hold.
    static TagList heldBy(const TagAdapter& format, const TagList& tags);

  private:
    static HRESULT writeAs(const DualString& path, const TagAdapter* format, const TagList& tags,
                           bool published);
};
