#include "export/ParallelRenderer.h"

#include "pelorin/platform/core/ThreadStart.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace lirvo::export_detail {

namespace {

// Workers at most: beyond this the encoder, not the compositing, sets the pace, and each worker keeps
// a few pictures of the output's size.
constexpr int kMaxWorkers = 8;
// Pictures a worker holds at once, at most: two sources of a transition, its own, one finished and
// waiting for the encoder.
constexpr std::int64_t kPicturesPerWorker = 4;
// Bytes those pictures may take for all workers together: at 1080p the cores decide, 4K takes six
// workers, 8K one.
constexpr std::int64_t kPictureBudget = std::int64_t(768) << 20;
// Frames claimed ahead of the one the encoder wants, beyond one a worker: enough that a worker never
// waits for the encoder while a slow frame holds up the next in order.
constexpr std::int64_t kSpareFrames = 2;
// A shared reader left unused for this many frames is closed; a clip used again later reopens one.
constexpr std::int64_t kReaderIdleFrames = 30;
// How often a waiting `take` looks at the cancel flag, which nothing signals.
constexpr auto kCancelPoll = std::chrono::milliseconds(5);

} // namespace

int ParallelRenderer::workersFor(int cores, int width, int height)
{
    const std::int64_t perWorker = kPicturesPerWorker * 4 * std::int64_t(std::max(width, 1)) * std::max(height, 1);
    return int(std::clamp<std::int64_t>(std::min<std::int64_t>(cores, kPictureBudget / perWorker), 1, kMaxWorkers));
}

ParallelRenderer::ParallelRenderer(MediaPool& media, Job job)
    : media_(media), job_(std::move(job)), window_(std::max(job_.workers, 1) + kSpareFrames),
      own_(makeCpuCompositor(media)), inOrder_(makeCpuCompositor(media))
{
    own_->setSequences(job_.sequences);
    inOrder_->setSequences(job_.sequences);
    const int workers = std::clamp(job_.workers, 1, kMaxWorkers);
    for (int i = 0; i < workers; ++i) {
        compositors_.push_back(makeCpuCompositor(media_));
        compositors_.back()->setSequences(job_.sequences);
    }
    try {
        for (int i = 0; i < workers; ++i) {
            CpuCompositor* compositor = compositors_[std::size_t(i)].get();
            threads_.push_back(pelorin::startThread([this, compositor] { work(*compositor); }));
        }
    } catch (const std::system_error&) {
        // The workers that did start carry the job; with none, `take` composites each frame itself.
    }
}

