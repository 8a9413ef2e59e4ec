// sxconvert picture FILE.wma ...: lists, adds, exports and deletes the
// pictures stored in a Windows Media file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "interrupt_guard.h"
#include "replace_question.h"
#include "sxconvert.h"
#include "util/utf_text.h"

namespace {

constexpr const char* kUsage =
    "usage: sxconvert picture FILE.wma list\n"
    "       sxconvert picture FILE.wma add PICTURE [--description TEXT] [--any]\n"
    "       sxconvert picture FILE.wma export N OUT [-y]\n"
    "       sxconvert picture FILE.wma delete N\n"
    "       sxconvert picture FILE.wma delete-all\n"
    "\n"
    "Pictures are numbered from 0, as list shows them. add takes a JPEG, PNG, GIF,\n"
    "BMP or WebP image; --any stores a file of any other kind. export asks before\n"
    "replacing an existing OUT on a terminal; -y replaces it, and without a\n"
    "terminal an existing OUT is refused.\n";

bool parseIndex(const std::string& text, uint32_t* index) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || value > 0xFFFFFFFEull) {
        return false;
    }
    *index = static_cast<uint32_t>(value);
    return true;
}

// The number of pictures stored in the file.
int32_t countPictures(const std::u16string& path, uint32_t* count) {
    WmTagRecord tags{};
    tags.path = path.c_str();
    const int32_t status = ReadWriteTags(&tags);
    *count = tags.pictureCount;
    ReleaseMemory(&tags, nullptr);
    return status;
}

// The kind of image a file holds by its first bytes; null for none of the
// kinds a player shows.
const char* imageKind(const std::string& file) {
    uint8_t head[12] = {};
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
        return nullptr;
    }
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    const auto starts = [&](const char* magic, size_t at, size_t length) {
        return n >= at + length && std::memcmp(head + at, magic, length) == 0;
    };
    if (starts("\xFF\xD8\xFF", 0, 3)) {
        return "JPEG";
    }
    if (starts("\x89PNG\r\n\x1A\n", 0, 8)) {
        return "PNG";
    }
    if (starts("GIF87a", 0, 6) || starts("GIF89a", 0, 6)) {
        return "GIF";
    }
    if (starts("BM", 0, 2)) {
        return "BMP";
    }
    if (starts("RIFF", 0, 4) && starts("WEBP", 8, 4)) {
        return "WebP";
    }
    return nullptr;
}

// Why a picture index cannot be used on the file; "" when it can.
std::string outOfRange(const std::string& file, uint32_t count, uint32_t index) {
    if (index < count) {
        return "";
    }
    if (count == 0) {
        return file + " has no pictures";
    }
    return file + " has " + std::to_string(count) + (count == 1 ? " picture" : " pictures") +
           " (numbered from 0); there is no picture " + std::to_string(index);
}

int list(const std::u16string& path, const std::string& file) {
    uint32_t count = 0;
    int32_t status = countPictures(path, &count);
    if (status != 0) {
        return fail("cannot read " + file + ": " + statusText(status), kExitFailed);
    }
    for (uint32_t i = 0; i < count; ++i) {
        WmPictureRecord picture{};
        picture.path = path.c_str();
        picture.pictureIndex = i;
        status = ReadWritePicture(&picture);
        if (status != 0) {
            ReleaseMemory(nullptr, &picture);
            return fail("cannot read picture " + std::to_string(i) + " of " + file + ": " +
                            statusText(status),
                        kExitFailed);
        }
        const auto* description = static_cast<const SXCHAR*>(picture.description);
        const std::string text = description != nullptr ? toUtf8(description + 8) : "";
        std::printf("%u: %u bytes%s%s\n", i, picture.dataLength, text.empty() ? "" : ", ",
                    text.c_str());
        ReleaseMemory(nullptr, &picture);
    }
    if (count == 0) {
        std::printf("no pictures\n");
    }
    return 0;
}

}  // namespace

