// A writer profile: a name and the configurations of its streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wmsdk/wm_stream_config.h"

class WmProfile {
  public:
    explicit WmProfile(uint32_t version) : version_(version) {}

    HRESULT SetName(const char16_t* name);
    // A new stream configuration of the major type (audio or video), not yet
    // part of the profile. E_INVALIDARG for other types.
    HRESULT CreateNewStream(const AsfGuid& streamType, std::unique_ptr<WmStreamConfig>* config);
    // Adds a copy of the configuration. E_INVALIDARG without a stream number
    // or with a number the profile already has.
    HRESULT AddStream(const WmStreamConfig* config);

    uint32_t version() const { return version_; }
    const std::u16string& name() const { return name_; }
    const std::vector<WmStreamConfig>& streams() const { return streams_; }

  private:
    uint32_t version_;
    std::u16string name_;
    std::vector<WmStreamConfig> streams_;
};
