// sxconvert picture FILE ...: lists, adds, exports and deletes the pictures of
// a file of any type: the standard pictures of its tags (ID3v2 APIC, Ogg
// METADATA_BLOCK_PICTURE, WM/Picture, APE cover art) and, in a Windows Media
// file, those of the picture store ReadWritePicture keeps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "format_list.h"
#include "interrupt_guard.h"
#include "option_table.h"
#include "os.h"
#include "replace_question.h"
#include "sxconvert.h"
#include "tag_listing.h"
#include "util/utf_text.h"

namespace {

// Carries out one action on the pictures of a file: the command checks its words, reads the file's
// listing, and then prints it, exports one picture from it, or edits the file. Picture numbers are
// positions in that listing, which mixes standard tag pictures with those marked stored, kept in a
// Windows Media store. Edits to standard pictures go through writeStandardPictures, which takes
// the complete set to keep, while stored ones are deleted by their own store index. A number must
// pass outOfRange before it is used to index the listing.
bool parseIndex(const std::string& text, uint32_t* index) {
    // strtoull would accept leading spaces and a sign, and would turn -1 into a huge value, so
    // only plain digits get through to it.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // errno catches numbers too long for 64 bits. The limit keeps the cast to uint32_t exact and
    // leaves out the top value: 4294967294 passes, 4294967295 does not.
    if (errno != 0 || value > 0xFFFFFFFEull) {
        return false;
    }
    *index = static_cast<uint32_t>(value);
    return true;
}

// Why a picture index cannot be used on the file; "" when it can.
std::string outOfRange(const std::string& file, size_t count, uint32_t index) {
    if (index < count) {
        return "";
    }
    if (count == 0) {
        return file + " has no pictures";
    }
    return file + " has " + std::to_string(count) + (count == 1 ? " picture" : " pictures") +
           " (numbered from 0); there is no picture " + std::to_string(index);
}

// Appends the file's bytes to data in blocks of 64 KiB. After a read error it returns false, with
// the bytes read so far still in data.
bool readWhole(const std::string& file, std::vector<uint8_t>* data) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    uint8_t block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        data->insert(data->end(), block, block + n);
    }
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// Writes data as target: a new file beside it, flushed and renamed over it
// (over a link's target, keeping an old file's permission bits). "" or why it
// failed (target untouched).
std::string writeReplacing(const std::string& given, const std::vector<uint8_t>& data) {
    std::string target = given;
    struct stat old {};
    const bool replacing = ::stat(given.c_str(), &old) == 0;
    if (replacing) {
        // A file without write permission stays, even for root.
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            // The caller gets the system's own text for a refused write, though no call has failed
            // here.
            return std::strerror(EACCES);
        }
        if (::access(given.c_str(), W_OK) != 0) {
            return std::strerror(errno);
        }
        // Renaming over a symbolic link would replace the link itself, so the target becomes the
        // resolved path. If it cannot be resolved, the given name is kept.
        if (char* real = ::realpath(given.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // Being in the target's folder keeps the new file on the same file system, which rename needs.
    // The process number keeps two running tools apart, and O_EXCL refuses a name that already
    // exists instead of overwriting it.
    const std::string temporary = target + ".sx~" + std::to_string(getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::strerror(errno);
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so each round goes on from done. An interrupted call
    // is repeated; any other failure leaves done short of the size. Empty data skips the loop and
    // counts as written.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    bool written = done == data.size();
    // The mode given to open is narrowed by the umask, so an old file's bits are set explicitly,
    // before the rename makes the new file visible under the target's name.
    written = written && (!replacing || ::fchmod(fd, old.st_mode & 07777) == 0);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    written = written && ::fsync(fd) == 0;
    // Kept now because close may change errno.
    const int error = errno;
    // close comes first so that it runs even after a failed write; the rename happens only if
    // every earlier step succeeded. The reason is then the saved error for a failed write, mode
    // change or flush, and the current errno for a failed close or rename.
    if (::close(fd) != 0 || !written || !os::replaceFile(temporary, target)) {
        const std::string why = std::strerror(written ? errno : error);
        ::unlink(temporary.c_str());
        return why;
    }
    return "";
}

// Makes kept the file's standard pictures in place of those of old (the
// file's listing): every type old has is named, so that a type left with no
// picture loses it.
int32_t writeStandardPictures(const std::string& file, const Listing& old,
                              const std::vector<Listing::Picture>& kept) {
    // Takes one entry without data for each old standard picture, then the pictures to keep. With
    // a front cover (3) and a back cover (4) of which only the front is kept, it holds empty 3,
    // empty 4 and the front cover, so type 4 is named with nothing to put there.
    Listing changes;
    for (const Listing::Picture& p : old.pictures) {
        if (!p.stored) {
            Listing::Picture none;
            none.type = p.type;
            changes.pictures.push_back(none);
        }
    }
    for (const Listing::Picture& p : kept) {
        if (!p.stored) {
            changes.pictures.push_back(p);
        }
    }
    return writeListing(file, changes, SX_TAGS_MERGE);
}

// Counts the pictures kept in tags; the listing's size minus this is the number in the store.
size_t standardCount(const Listing& listing) {
    size_t n = 0;
    for (const Listing::Picture& p : listing.pictures) {
        n += p.stored ? 0 : 1;
    }
    return n;
}

int list(const Listing& listing) {
    for (size_t i = 0; i < listing.pictures.size(); ++i) {
        std::printf("%zu: %s\n", i, pictureLine(listing.pictures[i]).c_str());
    }
    if (listing.pictures.empty()) {
        std::printf("no pictures\n");
    }
    return 0;
}

int add(const std::string& file, const Listing& listing, const std::string& image,
        const std::string& description, bool any) {
    Listing::Picture picture;
    if (!readWhole(image, &picture.data)) {
        return fail(
            "cannot read " + image + ": " + std::strerror(errno) + "; " + file + " is unchanged",
            kExitFailed);
    }
    // The kind is judged from the image's bytes, not from its file name. With any set, unknown
    // data is stored under a general binary type.
    const ImageKind* kind = ImageKind::of(picture.data.data(), picture.data.size());
    if (kind == nullptr && !any) {
        return fail(image + " is not a JPEG, PNG, GIF or BMP image (--any stores it anyway); " +
                        file + " is unchanged",
                    kExitFailed);
    }
    picture.mime = kind != nullptr ? kind->mime : "application/octet-stream";
    picture.description = description;
    bool hasFront = false;
    for (const Listing::Picture& p : listing.pictures) {
        hasFront = hasFront || (!p.stored && p.type == 3);
    }
    // The first picture added becomes the front cover (3); once a standard front cover exists,
    // later ones get type 0.
    picture.type = hasFront ? 0 : 3;
    if (tagFormatOf(libraryPath(file)) == TagFormat::Ape) {
        // APEv2 has one cover art item of each kind.
        for (const Listing::Picture& p : listing.pictures) {
            // Types 3 and 4 stand for themselves and all others fall together as 0. A new picture
            // of type 0 is thus refused beside one of type 6, but not beside a back cover of type
            // 4.
            if ((p.type == 3 || p.type == 4 ? p.type : 0) == picture.type) {
                return fail(file + " already holds a front cover and another picture, the " +
                                "most an APE tag holds; " + file + " is unchanged",
                            kExitFailed);
            }
        }
    }
    // Taken from the listing before the edit and without the stored pictures: two standard ones
    // and one stored give 2.
    const size_t index = standardCount(listing);
    std::vector<Listing::Picture> kept = listing.pictures;
    kept.push_back(picture);
    const int32_t status = writeStandardPictures(file, listing, kept);
    if (status < 0) {
        return fail("cannot write the pictures of " + file + ": " + statusText(status) +
                        "; the file is unchanged",
                    kExitFailed);
    }
    std::printf("added picture %zu\n", index);
    return kExitDone;
}

// The action of the words after FILE: with a picture number in *index for
// export and delete. A usage error ends the command: its status then.
std::optional<int> parseAction(const Args& args, uint32_t* index) {
    const std::vector<std::string>& words = args.positionals();
    const std::string& action = words[1];
    // The counts include FILE and the action itself, so export has four words (FILE, export,
    // number, output) and delete three. The caller must have made sure of at least two words.
    const bool indexed =
        (action == "export" && words.size() == 4) || (action == "delete" && words.size() == 3);
    if (indexed && !parseIndex(words[2], index)) {
        return fail("'" + words[2] +
                    "' is not a picture number: pictures are numbered from 0, as list shows them");
    }
    if (!(action == "list" && words.size() == 2) && !(action == "add" && words.size() == 3) &&
        !(action == "delete-all" && words.size() == 2) && !indexed) {
        return args.usageError();
    }
    // No value means the command may go on; any value is its exit status.
    return std::nullopt;
}

// Settles whether out may be replaced before anything is written, then leaves the writing to
// writeReplacing, so a failed export does not damage an existing file.
int exportPicture(const Listing::Picture& picture, const std::string& out, bool overwrite) {
    switch (replaceDecision(out, overwrite, false, false)) {
        case Overwrite::Go:
            break;
        case Overwrite::Declined:
            return fail(out + " exists and was kept; nothing exported", kExitCancelled);
        default:
            return fail(out + " exists; give -y (--overwrite) to replace it", kExitFailed);
    }
    const std::string why = writeReplacing(out, picture.data);
    return why.empty() ? kExitDone : fail("cannot write " + out + ": " + why, kExitFailed);
}

// Deletes picture index, or every picture (a Windows Media file's store
// too); 0 or the library's failure code.
int32_t deletePictures(const std::string& file, const Listing& listing,
                       std::optional<uint32_t> index) {
    if (index && listing.pictures[*index].stored) {
        // record holds only a pointer to the path, so this string must live until ReadWritePicture
        // returns.
        const std::u16string path = libraryPath(file);
        WmPictureRecord record{};
        record.path = path.c_str();
        record.operation = 4;
        // The store has its own numbering, which differs from the position in the listing.
        record.pictureIndex = listing.pictures[*index].storeIndex;
        return ReadWritePicture(&record);
    }
    if (index) {
        std::vector<Listing::Picture> kept = listing.pictures;
        // The listing position is valid here because the whole list is copied, stored pictures
        // included; writeStandardPictures skips those afterwards.
        kept.erase(kept.begin() + *index);
        return writeStandardPictures(file, listing, kept);
    }
    // An empty list to keep removes every standard picture. The store is cleared only if that
    // succeeded and the listing has stored pictures; with no pictures at all, nothing is written
    // and the result is 0.
    int32_t status = standardCount(listing) > 0 ? writeStandardPictures(file, listing, {}) : 0;
    if (status == 0 && standardCount(listing) < listing.pictures.size()) {
        status = clearPictureStore(file);
    }
    return status;
}

}  // namespace

int pictureCommand(int argc, char** argv, int first) {
    Args args(argc, argv, first, *commandSpec("picture"));
    if (const auto status = args.early(Args::Wording::Usage)) {
        return *status;
    }
    const auto& words = args.positionals();
    if (words.size() < 2) {
        return args.usageError();
    }
    // Stays 0 for actions without a number and is used only when indexed is true.
    uint32_t index = 0;
    if (const auto status = parseAction(args, &index)) {
        return *status;
    }
    const std::string& file = words[0];
    const std::string& action = words[1];
    if (tagFormatOf(libraryPath(file)) == TagFormat::None) {
        return fail(file + ": not a supported type (ogg, wma, asf, wmv, mp3, ape, wav)",
                    kExitFailed);
    }
    Listing listing;
    const int32_t read = readListing(file, &listing);
    if (read < 0) {
        return fail("cannot read " + file + ": " + statusText(read), kExitFailed);
    }
    if (action == "list") {
        return list(listing);
    }
    const bool indexed = action == "export" || action == "delete";
    // The listing is indexed without further checks below, so a number past its end has to stop
    // here.
    if (indexed) {
        const std::string problem = outOfRange(file, listing.pictures.size(), index);
        if (!problem.empty()) {
            return fail(problem, kExitFailed);
        }
    }
    if (action == "export") {
        return exportPicture(listing.pictures[index], words[3], args.flag("overwrite"));
    }
    // A stop signal waits for the edit: the file is never left half-written.
    InterruptGuard interrupts;
    if (action == "add") {
        return statusAfterStop(
            add(file, listing, words[2], args.value("description").value_or(""), args.flag("any")),
            file);
    }
    // Only delete and delete-all get this far; delete-all passes no index, which means every
    // picture.
    const int32_t status =
        deletePictures(file, listing, indexed ? std::optional<uint32_t>(index) : std::nullopt);
    if (status != 0) {
        return fail(action + " failed on " + file + ": " + statusText(status), kExitFailed);
    }
    return statusAfterStop(kExitDone, file);
}
