/*
 * Extracts one picture from a Windows icon: decodeImage() scans the directory for the largest
 * entry, checks that its bytes lie inside the file, and passes them to the PNG decoder if they
 * begin like a PNG, otherwise to decodeDib.
 */
#include "pelorin/imageformats/IcoFormat.h"

#include "pelorin/imageformats/BmpFormat.h"
#include "pelorin/imageformats/PngFormat.h"

namespace pelorin {
namespace {

// Does no bounds check; the caller ensures four bytes from `at`.
std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at)
{
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16
        | std::uint32_t(d[at + 3]) << 24;
}

Image fail(std::string* error, const char* message)
{
    if (error != nullptr)
        *error = message;
    return {};
}

} // namespace

bool IcoFormat::canUnderstand(std::span<const std::uint8_t> h) const
{
    return h.size() >= 6 && h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0 && (h[4] != 0 || h[5] != 0);
}

bool IcoFormat::usesFileExtension(std::string_view extension) const
{
    return extension == "ico" || extension == "ICO";
}

Image IcoFormat::decodeImage(std::span<const std::uint8_t> d, std::string* error) const
{
    if (!canUnderstand(d))
        return fail(error, "not an ICO");
    const std::size_t count = std::size_t(d[4]) | std::size_t(d[5]) << 8;
    std::size_t chosen = 0;
    int bestArea = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = 6 + 16 * k;
        // A directory cut short still offers the entries before the cut.
        if (d.size() < at || d.size() - at < 16)
            break;
        // A side is one byte, and 0 stands for 256.
        const int area = (d[at] == 0 ? 256 : d[at]) * (d[at + 1] == 0 ? 256 : d[at + 1]);
        // Of equal areas the first wins; colour depth is not compared.
        if (area > bestArea) {
            bestArea = area;
            chosen = at;
        }
    }
    if (bestArea == 0)
        return fail(error, "empty ICO");
    // The scan accepted `chosen` only with all 16 entry bytes present, so these reads stay inside.
    const std::uint64_t size = le32(d, chosen + 8);
    const std::uint64_t offset = le32(d, chosen + 12);
    // In 64 bits: a 32-bit sum wraps and would pass a far offset as inside the file.
    if (offset + size > d.size())
        return fail(error, "truncated ICO");
    const auto entry = d.subspan(std::size_t(offset), std::size_t(size));
    const PngFormat png(6);
    if (png.canUnderstand(entry))
        return png.decodeImage(entry, error);
    return decodeDib(entry, true, error, 0);
}

} // namespace pelorin
