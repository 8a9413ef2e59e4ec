/*
 * Writes an audio stream as an ASF file: header, Data object with packets of one fixed size, then
 * a Simple Index. begin comes first and writes a header and Data object with provisional sizes and
 * counts; addFrame gathers frames, writePacket turns them into a packet in pending_, and flush
 * sends that to the file. finish writes the rest, then goes back to fill in sizes, counts and
 * durations. The first write error stays in status_ and stops later writes.
 */
#include "platform/wmsdk/asf_file_writer.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/wmsdk/byte_writer.h"

namespace {

constexpr size_t kDataObjectSize = 50;  // GUID, size, file ID, packet count, reserved
// Error correction (3), length type and property flags (2), padding length
// (2), send time (4), duration (2), payload flags (1).
constexpr uint32_t kPacketOverhead = 14;
// Stream number, object number, offset (4), replicated data length, media
// object size (4), presentation time (4), payload length (2).
constexpr uint32_t kPayloadOverhead = 17;
// Packets are written out once this much is held.
constexpr size_t kWriteSize = 64 * 1024;
// Seconds from 1601 to 1970.
constexpr uint64_t kFileTimeEpoch = 11644473600ull;

AsfGuid randomGuid() {
    std::random_device device;
    AsfGuid guid;
    for (size_t i = 0; i < guid.bytes.size(); i += 4) {
        const uint32_t value = device();
        for (size_t j = 0; j < 4; ++j) {
            guid.bytes[i + j] = static_cast<uint8_t>(value >> (8 * j));
        }
    }
    return guid;
}

uint64_t fileTimeNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto units = std::chrono::duration_cast<std::chrono::microseconds>(now).count() * 10;
    return kFileTimeEpoch * 10000000 + static_cast<uint64_t>(units);
}

std::vector<uint8_t> codecListObject(uint16_t formatTag, const std::u16string& description) {
    const std::u16string name = u"Windows Media Audio";
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.guid(asfguid::kCodecList);
    w.u64(0);
    w.guid(asfguid::kCodecListReserved);
    w.u32(1);
    w.u16(2);  // audio
    // Both text lengths are in UTF-16 units and count one more than the text, for the NUL.
    w.u16(static_cast<uint16_t>(name.size() + 1));
    w.utf16z(name);
    w.u16(static_cast<uint16_t>(description.size() + 1));
    w.utf16z(description);
    w.u16(2);
    w.u16(formatTag);
    w.patchU64(16, out.size());
    return out;
}

}  // namespace

// Gives a frame's start in 100 ns units, preroll included. It is worked out from the frame number
// rather than by adding up rounded lengths, so errors do not build up: with 2048 samples at 44100
// Hz, frame 1 starts 464399 units after the preroll and frame 100 at 46439909, not 46439900.
uint64_t AsfFileWriter::frameTime(uint64_t frame) const {
    return kPreroll * 10000 + frame * frameLength_ * 10000000 / rate_;
}

