#pragma once

#include "pelorin/imageformats/ImageFileFormat.h"

namespace pelorin {

// Windows icons: reads the entry of the largest area, PNG or bitmap; has no encoder.
class IcoFormat final : public ImageFileFormat {
public:
    std::string getFormatName() const override { return "ICO"; }
    bool canUnderstand(std::span<const std::uint8_t> header) const override;
    bool usesFileExtension(std::string_view extension) const override;
    Image decodeImage(std::span<const std::uint8_t> data, std::string* error) const override;
    std::vector<std::uint8_t> encodeImage(const Image&) const override { return {}; }
};

} // namespace pelorin
