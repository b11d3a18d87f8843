#include "media/MediaPool.h"

#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/TextConversion.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace lirvo {
namespace {

constexpr std::array<std::string_view, 5> kPictureExtensions{".png", ".jpg", ".jpeg", ".bmp", ".gif"};
constexpr std::array<std::string_view, 9> kAudioExtensions{".wav", ".aif", ".aiff", ".ogg", ".mp3",
                                                           ".flac", ".m4a", ".aac", ".caf"};
constexpr std::array<std::string_view, 6> kMovieExtensions{".mp4", ".mov", ".m4v", ".avi", ".mkv", ".mts"};


template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension)
{
    return std::find(list.begin(), list.end(), extension) != list.end();
}

} // namespace

MediaProbe probeByExtension(const pelorin::File& file)
{
    MediaProbe probe;
    if (!file.isRegularFile()) {
        probe.error = trFormat("File not found: {}", file.getPath());
        return probe;
    }
    MediaItem item;
    item.path = file.getPath();
    item.name = file.getFileName();
    const std::string extension = pelorin::lowerCaseExtension(file);
    if (listed(kAudioExtensions, extension)) {
        item.kind = MediaItem::audio;
        item.hasAudio = true;
    } else if (listed(kPictureExtensions, extension)) {
        item.kind = MediaItem::image;
        item.hasVideo = true;
    } else {
        item.kind = MediaItem::video;
        item.hasVideo = true;
    }
    probe.item = std::move(item);
    return probe;
}

MediaPool::MediaPool() : MediaPool(probeByExtension) {}

MediaPool::MediaPool(MediaProber prober) : prober_(std::move(prober)) {}

MediaPool::~MediaPool() { *alive_ = false; }

void MediaPool::setProber(MediaProber prober)
{
    const std::lock_guard lock(mutex_);
    prober_ = std::move(prober);
}

void MediaPool::addListener(Listener* listener) { listeners_.push_back(listener); }

void MediaPool::removeListener(Listener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

std::vector<MediaItem> MediaPool::list() const
{
    const std::lock_guard lock(mutex_);
    std::vector<MediaItem> items;
    items.reserve(entries_.size());
    for (const auto& entry : entries_)
        items.push_back(entry.item);
    return items;
}

std::optional<MediaItem> MediaPool::find(int id) const
{
    const std::lock_guard lock(mutex_);
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& entry, int wanted) { return entry.item.id < wanted; });
    if (it == entries_.end() || it->item.id != id)
        return std::nullopt;
    return it->item;
}

bool MediaPool::isOffline(int id) const
{
    const std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
        if (entry.item.id == id)
            return entry.offline;
    return false;
}

void MediaPool::clear()
{
    {
        const std::lock_guard lock(mutex_);
        entries_.clear();
        nextId_ = 1;
    }
    postChanged(0);
}

int MediaPool::add(MediaItem item, bool offline, int wantedId)
{
    int id = 0;
    {
        const std::lock_guard lock(mutex_);
        id = wantedId > 0 ? wantedId : nextId_;
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                         [](const Entry& entry, int wanted) { return entry.item.id < wanted; });
        item.id = id;
        if (it != entries_.end() && it->item.id == id)
            *it = Entry{std::move(item), offline}; // a wanted id replaces what held it
        else
            entries_.insert(it, Entry{std::move(item), offline});
        nextId_ = std::max(nextId_, id + 1);
    }
    postChanged(id);
    return id;
}

int MediaPool::importFile(const pelorin::File& file, std::string& error, int wantedId)
{
    MediaProber prober;
    {
        const std::lock_guard lock(mutex_);
        prober = prober_;
    }
    MediaProbe probe = prober(file);
    if (!probe.item) {
        error = probe.error;
        return 0;
    }
    error.clear();
    return add(std::move(*probe.item), false, wantedId);
}

int MediaPool::importImageSequence(const pelorin::File& file, double fps, std::string& error, int wantedId)
{
    if (!file.isRegularFile()) {
        error = trFormat("Could not read image sequence: {}", file.getPath());
        return 0;
    }
    MediaItem item;
    item.path = file.getPath();
    item.name = file.getFileName();
    item.kind = MediaItem::image;
    item.hasVideo = true;
    item.imageSequence = true;
    item.fps = fps > 0.0 ? fps : 30.0;
    error.clear();
    return add(std::move(item), false, wantedId);
}

int MediaPool::insert(MediaItem item)
{
    const int wanted = item.id;
    return add(std::move(item), true, wanted);
}

void MediaPool::setProxy(int id, std::string proxyPath)
{
    bool found = false;
    {
        const std::lock_guard lock(mutex_);
        for (auto& entry : entries_)
            if (entry.item.id == id) {
                entry.item.proxy = std::move(proxyPath);
                found = true;
                break;
            }
    }
    if (found)
        postChanged(id);
}

void MediaPool::remove(int id)
{
    {
        const std::lock_guard lock(mutex_);
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [id](const Entry& entry) { return entry.item.id == id; }),
                       entries_.end());
    }
    postChanged(id);
}

bool MediaPool::isSupportedFile(const pelorin::File& file)
{
    const std::string extension = pelorin::lowerCaseExtension(file);
    return listed(kPictureExtensions, extension) || listed(kAudioExtensions, extension)
           || listed(kMovieExtensions, extension);
}

void MediaPool::postChanged(int id)
{
    pelorin::MessageLoop::instance().callAsync([this, alive = alive_, id] {
        if (!*alive)
            return;
        const auto listeners = listeners_;
        for (Listener* listener : listeners)
            if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
                listener->mediaChanged(id);
    });
}

} // namespace lirvo
