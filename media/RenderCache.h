#pragma once

#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <string>
#include <string_view>

namespace lirvo {

// Rendered sequence frames on disk, one JPEG per frame key in one folder, with an index in memory of the
// keys whose files are there. Any thread; the folder never changes.
class RenderCache {
public:
    // How pictures reach and leave the disk; the image formats' JPEG codec unless a test replaces it.
    struct Codec {
        std::function<bool(const pelorin::Image&, const std::string& path)> save;
        std::function<pelorin::Image(const std::string& path)> load;
    };

    explicit RenderCache(std::string folder, Codec codec = {});

    // The folder joined with the key as 16 lower-case hexadecimal digits and ".jpg".
    std::string fileFor(std::uint64_t key) const;
    bool contains(std::uint64_t key) const;
    // A null image for key 0, a key not indexed, or a file that cannot be read.
    pelorin::Image load(std::uint64_t key) const;
    // Writes through a temporary file renamed over the key's file, then indexes the key.
    bool store(std::uint64_t key, const pelorin::Image& image);
    // Deletes the files of the indexed keys; other files stay.
    void clear();
    std::size_t size() const;

    // The key a file name of `fileFor` stands for; none for any other name.
    static std::optional<std::uint64_t> keyOfName(std::string_view name);

private:
    const std::string folder_;
    Codec codec_;
    mutable std::mutex lock_;
    // Hashed, not ordered: a lookup is one probe, and nothing needs the keys in order.
    std::unordered_set<std::uint64_t> index_;
};

} // namespace lirvo
