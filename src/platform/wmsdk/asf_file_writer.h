// Writes an ASF file of one audio stream: the header (File Properties,
// Stream Properties, Codec List, Header Extension, empty Content Description
// and Extended Content Description, and a Padding object so that tags can be
// added in place), the Data object with fixed-size packets of whole coded
// frames, and a Simple Index of one entry a second.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wmsdk/asf_header.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"
#include "util/writer_file.h"

class AsfFileWriter {
  public:
    // Milliseconds of data a player buffers before it plays.
    static constexpr uint64_t kPreroll = 3100;
    // The whole Padding object in the header.
    static constexpr uint64_t kPaddingSize = 4096 + 24;
    // Packets are at most this long.
    static constexpr uint32_t kMaxPacketSize = 3200;
    static constexpr uint64_t kIndexInterval = 10000000;  // 100-ns units: one second

    AsfFileWriter() = default;
    AsfFileWriter(const AsfFileWriter&) = delete;
    AsfFileWriter& operator=(const AsfFileWriter&) = delete;

    // file: open for writing, empty (taken over). stream: the audio stream as the header
    // describes it (number, format fields, formatExtra); frameLength:
    // samples of one coded frame, each of stream.blockAlign bytes. Writes
    // the header's room and the Data object's fixed part.
    HRESULT begin(WriterFile file, const AsfStream& stream, uint32_t frameLength,
                  const std::u16string& codecDescription);
    // One coded frame of blockAlign bytes.
    HRESULT addFrame(const uint8_t* data, uint32_t size);
    // Writes the complete packets held in memory.
    HRESULT flush();
    // Writes the last packet, the index and the header for a stream of
    // `samples` samples, and closes the file.
    HRESULT finish(uint64_t samples);
    // Lets the file go as it is; with remove, a file the writer created
    // itself is removed (a given one is left to its owner).
    void abandon(bool remove = false);

  private:
    HRESULT writePacket();
    HRESULT writeBytes(const uint8_t* data, size_t size);
    // Presentation time of a frame in 100-ns units, preroll included.
    uint64_t frameTime(uint64_t frame) const;

    WriterFile file_;
    AsfHeader header_;
    AsfFileProperties properties_;
    uint64_t headerSize_ = 0;
    uint16_t streamNumber_ = 0;
    uint16_t blockAlign_ = 0;
    uint32_t rate_ = 0;
    uint32_t frameLength_ = 0;
    uint32_t packetSize_ = 0;
    uint32_t framesPerPacket_ = 0;
    std::vector<uint8_t> frames_;  // the frames of the packet being filled
    uint32_t framesHeld_ = 0;
    uint64_t framesWritten_ = 0;  // frames in complete packets
    uint64_t packets_ = 0;
    std::vector<uint8_t> pending_;  // complete packets not yet written
    std::vector<uint32_t> index_;   // packet of each index entry
    uint64_t nextIndexTime_ = 0;
    HRESULT status_ = S_OK;
};
