#pragma once

#include "model/records/MediaItem.h"
#include "pelorin/core/File.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {

// What a prober learnt of a file: the record (its id left 0) or the reason it cannot be imported.
struct MediaProbe {
    std::optional<MediaItem> item;
    std::string error;
};
using MediaProber = std::function<MediaProbe(const pelorin::File& file)>;

// The project's imported media under stable ids. Records are copied out under the pool's lock, so any
// thread may read them; every change reaches the listeners later, on the message thread.
class MediaPool {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void mediaChanged(int /*mediaId*/) {}
        virtual void mediaUpdated(int /*mediaId*/) {}
    };

    MediaPool();
    explicit MediaPool(MediaProber prober);
    ~MediaPool();
    MediaPool(const MediaPool&) = delete;
    MediaPool& operator=(const MediaPool&) = delete;

    // Replaces how files are looked at; tests answer from a table.
    void setProber(MediaProber prober);

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    // Copies of every record, in ascending id order.
    std::vector<MediaItem> list() const;
    std::optional<MediaItem> find(int id) const;
    bool isOffline(int id) const;
    // True while the item's sound is still being decoded in the background; this pool decodes nothing.
    bool isDecodingAudio(int id) const;

    // Removes everything; ids start again at 1.
    void clear();
    // Probes and adds the file; its id (wantedId when above 0), or 0 with the prober's error text.
    int importFile(const pelorin::File& file, std::string& error, int wantedId = 0);
    // One picture of a numbered series, added as one item playing at `fps`.
    int importImageSequence(const pelorin::File& file, double fps, std::string& error, int wantedId = 0);
    // Adds the record as it is, without probing, marked offline; its id when above 0, else the next one.
    int insert(MediaItem item);
    void setProxy(int id, std::string proxyPath);
    void remove(int id);

    // Names a supported picture, sound or movie by its extension alone.
    static bool isSupportedFile(const pelorin::File& file);

private:
    struct Entry {
        MediaItem item;
        bool offline = false;
    };

    int add(MediaItem item, bool offline, int wantedId);
    void postChanged(int id);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_; // in ascending id order
    int nextId_ = 1;
    MediaProber prober_;
    std::vector<Listener*> listeners_; // message thread only
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The pool's own prober until the format readers exist: a missing file gives "File not found: {}"; any
// other is taken by its extension.
MediaProbe probeByExtension(const pelorin::File& file);

} // namespace lirvo
