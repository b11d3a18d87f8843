/*
 * Turns bitmap bytes into an ARGB image and an image back into bytes. `decodeImage` strips the
 * 14-byte file header and hands the rest to `decodeDib`, which also serves icon bitmaps and counts
 * its offsets from the information header. That function checks header, palette and pixel range
 * against the data before it creates the image, then takes one of three paths: run-length codes,
 * 16- and 32-bit words split by channel masks, or plain rows. A failure gives an empty image and,
 * if the caller asked for it, a message. `encodeImage` writes a single layout, whose stated masks
 * let the decoder restore alpha.
 */
#include "pelorin/imageformats/BmpFormat.h"

#include <algorithm>
#include <bit>
#include <new>

namespace pelorin {
namespace {

// Does no bounds check: the caller must have made sure that four bytes exist at `at`. Each byte is
// widened before the shift, since a byte of 0x80 or more shifted by 24 as a plain int would reach
// the sign bit.
std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at)
{
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16
        | std::uint32_t(d[at + 3]) << 24;
}
std::uint32_t le16(std::span<const std::uint8_t> d, std::size_t at) { return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8; }

// Lets each check report and leave in one statement; `error` may be null when the caller does not
// want the text.
Image fail(std::string* error, const char* message)
{
    if (error != nullptr)
        *error = message;
    return {};
}

// One channel of a bit-field word: the masked bits scaled to 0..255. The product needs 64 bits when the
// mask covers the whole word.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t maximum = 1;

    // The shift moves the lowest mask bit to bit 0, and the number of set bits gives the largest
    // value, which fits the field when the bits are contiguous. For 0x03E0 the shift is 5 and the
    // maximum 31.
    explicit Channel(std::uint32_t m) : mask(m)
    {
        // For an empty mask the count of trailing zeros is 32, and shifting a 32-bit word that far
        // is undefined; the defaults stay in place and `value` answers without them.
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        maximum = m == 0xFFFFFFFFu ? m : (std::uint64_t(1) << std::popcount(m)) - 1;
    }
    std::uint8_t value(std::uint32_t word, std::uint8_t ifNoMask) const
    {
        if (mask == 0)
            return ifNoMask;
        // Scales by the field's own maximum, so a full field reaches exactly 255 at any width; the
        // division rounds down. In a 5-bit field 31 becomes 255 and 16 becomes 4080 / 31 = 131.
        return std::uint8_t(std::uint64_t((word & mask) >> shift) * 255 / maximum);
    }
};

void put(const BitmapData& bd, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    bd.setPixelColour(x, y, Colour::fromRGBA(r, g, b, a));
}

} // namespace

bool BmpFormat::canUnderstand(std::span<const std::uint8_t> h) const
{
    return h.size() >= 2 && h[0] == 'B' && h[1] == 'M';
}

bool BmpFormat::usesFileExtension(std::string_view extension) const
{
    // An exact comparison without a dot: a mixed spelling such as "Bmp" does not match.
    return extension == "bmp" || extension == "BMP" || extension == "dib";
}

Image BmpFormat::decodeImage(std::span<const std::uint8_t> data, std::string* error) const
{
    // The smallest acceptable file has 26 bytes, the file header of 14 and a core header of 12.
    // This also covers the read at offset 10.
    if (!canUnderstand(data) || data.size() <= 25)
        return fail(error, "not a BMP");
    const std::uint32_t offset = le32(data, 10);
    // The file counts the offset from its first byte, `decodeDib` from the information header: 54
    // becomes 40. An offset inside the file header becomes 0, meaning directly after the colour
    // table; the unsigned subtraction would wrap around instead.
    return decodeDib(data.subspan(14), false, error, offset < 14 ? 0 : offset - 14);
}

