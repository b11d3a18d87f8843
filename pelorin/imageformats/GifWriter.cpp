/*
 * Builds an animated GIF: open() starts a temporary file and writes the header, addFrame() appends
 * one self-contained image block per call, and finish() ends the file and renames it to the
 * target. Inside addFrame() a picture passes through gifMedianCutPalette, gifMapToPalette and
 * gifLzwEncode, which share nothing but their arguments and results. Between calls the state is
 * good_: a failed write clears it, after which addFrame() refuses more frames and finish() deletes
 * the temporary file. Only open() sets it again.
 */
#include "pelorin/imageformats/GifWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

namespace pelorin {
namespace {

// Thresholds 0 to 15, each used once, tiled over the frame by the low two bits of x and y;
// gifMapToPalette turns them into offsets of -16 to 14.
constexpr int kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Codes into a buffer with eight bytes to spare past the worst case: every put stores the whole 64-bit
// accumulator and moves on by the bytes completed, so there is no branch on how full it is.
struct BitWriter {
    std::uint8_t* out;
    std::uint64_t bits = 0;
    unsigned count = 0;
    // At most 7 bits wait here between calls, so a 12-bit code brings the count to 19 and the
    // accumulator cannot overflow. Example: code 256 in 9 bits completes one byte (0), moves `out`
    // by 1 and leaves bits = 1, count = 1.
    void put(std::uint32_t code, unsigned size)
    {
        bits |= std::uint64_t(code) << count;
        count += size;
        std::memcpy(out, &bits, 8);
        out += count >> 3;
        bits >>= count & ~7u;
        count &= 7;
    }
    // The last partial byte is already in place from the last store.
    void flush()
    {
        if (count > 0)
            ++out;
        bits = 0;
        count = 0;
    }
};

// Low byte first, as GIF stores its 16-bit fields. Higher bits are dropped, so callers clamp to
// 65535 beforehand.
void le16(std::vector<std::uint8_t>& out, int v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

using Rgb = GifColour;

} // namespace

// Greedy LZW: `prefix` is the code of the longest known string ending at the current index, and is
// written only when the next index makes a string not yet in the dictionary. Every index must be
// below 1 << minimumCodeSize, or it would collide with the clear and end codes. Empty input gives
// just those two codes.
std::vector<std::uint8_t> gifLzwEncode(std::span<const std::uint8_t> indices, int minimumCodeSize)
{
    // At most one 12-bit code per index and a clear every 3,838 codes, the first clear and the end, and
    // the eight bytes the writer stores past its position.
    const std::size_t n = indices.size();
    // Twelve bits are 1.5 bytes, hence n + n / 2; n / 1024 covers the repeated clears and 32 the
    // fixed rest. The writer does no bounds check, so this sum must stay an upper bound if the
    // coding changes.
    std::vector<std::uint8_t> out(n + n / 2 + n / 1024 + 32);
    BitWriter writer{out.data()};
    const std::uint32_t clear = 1u << minimumCodeSize;
    const std::uint32_t end = clear + 1;
    std::uint32_t nextFree = clear + 2;
    unsigned codeSize = unsigned(minimumCodeSize) + 1;
    writer.put(clear, codeSize);
    if (n != 0) {
        // The dictionary holds at most 4,094 strings at once, in an open-addressed table of 32,768 home
        // slots (at most an eighth full, so a look-up rarely probes twice). A string's home is twice its
        // prefix code plus a hash of its last index: the step from one look-up to the next is then one
        // small load and an add, and the codes (2 bytes a slot, the part on that path) stay in the
        // near caches; the keys that confirm a hit are read beside it. Probing runs on past the last home
        // instead of wrapping, into a tail long enough for every entry. An empty slot holds code 0,
        // which is never a string's code; a reset empties only the slots filled since the last one.
        constexpr std::uint32_t kHomeBits = 15;
        // The highest home is 2 * 4095 + 32767 = 40957, and 4,096 further probes still end below
        // the 45,056 slots, so the probe loop needs no bounds test.
        constexpr std::uint32_t kSlots = (1u << kHomeBits) + 2 * 4096 + 4096;
        std::vector<std::uint16_t> codes(kSlots, 0);
        std::vector<std::uint32_t> keys(kSlots, 0);
        std::vector<std::uint32_t> filled(4096);
        std::uint16_t* code = codes.data();
        std::uint32_t* key = keys.data();
        std::size_t fillCount = 0;
        std::uint32_t prefix = indices[0];
        const std::uint8_t* in = indices.data();
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint32_t v = in[i];
            // Prefix code and index together identify a string exactly, so comparing this one
            // number rules out hash collisions.
            const std::uint32_t wanted = prefix << 8 | v;
            std::uint32_t at = 2 * prefix + ((v * 2654435761u) >> (32 - kHomeBits));
            std::uint32_t found = code[at];
            // Emptiness is tested on the code alone, which is why a reset may leave old keys
            // behind.
            while (found != 0 && key[at] != wanted)
                found = code[++at];
            if (found != 0) {
                prefix = found;
                continue;
            }
            writer.put(prefix, codeSize);
            // Code 4095 is the last that fits 12 bits. The clear still goes out at the old width,
            // because the reader narrows its codes only after seeing it; resetting codeSize first
            // would garble the stream.
            if (nextFree > 4095) {
                writer.put(clear, codeSize);
                for (std::size_t k = 0; k < fillCount; ++k)
                    code[filled[k]] = 0;
                fillCount = 0;
                codeSize = unsigned(minimumCodeSize) + 1;
                nextFree = clear + 2;
            } else {
                // `at` is the empty slot where the probe stopped, so the new string is stored
                // without a second search.
                code[at] = std::uint16_t(nextFree);
                key[at] = wanted;
                filled[fillCount++] = at;
                // The width grows only once the code just assigned no longer fits: assigning 512
                // moves from 9 to 10 bits, assigning 511 does not. A decoder builds each entry one
                // code later than the encoder, and this delay keeps both in step.
                if (nextFree >= (1u << codeSize) && codeSize < 12)
                    ++codeSize;
                ++nextFree;
            }
            // The index that broke the match was not written; it starts the next string, and a
            // single index is its own code.
            prefix = v;
        }
        // The loop leaves the last matched string pending, so it is written here.
        writer.put(prefix, codeSize);
    }
    writer.put(end, codeSize);
    writer.flush();
    out.resize(std::size_t(writer.out - out.data()));
    return out;
}

// A writer destroyed while still good completes its file and replaces the target; call abandon()
// first to discard the work. After finish() the stream is null and good_ is false, so nothing runs
// twice.
GifWriter::~GifWriter()
{
    if (good_)
        finish();
    else
        abandon();
}

// A short write clears good_, and later successful writes do not restore it, so one lost block
// fails the whole file.
bool GifWriter::write(const void* data, std::size_t count)
{
    if (out_ == nullptr || std::fwrite(data, 1, count, out_) != count)
        good_ = false;
    return good_;
}

bool GifWriter::open(const std::filesystem::path& path, int width, int height, int loopCount, std::string* error)
{
    // Must come before temp_ is overwritten: an earlier unfinished file could otherwise be neither
    // closed nor deleted.
    abandon();
    target_ = path;
    temp_ = path;
    // Built by appending: GCC 12 at -O3 sees a false overlap in a chain of operator+.
    std::string hidden = ".";
    // "clip.gif" becomes ".clip.gif.tmp" in the same directory, so finish() can rename it without
    // crossing file systems.
    hidden += path.filename().string();
    hidden += ".tmp";
    temp_.replace_filename(hidden);
    out_ = std::fopen(temp_.c_str(), "wb");
    if (out_ == nullptr) {
        if (error != nullptr)
            *error = "cannot create " + path.string();
        good_ = false;
        return false;
    }
    width_ = std::clamp(width, 1, 65535);
    height_ = std::clamp(height, 1, 65535);
    loopCount = std::clamp(loopCount, 0, 65535);
    std::vector<std::uint8_t> header = {'G', 'I', 'F', '8', '9', 'a'};
    le16(header, width_);
    le16(header, height_);
    // The zero flags byte declares no global colour table, so every frame has to bring its own.
    // 0x0B is the length of the eleven characters that follow.
    header.insert(header.end(), {0, 0, 0, 0x21, 0xFF, 0x0B});
    for (char c : std::string_view("NETSCAPE2.0"))
        header.push_back(std::uint8_t(c));
    header.insert(header.end(), {3, 1});
    le16(header, loopCount);
    header.push_back(0);
    // write() returns good_ and never sets it, so it must be true before the header goes out.
    good_ = true;
    return write(header.data(), header.size());
}

// Works on an evenly spaced sample to bound the cost: 1920 x 1080 pixels give a step of 31 and
// 66,891 samples. Colours between the samples do not shape the palette, but transparency is looked
// for in every pixel.
GifPalette gifMedianCutPalette(const BitmapData& bd)
{
    const int width = bd.width, height = bd.height;
    const std::int64_t n = std::int64_t(width) * height;
    auto pixel = [&](std::int64_t i) { return loadWord(bd.getPixelPointer(int(i % width), int(i / width))); };

    std::vector<Rgb> samples;
    bool transparency = false;
    const std::int64_t step = std::max<std::int64_t>(1, n / 65536);
    samples.reserve(std::size_t(n / step + 1));
    for (std::int64_t i = 0; i < n; i += step) {
        const std::uint32_t p = pixel(i);
        const unsigned a = p >> 24;
        if (a < 128) {
            transparency = true;
            continue;
        }
        // Undoes premultiplication: a stored 64 at alpha 128 becomes 127. Alpha is at least 128
        // here, so there is no division by zero; the cap handles channels larger than their alpha.
        const float scale = float(a) / 255.0f;
        Rgb s;
        for (int c = 0; c < 3; ++c)
            s.c[c] = std::uint8_t(std::min(255.0f, float((p >> (16 - 8 * c)) & 0xFF) / scale));
        samples.push_back(s);
    }
    // The sample can miss a lone transparent pixel. Without an entry reserved for it,
    // gifMapToPalette would give that pixel index 0, a visible colour.
    if (!transparency)
        for (int y = 0; y < height && !transparency; ++y) {
            const std::uint8_t* line = bd.getLinePointer(y);
            for (int x = 0; x < width; ++x)
                if (line[4 * x + 3] < 128) {
                    transparency = true;
                    break;
                }
        }
    // One place is kept back for the transparent entry, so the total never passes 256.
    const std::size_t limit = transparency ? 255 : 256;

    // Median cut: split the box and channel of the widest range until the limit or nothing is left to
    // split. Each box's ranges are found once, when it is made.
    struct Box {
        std::size_t begin, end;
        std::array<int, 3> range;
    };
    // A box of fewer than two samples keeps zero ranges and so is never chosen for splitting.
    auto makeBox = [&samples](std::size_t begin, std::size_t end) {
        Box box{begin, end, {0, 0, 0}};
        if (end - begin < 2)
            return box;
        std::array<int, 3> lo = {255, 255, 255}, hi = {0, 0, 0};
        for (std::size_t i = begin; i < end; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                lo[c] = std::min<int>(lo[c], samples[i].c[c]);
                hi[c] = std::max<int>(hi[c], samples[i].c[c]);
            }
        for (std::size_t c = 0; c < 3; ++c)
            box.range[c] = hi[c] - lo[c];
        return box;
    };
    std::vector<Box> boxes = {makeBox(0, samples.size())};
    while (boxes.size() < limit) {
        int bestRange = 0;
        std::size_t bestBox = 0;
        int bestChannel = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b)
            for (int c = 0; c < 3; ++c)
                if (boxes[b].range[std::size_t(c)] > bestRange) {
                    bestRange = boxes[b].range[std::size_t(c)];
                    bestBox = b;
                    bestChannel = c;
                }
        // All samples within each box are now equal, so a picture of few colours gets a short
        // palette.
        if (bestRange == 0)
            break;
        const std::size_t begin = boxes[bestBox].begin, end = boxes[bestBox].end;
        // A box with a nonzero range has at least two samples, so neither half is empty. The cut
        // is by count, not value: 10, 10, 10, 200 splits into 10, 10 and 10, 200, and the latter
        // splits again, so a palette may repeat a colour.
        const std::size_t middle = begin + (end - begin) / 2;
        std::nth_element(samples.begin() + std::ptrdiff_t(begin), samples.begin() + std::ptrdiff_t(middle),
                         samples.begin() + std::ptrdiff_t(end),
                         [c = bestChannel](const Rgb& a, const Rgb& b) { return a.c[c] < b.c[c]; });
        boxes[bestBox] = makeBox(begin, middle);
        boxes.push_back(makeBox(middle, end));
    }

