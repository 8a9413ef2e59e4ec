// sxconvert gain FILE... [--album]: measures the EBU R128 loudness of each
// file and writes its loudness tags (ReplayGain 2.0, or a type's own).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "convert_request.h"
#include "exit_status.h"
#include "option_table.h"
#include "sxconvert.h"
#include "tag_listing.h"

namespace {

// "-14.20 LUFS, peak 0.981231 (-0.16 dBTP), gain -3.80 dB"
std::string describe(const SXLoudness& l) {
    char text[160];
    // The logarithm is taken only of a peak above zero. A true peak of 1.0 gives 0 dBTP, one of
    // 0.5 about -6.02.
    const double peakDb = l.truePeak > 0 ? 20 * std::log10(l.truePeak) : -HUGE_VAL;
    // Without a finite loudness there is no LUFS figure to print, so the line says silent and
    // shows a fixed gain of 0.00, not l.gain.
    if (!std::isfinite(l.integrated)) {
        std::snprintf(text, sizeof text, "silent, peak %.6f, gain 0.00 dB", l.truePeak);
    } else {
        std::snprintf(text, sizeof text, "%.2f LUFS, peak %.6f (%.2f dBTP), gain %+.2f dB",
                      l.integrated, l.truePeak, peakDb, l.gain);
    }
    return text;
}

SXLoudness record() {
    // Starts zeroed with its size filled in, as each record passed to the library does here.
    SXLoudness l{};
    l.structSize = sizeof l;
    return l;
}

}  // namespace

int gainCommand(int argc, char** argv, int first) {
    Args args(argc, argv, first, *commandSpec("gain"));
    if (const std::optional<int> status = args.early(Args::Wording::Hint)) {
        return *status;
    }
    const std::vector<std::string>& files = args.positionals();
    if (files.empty()) {
        return args.usageError();
    }
    int32_t threads = 0;
    const std::string threadsError = threadCount(args, 0, &threads);
    if (!threadsError.empty()) {
        return fail(threadsError + args.hint());
    }
    SXSetThreadCount(threads);
    const bool album = args.flag("album");
    const bool quiet = args.flag("quiet");

    std::vector<std::u16string> names;
    std::vector<const SXCHAR*> paths;
    for (const std::string& file : files) {
        names.push_back(libraryPath(file));
    }
    // The pointers are taken in a second loop, once names has stopped growing. A push_back may
    // move the strings, and a short string can keep its characters inside itself, so a pointer
    // taken earlier could dangle.
    for (const std::u16string& name : names) {
        paths.push_back(name.c_str());
    }
    // tracks, names, paths and files share one index: entry i of each belongs to the same file.
    std::vector<SXLoudness> tracks(files.size(), record());
    SXLoudness albumLoudness = record();
    const bool measured = SXMeasureLoudness(paths.data(), static_cast<uint32_t>(paths.size()),
                                            tracks.data(), album ? &albumLoudness : nullptr) == 0;
    int status = kExitDone;
    // Failed measurements are all reported before any tag is written, so the album check below can
    // still stop with every file unchanged.
    for (size_t i = 0; i < files.size(); ++i) {
        if (tracks[i].status != 0) {
            fail(files[i] + ": cannot measure its loudness: " + statusText(tracks[i].status) +
                     "; it was left unchanged",
                 kExitFailed);
            status = kExitFailed;
        }
    }
    if (!measured && album) {
        // No album values without every file of the album.
        return fail("no file was changed: the album's loudness needs every file", kExitFailed);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // Already reported above. Without --album, one file that cannot be measured does not keep
        // the others from getting their tags.
        if (tracks[i].status != 0) {
            continue;
        }
        const int32_t written =
            SXWriteLoudnessTags(paths[i], &tracks[i], album ? &albumLoudness : nullptr);
        if (written != 0) {
            fail(files[i] + ": cannot write its loudness tags: " + statusText(written) +
                     "; it was left unchanged",
                 kExitFailed);
            // The loop goes on after a failed write; the status stays failed even when later files
            // succeed.
            status = kExitFailed;
        } else if (!quiet) {
            std::printf("%s: %s\n", files[i].c_str(), describe(tracks[i]).c_str());
        }
    }
    if (album && !quiet) {
        std::printf("album: %s\n", describe(albumLoudness).c_str());
    }
    return status;
}
