// Fill source spans against an independent numpy transcription of the sampling rules, and smooth image
// drawing against cairo's bilinear filter.

#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/FillSource.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/rasteriser/SpanKernels.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pelorin {
namespace {

// Starting left of and above the origin makes the spans meet negative coordinates, where rounding
// towards zero and rounding down differ. They run from x = -9 to 30 and y = -5 to 18.
constexpr int kSpanX = -9, kSpanY = -5, kSpanW = 40, kSpanH = 24;

// Five by four pixels, no two alike, so that a wrong row or column shows. No channel wraps: the
// highest alpha is 60 + 160 + 15 = 235 and the lowest blue is 200 - 120 = 80. RGB images are
// opaque.
Image testImage(int format)
{
    Image image(format, 5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixelAt(x, y, Colour::fromRGBA(std::uint8_t(x * 50), std::uint8_t(y * 70), std::uint8_t(200 - x * 30), std::uint8_t(format == Image::RGB ? 255 : 60 + x * 40 + y * 5)));
    return image;
}

// Writes the six values row by row, each followed by a comma, for use inside a Python list.
std::string floats(const AffineTransform& m)
{
    std::string s;
    for (const float v : {m.mat00, m.mat01, m.mat02, m.mat10, m.mat11, m.mat12}) {
        char buf[32];
        // Nine significant digits are enough to bring any 32-bit float back exactly, so the script
        // starts from the same matrix bits.
        std::snprintf(buf, sizeof buf, "%.9g,", double(v));
        s += buf;
    }
    return s;
}

// Renders a block of spans for each case, then lets a Python model compute the same block and
// compares them bit for bit. Parameters travel as text in the script. Tables, source pixels and
// our spans travel as bytes on standard input, in the order of the cases, because the script reads
// them by a running position.
TEST(FillSource, SpansEqualTheirTranscription)
{
    struct Case {
        const char* name;
        FillSource source;
    };
    std::vector<Case> cases;
    const auto gradientFill = [](bool radial, AffineTransform t) {
        FillStyle f;
        f.kind = FillStyle::gradientKind;
        // The end points lie off the pixel grid and the stops are uneven: a third colour at 0.3
        // and a half-transparent end.
        auto g = std::make_shared<ColourGradient>(Colour(0xFF2040A0), Point<float>{3.5f, 2.25f}, Colour(0x80FFC000), Point<float>{25.5f, 14.75f}, radial);
        g->addColour(0.3f, Colour(0xFF00C040));
        f.gradient = g;
        f.transform = t;
        return f;
    };
    cases.push_back({"linear", FillSource::prepare(gradientFill(false, {}), AffineTransform::rotation(0.4f), 0.8f, true, true)});
    cases.push_back({"radial", FillSource::prepare(gradientFill(true, AffineTransform(1.3f, 0, 2, 0, 0.7f, 1)), {}, 1, true, true)});
    FillStyle tiled;
    tiled.kind = FillStyle::imageKind;
    tiled.image = testImage(Image::ARGB);
    // The offsets put the image's origin left of and above the spans, so the tiling has to wrap
    // from inside the pattern.
    tiled.transform = AffineTransform(1.7f, 0, -13.3f, 0, 1.7f, -7.6f);
    cases.push_back({"tiled nearest from a negative origin", FillSource::prepare(tiled, {}, 1, true, false)});
    cases.push_back({"tiled smooth from a negative origin", FillSource::prepare(tiled, {}, 0.6f, true, true)});
    tiled.image = testImage(Image::RGB);
    cases.push_back({"tiled RGB smooth", FillSource::prepare(tiled, {}, 1, true, true)});
    const Image argb = testImage(Image::ARGB);
    cases.push_back({"untiled nearest", FillSource::forImage(argb, AffineTransform(3.3f, 0, 4.2f, 0, 2.9f, 1.1f), 1, false, false)});
    cases.push_back({"untiled smooth", FillSource::forImage(argb, AffineTransform(3.3f, 0, 4.2f, 0, 2.9f, 1.1f), 1, false, true)});
    // A negative x scale makes the spans walk the source from right to left, with a negative step.
    cases.push_back({"untiled smooth mirrored", FillSource::forImage(argb, AffineTransform(-3.3f, 0, 20.2f, 0, 2.9f, 1.1f), 1, false, true)});
    // With rotation both source coordinates change along a row, which takes the model's per-pixel
    // branch instead of its fixed-point one.
    const AffineTransform rotated = AffineTransform::rotation(0.5f).followedBy(AffineTransform(3, 0, 10.5f, 0, 3, 0.25f));
    cases.push_back({"rotated nearest", FillSource::forImage(argb, rotated, 1, false, false)});
    cases.push_back({"rotated smooth", FillSource::forImage(argb, rotated, 0.7f, false, true)});
    cases.push_back({"rotated smooth tiled", FillSource::forImage(argb, rotated, 1, true, true)});

    // The span block's position and size are written into the script from the constants above, so
    // the two sides cannot drift apart.
    std::string script = R"PY(
import sys
import numpy as np
f32 = np.float32
X, Y, W, H = )PY" + std::to_string(kSpanX) + "," + std::to_string(kSpanY) + "," + std::to_string(kSpanW) + "," + std::to_string(kSpanH) + R"PY(
data = sys.stdin.buffer.read()
cases = []
)PY";
    std::string input;
    const Image converted = argb;
    for (const auto& c : cases) {
        const FillSource& s = c.source;
        script += "cases.append(dict(name='" + std::string(c.name) + "', kind=" + std::to_string(s.kind) + ", m=[" + floats(s.inverse)
                + "], radial=" + (s.isRadial ? "True" : "False") + ", p=[" + std::to_string(s.point1x) + "," + std::to_string(s.point1y) + ","
                + std::to_string(s.point2x) + "," + std::to_string(s.point2y) + "], tile=" + (s.tile ? "True" : "False")
                + ", smooth=" + (s.smooth ? "True" : "False") + ", alpha=" + std::to_string(s.alpha) + "))\n";
        // The case's table or image, then our spans.
        if (s.kind == FillSource::gradientKind) {
            // The script moves on by 1024 bytes for a gradient, so the table has to be 256 entries
            // of four bytes.
            input.append(reinterpret_cast<const char*>(s.lookupTable.entries), sizeof s.lookupTable.entries);
        } else {
            // Copied row by row to leave out whatever the stride adds; the script expects exactly
            // 5 x 4 x 4 = 80 bytes.
            for (int y = 0; y < s.imageHeight; ++y)
                input.append(reinterpret_cast<const char*>(s.pixels + std::ptrdiff_t(y) * s.imageStride), std::size_t(s.imageWidth) * 4);
        }
        std::vector<std::uint32_t> row(kSpanW);
        for (int y = kSpanY; y < kSpanY + kSpanH; ++y) {
            // Each row is a separate span from the same x, as the model also works row by row.
            s.generateSpan(kSpanX, y, kSpanW, row.data());
            input.append(reinterpret_cast<const char*>(row.data()), row.size() * 4);
        }
    }
    // The model rounds to 32-bit floats after each step, since the comparison is exact and a wider
    // intermediate could move a result. Unrotated images step through the source in 32.32 fixed
    // point; rotated ones compute each pixel anew. Bilinear weights are in 256ths, so the four
    // products sum to 65536 before the shift by 16. `mul` is a rounded x * a / 255: 200 by 128
    // gives 25728, then (25728 + 100) >> 8 = 100. Texels outside an untiled image count as
    // transparent.
    script += R"PY(
def mul(x, a):
    u = x * a + 128
    return (u + (u >> 8)) >> 8
def bilinear(tl, tr, bl, br, wx, wy):
    out = np.zeros_like(tl)
    for sh in (0, 8, 16, 24):
        ch = lambda p: (p >> sh) & 255
        v = (ch(tl) * (256 - wx) * (256 - wy) + ch(tr) * wx * (256 - wy) + ch(bl) * (256 - wx) * wy + ch(br) * wx * wy + 32768) >> 16
        out |= np.minimum(v, 255) << sh
    return out
pos = 0
fails = []
for c in cases:
    a, b, cc, d, e, f = [f32(v) for v in c['m']]
    if c['kind'] == 1:
        table = np.frombuffer(data[pos:pos + 1024], dtype=np.uint32).astype(np.int64); pos += 1024
    else:
        img = np.frombuffer(data[pos:pos + 5 * 4 * 4], dtype=np.uint32).reshape(4, 5).astype(np.int64); pos += 80
    ours = np.frombuffer(data[pos:pos + W * H * 4], dtype=np.uint32).reshape(H, W).astype(np.int64); pos += W * H * 4
    want = np.zeros((H, W), dtype=np.int64)
    def texel(col, row):
        if c['tile']:
            return img[np.mod(row, 4), np.mod(col, 5)]
        inside = (col >= 0) & (col < 5) & (row >= 0) & (row < 4)
        return np.where(inside, img[np.clip(row, 0, 3), np.clip(col, 0, 4)], 0)
    for j in range(H):
        y = Y + j
        cy = f32(y) + f32(0.5)
        cx = np.array([f32(X + i) + f32(0.5) for i in range(W)], dtype=np.float32)
        if c['kind'] == 1:
            rowX = f32(b * cy) + cc; rowY = f32(e * cy) + f
            px = (a * cx + rowX).astype(np.float32); py = (d * cx + rowY).astype(np.float32)
            p1x, p1y, p2x, p2y = [f32(v) for v in c['p']]
            if c['radial']:
                dx = f32(p2x - p1x); dy = f32(p2y - p1y); length = np.sqrt(f32(f32(dx * dx) + f32(dy * dy)))
                factor = f32(255) / length if length > 0 else f32(0)
                qx = (px - p1x).astype(np.float32); qy = (py - p1y).astype(np.float32)
                v = (np.sqrt((qx * qx + qy * qy).astype(np.float32)) * factor + f32(0.5)).astype(np.float32)
            else:
                dx = f32(p2x - p1x); dy = f32(p2y - p1y); l2 = f32(f32(dx * dx) + f32(dy * dy))
                inv = f32(1) / l2 if l2 > 0 else f32(0)
                t = ((((px - p1x) * dx).astype(np.float32) + ((py - p1y) * dy).astype(np.float32)).astype(np.float32) * inv).astype(np.float32)
                if f32(f32(a * dx) + f32(d * dy)) * inv == 0:
                    t = np.full(W, t[0], dtype=np.float32)
                v = (t * f32(255) + f32(0.5)).astype(np.float32)
            idx = np.where(v > 0, np.minimum(np.trunc(np.nan_to_num(v, nan=0)), 255), 0).astype(np.int64)
            want[j] = table[idx]
            continue
        if b == 0 and d == 0 and abs(a) < 10000 and abs(f32(a * f32(X)) + cc) < 1e8:
            u = f32(f32(a * f32(f32(X) + f32(0.5))) + cc); v = f32(f32(e * cy) + f)
            step = int(np.floor(abs(float(a)) * 2**32 + 0.5)) * (1 if a >= 0 else -1)
            i = np.arange(W, dtype=np.int64)
            if not c['smooth']:
                r = int(np.floor(float(v)))
                p = int(np.floor(float(u) * 2**32)) + i * step
                col = p >> 32
                if c['tile']:
                    want[j] = img[r % 4, col % 5]
                elif 0 <= r < 4:
                    want[j] = texel(col, np.full(W, r))
            else:
                vs = float(v) - 0.5; r = int(np.floor(vs)); wy = int((vs - r) * 256) & 0x1FF
                if c['tile'] or -1 <= r < 4:
                    p = int(np.floor((float(u) - 0.5) * 2**32)) + i * step
                    x0 = p >> 32; wx = (p >> 24) & 255
                    rr = np.full(W, r)
                    want[j] = bilinear(texel(x0, rr), texel(x0 + 1, rr), texel(x0, rr + 1), texel(x0 + 1, rr + 1), wx, wy)
        else:
            rowU = f32(f32(b * cy) + cc); rowV = f32(f32(e * cy) + f)
            u = (a * cx + rowU).astype(np.float32); v = (d * cx + rowV).astype(np.float32)
            if not c['smooth']:
                want[j] = texel(np.floor(u.astype(np.float64)).astype(np.int64), np.floor(v.astype(np.float64)).astype(np.int64))
            else:
                us = u.astype(np.float64) - 0.5; vs = v.astype(np.float64) - 0.5
                x0 = np.floor(us); y0 = np.floor(vs)
                wx = ((us - x0) * 256).astype(np.int64) & 0x1FF; wy = ((vs - y0) * 256).astype(np.int64) & 0x1FF
                x0 = x0.astype(np.int64); y0 = y0.astype(np.int64)
                want[j] = bilinear(texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), wx, wy)
        if c['alpha'] < 255:
            out = np.zeros(W, dtype=np.int64)
            for sh in (0, 8, 16, 24):
                out |= mul((want[j] >> sh) & 255, c['alpha']) << sh
            want[j] = out
    if not (ours == want).all():
        j, i = np.argwhere(ours != want)[0]
        fails.append('%s at %d,%d: ours %08x, model %08x' % (c['name'], X + i, Y + j, ours[j, i], want[j, i]))
print('ok' if not fails else '; '.join(fails))
)PY";
    const auto r = lirvo::testing::runPython(script, input);
    // On failure the script prints the first differing pixel of each failing case, with both
    // values. The error stream is shown as well, for a script that stops early.
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

