// Prototype: one Ogg Vorbis stream encoded in pieces on several threads and
// joined.
//   ogg_join IN.raw CHANNELS RATE QUALITY PIECES OUT.ogg [JOINS.txt]
// IN.raw is 16-bit little-endian interleaved PCM. Fewer pieces are used where
// one would be shorter than twice its overlap. Each later piece starts
// kWarmup long blocks before its nominal start, at a multiple of the long
// block's hop. The join is the first packet of the next piece, among the
// candidates after its warm-up, whose previous packet ends at the same sample
// with the same block size in both pieces (so the windows that overlap at the
// join have the same shapes). Where there is none, the next piece is encoded
// again from a start whose block decisions meet the earlier piece's, and
// failing that the earlier piece goes on through it. The packets are then
// written with the first piece's headers and granule positions counted from
// the file's start.
// JOINS.txt receives the joins' sample positions.
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr long kWarmup = 8;     // long hops before the first candidate
constexpr long kChoices = 64;   // hops of candidates
constexpr long kLookahead = 8;  // hops an earlier piece encodes past them

struct Packet {
    std::vector<uint8_t> data;
    long end = 0;  // global sample this packet completes
    long block = 0;
};

struct Piece {
    long begin = 0, end = 0;  // input samples
    std::vector<std::vector<uint8_t>> headers;
    std::vector<Packet> packets;
};