Image decodeDib(std::span<const std::uint8_t> d, bool icon, std::string* error, std::uint32_t pixelOffset)
{
    try {
        if (d.size() < 12)
            return fail(error, "truncated BMP");
        const std::uint32_t headerSize = le32(d, 0);
        if (headerSize < 12 || headerSize > d.size())
            return fail(error, "bad BMP header size");
        // The fields below are read up to byte 35 whatever size between 13 and 39 the header
        // states, so the data itself must reach that far.
        if (headerSize != 12 && d.size() < 40)
            return fail(error, "truncated BMP");
        const bool core = headerSize == 12;

        std::int64_t width = 0, height = 0;
        std::uint32_t bits = 0, compression = 0, coloursUsed = 0;
        std::uint32_t masks[4] = {0, 0, 0, 0};
        // The core header has 16-bit dimensions and no compression field. Its height is read as
        // signed, so a negative one means top-down here too.
        if (core) {
            width = le16(d, 4);
            height = std::int16_t(le16(d, 6));
            bits = le16(d, 10);
        } else {
            width = std::int32_t(le32(d, 4));
            height = std::int32_t(le32(d, 8));
            bits = le16(d, 14);
            compression = le32(d, 16);
            coloursUsed = le32(d, 32);
            // Headers from 52 bytes on contain the colour masks, those from 56 on the alpha mask
            // as well.
            if (headerSize >= 52) {
                for (int i = 0; i < 3; ++i)
                    masks[i] = le32(d, 40 + std::size_t(i) * 4);
                if (headerSize >= 56)
                    masks[3] = le32(d, 52);
            } else if ((compression == 3 || compression == 6) && d.size() - headerSize >= 12) {
                // The shorter header has no room for masks, so they lie directly behind it. After
                // a 40-byte header that is offset 40, and `tableStart` below moves the palette on
                // by the same 12 bytes.
                for (int i = 0; i < 3; ++i)
                    masks[i] = le32(d, headerSize + std::size_t(i) * 4);
                if (headerSize != 40 && d.size() - headerSize >= 16)
                    masks[3] = le32(d, headerSize + 12);
            }
        }
        const bool topDown = height < 0;
        std::int64_t rows = height < 0 ? -height : height; // 64 bits: −2^31 has no 32-bit magnitude
        // The stated height covers the colours and the AND mask together: 64 means a picture of 32
        // rows. The sign is already gone at this point.
        if (icon)
            rows /= 2;
        // Has to come before the size products and the casts to int further down, which rely on
        // bounded dimensions.
        if (!ImageFileFormat::withinPixelLimit(width, rows))
            return fail(error, "bad BMP size");
        // For run-length data the compression value decides between 4-bit and 8-bit indices; the
        // depth merely sizes the palette, so it is not checked against the list.
        const bool rle = compression == 1 || compression == 2;
        if (!rle && bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return fail(error, "unsupported BMP depth");

        // A colour count of zero, or one larger than the depth can address, means a full table: at
        // 8 bits both 0 and 300 give 256 entries.
        std::uint64_t entries = 0;
        if (bits <= 8) {
            const std::uint64_t full = std::uint64_t(1) << bits;
            entries = coloursUsed != 0 && coloursUsed <= full ? coloursUsed : full;
        }
        const std::uint64_t entrySize = core ? 3 : 4;
        const std::uint64_t tableStart = headerSize + (headerSize == 40 && (compression == 3 || compression == 6) ? 12 : 0);
        // The first comparison protects the second: without it the unsigned subtraction could wrap
        // to a huge remainder.
        if (d.size() < tableStart || d.size() - tableStart < entries * entrySize)
            return fail(error, "truncated BMP palette");
        std::vector<std::uint32_t> palette(static_cast<std::size_t>(entries));
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const std::size_t at = std::size_t(tableStart + i * entrySize);
            // Entries are stored blue, green, red; the fourth byte of the longer form is ignored
            // and the colour made opaque.
            palette[i] = 0xFF000000u | std::uint32_t(d[at + 2]) << 16 | std::uint32_t(d[at + 1]) << 8 | d[at];
        }

        const std::uint64_t start = pixelOffset != 0 ? pixelOffset : tableStart + entries * entrySize;
        // Rows are padded to a multiple of four bytes. Five pixels at 24 bits are 120 bits, (120 +
        // 31) / 32 = 4 words, hence 16 bytes.
        const std::uint64_t rowBytes = (std::uint64_t(bits) * std::uint64_t(width) + 31) / 32 * 4;
        // For uncompressed data this guarantees every row in full, so the pixel loops below index
        // without further checks. The run-length loop checks as it goes.
        if (d.size() < start || (!rle && d.size() - start < rowBytes * std::uint64_t(rows)))
            return fail(error, "truncated BMP");
        // Encoders end every run-length row with an end-of-line code, two bytes: data shorter than one
        // byte a row is a header promising a picture the file does not hold.
        if (rle && d.size() - start < std::uint64_t(rows))
            return fail(error, "truncated BMP");

        Image image(Image::ARGB, int(width), int(rows));
        if (!image.isValid())
            return fail(error, "bad BMP size");
        const BitmapData bd = image.getBitmapDataForWriting();
        const int w = int(width), h = int(rows);
        // Maps a row in file order to a row in the image: bottom-up files begin with the last one,
        // so with ten rows, row 0 lands on 9.
        auto imageRow = [&](std::int64_t r) { return topDown ? int(r) : int(h - 1 - r); };
        // A palette may be shorter than the depth allows, so pixels can name entries that do not
        // exist; these become opaque black.
        auto colourOf = [&](std::uint32_t index) { return index < palette.size() ? palette[index] : 0xFF000000u; };
        auto putIndexed = [&](int x, int y, std::uint32_t index) { bd.setPixelColour(x, y, Colour(colourOf(index))); };
        const std::uint8_t* pixels = d.data() + start;

        if (rle) {
            const std::size_t size = std::size_t(d.size() - start);
            std::size_t p = 0;
            std::int64_t x = 0, r = 0;
            // The column advances even where nothing is drawn, so a run past the right edge is
            // clipped and does not spill into the next row. The row test also keeps `imageRow`
            // from producing a row outside the image.
            auto draw = [&](std::uint32_t v) {
                if (x < w && r < h)
                    putIndexed(int(x), imageRow(r), v);
                ++x;
            };
            const bool rle4 = compression == 2;
            // Keeps `p` at or below `size` throughout; the unsigned difference would wrap
            // otherwise.
            while (size - p >= 2) {
                const std::uint8_t n = pixels[p], v = pixels[p + 1];
                p += 2;
                if (n > 0) {
                    // A run of 4-bit pixels alternates between the two halves of the value byte,
                    // high half first: a count of 5 with 0x3A draws 3, 10, 3, 10, 3.
                    for (int i = 0; i < n; ++i)
                        draw(rle4 ? ((i & 1) == 0 ? v >> 4 : v & 15) : v);
                } else if (v == 0) {
                    ++r;
                    x = 0;
                } else if (v == 1) {
                    break;
                } else if (v == 2) {
                    // Moves the drawing position right and on by whole rows without painting what
                    // it passes over.
                    if (size - p >= 2) {
                        x += pixels[p];
                        r += pixels[p + 1];
                        p += 2;
                    }
                } else {
                    // Literal indices, padded to an even number of bytes. Five 4-bit pixels take 3
                    // bytes plus one of padding, so `p` moves on by 4.
                    const std::size_t byteCount = rle4 ? (std::size_t(v) + 1) / 2 : v;
                    for (int i = 0; i < v; ++i) {
                        const std::size_t at = p + (rle4 ? std::size_t(i) / 2 : std::size_t(i));
                        if (at >= size)
                            break;
                        draw(rle4 ? ((i & 1) == 0 ? pixels[at] >> 4 : pixels[at] & 15) : pixels[at]);
                    }
                    p = std::min(size, p + byteCount + (byteCount & 1));
                }
            }
            // Data that stops before the end code still gives the part of the picture drawn so
            // far.
            return image;
        }

        // Without stated masks a 16-bit word holds five bits each for red, green and blue, with
        // the top bit unused.
        if (bits == 16 && masks[0] == 0) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        }
        // An alpha mask the header states (a V4 or V5 header, or bit fields with one) is meant as alpha,
        // even where every pixel is transparent; only the default one may be a fourth byte left at zero.
        const bool statedAlpha = masks[3] != 0;
        // Must follow the line that sets `statedAlpha`, since the default written here would
        // otherwise count as stated by the header.
        if (bits == 32 && masks[0] == 0) {
            masks[3] = 0xFF000000u;
            masks[0] = 0x00FF0000u;
            masks[1] = 0x0000FF00u;
            masks[2] = 0x000000FFu;
        }
        const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
        // Draws the whole picture and reports whether any pixel had a nonzero alpha. That is known
        // only after the last pixel, so the caller may run it a second time to overwrite
        // everything as opaque.
        auto decodeWords = [&](bool ignoreAlpha) {
            bool anyAlpha = false;
            for (int r = 0; r < h; ++r) {
                const std::uint8_t* row = pixels + std::uint64_t(r) * rowBytes;
                const int y = imageRow(r);
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t word = bits == 16 ? le16({row, 2 * std::size_t(w)}, 2 * std::size_t(x))
                                                          : le32({row, 4 * std::size_t(w)}, 4 * std::size_t(x));
                    const std::uint8_t a = ignoreAlpha ? 255 : alpha.value(word, 255);
                    anyAlpha = anyAlpha || (alpha.mask != 0 && alpha.value(word, 255) != 0);
                    put(bd, x, y, red.value(word, 255), green.value(word, 255), blue.value(word, 255), a);
                }
            }
            return anyAlpha;
        };

        if (bits == 16 || bits == 32) {
            // Many writers leave the fourth byte zero: an alpha that is nowhere set means opaque.
            if (!decodeWords(false) && bits == 32 && alpha.mask != 0 && !statedAlpha)
                decodeWords(true);
        } else {
            for (int r = 0; r < h; ++r) {
                const std::uint8_t* row = pixels + std::uint64_t(r) * rowBytes;
                const int y = imageRow(r);
                for (int x = 0; x < w; ++x) {
                    // Within a byte the leftmost pixel sits in the highest bits: at 1 bit, x = 10
                    // is bit 5 of byte 1. A 24-bit pixel is stored blue first.
                    if (bits == 24)
                        put(bd, x, y, row[3 * x + 2], row[3 * x + 1], row[3 * x], 255);
                    else if (bits == 8)
                        putIndexed(x, y, row[x]);
                    else if (bits == 4)
                        putIndexed(x, y, (x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
                    else
                        putIndexed(x, y, (row[x / 8] >> (7 - x % 8)) & 1);
                }
            }
        }

        // Below 32 bits an icon has no alpha of its own. One bit per pixel follows the colours in
        // the same row order, padded to four bytes, and a set bit makes the pixel fully
        // transparent. If the mask is cut short, the picture stays as decoded.
        if (icon && bits < 32) {
            const std::uint64_t maskRowBytes = (std::uint64_t(width) + 31) / 32 * 4;
            const std::uint64_t maskStart = start + rowBytes * std::uint64_t(rows);
            if (d.size() >= maskStart && d.size() - maskStart >= maskRowBytes * std::uint64_t(rows)) {
                for (int r = 0; r < h; ++r) {
                    const std::uint8_t* row = d.data() + maskStart + std::uint64_t(r) * maskRowBytes;
                    const int y = imageRow(r);
                    for (int x = 0; x < w; ++x)
                        if (((row[x / 8] >> (7 - x % 8)) & 1) != 0)
                            bd.setPixelColour(x, y, Colour(0));
                }
            }
        }
        return image;
    } catch (const std::bad_alloc&) {
        return fail(error, "bad BMP size");
    }
}

