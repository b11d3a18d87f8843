/*
 * Reads PNG files into RGB or premultiplied ARGB pictures and writes pictures as 8-bit PNG files.
 * Decoding walks the chunks into spans over the caller's bytes, works out the row layout of each
 * pass, inflates the IDAT data and checks the filter byte and length of each row before it makes a
 * picture. The rows are then unfiltered in place, top to bottom, and handed one by one to a
 * converter that writes their pixels. Encoding tries five filters per row, keeps the cheapest,
 * compresses the rows together and wraps them in chunks. A failed read leaves a message in `error`
 * if that is not null.
 */
#include "pelorin/imageformats/PngFormat.h"

#include "pelorin/core/Zlib.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>

namespace pelorin {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Column c and row r of a pass land at (xStart + c * xStep, yStart + r * yStep) in the picture.
struct Pass {
    int xStart, yStart, xStep, yStep;
};
// The passes stand in the order in which their rows follow each other in the inflated data. Where
// xStep is 1, xStart is 0 here and in kWholePicture; the fast paths of RowConverter::convert rely
// on that when they write from column 0.
constexpr std::array<Pass, 7> kAdam7 = {{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
constexpr Pass kWholePicture = {0, 0, 1, 1};

std::uint32_t be32(const std::uint8_t* p)
{
    // Widened before the shift: a byte promoted to a signed int could overflow when moved up by
    // 24.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }

// Samples per pixel. The 0 for an unknown type makes decodePng refuse the file, so the row
// arithmetic never meets a pixel without samples.
int channelsOf(int colourType)
{
    switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

// x * alpha / 255 to the nearest integer.
std::uint32_t premultiply(std::uint32_t x, std::uint32_t alpha)
{
    // With x = 200 and alpha = 128, t is 25728 and (25728 + 100) >> 8 is 100, where the exact
    // quotient is 100.39. An alpha of 255 gives x back unchanged.
    const std::uint32_t t = x * alpha + 128;
    return (t + (t >> 8)) >> 8;
}

// Alpha takes the top byte, then red, green and blue. Each argument must already be within 0..255,
// or it would spill into its neighbour.
std::uint32_t premultipliedWord(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return a << 24 | premultiply(r, a) << 16 | premultiply(g, a) << 8 | premultiply(b, a);
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by taking the one
// nearest to a + b - c. For a = 10, b = 20, c = 15 the distances are 5, 5 and 0, so c wins.
std::uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    // Ties go to a, then b, then c. The decoder must break them exactly as the encoder of the file
    // did, or the rest of the row comes out wrong.
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// Undoes one row's filter in place; `above` is the previous unfiltered row of the pass (zeros first).
template <int Distance>
void unfilterWith(int type, std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t distance)
{
    // A positive Distance makes d a compile-time constant in the loops; 0 falls back to the
    // argument.
    const std::size_t d = Distance > 0 ? std::size_t(Distance) : distance;
    switch (type) {
    case 1:
        // Must run left to right, since row[i - d] has to be unfiltered already. The first d bytes
        // have no left neighbour and stay as they are.
        for (std::size_t i = d; i < n; ++i)
            row[i] = std::uint8_t(row[i] + row[i - d]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::uint8_t(row[i] + above[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < std::min(d, n); ++i)
            row[i] = std::uint8_t(row[i] + (above[i] >> 1));
        // The sum is formed in more than 8 bits, so 200 and 100 average to 150; only the final
        // addition wraps modulo 256.
        for (std::size_t i = d; i < n; ++i)
            row[i] = std::uint8_t(row[i] + ((unsigned(row[i - d]) + above[i]) >> 1));
        break;
    case 4:
        for (std::size_t i = 0; i < std::min(d, n); ++i)
            row[i] = std::uint8_t(row[i] + above[i]); // Paeth with a and c 0 picks b
        for (std::size_t i = d; i < n; ++i)
            row[i] = std::uint8_t(row[i] + paeth(row[i - d], above[i], above[i - d]));
        break;
    // Type 0 needs no work, and decodePng has refused types above 4 by now.
    default: break;
    }
}

void unfilterRow(int type, std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t distance)
{
    switch (distance) {
    case 3: unfilterWith<3>(type, row, above, n, distance); break;
    case 4: unfilterWith<4>(type, row, above, n, distance); break;
    default: unfilterWith<0>(type, row, above, n, distance); break;
    }
}

// A pass that has pixels in this picture. rowBytes leaves out the filter byte that stands before
// each row.
struct PassGeometry {
    Pass pass;
    std::int64_t width;
    std::int64_t height;
    std::size_t rowBytes;
};

// What the chunk walk gathers.
struct PngChunks {
    // The zeros remain if no usable IHDR turns up, and decodePng then refuses the size.
    std::int32_t width = 0;
    std::int32_t height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    // These spans own nothing: they point into the caller's file and are valid only as long as it
    // is.
    std::span<const std::uint8_t> palette;
    std::span<const std::uint8_t> transparency;
    std::vector<std::span<const std::uint8_t>> idat;
    bool damaged = false; // a critical chunk failed its CRC
};

// Needs at least the 8 signature bytes, which decodePng has compared, or the subtraction in the
// loop would wrap. If IHDR, PLTE or tRNS is repeated the last one counts, while IDAT parts are
// collected in file order.
PngChunks walkChunks(std::span<const std::uint8_t> file)
{
    PngChunks c;
    std::uint64_t offset = kSignature.size();
    // The smallest chunk has 12 bytes: length, type and CRC around no data.
    while (file.size() - offset >= 12) {
        const std::uint8_t* p = file.data() + offset;
        // In 64 bits, so that 12 + length cannot overflow for a length near 2^32.
        const std::uint64_t length = be32(p);
        if (12 + length > file.size() - offset)
            break; // a chunk that runs past the end ends the walk; what came before still counts
        const std::span<const std::uint8_t> data(p + 8, std::size_t(length));
        const std::string_view type(reinterpret_cast<const char*>(p + 4), 4);
        // Advanced before the CRC test, so that `continue` moves on to the next chunk and does not
        // meet this one again.
        offset += 12 + length;
        // The CRC covers the type and the data. A damaged chunk the picture needs (an upper-case first
        // letter) fails the read; a damaged ancillary one is left out.
        if (crc32({p + 4, std::size_t(length) + 4}, 0) != be32(p + 8 + length)) {
            if ((p[4] & 0x20) == 0) {
                c.damaged = true;
                break;
            }
            continue;
        }
        if (type == "IHDR") {
            if (length >= 13) {
                // A value of 2^31 or more turns negative here and is refused together with zero by
                // decodePng.
                c.width = std::int32_t(be32(p + 8));
                c.height = std::int32_t(be32(p + 12));
                c.depth = p[16];
                c.colourType = p[17];
                c.interlace = p[20];
            }
        } else if (type == "PLTE") {
            c.palette = data;
        } else if (type == "tRNS") {
            c.transparency = data;
        } else if (type == "IDAT") {
            c.idat.push_back(data);
        } else if (type == "IEND") {
            break;
        }
    }
    return c;
}

// Turns the samples of one unfiltered row into pixels of the picture.
class RowConverter {
public:
    RowConverter(const PngChunks& c, const BitmapData& bitmap)
        : depth_(c.depth), type_(c.colourType), palette_(c.palette), trns_(c.transparency), bitmap_(bitmap),
          argb_(bitmap.format == Image::ARGB)
    {
        // 1, 3 or 15, used both as a mask and as a divisor. It stays 0 at depths 8 and 16, where
        // raw and scaled return before reading it.
        if (depth_ < 8)
            maxRaw_ = (1u << depth_) - 1;
    }

    void convert(const std::uint8_t* row, const PassGeometry& g, std::int64_t r) const
    {
        const int y = int(g.pass.yStart + r * g.pass.yStep);
        std::uint8_t* line = bitmap_.getLinePointer(y);
        const int count = int(g.width);
        // Two common layouts avoid the work per pixel. A tRNS chunk rules them out: it makes the
        // picture ARGB, so RGB rows could no longer be copied as they are. The last Adam7 pass
        // qualifies too, having an xStep of 1.
        if (depth_ == 8 && g.pass.xStep == 1 && trns_.empty()) {
            if (type_ == 2) {
                std::memcpy(line, row, std::size_t(count) * 3);
                return;
            }
            if (type_ == 6) {
                for (int x = 0; x < count; ++x, row += 4)
                    storeWord(line + std::size_t(x) * 4, premultipliedWord(row[0], row[1], row[2], row[3]));
                return;
            }
        }
        for (int c = 0; c < count; ++c)
            store(line, int(g.pass.xStart + std::int64_t(c) * g.pass.xStep), pixel(row, c));
    }

private:
    struct Rgba {
        std::uint32_t r, g, b, a;
    };

    // The raw value of sample `index` of the row: the whole 16 bits at depth 16, the bits below 8.
    std::uint32_t raw(const std::uint8_t* row, std::size_t index) const
    {
        if (depth_ == 8)
            return row[index];
        if (depth_ == 16)
            return be16(row + 2 * index);
        // Samples are packed from the top bit down. Index 5 at depth 2 starts at bit 10, so it is
        // found in byte 1 after a shift by 8 - 2 - 2 = 4.
        const std::size_t bit = index * std::size_t(depth_);
        return (row[bit >> 3] >> (8 - depth_ - int(bit & 7))) & maxRaw_;
    }
    std::uint32_t scaled(std::uint32_t rawValue) const
    {
        if (depth_ == 8)
            return rawValue;
        if (depth_ == 16)
            return rawValue >> 8;
        // Exact, because 255 is a multiple of 1, 3 and 15: a 2-bit 2 becomes 170 and a 4-bit 7
        // becomes 119.
        return rawValue * 255 / maxRaw_;
    }
    // Compares values before scaling. At depth 16 many raw values share one scaled byte, and
    // comparing those would make near colours transparent too.
    bool keyIs(std::size_t at, std::uint32_t value) const { return be16(trns_.data() + at) == value; }

    Rgba pixel(const std::uint8_t* row, int c) const
    {
        if (depth_ < 8 && type_ != 0 && type_ != 3) {
            // A depth the standard forbids for this type: one sample, read as grey, for every channel.
            const std::uint32_t v = raw(row, std::size_t(c));
            const std::uint32_t s = scaled(v);
            std::uint32_t a = s;
            if (type_ == 2 && trns_.size() >= 6 && keyIs(0, v) && keyIs(2, v) && keyIs(4, v))
                a = 0;
            return {s, s, s, a};
        }
        const std::size_t first = std::size_t(c) * std::size_t(channelsOf(type_));
        switch (type_) {
        case 0: {
            const std::uint32_t v = raw(row, first);
            const std::uint32_t g = scaled(v);
            return {g, g, g, trns_.size() >= 2 && keyIs(0, v) ? 0u : 255u};
        }
        case 2: {
            const std::uint32_t r = raw(row, first), g = raw(row, first + 1), b = raw(row, first + 2);
            const bool key = trns_.size() >= 6 && keyIs(0, r) && keyIs(2, g) && keyIs(4, b);
            return {scaled(r), scaled(g), scaled(b), key ? 0u : 255u};
        }
        case 3: {
            std::uint32_t i = raw(row, first);
            if (depth_ == 16)
                i >>= 8;
            const std::size_t at = std::size_t(i) * 3;
            // tRNS may be shorter than the palette, and indices past its end are opaque. An index
            // past the palette keeps the black set here.
            Rgba p{0, 0, 0, i < trns_.size() ? trns_[i] : 255u};
            if (at + 2 < palette_.size()) {
                p.r = palette_[at];
                p.g = palette_[at + 1];
                p.b = palette_[at + 2];
            }
            return p;
        }
        case 4: {
            const std::uint32_t g = scaled(raw(row, first));
            return {g, g, g, scaled(raw(row, first + 1))};
        }
        default:
            return {scaled(raw(row, first)), scaled(raw(row, first + 1)), scaled(raw(row, first + 2)),
                    scaled(raw(row, first + 3))};
        }
    }

    void store(std::uint8_t* line, int x, Rgba p) const
    {
        if (argb_) {
            storeWord(line + std::size_t(x) * 4, premultipliedWord(p.r, p.g, p.b, p.a));
        } else {
            std::uint8_t* q = line + std::size_t(x) * 3;
            q[0] = std::uint8_t(p.r);
            q[1] = std::uint8_t(p.g);
            q[2] = std::uint8_t(p.b);
        }
    }

    int depth_;
    int type_;
    std::span<const std::uint8_t> palette_;
    std::span<const std::uint8_t> trns_;
    BitmapData bitmap_;
    bool argb_;
    std::uint32_t maxRaw_ = 0;
};

// Returns an empty Image, so that a caller can report and leave in one statement; a null `error`
// just drops the message.
Image fail(std::string* error, const char* message)
{
    if (error != nullptr)
        *error = message;
    return {};
}

Image decodePng(std::span<const std::uint8_t> file, std::string* error)
{
    if (file.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), file.begin()))
        return fail(error, "not a PNG");
    const PngChunks c = walkChunks(file);
    if (c.damaged)
        return fail(error, "bad PNG chunk CRC");
    if (c.width <= 0 || c.height <= 0)
        return fail(error, "bad PNG header");
    if (!ImageFileFormat::withinPixelLimit(c.width, c.height))
        return fail(error, "PNG too large");
    const int channels = channelsOf(c.colourType);
    const int depth = c.depth;
    if (channels == 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return fail(error, "unsupported PNG format");

    // The sizes in 64 bits: 65535 pixels of 64 bits each make rows of half a megabyte.
    const std::int64_t bitsPerPixel = std::int64_t(depth) * channels;
    // Filters look back one whole pixel, but at least one byte: 8 for 16-bit RGBA, 1 for 1-bit
    // grey.
    const std::size_t distance = std::size_t(std::max<std::int64_t>(1, bitsPerPixel / 8));
    std::vector<PassGeometry> passes;
    std::uint64_t expected = 0;
    const auto addPass = [&](const Pass& p) {
        // Counts the columns from xStart on, rounding up. At width 5 the pass with start 1 and
        // step 2 has (5 - 1 + 1) / 2 = 2 columns, 1 and 3. A pass without pixels has no filter
        // bytes in the data either, so it is left out.
        const std::int64_t w = p.xStart < c.width ? (c.width - p.xStart + p.xStep - 1) / p.xStep : 0;
        const std::int64_t h = p.yStart < c.height ? (c.height - p.yStart + p.yStep - 1) / p.yStep : 0;
        if (w == 0 || h == 0)
            return;
        const auto rowBytes = std::size_t((w * bitsPerPixel + 7) / 8);
        passes.push_back({p, w, h, rowBytes});
        expected += std::uint64_t(h) * (1 + rowBytes);
    };
    if (c.interlace != 0)
        for (const Pass& p : kAdam7)
            addPass(p);
    else
        addPass(kWholePicture);

    std::vector<std::uint8_t> joined;
    std::span<const std::uint8_t> stream;
    // Several IDAT chunks are one zlib stream cut at arbitrary points and must be joined before
    // inflating; a single one is read straight from the file.
    if (c.idat.size() == 1) {
        stream = c.idat.front();
    } else {
        std::size_t total = 0;
        for (const auto& part : c.idat)
            total += part.size();
        joined.reserve(total);
        for (const auto& part : c.idat)
            joined.insert(joined.end(), part.begin(), part.end());
        stream = joined;
    }
    auto inflated = zlibDecompress(stream, expected, expected);
    if (!inflated)
        return fail(error, "corrupt PNG data");
    std::vector<std::uint8_t>& data = *inflated;

    // The row walk's failures are found before the picture exists, so that short data never costs a
    // picture of the declared size.
    std::size_t at = 0;
    for (const PassGeometry& g : passes)
        for (std::int64_t r = 0; r < g.height; ++r) {
            // `at` never passes data.size(), so the difference cannot wrap.
            if (data.size() - at < 1 + g.rowBytes)
                return fail(error, "truncated PNG");
            if (data[at] > 4)
                return fail(error, "bad PNG filter");
            at += 1 + g.rowBytes;
        }

    const bool withAlpha = !c.transparency.empty() || c.colourType == 4 || c.colourType == 6;
    const Image image(withAlpha ? Image::ARGB : Image::RGB, c.width, c.height);
    if (!image.isValid())
        return fail(error, "PNG too large");
    const BitmapData bitmap = image.getBitmapDataForWriting();
    const RowConverter converter(c, bitmap);
    std::vector<std::uint8_t> zeros;
    at = 0;
    for (const PassGeometry& g : passes) {
        // Each pass is filtered as a picture of its own, with zeros above its first row. `above`
        // is taken after the assign, which may move the buffer.
        zeros.assign(g.rowBytes, 0);
        const std::uint8_t* above = zeros.data();
        for (std::int64_t r = 0; r < g.height; ++r) {
            std::uint8_t* row = data.data() + at + 1;
            unfilterRow(data[at], row, above, g.rowBytes, distance);
            converter.convert(row, g, r);
            // The next row's filter refers to these unfiltered bytes, which is why they are kept
            // in `data` until then.
            above = row;
            at += 1 + g.rowBytes;
        }
    }
    return image;
}

void putBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// The cost of a filtered row: the sum of its bytes read as signed magnitudes.
std::uint64_t rowCost(const std::uint8_t* row, std::size_t n)
{
    std::uint64_t cost = 0;
    // A small step down costs as little as a small step up: 255 counts 1, 3 counts 3, and 128 is
    // the dearest.
    for (std::size_t i = 0; i < n; ++i)
        cost += std::min<unsigned>(row[i], 256u - row[i]);
    return cost;
}

// The inverse of unfilterWith. Predictions come from unfiltered bytes, since those are what a
// decoder has at that point, so `out` must not be `raw` itself.
void applyFilter(int type, const std::uint8_t* raw, const std::uint8_t* above, std::uint8_t* out, std::size_t n,
                 std::size_t d)
{
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= d ? raw[i - d] : 0;
        const int b = above[i];
        const int c = i >= d ? above[i - d] : 0;
        int predicted = 0;
        switch (type) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) >> 1; break;
        case 4: predicted = paeth(a, b, c); break;
        default: break;
        }
        // Wraps modulo 256: 5 - 10 is stored as 251, and the decoder's 251 + 10 wraps back to 5.
        out[i] = std::uint8_t(raw[i] - predicted);
    }
}

} // namespace

bool PngFormat::canUnderstand(std::span<const std::uint8_t> header) const
{
    return header.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), header.begin());
}

bool PngFormat::usesFileExtension(std::string_view extension) const
{
    return extension == "png" || extension == "PNG";
}

// Leaves `width` and `height` untouched on failure and inflates nothing.
bool PngFormat::readSize(std::span<const std::uint8_t> data, int& width, int& height, std::string* error) const
{
    const auto failed = [error](const char* message) {
        fail(error, message);
        return false;
    };
    if (data.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), data.begin()))
        return failed("not a PNG");
    const std::uint8_t* p = data.data() + kSignature.size();
    // The 25 bytes are length (4), type (4), header data (13) and CRC (4). The CRC at p + 21
    // covers the 17 bytes of type and data.
    if (data.size() < kSignature.size() + 25 || be32(p) != 13 || std::string_view(reinterpret_cast<const char*>(p + 4), 4) != "IHDR")
        return failed("bad PNG header");
    if (crc32({p + 4, 17}, 0) != be32(p + 21))
        return failed("bad PNG chunk CRC");
    const auto w = std::int32_t(be32(p + 8)), h = std::int32_t(be32(p + 12));
    if (w <= 0 || h <= 0)
        return failed("bad PNG header");
    if (!ImageFileFormat::withinPixelLimit(w, h))
        return failed("PNG too large");
    width = w;
    height = h;
    return true;
}

