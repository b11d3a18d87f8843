/*
 * Keeps the imported media as records under integer ids and does the slow work around them:
 * probing files, decoding sound on workers, decoding and caching stills, and telling listeners. An
 * import probes the file without holding a lock, puts the record in with store, posts a sound
 * decode if one is needed and then notifies. `lock_` guards the records, `stillLock_` the still
 * caches and `thumbnailLock_` the thumbnails; where two are held together, the thumbnails' lock is
 * taken before `lock_`. Each stored record gets a new generation number, by which late results for
 * an earlier file under the same id are recognised and dropped.
 */
#include "media/MediaPool.h"

#include "base/Log.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/video/ImageSequenceReader.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lirvo {
namespace {

// These lists keep the dot and lower case, matching what lowerExtension returns.
constexpr std::array<std::string_view, 5> kPictureExtensions{".png", ".jpg", ".jpeg", ".bmp", ".gif"};
constexpr std::array<std::string_view, 9> kAudioExtensions{".wav", ".aif", ".aiff", ".flac", ".ogg",
                                                           ".mp3", ".m4a", ".aac", ".caf"};
// Used to say what is supported, not to choose a reader: probe tries any extension that is neither
// picture nor sound as a movie.
constexpr std::array<std::string_view, 6> kMovieExtensions{".mp4", ".mov", ".m4v", ".avi", ".mkv", ".mts"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension)
{
    return std::find(list.begin(), list.end(), extension) != list.end();
}

std::string nameOf(std::string_view path) { return std::string(pelorin::File::nameOfPath(path)); }

// An empty result stands for every other value; probe logs it as SDR.
const char* transferName(std::int32_t transfer) { return transfer == 1 ? "HLG" : transfer == 2 ? "PQ" : ""; }

// Seconds as a person reads them: at most three decimals, no trailing zeros.
std::string secondsText(double seconds)
{
    std::string text = fmt::format("{:.3f}", seconds);
    // The point stops the loop, so zeros before it survive: 10 becomes "10.000", then "10.", then
    // "10", and 12.5 ends as "12.5".
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// What a new look at a file found different from the record its import made, for the user; empty when
// it reads as the same media. The bytes count: a movie cut short can still name its whole length.
std::string mediaDifferences(const MediaItem& was, std::uint64_t bytesWas, const MediaItem& now, std::uint64_t bytesNow)
{
    std::vector<std::string> parts;
    if (now.kind != was.kind || now.hasVideo != was.hasVideo || now.imageSequence != was.imageSequence)
        parts.push_back(tr("another kind of media"));
    if (now.hasAudio != was.hasAudio)
        parts.push_back(now.hasAudio ? tr("sound added") : tr("no sound now"));
    if (now.width != was.width || now.height != was.height)
        parts.push_back(trFormat("{}x{} pixels, was {}x{}", now.width, now.height, was.width, was.height));
    // Durations and rates are computed in floating point, so tiny differences do not count as a
    // change.
    if (std::abs(now.duration - was.duration) > 1e-6)
        parts.push_back(trFormat("{} s long, was {} s", secondsText(now.duration), secondsText(was.duration)));
    if (std::abs(now.fps - was.fps) > 1e-6)
        parts.push_back(trFormat("{} fps, was {}", secondsText(now.fps), secondsText(was.fps)));
    if (now.codec != was.codec)
        parts.push_back(trFormat("codec {}, was {}", now.codec, was.codec));
    if (now.bitDepth != was.bitDepth || now.transfer != was.transfer || now.matrix != was.matrix ||
        now.fullRange != was.fullRange || now.yuvPlanes != was.yuvPlanes)
        parts.push_back(tr("another picture format"));
    if (bytesNow != bytesWas)
        parts.push_back(trFormat("{} bytes, was {}", bytesNow, bytesWas));
    std::string joined;
    for (const std::string& part : parts)
        joined += joined.empty() ? part : ", " + part;
    return joined;
}

} // namespace

// Returns the last extension with its dot, "a.tar.GZ" giving ".gz", or an empty string. Dots in
// folder names do not count, since the file's name is cut out first. Only A to Z are lowered,
// which keeps the result independent of the locale.
std::string lowerExtension(std::string_view path)
{
    const std::string name = nameOf(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) // ".mov" alone is a hidden file's name, not an extension
        return {};
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

bool isImageExtension(std::string_view extension) { return listed(kPictureExtensions, extension); }
bool isAudioExtension(std::string_view extension) { return listed(kAudioExtensions, extension); }

// The static runs its initialiser once, however many pools are made and from whichever thread. The
// braces below fill the members by position, so their order matters.
MediaReaders MediaReaders::system()
{
    // Numbered pictures decode through the image format registry, which the video library cannot see.
    static const bool loaderSet = [] {
        pelorin::setImageFileLoader([](const std::string& path, std::string& error) {
            return pelorin::ImageFileFormat::loadFile(pelorin::File(path), &error);
        });
        return true;
    }();
    (void)loaderSet;
    return {pelorin::VideoReader::openFile,
            [](const std::string& path, double fps, std::string& error) -> std::unique_ptr<pelorin::VideoReader> {
                return pelorin::ImageSequenceReader::open(path, fps, error);
            },
            pelorin::ImageSequenceReader::listFrames,
            [](const std::string& path, std::string* error) {
                return pelorin::ImageFileFormat::loadFile(pelorin::File(path), error);
            },
            [](const std::string& path, int& width, int& height, std::string* error) {
                return pelorin::ImageFileFormat::readFileSize(pelorin::File(path), width, height, error);
            }};
}

MediaPool::MediaPool() : readers_(MediaReaders::system()) {}

MediaPool::~MediaPool()
{
    // The flag goes down before the queues are emptied, so a job already running sees it and
    // leaves before it touches a record. Callbacks that notify has already posted test it as well.
    alive_->store(false);
    decodeWorkers_.discardQueued();
    thumbnailWorkers_.discardQueued();
}

// Work that has already taken its copy through readers() finishes with the old functions.
void MediaPool::setReaders(MediaReaders readers)
{
    const std::lock_guard guard(lock_);
    readers_ = std::move(readers);
}

void MediaPool::setProber(MediaProber prober)
{
    // Held by a shared pointer to const, so probeChecked can call it without the lock while
    // another thread puts in a new one. An empty function becomes null, which brings back the
    // built-in probe.
    auto shared = prober ? std::make_shared<const MediaProber>(std::move(prober)) : nullptr;
    const std::lock_guard guard(lock_);
    prober_ = std::move(shared);
}

// Returns a copy so that the functions, which read from disk, run without `lock_`.
MediaReaders MediaPool::readers() const
{
    const std::lock_guard guard(lock_);
    return readers_;
}

// The listener list is not guarded by `lock_`. notify reads it on the message loop, so listeners
// have to be added and removed on that loop's thread.
void MediaPool::addListener(Listener* listener) { listeners_.push_back(listener); }

void MediaPool::removeListener(Listener* listener) { std::erase(listeners_, listener); }

// Hands out a copy: it stays usable after the record changes or goes, but may then be out of date.
std::optional<MediaItem> MediaPool::find(int id) const
{
    const std::lock_guard guard(lock_);
    const auto it = media_.find(id);
    if (it == media_.end())
        return std::nullopt;
    return it->second.item;
}

std::vector<MediaItem> MediaPool::list() const
{
    const std::lock_guard guard(lock_);
    std::vector<MediaItem> items;
    items.reserve(media_.size());
    for (const auto& [id, entry] : media_)
        items.push_back(entry.item);
    return items;
}

// False for an unknown id as well, so this does not tell whether the record exists.
bool MediaPool::isOffline(int id) const
{
    const std::lock_guard guard(lock_);
    const auto it = media_.find(id);
    return it != media_.end() && it->second.item.offline;
}

// Tells whether a file still is what its import recorded. Equal size and time settle it without
// opening the file; otherwise the file is probed again and compared field by field. A returned
// `check` whose state was never set means no change was found.
MediaPool::FileCheck MediaPool::checkFile(int id)
{
    FileCheck check;
    const std::optional<MediaItem> item = find(id);
    if (!item || item->offline) {
        check.state = FileState::missing;
        return check;
    }
    if (item->fileModifiedNs == 0)
        return check; // nothing recorded to compare with (not read from a file of its own)
    // Taken before the probe, as at import: a change while the file is read still tells next time.
    const std::optional<pelorin::platform::PathStatus> status = pelorin::platform::statusOf(item->path, true);
    if (!status || status->isFolder) {
        check.state = FileState::missing;
        return check;
    }
    if (status->size == item->fileSize && status->lastWriteNs == item->fileModifiedNs)
        return check;
    const pelorin::File file(item->path);
    // The series is opened at its recorded rate, because the pictures themselves do not give one;
    // the rate can therefore not show up as a difference.
    check.now = item->imageSequence ? probeSequence(file, item->fps, check.error) : probeFile(file, check.error);
    if (!check.now) {
        logMessage("Media '{}' changed since import and can no longer be read: {}", item->path, check.error);
        check.state = FileState::changed;
        check.change = tr("it can no longer be read");
        return check;
    }
    check.change = mediaDifferences(*item, item->fileSize, *check.now, status->size);
    if (!check.change.empty()) {
        logMessage("Media '{}' changed since import: {}", item->path, check.change);
        // The record keeps its old size and time here, so the next check reports the change again.
        check.state = FileState::changed;
        return check;
    }
    {
        // The same media under a new time: that time is the one to compare with from now on, unless the
        // record was replaced while the file was read.
        const std::lock_guard guard(lock_);
        const auto it = media_.find(id);
        if (it != media_.end() && it->second.item.path == item->path &&
            it->second.item.fileModifiedNs == item->fileModifiedNs && it->second.item.fileSize == item->fileSize) {
            // The size needs no update, since mediaDifferences would have named a different one.
            it->second.item.fileModifiedNs = status->lastWriteNs;
        }
    }
    logMessage("Media '{}' was touched since import but reads as before: its new time is taken", item->path);
    return check;
}

// Returns 0 for none, which is never a record's id: the numbering starts at 1. Offline records are
// passed over.
int MediaPool::itemAt(const std::string& path) const
{
    const std::lock_guard guard(lock_);
    for (const auto& [id, entry] : media_)
        if (!entry.item.offline && entry.item.path == path)
            return id;
    return 0;
}

// Null has several meanings: unknown id, no sound, still decoding, or a failed decode.
// isDecodingAudio tells the one that will pass.
std::shared_ptr<AudioData> MediaPool::audio(int id) const
{
    const std::lock_guard guard(lock_);
    const auto it = media_.find(id);
    return it == media_.end() ? nullptr : it->second.audio;
}

bool MediaPool::isDecodingAudio(int id) const
{
    const std::lock_guard guard(lock_);
    const auto it = media_.find(id);
    return it != media_.end() && it->second.decoding;
}

// Returns the decoded still, from the record, the cache or the disk. With `keep` the picture goes
// into the size-limited cache; without it only a weak pointer is noted, so the picture lives as
// long as some caller holds it. Null means an unknown or offline id, a record that is not a still,
// or a failed read.
std::shared_ptr<const pelorin::Image> MediaPool::image(int id, bool keep) const
{
    std::string path;
    std::uint64_t generation = 0;
    MediaReaders with;
    {
        const std::lock_guard guard(lock_);
        const auto it = media_.find(id);
        if (it == media_.end())
            return nullptr;
        if (it->second.image || it->second.item.kind != MediaItem::image || it->second.item.offline)
            return it->second.image;
        path = it->second.item.path;
        // Path, generation and readers are taken together, so the decode below works for one state
        // of the record even if it is replaced meanwhile.
        generation = it->second.generation;
        with = readers_;
    }
    // Whichever way a decode ends, the threads waiting for it look again (and one decodes after a failure).
    std::shared_ptr<const pelorin::Image> found;
    // Lets one thread decode a given still while the others wait and then find its result. A
    // cached picture counts only with the same generation; one from an earlier file under this id
    // is passed over.
    const std::optional<OneMaker<int>::Turn> turn = stillsDecoding_.turnUnlessFound(stillLock_, id, [&] {
        if (const auto it = stills_.find(id); it != stills_.end() && it->second.generation == generation) {
            it->second.lastUse = ++stillUses_;
            found = it->second.image;
            return true;
        }
        if (const auto it = unkept_.find(id); it != unkept_.end() && it->second.first == generation)
            if ((found = it->second.second.lock())) {
                // Some caller still holds a picture that was not cached; it moves into the cache
                // without a second decode.
                if (keep)
                    keepStill(id, generation, found);
                return true;
            }
        return false;
    });
    if (!turn)
        return found;
    std::string reason;
    // Decoding can take long, so neither `lock_` nor `stillLock_` is held here. A failure is not
    // remembered, and the next call tries the file again.
    const pelorin::Image picture = with.loadImage ? with.loadImage(path, &reason) : pelorin::Image();
    if (!picture.isValid()) {
        logMessage("Could not read image '{}': {}", path, reason);
        return nullptr;
    }
    auto decoded = std::make_shared<const pelorin::Image>(picture.convertedToFormat(pelorin::Image::ARGB));
    // Locals are destroyed in reverse order: this guard is released before `turn` ends, and by
    // then the result is in place for the threads that wait.
    const std::lock_guard guard(stillLock_);
    if (keep) {
        keepStill(id, generation, decoded);
    } else {
        // Clears out entries whose picture nobody holds any more, which would otherwise pile up.
        std::erase_if(unkept_, [](const auto& entry) { return entry.second.second.expired(); });
        unkept_[id] = {generation, decoded};
    }
    return decoded;
}

// Caches a still and then drops the least recently used ones until the total fits
// `stillCacheBytes`. The caller holds `stillLock_`. Users of a dropped picture keep it through
// their own pointer.
void MediaPool::keepStill(int id, std::uint64_t generation, const std::shared_ptr<const pelorin::Image>& still) const
{
    const auto bytesOf = [](const CachedStill& cached) {
        // Four bytes per ARGB pixel: 6000 by 4000 is 96,000,000 bytes. The factors are widened
        // first because 30000 by 20000 times 4 would overflow a 32-bit int.
        return std::size_t(cached.image->getWidth()) * std::size_t(cached.image->getHeight()) * 4;
    };
    CachedStill& slot = stills_[id];
    slot = {generation, still, ++stillUses_};
    std::size_t total = 0;
    for (const auto& [key, cached] : stills_)
        total += bytesOf(cached);
    // With a limit of 200 million bytes, three such stills make 288 million, and one eviction
    // brings that to 192. The new still is never evicted, even if it alone exceeds the limit; as
    // at least two entries are left here, `oldest` is always found.
    while (total > stillCacheBytes.load() && stills_.size() > 1) {
        auto oldest = stills_.end();
        for (auto it = stills_.begin(); it != stills_.end(); ++it)
            if (it->first != id && (oldest == stills_.end() || it->second.lastUse < oldest->second.lastUse))
                oldest = it;
        total -= bytesOf(oldest->second);
        stills_.erase(oldest);
    }
}

std::string MediaPool::playbackPath(int id, bool preferProxy) const
{
    const auto item = find(id);
    if (!item || item->offline)
        return {};
    // The proxy is looked for on disk at each call, so playback falls back to the original as soon
    // as the proxy file is gone.
    if (preferProxy && !item->proxy.empty() && pelorin::File(item->proxy).exists())
        return item->proxy;
    return item->path;
}

std::unique_ptr<pelorin::VideoReader> MediaPool::openReader(int id, bool preferProxy) const
{
    const auto item = find(id);
    if (!item || item->offline)
        return nullptr;
    return openReaderFor(*item, playbackPath(id, preferProxy));
}

std::unique_ptr<pelorin::VideoReader> MediaPool::openReaderFor(const MediaItem& item, const std::string& path) const
{
    const MediaReaders with = readers();
    std::string ignored;
    // The sequence reader is for the item's own path only; a proxy of a series is opened as a
    // movie. 30 fps stands in for a rate that is missing or not positive.
    if (item.imageSequence && path == item.path)
        return with.openSequence ? with.openSequence(path, item.fps > 0.0 ? item.fps : 30.0, ignored) : nullptr;
    return with.openMovie ? with.openMovie(path, ignored) : nullptr;
}

// Puts a record in under `wantedId` or, if that is 0 or less, the next free id, and returns the id
// with its generation, or zeros when the ids are used up. The caller holds `thumbnailLock_` and
// `lock_`. A replaced record is moved to `displaced`, which the caller must let go only after
// unlocking, because destroying a stream can wait for a page load.
std::pair<int, std::uint64_t> MediaPool::store(Entry entry, int wantedId, Entry& displaced)
{
    const int id = wantedId > 0 ? wantedId : nextId_;
    if (id > kMaxId)
        return {0, 0};
    entry.item.id = id;
    entry.generation = ++generations_;
    const std::uint64_t generation = entry.generation;
    if (const auto it = media_.find(id); it != media_.end()) {
        displaced = std::move(it->second);
        it->second = std::move(entry);
    } else {
        media_.emplace(id, std::move(entry));
    }
    // A wanted id may lie ahead of the count: storing 7 while the next is 3 makes the next 8, so
    // automatic ids do not run into it.
    nextId_ = std::max(nextId_, id + 1);
    dropThumbnails(id);
    return {id, generation};
}

// Reads what a record needs from the file without storing anything or setting an id. The extension
// alone picks the picture, sound or movie branch. On failure `item` stays empty and `error` says
// why.
MediaProbe MediaPool::probe(const pelorin::File& file) const
{
    MediaProbe probe;
    const std::string& path = file.getPath();
    if (!file.exists()) {
        probe.error = fmt::format("File not found: {}", path);
        logMessage("Import FAILED: file not found '{}'", path);
        return probe;
    }
    const std::string name = nameOf(path);
    MediaItem item;
    item.path = path;
    item.name = name;
    const std::string extension = lowerExtension(path);
    const MediaReaders with = readers();
    if (isImageExtension(extension)) {
        std::string reason;
        item.kind = MediaItem::image;
        item.hasVideo = true;
        if (with.readImageSize) {
            // The header alone: decoding a camera still here would hold the importing thread and its memory.
            if (!with.readImageSize(path, item.width, item.height, &reason)) {
                probe.error = fmt::format("Could not read image: {}", reason);
                return probe;
            }
        } else {
            // Without a size reader the whole picture has to be decoded, so it is kept in the
            // probe and the record can hand it out without another read.
            const pelorin::Image picture = with.loadImage ? with.loadImage(path, &reason) : pelorin::Image();
            if (!picture.isValid()) {
                probe.error = fmt::format("Could not read image: {}", reason);
                return probe;
            }
            probe.image = std::make_shared<const pelorin::Image>(picture.convertedToFormat(pelorin::Image::ARGB));
            item.width = picture.getWidth();
            item.height = picture.getHeight();
        }
    } else if (isAudioExtension(extension)) {
        auto opened = sharedAudioFormats().openReader(path);
        if (!opened) {
            probe.error = fmt::format("Could not read audio file: {}", opened.error());
            logMessage("Import FAILED '{}': {}", name, opened.error());
            return probe;
        }
        const auto& reader = *opened.value();
        const double seconds =
            reader.sampleRate > 0.0 ? static_cast<double>(reader.lengthInFrames) / reader.sampleRate : 0.0;
        logMessage("Import audio '{}': {} Hz, {} ch, {:.2f} s", name, reader.sampleRate, reader.numChannels, seconds);
        item.kind = MediaItem::audio;
        item.hasAudio = true;
        item.duration = seconds;
        // Asks importFile to post the full decode to a worker; here the sound file is opened just
        // for its format and length.
        probe.decodeAudio = true;
    } else {
        std::string reason;
        const auto reader = with.openMovie ? with.openMovie(path, reason) : nullptr;
        if (!reader) {
            probe.error = fmt::format("Could not open video: {}", reason);
            logMessage("Import FAILED '{}': {}", name, reason);
            return probe;
        }
        const char* transfer = transferName(reader->transfer);
        logMessage("Import video '{}': codec {} {}x{} {:.3f} fps {:.2f} s, audio {}, {}-bit {}", name, reader->codec,
                   reader->width, reader->height, reader->frameRate, reader->duration, reader->hasAudio, reader->bitDepth,
                   *transfer != '\0' ? transfer : "SDR");
        // Written as a negated comparison so that a NaN duration is caught too.
        if (!(reader->duration > 0.0))
            logMessage("WARNING: '{}' reports no duration - it will have no frames", name);
        item.kind = MediaItem::video;
        item.hasVideo = true;
        item.hasAudio = reader->hasAudio;
        item.duration = reader->duration;
        item.width = reader->width;
        item.height = reader->height;
        item.codec = reader->codec;
        item.bitDepth = reader->bitDepth;
        item.matrix = reader->matrix;
        item.fullRange = reader->fullRange;
        item.yuvPlanes = reader->givesPlanes;
        item.fps = pelorin::snapFrameRate(reader->frameRate);
        item.transfer = transfer;
        probe.decodeAudio = reader->hasAudio;
    }
    probe.item = std::move(item);
    return probe;
}

MediaProbe MediaPool::probeChecked(const pelorin::File& file) const
{
    // Folders, FIFOs and devices are turned away before a reader opens them. A path without any
    // status goes on, and probe reports it as not found.
    if (const auto status = pelorin::platform::statusOf(file.getPath(), true); status && !status->isRegular) {
        MediaProbe refused;
        refused.error = trFormat("Not a regular file: {}", file.getPath());
        return refused;
    }
    std::shared_ptr<const MediaProber> prober;
    {
        const std::lock_guard guard(lock_);
        prober = prober_;
    }
    return prober ? (*prober)(file) : probe(file);
}

std::optional<MediaItem> MediaPool::probeFile(const pelorin::File& file, std::string& error) const
{
    MediaProbe found = probeChecked(file);
    if (!found.item) {
        error = found.error;
        return std::nullopt;
    }
    // Clears whatever id and offline mark a custom prober may have set. The image and the decode
    // request of the probe are dropped, as nothing is stored.
    found.item->id = 0;
    found.item->offline = false;
    return found.item;
}

// Adds a file and returns its id, or 0 with `error` set. With no wanted id, a path already in the
// pool gives its existing id. A positive `wantedId`, as replaceFile passes, skips that test and
// replaces the record under that id.
int MediaPool::importFile(const pelorin::File& file, std::string& error, int wantedId)
{
    {
        const std::lock_guard guard(lock_);
        if (wantedId <= 0) {
            for (const auto& [id, entry] : media_) {
                if (entry.item.path != file.getPath())
                    continue;
                // A record that stands for a missing file is no duplicate: the file may be back, so it
                // is probed again and stored under its old id.
                if (!entry.item.offline)
                    return id;
                wantedId = id;
                break;
            }
        }
    }
    // Taken before the probe, so that a change while the file is read still tells later.
    const std::optional<pelorin::platform::PathStatus> status = pelorin::platform::statusOf(file.getPath(), true);
    MediaProbe found = probeChecked(file);
    if (!found.item) {
        error = found.error;
        return 0;
    }
    Entry entry;
    entry.item = std::move(*found.item);
    entry.item.offline = false;
    // Size and time are recorded only when the item reads from this very file; checkFile takes a
    // time of 0 as nothing to compare.
    if (status && status->isRegular && entry.item.path == file.getPath()) {
        entry.item.fileSize = status->size;
        entry.item.fileModifiedNs = status->lastWriteNs;
    }
    entry.decoding = found.decodeAudio;
    entry.image = std::move(found.image);
    const std::string path = entry.item.path;
    std::pair<int, std::uint64_t> stored;
    // Declared outside the locked block, so the replaced record is destroyed after both locks are
    // released.
    Entry displaced;
    {
        const std::lock_guard thumbnails(thumbnailLock_);
        const std::lock_guard guard(lock_);
        stored = store(std::move(entry), wantedId, displaced);
    }
    if (stored.first == 0) {
        error = tr(std::string_view("The media pool has no free id"));
        return 0;
    }
    // Posted after the store: a job that ran earlier would find no record with its generation and
    // throw its result away.
    if (found.decodeAudio)
        startDecode(stored.first, stored.second, path);
    notify(stored.first, false);
    return stored.first;
}

std::optional<MediaItem> MediaPool::probeSequence(const pelorin::File& file, double fps, std::string& error) const
{
    const MediaReaders with = readers();
    // This text remains if no sequence reader is set; otherwise the reader may replace it with its
    // own reason.
    std::string reason = "No image sequence reader";
    const auto reader = with.openSequence ? with.openSequence(file.getPath(), fps, reason) : nullptr;
    if (!reader) {
        error = fmt::format("Could not read image sequence: {}", reason);
        return std::nullopt;
    }
    std::vector<std::string> files = with.listSequence ? with.listSequence(file.getPath()) : std::vector<std::string>();
    MediaItem item;
    // The first listed picture names the series, so choosing another picture of the same series
    // leads to the same path and importImageSequence can find the duplicate.
    item.path = files.empty() ? file.getPath() : files.front();
    item.name = nameOf(item.path) + " (sequence)";
    item.kind = MediaItem::video;
    item.hasVideo = true;
    item.imageSequence = true;
    item.fps = fps;
    item.duration = reader->duration;
    item.width = reader->width;
    item.height = reader->height;
    item.codec = "imgseq";
    return item;
}

int MediaPool::importImageSequence(const pelorin::File& file, double fps, std::string& error, int wantedId)
{
    std::optional<MediaItem> found = probeSequence(file, fps, error);
    if (!found)
        return 0;
    Entry entry;
    entry.item = std::move(*found);
    // Its first picture stands for the series.
    if (const auto status = pelorin::platform::statusOf(entry.item.path, true); status && status->isRegular) {
        entry.item.fileSize = status->size;
        entry.item.fileModifiedNs = status->lastWriteNs;
    }
    int id = 0;
    Entry displaced;
    {
        const std::lock_guard thumbnails(thumbnailLock_);
        const std::lock_guard guard(lock_);
        // This test has to follow the probe, which finds the series' path, and it shares one lock
        // with the store, so no other thread can add the same series in between.
        if (wantedId <= 0)
            for (const auto& [existing, held] : media_)
                if (held.item.imageSequence && held.item.path == entry.item.path && !held.item.offline)
                    return existing;
        id = store(std::move(entry), wantedId, displaced).first;
    }
    if (id == 0) {
        error = tr(std::string_view("The media pool has no free id"));
        return 0;
    }
    notify(id, false);
    return id;
}

// Swaps the file behind an id. The old record is taken out first and the new file imported under
// the same id, so for a while other threads do not find the id. On failure `error` holds the
// reason given by the import.
bool MediaPool::replaceFile(int id, const pelorin::File& file, std::string& error)
{
    MediaItem old;
    Entry displaced;
    {
        const std::lock_guard guard(lock_);
        const auto it = media_.find(id);
        if (it == media_.end()) {
            error = tr(std::string_view("media not found"));
            return false;
        }
        old = it->second.item;
        displaced = std::move(it->second);
        media_.erase(it);
    }
    // Releases the old sound and picture outside the lock and before the new file is read, so the
    // two are not in memory together on this account.
    displaced = Entry();
    const int stored = old.imageSequence ? importImageSequence(file, old.fps, error, id) : importFile(file, error, id);
    if (stored == id) {
        // The import makes a fresh record, so the proxy path is carried over by hand.
        if (!old.proxy.empty())
            setProxy(id, old.proxy);
        return true;
    }
    // Puts the old record back under its id. insert marks it offline and starts no sound decode.
    insert(std::move(old));
    return false;
}

// Adds a record without touching its file, always as offline. The item's own id is used if
// positive. A later importFile of the same path probes the file and brings the record back under
// this id.
int MediaPool::insert(MediaItem item)
{
    Entry entry;
    entry.item = std::move(item);
    entry.item.offline = true;
    const int wanted = entry.item.id;
    int id = 0;
    Entry displaced;
    {
        const std::lock_guard thumbnails(thumbnailLock_);
        const std::lock_guard guard(lock_);
        id = store(std::move(entry), wanted, displaced).first;
    }
    if (id != 0)
        notify(id, false);
    return id;
}

// Moves the next id forward, never back: reserving 10 while the next is 4 makes it 11. Reserving
// up to `kMaxId` leaves no automatic id, and store then returns zeros.
void MediaPool::reserveIdsUpTo(int id)
{
    const std::lock_guard guard(lock_);
    if (id >= nextId_)
        nextId_ = id < kMaxId ? id + 1 : kMaxId + 1;
}

// An empty path means no proxy. Whether the file exists is left to playbackPath, and an unknown id
// is ignored without a notice.
void MediaPool::setProxy(int id, std::string proxyPath)
{
    {
        const std::lock_guard guard(lock_);
        const auto it = media_.find(id);
        if (it == media_.end())
            return;
        it->second.item.proxy = std::move(proxyPath);
    }
    notify(id, false);
}

// Listeners are told even if the id was unknown. A sound decode still running for the record finds
// it gone and drops its result.
void MediaPool::remove(int id)
{
    Entry dropped; // a stream's last holder waits for the page loader: not under the lock
    {
        const std::lock_guard guard(lock_);
        const auto it = media_.find(id);
        if (it != media_.end()) {
            dropped = std::move(it->second);
            media_.erase(it);
        }
    }
    dropped = Entry();
    notify(id, false);
}

void MediaPool::clear()
{
    std::vector<int> ids;
    std::map<int, Entry> dropped;
    {
        const std::lock_guard guard(lock_);
        for (const auto& [id, entry] : media_)
            ids.push_back(id);
        dropped.swap(media_);
        // Ids start again at 1, but the generation count goes on, so a decode begun for the old id
        // 1 cannot land in the new one.
        nextId_ = 1;
    }
    {
        // Taken after `lock_` has been released, not inside it, which would reverse the order the
        // importing methods use.
        const std::lock_guard thumbnails(thumbnailLock_);
        thumbnailCache_.clear();
        thumbnailRequested_.clear();
    }
    dropped.clear();
    for (const int id : ids)
        notify(id, false);
}

// Goes by the name alone; the file is not opened and need not exist.
bool MediaPool::isSupportedFile(const pelorin::File& file)
{
    const std::string extension = lowerExtension(file.getPath());
    return isImageExtension(extension) || isAudioExtension(extension) || listed(kMovieExtensions, extension);
}

std::vector<std::string> MediaPool::supportedExtensions()
{
    std::vector<std::string> extensions;
    for (const auto& group : {std::vector<std::string_view>(kMovieExtensions.begin(), kMovieExtensions.end()),
                              std::vector<std::string_view>(kAudioExtensions.begin(), kAudioExtensions.end()),
                              std::vector<std::string_view>(kPictureExtensions.begin(), kPictureExtensions.end())})
        for (const std::string_view extension : group)
            extensions.emplace_back(extension.substr(1));
    return extensions;
}

void MediaPool::startDecode(int id, std::uint64_t generation, const std::string& path)
{
    // The path is copied into the job, and the generation goes along so that decodeAudio can tell
    // whether the record is still the one it was posted for.
    decodeWorkers_.post([this, id, generation, path] { decodeAudio(id, generation, path); });
}

// Runs on a decode worker. It reads the sound without `lock_`, then stores the result if the
// record is unchanged. A failure is stored too, as null sound with `decoding` off, so nobody waits
// for it further.
void MediaPool::decodeAudio(int id, std::uint64_t generation, const std::string& path)
{
    std::shared_ptr<AudioData> data;
    {
        auto opened = sharedAudioFormats().openReader(path);
        if (opened) {
            auto reader = opened.take();
            data = decodeAudioReader(*reader, path, streamThresholdSeconds.load(), *alive_);
        }
    }
    if (!alive_->load())
        return;
    const std::string name = nameOf(path);
    if (data) {
        const double seconds = data->sampleRate > 0.0 ? static_cast<double>(data->numFrames()) / data->sampleRate : 0.0;
        logMessage("Audio decoded '{}': {} Hz, {:.2f} s{}", name, data->sampleRate, seconds,
                   data->stream ? " (streamed)" : "");
    } else {
        logMessage("Audio decode FAILED '{}': no audio reader for this file (clip will be silent)", name);
    }
    {
        const std::lock_guard guard(lock_);
        const auto it = media_.find(id);
        if (it == media_.end() || it->second.generation != generation)
            return; // removed, cleared, or stored again for another file while this job ran
        Entry& entry = it->second;
        entry.decoding = false;
        entry.audio = data;
        // A movie whose sound cannot be read is marked as having none, while a sound file keeps
        // its mark and plays silent. After a good decode a sound file's length comes from the
        // frames: 441000 at 44100 Hz is 10 s, whatever the header said.
        if (!data)
            entry.item.hasAudio = entry.item.kind == MediaItem::audio;
        else if (entry.item.kind == MediaItem::audio)
            entry.item.duration =
                data->sampleRate > 0.0 ? static_cast<double>(data->numFrames()) / data->sampleRate : 0.0;
    }
    notify(id, false);
}

// Can be called from any thread, as the listeners are called later on the message loop. The
// callback holds the flag weakly and tests it first, so `this` is not touched once the pool is
// gone.
void MediaPool::notify(int id, bool updated)
{
    pelorin::MessageLoop::instance().callAsync([this, alive = std::weak_ptr(alive_), id, updated] {
        const auto flag = alive.lock();
        if (!flag || !flag->load())
            return;
        // Iterates over a copy because a listener may add or remove listeners during its call; one
        // added now hears from the next notice on.
        const auto listeners = listeners_;
        for (Listener* listener : listeners) {
            // One removed by an earlier listener's call hears nothing more.
            if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
                continue;
            if (updated)
                listener->mediaUpdated(id);
            else
                listener->mediaChanged(id);
        }
    });
}

} // namespace lirvo
