/*
 * Supplies helpers for tests that handle PNG bytes directly: a builder that strings chunks
 * together, a decoder call that keeps the message, and whole-file reading and writing. The builder
 * does not check chunk order or content, so a test can also describe a malformed file.
 */
#pragma once

// Small PNG files built chunk by chunk, and decoding with the error text.

#include "pelorin/core/Zlib.h"
#include "pelorin/imageformats/PngFormat.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pelorin::pngtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes be32(std::uint32_t v)
{
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// Gives the 13 data bytes of IHDR; the two fixed zeros are the compression and filter methods.
inline Bytes ihdr(std::uint32_t width, std::uint32_t height, int depth, int colourType, int interlace = 0)
{
    Bytes h = be32(width);
    const Bytes hb = be32(height);
    h.insert(h.end(), hb.begin(), hb.end());
    h.insert(h.end(), {std::uint8_t(depth), std::uint8_t(colourType), 0, 0, std::uint8_t(interlace)});
    return h;
}

// Builds a file: the signature, then chunks in the order given.
class PngBuilder {
public:
    PngBuilder() : bytes_({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) {}
    // The array reference accepts a literal of four characters plus its terminator, so a chunk
    // name of another length does not compile.
    PngBuilder& chunk(const char (&type)[5], const Bytes& data)
    {
        appendPngChunk(bytes_, type, data.data(), data.size());
        return *this;
    }
    PngBuilder& header(std::uint32_t width, std::uint32_t height, int depth, int colourType, int interlace = 0)
    {
        return chunk("IHDR", ihdr(width, height, depth, colourType, interlace));
    }
    // Rows already filtered (each with its filter byte), compressed as one IDAT.
    PngBuilder& rows(const Bytes& filtered) { return chunk("IDAT", zlibCompress(filtered, 6)); }
    PngBuilder& end() { return chunk("IEND", {}); }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

struct Decoded {
    Image image;
    std::string error;
};

inline Decoded decode(const Bytes& file)
{
    Decoded d;
    // The marker lets a test tell an error string the decoder never wrote from one it cleared.
    d.error = "<untouched>";
    d.image = PngFormat(6).decodeImage(file, &d.error);
    return d;
}

inline Bytes readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace pelorin::pngtest
