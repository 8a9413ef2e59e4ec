/*
 * Reads the chunk structure of RIFF WAVE and AVI files and turns it into streams, each a format
 * record plus a list of byte ranges in the file. open checks the 12-byte head and lets parseWave
 * or parseAvi fill streams_. For a WAVE file the data range is known at once; for an AVI file
 * parseAvi just notes where the movie lists lie, and getStream searches them for the chunks of the
 * stream asked for. Positions are absolute file offsets, kept at or below the end of the enclosing
 * chunk because the loops subtract unsigned values.
 */
#include "platform/avifile/avi_file.h"

#include <cstring>

#include "util/wave_header.h"

namespace {

// The first character goes into the lowest byte, so these values compare directly with getLe32 of
// four stored bytes: "RIFF" is 0x46464952.
constexpr uint32_t kRiff = makeFourcc('R', 'I', 'F', 'F');
constexpr uint32_t kList = makeFourcc('L', 'I', 'S', 'T');
constexpr uint32_t kWave = makeFourcc('W', 'A', 'V', 'E');
constexpr uint32_t kAvi = makeFourcc('A', 'V', 'I', ' ');
constexpr uint32_t kAvix = makeFourcc('A', 'V', 'I', 'X');
constexpr uint32_t kFmt = makeFourcc('f', 'm', 't', ' ');
constexpr uint32_t kData = makeFourcc('d', 'a', 't', 'a');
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

// RIFF chunks start at even distances: a body of 7 bytes takes 8, one of 8 takes 8. The sum is
// 64-bit, so a stored size of 0xFFFFFFFF does not wrap to 0.
uint64_t padded(uint64_t size) {
    return size + (size & 1);
}

// PCM, IEEE float and extensible data are runs of whole frames, where a
// trailing partial frame is nothing to read.
bool sampleFormat(const std::vector<uint8_t>& format) {
    // A record too short for a tag yields 0, which is none of the three.
    const uint16_t tag = format.size() >= 2 ? getLe16(format.data()) : 0;
    return tag == 1 || tag == 3 || tag == 0xFFFE;
}

uint32_t blockAlignOf(const std::vector<uint8_t>& format) {
    return format.size() >= 14 ? getLe16(format.data() + 12) : 0;
}

}  // namespace

AviFile::~AviFile() = default;

// A short read counts as a failure, so callers never parse a partly filled buffer.
bool AviFile::readAt(uint64_t offset, void* buffer, uint32_t count) const {
    return file_->readAt(offset, buffer, count) == count;
}

// *file is emptied first and set after parsing succeeds, so a caller sees either a fully parsed
// file or null.
HRESULT AviFile::open(const DualString& name, std::unique_ptr<AviFile>* file) {
    if (file == nullptr) {
        return AVIERR_BADPARAM;
    }
    file->reset();
    std::unique_ptr<AviFile> made(new (std::nothrow) AviFile);
    if (made == nullptr) {
        return AVIERR_MEMORY;
    }
    // The file is shared because getStream passes it on to the streams it creates.
    made->file_ = std::make_shared<FileWrapper>(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!made->file_->valid()) {
        return AVIERR_FILEOPEN;
    }
    const uint64_t fileSize = made->file_->size();
    uint8_t head[12];
    if (fileSize < sizeof head || !made->readAt(0, head, sizeof head) || getLe32(head) != kRiff) {
        return AVIERR_BADFORMAT;
    }
    const uint32_t form = getLe32(head + 8);
    // Stays as it is when the form type is neither WAVE nor AVI.
    HRESULT r = AVIERR_BADFORMAT;
    if (form == kWave) {
        r = made->parseWave(fileSize);
    } else if (form == kAvi) {
        made->avi_ = true;
        r = made->parseAvi(getLe32(head + 4), fileSize);
    }
    if (failed(r)) {
        return r;
    }
    *file = std::move(made);
    return S_OK;
}