ParallelRenderer::~ParallelRenderer()
{
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void ParallelRenderer::skipTo(std::int64_t index)
{
    {
        const std::lock_guard guard(lock_);
        wanted_ = std::max(wanted_, index);
        finished_.erase(finished_.begin(), finished_.lower_bound(wanted_));
    }
    changed_.notify_all();
}

pelorin::Image ParallelRenderer::take(std::int64_t index)
{
    const std::int64_t frame = job_.firstFrame + index;
    const FrameRequest request = job_.request;
    if (threads_.empty() || index >= job_.count)
        return own_->render(*job_.sequence, frame, job_.width, job_.height, request);
    Slot slot;
    {
        std::unique_lock guard(lock_);
        wanted_ = std::max(wanted_, index);
        finished_.erase(finished_.begin(), finished_.lower_bound(wanted_));
        changed_.notify_all();
        for (;;) {
            if (isCancelled())
                return {};
            if (finished_.find(index) != finished_.end())
                break;
            changed_.wait_for(guard, kCancelPoll);
        }
        slot = std::move(finished_.at(index));
        finished_.erase(index);
        wanted_ = index + 1;
    }
    changed_.notify_all();
    if (slot.thrown)
        std::rethrow_exception(slot.thrown);
    if (slot.skipped)
        return own_->render(*job_.sequence, frame, job_.width, job_.height, request);
    return slot.picture;
}

void ParallelRenderer::work(CpuCompositor& compositor)
{
    for (;;) {
        std::int64_t index = 0;
        bool wanted = false;
        {
            std::unique_lock guard(lock_);
            changed_.wait(guard, [&] { return stopping_ || nextClaim_ >= job_.count || nextClaim_ < wanted_ + window_; });
            if (stopping_ || nextClaim_ >= job_.count || isCancelled())
                return;
            index = nextClaim_++;
            wanted = index >= wanted_;
        }
        const std::int64_t frame = job_.firstFrame + index;
        Slot slot;
        std::vector<SourceRequest> requests;
        bool splits = true; // whether the frame's decoding can be split from its compositing
        try {
            slot.skipped = wanted && job_.skips && job_.skips(frame);
            if (wanted && !slot.skipped)
                requests = compositor.sourceRequests(*job_.sequence, frame, job_.width, job_.height, splits);
        } catch (...) {
            slot.thrown = std::current_exception();
        }
        const bool composites = wanted && !slot.skipped && !slot.thrown;

        {
            std::unique_lock guard(lock_);
            changed_.wait(guard, [&] { return stopping_ || turn_ == index; });
            if (stopping_)
                return;
        }
        std::vector<Decoded> decoded;
        try {
            if (composites && !splits)
                slot.picture = inOrder_->render(*job_.sequence, frame, job_.width, job_.height, job_.request);
            else if (!slot.thrown)
                decoded = decode(requests, index);
        } catch (...) {
            slot.thrown = std::current_exception();
        }
        {
            const std::lock_guard guard(lock_);
            turn_ = index + 1;
        }
        changed_.notify_all();
        if (!wanted)
            continue;

        if (composites && splits && !slot.thrown) {
            std::vector<DecodedSource> sources;
            const std::int64_t before = compositor.undecodedRequests();
            try {
                for (Decoded& d : decoded) {
                    if (d.planes)
                        d.source.picture = pelorin::imageOfYuvFrame(*d.planes, d.size.width, d.size.height);
                    d.planes.reset();
                    sources.push_back(std::move(d.source));
                }
                compositor.setDecodedSources(&sources);
                slot.picture = compositor.render(*job_.sequence, frame, job_.width, job_.height, job_.request);
            } catch (...) {
                slot.thrown = std::current_exception();
            }
            compositor.setDecodedSources(nullptr);
            decodedByCompositors_ += compositor.undecodedRequests() - before;
        }
        decoded.clear();
        {
            const std::lock_guard guard(lock_);
            if (index >= wanted_)
                finished_[index] = std::move(slot);
        }
        changed_.notify_all();
    }
}

std::vector<ParallelRenderer::Decoded> ParallelRenderer::decode(const std::vector<SourceRequest>& requests,
                                                                std::int64_t index)
{
    std::vector<Decoded> decoded;
    const int colourMode = static_cast<int>(job_.sequence->colour);
    for (const SourceRequest& request : requests) {
        const Clip& clip = *request.clip;
        auto [it, added] = readers_.try_emplace(clip.id);
        SharedReader& shared = it->second;
        if (added)
            shared.reader = media_.openReader(clip.media, false);
        shared.lastUsed = index;
        // Without a reader the compositor tries its own, and says why it has none.
        if (!shared.reader)
            continue;
        pelorin::VideoReader& reader = *shared.reader;
        reader.setOptions(readerOptionsFor(reader, false, colourMode));
        Decoded d;
        d.source = {clip.id, request.seconds, request.width, request.height, {}};
        const double t = heldSourceTime(reader, request.seconds);
        // Only a picture at the colour mode's own transfer is the planes' conversion.
        if (colourMode == 0)
            d.planes = reader.yuvFrameAt(t);
        if (d.planes) {
            d.size = reader.fitSize(request.width, request.height);
        } else {
            d.source.picture = reader.frameAt(t, request.width, request.height);
            if (!d.source.picture.isValid() && reader.duration > 0.0)
                d.source.picture = reader.frameAt(lastShownFrameTime(reader), request.width, request.height);
        }
        decoded.push_back(std::move(d));
        ++decodedAhead_;
    }
    for (auto it = readers_.begin(); it != readers_.end();)
        it = it->second.lastUsed < index - kReaderIdleFrames ? readers_.erase(it) : std::next(it);
    return decoded;
}

} // namespace lirvo::export_detail
