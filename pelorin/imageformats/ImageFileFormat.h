#pragma once

#include "pelorin/core/File.h"
#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// One still-picture file format, and the process-wide registry through which pictures are read (the
// format chosen by content) and written (the format chosen by the target's extension). Formats hold no
// mutable state, so every operation may run on any thread at once.
class ImageFileFormat {
public:
    virtual ~ImageFileFormat() = default;

    virtual std::string getFormatName() const = 0;
    // The bytes begin as a file of this format.
    virtual bool canUnderstand(std::span<const std::uint8_t> header) const = 0;
    // The extension without its dot.
    virtual bool usesFileExtension(std::string_view extension) const = 0;
    // A null image on failure, with the reason stored when `error` is not null. The bytes are read
    // during the call only.
    virtual Image decodeImage(std::span<const std::uint8_t> data, std::string* error) const = 0;
    // The whole file; empty on failure or when the format has no encoder.
    virtual std::vector<std::uint8_t> encodeImage(const Image& image) const = 0;
    // The picture's size from as few bytes as the format needs (the start of the file may be all there is);
    // false, with the reason when `error` is not null, when they cannot tell it or it is beyond the pixel
    // limit. The default decodes the picture.
    virtual bool readSize(std::span<const std::uint8_t> data, int& width, int& height, std::string* error) const;

    // The registered formats in the order that decides between two that both accept.
    static const std::vector<std::unique_ptr<ImageFileFormat>>& formats();
    static const ImageFileFormat* findForHeader(std::span<const std::uint8_t> header);
    // One leading "." is ignored; null for an empty or unknown extension.
    static const ImageFileFormat* findForExtension(std::string_view extension);
    // "unknown image format" when no format recognises the bytes. `error` is written only on failure.
    static Image loadFromMemory(std::span<const std::uint8_t> data, std::string* error);
    // "cannot open file" when the file cannot be read; its extension plays no part.
    static Image loadFile(const File& file, std::string* error);
    // The size of the picture in the file, read from its start where the format allows: for importing a
    // picture without decoding it. The same texts as loadFile.
    static bool readFileSize(const File& file, int& width, int& height, std::string* error);
    // Encodes by the extension of the file name and replaces the file whole; false, with any old file
    // left as it was, when there is no format or encoder for it or any step of the write fails.
    static bool saveFile(const Image& image, const File& file);

    // The most pixels a picture may have to be decoded, for every format and thread: a header is checked
    // against it before anything is allocated, so that a few bytes claiming a huge picture cost nothing.
    static constexpr std::int64_t defaultPixelLimit = std::int64_t(1) << 27; // above 100-megapixel stills
    static void setPixelLimit(std::int64_t pixels);
    static std::int64_t pixelLimit();
    // Both sides positive and their product within the limit.
    static bool withinPixelLimit(std::int64_t width, std::int64_t height);
};

// The extension of a file name, dot included: from its last ".", but none for a name whose only dot is
// its first character, nor for "." and "..".
std::string_view fileNameExtension(std::string_view fileName);

} // namespace pelorin
