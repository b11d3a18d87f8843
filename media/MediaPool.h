#pragma once

#include "media/AudioData.h"
#include "media/OneMaker.h"
#include "media/WorkerPool.h"
#include "model/records/MediaItem.h"
#include "pelorin/core/File.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {

// The readers the pool opens pictures, movies and numbered series with. `system()` gives the framework's;
// tests script their own.
struct MediaReaders {
    std::function<std::unique_ptr<pelorin::VideoReader>(const std::string& path, std::string& error)> openMovie;
    std::function<std::unique_ptr<pelorin::VideoReader>(const std::string& path, double fps, std::string& error)>
        openSequence;
    std::function<std::vector<std::string>(const std::string& path)> listSequence;
    std::function<pelorin::Image(const std::string& path, std::string* error)> loadImage;
    // A picture's size from its header, without decoding it; when empty, import decodes the picture.
    std::function<bool(const std::string& path, int& width, int& height, std::string* error)> readImageSize;

    static MediaReaders system();
};

// What looking at a file gave: the record (its id left 0) or the reason it cannot be imported, the
// decoded picture of a still when the look decoded it (else it is decoded when asked for), and whether
// its sound is to be decoded.
struct MediaProbe {
    std::optional<MediaItem> item;
    std::string error;
    std::shared_ptr<const pelorin::Image> image;
    bool decodeAudio = false;
};
using MediaProber = std::function<MediaProbe(const pelorin::File& file)>;

// The extension of the path's last component with its dot, ASCII letters lower-cased; empty when the
// name has none (or only a leading dot).
std::string lowerExtension(std::string_view path);
bool isImageExtension(std::string_view lowerCaseExtension);
bool isAudioExtension(std::string_view lowerCaseExtension);

// The project's imported media under stable ids. Records are copied out under the pool's lock, so any
// thread may read them; every change reaches the listeners later, on the message thread, and never after
// the pool has begun to go.
class MediaPool {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // The set of media or a record changed.
        virtual void mediaChanged(int /*mediaId*/) {}
        // Derived data of an item became ready; the record is as it was.
        virtual void mediaUpdated(int /*mediaId*/) {}
    };

    // Ids above this name subclips in the project, so the pool never stores a record under one.
    static constexpr int kMaxId = 999999;

    MediaPool();
    ~MediaPool();
    MediaPool(const MediaPool&) = delete;
    MediaPool& operator=(const MediaPool&) = delete;

    // Sound longer than this many seconds is streamed from disk rather than held in memory.
    std::atomic<double> streamThresholdSeconds{120.0};

    void setReaders(MediaReaders readers);
    // Replaces the whole look at a file (existence, readers, the record it gives); tests answer from a
    // table. An empty prober restores the pool's own.
    void setProber(MediaProber prober);

    // Message thread only.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    std::optional<MediaItem> find(int id) const;
    // Copies of every record, in ascending id order.
    std::vector<MediaItem> list() const;
    bool isOffline(int id) const;
    // Whether the item's file is still the one it was imported from: `missing` for an unknown or offline
    // item or a file that is gone, `changed` when it no longer reads as the media the import recorded (a
    // file cut short, overwritten or replaced). A size or modification time other than the import's is a
    // reason to look again, not a verdict: copy, sync and backup tools touch files they do not change, so
    // the file is probed again, and when it gives the same size, kind, streams, picture, format and
    // duration the new time is taken and the item counts as imported. An item whose import recorded
    // nothing (a scripted probe) counts as imported while it is online.
    enum class FileState { asImported, missing, changed };
    struct FileCheck {
        FileState state = FileState::asImported;
        // For `changed`, what differs, already translated ("1200 bytes, was 3000"); else empty.
        std::string change;
        // The new look at the file when it could be read, else why not.
        std::optional<MediaItem> now;
        std::string error;
    };
    FileCheck checkFile(int id);
    // The online item whose file is `path` (an image sequence's by its first picture), or 0.
    int itemAt(const std::string& path) const;
    // None until decoded, and none when decoding failed.
    std::shared_ptr<AudioData> audio(int id) const;
    bool isDecodingAudio(int id) const;
    // A still's picture. Import reads only its header; the picture is decoded on first use, on the asking
    // thread (never the message thread's to ask, but for a thumbnail), and kept in a cache of at most
    // `stillCacheBytes`, the least recently used going first. One not to `keep` (a caller that keeps a
    // smaller copy of its own) is shared only while someone holds it, and goes with the last holder.
    std::shared_ptr<const pelorin::Image> image(int id, bool keep = true) const;
    std::atomic<std::size_t> stillCacheBytes{std::size_t(512) << 20};
    // The file readers should open: the proxy when preferred and present, else the media's own; empty for
    // an unknown or offline id.
    std::string playbackPath(int id, bool preferProxy) const;
    // A reader of the playback file, or none (the reason is dropped).
    std::unique_ptr<pelorin::VideoReader> openReader(int id, bool preferProxy) const;

    // Probes the file and stores its record under `wantedId` when above 0, else under the next id; the id,
    // or 0 with the reason in `error` (left alone on success). Sound is decoded in the background. Ids above
    // kMaxId are refused, wanted or next. Only a regular file is probed: a FIFO would block the probe and a
    // device would never end.
    int importFile(const pelorin::File& file, std::string& error, int wantedId = 0);
    // What importing the file would store (its id left 0), without storing it; none with the reason.
    std::optional<MediaItem> probeFile(const pelorin::File& file, std::string& error) const;
    // One picture of a numbered series, added as one movie playing at `fps`.
    int importImageSequence(const pelorin::File& file, double fps, std::string& error, int wantedId = 0);
    // Points an existing record at another file under the same id; when that file fails the old record
    // comes back offline.
    bool replaceFile(int id, const pelorin::File& file, std::string& error);
    // Stores the record as it is, marked offline; under its own id when above 0, else the next one; 0 when
    // that id is above kMaxId.
    int insert(MediaItem item);
    // New records get ids above `id` from now on: ids that clips still name stay theirs.
    void reserveIdsUpTo(int id);
    void setProxy(int id, std::string proxyPath);
    void remove(int id);
    // Removes everything; ids start again at 1.
    void clear();

    // A small picture of the item at `time` seconds, made at twice `height` (logical pixels); message
    // thread. The thumbnail worker makes it: a still's picture decoded and scaled once, a movie's frame one
    // job per half second; until it is ready the answer is the nearest picture made so far, or none.
    // `mediaUpdated` tells when it is ready. The first picture made for a half second answers every height.
    pelorin::Image thumbnail(int id, double time, int height);
    // The tallest picture a thumbnail is made at, whatever height is asked: twice the tallest row a
    // timeline draws, so that a damaged height from a file cannot ask for gigapixel frames.
    static constexpr int maxThumbnailHeight = 400;

    static bool isSupportedFile(const pelorin::File& file);
    // The importable extensions without their dots: movies, sounds, pictures.
    static std::vector<std::string> supportedExtensions();

