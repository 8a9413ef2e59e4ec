// sxconvert tags FILE [--clear] [--from OTHER] [--remove NAME]... [--set
// NAME=VALUE]... [--json]: lists the tags of a file of any supported type, or
// changes them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "format_list.h"
#include "interrupt_guard.h"
#include "json_text.h"
#include "option_table.h"
#include "sxconvert.h"
#include "tag_listing.h"
#include "tag_settings.h"
#include "tags/tag_names.h"
#include "util/utf_text.h"

namespace {

struct Request {
    bool clear = false;
    std::string from;
    std::vector<std::string> removes;
    std::vector<TagPair> sets;
    bool json = false;

    bool changes() const { return clear || !from.empty() || !removes.empty() || !sets.empty(); }
};

// Why a track number cannot be set: "" for a number or "N/M", which every
// type keeps as given.
std::string trackProblem(const TagPair& p) {
    if (TagNames::upper(p.name) != "TRACKNUMBER" || p.value.empty()) {
        return "";
    }
    char* end = nullptr;
    const long track = std::strtol(p.value.c_str(), &end, 10);
    const bool total = end != p.value.c_str() && *end == '/' && end[1] >= '0' && end[1] <= '9';
    if (total) {
        std::strtol(end + 1, &end, 10);
    }
    if (p.value[0] < '0' || p.value[0] > '9' || *end != '\0' || track > 65535) {
        return "the track must be a number from 0 to 65535 (or N/M), not '" + p.value + "'";
    }
    return "";
}

// The changes of a request as one write.
int32_t applyList(const std::string& file, TagFormat format, const Request& request) {
    if (!request.clear && request.from.empty() && request.removes.empty() && request.sets.empty()) {
        return 0;
    }
    Listing listing;
    if (!request.from.empty()) {
        Listing other;
        const int32_t status = readListing(request.from, &other);
        if (status < 0) {
            return status;
        }
        // What the file's type cannot hold is left behind.
        for (const TagPair& p : other.tags) {
            if (TagNames::canHold(format, p.name)) {
                listing.tags.push_back(p);
            }
        }
        // Pictures of a Windows Media picture store go as standard ones.
        listing.pictures = other.pictures;
        for (Listing::Picture& p : listing.pictures) {
            p.stored = false;
        }
    } else if (!request.clear) {
        const int32_t status = readListing(file, &listing);
        if (status < 0) {
            return status;
        }
    }
    for (const std::string& name : request.removes) {
        std::erase_if(listing.tags, [&](const TagPair& p) { return TagNames::same(p.name, name); });
    }
    // A set name's values take the place of its first old value.
    std::vector<std::string> done;
    for (const TagPair& set : request.sets) {
        const auto same = [&](const std::string& name) { return TagNames::same(name, set.name); };
        if (std::any_of(done.begin(), done.end(), same)) {
            continue;
        }
        done.push_back(set.name);
        const auto at = std::find_if(listing.tags.begin(), listing.tags.end(),
                                     [&](const TagPair& p) { return same(p.name); });
        const size_t position = static_cast<size_t>(at - listing.tags.begin());
        std::erase_if(listing.tags, [&](const TagPair& p) { return same(p.name); });
        std::vector<TagPair> values;
        std::copy_if(request.sets.begin(), request.sets.end(), std::back_inserter(values),
                     [&](const TagPair& p) { return same(p.name) && !p.value.empty(); });
        listing.tags.insert(listing.tags.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(position, listing.tags.size())),
                            values.begin(), values.end());
    }
    return writeListing(file, listing, SX_TAGS_REPLACE);
}

