// The Windows Media Audio 2 formats the codec layer lists are what the
// encoder of the Windows Media output (libavcodec's wmav2, in an ASF file)
// really writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media_probe.h"
#include "platform/acm/acm_platform_drivers.h"
#include "platform/wmsdk/asf_header.h"
#include "test_support.h"
#include "util/wave_header.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace {

using sxtest::TempDir;

// Encodes 0.3 s of a tone at the record's rate, channels and bit rate into an
// ASF file; false when the encoder refuses the format.
bool encodeTone(const WAVEFORMATEX& format, const std::string& path) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    AVFormatContext* muxer = nullptr;
    if (codec == nullptr ||
        avformat_alloc_output_context2(&muxer, nullptr, "asf", path.c_str()) < 0) {
        return false;
    }
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = static_cast<int>(format.nSamplesPerSec);
    av_channel_layout_default(&encoder->ch_layout, format.nChannels);
    encoder->bit_rate = static_cast<int64_t>(format.nAvgBytesPerSec) * 8;
    encoder->time_base = {1, encoder->sample_rate};
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVStream* stream = avformat_new_stream(muxer, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = avcodec_open2(encoder, codec, nullptr) == 0 &&
              avcodec_parameters_from_context(stream->codecpar, encoder) >= 0 &&
              avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    stream->time_base = encoder->time_base;
    ok = ok && avformat_write_header(muxer, nullptr) >= 0;
    const auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ok = ok && av_interleaved_write_frame(muxer, packet) >= 0;
        }
    };
    const int total = encoder->sample_rate * 3 / 10;
    for (int done = 0; ok && done < total; done += encoder->frame_size) {
        frame->nb_samples = encoder->frame_size;
        frame->format = encoder->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        for (int c = 0; ok && c < format.nChannels; ++c) {
            auto* samples = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < frame->nb_samples; ++i) {
                samples[i] = 0.5f * std::sin(2 * M_PI * 440 * (done + i) / encoder->sample_rate);
            }
        }
        frame->pts = done;
        ok = ok && avcodec_send_frame(encoder, frame) >= 0;
        av_frame_unref(frame);
        drain();
    }
    ok = ok && avcodec_send_frame(encoder, nullptr) >= 0;
    drain();
    ok = ok && av_write_trailer(muxer) >= 0;
    avio_closep(&muxer->pb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(muxer);
    return ok;
}

// ffprobe's codec, rate, channels and bit rate of every .wma file in folder
// by name, as "codec,rate,channels,bit rate" (four probes at a time, each
// printing its one line at once).
std::map<std::string, std::string> probeAll(const std::string& folder) {
    const std::string out = sxtest::mustRun(
        "cd " + sxtest::quote(folder) +
        " && ls *.wma | xargs -P 4 -I{} sh -c 'echo \"{} $(ffprobe -v error -select_streams a:0 "
        "-show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 {})\"'");
    std::map<std::string, std::string> found;
    std::istringstream lines(out);
    std::string name;
    std::string values;
    while (lines >> name >> values) {
        found[name] = values;
    }
    return found;
}

TEST(Wmaudio2Formats, EveryListedFormatIsWhatTheEncoderWrites) {
    TempDir dir;
    const std::vector<std::vector<uint8_t>>& formats = wmaudio2Formats();
    ASSERT_FALSE(formats.empty());
    for (size_t i = 0; i < formats.size(); ++i) {
        const std::vector<uint8_t>& record = formats[i];
        WAVEFORMATEX format;
        std::memcpy(&format, record.data(), 18);
        SCOPED_TRACE(std::to_string(format.nSamplesPerSec) + " Hz, " +
                     std::to_string(format.nChannels) + " ch, " +
                     std::to_string(format.nAvgBytesPerSec * 8) + " bit/s");
        ASSERT_EQ(record.size(), 18u + format.cbSize);
        const std::string path = dir.file("f" + std::to_string(i) + ".wma");
        ASSERT_TRUE(encodeTone(format, path));

        // The stream format in the file's header, by our ASF model.
        FileWrapper file(DualString(path.c_str()), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        AsfHeader header;
        ASSERT_EQ(AsfHeader::read(file, &header), S_OK);
        ASSERT_EQ(header.streams().size(), 1u);
        const AsfStream& stream = header.streams()[0];
        EXPECT_EQ(stream.formatTag, format.wFormatTag);
        EXPECT_EQ(stream.channels, format.nChannels);
        EXPECT_EQ(stream.sampleRate, format.nSamplesPerSec);
        EXPECT_EQ(stream.avgBytesPerSec, format.nAvgBytesPerSec);
        EXPECT_EQ(stream.blockAlign, format.nBlockAlign);
        EXPECT_EQ(stream.bitsPerSample, format.wBitsPerSample);
        EXPECT_EQ(stream.formatExtra, std::vector<uint8_t>(record.begin() + 18, record.end()));
    }
    // And by ffprobe.
    const std::map<std::string, std::string> probed = probeAll(dir.path());
    ASSERT_EQ(probed.size(), formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        WAVEFORMATEX format;
        std::memcpy(&format, formats[i].data(), 18);
        const std::string name = "f" + std::to_string(i) + ".wma";
        ASSERT_EQ(probed.count(name), 1u) << name;
        EXPECT_EQ(probed.at(name), "wmav2," + std::to_string(format.nSamplesPerSec) + "," +
                                       std::to_string(format.nChannels) + "," +
                                       std::to_string(format.nAvgBytesPerSec * 8))
            << name;
    }
}

// Below the lowest listed bit rate the encoder refuses, so nothing lower can
// be listed.
TEST(Wmaudio2Formats, TheLowestListedRateIsTheEncodersLowest) {
    TempDir dir;
    av_log_set_level(AV_LOG_QUIET);
    for (uint32_t rate : {8000u, 44100u}) {
        WAVEFORMATEX format{};
        format.wFormatTag = 0x161;
        format.nChannels = 2;
        format.nSamplesPerSec = rate;
        format.nAvgBytesPerSec = 23000 / 8;
        EXPECT_FALSE(encodeTone(format, dir.file("low.wma"))) << rate;
    }
}

}  // namespace
