#pragma once

#include "media/OneMaker.h"
#include "pelorin/graphics/Image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace lirvo {

// Rescaled copies of stills, by the sequence and clip that show them, kept between frames. Compositors
// that draw the same sequence on several threads share one, so that a photo is held once at the size
// they draw it, not once a thread. Any thread; the copies are made outside the lock.
class StillCache {
public:
    struct Key {
        std::int32_t sequence = 0;
        std::int32_t clip = 0;
        auto operator<=>(const Key&) const = default;
    };

    // What `make` gives: the picture to draw, the size of the still it comes from, and whether it is a
    // copy to keep (a rescaled one) or the still itself.
    struct Made {
        pelorin::Image image;
        int sourceWidth = 0;
        int sourceHeight = 0;
        bool keep = false;
    };
    // The copy kept for `key` when it is of that media, within a few pixels of `width` and made from a
    // still larger than width x height both ways (one that is not is drawn as it is), else what `make`
    // gives, kept in its place when it says so. The least recently used copies go beyond the cache's bytes.
    // One thread makes a key's copy while the others asking for it wait for that copy.
    pelorin::Image find(Key key, std::int32_t media, int width, int height, const std::function<Made()>& make);

    std::size_t bytes() const;
    std::size_t count() const;

private:
    struct Entry {
        std::int32_t media = 0;
        pelorin::Image image;
        int sourceWidth = 0;
        int sourceHeight = 0;
        std::uint64_t lastUsed = 0;
    };
    // Under the lock.
    std::size_t bytesHeld() const;
    void trim();

    mutable std::mutex lock_;
    std::map<Key, Entry> entries_;
    OneMaker<Key> making_; // keys whose copy a thread is making
    std::uint64_t uses_ = 0;
};

} // namespace lirvo
