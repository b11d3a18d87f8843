#include "media/RenderCache.h"

#include "pelorin/core/File.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/platform/core/FileSystem.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace lirvo {
namespace {

constexpr std::size_t kKeyDigits = 16; // a 64-bit key in hexadecimal
constexpr std::string_view kExtension = ".jpg";
// Keeps ".jpg" last, so the image writer, which goes by extension, still writes JPEG.
constexpr std::string_view kPartExtension = ".part.jpg";

} // namespace

RenderCache::RenderCache(std::string folder, Codec codec) : folder_(std::move(folder)), codec_(std::move(codec))
{
    if (!codec_.save)
        codec_.save = [](const pelorin::Image& image, const std::string& path) {
            return pelorin::ImageFileFormat::saveFile(image, pelorin::File(path));
        };
    if (!codec_.load)
        codec_.load = [](const std::string& path) {
            return pelorin::ImageFileFormat::loadFile(pelorin::File(path), nullptr);
        };
    pelorin::platform::forEachFolderEntry(folder_, [this](std::string_view name) {
        if (const auto key = keyOfName(name))
            index_.insert(*key);
        return true;
    });
}

std::optional<std::uint64_t> RenderCache::keyOfName(std::string_view name)
{
    // Only the names fileFor makes: a looser reading would index keys whose own file is not there.
    if (name.size() != kKeyDigits + kExtension.size() || name.substr(kKeyDigits) != kExtension)
        return std::nullopt;
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < kKeyDigits; ++i) {
        const char c = name[i];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::nullopt;
        key = key << 4 | static_cast<std::uint64_t>(digit);
    }
    if (key == 0)
        return std::nullopt; // 0 is no key
    return key;
}

std::string RenderCache::fileFor(std::uint64_t key) const
{
    return (std::filesystem::path(folder_) / fmt::format("{:016x}{}", key, kExtension)).string();
}

bool RenderCache::contains(std::uint64_t key) const
{
    if (key == 0)
        return false;
    const std::lock_guard guard(lock_);
    return index_.contains(key);
}

std::size_t RenderCache::size() const
{
    const std::lock_guard guard(lock_);
    return index_.size();
}

pelorin::Image RenderCache::load(std::uint64_t key) const
{
    if (!contains(key))
        return {};
    return codec_.load(fileFor(key));
}

bool RenderCache::store(std::uint64_t key, const pelorin::Image& image)
{
    if (key == 0 || !image.isValid())
        return false;
    std::error_code ignored; // a folder that cannot be made fails the write below
    std::filesystem::create_directories(folder_, ignored);
    const std::string target = fileFor(key);
    const std::string part = (std::filesystem::path(folder_) / fmt::format("{:016x}{}", key, kPartExtension)).string();
    // A temporary file that failed is of no use to anyone: it goes at once rather than pile up.
    if (!codec_.save(image, part)) {
        pelorin::platform::removeNonFolder(part);
        return false;
    }
    if (!pelorin::platform::renameReplacing(part, target)) {
        pelorin::platform::removeNonFolder(part);
        return false;
    }
    const std::lock_guard guard(lock_);
    index_.insert(key);
    return true;
}

void RenderCache::clear()
{
    const std::lock_guard guard(lock_);
    for (const std::uint64_t key : index_)
        pelorin::platform::removeNonFolder(fileFor(key));
    index_.clear();
}

} // namespace lirvo