// Returns an empty vector for an invalid image or one too large for the format.
std::vector<std::uint8_t> BmpFormat::encodeImage(const Image& image) const
{
    if (!image.isValid())
        return {};
    const std::uint32_t w = std::uint32_t(image.getWidth()), h = std::uint32_t(image.getHeight());
    const std::uint64_t pixelBytes = std::uint64_t(w) * h * 4;
    // The size field of the file has 32 bits and has to hold the pixels plus 122 header bytes, 14
    // + 108.
    if (pixelBytes > 0xFFFFFFFFu - 122)
        return {};
    // Filled with zeros, so header fields that are not written below read as zero.
    std::vector<std::uint8_t> out(std::size_t(122 + pixelBytes), 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, std::uint32_t(out.size()));
    put32(10, 122);
    put32(14, 108);
    put32(18, w);
    // A negative height marks the rows as top-down, in step with the loop below that starts at y =
    // 0.
    put32(22, std::uint32_t(-std::int32_t(h)));
    out[26] = 1;
    out[28] = 32;
    put32(30, 3);
    put32(34, std::uint32_t(pixelBytes));
    put32(38, 2835);
    put32(42, 2835);
    // File offset 54 is offset 40 of the information header, where `decodeDib` looks for the
    // masks. Because the alpha mask is stated, an image that is transparent everywhere is read
    // back as such.
    put32(54, 0x00FF0000u);
    put32(58, 0x0000FF00u);
    put32(62, 0x000000FFu);
    put32(66, 0xFF000000u);
    put32(70, 0x73524742u);
    const BitmapData bd = image.getBitmapData();
    // Starts at the pixel offset written to byte 10. Four bytes per pixel make each row a multiple
    // of four, so no padding is needed, and blue goes first because its mask is the lowest byte.
    std::uint8_t* p = out.data() + 122;
    for (int y = 0; y < bd.height; ++y)
        for (int x = 0; x < bd.width; ++x) {
            const Colour c = bd.getPixelColour(x, y);
            *p++ = c.getBlue();
            *p++ = c.getGreen();
            *p++ = c.getRed();
            *p++ = c.getAlpha();
        }
    return out;
}

} // namespace pelorin