    std::vector<Rgb> palette;
    for (const Box& box : boxes) {
        const std::size_t begin = box.begin, end = box.end;
        if (end == begin)
            continue;
        std::uint64_t sum[3] = {0, 0, 0};
        for (std::size_t i = begin; i < end; ++i)
            for (int c = 0; c < 3; ++c)
                sum[c] += samples[i].c[c];
        const std::uint64_t count = end - begin;
        palette.push_back(Rgb{{std::uint8_t(sum[0] / count), std::uint8_t(sum[1] / count), std::uint8_t(sum[2] / count)}});
    }
    // Reached when no opaque pixel was sampled; the mapping still needs one colour to choose.
    if (palette.empty())
        palette.push_back(Rgb{{0, 0, 0}});
    GifPalette result;
    result.transparency = transparency;
    result.transparentIndex = transparency ? int(palette.size()) : 0;
    if (transparency)
        palette.push_back(Rgb{{0, 0, 0}});
    result.colours = std::move(palette);
    return result;
}

std::vector<std::uint8_t> gifMapToPalette(const BitmapData& bd, const GifPalette& gif)
{
    const int width = bd.width, height = bd.height;
    const std::vector<Rgb>& palette = gif.colours;
    const int transparentIndex = gif.transparentIndex;
    // Leaves out the transparent entry, whose stored black would otherwise attract dark opaque
    // pixels and make them vanish.
    const std::size_t colours = palette.size() - (gif.transparency ? 1 : 0);
    // One slot for each colour cut to 5 bits a channel; -1 marks a cell not searched yet.
    std::vector<std::int16_t> cache(32768, -1);
    std::vector<std::uint8_t> indices(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line = bd.getLinePointer(y);
        std::uint8_t* target = indices.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = loadWord(line + 4 * x);
            const unsigned a = p >> 24;
            if (a < 128) {
                target[x] = std::uint8_t(transparentIndex);
                continue;
            }
            // A channel of 100 lands between 84 and 114 depending on position, hence in cells 10
            // to 14, so flat areas mix neighbouring palette colours.
            const int dither = 2 * kDither[y & 3][x & 3] - 16;
            int key = 0;
            for (int c = 0; c < 3; ++c) {
                const int stored = int((p >> (16 - 8 * c)) & 0xFF);
                // Opaque pixels need no division, and most pixels are opaque.
                const int value = (a == 255 ? stored : int(std::lround(float(stored) / (float(a) / 255.0f)))) + dither;
                // Dithering can leave 0 to 255; without the clamp a channel would spill into its
                // neighbours' bits of the key.
                key = key << 5 | (std::clamp(value, 0, 255) >> 3);
            }
            std::int16_t& cached = cache[std::size_t(key)];
            if (cached < 0) {
                // The search uses the middle of the cell (cell 10 covers 80 to 87, middle 84), so
                // the answer does not depend on which pixel came first.
                const int centre[3] = {(key >> 10) * 8 + 4, ((key >> 5) & 31) * 8 + 4, (key & 31) * 8 + 4};
                int best = 0;
                int bestDistance = INT32_MAX;
                for (std::size_t k = 0; k < colours; ++k) {
                    const int dr = centre[0] - palette[k].c[0], dg = centre[1] - palette[k].c[1],
                              db = centre[2] - palette[k].c[2];
                    const int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
                    // Strictly less, so of repeated palette colours the first is used.
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = int(k);
                    }
                }
                cached = std::int16_t(best);
            }
            target[x] = std::uint8_t(cached);
        }
    }

    return indices;
}

