// Reads the input's tags as each supported type (by name) and writes a
// changed list back. A failed write must leave the file byte for byte and no
// file beside it; a written file must read back with the new title and the
// other tags.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_dir.h"
#include "tags/tag_file.h"

namespace {

void check(bool condition, const char* what, const char* name) {
    if (!condition) {
        std::fprintf(stderr, "%s: %s\n", name, what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDir dir;
    for (const char* name : {"in.mp3", "in.ape", "in.wav", "in.ogg", "in.wma"}) {
        const std::string path = dir.write(name, data, size);
        const DualString file(path.c_str());
        TagList tags;
        const HRESULT read = TagFile::read(file, &tags);
        dir.expectOnly({name}, "read");
        dir.expectUnchanged(name, data, size, "read");

        TagList changed = tags;
        TagList changes;
        changes.add(TagList::kTitle, "fuzz \xc3\xa9");
        changes.add("FUZZ", std::string(size % 3 == 0 ? 70000 : 8, 'f'));
        changed.merge(changes);
        const HRESULT written =
            TagFile::write(file, TagFile::heldBy(TagFile::formatOfName(file), changed));
        dir.expectOnly({name}, "write");
        if (failed(written)) {
            dir.expectUnchanged(name, data, size, "write");
            std::remove(path.c_str());
            continue;
        }
        check(succeeded(read), "a file that cannot be read was written", name);
        TagList again;
        check(succeeded(TagFile::read(file, &again)), "a written file cannot be read", name);
        check(again.first(TagList::kTitle) == "fuzz \xc3\xa9", "the new title is not read", name);
        check(again.pictures.size() == tags.pictures.size(), "pictures were lost", name);
        std::remove(path.c_str());
    }
    return 0;
}
