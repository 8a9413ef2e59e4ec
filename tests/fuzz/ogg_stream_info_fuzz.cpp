// Loads the input as an Ogg Vorbis file and rewrites its comment header. A
// failed save must leave the file byte for byte and no temporary file; a
// saved file must load again with the new fields.
#include <cstdio>
#include <cstdlib>

#include "fuzz_dir.h"
#include "tags/ogg_stream_info.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// A short and, for every fourth input, a long comment that needs pages of
// its own.
void setFields(OggStreamInfo& info, size_t size) {
    info.title = DualString(u"fuzz \u00e9\u65e5\U0001F3B5");
    info.trackNumber = 3;
    info.comment = DualString(std::u16string(size % 4 == 0 ? 70000 : 10, u'c'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzDir dir;
    const std::string path = dir.write("in.ogg", data, size);
    const DualString name(path.c_str());

    OggStreamInfo info;
    const bool loaded = info.load(name);
    if (loaded) {
        volatile double seconds = info.durationSeconds();
        volatile uint16_t kbps = info.averageBitrateKbps();
        (void)seconds;
        (void)kbps;
    }

    setFields(info, size);
    const bool saved = info.save(name);
    dir.expectOnly({"in.ogg"}, "save");
    if (!saved) {
        dir.expectUnchanged("in.ogg", data, size, "save");
        return 0;
    }
    if (loaded) {
        OggStreamInfo again;
        check(again.load(name), "a saved file does not load");
        check(again.title.text() == info.title.text() && again.trackNumber == 3,
              "a saved file lost its fields");
        check(!again.comment.empty(), "a saved file lost its comment");
        // Saving the same fields again changes nothing.
        const std::vector<uint8_t> first = dir.read("in.ogg");
        setFields(again, size);
        check(again.save(name), "a saved file cannot be saved again");
        check(dir.read("in.ogg") == first, "a second save of the same fields changed the file");
    }
    return 0;
}
