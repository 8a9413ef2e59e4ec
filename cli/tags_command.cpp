// sxconvert tags FILE [--clear] [--from OTHER] [--remove NAME]... [--set
// NAME=VALUE]... [--json]: lists the tags of a file of any supported type, or
// changes them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "interrupt_guard.h"
#include "sxconvert.h"
#include "tag_settings.h"
#include "tags/tag_names.h"
#include "util/hresult.h"
#include "util/utf_text.h"

namespace {

constexpr size_t kFieldChars = 4092;

const char kUsage[] =
    "usage: sxconvert tags FILE [--clear] [--from OTHER] [--remove NAME]...\n"
    "                      [--set NAME=VALUE]... [--json]\n"
    "Lists the tags and pictures of an Ogg Vorbis, Windows Media (.wma, .asf, .wmv),\n"
    "MP3, APE or WAV file, or changes them. The changes apply in this order:\n"
    "  --clear             removes every tag and picture\n"
    "  --from OTHER        copies every tag and picture of OTHER (replacing them)\n"
    "  --remove NAME       removes every value of NAME\n"
    "  --set NAME=VALUE    sets NAME (an empty VALUE removes it; any name the type\n"
    "                      can hold)\n"
    "  --json              lists the tags as JSON\n"
    "Common names: title, artist, album, albumartist, tracknumber (track),\n"
    "discnumber (disc), date (year), genre, comment, composer; each type stores them\n"
    "in its own fields (Windows Media: Title, Author, WM/AlbumTitle, ...).\n";

// The Ogg record's text fields, read and written through ReadWriteOggTags.
struct OggFields {
    struct Field {
        const char* name;
        const char* common;
        std::u16string buffer;
    };
    Field fields[6] = {{"title", "TITLE", {}}, {"artist", "ARTIST", {}},
                       {"album", "ALBUM", {}}, {"year", "DATE", {}},
                       {"genre", "GENRE", {}}, {"comment", "COMMENT", {}}};

