#include "pelorin/video/VideoReader.h"

#include "pelorin/imageformats/ImageFileFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace pelorin {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalFolded(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

// A file name split round its frame number: "shot_0012.png" is {"shot_", "0012", ".png"}.
struct NumberedName {
    std::string prefix;
    std::string digits;
    std::string extension;
};

std::optional<NumberedName> splitNumbered(const std::string& name)
{
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::size_t end = stem.size();
    std::size_t begin = end;
    while (begin > 0 && isDigit(stem[begin - 1]))
        --begin;
    if (begin == end)
        return std::nullopt;
    return NumberedName{stem.substr(0, begin), stem.substr(begin), name.substr(stem.size())};
}

std::uint64_t frameNumber(const std::string& digits)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() ? value : UINT64_MAX;
}

class SequenceReader final : public VideoReader {
public:
    explicit SequenceReader(std::vector<std::string> files) : files_(std::move(files)) {}

    Image frameAt(double seconds, int w, int h) override
    {
        if (files_.empty() || !(fps > 0.0))
            return {};
        const double index = std::floor(std::max(seconds, 0.0) * fps);
        const auto last = static_cast<double>(files_.size() - 1);
        return load(static_cast<std::size_t>(std::min(index, last)), w, h);
    }

    Image frameAtExact(double seconds, int w, int h) override
    {
        if (!(seconds >= 0.0) || !(fps > 0.0))
            return {};
        const double index = std::floor(seconds * fps);
        if (index >= static_cast<double>(files_.size()))
            return {};
        return load(static_cast<std::size_t>(index), w, h);
    }

private:
    Image load(std::size_t index, int w, int h) const
    {
        const Image picture = ImageFileFormat::loadFile(File(files_[index]), nullptr);
        return picture.getWidth() == w && picture.getHeight() == h ? picture : picture.rescaled(w, h, 2);
    }

    std::vector<std::string> files_;
};

} // namespace

std::unique_ptr<VideoReader> VideoReader::openFile(const std::string& path, std::string& error)
{
    error = path.empty() ? "No file" : "No movie decoder is available";
    return nullptr;
}

std::vector<std::string> listSequenceFiles(const std::string& path)
{
    const std::filesystem::path given(path);
    const auto wanted = splitNumbered(given.filename().string());
    if (!wanted)
        return {};
    std::vector<std::pair<std::uint64_t, std::string>> found;
    std::error_code error;
    const std::filesystem::path folder = given.has_parent_path() ? given.parent_path() : std::filesystem::path(".");
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const auto candidate = splitNumbered(it->path().filename().string());
        if (candidate && candidate->prefix == wanted->prefix && equalFolded(candidate->extension, wanted->extension))
            found.emplace_back(frameNumber(candidate->digits), it->path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    files.reserve(found.size());
    for (auto& entry : found)
        files.push_back(std::move(entry.second));
    return files;
}

std::unique_ptr<VideoReader> ImageSequenceReader::open(const std::string& path, double fps, std::string& error)
{
    if (!(fps > 0.0)) {
        error = "Invalid frame rate";
        return nullptr;
    }
    std::vector<std::string> files = listSequenceFiles(path);
    if (files.empty()) {
        error = "Not a numbered image";
        return nullptr;
    }
    const Image first = ImageFileFormat::loadFile(File(files.front()), &error);
    if (!first.isValid())
        return nullptr;
    auto reader = std::make_unique<SequenceReader>(files);
    reader->fps = fps;
    reader->width = first.getWidth();
    reader->height = first.getHeight();
    reader->duration = static_cast<double>(files.size()) / fps;
    reader->codec = "imgseq";
    return reader;
}

double snapFrameRate(double rate)
{
    if (!(rate > 0.0))
        return 0.0;
    const double whole = std::round(rate);
    if (std::abs(rate - whole) <= 0.002)
        return whole;
    const double n = std::round(rate * 1001.0 / 1000.0);
    const double ntsc = n * 1000.0 / 1001.0;
    if (std::abs(rate - ntsc) <= 0.002)
        return ntsc;
    return rate;
}

} // namespace pelorin
