/*
 * Draws a video frame as one of four scopes: waveform, parade, vectorscope or histogram.
 * makeScopeImage brings the size up to at least 16 by 16, converts the frame to ARGB where needed
 * and wraps it in Samples, which visits every step-th pixel of every step-th row. The first three
 * scopes add weighted counts to a ScopeGrid, turn them into brightness with density, and draw on a
 * float ScopeCanvas that is blurred by glow and only then rounded to bytes. The histogram needs no
 * canvas and writes its pixels straight into the image, four at a time with a scalar remainder,
 * and both paths must produce identical words.
 */
#include "ui/colour/ScopeImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lirvo {

namespace {

// The same colour as the lifts of 11, 11 and 13 in canvasWord and canvasWords: an untouched canvas
// pixel has to match the plain background around it, so these change together.
constexpr std::uint32_t kPlotBackground = 0xFF0B0B0D;
// Shrinks chroma so that its extremes of ±0.5 land at about ±0.446 and the trace keeps clear of
// the border. vectorscope divides by it to get back from a cell to its chroma.
constexpr float kChromaScale = 1.0f / 1.12f;
// Row 0 is level 1.0 and row 255 is level 0. splitLevel has the matching 255 written out.
constexpr int kLevels = 256;

pelorin::Image solidBackground(int w, int h)
{
    pelorin::Image image(pelorin::Image::ARGB, w, h);
    image.clear({0, 0, w, h}, pelorin::Colour(kPlotBackground));
    return image;
}

// (255 / a) / 255 for every alpha, computed as the pixel loop would: a look-up instead of two divisions.
const std::array<float, 256>& unpremultiplyScale()
{
    // Built once, on first use; the language makes that initialisation safe across threads.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        // Starts at 1 to avoid dividing by zero, so entry 0 stays 0. For alpha 128 the factor is
        // 1/128, and a premultiplied byte of 64 comes out as 0.5.
        for (unsigned a = 1; a < 256; ++a)
            t[a] = (255.0f / float(a)) / 255.0f;
        return t;
    }();
    return table;
}

// The samples every scope reads: straight colour, a sampling step that keeps the count near 230,000.
struct Samples {
    int step = 1;
    int columns = 1;
    int rows = 1;
    long long count = 1;
    pelorin::BitmapData bits;
    int frameWidth = 0;
    int frameHeight = 0;

    // The pixels are read as 32-bit words with alpha on top, so the frame must already be ARGB.
    // Both callers convert it first.
    explicit Samples(const pelorin::Image& frame) : bits(frame.getBitmapData())
    {
        frameWidth = frame.getWidth();
        frameHeight = frame.getHeight();
        step = scopeSamplingStep(frameWidth, frameHeight);
        // Rounded up, because the walk always takes pixel 0 and then every step-th: a width of
        // 1921 at step 3 gives 641 columns, not 640. If this fell short of the walk, the table
        // from gridColumns would be read past its end.
        columns = std::max(1, (frameWidth + step - 1) / step);
        rows = std::max(1, (frameHeight + step - 1) / step);
        // Widened before multiplying, so the product can't overflow an int.
        count = (long long)columns * rows;
    }

    // f(column index, premultiplied word) for every sample, rows from the top.
    template <typename F>
    void forEachWord(F&& f) const
    {
        for (int y = 0; y < frameHeight; y += step) {
            const std::uint8_t* line = bits.getLinePointer(y);
            for (int x = 0, column = 0; x < frameWidth; x += step, ++column) {
                std::uint32_t word;
                // memcpy reads the word without breaking alignment or aliasing rules.
                std::memcpy(&word, line + std::ptrdiff_t(x) * 4, 4);
                f(column, word);
            }
        }
    }

    // f(column index, r, g, b, transparent) for every sample, rows from the top.
    template <typename F>
    void forEach(F&& f) const
    {
        forEachWord([&](int column, std::uint32_t word) {
            const unsigned a = word >> 24;
            // Fully transparent pixels carry no colour to recover. They are passed on with a flag,
            // so each scope can decide where to count them.
            if (a == 0) {
                f(column, 0.0f, 0.0f, 0.0f, true);
                return;
            }
            const float scale = unpremultiplyScale()[a];
            f(column, float((word >> 16) & 0xFF) * scale, float((word >> 8) & 0xFF) * scale, float(word & 0xFF) * scale,
              false);
        });
    }

