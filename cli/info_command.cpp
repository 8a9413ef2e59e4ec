// sxconvert info FILE... [--json]: what each file holds, as a conversion reads
// it (type, codec, rate, channels, bits, duration, bit rate), with its tags
// and pictures.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "format_list.h"
#include "input_info.h"
#include "json_text.h"
#include "option_table.h"
#include "sxconvert.h"
#include "tag_listing.h"
#include "util/utf_text.h"

namespace {

struct TypeName {
    std::string key;   // "ogg"
    std::string name;  // "Ogg Vorbis"
};

TypeName typeName(int32_t type) {
    const FormatEntry* format = formatOfInput(type);
    return format != nullptr ? TypeName{format->name, format->title}
                             : TypeName{"unknown", "unknown"};
}

// The input type decides first. Only for types not listed in the first switch does the format tag
// choose the name.
std::string codecName(const InputInfo& info) {
    switch (info.inputType) {
        case SX_INPUT_MP3:
            return "MPEG audio";
        case SX_INPUT_WMA:
            return "Windows Media Audio";
        case SX_INPUT_OGG:
            return "Vorbis";
        case SX_INPUT_APE:
            return "Monkey's Audio";
        case SX_INPUT_AAC:
            return "AAC or ALAC";
        default:
            break;
    }
    switch (info.formatTag) {
        case 0x0001:
            return "PCM";
        case 0x0002:
            return "Microsoft ADPCM";
        case 0x0003:
            return "IEEE float";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "mu-law";
        case 0x0011:
            return "IMA ADPCM";
        case 0x0031:
            return "GSM 6.10";
        case 0x0050:
            return "MPEG audio";
        case 0x0055:
            return "MPEG audio layer III";
        case 0xFFFE:
            return "PCM (extensible)";
        default:
            break;
    }
    char text[32];
    // A tag without a name here is shown as at least four hex digits, so 0x0161 gives "format
    // 0x0161".
    std::snprintf(text, sizeof text, "format 0x%04X", info.formatTag);
    return text;
}

// "1:02.345"
std::string clock(uint64_t ms) {
    char text[48];
    // For 62345 ms this is 62345 / 60000 = 1 minute, 62 % 60 = 2 seconds and 345 ms, so
    // "1:02.345". Minutes are not folded into hours: 3723004 ms gives "62:03.004". The casts make
    // the arguments fit %llu on platforms where uint64_t is another type.
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu",
                  static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

// Why the library could not describe file.
std::string problem(const std::string& file) {
    // The causes are tried in order: a file that cannot be opened for reading, then a name that
    // has no tag format, and only then the library's own last failure, with a general text when it
    // recorded none.
    if (access(file.c_str(), R_OK) != 0) {
        return "cannot read " + file + ": " + std::strerror(errno);
    }
    if (tagFormatOf(libraryPath(file)) == TagFormat::None) {
        return file + ": not a supported type (wav, mp3, wma, ogg, ape)";
    }
    const std::string text = lastFailureText();
    return file + ": " +
           (text.empty() ? "not a readable audio file of its type, or damaged" : text);
}

// At most one of the two errors is set. With error set, the listing was never read; with tagsError
// set, info still holds a full description.
struct Described {
    InputInfo info;
    Listing listing;
    std::string error;      // the file could not be described
    std::string tagsError;  // its tags could not be read
};

Described describe(const std::string& file) {
    Described d;
    d.info = inspectInput(file);
    if (!d.info.known) {
        d.error = problem(file);
        return d;
    }
    const int32_t status = readListing(file, &d.listing);
    // Only a negative status is a failure. It does not discard the description already in info.
    if (status < 0) {
        d.tagsError = "cannot read the tags of " + file + ": " + statusText(status);
    }
    return d;
}

// A count that is not known (0) is null.
Json jsonCount(uint64_t value) {
    // Both arms are written as Json because the conditional needs one common type.
    return value == 0 ? Json(nullptr) : Json(value);
}

Json json(const std::string& file, const Described& d) {
    Json out = {{"file", jsonText(file)}};
    // A file that could not be described gets just its name and the error, so no default values
    // pass for measured ones.
    if (!d.error.empty()) {
        out["error"] = jsonText(d.error);
        return out;
    }
    const InputInfo& i = d.info;
    out["type"] = typeName(i.inputType).key;
    out["codec"] = codecName(i);
    out["sample_rate"] = i.sampleRate;
    out["channels"] = i.channels;
    out["bits_per_sample"] = i.bitsPerSample;
    // Seconds with a fraction: 62345 ms becomes 62.345, while duration_ms keeps the whole number.
    out["duration"] =
        i.durationMs == 0 ? Json(nullptr) : Json(static_cast<double>(i.durationMs) / 1000);
    out["duration_ms"] = jsonCount(i.durationMs);
    // Widened to 64 bits before the multiplication so that it cannot wrap at 32 bits. 320 kbit/s
    // becomes 320000, and an unknown rate stays 0 and so turns into null.
    out["bit_rate"] = jsonCount(uint64_t{i.bitrateKbps} * 1000);
    out["tags"] = jsonTags(d.listing);
    out["pictures"] = jsonPictures(d.listing);
    // Stands beside the other fields, since the sound was described even though the tags could not
    // be read.
    if (!d.tagsError.empty()) {
        out["tags_error"] = jsonText(d.tagsError);
    }
    return out;
}

void printText(const std::string& file, const Described& d) {
    const InputInfo& i = d.info;
    std::printf("%s\n", file.c_str());
    std::printf("  type: %s\n", typeName(i.inputType).name.c_str());
    std::printf("  codec: %s\n", codecName(i).c_str());
    std::printf("  sample rate: %u Hz\n", i.sampleRate);
    std::printf("  channels: %u\n", i.channels);
    std::printf("  bits per sample: %u\n", i.bitsPerSample);
    // The string from clock lives until the printf call has ended, so its c_str() is good for that
    // long.
    std::printf("  duration: %s\n", i.durationMs == 0 ? "unknown" : clock(i.durationMs).c_str());
    if (i.bitrateKbps == 0) {
        std::printf("  bit rate: unknown\n");
    } else {
        std::printf("  bit rate: %u kbit/s\n", i.bitrateKbps);
    }
    for (const TagPair& p : d.listing.tags) {
        std::printf("  %s=%s\n", p.name.c_str(), p.value.c_str());
    }
    // Pictures are numbered from 0.
    for (size_t n = 0; n < d.listing.pictures.size(); ++n) {
        std::printf("  picture %zu: %s\n", n, pictureLine(d.listing.pictures[n]).c_str());
    }
}

}  // namespace

int infoCommand(int argc, char** argv, int first) {
    Args args(argc, argv, first, *commandSpec("info"));
    if (const auto status = args.early(Args::Wording::Usage)) {
        return *status;
    }
    if (args.positionals().empty()) {
        return args.usageError();
    }
    const bool asJson = args.flag("json");
    int status = kExitDone;
    // The array is opened here and closed after the loop, with each object printed as soon as its
    // file is done. No return lies in between, so the brackets stay paired when files fail.
    if (asJson) {
        std::printf("[");
    }
    bool firstFile = true;
    for (const std::string& file : args.positionals()) {
        const Described d = describe(file);
        // A failure is reported and remembered in status, and the next file is still read.
        if (!d.error.empty() || !d.tagsError.empty()) {
            fail(d.error.empty() ? d.tagsError : d.error);
            status = kExitFailed;
        }
        if (asJson) {
            // The separator goes before every object but the first, so none trails the last. A
            // failed file prints its object too, which keeps one entry for each name given.
            std::printf("%s%s", firstFile ? "" : ",\n ", jsonLine(json(file, d)).c_str());
        } else if (d.error.empty()) {
            std::printf("%s", firstFile ? "" : "\n");
            printText(file, d);
        }
        firstFile = false;
    }
    if (asJson) {
        std::printf("]\n");
    }
    return status;
}