int runPictureCommand(int argc, char** argv, int first) {
    Args args(argc, argv, first, {"description"});
    for (const std::string& flag : args.flags()) {
        if (flag != "help" && flag != "any" && flag != "overwrite") {
            return fail("unknown option --" + flag + "\n" + kUsage);
        }
    }
    if (args.flag("help")) {
        std::fputs(kUsage, stdout);
        std::fputs(kExitStatusHelp, stdout);
        return kExitDone;
    }
    if (!args.error().empty()) {
        return fail(args.error());
    }
    const auto& words = args.positionals();
    if (words.size() < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string& file = words[0];
    const std::string& action = words[1];
    const std::u16string path = toUtf16(file);
    WmPictureRecord record{};
    record.path = path.c_str();
    std::u16string picturePath;
    std::u16string description;
    if (action == "list" && words.size() == 2) {
        return list(path, file);
    }
    if (((action == "export" && words.size() == 4) || (action == "delete" && words.size() == 3)) &&
        !parseIndex(words[2], &record.pictureIndex)) {
        return fail("'" + words[2] +
                    "' is not a picture number: pictures are numbered from 0, as list shows them");
    }
    if (action == "add" && words.size() == 3) {
        picturePath = toUtf16(words[2]);
        description = toUtf16(args.value("description").value_or(""));
        record.operation = 3;
        record.pictureIndex = 0xFFFFFFFFu;
        record.picturePath = picturePath.c_str();
        record.description = description.data();
    } else if (action == "export" && words.size() == 4 &&
               parseIndex(words[2], &record.pictureIndex)) {
        picturePath = toUtf16(words[3]);
        record.operation = 2;
        record.picturePath = picturePath.c_str();
    } else if (action == "delete" && words.size() == 3 &&
               parseIndex(words[2], &record.pictureIndex)) {
        record.operation = 4;
    } else if (action == "delete-all" && words.size() == 2) {
        record.operation = 5;
    } else {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (record.operation == 3) {
        // The library stores any bytes; a player shows only images.
        const std::string& picture = words[2];
        if (std::FILE* f = std::fopen(picture.c_str(), "rb")) {
            std::fclose(f);
        } else {
            return fail("cannot read " + picture + ": " + std::strerror(errno), kExitFailed);
        }
        if (!args.flag("any") && imageKind(picture) == nullptr) {
            return fail(picture +
                            " is not a JPEG, PNG, GIF, BMP or WebP image (--any stores it "
                            "anyway)",
                        kExitFailed);
        }
    }
    if (record.operation == 2) {
        const std::string& target = words[3];
        switch (replaceDecision(target, args.flag("overwrite"), false, false)) {
            case Overwrite::Go:
                break;
            case Overwrite::Declined:
                return fail(target + " exists and was kept; nothing exported", kExitCancelled);
            default:
                return fail(target + " exists; give -y (--overwrite) to replace it", kExitFailed);
        }
        // The library does nothing, successfully, when it cannot create the file.
        const size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        if (access(folder.c_str(), W_OK) != 0 ||
            (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0)) {
            return fail("cannot write " + target + ": " + std::strerror(errno), kExitFailed);
        }
    }
    if (record.operation == 2 || record.operation == 4) {
        // The library would take an index past the end as the last picture.
        uint32_t count = 0;
        const int32_t counted = countPictures(path, &count);
        if (counted != 0) {
            return fail("cannot read " + file + ": " + statusText(counted), kExitFailed);
        }
        const std::string problem = outOfRange(file, count, record.pictureIndex);
        if (!problem.empty()) {
            return fail(problem, kExitFailed);
        }
    }
    // A stop signal waits for the edit: the file is never left half-written.
    InterruptGuard interrupts;
    const int32_t status = ReadWritePicture(&record);
    if (status != 0) {
        if (record.operation == 2) {
            return fail("cannot write " + words[3] + ": " +
                            (status == 1 ? std::string("the picture was written only in part")
                                         : statusText(status)),
                        kExitFailed);
        }
        return fail(action + " failed on " + file + ": " + statusText(status), kExitFailed);
    }
    if (record.operation == 3) {
        std::printf("added picture %u\n", record.pictureIndex);
    }
    return statusAfterStop(kExitDone, record.operation == 2 ? words[3] : file);
}
