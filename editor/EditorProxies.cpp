// Proxies: 960-wide H.264 copies of large video sources, made in the background one after another.

#include "editor/Editor.h"
#include "base/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lirvo {

namespace {
// Sources this wide or narrower decode fast enough as they are.
constexpr std::int32_t kProxySourceWidth = 960;
} // namespace

void Editor::setProxiesEnabled(bool enabled)
{
    useProxies = enabled;
    // Every time: the monitors re-create their compositors on it.
    notifyListeners(&Listener::renderSettingsChanged);
}

pelorin::File Editor::proxiesFolder() const
{
    if (!projectPath.isEmpty())
        return projectPath.getParent().getChild("Proxies");
    const char* cache = std::getenv("LIRVO_CACHE_DIR");
    if (cache != nullptr && *cache != '\0')
        return pelorin::File(cache).getChild("Proxies");
    return cacheDir().getChild("Proxies");
}

void Editor::createProxies(const std::vector<std::int32_t>& mediaIds)
{
    if (proxyJob != nullptr) {
        if (!proxyJob->isDone())
            return; // one job at a time; the request is dropped, not queued
        proxyJob->join();
    }
    const pelorin::File folder = proxiesFolder();
    std::vector<ProxyItem> items;
    for (const std::int32_t id : mediaIds) {
        const auto media = mediaPool.find(id);
        if (!media || media->kind != MediaItem::video || media->offline || media->width <= kProxySourceWidth)
            continue;
        ProxyItem item;
        item.mediaId = id;
        item.proxyPath = folder.getChild(proxyFileName(*media)).getPath();
        item.fps = media->fps > 0.0 ? media->fps : 30.0;
        item.duration = media->duration;
        item.width = kProxyWidthPixels;
        item.height = proxyHeightFor(media->width, media->height);
        items.push_back(std::move(item));
    }
    if (items.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(folder.getPath(), ignored);
    proxyJob.reset();
    proxyJob = std::make_unique<ProxyJob>(std::move(items), mediaPool);
    keepTicking();
}

void Editor::pollProxyJob()
{
    if (proxyJob == nullptr)
        return;
    // Read before the results: the worker hands its last result over before it says it is done.
    const bool done = proxyJob->isDone();
    const std::vector<ProxyJob::Result> results = proxyJob->takeResults();
    for (const ProxyJob::Result& result : results)
        mediaPool.setProxy(result.mediaId, result.proxyPath);
    // The proxy paths are saved with the project.
    if (!results.empty() && !modified) {
        modified = true;
        if (onModifiedChanged)
            onModifiedChanged();
    }
    if (done) {
        proxyJob.reset();
        if (useProxies)
            notifyListeners(&Listener::renderSettingsChanged);
    }
    notifyListeners(&Listener::mediaChanged);
}

} // namespace lirvo
