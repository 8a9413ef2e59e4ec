/*
 * Opens the file for shared reading, parses its ASF header and takes the format of the first
 * stream alone: an audio stream behind a video stream is not looked for, and the probe then
 * returns false.
 */
#include "formats/wma/wm_format_probe.h"

#include "platform/wmsdk/asf_header.h"
#include "util/dual_string.h"
#include "util/file_wrapper.h"

bool WmFormatProbe::run(const char16_t* path, uint32_t* sampleRate, uint32_t* channels) const {
    if (path == nullptr || sampleRate == nullptr || channels == nullptr) {
        return false;
    }
    FileWrapper file(DualString(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     OPEN_EXISTING);
    AsfHeader header;
    if (!file.valid() || failed(AsfHeader::read(file, &header)) || header.streams().empty()) {
        return false;
    }
    const AsfStream& first = header.streams().front();
    if (!first.audio) {
        return false;
    }
    *channels = first.channels;
    *sampleRate = first.sampleRate;
    return true;
}