    OggFields() {
        for (Field& f : fields) {
            f.buffer.assign(kFieldChars, u'\0');
        }
    }
    void point(OggTagRecord& record) {
        SXCHAR** targets[6] = {&record.title, &record.artist, &record.album,
                               &record.year,  &record.genre,  &record.comment};
        for (size_t i = 0; i < 6; ++i) {
            *targets[i] = fields[i].buffer.data();
        }
    }
    Field* find(const std::string& common) {
        for (Field& f : fields) {
            if (common == f.common) {
                return &f;
            }
        }
        return nullptr;
    }
};

// The library's text for a status.
std::string reason(int32_t status) {
    std::u16string text(200, u'\0');
    const int32_t length = SXFormatError(status, text.data(), static_cast<uint32_t>(text.size()));
    text.resize(static_cast<size_t>(length) < text.size() ? static_cast<size_t>(length)
                                                          : text.size() - 1);
    return toUtf8(text);
}

struct Pair {
    std::string name;
    std::string value;
};

// A tag list read through SXReadTagList, in UTF-8.
struct Listing {
    std::vector<Pair> tags;
    struct Picture {
        uint32_t type;
        std::string mime;
        std::string description;
        std::vector<uint8_t> data;
    };
    std::vector<Picture> pictures;
};

int32_t readListing(const std::string& file, Listing* out) {
    const std::u16string path = toUtf16(file);
    SXTagList* list = nullptr;
    const int32_t status = SXReadTagList(path.c_str(), &list);
    if (status < 0) {
        return status;
    }
    for (uint32_t i = 0; i < list->count; ++i) {
        out->tags.push_back({toUtf8(list->tags[i].name), toUtf8(list->tags[i].value)});
    }
    for (uint32_t i = 0; i < list->pictureCount; ++i) {
        const SXTagPicture& p = list->pictures[i];
        out->pictures.push_back({p.type, toUtf8(p.mimeType), toUtf8(p.description),
                                 std::vector<uint8_t>(p.data, p.data + p.size)});
    }
    SXFreeTagList(list);
    return 0;
}

// Writes a listing through SXWriteTagList.
int32_t writeListing(const std::string& file, const Listing& listing, uint32_t flags) {
    std::vector<std::u16string> texts;
    texts.reserve(2 * listing.tags.size() + 2 * listing.pictures.size());
    std::vector<SXTag> tags;
    for (const Pair& p : listing.tags) {
        texts.push_back(toUtf16(p.name));
        const SXCHAR* name = texts.back().c_str();
        texts.push_back(toUtf16(p.value));
        tags.push_back({name, texts.back().c_str()});
    }
    std::vector<SXTagPicture> pictures;
    for (const Listing::Picture& p : listing.pictures) {
        texts.push_back(toUtf16(p.mime));
        const SXCHAR* mime = texts.back().c_str();
        texts.push_back(toUtf16(p.description));
        pictures.push_back({p.type, mime, texts.back().c_str(),
                            static_cast<uint32_t>(p.data.size()), p.data.data()});
    }
    SXTagList list{static_cast<uint32_t>(tags.size()), tags.data(),
                   static_cast<uint32_t>(pictures.size()), pictures.data()};
    const std::u16string path = toUtf16(file);
    return SXWriteTagList(path.c_str(), &list, flags);
}

std::string json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* pictureKind(uint32_t type) {
    switch (type) {
        case 3:
            return "front cover";
        case 4:
            return "back cover";
        default:
            return "picture";
    }
}

void printListing(const std::string& file, const Listing& listing, bool asJson) {
    if (asJson) {
        std::printf("{\"file\": %s,\n \"tags\": [", json(file).c_str());
        for (size_t i = 0; i < listing.tags.size(); ++i) {
            std::printf("%s\n  {\"name\": %s, \"value\": %s}", i == 0 ? "" : ",",
                        json(listing.tags[i].name).c_str(), json(listing.tags[i].value).c_str());
        }
        std::printf("],\n \"pictures\": [");
        for (size_t i = 0; i < listing.pictures.size(); ++i) {
            const Listing::Picture& p = listing.pictures[i];
            std::printf("%s\n  {\"type\": %u, \"mime\": %s, \"description\": %s, \"bytes\": %zu}",
                        i == 0 ? "" : ",", p.type, json(p.mime).c_str(),
                        json(p.description).c_str(), p.data.size());
        }
        std::printf("]}\n");
        return;
    }
    for (const Pair& p : listing.tags) {
        std::printf("%s=%s\n", p.name.c_str(), p.value.c_str());
    }
    for (size_t i = 0; i < listing.pictures.size(); ++i) {
        const Listing::Picture& p = listing.pictures[i];
        std::printf("%s %zu: %s, %zu bytes%s%s\n", pictureKind(p.type), i,
                    p.mime.empty() ? "unknown type" : p.mime.c_str(), p.data.size(),
                    p.description.empty() ? "" : ", ", p.description.c_str());
    }
}

// Why a read or a rewrite of an Ogg Vorbis file failed, with the file's name.
std::string oggFailure(const std::string& name, bool writing) {
    if (access(name.c_str(), R_OK) != 0) {
        return "cannot read " + name + ": " + std::strerror(errno);
    }
    if (writing) {
        // The rewrite goes through a copy beside the file.
        const size_t slash = name.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        if (access(name.c_str(), W_OK) != 0 || access(folder.c_str(), W_OK) != 0) {
            return "cannot write " + name + ": " + std::strerror(errno);
        }
    }
    // A file call's own failure (a full disk, an I/O error) in the library's
    // words; a stream the editor cannot take has the texts below.
    const int32_t code = SXGetLastError();
    if (failed(code) && code != SX_E_BAD_INPUT && code != E_FAIL) {
        return (writing ? "cannot write " : "cannot read ") + name + ": " + statusText(code);
    }
    return writing ? name +
                         ": the comments could not be rewritten (a damaged stream, or a "
                         "comment header this editor cannot rewrite)"
                   : name + ": not an Ogg Vorbis file, or damaged";
}

int readOgg(const std::u16string& path, OggFields& fields, OggTagRecord& record) {
    record = OggTagRecord{};
    record.operation = 0;
    record.path = path.c_str();
    fields.point(record);
    return ReadWriteOggTags(&record);
}

void printOgg(OggFields& fields, const OggTagRecord& record) {
    std::printf("type: Ogg Vorbis\n");
    std::printf("channels: %d\n", record.channels);
    std::printf("sample rate: %d Hz\n", record.sampleRate);
    std::printf("bit rate: %d kbit/s\n", record.bitrateKbps);
    std::printf("duration: %lld s\n", static_cast<long long>(record.durationSeconds));
    for (const OggFields::Field& f : fields.fields) {
        std::printf("%s: %s\n", f.name, toUtf8(f.buffer.c_str()).c_str());
    }
    std::printf("track: %d\n", record.trackNumber);
}

struct Request {
    bool clear = false;
    std::string from;
    std::vector<std::string> removes;
    std::vector<Pair> sets;
    bool json = false;

