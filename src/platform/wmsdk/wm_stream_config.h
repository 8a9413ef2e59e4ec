// One stream of a profile: its number, names and bit rate, and (as its media
// properties) its media type.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wmsdk/wm_media_props.h"

class WmStreamConfig : public WmMediaProps {
  public:
    explicit WmStreamConfig(const AsfGuid& streamType) : WmMediaProps(streamType) {}

    // 1 to 127; E_INVALIDARG otherwise.
    HRESULT SetStreamNumber(uint16_t number);
    HRESULT SetStreamName(const char16_t* name);
    HRESULT SetConnectionName(const char16_t* name);
    // Bits per second.
    HRESULT SetBitrate(uint32_t bitrate);

    // The media properties of the stream (the SDK reaches them by asking the
    // configuration for its other interface).
    WmMediaProps* mediaProps() { return this; }

    uint16_t streamNumber() const { return streamNumber_; }
    const std::u16string& streamName() const { return streamName_; }
    const std::u16string& connectionName() const { return connectionName_; }
    uint32_t bitrate() const { return bitrate_; }

  private:
    uint16_t streamNumber_ = 0;
    std::u16string streamName_;
    std::u16string connectionName_;
    uint32_t bitrate_ = 0;
};
