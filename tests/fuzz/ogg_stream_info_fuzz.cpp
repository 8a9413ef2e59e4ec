// Loads the input as an Ogg Vorbis file and rewrites its comment header. A
// failed save must leave the file byte for byte and no temporary file; a
// saved file must load again with the new fields.
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/ogg/ogg_stream_info.h"
#include "fuzz_dir.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// What libvorbisfile sees of a file: its links, samples and first title.
struct VorbisView {
    bool opened = false;
    long links = 0;
    ogg_int64_t samples = 0;
    std::string title;
    bool operator==(const VorbisView&) const = default;
};

VorbisView inspect(const std::string& path) {
    VorbisView view;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) {
        return view;
    }
    view.opened = true;
    view.links = ov_streams(&file);
    view.samples = ov_pcm_total(&file, -1);
    const char* title = vorbis_comment_query(ov_comment(&file, 0), "TITLE", 0);
    view.title = title != nullptr ? title : "";
    ov_clear(&file);
    return view;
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

    const VorbisView before = inspect(path);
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
    if (before.opened) {
        // An independent reader finds the same audio and the new title.
        VorbisView expected = before;
        expected.title = "fuzz \u00e9\u65e5\U0001F3B5";
        check(inspect(path) == expected, "libvorbisfile reads the saved file otherwise");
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