    bool changes() const { return clear || !from.empty() || !removes.empty() || !sets.empty(); }
};

// The Ogg record's fields that a request sets: written through
// ReadWriteOggTags after everything else. False with a message for a bad
// track number.
bool takeOggFields(Request& request, std::vector<Pair>* fields, std::string* error) {
    std::vector<Pair> rest;
    for (const Pair& p : request.sets) {
        const std::string key = TagNames::upper(p.name);
        bool part = key == "TITLE" || key == "ARTIST" || key == "ALBUM" || key == "DATE" ||
                    key == "GENRE" || key == "COMMENT";
        if (key == "TRACKNUMBER") {
            // A number goes through the record; "N/M" is kept as it is.
            char* end = nullptr;
            const long track = std::strtol(p.value.c_str(), &end, 10);
            const bool total = !p.value.empty() && end != p.value.c_str() && *end == '/' &&
                               end[1] >= '0' && end[1] <= '9';
            if (!total && (p.value.empty() || *end != '\0' || track < 0 || track > 65535)) {
                *error =
                    "the track must be a number from 0 to 65535 (or N/M), not '" + p.value + "'";
                return false;
            }
            part = !total;
        }
        (part ? fields : &rest)->push_back({key, p.value});
    }
    request.sets = rest;
    return true;
}

int32_t writeOggFields(const std::string& file, const std::vector<Pair>& sets) {
    const std::u16string path = toUtf16(file);
    OggFields fields;
    OggTagRecord record;
    if (readOgg(path, fields, record) != 0) {
        return -1;
    }
    for (const Pair& p : sets) {
        if (p.name == "TRACKNUMBER") {
            record.trackNumber = static_cast<int32_t>(std::strtol(p.value.c_str(), nullptr, 10));
            continue;
        }
        const std::u16string text = toUtf16(p.value);
        OggFields::Field* field = fields.find(p.name);
        field->buffer.assign(kFieldChars, u'\0');
        field->buffer.replace(0, text.size(), text);
    }
    record.operation = 1;
    return ReadWriteOggTags(&record) == 0 ? 0 : -1;
}

// The changes of a request other than the Ogg fields, as one write.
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
        for (const Pair& p : other.tags) {
            if (TagNames::canHold(format, p.name)) {
                listing.tags.push_back(p);
            }
        }
        listing.pictures = other.pictures;
    } else if (!request.clear) {
        const int32_t status = readListing(file, &listing);
        if (status < 0) {
            return status;
        }
    }
    for (const std::string& name : request.removes) {
        std::erase_if(listing.tags, [&](const Pair& p) { return TagNames::same(p.name, name); });
    }
    for (const Pair& set : request.sets) {
        std::erase_if(listing.tags,
                      [&](const Pair& p) { return TagNames::same(p.name, set.name); });
    }
    for (const Pair& set : request.sets) {
        if (!set.value.empty()) {
            listing.tags.push_back(set);
        }
    }
    return writeListing(file, listing, SX_TAGS_REPLACE);
}