HRESULT AsfFileWriter::begin(WriterFile file, const AsfStream& stream, uint32_t frameLength,
                             const std::u16string& codecDescription) {
    // Taken over before the checks, so the writer owns the file even when begin fails.
    file_ = std::move(file);
    if (!file_.isOpen() || !file_->valid() || !stream.audio || stream.blockAlign == 0 ||
        stream.sampleRate == 0 || frameLength == 0) {
        return E_INVALIDARG;
    }
    streamNumber_ = stream.number;
    blockAlign_ = stream.blockAlign;
    rate_ = stream.sampleRate;
    frameLength_ = frameLength;
    const uint32_t payload = blockAlign_ + kPayloadOverhead;
    // A frame too large for kMaxPacketSize still gets a packet of its own, which then exceeds that
    // limit; the guard also keeps the count from being 0.
    framesPerPacket_ = kMaxPacketSize > kPacketOverhead + payload
                           ? (kMaxPacketSize - kPacketOverhead) / payload
                           : 1;
    // writePacket puts the count into the low six bits of the payload flags byte, so 63 is the
    // most it can hold.
    framesPerPacket_ = std::min<uint32_t>(framesPerPacket_, 63);
    // With 4 frames of 1000 bytes: 14 + 4 * 1017 = 4082.
    packetSize_ = kPacketOverhead + framesPerPacket_ * payload;

    properties_ = AsfFileProperties{};
    properties_.fileId = randomGuid();
    properties_.creationTime = fileTimeNow();
    properties_.preroll = kPreroll;
    properties_.flags = 2;  // seekable, not a broadcast
    properties_.minPacketSize = packetSize_;
    properties_.maxPacketSize = packetSize_;
    // The packets' own rate: a full packet for each framesPerPacket frames.
    const uint64_t bitsPerSecond =
        (uint64_t{packetSize_} * 8 * rate_ + uint64_t{framesPerPacket_} * frameLength_ - 1) /
        (uint64_t{framesPerPacket_} * frameLength_);
    // The quotient above is rounded up, so the stated rate is not below the real one: 4082 bytes
    // for 4 frames of 2048 samples at 44100 Hz come to 175797.07 and give 175798.
    properties_.maxBitrate = static_cast<uint32_t>(std::min<uint64_t>(bitsPerSecond, UINT32_MAX));
    const std::vector<std::vector<uint8_t>> objects = {
        AsfHeader::streamObject(stream), codecListObject(stream.formatTag, codecDescription)};
    HRESULT r = AsfHeader::create(properties_, objects, &header_);
    if (failed(r)) {
        return r;
    }
    // finish renders the header again with the same padding size, and takes headerSize_ as the
    // base for its offsets.
    const std::vector<uint8_t> bytes = header_.render(kPaddingSize, 0);
    headerSize_ = bytes.size();
    r = writeBytes(bytes.data(), bytes.size());
    if (succeeded(r)) {
        std::vector<uint8_t> data;
        ByteWriter w(data);
        w.guid(asfguid::kData);
        w.u64(kDataObjectSize);
        w.guid(properties_.fileId);
        w.u64(0);
        w.u16(0x0101);
        r = writeBytes(data.data(), data.size());
    }
    if (succeeded(r)) {
        r = flush();
    }
    return r;
}

HRESULT AsfFileWriter::addFrame(const uint8_t* data, uint32_t size) {
    if (!file_.isOpen()) {
        return NS_E_INVALID_REQUEST;
    }
    if (size != blockAlign_) {
        return E_INVALIDARG;
    }
    if (failed(status_)) {
        return status_;
    }
    frames_.insert(frames_.end(), data, data + size);
    if (++framesHeld_ == framesPerPacket_) {
        const HRESULT r = writePacket();
        if (failed(r)) {
            return r;
        }
    }
    return pending_.size() >= kWriteSize ? flush() : S_OK;
}

HRESULT AsfFileWriter::writePacket() {
    const uint64_t first = framesWritten_;
    const uint64_t start = frameTime(first);
    const uint64_t end = frameTime(first + framesHeld_);
    const uint32_t used = kPacketOverhead + framesHeld_ * (blockAlign_ + kPayloadOverhead);
    // Every packet has the same size, so a short last one is padded: one frame of 1000 bytes in a
    // 4082-byte packet uses 1031 and leaves 3051.
    const uint32_t padding = packetSize_ - used;
    const uint64_t startMs = start / 10000;
    ByteWriter w(pending_);
    pending_.push_back(0x82);  // two bytes of error correction data follow
    w.u16(0);
    pending_.push_back(0x11);  // several payloads; a 16-bit padding length
    pending_.push_back(0x5D);  // byte, 32-bit, byte and byte length fields
    w.u16(static_cast<uint16_t>(padding));
    // The send time leaves the preroll out, while the presentation times below include it.
    w.u32(static_cast<uint32_t>(startMs - kPreroll));
    w.u16(static_cast<uint16_t>(std::min<uint64_t>(end / 10000 - startMs, 0xFFFF)));
    pending_.push_back(static_cast<uint8_t>(0x80 | framesHeld_));  // 16-bit payload lengths
    for (uint32_t i = 0; i < framesHeld_; ++i) {
        const uint64_t frame = first + i;
        pending_.push_back(static_cast<uint8_t>(0x80 | streamNumber_));  // every frame a key frame
        // The object number keeps only the low 8 bits: frame 300 is stored as 44.
        pending_.push_back(static_cast<uint8_t>(frame));
        w.u32(0);
        pending_.push_back(8);
        w.u32(blockAlign_);
        w.u32(static_cast<uint32_t>(frameTime(frame) / 10000));
        w.u16(blockAlign_);
        w.bytes(frames_.data() + static_cast<size_t>(i) * blockAlign_, blockAlign_);
    }
    w.zeros(padding);
    // Index entries whose time falls before the end of this packet.
    while (nextIndexTime_ < end) {
        index_.push_back(static_cast<uint32_t>(packets_));
        nextIndexTime_ += kIndexInterval;
    }
    framesWritten_ += framesHeld_;
    framesHeld_ = 0;
    frames_.clear();
    ++packets_;
    return S_OK;
}