// Repeatable noise: the same seed gives the same picture. The unsigned arithmetic wraps at 32 bits
// by definition, and the four channels are the four bytes of one value.
Image noiseImage(int width, int height, std::uint32_t seed)
{
    Image image(Image::ARGB, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const auto a = std::uint8_t(seed >> 24);
            image.setPixelAt(x, y, Colour::fromRGBA(std::uint8_t(seed >> 8), std::uint8_t(seed >> 16), std::uint8_t(seed), a));
        }
    return image;
}

// Spans from a source that keeps its rows filtered across equal those of one that filters every row
// afresh: enlarged and shrunk, tiled, with rows visited in order, repeated, backwards and cut into pieces,
// two sources taking turns, and a source over changed pixels at the same address.
TEST(FillSource, KeptFilteredRowsGiveTheSameSpans)
{
    // Not const, because its pixels are overwritten in place further down.
    Image image = noiseImage(64, 48, 7);
    const Image other = noiseImage(64, 48, 99);
    // One span: row `y`, starting at `x`, `n` pixels long.
    struct Visit {
        int y, x, n;
    };
    std::vector<Visit> visits;
    for (int y = 0; y < 40; ++y)
        visits.push_back({y, 2, 50});
    // Goes back to rows in the middle after the pass has reached the end.
    for (int y = 12; y < 18; ++y)
        visits.push_back({y, 2, 50});
    for (int y = 39; y >= 0; --y)
        visits.push_back({y, 2, 50});
    // The same 50 pixels of each row in two pieces, 2 to 21 and 22 to 51, so the second piece
    // starts where the first stopped.
    for (int y = 0; y < 40; ++y) {
        visits.push_back({y, 2, 20});
        visits.push_back({y, 22, 30});
    }
    // The start moves between 2, 3 and 4 from row to row, so a kept row cannot be assumed to begin
    // at the same pixel.
    for (int y = 0; y < 40; ++y)
        visits.push_back({y, 2 + y % 3, 40});
    // Large scales make several device rows share a source row, and those below 1 skip through the
    // source. The others cover a scale of one, an origin far outside and a mirrored image.
    const AffineTransform placements[] = {AffineTransform(3.7f, 0, 1.3f, 0, 2.9f, 0.6f), AffineTransform(0.8f, 0, 0.5f, 0, 0.8f, 0.25f),
                                          AffineTransform(1.0f, 0, 0.5f, 0, 1.0f, 0.5f), AffineTransform(0.65f, 0, 0, 0, 0.65f, 0),
                                          AffineTransform(1.25f, 0, -30.0f, 0, 1.6f, -20.0f), AffineTransform(-1.3f, 0, 70.0f, 0, 1.2f, 0.5f)};
    for (const auto& t : placements)
        for (const bool tile : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scale " << t.mat00 << " x " << t.mat11 << (tile ? ", tiled" : ""));
            // The plain copies are taken before reuseFilteredRows is called on `kept` and
            // `second`, so they go on filtering each row afresh and serve as the reference.
            FillSource fresh = FillSource::forImage(image, t, 0.9f, tile, true);
            FillSource kept = fresh, second = FillSource::forImage(other, t, 1, tile, true), secondFresh = second;
            kept.reuseFilteredRows();
            second.reuseFilteredRows();
            // Makes sure row keeping is really switched on; otherwise the test would compare two
            // plain sources and prove nothing.
            ASSERT_NE(kept.rowSerial, 0u);
            // Longer than the longest span, and compared whole, so a pixel written past the end by
            // only one of the sources is noticed too.
            std::vector<std::uint32_t> ours(64), theirs(64);
            for (const Visit& v : visits) {
                kept.generateSpan(v.x, v.y, v.n, ours.data());
                fresh.generateSpan(v.x, v.y, v.n, theirs.data());
                ASSERT_EQ(ours, theirs) << "row " << v.y << " from " << v.x;
                // Called between two spans of the first source on purpose: rows kept for one
                // picture must not turn up in the other.
                second.generateSpan(v.x, v.y, v.n, ours.data());
                secondFresh.generateSpan(v.x, v.y, v.n, theirs.data());
                ASSERT_EQ(ours, theirs) << "second source, row " << v.y << " from " << v.x;
            }
            // New pixels where the old ones were: a source prepared afterwards sees them.
            const Image before = image.createCopy();
            // Cleared in place, after a copy is put aside. Kept rows recognised by the pixels'
            // address alone would now be stale.
            image.clear({0, 0, 64, 48}, Colour(0xFF204060));
            FillSource after = FillSource::forImage(image, t, 0.9f, tile, true), afterFresh = after;
            after.reuseFilteredRows();
            for (const Visit& v : visits) {
                after.generateSpan(v.x, v.y, v.n, ours.data());
                afterFresh.generateSpan(v.x, v.y, v.n, theirs.data());
                ASSERT_EQ(ours, theirs) << "changed pixels, row " << v.y << " from " << v.x;
            }
            // The next placement needs the noise again, as a flat colour would hide wrong rows.
            image = before;
        }
}

