#include "formats/mp3/mpeg_frame_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A frame of `size` bytes: a header (MPEG 1 Layer III, 128 kbit/s, 44100 Hz
// unless changed) and a body of `fill`.
std::vector<uint8_t> frame(uint8_t b1 = 0xFB, uint8_t b2 = 0x90, uint8_t b3 = 0x40,
                           uint8_t fill = 0x11) {
    const bool padded = (b2 & 2) != 0;
    // Only the headers used here: 128 kbit/s 44100 Hz (417/418), 64 kbit/s
    // 22050 Hz MPEG 2 (208/209).
    size_t size = b1 == 0xFB ? 417 : 208;
    std::vector<uint8_t> bytes(size + (padded ? 1 : 0), fill);
    bytes[0] = 0xFF;
    bytes[1] = b1;
    bytes[2] = b2;
    bytes[3] = b3;
    return bytes;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Feeds `stream` in pieces of `piece` bytes, then marks its end, and
// collects every frame given out.
std::vector<std::vector<uint8_t>> cut(const std::vector<uint8_t>& stream, size_t piece,
                                      MpegFrameSync* sync) {
    std::vector<std::vector<uint8_t>> frames;
    const uint8_t* f = nullptr;
    uint32_t size = 0;
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        EXPECT_TRUE(sync->append(stream.data() + at, static_cast<uint32_t>(n)));
        while (sync->next(&f, &size)) {
            frames.emplace_back(f, f + size);
        }
    }
    sync->setEnd();
    while (sync->next(&f, &size)) {
        frames.emplace_back(f, f + size);
    }
    return frames;
}

TEST(MpegFrameSync, GivesWholeFramesWhateverThePieces) {
    const std::vector<uint8_t> a = frame();
    const std::vector<uint8_t> b = frame(0xFB, 0x92, 0x40, 0x22);  // padded: 418 bytes
    const std::vector<uint8_t> c = frame(0xFB, 0x90, 0x00, 0x33);  // stereo after joint is fine
    const std::vector<uint8_t> stream = join({a, b, c});
    for (const size_t piece : {size_t{1}, size_t{3}, size_t{417}, size_t{500}, stream.size()}) {
        SCOPED_TRACE(piece);
        MpegFrameSync sync;
        const auto frames = cut(stream, piece, &sync);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0], a);
        EXPECT_EQ(frames[1], b);
        EXPECT_EQ(frames[2], c);
        EXPECT_EQ(sync.skipped(), 0u);
        EXPECT_EQ(sync.queued(), 0u);
    }
}

// The first frame waits for the run that confirms it, or for the end of the
// data; in step, a frame waits only for its own bytes.
TEST(MpegFrameSync, AFrameWaitsUntilItIsConfirmed) {
    const std::vector<uint8_t> a = frame();
    const std::vector<uint8_t> three = join({a, a, a});
    MpegFrameSync sync;
    const uint8_t* f = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(sync.append(three.data(), 3 * 417 - 1));
    EXPECT_FALSE(sync.next(&f, &size));
    EXPECT_EQ(sync.queued(), 3u * 417 - 1);
    ASSERT_TRUE(sync.append(three.data() + 3 * 417 - 1, 1));
    ASSERT_TRUE(sync.next(&f, &size));
    EXPECT_EQ(size, 417u);
    ASSERT_TRUE(sync.next(&f, &size));
    ASSERT_TRUE(sync.next(&f, &size));
    ASSERT_TRUE(sync.append(a.data(), 416));
    EXPECT_FALSE(sync.next(&f, &size));
    ASSERT_TRUE(sync.append(a.data() + 416, 1));
    EXPECT_TRUE(sync.next(&f, &size));

    MpegFrameSync lone;
    ASSERT_TRUE(lone.append(a.data(), 417));
    EXPECT_FALSE(lone.next(&f, &size));
    lone.setEnd();
    ASSERT_TRUE(lone.next(&f, &size));
    EXPECT_EQ(size, 417u);
}

TEST(MpegFrameSync, DropsWhatLiesBetweenFrames) {
    const std::vector<uint8_t> a = frame();
    // Junk with a stray header in it: valid, but no frame follows it.
    std::vector<uint8_t> junk(700, 0x5A);
    junk[100] = 0xFF;
    junk[101] = 0xFB;
    junk[102] = 0x90;
    junk[103] = 0x40;
    const std::vector<uint8_t> tag = {'T', 'A', 'G', 'x', 'y'};
    const std::vector<uint8_t> mono22k = frame(0xF3, 0x80, 0xC4);  // another stream's frame
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        size_t frames;
        uint64_t skipped;
        bool allClean = true;  // every frame given out is one of the stream's
    };
    // A frame counts as the stream's start only when a run of agreeing
    // frames starts with it, or whole frames run from it to the end: a frame
    // followed by junk or by another stream is dropped with it.
    const Case cases[] = {
        {"junk", join({a, a, a, junk, a, a, a}), 6, junk.size()},
        {"junk after the first frame", join({a, junk, a, a}), 2, a.size() + junk.size()},
        {"junk at the start", join({std::vector<uint8_t>(50, 0), a, a}), 2, 50},
        {"zeros", join({a, std::vector<uint8_t>(100000, 0), a, a}), 2, a.size() + 100000},
        {"tag at the end", join({a, a, a, tag}), 3, tag.size()},
        {"lone frame after junk", join({a, junk, a}), 1, a.size() + junk.size()},
        {"other stream in step", join({a, a, a, mono22k, a, a, a}), 6, mono22k.size()},
        {"other stream first", join({a, mono22k, a, a}), 2, a.size() + mono22k.size()},
        // In step a header is believed: the cut frame takes the start of the
        // next, whose rest is then dropped.
        {"frame cut short",
         join({a, a, a, std::vector<uint8_t>(a.begin(), a.begin() + 200), a, a, a}), 6, 200, false},
        // Out of step it is not: the run it starts is broken.
        {"frame cut short at the start",
         join({a, std::vector<uint8_t>(a.begin(), a.begin() + 200), a, a, a}), 3, 617},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MpegFrameSync sync;
        const auto frames = cut(c.stream, 256, &sync);
        EXPECT_EQ(frames.size(), c.frames);
        for (const auto& f : frames) {
            EXPECT_EQ(f.size(), a.size());
            if (c.allClean) {
                EXPECT_EQ(f, a);
            }
        }
        EXPECT_EQ(sync.skipped(), c.skipped);
    }
}

// A false frame before the stream is not taken, and does not lock it out.
TEST(MpegFrameSync, AFalseFirstFrameIsNotTaken) {
    const std::vector<uint8_t> mono22k = frame(0xF3, 0x80, 0xC4);
    const std::vector<uint8_t> a = frame();
    MpegFrameSync sync;
    const auto frames = cut(join({mono22k, std::vector<uint8_t>(30, 'j'), a, a, a}), 1000, &sync);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], a);
    EXPECT_EQ(sync.skipped(), mono22k.size() + 30);
}

}  // namespace