// With blocksOnly, only the packets' block sizes and ends: the encoder's block
// decisions without the coding.
void encode(const int16_t* pcm, int channels, int rate, float quality, Piece& piece,
            bool blocksOnly = false) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0)
        exit(1);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_packet h[3];
    vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
    for (auto& p : h)
        piece.headers.emplace_back(p.packet, p.packet + p.bytes);
    auto drain = [&] {
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            if (blocksOnly) {
                Packet p;
                p.end = piece.begin + vb.granulepos;
                p.block = vorbis_info_blocksize(&vi, static_cast<int>(vb.W));
                piece.packets.push_back(std::move(p));
                continue;
            }
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
                Packet p;
                p.data.assign(op.packet, op.packet + op.bytes);
                p.end = piece.begin + op.granulepos;
                p.block = vorbis_packet_blocksize(&vi, &op);
                piece.packets.push_back(std::move(p));
            }
        }
    };
    for (long at = piece.begin; at < piece.end; at += 4096) {
        long n = std::min(4096L, piece.end - at);
        float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                buf[c][i] = pcm[(at + i) * channels + c] / 32768.f;
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        drain();
    }
    vorbis_analysis_wrote(&vd, 0);
    drain();
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7)
        return 2;
    int channels = atoi(argv[2]), rate = atoi(argv[3]);
    float quality = static_cast<float>(atof(argv[4]));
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
    long samples = static_cast<long>(pcm.size() / channels);
    long hop;  // half a long block
    {
        vorbis_info vi;
        vorbis_info_init(&vi);
        if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0)
            return 1;
        hop = vorbis_info_blocksize(&vi, 1) / 2;
        vorbis_info_clear(&vi);
    }

    // Each piece at least twice as long as its overlap.
    pieces = static_cast<int>(
        std::clamp<long>(samples / hop / (2 * (kWarmup + kChoices + kLookahead)), 1, pieces));
    auto t0 = std::chrono::steady_clock::now();
    std::vector<Piece> parts(pieces);
    for (int k = 0; k < pieces; ++k) {
        long nominal = samples / hop * k / pieces * hop;
        parts[k].begin = k == 0 ? 0 : std::max(0L, nominal - kWarmup * hop);
        long next = samples / hop * (k + 1) / pieces * hop;
        parts[k].end =
            k + 1 == pieces ? samples : std::min(samples, next + (kChoices + kLookahead) * hop);
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < pieces; ++k)
        threads.emplace_back([&, k] { encode(pcm.data(), channels, rate, quality, parts[k]); });
    for (auto& t : threads)
        t.join();
    auto t1 = std::chrono::steady_clock::now();

    for (int k = 1; k < pieces; ++k)
        if (parts[k].headers != parts[0].headers)
            fprintf(stderr, "piece %d: other headers\n", k);
    // Where the packets of q replace those of p: the index of q's first
    // packet and of p's first packet not kept.
    auto findJoin = [&](const Piece& p, const Piece& q, size_t& until, size_t& nextFrom) {
        long first = q.begin + kWarmup * hop, last = first + kChoices * hop;
        for (size_t j = 1; j < q.packets.size(); ++j) {
            const Packet& prev = q.packets[j - 1];
            if (prev.end < first || prev.end > last)
                continue;
            for (size_t i = 0; i + 1 < p.packets.size(); ++i)
                if (p.packets[i].end == prev.end && p.packets[i].block == prev.block &&
                    p.packets[i + 1].block == q.packets[j].block) {
                    until = i + 1, nextFrom = j;
                    return true;
                }
        }
        return false;
    };
    // A join with no common packet: the next piece again, from the first of
    // the starts a step of 64 samples apart, up to a long block earlier,
    // whose block decisions (tried without coding) meet the earlier piece's.
    // All such pieces of a round at once, up to 4 rounds.
    int retried = 0;
    for (int round = 0; round < 4; ++round) {
        std::vector<int> redo;  // the pieces encoded again
        for (int k = 0; k + 1 < pieces; ++k) {
            size_t until, nextFrom;
            if (!findJoin(parts[k], parts[k + 1], until, nextFrom))
                redo.push_back(k + 1);
        }
        std::vector<Piece> again(redo.size());
        std::vector<std::thread> workers;
        for (size_t i = 0; i < redo.size(); ++i)
            workers.emplace_back([&, i] {
                const Piece& p = parts[redo[i] - 1];
                const Piece& q = parts[redo[i]];
                Piece& piece = again[i];
                piece.begin = q.begin, piece.end = q.end;
                for (long step = 64; step <= 2 * hop; step += 64) {
                    Piece probe;
                    probe.begin = std::max(0L, q.begin - step);
                    probe.end = std::min(q.end, q.begin + (kWarmup + kChoices + 2) * hop);
                    encode(pcm.data(), channels, rate, quality, probe, true);
                    size_t until, nextFrom;
                    if (findJoin(p, probe, until, nextFrom)) {
                        piece.begin = probe.begin;
                        break;
                    }
                }
                encode(pcm.data(), channels, rate, quality, piece);
            });
        for (auto& t : workers)
            t.join();
        for (size_t i = 0; i < redo.size(); ++i)
            parts[redo[i]] = std::move(again[i]);
        retried += static_cast<int>(redo.size());
    }
    // Still none: the earlier piece encoded on through the next one's part,
    // which is dropped (the same packets up to its old end: one encoder).
    int merged = 0;
    for (int k = 0; k + 1 < pieces;) {
        size_t until, nextFrom;
        if (findJoin(parts[k], parts[k + 1], until, nextFrom)) {
            ++k;
            continue;
        }
        Piece longer;
        longer.begin = parts[k].begin, longer.end = parts[k + 1].end;
        encode(pcm.data(), channels, rate, quality, longer);
        parts[k] = std::move(longer);
        parts.erase(parts.begin() + k + 1);
        --pieces;
        ++merged;
    }
    std::vector<Packet> joined;
    std::vector<long> joins;
    size_t from = 0;
    for (int k = 0; k < pieces; ++k) {
        Piece& p = parts[k];
        size_t until = p.packets.size();
        size_t nextFrom = 0;
        if (k + 1 < pieces) {
            if (!findJoin(p, parts[k + 1], until, nextFrom)) {
                fprintf(stderr, "join %d: no packet in both pieces with the same block sizes\n", k);
                if (getenv("JOIN_DEBUG")) {
                    const Piece& q = parts[k + 1];
                    for (auto& x : p.packets)
                        if (x.end >= q.begin && x.end < q.begin + 40 * hop)
                            fprintf(stderr, "a %ld %ld\n", x.end, x.block);
                    for (auto& x : q.packets)
                        if (x.end < q.begin + 40 * hop)
                            fprintf(stderr, "b %ld %ld\n", x.end, x.block);
                }
                return 1;
            }
            joins.push_back(p.packets[until - 1].end);
        }
        for (size_t i = from; i < until; ++i)
            joined.push_back(p.packets[i]);
        from = nextFrom;
    }
    // The first piece's first audio packet completes no samples (granule 0).
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    FILE* out = fopen(argv[6], "wb");
    auto write = [&](bool flushAll) {
        ogg_page og;
        while (flushAll ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            fwrite(og.header, 1, og.header_len, out);
            fwrite(og.body, 1, og.body_len, out);
        }
    };
    long packetno = 0;
    for (int i = 0; i < 3; ++i) {
        ogg_packet op{};
        op.packet = parts[0].headers[i].data();
        op.bytes = static_cast<long>(parts[0].headers[i].size());
        op.b_o_s = i == 0;
        op.packetno = packetno++;
        ogg_stream_packetin(&os, &op);
        if (i == 2)
            write(true);
    }
    for (size_t i = 0; i < joined.size(); ++i) {
        ogg_packet op{};
        op.packet = joined[i].data.data();
        op.bytes = static_cast<long>(joined[i].data.size());
        op.granulepos = std::min(joined[i].end, samples);
        op.e_o_s = i + 1 == joined.size();
        op.packetno = packetno++;
        ogg_stream_packetin(&os, &op);
        write(false);
    }
    write(true);
    fclose(out);
    ogg_stream_clear(&os);
    auto t2 = std::chrono::steady_clock::now();
    if (argc > 7) {
        FILE* j = fopen(argv[7], "w");
        for (long m : joins)
            fprintf(j, "%ld\n", m);
        fclose(j);
    }
    fprintf(stderr,
            "encode %.3f s, join %.3f s, packets %zu, joins %zu, pieces encoded again %d, "
            "pieces merged into the one before %d\n",
            std::chrono::duration<double>(t1 - t0).count(),
            std::chrono::duration<double>(t2 - t1).count(), joined.size(), joins.size(), retried,
            merged);
    return 0;
}
