/*
 * Turns a run of numbered image files in one folder into a video-like reader that gives the
 * picture for a time. Opening lists the sibling files in number order, decodes the first for size
 * and divides the count by the rate for duration; a frame request maps time to a list position and
 * decodes that file on demand. Decoding goes through one process-wide loader, guarded by a mutex,
 * and without a loader set no image loads. The reader keeps just the last decoded frame and one
 * scaled copy.
 */
#include "pelorin/video/ImageSequenceReader.h"

#include "pelorin/core/File.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

namespace pelorin {
namespace {

std::mutex loaderLock;
ImageFileLoader& currentLoader()
{
    static ImageFileLoader loader;
    return loader;
}

constexpr std::array<std::string_view, 5> kExtensions{".png", ".jpg", ".jpeg", ".bmp", ".gif"};

// A leading dot doesn't start an extension, so ".png" stays whole.
std::string stemOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

void setImageFileLoader(ImageFileLoader loader)
{
    const std::lock_guard guard(loaderLock);
    currentLoader() = std::move(loader);
}

Image loadImageFile(const std::string& path, std::string& error)
{
    // The loader is copied under the lock and called after its release, so a slow decode doesn't
    // block other threads and a loader may itself call setImageFileLoader without deadlock.
    ImageFileLoader loader;
    {
        const std::lock_guard guard(loaderLock);
        loader = currentLoader();
    }
    return loader ? loader(path, error) : Image();
}

// Splits off the trailing digits: "shot_0042" gives "shot_" and 42, and "0042" an empty prefix. On
// false both outputs are left untouched.
bool splitFrameNumber(std::string_view stem, std::string& prefix, std::int64_t& number)
{
    std::size_t digits = 0;
    while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' && stem[stem.size() - 1 - digits] <= '9')
        ++digits;
    // Twelve digits at most keep the value far inside 64 bits.
    if (digits == 0 || digits > 12)
        return false;
    std::int64_t value = 0;
    for (char c : stem.substr(stem.size() - digits))
        value = value * 10 + (c - '0');
    prefix.assign(stem.substr(0, stem.size() - digits));
    number = value;
    return true;
}

std::vector<std::string> ImageSequenceReader::listFrames(const std::string& path)
{
    const File file(path);
    const std::string extension = lowerCaseExtension(file);
    if (std::find(kExtensions.begin(), kExtensions.end(), extension) == kExtensions.end())
        return {};
    std::string prefix;
    std::int64_t number = 0;
    if (!splitFrameNumber(stemOf(file.getFileName()), prefix, number))
        return {};

    namespace fs = std::filesystem;
    const fs::path given = fs::path(path);
    const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
    std::map<std::int64_t, std::string> frames;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        // is_regular_file follows links, so links need their own test.
        if (!it->is_regular_file(kindError) || it->is_symlink(kindError))
            continue;
        const File entry(it->path().string());
        if (lowerCaseExtension(entry) != extension)
            continue;
        std::string entryPrefix;
        std::int64_t entryNumber = 0;
        if (!splitFrameNumber(stemOf(entry.getFileName()), entryPrefix, entryNumber) || entryPrefix != prefix)
            continue;
        // Keyed by value, so frame 10 sorts after 9 even without zero padding, and "a1" and "a01"
        // share one entry.
        frames[entryNumber] = it->path().string();
    }
    std::vector<std::string> list;
    list.reserve(frames.size());
    for (auto& [n, p] : frames)
        list.push_back(std::move(p));
    return list;
}

std::unique_ptr<ImageSequenceReader> ImageSequenceReader::open(const std::string& path, double rate,
                                                               std::string& error)
{
    error.clear();
    // Written negated so that NaN is refused too.
    if (!(rate > 0.0)) {
        error = "Invalid frame rate";
        return nullptr;
    }
    auto frames = listFrames(path);
    if (frames.empty()) {
        error = "Not a numbered image";
        return nullptr;
    }
    const Image first = loadImageFile(frames.front(), error);
    if (!first.isValid()) {
        if (error.empty())
            error = "Unreadable image";
        return nullptr;
    }
    std::unique_ptr<ImageSequenceReader> reader(new ImageSequenceReader());
    // Counts the frames before the list is moved away below. Gaps in the numbering take no time:
    // files 1, 2 and 5 at 1 fps last 3 seconds.
    reader->duration = double(frames.size()) / rate;
    reader->frameRate = rate;
    reader->width = first.getWidth();
    reader->height = first.getHeight();
    reader->codec = "imgseq";
    reader->paths = std::move(frames);
    return reader;
}

Image ImageSequenceReader::frameAt(double seconds, std::int32_t maxWidth, std::int32_t maxHeight)
{
    if (!(seconds >= 0.0) || seconds >= duration)
        return {};
    // The small bias keeps a time computed as n / rate from landing on frame n - 1.
    const double position = frameRate > 0.0 ? std::floor(seconds * frameRate + 0.000001) : 0.0;
    const auto last = std::int64_t(paths.size()) - 1;
    // Compared as double before the cast, and clamped because the bias can step past the end: 10
    // frames at 10 fps asked for 0.99999999 s give position 10, clamped to 9.
    const std::int64_t index = std::min(last, position < double(last) ? std::int64_t(position) : last);
    if (index != cachedIndex) {
        std::string ignored;
        Image loaded = loadImageFile(paths[std::size_t(index)], ignored);
        if (loaded.isValid() && loaded.getFormat() != Image::ARGB)
            loaded = loaded.convertedToFormat(Image::ARGB);
        // A failed load is cached as well, so repeated requests for that index don't read the file
        // again.
        cachedFrame = std::move(loaded);
        cachedIndex = index;
        // The scaled copy is checked by size alone below, so it must be dropped here or the
        // previous frame would be shown.
        scaledFrame = Image();
    }
    if (!cachedFrame.isValid())
        return {};
    const Size size = fitSize(maxWidth, maxHeight);
    if (cachedFrame.getWidth() == size.width && cachedFrame.getHeight() == size.height)
        return cachedFrame;
    if (!scaledFrame.isValid() || scaledFrame.getWidth() != size.width || scaledFrame.getHeight() != size.height)
        scaledFrame = cachedFrame.rescaled(size.width, size.height, 3);
    return scaledFrame;
}

} // namespace pelorin
