/*
 * Reads RIFF files with the project's own parser and hands out their streams as RiffAviStream
 * objects. open reads the head and passes it to parseWave, which takes the layout from
 * riff::findWave, or to parseAvi, which walks the chunks and fills streams_ and movies_. An AVI
 * file's media chunks are located later, when getStream runs findChunks over the movie lists. The
 * walks share one pattern: walkChunks calls a lambda per chunk, and the lambda's HRESULT carries
 * failures out.
 */
#include "platform/avifile/riff_avi_file.h"

#include <algorithm>
#include <cstring>

#include "util/wave_header.h"

namespace {

// Codes are compared as getLe32 reads them, with the first character in the lowest byte.
constexpr uint32_t kRiff = riff::id("RIFF");
constexpr uint32_t kList = makeFourcc('L', 'I', 'S', 'T');
constexpr uint32_t kAvi = makeFourcc('A', 'V', 'I', ' ');
constexpr uint32_t kAvix = makeFourcc('A', 'V', 'I', 'X');
constexpr uint32_t kHdrl = makeFourcc('h', 'd', 'r', 'l');
constexpr uint32_t kStrl = makeFourcc('s', 't', 'r', 'l');
constexpr uint32_t kStrh = makeFourcc('s', 't', 'r', 'h');
constexpr uint32_t kStrf = makeFourcc('s', 't', 'r', 'f');
constexpr uint32_t kMovi = makeFourcc('m', 'o', 'v', 'i');
constexpr uint32_t kRec = makeFourcc('r', 'e', 'c', ' ');

// A format record holds at most cbSize 65535 bytes after its 18.
constexpr uint64_t kMaxFormat = 18 + 0xFFFF;
// Chunk names carry two decimal digits.
constexpr size_t kMaxStreams = 100;
// More chunks than any real file has; a file claiming more is damaged.
constexpr size_t kMaxChunks = 1u << 24;

// PCM, IEEE float and extensible data are runs of whole frames, where a
// trailing partial frame is nothing to read.
bool sampleFormat(const std::vector<uint8_t>& format) {
    const uint16_t tag = format.size() >= 2 ? getLe16(format.data()) : 0;
    return tag == 1 || tag == 3 || tag == 0xFFFE;
}

// The field takes bytes 12 and 13, so 14 bytes are the least that hold it. getStream has already
// refused shorter audio records when it calls this.
uint32_t blockAlignOf(const std::vector<uint8_t>& format) {
    return format.size() >= 14 ? getLe16(format.data() + 12) : 0;
}

}  // namespace

RiffAviFile::~RiffAviFile() = default;

// Fewer bytes than asked for is a failure, so a buffer is not used half filled.
bool RiffAviFile::readAt(uint64_t offset, void* buffer, uint32_t count) const {
    return file_->readAt(offset, buffer, count) == count;
}

// *code is written on success alone; after a failure it keeps its former value.
bool RiffAviFile::readFourcc(uint64_t offset, uint32_t* code) const {
    uint8_t bytes[4];
    if (!readAt(offset, bytes, sizeof bytes)) {
        return false;
    }
    *code = getLe32(bytes);
    return true;
}

// The object is built aside and moved to *file after its parser succeeds. After a failure *file is
// null, unless file itself was null.
HRESULT RiffAviFile::open(const DualString& name, std::unique_ptr<AviFile>* file) {
    if (file == nullptr) {
        return AVIERR_BADPARAM;
    }
    file->reset();
    std::unique_ptr<RiffAviFile> made(new (std::nothrow) RiffAviFile);
    if (made == nullptr) {
        return AVIERR_MEMORY;
    }
    // Held by a shared pointer because the streams made in getStream receive it too.
    made->file_ = std::make_shared<FileWrapper>(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!made->file_->valid()) {
        return AVIERR_FILEOPEN;
    }
    const uint64_t fileSize = made->file_->size();
    riff::Head head;
    // A head that cannot be read is reported as a bad format, like one of an unknown kind.
    if (!riff::readHead(*made->file_, &head)) {
        return AVIERR_BADFORMAT;
    }
    HRESULT r = AVIERR_BADFORMAT;
    if (head.form == riff::id("WAVE")) {
        r = made->parseWave(head, fileSize);
    } else if (head.form == kAvi) {
        made->avi_ = true;
        r = made->parseAvi(head.size, fileSize);
    }
    if (failed(r)) {
        return r;
    }
    *file = std::move(made);
    return S_OK;
}

