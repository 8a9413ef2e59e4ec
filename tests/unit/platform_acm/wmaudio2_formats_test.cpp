// The lowest Windows Media Audio 2 bit rate the codec layer lists is the
// lowest the encoder of the Windows Media output (libavcodec's wmav2) takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/acm/acm_platform_drivers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace {

// Whether the encoder opens at the rate, channel count and bit rate.
bool encoderTakes(uint32_t rate, uint16_t channels, int64_t bitRate) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (codec == nullptr) {
        return false;
    }
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = static_cast<int>(rate);
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = bitRate;
    const bool opened = avcodec_open2(encoder, codec, nullptr) == 0;
    avcodec_free_context(&encoder);
    return opened;
}

TEST(Wmaudio2Formats, TheLowestListedRateIsTheEncodersLowest) {
    av_log_set_level(AV_LOG_QUIET);
    uint32_t lowest = UINT32_MAX;
    for (const auto& record : wmaudio2Formats()) {
        WAVEFORMATEX format;
        std::memcpy(&format, record.data(), 18);
        lowest = std::min(lowest, format.nAvgBytesPerSec * 8);
        // The encoder takes every listed format, and nothing below the lowest.
        EXPECT_TRUE(encoderTakes(format.nSamplesPerSec, format.nChannels,
                                 static_cast<int64_t>(format.nAvgBytesPerSec) * 8));
    }
    ASSERT_EQ(lowest, 24000u);
    for (uint32_t rate : {8000u, 22050u, 44100u, 48000u}) {
        for (uint16_t channels : {1, 2}) {
            EXPECT_FALSE(encoderTakes(rate, channels, lowest - 1)) << rate << " " << channels;
        }
    }
}

}  // namespace
