#pragma once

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

    // The copy kept for `key` when it is of that media and within a few pixels of `width`, else the one
    // `make` gives, kept in its place. The least recently used copies go beyond the cache's bytes.
    pelorin::Image find(Key key, std::int32_t media, int width, const std::function<pelorin::Image()>& make);

    std::size_t bytes() const;
    std::size_t count() const;

private:
    struct Entry {
        std::int32_t media = 0;
        pelorin::Image image;
        std::uint64_t lastUsed = 0;
    };
    // Under the lock.
    std::size_t bytesHeld() const;
    void trim();

    mutable std::mutex lock_;
    std::map<Key, Entry> entries_;
    std::uint64_t uses_ = 0;
};

} // namespace lirvo
