// Prototype: one MP3 encoded in pieces on several threads and joined.
//   mp3_join IN.raw CHANNELS RATE MODE PIECES OUT.mp3 [JOINS.txt]
// IN.raw is 16-bit little-endian interleaved PCM; MODE is cbr128 or v2.
// PIECES 1 is the plain one-encoder file; fewer pieces are used where one
// would be shorter than twice its overlap. Each later piece starts kWarmup
// frames before its nominal start; the join frame is chosen among kChoices
// frames after it where both encoders chose the same block type for the
// granule before the join and the next piece's first main data fits in the
// free bytes the earlier piece left. The frames are then re-packed: every
// frame's main data is placed as early as the stream allows and its
// main_data_begin rewritten; a frame whose data still does not fit gets the
// next higher bit rate. The LAME tag frame of the first piece is rewritten
// for the whole stream. JOINS.txt receives the joins' frame numbers.
// Prints seconds, joins, frames raised and the choices made on stderr.
#include <lame/lame.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWarmup = 8;     // frames a piece encodes before its first join candidate
constexpr int kChoices = 24;   // join candidates
constexpr int kLookahead = 4;  // frames an earlier piece encodes past its last candidate

const int kBitrates1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const int kBitrates2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
const int kRates[3] = {44100, 48000, 32000};

struct BitReader {
    const uint8_t* p;
    size_t bit = 0;
    uint32_t get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        return v;
    }
};

struct Frame {
    std::vector<uint8_t> head;  // header and side information
    int mpeg1 = 1, rateIndex = 0, bitrateIndex = 0, padding = 0, channels = 2, sideSize = 0;
    int mainDataBegin = 0, blockType[2][2] = {};  // [granule][channel]
    uint32_t mainBits = 0;
    std::vector<uint8_t> mainData;  // this frame's main data bytes
    int samples() const { return mpeg1 ? 1152 : 576; }
};

int frameBytes(int mpeg1, int rateIndex, int bitrateIndex, int padding) {
    int rate = kRates[rateIndex] >> (mpeg1 ? 0 : 1);
    int kbps = (mpeg1 ? kBitrates1 : kBitrates2)[bitrateIndex];
    return (mpeg1 ? 144000 : 72000) * kbps / rate + padding;
}

// Splits an encoder's output into frames with their main data; with
// skipFirst, past the tag frame at its start.
std::vector<Frame> parse(const std::vector<uint8_t>& s, bool skipFirst) {
    std::vector<Frame> frames;
    std::vector<uint8_t> stream;  // main data slots, concatenated
    std::vector<size_t> slotStart;
    size_t pos = 0;
    while (pos + 4 <= s.size()) {
        const uint8_t* h = &s[pos];
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
            fprintf(stderr, "lost sync at %zu\n", pos);
            exit(1);
        }
        Frame f;
        f.mpeg1 = (h[1] >> 3) & 1;
        bool crc = !(h[1] & 1);
        f.bitrateIndex = h[2] >> 4;
        f.rateIndex = (h[2] >> 2) & 3;
        int padding = f.padding = (h[2] >> 1) & 1;
        f.channels = (h[3] >> 6) == 3 ? 1 : 2;
        int size = frameBytes(f.mpeg1, f.rateIndex, f.bitrateIndex, padding);
        if (crc) {
            fprintf(stderr, "CRC frames not handled\n");
            exit(1);
        }
        f.sideSize = f.mpeg1 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17);
        const uint8_t* side = h + 4;
        if (skipFirst && frames.empty() && pos == 0) {
            pos += size;
            continue;
        }
        BitReader br{side};
        f.mainDataBegin = br.get(f.mpeg1 ? 9 : 8);
        br.get(f.mpeg1 ? (f.channels == 1 ? 5 : 3) : (f.channels == 1 ? 1 : 2));
        if (f.mpeg1)
            br.get(4 * f.channels);
        for (int gr = 0; gr < (f.mpeg1 ? 2 : 1); ++gr) {
            for (int ch = 0; ch < f.channels; ++ch) {
                f.mainBits += br.get(12);
                br.get(9 + 8 + (f.mpeg1 ? 4 : 9));
                if (br.get(1)) {
                    f.blockType[gr][ch] = br.get(2);
                    br.get(1 + 10 + 9);
                } else {
                    br.get(15 + 4 + 3);
                }
                br.get(f.mpeg1 ? 3 : 2);
            }
        }
        f.head.assign(h, h + 4 + f.sideSize);
        slotStart.push_back(stream.size());
        stream.insert(stream.end(), h + 4 + f.sideSize, h + size);
        frames.push_back(std::move(f));
        pos += size;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        size_t start = slotStart[i] - frames[i].mainDataBegin;
        size_t bytes = (frames[i].mainBits + 7) / 8;
        frames[i].mainData.assign(stream.begin() + start, stream.begin() + start + bytes);
    }
    return frames;
}

