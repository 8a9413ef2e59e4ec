// A conversion stream of the system's codec layer (the Windows build): the
// codecs installed there, and its PCM converter. It keeps the output that
// does not fit the caller's room for the next call, as the stand-in does.
#pragma once

#include <memory>
#include <vector>

#include "platform/acm/acm_stream.h"

class SystemAcmStream : public AcmStream {
  public:
    // The system's result for the pair, as acmResult(code).
    static HRESULT open(const void* source, size_t sourceSize, const void* target,
                        size_t targetSize, std::unique_ptr<AcmStream>* stream);
    static HRESULT query(const void* source, size_t sourceSize, const void* target,
                         size_t targetSize);
    ~SystemAcmStream() override;
    SystemAcmStream(const SystemAcmStream&) = delete;
    SystemAcmStream& operator=(const SystemAcmStream&) = delete;

    HRESULT size(uint32_t bytes, uint32_t flags, uint32_t* result) const override;
    HRESULT prepareHeader(AcmStreamHeader& header) override;
    HRESULT unprepareHeader(AcmStreamHeader& header) override;
    HRESULT convert(AcmStreamHeader& header, uint32_t flags) override;
    uint32_t pendingBytes() const override {
        return static_cast<uint32_t>(pending_.size() - pendingStart_);
    }

  private:
    SystemAcmStream(void* stream, uint32_t blockBytes) : stream_(stream), blockBytes_(blockBytes) {}
    // Copies what is pending into the header's room.
    void deliver(AcmStreamHeader& header);

    void* stream_;
    uint32_t blockBytes_;
    bool starting_ = true;  // the next conversion starts a stream
    std::vector<uint8_t> pending_;
    size_t pendingStart_ = 0;
    std::vector<uint8_t> scratch_;
};
