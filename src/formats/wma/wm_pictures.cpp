/*
 * Keeps pictures in a media file's attributes: a counter, and for each picture a description
 * value, which starts with the number of its data chunks, and the numbered chunks themselves.
 * readWrite() opens a header session and lets run() carry out one operation on a record; readAll()
 * reads the pictures up to the counter. Deleting overwrites attributes with tiny values instead of
 * removing them, so the counter decides which pictures exist. Changes are flushed when the session
 * finishes.
 */
#include "formats/wma/wm_pictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/wma/wm_header_session.h"
#include "platform/wmsdk/byte_reader.h"
#include "tags/image_kind.h"
#include "util/dual_string.h"
#include "util/file_wrapper.h"
#include "util/replacement_file.h"

namespace {

// The largest length a uint16_t can state, so a buffer of this size takes whatever value the
// attribute calls can report.
constexpr uint16_t kValueBuffer = 65535;

// Decimal digits are ASCII, so widening each char gives the right UTF-16 unit.
std::u16string decimal(uint32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The first four bytes (all when there are fewer) as a little-endian number.
uint32_t firstWord(const uint8_t* data, size_t length) {
    return static_cast<uint32_t>(littleEndianValue(data, std::min<size_t>(length, 4)));
}

// Units of a wide text in host memory, read without assuming alignment.
std::u16string hostText(const void* text, size_t limit) {
    std::u16string out;
    if (text == nullptr) {
        return out;
    }
    const auto* bytes = static_cast<const uint8_t*>(text);
    // The limit counts units, not bytes, and ends the read when the text has no NUL before it.
    for (size_t i = 0; i < limit; ++i) {
        char16_t unit;
        std::memcpy(&unit, bytes + 2 * i, sizeof unit);
        if (unit == 0) {
            break;
        }
        out.push_back(unit);
    }
    return out;
}

// Stream number 0 addresses the file as a whole rather than one of its streams.
HRESULT setBinary(HeaderInfo& info, const std::u16string& name, const uint8_t* data,
                  uint32_t length) {
    return info.SetAttribute(0, name.c_str(), AttrType::Binary, data, length);
}

// Gives a read-only media file its write permission for the time of an
// operation, and puts its own mode bits back afterwards.
class WritableForNow {
  public:
    explicit WritableForNow(const char16_t* path) {
        if (path == nullptr) {
            return;
        }
        name_ = DualString(path);
        struct stat st;
        if (::stat(name_.path(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
            // The mask drops the file type and keeps the permission bits: a mode of 0100444 is
            // remembered as 0444, and the file gets 0644 for the time being.
            mode_ = st.st_mode & 07777;
            // Stays false when chmod fails, so the destructor then leaves the file alone.
            changed_ = ::chmod(name_.path(), mode_ | S_IWUSR) == 0;
        }
    }
    ~WritableForNow() {
        if (changed_) {
            ::chmod(name_.path(), mode_);
        }
    }
    WritableForNow(const WritableForNow&) = delete;
    WritableForNow& operator=(const WritableForNow&) = delete;

  private:
    DualString name_;
    mode_t mode_ = 0;
    bool changed_ = false;
};

}  // namespace

namespace WmPictures {

// The definitions further down omit static but stay internal to this file, because they inherit it
// from these declarations.
static HRESULT run(HeaderInfo& info, WmPictureRecord* record);
static HRESULT readPicture(HeaderInfo& info, uint32_t picture, WmPictureRecord* record,
                           bool withData);
static HRESULT exportPicture(HeaderInfo& info, WmPictureRecord* record);
static HRESULT addFromFile(HeaderInfo& info, WmPictureRecord* record);
static HRESULT storeFromMemory(HeaderInfo& info, uint32_t picture, const uint8_t* data,
                               uint32_t length, const void* description);
static HRESULT storeDescription(HeaderInfo& info, uint32_t picture, uint32_t chunks,
                                std::u16string_view text);
static HRESULT deletePicture(HeaderInfo& info, uint32_t picture);
static HRESULT deleteAll(HeaderInfo& info);
static HRESULT readCounter(HeaderInfo& info, uint32_t* count);
static HRESULT setCounter(HeaderInfo& info, uint32_t count);
static HRESULT readValue(HeaderInfo& info, const std::u16string& name, std::vector<uint8_t>* value);
static uint32_t presentChunks(HeaderInfo& info, uint32_t picture, uint32_t chunks);

// These names are the keys under which pictures lie in existing files; a changed name would make
// the pictures stored so far unfindable.
std::u16string counterName() {
    return u"qTonalPicPicturesCounter";
}

std::u16string descriptionName(uint32_t picture) {
    return u"qTonalPictureDescryption_" + decimal(picture);
}

// Both numbers count from 0: the second chunk of the third picture is qTonalPictureData_2_1.
std::u16string chunkName(uint32_t picture, uint32_t chunk) {
    return u"qTonalPictureData_" + decimal(picture) + u"_" + decimal(chunk);
}

int32_t readWrite(WmPictureRecord* record) {
    if (record == nullptr) {
        return E_INVALIDARG;
    }
    // Declared before the session so that it is destroyed after it: the original mode bits come
    // back when the editor has closed the file. Operations from 3 up are the ones that store or
    // delete.
    std::unique_ptr<WritableForNow> writable;
    if (record->operation >= 3) {
        writable = std::make_unique<WritableForNow>(record->path);
    }
    WmHeaderSession session(record->path);
    HRESULT status = session.status();
    if (succeeded(status)) {
        status = run(session.info(), record);
    }
    // A flush is asked for with each operation but 0, even after run() failed; that failure then
    // remains the result.
    return session.finish(record->operation != 0, status);
}

void release(WmPictureRecord* record) {
    if (record == nullptr) {
        return;
    }
    // Pairs with the calloc calls in readPicture. The pointers are cleared, so a second release
    // frees nothing.
    std::free(record->data);
    std::free(record->description);
    record->data = nullptr;
    record->description = nullptr;
}

HRESULT readAll(const char16_t* path, std::vector<TagPicture>* pictures) {
    pictures->clear();
    WmHeaderSession session(path);
    HRESULT status = session.status();
    uint32_t count = 0;
    if (succeeded(status) && failed(readCounter(session.info(), &count))) {
        count = 0;  // no counter: no store
    }
    // The first picture that cannot be read ends the loop with its status; the ones read before it
    // stay in the list.
    for (uint32_t i = 0; succeeded(status) && i < count; ++i) {
        WmPictureRecord record{};
        status = readPicture(session.info(), i, &record, true);
        if (succeeded(status)) {
            TagPicture p;
            const auto* data = static_cast<const uint8_t*>(record.data);
            p.data.assign(data, data + record.dataLength);
            p.mimeType = ImageKind::mimeOf(p.data.data(), p.data.size());
            std::vector<uint8_t> description;
            // The description is read a second time because the record carries it without a
            // length, and the length is needed to bound the text.
            readValue(session.info(), descriptionName(i), &description);
            if (description.size() > kDescriptionHeader) {
                p.description = toUtf8(hostText(description.data() + kDescriptionHeader,
                                                (description.size() - kDescriptionHeader) / 2));
            }
            pictures->push_back(std::move(p));
        }
        // Needed after a failure too, since readPicture may have left buffers in the record by
        // then.
        release(&record);
    }
    return session.finish(false, status);
}

HRESULT run(HeaderInfo& info, WmPictureRecord* record) {
    if (record->operation >= 0 && record->operation <= 2) {
        // Pictures past the counter are leftovers of deleted ones: not handed out.
        uint32_t count = 0;
        const HRESULT status = readCounter(info, &count);
        // After one of three pictures is deleted the counter is 2, so index 2 is refused here
        // although its attributes are still in the file.
        if (failed(status) || record->pictureIndex >= count) {
            return failed(status) ? status : E_NOT_FOUND;
        }
    }
    switch (record->operation) {
        case 0:
            return readPicture(info, record->pictureIndex, record, true);
        case 1:
            return readPicture(info, record->pictureIndex, record, false);
        case 2:
            return exportPicture(info, record);
        case 3:
            // Either field selects the memory path, so a record with a length but no data is
            // refused there with E_INVALIDARG instead of being taken for a file import.
            if (record->data != nullptr || record->dataLength != 0) {
                return storeFromMemory(info, record->pictureIndex,
                                       static_cast<const uint8_t*>(record->data),
                                       record->dataLength, record->description);
            }
            return addFromFile(info, record);
        case 4:
            return deletePicture(info, record->pictureIndex);
        case 5:
            return deleteAll(info);
        default:
            return S_FALSE;
    }
}

HRESULT readValue(HeaderInfo& info, const std::u16string& name, std::vector<uint8_t>* value) {
    value->resize(kValueBuffer);
    uint16_t stream = 0;
    AttrType type;
    // Goes in as the room in the buffer and comes back as the size of the value.
    uint16_t length = kValueBuffer;
    const HRESULT status =
        info.GetAttributeByName(&stream, name.c_str(), &type, value->data(), &length);
    // Left empty on failure, so no caller sees the zero filling as content.
    value->resize(succeeded(status) ? length : 0);
    return status;
}

// The count is 0 on failure as well; addFromFile relies on that to start numbering at 0 in a file
// without a counter.
HRESULT readCounter(HeaderInfo& info, uint32_t* count) {
    std::vector<uint8_t> value;
    const HRESULT status = readValue(info, counterName(), &value);
    *count = succeeded(status) ? firstWord(value.data(), value.size()) : 0;
    return status;
}

HRESULT setCounter(HeaderInfo& info, uint32_t count) {
    // Low byte first, as firstWord reads it back: a count of 258 is stored as 2, 1, 0, 0.
    const uint8_t value[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                              static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    return setBinary(info, counterName(), value, 4);
}

uint32_t presentChunks(HeaderInfo& info, uint32_t picture, uint32_t chunks) {
    // A chunk count read from the file is trusted only as far as its chunks
    // exist, so that a bad count cannot make new attributes by the billion.
    uint32_t k = 0;
    for (; k < chunks; ++k) {
        uint16_t stream = 0;
        AttrType type;
        uint16_t length = 0;
        const std::u16string name = chunkName(picture, k);
        // With a null buffer the call asks just for the size, which is enough to see whether the
        // chunk exists. The first gap ends the count: with chunks 0, 1 and 3 present and a stated
        // count of 4, the result is 2.
        if (failed(info.GetAttributeByName(&stream, name.c_str(), &type, nullptr, &length))) {
            break;
        }
    }
    return k;
}

// Fetches the description, and with withData the joined chunks, into buffers owned by the record.
// A failure can leave either buffer in place, so the caller must call release() whatever the
// result.
HRESULT readPicture(HeaderInfo& info, uint32_t picture, WmPictureRecord* record, bool withData) {
    const std::u16string key = descriptionName(picture);
    uint16_t stream = 0;
    AttrType type;
    uint16_t length = 0;
    HRESULT status = info.GetAttributeByName(&stream, key.c_str(), &type, nullptr, &length);
    if (failed(status)) {
        return status;
    }
    // The size is rounded down to even and two bytes are added, so a value of 6 bytes gets 8 and
    // its text ends in a zero unit; one of 7 bytes gets 8 as well.
    auto* description = static_cast<uint8_t*>(std::calloc((length & ~1u) + 2u, 1));
    if (description == nullptr) {
        return E_OUTOFMEMORY;
    }
    status = info.GetAttributeByName(&stream, key.c_str(), &type, description, &length);
    if (failed(status)) {
        std::free(description);
        return status;
    }
    record->description = description;
    // Without data the record's data and dataLength keep what the caller put there.
    if (!withData) {
        return S_OK;
    }
    record->dataLength = 0;
    const uint32_t chunks = firstWord(description, length);
    uint64_t total = 0;
    // The first pass adds up the chunk sizes and stops at a missing chunk, so a large stated count
    // alone does not enlarge the buffer. The second pass goes by the stated count and fails at
    // that same chunk, so a picture with a gap is not reported as read.
    for (uint32_t k = 0; k < chunks; ++k) {
        const std::u16string name = chunkName(picture, k);
        uint16_t size = 0;
        if (failed(info.GetAttributeByName(&stream, name.c_str(), &type, nullptr, &size))) {
            break;
        }
        total += size;
    }
    // dataLength has 32 bits, and the two spare bytes must fit on top of it.
    if (total > 0xFFFFFFFFu - 2) {
        return E_OUTOFMEMORY;
    }
    record->dataLength = static_cast<uint32_t>(total);
    // The spare bytes also make the request at least 2 bytes long, so an empty picture still gets
    // a buffer and null means just that memory ran out.
    auto* data = static_cast<uint8_t*>(std::calloc(total + 2, 1));
    if (data == nullptr) {
        return E_OUTOFMEMORY;
    }
    record->data = data;
    uint64_t offset = 0;
    for (uint32_t k = 0; k < chunks; ++k) {
        const std::u16string name = chunkName(picture, k);
        // Never more than the room left, whatever the chunk holds now.
        uint16_t size = static_cast<uint16_t>(std::min<uint64_t>(total - offset, kValueBuffer));
        status = info.GetAttributeByName(&stream, name.c_str(), &type, data + offset, &size);
        if (failed(status)) {
            return status;
        }
        offset += size;
    }
    return S_OK;
}

HRESULT exportPicture(HeaderInfo& info, WmPictureRecord* record) {
    if (record->picturePath == nullptr || record->picturePath[0] == 0) {
        return E_INVALIDARG;
    }
    // The picture is read before the file is made, so that a failed read
    // leaves no empty file behind.
    WmPictureRecord copy{};
    HRESULT status = readPicture(info, record->pictureIndex, &copy, true);
    if (failed(status)) {
        release(&copy);
        return status;
    }
    ReplacementFile out{DualString(record->picturePath)};
    if (!out.create(ReplacementFile::TemporaryName::Own, GENERIC_WRITE)) {
        release(&copy);
        return NS_E_FILE_OPEN_FAILED;
    }
    // The order matters: commit() is reached only after the mode was kept and all the bytes were
    // written. S_FALSE is a success code, so a caller notices an incomplete write only by
    // comparing with S_OK.
    const bool complete =
        out.keepMode() && out.file().writeAll(copy.data, copy.dataLength) && out.commit();
    release(&copy);
    return complete ? S_OK : S_FALSE;
}

HRESULT addFromFile(HeaderInfo& info, WmPictureRecord* record) {
    if (record->picturePath == nullptr || record->picturePath[0] == 0) {
        return E_INVALIDARG;
    }
    FileWrapper picture(DualString(record->picturePath), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!picture.valid()) {
        return picture.error() == E_FILE_NOT_FOUND ? NS_E_FILE_NOT_FOUND : NS_E_FILE_OPEN_FAILED;
    }
    uint32_t count = 0;
    readCounter(info, &count);
    // An index past the end becomes the next free one, so the numbering gets no gaps: with 3
    // pictures, index 7 becomes 3. It is written back to the record, where the caller can see the
    // place used.
    if (record->pictureIndex == kAppend || record->pictureIndex > count) {
        record->pictureIndex = count;
    }
    const uint32_t index = record->pictureIndex;
    HRESULT status = S_OK;
    // The counter grows just for a new picture, not for a replaced one, and before any chunk is
    // written: if it cannot be stored, nothing else is.
    if (index == count) {
        status = setCounter(info, count + 1);
        if (failed(status)) {
            return status;
        }
    }
    // A short read means the end of the file or an error alike; comparing the total with this size
    // afterwards tells the two apart.
    const uint64_t expected = picture.size();
    std::vector<uint8_t> block(kChunkBytes);
    uint32_t chunks = 0;
    uint64_t total = 0;
    HRESULT chunkStatus = S_OK;
    for (;;) {
        const uint32_t got = picture.read(block.data(), kChunkBytes);
        total += got;
        chunkStatus = setBinary(info, chunkName(index, chunks), block.data(), got);
        ++chunks;
        // Just a short read ends the loop normally, so a file of exactly two full chunks gets an
        // empty third one, and an empty file gets a single empty chunk.
        if (got < kChunkBytes || failed(chunkStatus)) {
            break;
        }
    }
    if (succeeded(chunkStatus) && total != expected) {
        chunkStatus = NS_E_FILE_READ;
    }
    // Here the record's description is bare text, without the header that storeFromMemory skips.
    status =
        storeDescription(info, index, chunks, hostText(record->description, kMaxDescriptionUnits));
    // A picture that was not stored whole is reported even though its
    // description went in.
    return failed(chunkStatus) ? chunkStatus : status;
}

// Cuts the data into chunks and then writes the description that states their number.
// deletePicture moves pictures with it, so it must leave the counter alone.
HRESULT storeFromMemory(HeaderInfo& info, uint32_t picture, const uint8_t* data, uint32_t length,
                        const void* description) {
    if (data == nullptr && length != 0) {
        return E_INVALIDARG;
    }
    uint32_t chunks = 0;
    uint32_t offset = 0;
    // The body runs at least once, so an empty picture still gets a chunk 0. Unlike in
    // addFromFile, data of exactly two full chunks makes two chunks and no empty third.
    do {
        const uint32_t size = std::min(length - offset, kChunkBytes);
        const HRESULT status = setBinary(info, chunkName(picture, chunks),
                                         data != nullptr ? data + offset : nullptr, size);
        ++chunks;
        offset += size;
        if (failed(status)) {
            break;
        }
    } while (offset < length);
    // The description has the layout that readPicture hands out, chunk count first, so its text
    // starts behind the header.
    const void* text = description != nullptr
                           ? static_cast<const uint8_t*>(description) + kDescriptionHeader
                           : nullptr;
    return storeDescription(info, picture, chunks, hostText(text, kMaxDescriptionUnits));
}

// Chunks left from a longer picture in the same place are not removed by the storing functions;
// the count written here is what excludes them from later reads.
HRESULT storeDescription(HeaderInfo& info, uint32_t picture, uint32_t chunks,
                         std::u16string_view text) {
    // Longer texts are cut so that the value fits one attribute.
    text = text.substr(0, kMaxDescriptionUnits);
    // The zero filling provides the closing NUL: a text of 3 units takes 8 bytes after the header.
    std::vector<uint8_t> value(kDescriptionHeader + 2 * (text.size() + 1), 0);
    for (int i = 0; i < 4; ++i) {
        value[static_cast<size_t>(i)] = static_cast<uint8_t>(chunks >> (8 * i));
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // Units are stored low byte first whatever the host's order: 0x20AC becomes AC 20.
        value[kDescriptionHeader + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        value[kDescriptionHeader + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return setBinary(info, descriptionName(picture), value.data(),
                     static_cast<uint32_t>(value.size()));
}

// Moves the later pictures down by one place, blanks the last place and lowers the counter. Of
// pictures 0 to 3, deleting 1 copies 2 to 1 and 3 to 2, blanks 3 and sets the counter to 3.
HRESULT deletePicture(HeaderInfo& info, uint32_t picture) {
    uint32_t count = 0;
    HRESULT status = readCounter(info, &count);
    if (failed(status)) {
        return status;
    }
    if (count == 0) {
        return E_NOT_FOUND;
    }
    const uint8_t twoZeros[2] = {};
    // The index has 64 bits so that i + 1 cannot wrap to 0 for the largest 32-bit picture number.
    for (uint64_t i = picture; i + 1 < count; ++i) {
        const uint32_t at = static_cast<uint32_t>(i);
        WmPictureRecord next{};
        status = readPicture(info, at + 1, &next, true);
        std::vector<uint8_t> old;
        if (succeeded(status)) {
            // The old description has to be read before storeFromMemory replaces it, as it alone
            // tells how many chunks the old picture had.
            status = readValue(info, descriptionName(at), &old);
        }
        const uint32_t oldChunks =
            succeeded(status) ? presentChunks(info, at, firstWord(old.data(), old.size())) : 0;
        for (uint32_t k = 0; k < oldChunks && succeeded(status); ++k) {
            // The old chunks shrink to two bytes first, so those the moved picture does not
            // overwrite keep no image data: if 5 chunks give way to 2, chunks 2 to 4 stay at two
            // zero bytes.
            status = setBinary(info, chunkName(at, k), twoZeros, 2);
        }
        if (succeeded(status)) {
            status = storeFromMemory(info, at, static_cast<const uint8_t*>(next.data),
                                     next.dataLength, next.description);
        }
        // Released before the status is looked at, so that the early return does not leak the
        // buffers.
        release(&next);
        if (failed(status)) {
            return status;
        }
    }
    // Cannot wrap, as a count of 0 has returned above.
    const uint32_t last = count - 1;
    std::vector<uint8_t> value;
    status = readValue(info, descriptionName(last), &value);
    if (failed(status)) {
        return status;
    }
    const uint8_t first = value.empty() ? 0 : value[0];
    // Cuts the value to its first byte, which drops the text. The full copy in value still
    // supplies the chunk count for the loop below.
    status = setBinary(info, descriptionName(last), &first, 1);
    if (failed(status)) {
        return status;
    }
    const uint32_t chunks = presentChunks(info, last, firstWord(value.data(), value.size()));
    for (uint32_t k = 0; k < chunks; ++k) {
        // A chunk that cannot be blanked ends the loop but not the deletion: the lowered counter
        // hides the picture anyway. deleteAll returns the failure instead.
        if (failed(setBinary(info, chunkName(last, k), &first, 1))) {
            break;
        }
    }
    // Lowered last, so a failure on the way here leaves the counter as it was.
    return setCounter(info, last);
}

// Blanks the pictures in order without moving any. It stops at the first failure, with the earlier
// ones already blanked and the counter unchanged.
HRESULT deleteAll(HeaderInfo& info) {
    uint32_t count = 0;
    HRESULT status = readCounter(info, &count);
    if (failed(status)) {
        return status;
    }
    const uint8_t zero = 0;
    for (uint32_t j = 0; j < count; ++j) {
        std::vector<uint8_t> value;
        status = readValue(info, descriptionName(j), &value);
        if (failed(status)) {
            return status;
        }
        const uint8_t first = value.empty() ? 0 : value[0];
        status = setBinary(info, descriptionName(j), &first, 1);
        if (failed(status)) {
            return status;
        }
        // Uses the value read before the description was cut down, as the chunk count is no longer
        // whole in the file's copy.
        const uint32_t chunks = presentChunks(info, j, firstWord(value.data(), value.size()));
        for (uint32_t k = 0; k < chunks; ++k) {
            status = setBinary(info, chunkName(j, k), &zero, 1);
            if (failed(status)) {
                return status;
            }
        }
    }
    // The counter attribute stays in the file with the value 0, so a later readCounter succeeds
    // and readAll gives an empty list.
    return setCounter(info, 0);
}

}  // namespace WmPictures
