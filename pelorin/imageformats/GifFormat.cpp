/*
 * Decodes the first frame of a GIF into an ARGB image the size of the logical screen.
 * `decodeImage` walks the blocks up to that frame, notes a transparent index, joins the frame's
 * data blocks and passes them to `gifLzwDecode`, then paints the resulting palette indices row by
 * row. `framesCover` looks ahead over all frame headers when the claimed screen is very large. A
 * damaged header ends in an error, whereas pixel data that stops early still gives the rows
 * decoded up to there.
 */
#include "pelorin/imageformats/GifFormat.h"

#include <algorithm>
#include <array>
#include <new>

namespace pelorin {
namespace {

// No bounds check here; callers compare the size first. The unsigned result lets two such values
// be added without overflow.
unsigned le16(std::span<const std::uint8_t> d, std::size_t at) { return unsigned(d[at]) | unsigned(d[at + 1]) << 8; }

Image fail(std::string* error, const char* message)
{
    if (error != nullptr)
        *error = message;
    return {};
}

// A logical screen above this many pixels and larger than all its frames is cut to what they cover:
// beyond it the screen holds nothing but background, and a few bytes can claim 65535 x 65535.
constexpr std::int64_t kScreenTrustedPixels = std::int64_t(1) << 24;

// Each block is a length byte and that many bytes; a length of zero ends the chain. From 20, a
// block of 3 leads to 24, and with the zero there the result is 25. On cut data the result lies
// beyond the end, so callers must compare it with the size before reading.
std::size_t skipSubBlocks(std::span<const std::uint8_t> d, std::size_t pos)
{
    while (pos < d.size() && d[pos] != 0)
        pos += std::size_t(d[pos]) + 1;
    return pos + 1;
}

// The right and bottom edges of everything the frames from `pos` on cover, each frame's own size only.
std::pair<int, int> framesCover(std::span<const std::uint8_t> d, std::size_t pos)
{
    // Stays at 0, 0 when no complete frame header is found, which the caller takes as no
    // information.
    int right = 0, bottom = 0;
    while (pos < d.size()) {
        if (d[pos] == 0x21 && d.size() - pos >= 2) {
            pos = skipSubBlocks(d, pos + 2);
        } else if (d[pos] == 0x2C && d.size() - pos >= 10) {
            right = std::max(right, int(le16(d, pos + 1) + le16(d, pos + 5)));
            bottom = std::max(bottom, int(le16(d, pos + 3) + le16(d, pos + 7)));
            const std::uint8_t packed = d[pos + 9];
            // Skips the frame's own colour table, 3 * 2^(n+1) bytes for the low three bits n: 6
            // bytes for 0 and 768 for 7.
            pos += 10 + ((packed & 0x80) != 0 ? std::size_t(3u << ((packed & 7) + 1)) : 0);
            pos = skipSubBlocks(d, pos + 1); // the LZW minimum code size, then the data
        } else {
            // The trailer, an unknown block or a cut header ends the scan, and what was found up
            // to there counts.
            break;
        }
    }
    return {right, bottom};
}

} // namespace

bool GifFormat::canUnderstand(std::span<const std::uint8_t> h) const
{
    return h.size() >= 6 && h[0] == 'G' && h[1] == 'I' && h[2] == 'F' && h[3] == '8' && (h[4] == '7' || h[4] == '9')
        && h[5] == 'a';
}

bool GifFormat::usesFileExtension(std::string_view extension) const
{
    return extension == "gif" || extension == "GIF";
}

// Expands the code stream into at most `maxIndices` palette indices, fewer if the data ends or
// makes no sense. The minimum must lie between 2 and 11, which `decodeImage` checks. With a
// minimum of 2 the literals are 0 to 3, clear is 4, end is 5, the first free code is 6, and codes
// start at 3 bits.
std::vector<std::uint8_t> gifLzwDecode(std::span<const std::uint8_t> data, int minimumCodeSize, std::size_t maxIndices)
{
    std::vector<std::uint8_t> out;
    // Every code yields at most 4,096 indices and needs at least minimum + 1 bits, so the data bounds the
    // output; a small file never reserves a huge buffer for a huge claimed size.
    const std::uint64_t codes = std::uint64_t(data.size()) * 8 / std::uint64_t(minimumCodeSize + 1);
    out.reserve(std::size_t(std::min<std::uint64_t>(maxIndices, std::min<std::uint64_t>(codes * 4096, 1u << 24))));

    // A table entry is the code of a shorter string plus one final index. Literals have no entry:
    // a walk along the prefixes ends as soon as it falls below `clear`.
    std::array<std::uint16_t, 4096> prefix{};
    std::array<std::uint8_t, 4096> suffix{};
    std::array<std::uint8_t, 4097> stack{};
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    int nextFree = clear + 2;
    int codeSize = minimumCodeSize + 1;
    int previous = -1;
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t pos = 0;

    while (out.size() < maxIndices) {
        // Codes are packed from the lowest bit up. At most 11 bits are left over when a byte is
        // added, so the 32-bit buffer cannot overflow.
        while (bitCount < codeSize && pos < data.size()) {
            bits |= std::uint32_t(data[pos++]) << bitCount;
            bitCount += 8;
        }
        if (bitCount < codeSize)
            break;
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;

        if (code == clear) {
            // Resetting the counter is enough to empty the table: codes from `nextFree` on are
            // treated as undefined, so old entries are out of reach until they are overwritten.
            nextFree = clear + 2;
            codeSize = minimumCodeSize + 1;
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        // The first code after a clear has to be a literal. It adds no entry, because there is no
        // previous string to extend.
        if (previous < 0) {
            if (code >= clear)
                break;
            out.push_back(std::uint8_t(code));
            previous = code;
            continue;
        }
        // The string of the code (or, for a code not yet defined, of the previous code) onto the stack.
        int walk = code >= nextFree ? previous : code;
        int depth = 0;
        // The bound keeps the stack writes in range even if damaged data makes the prefix chain
        // loop. A walk that has not reached a literal by then ends the decoding.
        while (walk >= clear && depth < 4096) {
            stack[std::size_t(depth++)] = suffix[std::size_t(walk)];
            walk = prefix[std::size_t(walk)];
        }
        if (walk >= clear)
            break;
        const std::uint8_t first = std::uint8_t(walk);
        stack[std::size_t(depth++)] = first;
        // The walk yields the string backwards, so it is copied from the top of the stack down,
        // stopping at the limit.
        const std::size_t room = maxIndices - out.size();
        for (int i = depth - 1; i >= 0 && std::size_t(depth - 1 - i) < room; --i)
            out.push_back(stack[std::size_t(i)]);
        // A code may be used one step before it is defined. Its string is then the previous one
        // followed by that string's own first index: with a minimum of 2, code 1 and then code 6
        // give 1, 1, 1.
        if (code >= nextFree && out.size() < maxIndices)
            out.push_back(first);
        // Once all 4096 codes are taken, the table stays as it is until the next clear.
        if (nextFree <= 4095) {
            prefix[std::size_t(nextFree)] = std::uint16_t(previous);
            suffix[std::size_t(nextFree)] = first;
            // Widens the codes as soon as the next entry would need another bit: storing entry 7
            // at 3 bits makes 7 + 1 equal 8, so the next code is read with 4 bits.
            if (nextFree + 1 == (1 << codeSize) && codeSize < 12)
                ++codeSize;
            ++nextFree;
        }
        previous = code;
    }
    return out;
}

Image GifFormat::decodeImage(std::span<const std::uint8_t> d, std::string* error) const
{
    try {
        // Thirteen bytes are the signature of 6 and the screen description of 7, all read at fixed
        // places below.
        if (!canUnderstand(d) || d.size() < 13)
            return fail(error, "not a GIF");
        const unsigned screenWidth = le16(d, 6);
        const unsigned screenHeight = le16(d, 8);
        // A view into the input, not a copy. The table for the whole file comes first, and one
        // belonging to the frame replaces it entirely.
        std::span<const std::uint8_t> palette;
        std::size_t pos = 13;
        if ((d[10] & 0x80) != 0) {
            const std::size_t size = 3u << ((d[10] & 7) + 1);
            if (d.size() - 13 < size)
                return fail(error, "truncated GIF");
            palette = d.subspan(13, size);
            pos += size;
        }
        if (pos >= d.size())
            return fail(error, "GIF has no image");

        // No index is negative, so -1 means that nothing is transparent.
        int transparent = -1;
        // `pos` is inside the data at the top of each round: the check above ensures it for the
        // first, the one after skipping an extension for the rest.
        for (;;) {
            const std::uint8_t introducer = d[pos];
            if (introducer == 0x21) {
                if (pos + 1 >= d.size())
                    return fail(error, "GIF has no image");
                // The 8 bytes cover the whole control extension; bit 0 of its flags says whether
                // the index at offset 6 applies.
                if (d.size() - pos >= 8 && d[pos + 1] == 0xF9 && d[pos + 2] == 4 && (d[pos + 3] & 1) != 0)
                    transparent = d[pos + 6];
                pos += 2;
                while (pos < d.size() && d[pos] != 0)
                    pos += std::size_t(d[pos]) + 1;
                ++pos;
                if (pos >= d.size())
                    return fail(error, "GIF has no image");
                continue;
            }
            if (introducer == 0x3B)
                return fail(error, "GIF has no image");
            if (introducer != 0x2C)
                return fail(error, "bad GIF block");
            break;
        }

        if (d.size() - pos < 10)
            return fail(error, "truncated GIF");
        // Kept because `framesCover` has to start at this frame's introducer, and `pos` moves on.
        const std::size_t firstFrame = pos;
        const int left = int(le16(d, pos + 1));
        const int top = int(le16(d, pos + 3));
        const int imageWidth = int(le16(d, pos + 5));
        const int imageHeight = int(le16(d, pos + 7));
        const std::uint8_t packed = d[pos + 9];
        // A screen side given as zero falls back to the frame's own size.
        int canvasWidth = screenWidth != 0 ? int(screenWidth) : imageWidth;
        int canvasHeight = screenHeight != 0 ? int(screenHeight) : imageHeight;
        if (std::int64_t(canvasWidth) * canvasHeight > kScreenTrustedPixels) {
            const auto [right, bottom] = framesCover(d, firstFrame);
            if (right > 0 && bottom > 0) {
                // The canvas can shrink here but not grow: a claimed 65535 x 65535 with a single
                // 100 x 50 frame at the origin becomes 100 x 50.
                canvasWidth = std::min(canvasWidth, right);
                canvasHeight = std::min(canvasHeight, bottom);
            }
        }
        // The frame itself is not limited: it is clipped to the canvas, and its indices follow the data.
        if (!ImageFileFormat::withinPixelLimit(canvasWidth, canvasHeight))
            return fail(error, "GIF too large");
        pos += 10;
        if ((packed & 0x80) != 0) {
            const std::size_t size = 3u << ((packed & 7) + 1);
            if (d.size() - pos < size)
                return fail(error, "truncated GIF");
            palette = d.subspan(pos, size);
            pos += size;
        }
        if (pos >= d.size())
            return fail(error, "truncated GIF");
        const int minimum = d[pos++];
        // At 11 the first codes already have 12 bits, the widest the 4096-entry tables can take.
        if (minimum < 2 || minimum > 11)
            return fail(error, "bad GIF LZW size");

        // Codes run across block borders, so the pieces are joined before decoding. A last block
        // that is cut short is left out, and the decoder works with what came before it.
        std::vector<std::uint8_t> compressed;
        while (pos < d.size()) {
            const std::size_t length = d[pos++];
            if (length == 0 || d.size() - pos < length)
                break;
            compressed.insert(compressed.end(), d.begin() + std::ptrdiff_t(pos), d.begin() + std::ptrdiff_t(pos + length));
            pos += length;
        }
        const std::vector<std::uint8_t> indices
            = gifLzwDecode(compressed, minimum, std::size_t(imageWidth) * std::size_t(imageHeight));

        Image image(Image::ARGB, canvasWidth, canvasHeight);
        if (!image.isValid())
            return fail(error, "GIF too large");
        const BitmapData bd = image.getBitmapDataForWriting();
        const bool interlaced = (packed & 0x40) != 0;
        // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9.
        static constexpr int kPassStart[4] = {0, 4, 2, 1};
        static constexpr int kPassStep[4] = {8, 8, 4, 2};
        int pass = 0;
        int row = 0;
        for (int i = 0; i < imageHeight; ++i) {
            if (interlaced) {
                // A loop, since a low image can have empty passes: at height 2, row 0 is followed
                // by 8, 4 and 2, all outside, before pass 3 gives row 1.
                while (row >= imageHeight && pass < 3) {
                    ++pass;
                    row = kPassStart[pass];
                }
                if (row >= imageHeight)
                    break;
            } else {
                row = i;
            }
            const std::size_t base = std::size_t(i) * std::size_t(imageWidth);
            if (base >= indices.size())
                break;
            const int y = top + row;
            // A row below the canvas is not drawn, but the counters still advance, so the later
            // rows of an interlaced frame stay in step.
            if (y < canvasHeight) {
                // The last row may be incomplete when the data ended early.
                const int count = int(std::min<std::size_t>(std::size_t(imageWidth), indices.size() - base));
                std::uint8_t* line = bd.getLinePointer(y);
                for (int j = 0; j < count && left + j < canvasWidth; ++j) {
                    const int index = indices[base + std::size_t(j)];
                    // A transparent index, or one beyond the end of the palette, leaves the pixel
                    // of the new image untouched.
                    if (index == transparent || std::size_t(index) * 3 + 2 >= palette.size())
                        continue;
                    const std::uint8_t* rgb = palette.data() + std::size_t(index) * 3;
                    storeWord(line + std::ptrdiff_t(left + j) * 4,
                              0xFF000000u | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2]);
                }
            }
            if (interlaced)
                row += kPassStep[pass];
        }
        return image;
    } catch (const std::bad_alloc&) {
        return fail(error, "GIF too large");
    }
}

} // namespace pelorin