// An image enlarged into itself reads each source row as it is when its device row is drawn, rows already
// drawn over included, as drawing row by row does.
TEST(FillSource, AnImageDrawnIntoItselfReadsItsRowsAsTheyAreThen)
{
    // The picture is source and target at once, so the result depends on when each row is read. At
    // twice the size, device row 10 samples at 10.5 / 2 - 0.5 = 4.75, between rows 4 and 5, and
    // both have been drawn over by then. The model replays this one row at a time.
    const Image original = noiseImage(40, 40, 5);
    const AffineTransform twice(2, 0, 0, 0, 2, 0);
    Image image = original.createCopy();
    {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        // Asks for smooth drawing, to match the last argument of the model's forImage.
        r.setInterpolationQuality(1);
        r.drawImage(image, twice);
    }
    Image model = original.createCopy();
    // Made without reuseFilteredRows, so each span filters the model's pixels as they stand at
    // that moment.
    const FillSource fill = FillSource::forImage(model, twice, 1, false, true);
    const BitmapData d = model.getBitmapDataForWriting();
    std::vector<std::uint32_t> row(40);
    for (int y = 0; y < 40; ++y) {
        // The whole span is generated before any of the row is written. Device row 1 samples
        // between rows 0 and 1, so it still has to read itself undrawn.
        fill.generateSpan(0, y, 40, row.data());
        auto* line = reinterpret_cast<std::uint32_t*>(d.getLinePointer(y));
        for (int x = 0; x < 40; ++x)
            line[x] = kernels::overPixel(row[std::size_t(x)], line[x]);
    }
    const BitmapData o = image.getBitmapData();
    // Only the 40 visible pixels of each row are compared, not what the stride may add.
    for (int y = 0; y < 40; ++y)
        ASSERT_EQ(std::memcmp(o.getLinePointer(y), d.getLinePointer(y), 40 * 4), 0) << "row " << y;
}