// Lists the tags and pictures, the same fields for every type.
int show(const std::string& file, bool asJson) {
    Listing listing;
    const int32_t status = readListing(file, &listing);
    if (status < 0) {
        return fail("cannot read the tags of " + file + ": " + statusText(status), kExitFailed);
    }
    if (asJson) {
        const Json json = {{"file", jsonText(file)},
                           {"tags", jsonTags(listing)},
                           {"pictures", jsonPictures(listing)}};
        std::printf("%s\n", jsonLine(json).c_str());
        return 0;
    }
    for (const TagPair& p : listing.tags) {
        std::printf("%s=%s\n", p.name.c_str(), p.value.c_str());
    }
    for (size_t i = 0; i < listing.pictures.size(); ++i) {
        std::printf("picture %zu: %s\n", i, pictureLine(listing.pictures[i]).c_str());
    }
    return 0;
}

int runRequest(const std::string& file, Request request) {
    const TagFormat format = tagFormatOf(libraryPath(file));
    if (format == TagFormat::None) {
        return fail(file + ": not a supported type (ogg, wma, asf, wmv, mp3, ape, wav)",
                    kExitFailed);
    }
    if (!request.changes()) {
        return show(file, request.json);
    }
    for (std::string& name : request.removes) {
        name = TagNames::canonicalName(format, name);
    }
    for (TagPair& p : request.sets) {
        p.name = TagNames::canonicalName(format, p.name);
    }
    for (const TagPair& p : request.sets) {
        // Windows Media number attributes have checks of their own.
        const std::string problem = format == TagFormat::Asf ? "" : trackProblem(p);
        if (!problem.empty()) {
            return fail(problem + "; " + file + " is unchanged");
        }
    }
    // Windows Media values go through ReadWriteTags under their attribute
    // names, which checks number attributes first; empty values remove.
    std::vector<std::string> attributes;
    if (format == TagFormat::Asf) {
        std::vector<TagPair> rest;
        for (const TagPair& p : request.sets) {
            const std::string attribute = TagNames::asfAttribute(p.name);
            // "N/M" for the track number goes through the list, which keeps both.
            const size_t slash = p.value.find('/');
            const bool counted = attribute == "WM/TrackNumber" && slash != std::string::npos &&
                                 slash > 0 && p.value.find_first_not_of("0123456789") == slash;
            if (p.value.empty() || counted) {
                rest.push_back(p);
            } else {
                attributes.push_back(attribute + "=" + p.value);
            }
        }
        request.sets = rest;
    }
    for (const TagPair& p : request.sets) {
        const std::string refusal = tagNameRefusal(format, p.name, file);
        if (!refusal.empty()) {
            return fail(refusal + "\n" + usageText(*commandSpec("tags")));
        }
    }
    if (!attributes.empty()) {
        const int written = writeWmTags(file, attributes);
        if (written != 0) {
            return written;
        }
    }
    int32_t status = applyList(file, format, request);
    if (status >= 0 && format == TagFormat::Asf && (request.clear || !request.from.empty())) {
        // The pictures of the file's own store go as well.
        status = clearPictureStore(file);
    }
    if (status < 0) {
        return fail("cannot write the tags of " + file + ": " + statusText(status) +
                        "; the file is unchanged",
                    kExitFailed);
    }
    return show(file, request.json);
}

}  // namespace

int tagsCommand(int argc, char** argv, int first) {
    Args args(argc, argv, first, *commandSpec("tags"));
    if (const auto status = args.early(Args::Wording::Usage)) {
        return *status;
    }
    if (args.positionals().size() != 1) {
        return args.usageError();
    }
    Request request;
    request.clear = args.flag("clear");
    request.json = args.flag("json");
    request.from = args.value("from").value_or("");
    for (const std::string& name : args.values("remove")) {
        request.removes.push_back(TagNames::userName(name));
    }
    const std::string malformed = parseTagSettings(args.values("set"), &request.sets);
    if (!malformed.empty()) {
        return fail(malformed);
    }
    if (!request.changes()) {
        return runRequest(args.positionals()[0], request);
    }
    // A stop signal waits for the edit: the file is never left half-written.
    InterruptGuard interrupts;
    return statusAfterStop(runRequest(args.positionals()[0], request), args.positionals()[0]);
}
