/*
 * Decodes APE packets on several threads and returns the frames in file order. next, on the
 * caller's thread, reads packets ahead into a queue of jobs; each worker, with a codec context of
 * its own, takes the first queued job and marks it done when decoded. next waits for the front job
 * alone, so the order holds whichever worker finishes first. lock_ guards the queue and the job
 * states, and changed_ wakes both sides.
 */
#include "formats/ape/ape_frame_decoders.h"

#include <algorithm>

#include "formats/ape/ape_constants.h"
#include "util/ffmpeg_api.h"

// On success the caller owns *context and frees it; on failure it is null. Without checked, the
// decoder keeps its default options, so it ignores the CRC setting made below and may return a
// frame in several pieces.
int openApeDecoder(const FfmpegApi& ffmpeg, const AVCodecParameters* par, bool checked,
                   AVCodecContext** context) {
    *context = nullptr;
    const AVCodec* decoder = ffmpeg.avcodec_find_decoder(AV_CODEC_ID_APE);
    if (decoder == nullptr) {
        return APE_ERROR_INVALID_INPUT_FILE;
    }
    AVCodecContext* opened = ffmpeg.avcodec_alloc_context3(decoder);
    if (opened == nullptr) {
        return APE_ERROR_INSUFFICIENT_MEMORY;
    }
    int result = ffmpeg.avcodec_parameters_to_context(opened, par);
    if (result >= 0 && checked) {
        // A frame that fails its CRC is an error, and a frame is decoded in
        // one piece, so that no block of a damaged frame is ever delivered.
        opened->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
        AVDictionary* options = nullptr;
        ffmpeg.av_dict_set(&options, "max_samples", "all", 0);
        result = ffmpeg.avcodec_open2(opened, decoder, &options);
        // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed
        // whether the open worked or not.
        ffmpeg.av_dict_free(&options);
    } else if (result >= 0) {
        result = ffmpeg.avcodec_open2(opened, decoder, nullptr);
    }
    if (result < 0) {
        ffmpeg.avcodec_free_context(&opened);
        return APE_ERROR_INVALID_INPUT_FILE;
    }
    *context = opened;
    return APE_SUCCESS;
}

// Starts one worker at once, so a decoder that cannot open shows up as null here; readAhead adds
// the others as packets queue up.
std::unique_ptr<ApeFrameDecoders> ApeFrameDecoders::create(const FfmpegApi& ffmpeg,
                                                           const AVCodecParameters* par,
                                                           uint32_t threads, PacketSource source) {
    std::unique_ptr<ApeFrameDecoders> decoders(
        new ApeFrameDecoders(ffmpeg, par, threads, std::move(source)));
    return decoders->startWorker() ? std::move(decoders) : nullptr;
}

ApeFrameDecoders::ApeFrameDecoders(const FfmpegApi& ffmpeg, const AVCodecParameters* par,
                                   uint32_t threads, PacketSource source)
    : ffmpeg_(ffmpeg), par_(par), maxThreads_(std::max(1u, threads)), source_(std::move(source)) {}