    int gridColumn(int column, int gridWidth) const
    {
        // Scales by integer arithmetic, in 64 bits: of 640 columns into a grid of 300, column 639
        // goes to 639 * 300 / 640 = 299. Several sample columns may share a grid column.
        return std::min(int((long long)column * gridWidth / columns), gridWidth - 1);
    }
    // gridColumn for every sample column: one division per column instead of one per sample.
    std::vector<int> gridColumns(int gridWidth) const
    {
        std::vector<int> table(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            table[std::size_t(c)] = gridColumn(c, gridWidth);
        return table;
    }
};

// One canvas pixel as an opaque word, lifted to the plot background. Non-negative after the clamp, so
// adding a half and truncating rounds half away from zero; min and max compile to selects, where a
// clamp's branches mispredict on a picture.
inline std::uint32_t canvasWord(const float* px)
{
    // The lift is added before the clamp, so 0 becomes 11 or 13 and bright values saturate at 255
    // without wrapping into the next channel.
    auto byte = [](float v, float lift) {
        return std::uint32_t(int(std::min(std::max(v + lift, 0.0f), 1.0f) * 255.0f + 0.5f));
    };
    return 0xFF000000u | byte(px[0], 11.0f / 255.0f) << 16 | byte(px[1], 11.0f / 255.0f) << 8 | byte(px[2], 13.0f / 255.0f);
}

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

// Loads from any int address, aligned or not. Four ints must be readable from p.
Int4 loadInt4(const int* p)
{
    Int4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// canvasWord of four pixels given as red, green and blue lanes.
Int4 canvasWords(const Float4 (&px)[3])
{
    const Float4 zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
    auto bytes = [&](Float4 v, float lift) {
        v += lift;
        // Comparisons give a mask per lane and the conditional picks lane by lane. The order of
        // lift, clamp, scale and truncation must stay that of canvasWord, or the last columns of
        // the histogram would differ from the rest.
        v = v > zero ? v : zero;
        v = v < one ? v : one;
        return __builtin_convertvector(v * 255.0f + 0.5f, Int4);
    };
    const Int4 opaque = {-16777216, -16777216, -16777216, -16777216}; // 0xFF000000 in each lane
    return opaque | bytes(px[0], 11.0f / 255.0f) << 16
           | bytes(px[1], 11.0f / 255.0f) << 8 | bytes(px[2], 13.0f / 255.0f);
}

// The Rec. 709 weights; they add up to 1, so a grey keeps its own level.
float luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// Splits a level over the two nearest of 256 rows, so that smooth gradients draw as smooth traces.
template <typename F>
void splitLevel(float v, F&& add)
{
    // A level of 0.5 gives pos 127.5 and puts half on row 127 and half on row 128. Levels outside
    // 0 to 1 end with their whole weight on the nearest edge row, so every sample counts as
    // exactly 1.
    const float pos = (1.0f - v) * 255.0f;
    const int i0 = std::clamp(int(std::floor(pos)), 0, kLevels - 1);
    const float t = std::clamp(pos - float(i0), 0.0f, 1.0f);
    add(i0, 1.0f - t);
    // A level that falls right on a row makes one call, others two. The parade's table counts
    // these calls.
    if (t > 0.0f)
        add(std::min(i0 + 1, kLevels - 1), t);
}

// Rises steeply and levels off below 1: n equal to norm gives 0.63, three times norm 0.95. Crowded
// cells so never overshoot, and single samples stay visible.
float density(float n, float norm) { return n > 0.0f ? 1.0f - std::exp(-n / norm) : 0.0f; }

pelorin::Image fitted(const pelorin::Image& image, int w, int h)
{
    if (image.getWidth() == w && image.getHeight() == h)
        return image;
    return image.rescaled(w, h, 1);
}

pelorin::Image waveform(const Samples& samples, int W, int H)
{
    // The grid is never wider than the sampled columns, which would leave empty stripes; fitted
    // stretches the result to W at the end.
    const int gw = std::min(W, samples.columns);
    ScopeGrid grid(gw, kLevels, true);
    const std::vector<int> toGrid = samples.gridColumns(gw);
    samples.forEach([&](int column, float r, float g, float b, bool transparent) {
        const int cx = toGrid[std::size_t(column)];
        if (transparent) {
            // Transparency counts as black, on the bottom row. It adds to the count but not to the
            // colour sums, where black would add zero anyway.
            grid.counts[std::size_t(kLevels - 1) * gw + cx] += 1.0f;
            return;
        }
        splitLevel(luma(r, g, b), [&](int row, float w) {
            const std::size_t i = std::size_t(row) * gw + cx;
            // Colours are summed with the same weight as the count, so dividing by the count below
            // gives the cell's average colour.
            grid.counts[i] += w;
            grid.sumR[i] += w * r;
            grid.sumG[i] += w * g;
            grid.sumB[i] += w * b;
        });
    });
    // 1.6 times the average count per cell, so brightness doesn't depend on the frame's size. A
    // 1920 by 1080 frame has 230,400 samples; on 640 columns that is 1.6 * 230400 / 640 / 256 =
    // 2.25. The floor of 0.5 keeps sparse grids from glaring.
    const float norm = std::max(1.6f * float(samples.count) / float(gw) / 256.0f, 0.5f);
    ScopeCanvas canvas(gw, kLevels);
    constexpr std::array<float, 3> base{0.74f, 0.86f, 0.80f};
    for (std::size_t i = 0; i < grid.counts.size(); ++i) {
        const float n = grid.counts[i];
        // Empty cells stay black, and skipping them is also what keeps the division below from
        // being by zero.
        if (n <= 0.0f)
            continue;
        const std::array<float, 3> average{grid.sumR[i] / n, grid.sumG[i] / n, grid.sumB[i] / n};
        const float m = std::max({average[0], average[1], average[2], 0.0001f});
        // Near black a hue means little, so the trace fades to the neutral base there; from a
        // strongest channel of 0.2 upwards the tint applies in full.
        const float strength = std::clamp(5.0f * m, 0.0f, 1.0f);
        const float e = density(n, norm);
        for (int c = 0; c < 3; ++c) {
            // Relative to the strongest channel, which gets 1.0; a channel at zero still gets
            // 0.22, so that saturated colours stay readable.
            const float tint = 0.22f + 0.78f * average[std::size_t(c)] / m;
            canvas.rgb[i * 3 + std::size_t(c)] = (base[std::size_t(c)] + (tint - base[std::size_t(c)]) * strength) * e;
        }
    }
    // The glow comes before the scaling, so its radius is in grid cells and it grows with the
    // picture.
    canvas.glow(2, 0.55f);
    return fitted(canvas.toImage(), W, H);
}

pelorin::Image parade(const Samples& samples, int requestedWidth, int W, int H)
{
    // Needs the width as it was asked for, since W has already been raised to 16. Below 51 a third
    // would be 16 pixels or fewer, so each channel is drawn 16 wide and the whole picture is then
    // scaled to W.
    const int third = requestedWidth < 51 ? 16 : W / 3;
    const int pw = std::min(third, samples.columns);
    // About 3% is left free on each side of a channel: for pw = 213 the margin is 6 and iw is 201.
    const int margin = int(std::lround(0.03 * pw));
    const int iw = std::max(pw - 2 * margin, 1);
    const float norm = std::max(1.6f * float(samples.count) / float(iw) / 256.0f, 0.5f);
    ScopeCanvas canvas(3 * pw, kLevels);
    constexpr std::array<std::array<float, 3>, 3> trace{{{1.0f, 0.27f, 0.25f}, {0.30f, 0.95f, 0.36f}, {0.32f, 0.52f, 1.0f}}};
    // One walk over the samples fills the three channels' grids; each grid gets the same additions in
    // the same order as a walk of its own.
    std::array<ScopeGrid, 3> grids{ScopeGrid(iw, kLevels, false), ScopeGrid(iw, kLevels, false),
                                   ScopeGrid(iw, kLevels, false)};
    const std::vector<int> toGrid = samples.gridColumns(iw);
    // An opaque sample's channel is one of 256 values: their splits are worked out once, as the walk
    // would work them out.
    struct Split {
        // Stored as whole row offsets, already multiplied by iw, so the walk only has to add the
        // column.
        std::size_t first = 0, second = 0; // offsets of the two rows
        float firstWeight = 0.0f, secondWeight = 0.0f;
        bool both = false;
    };
    std::array<Split, 256> opaque;
    for (unsigned byte = 0; byte < 256; ++byte) {
        Split& split = opaque[byte];
        // The first call raises the count to 1 before the weight is stored, and a second call
        // raises it to 2, so both lines of the callback pick the same half. Byte 0 lands on row
        // 255 alone, and both stays false.
        int calls = 0;
        splitLevel(float(byte) * unpremultiplyScale()[255], [&](int row, float w) {
            (calls++ == 0 ? split.first : split.second) = std::size_t(row) * std::size_t(iw);
            (calls == 1 ? split.firstWeight : split.secondWeight) = w;
        });
        split.both = calls == 2;
    }
    // Raw pointers into the grids' counts; they hold because no grid is resized while the samples
    // are walked.
    float* counts[3] = {grids[0].counts.data(), grids[1].counts.data(), grids[2].counts.data()};
    samples.forEachWord([&](int column, std::uint32_t word) {
        const std::size_t cx = std::size_t(toGrid[std::size_t(column)]);
        const unsigned a = word >> 24;
        if (a == 0) {
            for (float* grid : counts)
                grid[std::size_t(kLevels - 1) * iw + cx] += 1.0f;
            return;
        }
        const unsigned bytes[3] = {(word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF};
        // Opaque pixels take the table: its entries were computed with the alpha 255 factor, so
        // they hold for no other alpha.
        if (a == 255) {
            for (int channel = 0; channel < 3; ++channel) {
                const Split& split = opaque[bytes[channel]];
                counts[channel][split.first + cx] += split.firstWeight;
                if (split.both)
                    counts[channel][split.second + cx] += split.secondWeight;
            }
            return;
        }
        // A partly transparent sample's level depends on alpha as well as on the byte, so it is
        // split on the spot.
        const float scale = unpremultiplyScale()[a];
        for (int channel = 0; channel < 3; ++channel)
            splitLevel(float(bytes[channel]) * scale,
                       [&](int row, float w) { counts[channel][std::size_t(row) * iw + cx] += w; });
    });
    for (int channel = 0; channel < 3; ++channel) {
        const ScopeGrid& grid = grids[std::size_t(channel)];
        const auto& t = trace[std::size_t(channel)];
        for (int row = 0; row < kLevels; ++row)
            for (int column = 0; column < iw; ++column) {
                const float n = grid.counts[std::size_t(row) * iw + column];
                if (n <= 0.0f)
                    continue;
                const float e = density(n, norm);
                // Adds some white where the trace is dense. Squaring keeps it negligible in thin
                // parts, and it reaches at most 35%.
                const float q = 0.35f * e * e;
                // Each channel has its own pw-wide block: with pw 213 and margin 6, green runs
                // from column 219 to 419.
                const int x = margin + channel * pw + column;
                if (x >= canvas.width)
                    continue;
                float* px = &canvas.rgb[(std::size_t(row) * canvas.width + x) * 3];
                for (int c = 0; c < 3; ++c)
                    px[c] = ((1.0f - t[std::size_t(c)]) * q + t[std::size_t(c)]) * e;
            }
    }
    canvas.glow(2, 0.5f);
    return fitted(canvas.toImage(), W, H);
}

pelorin::Image vectorscope(const Samples& samples, int W, int H)
{
    const int f = std::min(W, H);
    // Counting is done on at most 512 by 512 cells; a larger square is scaled up from that.
    const int g = std::min(f, 512);
    ScopeGrid grid(g, g, false);
    const float last = float(g - 1);
    // Spreads one sample over the four nearest cells, with weights that add up to 1. The point
    // (10.25, 20.5) gives 0.375 to columns 10 and 0.125 to columns 11, on both rows 20 and 21. At
    // the far edge the neighbour is clamped back onto the cell itself.
    auto splat = [&](float px, float py) {
        const int ix = std::clamp(int(std::floor(px)), 0, g - 1);
        const int iy = std::clamp(int(std::floor(py)), 0, g - 1);
        const float tx = std::clamp(px - float(ix), 0.0f, 1.0f);
        const float ty = std::clamp(py - float(iy), 0.0f, 1.0f);
        const int ix1 = std::min(ix + 1, g - 1);
        const int iy1 = std::min(iy + 1, g - 1);
        grid.counts[std::size_t(iy) * g + ix] += (1 - tx) * (1 - ty);
        grid.counts[std::size_t(iy) * g + ix1] += tx * (1 - ty);
        grid.counts[std::size_t(iy1) * g + ix] += (1 - tx) * ty;
        grid.counts[std::size_t(iy1) * g + ix1] += tx * ty;
    };
    samples.forEach([&](int, float r, float gr, float b, bool transparent) {
        if (transparent) {
            // A transparent sample has no chroma, so it goes where greys go, to the centre.
            splat(0.5f * last, 0.5f * last);
            return;
        }
        const auto p = chromaPoint(r, gr, b);
        splat(p.x * last, p.y * last);
    });
    // Six times the average per cell, since chroma tends to gather in few cells: with 230,400
    // samples on 512 by 512 that is about 5.3.
    const float norm = std::max(6.0f * float(samples.count) / (float(g) * float(g)), 0.35f);
    ScopeCanvas canvas(g, g);
    const float span = std::max(last, 1.0f);
    for (int d = 0; d < g; ++d)
        for (int o = 0; o < g; ++o) {
            const float n = grid.counts[std::size_t(d) * g + o];
            if (n <= 0.0f)
                continue;
            // The inverse of chromaPoint for the cell's own position, so a cell is coloured by
            // where it lies and no colour sums are needed. Rows run downwards while cr points up,
            // hence the swapped sign.
            const float cb = (float(o) / span - 0.5f) / kChromaScale;
            const float cr = (0.5f - float(d) / span) / kChromaScale;
            const std::uint32_t hue = hueColour(cb, cr).getARGB();
            // Cells near the centre are drawn in a light grey of 0.88; the full hue is reached at
            // a chroma radius of 1/9.
            const float sat = std::clamp(9.0f * std::sqrt(cb * cb + cr * cr), 0.0f, 1.0f);
            const float e = density(n, norm);
            const std::array<float, 3> h{float((hue >> 16) & 0xFF) / 255.0f, float((hue >> 8) & 0xFF) / 255.0f,
                                         float(hue & 0xFF) / 255.0f};
            float* px = &canvas.rgb[(std::size_t(d) * g + o) * 3];
            for (int c = 0; c < 3; ++c)
                px[c] = ((h[std::size_t(c)] - 0.88f) * sat + 0.88f) * e;
        }
    // The radius follows the grid: 3 at 512 cells, 2 from 340, and 1 below that.
    canvas.glow(std::max(1, g / 170), 0.6f);
    pelorin::Image square = canvas.toImage();
    if (f > 512)
        square = square.rescaled(f, f, 1);
    pelorin::Image result = solidBackground(W, H);
    // f is the smaller side, so neither offset can be negative and the row copies below stay
    // inside the result. An odd remainder leaves its extra pixel on the right or at the bottom.
    const int ox = (W - f) / 2;
    const int oy = (H - f) / 2;
    const pelorin::BitmapData from = square.getBitmapData();
    const pelorin::BitmapData to = result.getBitmapDataForWriting();
    for (int y = 0; y < f; ++y)
        std::memcpy(to.getLinePointer(oy + y) + std::ptrdiff_t(ox) * 4, from.getLinePointer(y), std::size_t(f) * 4);
    return result;
}

std::array<std::array<float, 256>, 4> histogramBins(const Samples& samples)
{
    std::array<std::array<float, 256>, 4> bins{}; // luma, red, green, blue
    // lround with halves away from zero, for finite values: exact in double, and no call per channel.
    auto bin = [](float v) {
        // 0.5 gives 127.5 and goes to bin 128. Negative levels go to bin 0 and those above 1 to
        // bin 255, so no sample is lost.
        const float x = v * 255.0f;
        return x <= 0.0f ? std::size_t(0) : std::min(std::size_t(double(x) + 0.5), std::size_t(255));
    };
    samples.forEach([&](int, float r, float g, float b, bool transparent) {
        // Counted as black in all four histograms, so each of them adds up to the number of
        // samples.
        if (transparent) {
            for (auto& h : bins)
                h[0] += 1.0f;
            return;
        }
        bins[0][bin(luma(r, g, b))] += 1.0f;
        bins[1][bin(r)] += 1.0f;
        bins[2][bin(g)] += 1.0f;
        bins[3][bin(b)] += 1.0f;
    });
    return bins;
}

pelorin::Image histogram(const Samples& samples, int W, int H)
{
    const auto bins = histogramBins(samples);
    // Black and clipped extremes never set the scale: a dark frame would flatten everything else.
    float peak = 1.0f;
    // One peak for all four keeps their heights comparable. It starts at 1, so a frame with
    // nothing between the extremes doesn't divide by zero. Bins 0 and 255 may exceed it; value()
    // cuts those at full height.
    for (const auto& h : bins)
        for (int i = 1; i < 255; ++i)
            peak = std::max(peak, h[std::size_t(i)]);

    std::vector<float> lumaHeight(std::size_t(W), 0.0f);
    std::array<std::vector<int>, 3> tops;
    for (auto& t : tops)
        t.assign(std::size_t(W), 0);
    constexpr std::array<std::array<float, 3>, 3> tint{{{0.92f, 0.16f, 0.14f}, {0.12f, 0.86f, 0.22f}, {0.20f, 0.36f, 1.00f}}};
    // The tallest bar has its top at H - 1 - (H - 3) = 2, which leaves two rows free above it.
    const float usable = float(H - 3);
    for (int x = 0; x < W; ++x) {
        // W is at least 16 here, so the divisor can't be zero.
        const float pos = float(x) / float(W - 1) * 255.0f;
        const int i = std::clamp(int(std::floor(pos)), 0, 255);
        // The right neighbour, held to 255. In the last column pos is 255, i and j are both 255
        // and f is 0, so nothing is read past the table.
        const int j = std::clamp(int(std::floor(pos)), 0, 254) + 1;
        const float f = pos - float(i);
        auto value = [&](const std::array<float, 256>& h) {
            return std::min(((1 - f) * h[std::size_t(i)] + f * h[std::size_t(j)]) / peak, 1.0f);
        };
        lumaHeight[std::size_t(x)] = value(bins[0]) * usable;
        for (int c = 0; c < 3; ++c)
            tops[std::size_t(c)][std::size_t(x)] = H - 1 - int(std::lround(value(bins[std::size_t(c) + 1]) * usable));
    }
    // The rows each column's luma outline covers.
    std::vector<int> outlineFrom(static_cast<std::size_t>(W)), outlineTo(static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x) {
        const float a = lumaHeight[std::size_t(x)];
        // The outline in a column reaches to the next column's height, so steep slopes are drawn
        // without gaps. The last column has only its own height.
        const float b = lumaHeight[std::size_t(std::min(x + 1, W - 1))];
        outlineFrom[std::size_t(x)] = std::max(0, H - 1 - int(std::lround(std::max(a, b))));
        outlineTo[std::size_t(x)] = std::min(H - 1, H - 1 - int(std::lround(std::min(a, b))));
    }
    // Each pixel once, straight into the picture: the red, green and blue bars add up in that order,
    // then the outline lightens what they left, as on a canvas filled bar by bar.
    pelorin::Image image(pelorin::Image::ARGB, W, H);
    const pelorin::BitmapData bits = image.getBitmapDataForWriting();
    const int* topR = tops[0].data();
    const int* topG = tops[1].data();
    const int* topB = tops[2].data();
    for (int y = 0; y < H; ++y) {
        std::uint8_t* line = bits.getLinePointer(y);
        int x = 0;
        // Four columns at a time, each lane doing exactly the scalar loop's arithmetic.
        const Int4 row = {y, y, y, y};
        // Stops while four whole columns remain; the loop after it does the last W % 4.
        for (; x + 4 <= W; x += 4) {
            Float4 px[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
            const int* channelTops[3] = {topR, topG, topB};
            for (int c = 0; c < 3; ++c) {
                // Rows below the bar's top: negative is above the bar, 0 and 1 form a bright cap
                // two rows thick, and the rest is filled at half strength. An empty bin has its
                // top on the bottom row, so a baseline is always drawn.
                const Int4 d = row - loadInt4(channelTops[c] + x);
                const Float4 w = d < 0 ? Float4{0, 0, 0, 0} : d < 2 ? Float4{1, 1, 1, 1} : Float4{0.5f, 0.5f, 0.5f, 0.5f};
                const auto& t = tint[std::size_t(c)];
                px[0] += w * t[0];
                px[1] += w * t[1];
                px[2] += w * t[2];
            }
            // Lane masks are all ones or all zeros, so a bitwise and combines them. Both ends of
            // the outline are included.
            const Int4 outlined = (row >= loadInt4(outlineFrom.data() + x)) & (row <= loadInt4(outlineTo.data() + x));
            for (Float4& v : px)
                v = outlined ? v * 0.35f + 0.8f : v;
            const Int4 words = canvasWords(px);
            std::memcpy(line + std::ptrdiff_t(x) * 4, &words, sizeof words);
        }
        for (; x < W; ++x) {
            float px[3] = {0.0f, 0.0f, 0.0f};
            for (int c = 0; c < 3; ++c) {
                // Cap, fill, order of adding and outline mirror the vector loop above. A change to
                // one has to be made in both, or a seam shows at the right edge.
                const int d = y - tops[std::size_t(c)][std::size_t(x)];
                const float w = d < 0 ? 0.0f : d < 2 ? 1.0f : 0.5f;
                const auto& t = tint[std::size_t(c)];
                px[0] += w * t[0];
                px[1] += w * t[1];
                px[2] += w * t[2];
            }
            if (y >= outlineFrom[std::size_t(x)] && y <= outlineTo[std::size_t(x)])
                for (float& v : px)
                    v = v * 0.35f + 0.8f;
            const std::uint32_t word = canvasWord(px);
            std::memcpy(line + std::ptrdiff_t(x) * 4, &word, 4);
        }
    }
    return image;
}

} // namespace

int scopeSamplingStep(int frameWidth, int frameHeight)
{
    // The product is taken in double, so large frames don't overflow. Truncation rounds the step
    // down: 1920 by 1080 gives 3.003, so 3, while 1279 by 719 gives just under 2 and still reads
    // all its 919,601 pixels.
    return std::max(1, int(std::sqrt(double(frameWidth) * double(frameHeight) / 230000.0)));
}

// The bins are in the order luma, red, green, blue and count samples, not pixels, so their sum
// depends on the sampling step. An invalid image gives all zeros.
std::array<std::array<float, 256>, 4> scopeHistogramBins(const pelorin::Image& frame)
{
    if (!frame.isValid())
        return {};
    const pelorin::Image argb = frame.getFormat() == pelorin::Image::ARGB ? frame : frame.convertedToFormat(pelorin::Image::ARGB);
    return histogramBins(Samples(argb));
}

ScopeGrid::ScopeGrid(int w, int h, bool withColourSums)
    : width(w), height(h), counts(std::size_t(w) * std::size_t(h), 0.0f)
{
    // Without this the three sum vectors stay empty, and only code that asked for them may index
    // them.
    if (withColourSums) {
        sumR.assign(counts.size(), 0.0f);
        sumG.assign(counts.size(), 0.0f);
        sumB.assign(counts.size(), 0.0f);
    }
}

// Three floats per pixel, interleaved red, green, blue, row by row and black to begin with.
ScopeCanvas::ScopeCanvas(int w, int h) : width(w), height(h), rgb(std::size_t(w) * std::size_t(h) * 3, 0.0f) {}

// A box blur across and then down, with amount times the result added on top of the unblurred
// picture. Running sums make the cost independent of the radius. Values may pass 1 here; the clamp
// comes in canvasWord.
void ScopeCanvas::glow(int radius, float amount)
{
    if (radius < 1 || width <= 0 || height <= 0)
        return;
    const float scale = 1.0f / float(2 * radius + 1);
    const std::size_t rowFloats = std::size_t(width) * 3;
    // Across each row: a running sum per channel, the three channels side by side.
    std::vector<float> across(rgb.size());
    for (int y = 0; y < height; ++y) {
        const float* in = &rgb[std::size_t(y) * rowFloats];
        float* out = &across[std::size_t(y) * rowFloats];
        // Beyond an end the edge pixel is repeated, so the borders don't darken.
        auto at = [&](int k) { return in + std::size_t(std::clamp(k, 0, width - 1)) * 3; };
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (int k = -radius; k <= radius; ++k)
            for (int c = 0; c < 3; ++c)
                sum[c] += at(k)[c];
        // Writes pixel k first and then slides the window on to k + 1, so the sum must already be
        // centred on k. That is what the loop above sets up for k = 0.
        auto step = [&](int k, const float* enter, const float* leave) {
            for (int c = 0; c < 3; ++c) {
                out[std::size_t(k) * 3 + std::size_t(c)] = sum[c] * scale;
                sum[c] += enter[c] - leave[c];
            }
        };
        // Indices are clamped only near the ends; in between they are read as they are.
        int k = 0;
        // With width 640 and radius 2, columns 0 and 1 and 637 to 639 use clamped reads, and 2 to
        // 636 plain ones. On a canvas too narrow for a middle part, the max below makes that loop
        // empty.
        for (; k < std::min(radius, width); ++k)
            step(k, at(k + radius + 1), at(k - radius));
        for (const int inner = std::max(k, width - radius - 1); k < inner; ++k)
            step(k, in + std::size_t(k + radius + 1) * 3, in + std::size_t(k - radius) * 3);
        for (; k < width; ++k)
            step(k, at(k + radius + 1), at(k - radius));
    }
    // Down each column: the same running sums, kept for a whole row at once so memory is read in order.
    std::vector<float> sums(rowFloats, 0.0f);
    auto row = [&](int k) { return &across[std::size_t(std::clamp(k, 0, height - 1)) * rowFloats]; };
    for (int k = -radius; k <= radius; ++k) {
        const float* in = row(k);
        for (std::size_t i = 0; i < rowFloats; ++i)
            sums[i] += in[i];
    }
    for (int k = 0; k < height; ++k) {
        float* out = &rgb[std::size_t(k) * rowFloats];
        const float* enter = row(k + radius + 1);
        const float* leave = row(k - radius);
        for (std::size_t i = 0; i < rowFloats; ++i) {
            // The result may go into rgb in place because this pass reads only from across; the
            // first pass has finished with rgb by now.
            out[i] += amount * (sums[i] * scale);
            sums[i] += enter[i] - leave[i];
        }
    }
}

pelorin::Image ScopeCanvas::toImage() const
{
    // An image needs at least one pixel, so an empty canvas still yields a 1 by 1 image.
    pelorin::Image image(pelorin::Image::ARGB, std::max(width, 1), std::max(height, 1));
    const pelorin::BitmapData bits = image.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = bits.getLinePointer(y);
        const float* px = &rgb[std::size_t(y) * width * 3];
        for (int x = 0; x < width; ++x, px += 3) {
            const std::uint32_t word = canvasWord(px);
            std::memcpy(line + std::ptrdiff_t(x) * 4, &word, 4);
        }
    }
    return image;
}

// Maps a colour to the unit square by the Rec. 709 chroma formulas. Each row of weights adds up to
// 0, so any grey lands at (0.5, 0.5). Pure red has cb -0.1146 and cr 0.5 and lands near (0.40,
// 0.05): cr is negated because y runs downwards.
pelorin::Point<float> chromaPoint(float r, float g, float b)
{
    const float cb = -0.1146f * r - 0.3854f * g + 0.5f * b;
    const float cr = 0.5f * r - 0.4542f * g - 0.0458f * b;
    return {cb * kChromaScale + 0.5f, -cr * kChromaScale + 0.5f};
}

pelorin::Colour hueColour(float cb, float cr)
{
    // Only the direction of the chroma counts: it is brought to a fixed length of 0.35. The floor
    // avoids dividing by zero at the centre, where the result is white.
    const float h = std::max(std::sqrt(cb * cb + cr * cr), 0.00001f);
    const float u = cb / h * 0.35f;
    const float v = cr / h * 0.35f;
    float r = 0.5f + 1.5748f * v;
    float g = 0.5f - 0.1873f * u - 0.4681f * v;
    float b = 0.5f + 1.8556f * u;
    // Lifts all channels equally until none is negative, then scales so that the strongest is 1.
    // This gives the brightest version of the hue that fits into bytes.
    const float lo = std::min({r, g, b, 0.0f});
    r -= lo;
    g -= lo;
    b -= lo;
    const float hi = std::max({r, g, b, 0.0001f});
    auto byte = [](float value) { return std::uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    return pelorin::Colour(0xFF000000u | byte(r / hi) << 16 | byte(g / hi) << 8 | byte(b / hi));
}

pelorin::Image makeScopeImage(int mode, const pelorin::Image& frame, int width, int height)
{
    const int W = std::max(width, 16);
    const int H = std::max(height, 16);
    // Nothing to draw still gives a picture of the full size. Modes outside 0 to 3 end here as
    // well, so the default below sees only a valid mode.
    if (!frame.isValid() || frame.getWidth() <= 0 || frame.getHeight() <= 0 || mode < 0 || mode > 3)
        return solidBackground(W, H);
    // Kept in a local, so that the converted image lives as long as samples reads from it.
    const pelorin::Image argb = frame.getFormat() == pelorin::Image::ARGB ? frame : frame.convertedToFormat(pelorin::Image::ARGB);
    const Samples samples(argb);
    switch (mode) {
    case kScopeWaveform: return waveform(samples, W, H);
    case kScopeParade: return parade(samples, width, W, H);
    case kScopeVectorscope: return vectorscope(samples, W, H);
    default: return histogram(samples, W, H);
    }
}

} // namespace lirvo