// Lists the tags: Windows Media files as their attributes, Ogg Vorbis files
// with their stream properties and the record's fields first.
int show(const std::string& file, TagFormat format, bool asJson) {
    if (format == TagFormat::Asf && !asJson) {
        return wmTags(file, {});
    }
    if (format == TagFormat::Ogg && !asJson) {
        const std::u16string path = toUtf16(file);
        OggFields fields;
        OggTagRecord record;
        if (readOgg(path, fields, record) != 0) {
            return fail(oggFailure(file, false), kExitFailed);
        }
        printOgg(fields, record);
    }
    Listing listing;
    const int32_t status = readListing(file, &listing);
    if (status < 0) {
        return fail("cannot read the tags of " + file + ": " + reason(status), kExitFailed);
    }
    printListing(file, listing, asJson);
    return 0;
}

int runRequest(const std::string& file, Request request) {
    const TagFormat format = TagNames::formatOf(toUtf16(file));
    if (format == TagFormat::None) {
        return fail(file + ": not a supported type (ogg, wma, asf, wmv, mp3, ape, wav)",
                    kExitFailed);
    }
    if (!request.changes()) {
        return show(file, format, request.json);
    }
    for (std::string& name : request.removes) {
        name = TagNames::canonicalName(format, name);
    }
    for (Pair& p : request.sets) {
        p.name = TagNames::canonicalName(format, p.name);
    }
    std::vector<Pair> oggFields;
    if (format == TagFormat::Ogg) {
        std::string error;
        if (!takeOggFields(request, &oggFields, &error)) {
            return fail(error);
        }
    }
    // Windows Media values go through ReadWriteTags under their attribute
    // names, which checks number attributes first; empty values remove.
    std::vector<std::string> attributes;
    if (format == TagFormat::Asf) {
        std::vector<Pair> rest;
        for (const Pair& p : request.sets) {
            const std::string attribute = TagNames::asfAttribute(p.name);
            // "N/M" for the track number is the list's form; the count goes.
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
    for (const Pair& p : request.sets) {
        const std::string refusal = tagNameRefusal(format, p.name, file);
        if (!refusal.empty()) {
            return fail(refusal + "\n" + kUsage);
        }
    }
    if (!attributes.empty()) {
        const int written = wmTags(file, attributes);
        if (written != 0) {
            return written;
        }
    }
    const int32_t status = applyList(file, format, request);
    if (status < 0) {
        return fail(
            "cannot write the tags of " + file + ": " + reason(status) + "; the file is unchanged",
            kExitFailed);
    }
    if (!oggFields.empty() && writeOggFields(file, oggFields) < 0) {
        return fail(oggFailure(file, true) + "; the file is unchanged", kExitFailed);
    }
    return show(file, format, request.json);
}

}  // namespace

int runTags(int argc, char** argv, int first) {
    Args args(argc, argv, first, {"set", "remove", "from"});
    if (args.flag("help")) {
        std::fputs(kUsage, stdout);
        std::fputs(kExitStatusHelp, stdout);
        return kExitDone;
    }
    if (!args.error().empty()) {
        return fail(args.error());
    }
    for (const std::string& f : args.flags()) {
        if (f != "clear" && f != "json") {
            return fail("unknown option --" + f + "\n" + kUsage);
        }
    }
    if (args.positionals().size() != 1) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    Request request;
    request.clear = args.flag("clear");
    request.json = args.flag("json");
    request.from = args.value("from").value_or("");
    for (const std::string& name : args.values("remove")) {
        request.removes.push_back(TagNames::userName(name));
    }
    for (const std::string& set : args.values("set")) {
        const size_t equals = set.find('=');
        if (equals == std::string::npos || equals == 0) {
            return fail("--set needs NAME=VALUE, not '" + set + "'");
        }
        request.sets.push_back({TagNames::userName(set.substr(0, equals)), set.substr(equals + 1)});
    }
    if (!request.changes()) {
        return runRequest(args.positionals()[0], request);
    }
    // A stop signal waits for the edit: the file is never left half-written.
    InterruptGuard interrupts;
    return statusAfterStop(runRequest(args.positionals()[0], request), args.positionals()[0]);
}