ApeFrameDecoders::~ApeFrameDecoders() {
    {
        // Set under the lock so that a worker between its test and its wait cannot miss the
        // wake-up. The joins come before anything is freed, because a worker may still be decoding
        // with its context and job.
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    for (AVCodecContext*& context : contexts_) {
        ffmpeg().avcodec_free_context(&context);
    }
    for (const std::unique_ptr<Job>& job : jobs_) {
        release(*job);
    }
}

bool ApeFrameDecoders::startWorker() {
    AVCodecContext* context = nullptr;
    if (openApeDecoder(ffmpeg_, par_, true, &context) != APE_SUCCESS) {
        return false;
    }
    try {
        // Stored before the thread starts, so the destructor frees the context even if the thread
        // cannot be created.
        contexts_.push_back(context);
    } catch (...) {
        ffmpeg().avcodec_free_context(&context);
        return false;
    }
    try {
        workers_.emplace_back(&ApeFrameDecoders::work, this, context);
    } catch (...) {
        return false;  // the context is freed with the others
    }
    return true;
}

// A frame slot already taken by next holds the caller's previous frame, which is freed here with
// the rest.
void ApeFrameDecoders::release(Job& job) const {
    ffmpeg().av_packet_free(&job.packet);
    for (AVFrame*& frame : job.frames) {
        ffmpeg().av_frame_free(&frame);
    }
    job.frames.clear();
}

bool ApeFrameDecoders::readAhead() {
    auto job = std::make_unique<Job>();
    job->packet = ffmpeg().av_packet_alloc();
    // The packet is read without the lock, so workers keep decoding during file access. The end of
    // the file or an error becomes a job that is already done; queued last, it is reported after
    // the frames of earlier packets.
    int result = job->packet == nullptr ? APE_ERROR_INSUFFICIENT_MEMORY : source_(job->packet);
    if (result != 0) {
        ffmpeg().av_packet_free(&job->packet);
        job->result = result;
        job->state = Job::State::Done;
        readEnded_ = true;
    }
    size_t waiting = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(std::move(job));
        waiting = static_cast<size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const auto& j) {
            return j->state == Job::State::Queued;
        }));
    }
    changed_.notify_all();
    // A worker more while packets wait for one.
    if (workers_.size() < maxThreads_ && waiting > 0 && workers_.size() < jobs_.size()) {
        startWorker();
    }
    return !readEnded_;
}

int ApeFrameDecoders::next(AVFrame*& frame) {
    for (;;) {
        // Keeps one job more than there are threads: with 4 threads, reading goes on until 5 jobs
        // are queued.
        while (!readEnded_ && jobs_.size() <= maxThreads_ && readAhead()) {
        }
        std::unique_lock<std::mutex> hold(lock_);
        if (jobs_.empty()) {
            return 1;
        }
        // The reference holds during the wait, since only this thread removes jobs.
        Job& job = *jobs_.front();
        changed_.wait(hold, [&job] { return job.state == Job::State::Done; });
        if (job.taken < job.frames.size()) {
            // The caller's old frame goes with the job.
            std::swap(frame, job.frames[job.taken++]);
            return 0;
        }
        if (job.result != 0) {
            return job.result;  // stays at the front: every later call gives it
        }
        std::unique_ptr<Job> done = std::move(jobs_.front());
        jobs_.pop_front();
        // Unlocked first, so that freeing the packet and frames does not hold up the workers.
        hold.unlock();
        release(*done);
    }
}

void ApeFrameDecoders::work(AVCodecContext* context) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        Job* job = nullptr;
        changed_.wait(hold, [this, &job] {
            const auto queued = std::find_if(jobs_.begin(), jobs_.end(), [](const auto& j) {
                return j->state == Job::State::Queued;
            });
            job = queued != jobs_.end() ? queued->get() : nullptr;
            return stopping_ || job != nullptr;
        });
        if (stopping_) {
            return;
        }
        // Marked under the lock, so no other worker picks the same job. Until it is done, next
        // neither reads its frames nor removes it, which lets decode run unlocked.
        job->state = Job::State::Decoding;
        hold.unlock();
        decode(context, *job);
        hold.lock();
        job->state = Job::State::Done;
        changed_.notify_all();
    }
}

// A context sees only some of the file's packets, so this relies on each one decoding without
// those before it.
void ApeFrameDecoders::decode(AVCodecContext* context, Job& job) const {
    int ret = ffmpeg().avcodec_send_packet(context, job.packet);
    if (ret < 0) {
        job.result = APE_ERROR_INVALID_INPUT_FILE;
        return;
    }
    for (;;) {
        AVFrame* frame = ffmpeg().av_frame_alloc();
        if (frame == nullptr) {
            job.result = APE_ERROR_INSUFFICIENT_MEMORY;
            return;
        }
        ret = ffmpeg().avcodec_receive_frame(context, frame);
        if (ret != 0) {
            ffmpeg().av_frame_free(&frame);
            // EAGAIN is the normal finish: the packet is used up and the context is ready for
            // another.
            if (ret != AVERROR(EAGAIN)) {
                job.result = ret == AVERROR(EIO) ? APE_ERROR_IO_READ : APE_ERROR_INVALID_INPUT_FILE;
            }
            return;
        }
        job.frames.push_back(frame);
    }
}
