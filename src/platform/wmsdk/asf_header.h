// The header object of an ASF file as a model: its children in file order
// (objects this code does not edit are kept byte for byte), the attributes of
// the Content Description, Extended Content Description, Metadata and
// Metadata Library objects, the file properties and the streams. It parses
// defensively (every size checked against what remains, counts capped) and
// renders the header anew with a Padding object as its last child.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wmsdk/asf_attribute.h"
#include "platform/wmsdk/asf_guid.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"

// The fields of the File Properties object.
struct AsfFileProperties {
    AsfGuid fileId;
    uint64_t fileSize = 0;
    uint64_t creationTime = 0;  // FILETIME, 100 ns since 1601
    uint64_t dataPackets = 0;
    uint64_t playDuration = 0;  // 100 ns, preroll included
    uint64_t sendDuration = 0;  // 100 ns
    uint64_t preroll = 0;       // milliseconds
    uint32_t flags = 0;         // bit 0 broadcast, bit 1 seekable
    uint32_t minPacketSize = 0;
    uint32_t maxPacketSize = 0;
    uint32_t maxBitrate = 0;
};

// One Stream Properties object. For audio streams the WAVEFORMATEX fields of
// the type-specific data are split out; formatExtra holds its cbSize bytes.
struct AsfStream {
    uint16_t number = 0;  // 1 to 127
    bool encrypted = false;
    AsfGuid type;
    AsfGuid errorCorrectionType;
    uint64_t timeOffset = 0;
    std::vector<uint8_t> typeSpecific;
    std::vector<uint8_t> errorCorrection;
    bool audio = false;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> formatExtra;
};

class AsfHeader {
  public:
    // Headers above this size are refused, when read and when rendered.
    static constexpr uint64_t kMaxSize = uint64_t{1} << 30;
    // Bytes of the Data object's fixed part that must follow the header.
    static constexpr uint64_t kDataObjectHeader = 24;

    // Reads the header at the start of file and parses it; a Data object must
    // follow it. NS_E_INVALID_DATA for anything that is not a well-formed
    // header, NS_E_FILE_READ when the file cannot be read.
    static HRESULT read(FileWrapper& file, AsfHeader* out);
    // Parses the bytes of one whole header object (exactly its size).
    static HRESULT parse(const uint8_t* data, size_t size, AsfHeader* out);
    // A header for a new file: File Properties with these values, then the
    // given whole objects (Stream Properties and others) as they are, an
    // empty Header Extension and empty Content Description and Extended
    // Content Description objects, so that tags fit in later.
    static HRESULT create(const AsfFileProperties& properties,
                          const std::vector<std::vector<uint8_t>>& objects, AsfHeader* out);
    // The whole Stream Properties object of a stream (audio streams: its
    // format fields and formatExtra make the type-specific data).
    static std::vector<uint8_t> streamObject(const AsfStream& stream);

    // Bytes of the header as it was read, or as last written (setSize).
    uint64_t size() const { return size_; }
    void setSize(uint64_t size) { size_ = size; }

    const AsfFileProperties& fileProperties() const { return fileProperties_; }
    // New values for the File Properties object (its file size is still the
    // one render() is given).
    void setFileProperties(const AsfFileProperties& properties);
    const std::vector<AsfStream>& streams() const { return streams_; }
    // Play duration less preroll, in 100-ns units (0 when the preroll is longer).
    uint64_t duration() const;
    // The Stream Bitrate Properties total when present, else the audio
    // streams' average bytes per second × 8, else the File Properties maximum.
    uint32_t bitrate() const;

    // Every attribute, grouped by store in the order Content Description,
    // Extended Content Description, Metadata, Metadata Library.
    const std::vector<AsfAttribute>& attributes() const { return attributes_; }
    std::vector<AsfAttribute>& attributes() { return attributes_; }
    // Inserts after the last attribute of its store; returns its position.
    size_t insertAttribute(AsfAttribute attribute);
    // Number of attributes in a store.
    size_t countIn(AttrStore store) const;

    // The header rendered with a Padding object of paddingSize bytes in all
    // (0 for none, else at least 24) and fileSize in the File Properties.
    std::vector<uint8_t> render(uint64_t paddingSize, uint64_t fileSize) const;
    // The size render(0, ...) gives.
    uint64_t renderedSize() const;

  private:
    enum class Kind {
        Raw,  // kept byte for byte
        FileProperties,
        ContentDescription,
        ExtendedContent,
        HeaderExtension,
        Padding,
        Metadata,
        MetadataLibrary,
    };
    struct Object {
        Kind kind;
        std::vector<uint8_t> raw;  // the whole object, for Raw and FileProperties
    };

    HRESULT parseChildren(const uint8_t* data, size_t size, uint32_t count, bool extension);
    HRESULT parseObject(const AsfGuid& guid, const uint8_t* data, size_t size, bool extension);
    HRESULT parseFileProperties(const uint8_t* body, size_t size);
    HRESULT parseStream(const uint8_t* body, size_t size);
    HRESULT parseBitrates(const uint8_t* body, size_t size);
    HRESULT parseContentDescription(const uint8_t* body, size_t size);
    HRESULT parseExtendedContent(const uint8_t* body, size_t size);
    HRESULT parseMetadata(const uint8_t* body, size_t size, AttrStore store);
    HRESULT parseExtension(const uint8_t* body, size_t size);
    bool has(Kind kind, bool extension) const;
    void renderObject(const Object& object, uint64_t fileSize, std::vector<uint8_t>& out) const;
    void renderAttributes(Kind kind, std::vector<uint8_t>& out) const;
    void renderExtension(std::vector<uint8_t>& out) const;

    uint64_t size_ = 0;
    uint8_t reserved_[2] = {1, 2};
    std::vector<Object> top_;
    std::vector<Object> extension_;
    std::vector<uint8_t> extensionReserved_;  // the Header Extension's 18 fixed bytes
    bool fileSeen_ = false;
    AsfFileProperties fileProperties_;
    std::vector<AsfStream> streams_;
    bool bitratesSeen_ = false;
    uint64_t bitrateTotal_ = 0;
    std::vector<AsfAttribute> attributes_;
};
