/*
 * Fills the render cache ahead of playback and keeps the frame keys that say which picture belongs
 * to which frame. The job walks its range on a worker thread, asks for each frame's key and
 * renders those the cache lacks; its owner follows it through atomics. The index serves repeated
 * lookups: ask isStale(), call rebuild() if it says so, then query frames. Its answers are
 * memoised per frame and dropped together at the next rebuild.
 */
#include "editor/RenderCacheJob.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "base/Log.h"
#include "media/RenderCache.h"
#include "media/RenderKey.h"
#include "pelorin/core/Logger.h"
#include "pelorin/platform/core/FileSystem.h"
#include "render/gpu/AnyCompositor.h"

#include <algorithm>
#include <memory>
#include <system_error>

namespace lirvo {

namespace {
// As the export renders: full quality, final frame, no transparency kept.
constexpr FrameRequest kCacheRequest{1, 1, 0};
} // namespace

// The sequences and the cache are kept alive by the worker's shared pointers, but the media pool
// is captured by reference and must outlive the job.
RenderCacheJob::RenderCacheJob(std::shared_ptr<const Sequence> sequence,
                               std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences,
                               std::shared_ptr<RenderCache> cache, Range range, MediaPool& media, bool preferGpu)
{
    try {
        worker_ = pelorin::startThread([this, sequence = std::move(sequence), sequences = std::move(sequences),
                               cache = std::move(cache), range, &media, preferGpu]() mutable {
            // A frame that throws ends the job, not the program; the frames stored so far stay.
            try {
                run(std::move(sequence), std::move(sequences), std::move(cache), range, media, preferGpu);
            } catch (...) {
                pelorin::logCaughtException("Render job");
                // The exception skipped the line at the end of run() that sets this, and a caller
                // polling isDone() would wait forever.
                done_ = true;
            }
        });
    } catch (const std::system_error& error) {
        logMessage("Render job could not start: {}", error.what());
        // No worker exists to report the end, so it is reported here.
        done_ = true;
    }
}

RenderCacheJob::~RenderCacheJob()
{
    // Set before joining: run() looks at it between frames, so the wait lasts for the frame in
    // hand and not for the rest of the range.
    cancel_ = true;
    join();
}

void RenderCacheJob::join()
{
    // False when the thread never started or was joined already, so repeated calls do nothing.
    if (worker_.joinable())
        worker_.join();
}

void RenderCacheJob::run(std::shared_ptr<const Sequence> sequence,
                         std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences,
                         std::shared_ptr<RenderCache> cache, Range range, MediaPool& media, bool preferGpu)
{
    {
        // The enclosing block destroys the keys and the compositor before done_ is set.
        const RenderKey keys(*sequence, media, sequences.get());
        // Made at the first frame to render: a range already cached costs only its key lookups.
        std::unique_ptr<AnyCompositor> compositor;
        const double count = static_cast<double>(range.end - range.first);
        for (std::int64_t f = range.first; f < range.end && !cancel_; ++f) {
            const std::uint64_t key = keys.frameKey(f);
            // Key 0 marks a frame that is not cached; it is passed over but still counts as
            // progress. Frames sharing a key are rendered once if the first was stored.
            if (key != 0 && !cache->contains(key)) {
                if (compositor == nullptr) {
                    compositor = std::make_unique<AnyCompositor>(media, preferGpu);
                    compositor->setSequences(sequences);
                }
                const pelorin::Image picture =
                    compositor->render(*sequence, f, sequence->width, sequence->height, kCacheRequest);
                // A frame that cannot be stored stays uncached; the walk goes on.
                if (!cache->store(key, picture))
                    logMessage("Render cache: frame {} not stored", f);
                ++framesRendered_;
            }
            // For the range 100 to 110, finishing frame 104 gives 5 / 10 = 0.5. An empty range
            // never gets here, so count is not zero.
            progress_ = static_cast<float>(static_cast<double>(f - range.first + 1) / count);
        }
    }
    // Reached after a cancellation too, with progress_ left below 1 if frames remained.
    done_ = true;
}

// The pool calls back into this object, so it must outlive the index, whose destructor unregisters
// it.
RenderKeyIndex::RenderKeyIndex(MediaPool& pool) : pool_(pool) { pool_.addListener(this); }

RenderKeyIndex::~RenderKeyIndex() { pool_.removeListener(this); }

RenderKeyIndex::FileStamp RenderKeyIndex::stampOf(const std::string& path)
{
    // A missing file keeps exists false, so a LUT that appears or vanishes compares as changed.
    FileStamp stamp;
    stamp.path = path;
    if (const auto status = pelorin::platform::statusOf(path, true)) {
        stamp.exists = true;
        stamp.size = status->size;
        stamp.lastWriteNs = status->lastWriteNs;
    }
    return stamp;
}

bool RenderKeyIndex::isStale(std::int64_t changeCount, double now)
{
    if (keys_ == nullptr || changeCount != changeCount_ || poolChanged_)
        return true;
    if (luts_.empty() || now - lastLutCheck_ < kLutCheckSeconds)
        return false;
    // Noted whatever the outcome: after a check at 10.0, a call at 10.1 skips the files and one at
    // 10.3 looks again. A rewritten LUT found here must therefore be followed by rebuild(), as the
    // next call may answer false.
    lastLutCheck_ = now;
    for (const FileStamp& lut : luts_)
        if (stampOf(lut.path) != lut)
            return true;
    return false;
}

void RenderKeyIndex::rebuild(std::shared_ptr<const Sequence> sequence,
                             std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences,
                             std::int64_t changeCount, double now)
{
    // The key holds the sequences by reference: the old key goes before the copies it read.
    keys_.reset();
    sequence_ = std::move(sequence);
    sequences_ = std::move(sequences);
    // Cleared before the new key is built, so a pool change reported during the build makes the
    // index stale again.
    poolChanged_ = false;
    changeCount_ = changeCount;
    lastLutCheck_ = now;
    luts_.clear();
    // Stamps are taken before the key is built, so a LUT rewritten in between shows up at a later
    // check.
    const auto collect = [this](const Sequence& s) {
        for (const Track& track : s.video)
            for (const Clip& clip : track.clips)
                for (const Effect& effect : clip.effects)
                    if (effect.type == EffectType::lut && effect.on)
                        luts_.push_back(stampOf(effect.text));
    };
    collect(*sequence_);
    if (sequences_ != nullptr)
        for (const auto& [id, nested] : *sequences_)
            collect(nested);
    keys_ = std::make_unique<RenderKey>(*sequence_, pool_, sequences_.get());
    // A duration of 5,000,000 frames gives 4,194,304 remembered entries; a negative one gives
    // none.
    const auto frames = static_cast<std::size_t>(std::clamp<std::int64_t>(sequence_->duration(), 0, kMemoFrames));
    memo_.assign(frames, 0);
    known_.assign(frames, 0);
    ++rebuilds_;
}

std::uint64_t RenderKeyIndex::frameKey(std::int64_t frame)
{
    // Needs an earlier rebuild(), as keys_ is null until then.
    if (frame < 0 || static_cast<std::uint64_t>(frame) >= memo_.size())
        return keys_->frameKey(frame);
    const auto at = static_cast<std::size_t>(frame);
    // The bit tells a computed key from an empty slot, because 0 is itself a possible key.
    if ((known_[at] & kKeyKnown) == 0) {
        memo_[at] = keys_->frameKey(frame);
        known_[at] |= kKeyKnown;
    }
    return memo_[at];
}

bool RenderKeyIndex::needsRender(std::int64_t frame)
{
    if (frame < 0 || static_cast<std::uint64_t>(frame) >= known_.size())
        return keys_->needsRender(frame);
    std::uint8_t& known = known_[static_cast<std::size_t>(frame)];
    // Both answers are remembered: 2 is added for no and 6 for yes, leaving the key's own bit as
    // it was.
    if ((known & kNeedKnown) == 0)
        known |= static_cast<std::uint8_t>(kNeedKnown | (keys_->needsRender(frame) ? kNeedsRender : 0));
    return (known & kNeedsRender) != 0;
}

} // namespace lirvo