struct Piece {
    size_t firstFrame = 0;  // global frame number of its frame 0
    size_t endFrame = 0;    // input fed up to this frame's end (or the file's end)
    std::vector<uint8_t> tag;
    std::vector<Frame> frames;
};

lame_t makeEncoder(int channels, int rate, const std::string& mode, bool tag) {
    lame_t g = lame_init();
    lame_set_in_samplerate(g, rate);
    lame_set_num_channels(g, channels);
    lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
    if (mode == "v2") {
        lame_set_VBR(g, vbr_mtrh);
        lame_set_VBR_q(g, 2);
    } else {
        lame_set_VBR(g, vbr_off);
        lame_set_brate(g, 128);
    }
    lame_set_bWriteVbrTag(g, tag ? 1 : 0);
    if (lame_init_params(g) < 0) {
        fprintf(stderr, "lame_init_params failed\n");
        exit(1);
    }
    return g;
}

void encodePiece(const int16_t* pcm, size_t totalSamples, int channels, int rate,
                 const std::string& mode, Piece& piece, bool wantTag, int frameSamples) {
    lame_t g = makeEncoder(channels, rate, mode, wantTag);
    size_t begin = piece.firstFrame * frameSamples;
    size_t end = std::min(totalSamples, piece.endFrame * frameSamples);
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(1 << 16);
    const size_t chunk = 8192;
    for (size_t at = begin; at < end; at += chunk) {
        int n = static_cast<int>(std::min(chunk, end - at));
        const int16_t* p = pcm + at * channels;
        int got = channels == 2
                      ? lame_encode_buffer_interleaved(g, const_cast<short*>(p), n, buf.data(),
                                                       static_cast<int>(buf.size()))
                      : lame_encode_buffer(g, p, p, n, buf.data(), static_cast<int>(buf.size()));
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    }
    int got = lame_encode_flush(g, buf.data(), static_cast<int>(buf.size()));
    out.insert(out.end(), buf.begin(), buf.begin() + got);
    piece.frames = parse(out, wantTag);
    if (wantTag) {
        piece.tag.resize(lame_get_lametag_frame(g, nullptr, 0));
        lame_get_lametag_frame(g, piece.tag.data(), piece.tag.size());
        if (piece.tag.empty()) {
            fprintf(stderr, "no tag frame\n");
            exit(1);
        }
    }
    lame_close(g);
}

uint16_t crc16(const uint8_t* p, size_t n, uint16_t crc = 0) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = v >> 24, p[1] = v >> 16, p[2] = v >> 8, p[3] = v;
}

