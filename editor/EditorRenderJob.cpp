// The render cache of the live sequence: which frames are cached or heavy, and the job rendering ahead.

#include "editor/Editor.h"
#include "base/UserFolders.h"
#include "media/RenderCache.h"
#include "media/RenderKey.h"
#include "model/io/Translate.h"

#include <cstdlib>
#include <filesystem>

namespace lirvo {

namespace {
// The timeline redraws the job's progress this often; one stamp for the whole process.
constexpr double kRenderProgressSeconds = 0.25;
// Negative means that no notice has gone out yet, so the first poll of a running job notifies at
// once.
double lastRenderProgressNotice = -1.0;
} // namespace

// The folder follows the project path, so it is worked out on each call and the cache is replaced
// once it differs. A project saved as "Film.lirvo" gets "Film Render Cache" beside it; without a
// path the environment variable wins over the user's cache folder.
std::shared_ptr<RenderCache> Editor::renderCache()
{
    std::string folder;
    if (!projectPath.isEmpty()) {
        const std::string stem = std::filesystem::path(projectPath.getPath()).stem().string();
        folder = projectPath.getParent().getChild(stem + " Render Cache").getPath();
    } else if (const char* cache = std::getenv("LIRVO_CACHE_DIR"); cache != nullptr && *cache != '\0') {
        folder = cache;
    } else {
        folder = cacheDir().getChild("Render").getPath();
    }
    if (renderCache_ == nullptr || folder != renderCacheFolder_) {
        // A running job keeps the old cache alive through its own share of it.
        renderCacheFolder_ = folder;
        renderCache_ = std::make_shared<RenderCache>(folder);
    }
    return renderCache_;
}

RenderKeyIndex& Editor::renderKeys()
{
    if (renderKeys_ == nullptr)
        renderKeys_ = std::make_unique<RenderKeyIndex>(mediaPool);
    const double now = wallClock_();
    // Keys go stale by change count or by time, so both are handed to the rebuild as the new
    // reference point. Callers get a reference into the editor's own index, and a later call may
    // rebuild it.
    if (renderKeys_->isStale(changeCount, now))
        renderKeys_->rebuild(sequenceSnapshot(), sequencesSnapshot(), changeCount, now);
    return *renderKeys_;
}

std::uint64_t Editor::frameCacheKey(std::int64_t frame) { return renderKeys().frameKey(frame); }

bool Editor::frameNeedsRender(std::int64_t frame) { return renderKeys().needsRender(frame); }

void Editor::renderInToOut()
{
    if (renderCacheJob != nullptr) {
        if (!renderCacheJob->isDone())
            return; // a render runs: the request is dropped
        renderCacheJob->join();
    }
    std::shared_ptr<RenderCache> cache = renderCache();
    RenderCacheJob::Range range;
    // An unset in point is negative and falls back to frame 0, and a negative out point means the
    // end of the sequence. In 48 with out 48 leaves nothing to render.
    range.first = sequence.in >= 1 ? sequence.in : 0;
    range.end = sequence.out >= 0 ? sequence.out : sequence.duration();
    if (range.first >= range.end)
        return;
    renderCacheJob.reset();
    renderCacheJob = std::make_unique<RenderCacheJob>(sequenceSnapshot(), sequencesSnapshot(), std::move(cache), range,
                                                      mediaPool, useGpu);
    notifyListeners(&Listener::renderCacheChanged);
}

void Editor::cancelRender()
{
    if (renderCacheJob != nullptr)
        renderCacheJob->cancel();
}

void Editor::deleteRenderFiles()
{
    renderCacheJob.reset(); // cancels and waits
    // The job has to be gone first, or a frame it was still rendering could land in the folder
    // after the clear.
    renderCache()->clear();
    notifyListeners(&Listener::renderCacheChanged);
}

void Editor::pollRenderJob()
{
    if (renderCacheJob == nullptr)
        return;
    // The end of a job is reported without regard to the interval below, so the last redraw is not
    // held back.
    if (renderCacheJob->isDone()) {
        renderCacheJob.reset();
        notifyListeners(&Listener::renderCacheChanged);
        return;
    }
    const double now = wallClock_();
    // With the last notice at 100.0, a poll at 100.1 stays quiet and one at 100.25 notifies. A
    // clock that was set back, say to 40.0, also notifies; otherwise the display would freeze
    // until the old time came round again.
    if (lastRenderProgressNotice < 0.0 || now - lastRenderProgressNotice >= kRenderProgressSeconds ||
        now < lastRenderProgressNotice) {
        lastRenderProgressNotice = now;
        notifyListeners(&Listener::renderCacheChanged);
    }
}

} // namespace lirvo

namespace lirvo {

std::string Editor::renderStatusText() const
{
    // A finished job still exists until the next poll drops it, so its being done is checked as
    // well.
    if (renderCacheJob == nullptr || renderCacheJob->isDone())
        return {};
    return trFormat("Rendering {:.0f}%  (Esc: cancel)", static_cast<double>(renderCacheJob->progress()) * 100.0);
}

} // namespace lirvo