// Smooth drawing of an image, scaled and rotated, against cairo's bilinear filter over the image's area.
TEST(FillSource, SmoothDrawingIsWithinTwoOfCairo)
{
    // No texel has an alpha below 60, so the script can take zero alpha as lying outside the drawn
    // image.
    const Image source = testImage(Image::ARGB);
    const AffineTransform placements[] = {AffineTransform(7.3f, 0, 3.4f, 0, 6.1f, 2.2f),
                                          AffineTransform::rotation(0.35f).followedBy(AffineTransform(6, 0, 12.5f, 0, 6, 1.75f))};
    std::string script = R"PY(
import sys, cairo
import numpy as np
N = 48
data = sys.stdin.buffer.read()
src = np.frombuffer(data[:80], dtype=np.uint32).reshape(4, 5)
placements = []
)PY";
    std::string input;
    const BitmapData d = source.getBitmapData();
    // Twenty bytes are the five pixels of a row. These 80 bytes come first, and the script finds
    // the pictures behind them.
    for (int y = 0; y < 4; ++y)
        input.append(reinterpret_cast<const char*>(d.getLinePointer(y)), 20);
    for (const auto& t : placements) {
        // Each placement is drawn on a new picture of 48 x 48 x 4 = 9216 bytes, so the second one
        // starts at byte 80 + 9216 = 9296.
        Image image(Image::ARGB, 48, 48);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.setInterpolationQuality(1);
        r.drawImage(source, t);
        const BitmapData o = image.getBitmapData();
        for (int y = 0; y < 48; ++y)
            input.append(reinterpret_cast<const char*>(o.getLinePointer(y)), 48 * 4);
        // The values arrive row by row, while cairo.Matrix takes them by column, which is why the
        // script passes a, d, b, e, c, f.
        script += "placements.append([" + floats(t) + "])\n";
    }
    // A pixel counts only if it and its four direct neighbours have some alpha in both pictures,
    // which peels off the outermost ring. Within the rest no channel may differ by more than 2 out
    // of 255; the worst difference is reported for each placement that fails.
    script += R"PY(
