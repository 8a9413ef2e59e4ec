/*
 * Workers claim piece indexes from a shared counter, decode without the lock, then store the PCM
 * and state under it. The caller's next() waits for the piece at delivered_, and each delivery
 * lets workers start further ahead. One condition variable serves both directions, hence
 * notify_all.
 */
#include "convert/piece_runner.h"

#include <algorithm>
#include <new>

PieceRunner::PieceRunner(size_t pieces, uint32_t threads, Factory factory)
    : factory_(std::move(factory)), ahead_(size_t{std::max(1u, threads)} + 1), pieces_(pieces) {
    const size_t count = std::min<size_t>(std::max(1u, threads), std::max<size_t>(pieces, 1));
    try {
        for (size_t i = 0; i < count; ++i) {
            workers_.emplace_back(&PieceRunner::work, this);
        }
    } catch (...) {
        // Fewer workers still finish every piece; with none, next() would wait forever.
        if (workers_.empty()) {
            throw;
        }
    }
}

PieceRunner::~PieceRunner() {
    {
        // Under the lock, the flag cannot change between a worker's test and its sleep, which
        // would lose the wake-up.
        std::lock_guard<std::mutex> hold(lock_);
        stop_.store(true);
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

PieceRunner::Next PieceRunner::next(std::vector<uint8_t>& out) {
    std::unique_lock<std::mutex> hold(lock_);
    if (delivered_ >= pieces_.size()) {
        return Next::End;
    }
    Piece& piece = pieces_[delivered_];
    changed_.wait(hold, [&piece] {
        return piece.state == Piece::State::Done || piece.state == Piece::State::Failed;
    });
    if (piece.state == Piece::State::Failed) {
        return Next::Failed;  // stays: every later call gives it too
    }
    out.swap(piece.pcm);
    // Frees the storage the caller's vector brought in through the swap.
    std::vector<uint8_t>().swap(piece.pcm);
    ++delivered_;
    hold.unlock();
    changed_.notify_all();  // a worker may start one more
    return Next::Piece;
}

void PieceRunner::work() {
    std::unique_ptr<PieceDecoder> decoder;
    try {
        decoder = factory_();
    } catch (const std::bad_alloc&) {
    }
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // With 2 threads ahead_ is 3: pieces 0 to 2 may start before any delivery, piece 3 after
        // the first.
        changed_.wait(hold, [this] {
            return stop_.load() || nextToStart_ >= pieces_.size() ||
                   nextToStart_ < delivered_ + ahead_;
        });
        if (stop_.load() || nextToStart_ >= pieces_.size()) {
            return;
        }
        const size_t index = nextToStart_++;
        Piece& piece = pieces_[index];
        piece.state = Piece::State::Running;
        hold.unlock();
        std::vector<uint8_t> pcm;
        bool decoded = false;
        try {
            // Without a decoder the worker still claims pieces and marks them Failed, so next() is
            // not left waiting.
            decoded = decoder != nullptr && decoder->decode(index, pcm, stop_);
        } catch (const std::bad_alloc&) {
        }
        hold.lock();
        piece.pcm.swap(pcm);
        piece.state = decoded ? Piece::State::Done : Piece::State::Failed;
        changed_.notify_all();
    }
}