HRESULT AviFile::parseWave(uint64_t fileSize) {
    // The RIFF size is not believed: streaming recorders leave it 0 or too
    // large. The chunks are walked to the end of the file instead.
    StreamEntry stream;
    stream.type = streamtypeAUDIO;
    bool haveFormat = false;
    bool haveData = false;
    uint64_t pos = 12;
    // open has made sure of 12 bytes, and the checks at the loop's end keep pos within the file,
    // so the difference cannot wrap.
    while (fileSize - pos >= 8) {
        uint8_t header[8];
        if (!readAt(pos, header, sizeof header)) {
            return AVIERR_FILEREAD;
        }
        const uint32_t id = getLe32(header);
        const uint64_t size = getLe32(header + 4);
        const uint64_t body = pos + 8;
        const uint64_t available = fileSize - body;
        if (id == kFmt && !haveFormat) {
            // 14 bytes reach just past nBlockAlign, the last field needed here. The upper bound
            // comes before the resize, so a damaged size cannot demand gigabytes.
            if (size < 14 || size > available || size > kMaxFormat) {
                return AVIERR_BADFORMAT;
            }
            stream.format.resize(size);
            if (!readAt(body, stream.format.data(), static_cast<uint32_t>(size))) {
                return AVIERR_FILEREAD;
            }
            haveFormat = true;
        } else if (id == kData && !haveData) {
            // A size of 0, of all ones or past the end means the recorder did not fill it in: with
            // the body at 44 in a file of 1044 bytes the extent becomes {44, 1000}. Such data
            // takes up the rest of the file, so the walk ends there and the format must have come
            // before it.
            const bool toEnd = size == 0 || size == 0xFFFFFFFFu || size > available;
            stream.extents.push_back({body, toEnd ? available : size});
            haveData = true;
            if (toEnd) {
                break;
            }
        }
        // The two chunks may come in either order when the data size is usable.
        if (haveFormat && haveData) {
            break;
        }
        if (size > available) {
            break;  // a chunk reaching past the end: nothing follows it
        }
        pos = body + padded(size);
        // The pad byte of an odd last chunk may be absent, which puts pos one past the end.
        if (pos > fileSize) {
            break;
        }
    }
    if (!haveFormat) {
        return AVIERR_BADFORMAT;
    }
    streams_.push_back(std::move(stream));
    return S_OK;
}

