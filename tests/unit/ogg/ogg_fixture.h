// Ogg Vorbis files for the comment editor's tests: a tone encoded by oggenc,
// taken apart and put together again with libogg, so that comment headers of
// any shape (even malformed ones) sit in an otherwise real file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oggfixture {

using Bytes = std::vector<uint8_t>;

// A four-second stereo tone encoded by oggenc, made once per build folder.
const std::string& toneOgg();

// The parts of a one-stream Vorbis file.
struct OggParts {
    Bytes identification;
    Bytes comment;
    Bytes setup;
    std::vector<Bytes> audioPages;  // the pages after the headers, as stored
    uint32_t serial = 0;
};
OggParts splitOgg(const Bytes& file);

// How the header packets are put on pages.
enum class Layout {
    Together,    // comment and setup flushed together (what oggenc does)
    SetupApart,  // comment alone, the setup from the next page on
};
// The file with these parts: headers paged by libogg, the audio pages after
// them renumbered, with fresh checksums.
Bytes assembleOgg(const OggParts& parts, Layout layout = Layout::Together);

// A comment packet holding exactly these strings; `count` replaces the
// comment count, `framing` appends the framing byte.
Bytes commentPacket(const std::string& vendor, const std::vector<std::string>& comments,
                    std::optional<uint32_t> count = std::nullopt, bool framing = true);

// The tone with its comment packet replaced.
Bytes toneWith(const Bytes& comment, Layout layout = Layout::Together);

// One page as libogg sees it.
struct Page {
    uint64_t offset;
    uint8_t flags;
    int64_t granule;
    uint32_t serial;
    uint32_t sequence;
    uint32_t segments;
    Bytes bytes;
};
// Every page of the file, checked by libogg (a bad checksum or a gap between
// pages fails the current test). `skip` bytes at the start are passed over.
std::vector<Page> pages(const Bytes& file, size_t skip = 0);
// Every packet of the file's stream, in order.
std::vector<Bytes> packets(const Bytes& file, size_t skip = 0);

// The comment strings of a comment packet (vendor first).
std::vector<std::string> commentStrings(const Bytes& packet);

}  // namespace oggfixture