private:
    struct Entry {
        MediaItem item;
        std::shared_ptr<AudioData> audio;
        bool decoding = false;
        std::shared_ptr<const pelorin::Image> image;
        // Which store made the entry: a decode job fills only the entry it was started for, not one that
        // has since taken over its id.
        std::uint64_t generation = 0;
    };

    // (media id, half second of a movie or -1 for a still)
    using ThumbnailKey = std::pair<int, int>;
    struct ThumbnailJob {
        int id = 0;
        std::uint64_t generation = 0; // of the entry the picture is for
        ThumbnailKey key;
        MediaItem item; // as it was asked for: a relink since must not put another file under `path`
        std::string path;
        int width = 0;
        int height = 0;
    };

    MediaProbe probe(const pelorin::File& file) const;
    // The record of the numbered series that `file` begins, playing at `fps`; none with the reason.
    std::optional<MediaItem> probeSequence(const pelorin::File& file, double fps, std::string& error) const;
    // A reader of `path`, one of the record's files (an image sequence from its own first picture).
    std::unique_ptr<pelorin::VideoReader> openReaderFor(const MediaItem& item, const std::string& path) const;
    // The probe through the test's prober or the pool's own, after the regular-file check.
    MediaProbe probeChecked(const pelorin::File& file) const;
    MediaReaders readers() const;
    // Stores under the id rules and returns the id and the new entry's generation; what held the id
    // moves to `displaced`, to be freed after the lock (a stream's end waits for the page loader).
    // Pool lock held.
    // Thumbnail lock held too (taken first), so that the old file's pictures go with it.
    std::pair<int, std::uint64_t> store(Entry entry, int wantedId, Entry& displaced);
    void startDecode(int id, std::uint64_t generation, const std::string& path);
    void decodeAudio(int id, std::uint64_t generation, const std::string& path);
    void notify(int id, bool updated);
    void makeThumbnail(const ThumbnailJob& job);
    void storeThumbnail(const ThumbnailJob& job, pelorin::Image picture);
    // The entry's record and generation, or none.
    std::optional<std::pair<MediaItem, std::uint64_t>> findEntry(int id) const;
    // Forgets the pictures and requests of an id whose entry was just stored again: they were for
    // another file. Thumbnail lock held.
    void dropThumbnails(int id);

    mutable std::mutex lock_;
    std::map<int, Entry> media_;
    int nextId_ = 1;
    std::uint64_t generations_ = 0;
    MediaReaders readers_;
    std::shared_ptr<const MediaProber> prober_; // shared, so a probe copies no table it captured
    std::vector<Listener*> listeners_; // message thread only
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    // Decoded stills by id, for the generation of the entry they were decoded for. Taken alone.
    struct CachedStill {
        std::uint64_t generation = 0;
        std::shared_ptr<const pelorin::Image> image;
        std::uint64_t lastUse = 0;
    };
    mutable std::mutex stillLock_;
    mutable std::map<int, CachedStill> stills_;
    mutable std::uint64_t stillUses_ = 0;
    // Stills decoded without keeping them, while they are held elsewhere; by id, of the generation given.
    mutable std::map<int, std::pair<std::uint64_t, std::weak_ptr<const pelorin::Image>>> unkept_;
    // Keeps the still in the cache, the least recently used others going beyond its bytes; under stillLock_.
    void keepStill(int id, std::uint64_t generation, const std::shared_ptr<const pelorin::Image>& still) const;
    // Stills being decoded: another thread asking for one waits for that picture rather than decoding a
    // copy of its own (an export's workers all reach a photo's first frame at once). Under stillLock_.
    mutable OneMaker<int> stillsDecoding_;
    // Taken before lock_ when both are held, never after it.
    std::mutex thumbnailLock_;
    std::map<ThumbnailKey, pelorin::Image> thumbnailCache_;
    std::map<ThumbnailKey, bool> thumbnailRequested_; // stays true once a job was posted
    // The thumbnail worker's open readers by path; that thread only, so without a lock.
    std::map<std::string, std::unique_ptr<pelorin::VideoReader>> thumbnailReaders_;
    // Last, so that their threads are joined before anything a job touches is freed; the thumbnail
    // worker first.
    WorkerPool decodeWorkers_{2};
    WorkerPool thumbnailWorkers_{1};
};

} // namespace lirvo