HRESULT AviFile::parseAvi(uint64_t riffSize, uint64_t fileSize) {
    // The stored size counts from the form type at offset 8, so 1000 ends the chunk at 1008. A
    // size below 4 cannot even hold the form type, and the file's end is taken instead.
    uint64_t end = 8 + riffSize;
    if (riffSize < 4 || end > fileSize) {
        end = fileSize;
    }
    uint64_t pos = 12;
    bool haveHeader = false;
    for (;;) {
        while (end - pos >= 8) {
            uint8_t header[12];
            if (!readAt(pos, header, 8)) {
                return AVIERR_FILEREAD;
            }
            const uint32_t id = getLe32(header);
            const uint64_t size = getLe32(header + 4);
            const uint64_t body = pos + 8;
            // A list that is cut off goes on to be read as far as it reaches, which lets an
            // unfinished recording still yield its movie data. Other cut chunks end this RIFF
            // chunk.
            if (size > end - body) {
                // A truncated last chunk: its part in the file is still read.
                if (id != kList || size < 4) {
                    break;
                }
            }
            const uint64_t within = std::min(size, end - body);
            if (id == kList && within >= 4) {
                if (!readAt(body, header + 8, 4)) {
                    return AVIERR_FILEREAD;
                }
                const uint32_t type = getLe32(header + 8);
                // The first header list counts. The list type is part of the list's size, so the
                // contents start 4 bytes later and are 4 bytes shorter.
                if (type == kHdrl && !haveHeader) {
                    const HRESULT r = parseHeaderList(body + 4, within - 4);
                    if (failed(r)) {
                        return r;
                    }
                    haveHeader = true;
                } else if (type == kMovi) {
                    // Noted, not searched: the chunks in it are picked by stream number, which
                    // getStream supplies.
                    movies_.push_back({body + 4, within - 4});
                }
            }
            if (size > end - body) {
                break;
            }
            pos = body + padded(size);
            if (pos > end) {
                break;
            }
        }
        // OpenDML files continue in further RIFF "AVIX" chunks.
        pos = end + (end & 1);
        uint8_t next[12];
        // The tests run left to right: the position is checked against the file size before the
        // subtraction, and the 12 bytes are known to exist before they are read.
        if (pos >= fileSize || fileSize - pos < 12 || !readAt(pos, next, 12) ||
            getLe32(next) != kRiff || getLe32(next + 8) != kAvix) {
            break;
        }
        const uint64_t size = getLe32(next + 4);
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

HRESULT AviFile::parseHeaderList(uint64_t offset, uint64_t size) {
    uint64_t pos = offset;
    const uint64_t end = offset + size;
    while (end - pos >= 8) {
        uint8_t header[12];
        if (!readAt(pos, header, 8)) {
            return AVIERR_FILEREAD;
        }
        const uint64_t chunk = getLe32(header + 4);
        const uint64_t body = pos + 8;
        // Stricter than parseAvi: a header chunk reaching past its list makes the file damaged,
        // since a stream cannot be described by half a record.
        if (chunk > end - body) {
            return AVIERR_BADFORMAT;
        }
        if (getLe32(header) == kList && chunk >= 4) {
            if (!readAt(body, header + 8, 4)) {
                return AVIERR_FILEREAD;
            }
            if (getLe32(header + 8) == kStrl) {
                // Allows the numbers 0 to 99, as many as two digits can name.
                if (streams_.size() >= kMaxStreams) {
                    return AVIERR_BADFORMAT;
                }
                const HRESULT r = parseStreamList(body + 4, chunk - 4);
                if (failed(r)) {
                    return r;
                }
            }
        }
        pos = body + padded(chunk);
        if (pos > end) {
            break;
        }
    }
    return S_OK;
}

HRESULT AviFile::parseStreamList(uint64_t offset, uint64_t size) {
    StreamEntry stream;
    // The number is the stream's place among the stream lists, whatever its type. It must be taken
    // before the push_back below, and it ties the stream to its chunks in the movie data.
    stream.number = static_cast<uint32_t>(streams_.size());
    bool haveHeader = false;
    uint64_t pos = offset;
    const uint64_t end = offset + size;
    while (end - pos >= 8) {
        uint8_t header[8];
        if (!readAt(pos, header, sizeof header)) {
            return AVIERR_FILEREAD;
        }
        const uint32_t id = getLe32(header);
        const uint64_t chunk = getLe32(header + 4);
        const uint64_t body = pos + 8;
        if (chunk > end - body) {
            return AVIERR_BADFORMAT;
        }
        // The first four bytes of the stream header hold the stream's type, such as "auds".
        if (id == kStrh && chunk >= 4) {
            uint8_t type[4];
            if (!readAt(body, type, 4)) {
                return AVIERR_FILEREAD;
            }
            stream.type = getLe32(type);
            // The first record with any bytes is kept. One that is missing or empty is let through
            // here, and getStream turns down an audio stream without a usable record.
            haveHeader = true;
        } else if (id == kStrf && stream.format.empty()) {
            if (chunk > kMaxFormat) {
                return AVIERR_BADFORMAT;
            }
            stream.format.resize(chunk);
            if (chunk > 0 && !readAt(body, stream.format.data(), static_cast<uint32_t>(chunk))) {
                return AVIERR_FILEREAD;
            }
        }
        pos = body + padded(chunk);
        if (pos > end) {
            break;
        }
    }
    if (!haveHeader) {
        return AVIERR_BADFORMAT;
    }
    streams_.push_back(std::move(stream));
    return S_OK;
}

HRESULT AviFile::findChunks(uint64_t offset, uint64_t size, uint32_t number, int depth,
                            std::vector<AviExtent>* extents) const {
    // Stream 12 is looked for as '1' and '2', the first two characters of a chunk name. The other
    // two, which tell the kind of data, are not compared.
    const char tens = static_cast<char>('0' + number / 10);
    const char ones = static_cast<char>('0' + number % 10);
    uint64_t pos = offset;
    const uint64_t end = offset + size;
    while (end - pos >= 8) {
        uint8_t header[12];
        if (!readAt(pos, header, 8)) {
            return AVIERR_FILEREAD;
        }
        const uint32_t id = getLe32(header);
        const uint64_t chunk = getLe32(header + 4);
        const uint64_t body = pos + 8;
        // A chunk cut off by the end of the file keeps what is there.
        const uint64_t within = std::min(chunk, end - body);
        if (id == kList) {
            // Chunks may be grouped in "rec " lists. Those at depth 0 and 1 are entered and deeper
            // ones skipped, so nested lists in a damaged file cannot exhaust the stack.
            if (within >= 4 && depth < 2) {
                if (!readAt(body, header + 8, 4)) {
                    return AVIERR_FILEREAD;
                }
                if (getLe32(header + 8) == kRec) {
                    const HRESULT r = findChunks(body + 4, within - 4, number, depth + 1, extents);
                    if (failed(r)) {
                        return r;
                    }
                }
            }
        } else if (static_cast<char>(header[0]) == tens && static_cast<char>(header[1]) == ones) {
            // The list is shared by the recursion and by the calls for the other movie lists, so
            // the limit holds for the whole stream.
            if (extents->size() >= kMaxChunks) {
                return AVIERR_BADFORMAT;
            }
            extents->push_back({body, within});
        }
        if (chunk > end - body) {
            break;
        }
        pos = body + padded(chunk);
        if (pos > end) {
            break;
        }
    }
    return S_OK;
}

HRESULT AviFile::getStream(uint32_t type, int32_t index, std::unique_ptr<AviStream>* stream) const {
    if (stream == nullptr || index < 0) {
        return AVIERR_BADPARAM;
    }
    stream->reset();
    const StreamEntry* found = nullptr;
    int32_t seen = 0;
    for (const StreamEntry& s : streams_) {
        // seen advances on streams of the wanted type alone: in a file with video, audio, audio,
        // audio index 1 is the third entry, with number 2.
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
    // A copy, so each call searches anew and streams_ stays unchanged. For a WAVE file it already
    // holds the data range.
    std::vector<AviExtent> extents = found->extents;
    if (avi_) {
        for (const Region& movie : movies_) {
            const HRESULT r = findChunks(movie.offset, movie.size, found->number, 0, &extents);
            if (failed(r)) {
                return r;
            }
        }
    }
    const bool whole = type == streamtypeAUDIO && sampleFormat(found->format);
    // Streams other than audio are measured in single bytes.
    stream->reset(new (std::nothrow)
                      AviStream(file_, found->format, extents,
                                type == streamtypeAUDIO ? blockAlignOf(found->format) : 1, !whole));
    return *stream == nullptr ? AVIERR_MEMORY : S_OK;
}