HRESULT RiffAviFile::parseWave(const riff::Head& head, uint64_t fileSize) {
    riff::WaveLayout layout;
    const HRESULT r = riff::findWave(*file_, head, fileSize, &layout);
    if (failed(r)) {
        return r;
    }
    // Without a data chunk the file holds no audio, not an empty recording.
    if (!layout.haveFormat || !layout.haveData) {
        return AVIERR_BADFORMAT;
    }
    const riff::Chunk& format = layout.format;
    // The record must be complete in the file and reach past nBlockAlign. The upper limit of 65553
    // bytes is tested before the resize and also makes the cast to 32 bits below lossless.
    if (format.size < 14 || format.cut() || format.size > kMaxFormat) {
        return AVIERR_BADFORMAT;
    }
    StreamEntry stream;
    stream.type = streamtypeAUDIO;
    stream.format.resize(format.size);
    if (!readAt(format.body, stream.format.data(), static_cast<uint32_t>(format.size))) {
        return AVIERR_FILEREAD;
    }
    // A WAVE file's data is one run, so its single extent is known at open and getStream has
    // nothing to search for.
    stream.extents.push_back({layout.dataOffset, layout.dataBytes});
    streams_.push_back(std::move(stream));
    return S_OK;
}

HRESULT RiffAviFile::parseAvi(uint64_t riffSize, uint64_t fileSize) {
    // The size leaves out the 8 bytes of the name and the size itself: 1000 means an end at 1008.
    // A size too small for the form type, or one past the file's end, is replaced by the file's
    // end.
    uint64_t end = 8 + riffSize;
    if (riffSize < 4 || end > fileSize) {
        end = fileSize;
    }
    uint64_t pos = 12;
    bool haveHeader = false;
    for (;;) {
        // The lambda works on haveHeader and movies_ by reference, so what it finds lasts over the
        // AVIX chunks as well.
        const HRESULT r = walkChunks(pos, end, [&](const riff::Chunk& chunk) -> HRESULT {
            // A chunk cut off by the end is still read when it is a list.
            if (chunk.cut() && (chunk.id != kList || chunk.size < 4)) {
                // S_FALSE is a success code, so the test after the walk lets it pass and the lists
                // found before the cut stay in use.
                return S_FALSE;
            }
            // For a list that is cut off this is the part inside the enclosing chunk, so the movie
            // data of an incomplete file can still be read.
            const uint64_t within = chunk.within();
            if (chunk.id != kList || within < 4) {
                return S_OK;
            }
            uint32_t type = 0;
            if (!readFourcc(chunk.body, &type)) {
                return AVIERR_FILEREAD;
            }
            // Later header lists are ignored; they would add streams and upset the numbering. The
            // 4 bytes skipped are the list type just read.
            if (type == kHdrl && !haveHeader) {
                const HRESULT h = parseHeaderList(chunk.body + 4, within - 4);
                if (failed(h)) {
                    return h;
                }
                haveHeader = true;
            } else if (type == kMovi) {
                movies_.push_back({chunk.body + 4, within - 4});
            }
            return S_OK;
        });
        if (failed(r)) {
            return r;
        }
        // OpenDML files continue in further RIFF "AVIX" chunks.
        pos = end + (end & 1);
        uint8_t next[12];
        // The order matters: the size tests come before the subtraction and the read that rely on
        // them. Anything but a further AVIX chunk ends the file's movie data without an error.
        if (pos >= fileSize || fileSize - pos < 12 || !readAt(pos, next, 12) ||
            getLe32(next) != kRiff || getLe32(next + 8) != kAvix) {
            break;
        }
        const uint64_t size = getLe32(next + 4);
        // With pos at 1008 and a size of 500 the chunk ends at 1516. The walk then resumes at
        // 1020, behind the 12 bytes of its head.
        end = pos + 8 + size;
        if (size < 4 || end > fileSize) {
            end = fileSize;
        }
        pos += 12;
    }
    if (!haveHeader) {
        return AVIERR_BADFORMAT;
    }
    return S_OK;
}

HRESULT RiffAviFile::parseHeaderList(uint64_t offset, uint64_t size) {
    return walkChunks(offset, offset + size, [&](const riff::Chunk& chunk) -> HRESULT {
        // Inside the header list a cut chunk is damage, unlike in parseAvi, where a partial list
        // is still of use.
        if (chunk.cut()) {
            return AVIERR_BADFORMAT;
        }
        if (chunk.id != kList || chunk.size < 4) {
            return S_OK;
        }
        uint32_t type = 0;
        if (!readFourcc(chunk.body, &type)) {
            return AVIERR_FILEREAD;
        }
        if (type != kStrl) {
            return S_OK;
        }
        // Checked before the stream is added, so the highest number given out is 99.
        if (streams_.size() >= kMaxStreams) {
            return AVIERR_BADFORMAT;
        }
        return parseStreamList(chunk.body + 4, chunk.size - 4);
    });
}