Image PngFormat::decodeImage(std::span<const std::uint8_t> data, std::string* error) const
{
    // An allocation that fails during decoding becomes an ordinary read error here.
    try {
        return decodePng(data, error);
    } catch (const std::bad_alloc&) {
        return fail(error, "PNG too large");
    }
}

// `data` must not point into `out`, which may move as it grows. It may be null when `length` is 0.
void appendPngChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t length)
{
    const std::size_t start = out.size();
    out.resize(start + 8);
    putBe32(out.data() + start, std::uint32_t(length));
    std::memcpy(out.data() + start + 4, type, 4);
    if (length != 0)
        out.insert(out.end(), data, data + length);
    // Taken while the data still ends `out`; room for the CRC itself is added only afterwards.
    const std::uint32_t crc = crc32(std::span(out).subspan(start + 4), 0);
    out.resize(out.size() + 4);
    putBe32(out.data() + out.size() - 4, crc);
}

std::vector<std::uint8_t> PngFormat::encodeImage(const Image& image) const
{
    if (!image.isValid())
        return {};
    const BitmapData bitmap = image.getBitmapData();
    const int format = bitmap.format;
    const int colourType = format == Image::ARGB ? 6 : format == Image::SingleChannel ? 0 : 2;
    const std::size_t channels = format == Image::ARGB ? 4 : format == Image::SingleChannel ? 1 : 3;
    const std::size_t rowBytes = std::size_t(bitmap.width) * channels;

    std::vector<std::uint8_t> filtered;
    filtered.reserve(std::size_t(bitmap.height) * (1 + rowBytes));
    // `previous` starts as the row of zeros that a decoder assumes above the first one.
    std::vector<std::uint8_t> previous(rowBytes, 0), raw(rowBytes), candidate(rowBytes), best(rowBytes);
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* line = bitmap.getLinePointer(y);
        if (format == Image::ARGB) {
            for (int x = 0; x < bitmap.width; ++x) {
                const Colour colour = bitmap.getPixelColour(x, y);
                std::uint8_t* p = raw.data() + std::size_t(x) * 4;
                p[0] = colour.getRed();
                p[1] = colour.getGreen();
                p[2] = colour.getBlue();
                p[3] = colour.getAlpha();
            }
        } else {
            std::memcpy(raw.data(), line, rowBytes);
        }
        int bestType = 0;
        std::uint64_t bestCost = 0;
        for (int type = 0; type <= 4; ++type) {
            applyFilter(type, raw.data(), previous.data(), candidate.data(), rowBytes, channels);
            const std::uint64_t cost = rowCost(candidate.data(), rowBytes);
            // Type 0 is taken unconditionally, so `best` is always filled, and a tie stays with
            // the lower type. The swap saves a copy and leaves the old best as scratch space.
            if (type == 0 || cost < bestCost) {
                bestType = type;
                bestCost = cost;
                best.swap(candidate);
            }
        }
        filtered.push_back(std::uint8_t(bestType));
        filtered.insert(filtered.end(), best.begin(), best.end());
        // Keeps the unfiltered row for the next prediction; the buffer that `raw` receives is
        // overwritten in full.
        previous.swap(raw);
    }

    std::vector<std::uint8_t> out(kSignature.begin(), kSignature.end());
    // The last three bytes stay 0: the compression method, the filter method and no interlacing.
    std::uint8_t header[13] = {};
    putBe32(header, std::uint32_t(bitmap.width));
    putBe32(header + 4, std::uint32_t(bitmap.height));
    header[8] = 8;
    header[9] = std::uint8_t(colourType);
    appendPngChunk(out, "IHDR", header, sizeof header);
    const std::vector<std::uint8_t> compressed = zlibCompress(filtered, compressionLevel);
    // 24 is the 12 bytes of framing for each of the two chunks still to come.
    out.reserve(out.size() + compressed.size() + 24);
    appendPngChunk(out, "IDAT", compressed.data(), compressed.size());
    appendPngChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace pelorin