// Lays out the frames' main data as early as the stream allows, raising a
// frame's bit rate where its data does not fit, and writes the stream.
std::vector<uint8_t> pack(std::vector<Frame>& frames, int* raised) {
    std::vector<uint8_t> out;
    size_t used = 0;       // main data bytes so far (stream coordinate)
    size_t slotStart = 0;  // this frame's slot start (stream coordinate)
    std::vector<uint8_t> stream;
    std::vector<size_t> slots;
    for (Frame& f : frames) {
        int maxBack = f.mpeg1 ? 511 : 255;
        size_t start = std::max(used, slotStart > size_t(maxBack) ? slotStart - maxBack : 0);
        size_t bytes = f.mainData.size();
        auto slotBytes = [&] {
            return frameBytes(f.mpeg1, f.rateIndex, f.bitrateIndex, f.padding) - 4 - f.sideSize;
        };
        int slot = slotBytes();
        if (start + bytes > slotStart + slot)
            ++*raised;
        while (start + bytes > slotStart + slot) {
            if (!f.padding) {
                f.padding = 1;
            } else if (f.bitrateIndex < 14) {
                ++f.bitrateIndex;
            } else {
                fprintf(stderr, "frame does not fit at the highest bit rate\n");
                exit(1);
            }
            slot = slotBytes();
        }
        f.mainDataBegin = static_cast<int>(slotStart - start);
        f.head[2] = (f.head[2] & 0x0D) | (f.bitrateIndex << 4) | (f.padding << 1);
        // main_data_begin: the first 9 (8) bits of the side information.
        if (f.mpeg1) {
            f.head[4] = f.mainDataBegin >> 1;
            f.head[5] = (f.head[5] & 0x7F) | ((f.mainDataBegin & 1) << 7);
        } else {
            f.head[4] = f.mainDataBegin;
        }
        stream.resize(slotStart + slot, 0);
        std::copy(f.mainData.begin(), f.mainData.end(), stream.begin() + start);
        used = start + bytes;
        slots.push_back(slotStart);
        slotStart += slot;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        out.insert(out.end(), frames[i].head.begin(), frames[i].head.end());
        size_t end = i + 1 < frames.size() ? slots[i + 1] : stream.size();
        out.insert(out.end(), stream.begin() + slots[i], stream.begin() + end);
    }
    return out;
}

