/*
 * Chooses an image format and runs loading, size queries and saving through it. Loading goes by
 * content: the first registered format that recognises the header decodes the data, whatever the
 * file is called. Saving goes by the file name's extension instead. The registry and the pixel
 * limit are shared by the whole process.
 */
#include "pelorin/imageformats/ImageFileFormat.h"

#include "pelorin/imageformats/BmpFormat.h"
#include "pelorin/imageformats/GifFormat.h"
#include "pelorin/imageformats/IcoFormat.h"
#include "pelorin/imageformats/JpegFormat.h"
#include "pelorin/imageformats/PngFormat.h"

#include "pelorin/core/FileInputStream.h"

#include <atomic>

namespace pelorin {

namespace {
// Atomic, so that one thread may change the limit while others decode.
std::atomic<std::int64_t> pixelLimitValue{ImageFileFormat::defaultPixelLimit};
} // namespace

// Zero and negative limits become 1.
void ImageFileFormat::setPixelLimit(std::int64_t pixels) { pixelLimitValue.store(std::max<std::int64_t>(pixels, 1)); }

std::int64_t ImageFileFormat::pixelLimit() { return pixelLimitValue.load(); }

// The side checks come first and stop the evaluation, so the product is formed only for sides up
// to 65535.
bool ImageFileFormat::withinPixelLimit(std::int64_t width, std::int64_t height)
{
    // Sides are at most 65535 in every format read here, so the product cannot overflow.
    return width > 0 && height > 0 && width <= 65535 && height <= 65535 && width * height <= pixelLimit();
}

// Built on first use, which C++ makes thread-safe, and never changed afterwards, so the pointers
// handed out by the find functions stay valid while the registry lives. List order decides when
// several formats accept the same input.
const std::vector<std::unique_ptr<ImageFileFormat>>& ImageFileFormat::formats()
{
    static const std::vector<std::unique_ptr<ImageFileFormat>> registry = [] {
        std::vector<std::unique_ptr<ImageFileFormat>> list;
        list.push_back(std::make_unique<PngFormat>(6));
        list.push_back(std::make_unique<JpegFormat>(90, true));
        list.push_back(std::make_unique<GifFormat>());
        list.push_back(std::make_unique<BmpFormat>());
        list.push_back(std::make_unique<IcoFormat>());
        return list;
    }();
    return registry;
}

const ImageFileFormat* ImageFileFormat::findForHeader(std::span<const std::uint8_t> header)
{
    for (const auto& format : formats())
        if (format->canUnderstand(header))
            return format.get();
    return nullptr;
}

// Takes "png" as well as ".png", the form fileNameExtension() returns.
const ImageFileFormat* ImageFileFormat::findForExtension(std::string_view extension)
{
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    if (extension.empty())
        return nullptr;
    for (const auto& format : formats())
        if (format->usesFileExtension(extension))
            return format.get();
    return nullptr;
}

Image ImageFileFormat::loadFromMemory(std::span<const std::uint8_t> data, std::string* error)
{
    if (const ImageFileFormat* format = findForHeader(data))
        return format->decodeImage(data, error);
    if (error != nullptr)
        *error = "unknown image format";
    return {};
}

Image ImageFileFormat::loadFile(const File& file, std::string* error)
{
    const auto bytes = file.readBytes();
    if (!bytes) {
        if (error != nullptr)
            *error = "cannot open file";
        return {};
    }
    return loadFromMemory(*bytes, error);
}

// Gets the size by decoding the whole picture; width and height are left alone on failure.
bool ImageFileFormat::readSize(std::span<const std::uint8_t> data, int& width, int& height, std::string* error) const
{
    const Image image = decodeImage(data, error);
    if (!image.isValid())
        return false;
    width = image.getWidth();
    height = image.getHeight();
    return true;
}

// Tries the first 256 KiB, then the whole file if that fails and there is more to read. The format
// found from the head is kept for the second try.
bool ImageFileFormat::readFileSize(const File& file, int& width, int& height, std::string* error)
{
    // Enough for a JPEG's frame header behind its metadata segments; more is read only when it is not.
    constexpr std::size_t kHeadBytes = 256 * 1024;
    FileInputStream in(file);
    if (!in.openedOk()) {
        if (error != nullptr)
            *error = "cannot open file";
        return false;
    }
    std::vector<std::uint8_t> head(std::size_t(std::min<std::int64_t>(in.getLength(), kHeadBytes)));
    head.resize(std::size_t(in.read(head.data(), std::int64_t(head.size()))));
    const ImageFileFormat* format = findForHeader(head);
    if (format == nullptr) {
        if (error != nullptr)
            *error = "unknown image format";
        return false;
    }
    // Held back because an error from a cut-off head means nothing if the whole file then reads
    // well.
    std::string reason;
    if (format->readSize(head, width, height, &reason))
        return true;
    // When the head already was the entire file, a second read would only repeat the failure.
    if (in.getLength() > std::int64_t(head.size())) {
        const auto whole = file.readBytes();
        if (!whole) {
            if (error != nullptr)
                *error = "cannot open file";
            return false;
        }
        return format->readSize(*whole, width, height, error);
    }
    if (error != nullptr)
        *error = reason;
    return false;
}

bool ImageFileFormat::saveFile(const Image& image, const File& file)
{
    const ImageFileFormat* format = findForExtension(fileNameExtension(file.getFileName()));
    if (format == nullptr)
        return false;
    const std::vector<std::uint8_t> bytes = format->encodeImage(image);
    // GIF and ICO have no encoder and return no bytes, so saving to those names fails before the
    // file is touched.
    if (bytes.empty())
        return false;
    // Through a temporary file, so that a failed write leaves any old picture whole.
    return file.replaceContents(bytes.data(), bytes.size());
}

// Keeps the dot: "a.tar.gz" gives ".gz". A name whose only dot comes first, such as ".profile",
// has no extension.
std::string_view fileNameExtension(std::string_view fileName)
{
    // Without this test ".." would yield "." as its extension.
    if (fileName == "." || fileName == "..")
        return {};
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return fileName.substr(dot);
}

} // namespace pelorin
