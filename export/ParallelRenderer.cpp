#include "export/ParallelRenderer.h"

#include "export/PassThrough.h"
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
// waiting for the encoder; and the decoded planes of the two sources, at their own size.
constexpr std::int64_t kPicturesPerWorker = 4;
constexpr std::int64_t kPlaneSetsPerWorker = 2;
// Bytes those pictures may take for all workers together: at 1080p the cores decide, 4K takes six
// workers, 8K one.
constexpr std::int64_t kPictureBudget = std::int64_t(768) << 20;
// Frames claimed ahead of the one the encoder wants, beyond one a worker: enough that a worker never
// waits for the encoder while a slow frame holds up the next in order.
constexpr std::int64_t kSpareFrames = 2;
// How often a waiting `take` looks at the cancel flag, which nothing signals.
constexpr auto kCancelPoll = std::chrono::milliseconds(5);

} // namespace

std::int64_t ParallelRenderer::bytesPerWorker(int width, int height, int sourceWidth, int sourceHeight)
{
    const std::int64_t picture = 4 * std::int64_t(std::max(width, 1)) * std::max(height, 1);
    // 8-bit 4:2:0: a byte of luma a pixel and half as much again of chroma.
    const std::int64_t planes = 3 * std::int64_t(std::max(sourceWidth, 0)) * std::max(sourceHeight, 0) / 2;
    return kPicturesPerWorker * picture + kPlaneSetsPerWorker * planes;
}

int ParallelRenderer::workersFor(int cores, int width, int height, int sourceWidth, int sourceHeight)
{
    const std::int64_t perWorker = bytesPerWorker(width, height, sourceWidth, sourceHeight);
    return int(std::clamp<std::int64_t>(std::min<std::int64_t>(cores, kPictureBudget / perWorker), 1, kMaxWorkers));
}

pelorin::VideoReader::Size ParallelRenderer::largestMovie(const Sequence& sequence, const SequenceMap* sequences,
                                                          const MediaPool& media)
{
    pelorin::VideoReader::Size largest;
    const auto look = [&](const Sequence& s) {
        for (const Track& track : s.video)
            for (const Clip& clip : track.clips) {
                if (clip.kind != ClipKind::video)
                    continue;
                const std::optional<MediaItem> item = media.find(clip.media);
                if (item && item->kind == MediaItem::video && std::int64_t(item->width) * item->height
                                                                 > std::int64_t(largest.width) * largest.height)
                    largest = {item->width, item->height};
            }
    };
    look(sequence);
    // Every sequence a nest may draw: more than the frames need, never less.
    if (sequences != nullptr)
        for (const auto& [id, nested] : *sequences)
            look(nested);
    return largest;
}

ParallelRenderer::ParallelRenderer(MediaPool& media, Job job)
    : media_(media), job_(std::move(job)), window_(std::max(job_.workers, 1) + kSpareFrames),
      own_(makeCpuCompositor(media)), inOrder_(makeCpuCompositor(media))
{
    for (CpuCompositor* compositor : {own_.get(), inOrder_.get()}) {
        compositor->setSequences(job_.sequences);
        compositor->setStillCache(stills_);
    }
    const int workers = std::clamp(job_.workers, 1, kMaxWorkers);
    for (int i = 0; i < workers; ++i) {
        compositors_.push_back(makeCpuCompositor(media_));
        compositors_.back()->setSequences(job_.sequences);
        compositors_.back()->setStillCache(stills_);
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

bool ParallelRenderer::waitForFinished(std::unique_lock<std::mutex>& guard, std::int64_t index)
{
    wanted_ = std::max(wanted_, index);
    finished_.erase(finished_.begin(), finished_.lower_bound(wanted_));
    changed_.notify_all();
    for (;;) {
        if (isCancelled())
            return false;
        if (finished_.find(index) != finished_.end())
            return true;
        changed_.wait_for(guard, kCancelPoll);
    }
}

std::shared_ptr<const pelorin::YuvFrame> ParallelRenderer::planesAt(std::int64_t index)
{
    if (threads_.empty() || index >= job_.count || !job_.passes)
        return {};
    std::shared_ptr<const pelorin::YuvFrame> planes;
    {
        std::unique_lock guard(lock_);
        if (!waitForFinished(guard, index))
            return {};
        const auto it = finished_.find(index);
        if (!it->second.planes)
            return {}; // the slot stays for `take`
        planes = std::move(it->second.planes);
        finished_.erase(it);
        wanted_ = index + 1;
    }
    changed_.notify_all();
    return planes;
}

pelorin::Image ParallelRenderer::take(std::int64_t index)
{
    const std::int64_t frame = job_.firstFrame + index;
    const FrameRequest request = job_.request;
    if (threads_.empty() || index >= job_.count) {
        ++composited_;
        return own_->render(*job_.sequence, frame, job_.width, job_.height, request);
    }
    Slot slot;
    {
        std::unique_lock guard(lock_);
        if (!waitForFinished(guard, index))
            return {};
        slot = std::move(finished_.at(index));
        finished_.erase(index);
        wanted_ = index + 1;
    }
    changed_.notify_all();
    if (slot.thrown)
        std::rethrow_exception(slot.thrown);
    // Passed-through planes asked for as a picture after all: composited here, as a skipped frame is.
    if (slot.skipped || slot.planes) {
        ++composited_;
        return own_->render(*job_.sequence, frame, job_.width, job_.height, request);
    }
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
        const Clip* passing = nullptr;
        try {
            passing = wanted && job_.passes ? job_.passes(frame) : nullptr;
            slot.skipped = wanted && !passing && job_.skips && job_.skips(frame);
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
            // Where the planes do not decode, the frame is composited from the same reader after all.
            if (passing != nullptr && !slot.thrown)
                slot.planes = passedPlanes(readers_, *passing, *job_.sequence, frame, index);
            if (slot.planes)
                readers_.closeIdle(index);
            else if (composites && !splits) {
                slot.picture = inOrder_->render(*job_.sequence, frame, job_.width, job_.height, job_.request);
                ++composited_;
            }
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

        if (composites && splits && !slot.thrown && !slot.planes) {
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
                ++composited_;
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
    SourceReaders::Want want;
    want.colourMode = static_cast<int>(job_.sequence->colour);
    want.planes = true;
    for (const SourceRequest& request : requests) {
        SourcePicture got = readers_.decode(*request.clip, request.seconds, request.width, request.height, want, index);
        // Without a reader the compositor tries its own, and says why it has none.
        if (!got.opened)
            continue;
        Decoded d;
        d.source = {request.clip->id, request.seconds, request.width, request.height, std::move(got.picture)};
        d.planes = std::move(got.planes);
        d.size = got.fitted;
        decoded.push_back(std::move(d));
        ++decodedAhead_;
    }
    readers_.closeIdle(index);
    return decoded;
}

} // namespace lirvo::export_detail