HRESULT RiffAviFile::parseStreamList(uint64_t offset, uint64_t size) {
    StreamEntry stream;
    // Counts the stream lists read so far, of all types. The movie chunks refer to the stream by
    // this number, so the order of streams_ must stay that of the file.
    stream.number = static_cast<uint32_t>(streams_.size());
    bool haveHeader = false;
    const HRESULT r = walkChunks(offset, offset + size, [&](const riff::Chunk& chunk) -> HRESULT {
        if (chunk.cut()) {
            return AVIERR_BADFORMAT;
        }
        if (chunk.id == kStrh && chunk.size >= 4) {
            if (!readFourcc(chunk.body, &stream.type)) {
                return AVIERR_FILEREAD;
            }
            haveHeader = true;
        } else if (chunk.id == kStrf && stream.format.empty()) {
            if (chunk.size > kMaxFormat) {
                return AVIERR_BADFORMAT;
            }
            stream.format.resize(chunk.size);
            if (chunk.size > 0 &&
                !readAt(chunk.body, stream.format.data(), static_cast<uint32_t>(chunk.size))) {
                return AVIERR_FILEREAD;
            }
        }
        return S_OK;
    });
    if (failed(r)) {
        return r;
    }
    // Without a header the type is unknown. A missing format record is tolerated here, and
    // getStream checks it for audio.
    if (!haveHeader) {
        return AVIERR_BADFORMAT;
    }
    streams_.push_back(std::move(stream));
    return S_OK;
}

HRESULT RiffAviFile::findChunks(uint64_t offset, uint64_t size, uint32_t number, int depth,
                                std::vector<AviExtent>* extents) const {
    // Chunk names start with the stream number in two decimal digits.
    const uint32_t tens = static_cast<uint32_t>('0' + number / 10);
    // For stream 12 tens is 0x31 and ones is 0x32. They are compared below with the lowest and the
    // second byte of the id, the first two characters of the name as stored.
    const uint32_t ones = static_cast<uint32_t>('0' + number % 10);
    return walkChunks(offset, offset + size, [&](const riff::Chunk& chunk) -> HRESULT {
        // A chunk cut off by the end of the file keeps what is there.
        const uint64_t within = chunk.within();
        if (chunk.id == kList) {
            // Limits the recursion: "rec " lists are entered at depths 0 and 1, and a list met at
            // depth 2 is skipped without an error.
            if (within < 4 || depth >= 2) {
                return S_OK;
            }
            uint32_t type = 0;
            if (!readFourcc(chunk.body, &type)) {
                return AVIERR_FILEREAD;
            }
            if (type == kRec) {
                return findChunks(chunk.body + 4, within - 4, number, depth + 1, extents);
            }
        } else if ((chunk.id & 0xFF) == tens && ((chunk.id >> 8) & 0xFF) == ones) {
            if (extents->size() >= kMaxChunks) {
                return AVIERR_BADFORMAT;
            }
            // Extents are added in file order, which makes them, joined together, the stream's
            // data.
            extents->push_back({chunk.body, within});
        }
        return S_OK;
    });
}

HRESULT RiffAviFile::getStream(uint32_t type, int32_t index,
                               std::unique_ptr<AviStream>* stream) const {
    if (stream == nullptr || index < 0) {
        return AVIERR_BADPARAM;
    }
    stream->reset();
    const StreamEntry* found = nullptr;
    int32_t seen = 0;
    for (const StreamEntry& s : streams_) {
        // The && keeps seen from counting streams of other types, so index is relative to the type
        // asked for.
        if (s.type == type && seen++ == index) {
            found = &s;
            break;
        }
    }
    if (found == nullptr) {
        return AVIERR_NODATA;
    }
    if (type == streamtypeAUDIO && found->format.size() < 14) {
        return AVIERR_BADFORMAT;
    }
    // Works on a copy because the search runs again at each call; adding to the stored entry would
    // double its chunks.
    std::vector<AviExtent> extents = found->extents;
    if (avi_) {
        for (const Region& movie : movies_) {
            const HRESULT r = findChunks(movie.offset, movie.size, found->number, 0, &extents);
            if (failed(r)) {
                return r;
            }
        }
    }
    // An audio stream none of whose chunks the file holds (a copy cut before
    // its movie data) is no audio, not an empty recording.
    if (avi_ && type == streamtypeAUDIO && extents.empty()) {
        return AVIERR_NODATA;
    }
    // Codec data keeps its short last block and sample formats do not, hence the negated flag.
    // Streams other than audio get a sample size of one byte.
    const bool whole = type == streamtypeAUDIO && sampleFormat(found->format);
    stream->reset(new (std::nothrow) RiffAviStream(
        file_, found->format, extents, type == streamtypeAUDIO ? blockAlignOf(found->format) : 1,
        !whole));
    return *stream == nullptr ? AVIERR_MEMORY : S_OK;
}
