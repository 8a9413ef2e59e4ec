// Pieces of one input decoded on several threads and handed back in order.
// Each worker thread has a decoder of its own (made on that thread by the
// factory); workers take the lowest piece not yet started, at most threads + 1
// pieces ahead of the one the caller waits for, so memory stays bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PieceDecoder {
  public:
    virtual ~PieceDecoder() = default;
    // Appends the PCM of piece `index` to out; false when the piece could
    // not be decoded exactly. Returns early, with any result, once `stop` is
    // set.
    virtual bool decode(size_t index, std::vector<uint8_t>& out, const std::atomic<bool>& stop) = 0;
};

class PieceRunner {
  public:
    // Null when the worker cannot be made.
    using Factory = std::function<std::unique_ptr<PieceDecoder>()>;
    enum class Next { Piece, End, Failed };

    // Starts up to `threads` workers (at least one) over `pieces` pieces.
    // Throws std::system_error when no thread can be started.
    PieceRunner(size_t pieces, uint32_t threads, Factory factory);
    // Stops the workers (each returns within its decoder's check of the
    // stop flag) and joins them.
    ~PieceRunner();
    PieceRunner(const PieceRunner&) = delete;
    PieceRunner& operator=(const PieceRunner&) = delete;

    // Waits for the next piece in order and swaps its PCM into out: Piece;
    // End after the last; Failed when that piece (or its worker) failed.
    Next next(std::vector<uint8_t>& out);
    // Pieces handed out so far.
    size_t delivered() const { return delivered_; }

  private:
    struct Piece {
        std::vector<uint8_t> pcm;
        enum class State { Waiting, Running, Done, Failed } state = State::Waiting;
    };

    void work();

    const Factory factory_;
    const size_t ahead_;
    std::vector<Piece> pieces_;
    size_t delivered_ = 0;
    size_t nextToStart_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};