s = cairo.ImageSurface(cairo.FORMAT_ARGB32, 5, 4)
np.ndarray((4, s.get_stride() // 4), dtype=np.uint32, buffer=s.get_data())[:, :5] = src
s.mark_dirty()
fails = []
for k, (a, b, c, d, e, f) in enumerate(placements):
    out = cairo.ImageSurface(cairo.FORMAT_ARGB32, N, N)
    ctx = cairo.Context(out)
    ctx.transform(cairo.Matrix(a, d, b, e, c, f))
    pattern = cairo.SurfacePattern(s)
    pattern.set_filter(cairo.FILTER_BILINEAR)
    ctx.set_source(pattern)
    ctx.rectangle(0, 0, 5, 4)
    ctx.fill()
    out.flush()
    theirs = np.ndarray((N, out.get_stride()), dtype=np.uint8, buffer=out.get_data())[:, :N * 4].reshape(N, N, 4).astype(int)
    ours = np.frombuffer(data[80 + k * N * N * 4:80 + (k + 1) * N * N * 4], dtype=np.uint8).reshape(N, N, 4).astype(int)
    # Pixels the image's outline crosses are anti-aliased by coverage, not sampled: only the inside counts.
    inner = (theirs[..., 3] > 0) & (ours[..., 3] > 0)
    pad = np.pad(inner, 1)
    inner = pad[1:-1, 1:-1] & pad[:-2, 1:-1] & pad[2:, 1:-1] & pad[1:-1, :-2] & pad[1:-1, 2:]
    worst = np.abs(ours - theirs)[inner].max()
    if worst > 2: fails.append('placement %d: %d' % (k, worst))
print('ok' if not fails else ', '.join(fails))
)PY";
    const auto res = lirvo::testing::runPython(script, input);
    EXPECT_EQ(res.out, "ok\n") << res.err;
}

} // namespace
} // namespace pelorin
