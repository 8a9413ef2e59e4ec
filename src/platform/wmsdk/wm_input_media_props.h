// The media properties of one writer input: the major type of the stream it
// feeds and the media type of the samples given to it.
#pragma once

#include <string>

#include "platform/wmsdk/wm_media_props.h"

class WmInputMediaProps : public WmMediaProps {
  public:
    WmInputMediaProps(const AsfGuid& majorType, std::u16string connectionName)
        : WmMediaProps(majorType), connectionName_(std::move(connectionName)) {}

    const std::u16string& connectionName() const { return connectionName_; }

  private:
    std::u16string connectionName_;
};