// An invalid picture is refused without touching good_, so the caller may go on with the next
// frame; a failed write ends the export.
bool GifWriter::addFrame(const Image& source, int delay)
{
    if (!good_ || !source.isValid())
        return false;
    Image image = source;
    if (image.getWidth() != width_ || image.getHeight() != height_)
        image = image.rescaled(width_, height_, 3);
    if (image.getFormat() != Image::ARGB)
        image = image.convertedToFormat(Image::ARGB);
    if (!image.isValid())
        return false;
    const BitmapData bd = image.getBitmapData();
    const GifPalette gif = gifMedianCutPalette(bd);
    const std::vector<Rgb>& palette = gif.colours;
    const bool transparency = gif.transparency;
    const int transparentIndex = gif.transparentIndex;
    // GIF tables hold a power of two: 5 colours need 3 bits and 8 slots, 256 need 8 bits.
    int tableBits = 1;
    while ((std::size_t(1) << tableBits) < palette.size())
        ++tableBits;
    const std::vector<std::uint8_t> indices = gifMapToPalette(bd, gif);

    std::vector<std::uint8_t> frame = {0x21, 0xF9, 0x04, std::uint8_t(0x04 | (transparency ? 1 : 0))};
    le16(frame, std::clamp(delay, 0, 65535));
    frame.insert(frame.end(), {std::uint8_t(transparentIndex), 0, 0x2C, 0, 0, 0, 0});
    le16(frame, width_);
    le16(frame, height_);
    frame.push_back(std::uint8_t(0x80 + (tableBits - 1)));
    // Padded with black to the full size, because a reader derives the table's length from the
    // bits above.
    for (int k = 0; k < (1 << tableBits); ++k) {
        const Rgb c = std::size_t(k) < palette.size() ? palette[std::size_t(k)] : Rgb{{0, 0, 0}};
        frame.insert(frame.end(), {c.c[0], c.c[1], c.c[2]});
    }
    // GIF's smallest LZW code size is 2, even for a two-colour table.
    const int minimum = std::max(2, tableBits);
    frame.push_back(std::uint8_t(minimum));
    const std::vector<std::uint8_t> compressed = gifLzwEncode(indices, minimum);
    // Each block's length is a single byte: 600 bytes go out as 255, 255 and 90, and the zero
    // after the loop ends the chain.
    for (std::size_t at = 0; at < compressed.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, compressed.size() - at);
        frame.push_back(std::uint8_t(length));
        frame.insert(frame.end(), compressed.begin() + std::ptrdiff_t(at),
                     compressed.begin() + std::ptrdiff_t(at + length));
    }
    frame.push_back(0);
    return write(frame.data(), frame.size());
}

// Needs an open stream, so a second call returns false even if the first succeeded.
bool GifWriter::finish()
{
    if (out_ == nullptr)
        return false;
    const std::uint8_t trailer = 0x3B;
    bool ok = good_ && std::fwrite(&trailer, 1, 1, out_) == 1;
    // `ok` stands last so that the flush and the close run even after an earlier failure.
    ok = std::fflush(out_) == 0 && ok;
    ok = std::fclose(out_) == 0 && ok;
    out_ = nullptr;
    good_ = false;
    std::error_code ec;
    // Only after a successful close is the content known to have been handed over, so the old file
    // is not replaced before that.
    if (ok)
        std::filesystem::rename(temp_, target_, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp_, ec);
        return false;
    }
    return true;
}

// Does nothing without an open stream, so it may be called at any time, also after finish().
void GifWriter::abandon()
{
    if (out_ == nullptr)
        return;
    std::fclose(out_);
    out_ = nullptr;
    good_ = false;
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
}

} // namespace pelorin
