// sxconvert tags PATH [--set NAME=VALUE]...: shows a file's stream properties
// and tag fields, or changes fields.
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
#include "util/dual_string.h"
#include "util/hresult.h"

namespace {

constexpr size_t kFieldChars = 4092;

const char kUsage[] =
    "usage: sxconvert tags PATH [--set NAME=VALUE]...\n"
    "Shows the stream properties and tag fields of an Ogg Vorbis file, or the\n"
    "attributes of a Windows Media file (.wma, .asf, .wmv). Each --set changes one\n"
    "field (an empty value removes it); the other fields are kept.\n"
    "Ogg names: title, artist, album, year (or date), genre, comment, track.\n"
    "Windows Media names: the attribute names, such as Title or WM/AlbumTitle.\n";

// The text fields of an OggTagRecord, with their buffers.
struct OggFields {
    struct Field {
        const char* name;
        const char* alias;
        std::u16string buffer;
    };
    Field fields[6] = {{"title", nullptr, {}}, {"artist", nullptr, {}}, {"album", nullptr, {}},
                       {"year", "date", {}},   {"genre", nullptr, {}},  {"comment", nullptr, {}}};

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
    Field* find(const std::string& name) {
        for (Field& f : fields) {
            if (name == f.name || (f.alias != nullptr && name == f.alias)) {
                return &f;
            }
        }
        return nullptr;
    }
};

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string extensionOf(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return path.substr(dot + 1);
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

// The Ogg Vorbis part of the command: reads, applies the --set values, writes.
int oggTags(const std::string& name, const std::vector<std::string>& sets) {
    const std::u16string path = toUtf16(name);
    OggFields fields;
    OggTagRecord record;
    if (readOgg(path, fields, record) != 0) {
        return fail(oggFailure(name, false), kExitFailed);
    }
    if (sets.empty()) {
        printOgg(fields, record);
        return 0;
    }
    for (const std::string& set : sets) {
        const size_t equals = set.find('=');
        if (equals == std::string::npos) {
            return fail("--set needs NAME=VALUE, not '" + set + "'");
        }
        const std::string key = lower(set.substr(0, equals));
        const std::string value = set.substr(equals + 1);
        if (key == "track" || key == "tracknumber") {
            char* end = nullptr;
            const long track = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || track < 0 || track > 65535) {
                return fail("the track must be a number from 0 to 65535, not '" + value + "'");
            }
            record.trackNumber = static_cast<int32_t>(track);
            continue;
        }
        OggFields::Field* field = fields.find(key);
        if (field == nullptr) {
            return fail("unknown field '" + key + "'\n" + kUsage);
        }
        const std::u16string text = toUtf16(value);
        if (text.size() >= kFieldChars) {
            return fail("the value of " + key + " is longer than " +
                        std::to_string(kFieldChars - 1) + " characters");
        }
        field->buffer.assign(kFieldChars, u'\0');
        field->buffer.replace(0, text.size(), text);
    }
    record.operation = 1;
    if (ReadWriteOggTags(&record) != 0) {
        return fail(oggFailure(name, true) + "; the file is unchanged", kExitFailed);
    }
    if (readOgg(path, fields, record) != 0) {
        return fail(name + ": cannot be read after the rewrite", kExitFailed);
    }
    printOgg(fields, record);
    return 0;
}

}  // namespace

int runTags(int argc, char** argv, int first) {
    Args args(argc, argv, first, {"set"});
    if (args.flag("help")) {
        std::fputs(kUsage, stdout);
        std::fputs(kExitStatusHelp, stdout);
        return kExitDone;
    }
    if (!args.error().empty()) {
        return fail(args.error());
    }
    if (args.positionals().size() != 1) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string& path = args.positionals()[0];
    const std::vector<std::string> sets = args.values("set");
    const std::string type = lower(extensionOf(path));
    const bool windowsMedia = type == "wma" || type == "asf" || type == "wmv";
    if (sets.empty()) {
        return windowsMedia ? wmTags(path, sets) : oggTags(path, sets);
    }
    // A stop signal waits for the edit: the file is never left half-written.
    InterruptGuard interrupts;
    return statusAfterStop(windowsMedia ? wmTags(path, sets) : oggTags(path, sets), path);
}