HRESULT AsfFileWriter::writeBytes(const uint8_t* data, size_t size) {
    if (failed(status_)) {
        return status_;
    }
    if (!file_->writeAll(data, size)) {
        // The first failure is kept: later calls return it without touching the file, so nothing
        // is written after a gap.
        status_ = failed(file_->error()) ? file_->error() : NS_E_FILE_WRITE;
    }
    return status_;
}

HRESULT AsfFileWriter::flush() {
    if (!file_.isOpen()) {
        return NS_E_INVALID_REQUEST;
    }
    const HRESULT r = writeBytes(pending_.data(), pending_.size());
    pending_.clear();
    return r;
}

HRESULT AsfFileWriter::finish(uint64_t samples) {
    if (!file_.isOpen()) {
        return NS_E_INVALID_REQUEST;
    }
    HRESULT r = framesHeld_ > 0 ? writePacket() : S_OK;
    // The duration rounded up to whole 100-ns units, so that a reader that
    // truncates finds every sample, and never a whole number of
    // milliseconds: readers take such a duration as a millisecond muxer's
    // rounding, and this one as exact. 100 ns more is still the same sample.
    uint64_t duration = (samples * 10000000 + rate_ - 1) / rate_;
    // 44100 samples at 44100 Hz give exactly 10000000, which is stored as 10000001.
    if (duration % 10000 == 0) {
        ++duration;
    }
    const uint64_t playEnd = kPreroll * 10000 + duration;
    // Index times left over up to the play end go to the last packet; with no packets there is
    // none to name, and packets_ - 1 would wrap.
    while (packets_ > 0 && nextIndexTime_ <= playEnd) {
        index_.push_back(static_cast<uint32_t>(packets_ - 1));
        nextIndexTime_ += kIndexInterval;
    }
    std::vector<uint8_t> index;
    ByteWriter w(index);
    w.guid(asfguid::kSimpleIndex);
    w.u64(0);
    w.guid(properties_.fileId);
    w.u64(kIndexInterval);
    w.u32(1);  // packets an entry spans at most
    w.u32(static_cast<uint32_t>(index_.size()));
    for (const uint32_t packet : index_) {
        w.u32(packet);
        w.u16(1);
    }
    w.patchU64(16, index.size());
    // The index must follow the last packet, so held packets go out before it.
    if (succeeded(r)) {
        r = flush();
    }
    if (succeeded(r)) {
        r = writeBytes(index.data(), index.size());
    }
    const uint64_t dataSize = kDataObjectSize + packets_ * packetSize_;
    const uint64_t fileSize = headerSize_ + dataSize + index.size();
    properties_.dataPackets = packets_;
    properties_.playDuration = playEnd;
    properties_.sendDuration = duration;
    header_.setFileProperties(properties_);
    const std::vector<uint8_t> bytes = header_.render(kPaddingSize, fileSize);
    // The header is overwritten in place, so a different length would run into the Data object or
    // leave a gap before it.
    if (succeeded(r) && bytes.size() != headerSize_) {
        r = E_UNEXPECTED;
    }
    if (succeeded(r)) {
        file_->seek(0, FILE_BEGIN);
        r = writeBytes(bytes.data(), bytes.size());
    }
    // The Data object's size and packet count.
    const uint64_t fields[2][2] = {{headerSize_ + 16, dataSize}, {headerSize_ + 40, packets_}};
    for (const auto& [at, value] : fields) {
        if (succeeded(r)) {
            std::vector<uint8_t> field;
            ByteWriter(field).u64(value);
            file_->seek(static_cast<int64_t>(at), FILE_BEGIN);
            r = writeBytes(field.data(), field.size());
        }
    }
    // The file is closed on failure as well; after that addFrame, flush and finish return
    // NS_E_INVALID_REQUEST.
    file_.reset();
    return r;
}

void AsfFileWriter::abandon(bool remove) {
    // Packets still held are dropped, and the provisional sizes and counts from begin are not
    // filled in.
    pending_.clear();
    if (remove) {
        file_.discard();
    }
    file_.reset();
}