// Rewrites lame's tag frame for a stream of audio bytes and frame offsets.
void retag(std::vector<uint8_t>& tag, const std::vector<uint8_t>& audio,
           const std::vector<size_t>& offsets, size_t samples, int frameSamples) {
    int mpeg1 = (tag[1] >> 3) & 1;
    int channels = (tag[3] >> 6) == 3 ? 1 : 2;
    size_t at = 4 + (mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17));
    uint8_t* x = &tag[at];
    size_t frames = offsets.size();
    size_t total = tag.size() + audio.size();
    put32(x + 8, static_cast<uint32_t>(frames));
    put32(x + 12, static_cast<uint32_t>(total));
    for (int i = 0; i < 100; ++i) {
        size_t f = static_cast<size_t>(i * frames / 100.0);
        double pos = static_cast<double>(tag.size() + offsets[std::min(f, frames - 1)]);
        int v = static_cast<int>(256.0 * pos / total);
        x[16 + i] = static_cast<uint8_t>(std::min(v, 255));
    }
    uint8_t* l = x + 120;  // LAME extension
    int delay = (l[21] << 4) | (l[22] >> 4);
    long padding = static_cast<long>(frames) * frameSamples - delay - static_cast<long>(samples);
    l[22] = static_cast<uint8_t>((l[22] & 0xF0) | ((padding >> 8) & 0x0F));
    l[23] = static_cast<uint8_t>(padding & 0xFF);
    put32(l + 28, static_cast<uint32_t>(total));
    uint16_t music = crc16(audio.data(), audio.size());
    l[32] = music >> 8, l[33] = music & 0xFF;
    uint16_t crc = crc16(tag.data(), at + 120 + 34);
    l[34] = crc >> 8, l[35] = crc & 0xFF;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: mp3_join IN.raw CHANNELS RATE MODE PIECES OUT.mp3 [JOINS]\n");
        return 2;
    }
    int channels = atoi(argv[2]), rate = atoi(argv[3]);
    std::string mode = argv[4];
    int pieces = atoi(argv[5]);
    FILE* in = fopen(argv[1], "rb");
    if (in == nullptr)
        return 1;
    std::vector<int16_t> pcm;
    int16_t buf[65536];
    size_t n;
    while ((n = fread(buf, 2, 65536, in)) > 0)
        pcm.insert(pcm.end(), buf, buf + n);
    fclose(in);
    size_t samples = pcm.size() / channels;
    int frameSamples = rate >= 32000 ? 1152 : 576;

    auto t0 = std::chrono::steady_clock::now();
    size_t totalFrames = (samples + frameSamples - 1) / frameSamples;
    // Each piece at least twice as long as its overlap.
    pieces = static_cast<int>(std::clamp<size_t>(
        totalFrames / (2 * (kWarmup + kChoices + kLookahead)), 1, static_cast<size_t>(pieces)));
    std::vector<Piece> parts(pieces);
    for (int k = 0; k < pieces; ++k) {
        size_t nominal = totalFrames * k / pieces;
        parts[k].firstFrame = k == 0 ? 0 : std::max<size_t>(nominal, kWarmup) - kWarmup;
        size_t next = totalFrames * (k + 1) / pieces;
        parts[k].endFrame = k + 1 == pieces ? totalFrames + 1 : next + kChoices + kLookahead;
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < pieces; ++k)
        threads.emplace_back([&, k] {
            encodePiece(pcm.data(), samples, channels, rate, mode, parts[k], k == 0, frameSamples);
        });
    for (auto& t : threads)
        t.join();
    auto t1 = std::chrono::steady_clock::now();

    // Joins: frames [prev cut, M) from piece k, then piece k+1 from M.
    std::vector<Frame> joined;
    std::vector<size_t> joins;
    int matched = 0, fits = 0;
    size_t from = 0;  // global frame where piece k's kept frames start
    for (int k = 0; k < pieces; ++k) {
        Piece& p = parts[k];
        size_t until = p.firstFrame + p.frames.size();
        if (k + 1 < pieces) {
            Piece& q = parts[k + 1];
            size_t first = q.firstFrame + kWarmup, last = first + kChoices;
            long best = -1, bestScore = 1 << 30;
            for (size_t m = first; m < last; ++m) {
                const Frame& a = p.frames[m - 1 - p.firstFrame];
                const Frame& b = q.frames[m - 1 - q.firstFrame];
                bool same = true;
                for (int ch = 0; ch < a.channels; ++ch) {
                    int gr = a.mpeg1 ? 1 : 0;
                    same = same && a.blockType[gr][ch] == b.blockType[gr][ch];
                }
                int deficit = q.frames[m - q.firstFrame].mainDataBegin -
                              p.frames[m - p.firstFrame].mainDataBegin;
                int score = (same ? 0 : 100000) + std::max(deficit, 0);
                if (score < bestScore)
                    bestScore = score, best = static_cast<long>(m);
                if (score == 0)
                    break;
            }
            matched += bestScore < 100000;
            fits += bestScore == 0;
            until = static_cast<size_t>(best);
            joins.push_back(until);
        }
        for (size_t m = from; m < until; ++m)
            joined.push_back(p.frames[m - p.firstFrame]);
        from = until;
    }
    int raised = 0;
    std::vector<uint8_t> audio = pack(joined, &raised);
    std::vector<size_t> offsets;
    for (size_t pos = 0, i = 0; i < joined.size(); ++i) {
        offsets.push_back(pos);
        pos += frameBytes(joined[i].mpeg1, joined[i].rateIndex, joined[i].bitrateIndex,
                          joined[i].padding);
    }
    std::vector<uint8_t> tag = parts[0].tag;
    std::vector<uint8_t> before = tag;
    retag(tag, audio, offsets, samples, frameSamples);
    auto t2 = std::chrono::steady_clock::now();

    if (getenv("JOIN_DEBUG"))
        for (size_t i = 0; i < tag.size(); ++i)
            if (tag[i] != before[i])
                fprintf(stderr, "tag byte %zu: %d -> %d\n", i, before[i], tag[i]);
    FILE* out = fopen(argv[6], "wb");
    fwrite(tag.data(), 1, tag.size(), out);
    fwrite(audio.data(), 1, audio.size(), out);
    fclose(out);
    if (argc > 7) {
        FILE* j = fopen(argv[7], "w");
        for (size_t m : joins)
            fprintf(j, "%zu\n", m);
        fclose(j);
    }
    fprintf(stderr,
            "encode %.3f s, join %.3f s, frames %zu, joins %zu, block types matched %d, data "
            "fitted %d, frames raised %d, tag %s\n",
            std::chrono::duration<double>(t1 - t0).count(),
            std::chrono::duration<double>(t2 - t1).count(), joined.size(), joins.size(), matched,
            fits, raised,
            pieces == 1 ? (tag == before ? "as lame's" : "DIFFERS from lame's") : "rewritten");
    return 0;
}
