#include "render/ColourEffects.h"

#include "render/EffectValues.h"
#include "render/PixelBytes.h"
#include "render/WideInstructions.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace lirvo {
namespace {

// Rec. 709 luma weights, as the GPU passes use them.
constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;

// Limits without letting NaN through: NaN takes the lower end.
float limit(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
double limit(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// Unlimited amounts are held inside this before they become floats, so that huge stored values stay
// finite and a zero difference times the amount stays zero.
constexpr double kFloatSafe = 1e30;
float toFloat(double v) { return static_cast<float>(limit(v, -kFloatSafe, kFloatSafe)); }

// A channel value to its stored byte: halves away from zero, NaN to 0, limited before converting.
std::uint32_t toByte(float v) { return roundToByte(v); }

// A picture with rows and columns in the layer format; every routine leaves any other alone.
bool hasArgbPixels(const pelorin::Image& picture)
{
    return picture.isValid() && picture.getFormat() == pelorin::Image::ARGB && picture.getWidth() > 0
           && picture.getHeight() > 0;
}

// The float planes of one row and the factors between stored and unpremultiplied channels.
struct PixelPlanes {
    const float* unpremultiply;
    const float* premultiply;
    float* red;
    float* green;
    float* blue;
};

// One row of forEachVisiblePixel. Unpacked into float planes, visited and packed again in separate loops,
// so that each vectorises; at alpha 255 the factors are exactly 1, which keeps opaque pixels as they are read.
template <typename Visit>
[[gnu::always_inline]] inline void visitPixelRow(const PixelPlanes& planes, std::uint8_t* row, std::size_t w, int y,
                                                 Visit& visit)
{
    // Held in locals: the stores through `row` could otherwise change them, which keeps loops scalar.
    const float* const unpremultiply = planes.unpremultiply;
    const float* const premultiply = planes.premultiply;
    float* const red = planes.red;
    float* const green = planes.green;
    float* const blue = planes.blue;
    for (std::size_t x = 0; x < w; ++x) {
        const std::uint32_t word = pelorin::loadWord(row + 4 * x);
        const float un = unpremultiply[word >> 24];
        red[x] = float((word >> 16) & 0xFF) * un;
        green[x] = float((word >> 8) & 0xFF) * un;
        blue[x] = float(word & 0xFF) * un;
    }
    if constexpr (std::is_invocable_v<Visit&, float*, float*, float*, std::size_t, int>) {
        visit(red, green, blue, w, y);
    } else {
        for (std::size_t x = 0; x < w; ++x) {
            float c[3] = {red[x], green[x], blue[x]};
            visit(c, int(x), y);
            red[x] = c[0], green[x] = c[1], blue[x] = c[2];
        }
    }
    // Four pixels a step, as the compiler leaves this loop scalar; premultiply[a] is a / 255 exactly.
    std::size_t x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
        const __m128i a = _mm_srli_epi32(word, 24);
        const __m128 re = _mm_div_ps(_mm_cvtepi32_ps(a), _mm_set1_ps(255.0f));
        const __m128i r = roundToBytes(_mm_mul_ps(_mm_loadu_ps(red + x), re));
        const __m128i g = roundToBytes(_mm_mul_ps(_mm_loadu_ps(green + x), re));
        const __m128i b = roundToBytes(_mm_mul_ps(_mm_loadu_ps(blue + x), re));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x),
                         packWords(a, r, g, b, _mm_cmpeq_epi32(a, _mm_setzero_si128()), word));
    }
    for (; x < w; ++x) {
        const std::uint32_t word = pelorin::loadWord(row + 4 * x);
        const std::uint32_t a = word >> 24;
        const float re = premultiply[a];
        // Held to alpha, not 255: an unpremultiplied result above 255 must not give colour above alpha.
        const std::uint32_t out = (a << 24) | (std::min(toByte(red[x] * re), a) << 16)
                                  | (std::min(toByte(green[x] * re), a) << 8) | std::min(toByte(blue[x] * re), a);
        pelorin::storeWord(row + 4 * x, a == 0 ? word : out);
    }
}

template <typename Visit>
void visitPixelRowBaseline(const PixelPlanes& planes, std::uint8_t* row, std::size_t w, int y, Visit& visit)
{
    visitPixelRow(planes, row, w, y, visit);
}

template <typename Visit>
__attribute__((target("avx2"))) void visitPixelRowWide(const PixelPlanes& planes, std::uint8_t* row, std::size_t w,
                                                       int y, Visit& visit)
{
    visitPixelRow(planes, row, w, y, visit);
}

// Visits every pixel with alpha above 0 with its unpremultiplied channels (0..255) and its position; the
// visitor changes them in place and the pixel is stored back premultiplied by its own alpha. A visitor
// taking (red, green, blue, width, y) gets each row's channel planes at once instead (pixels of alpha 0
// among them, which are stored back unchanged).
template <typename Visit>
void forEachVisiblePixel(const pelorin::Image& picture, Visit&& visit)
{
    if (!hasArgbPixels(picture))
        return;
    std::array<float, 256> unpremultiply{}, premultiply{};
    for (int a = 1; a < 256; ++a) {
        unpremultiply[std::size_t(a)] = 255.0f / float(a);
        premultiply[std::size_t(a)] = float(a) / 255.0f;
    }
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    const std::size_t w = std::size_t(d.width);
    std::vector<float> planes(3 * w);
    const PixelPlanes p{unpremultiply.data(), premultiply.data(), planes.data(), planes.data() + w, planes.data() + 2 * w};
    const bool wide = useWideEffectInstructions();
    for (int y = 0; y < d.height; ++y) {
        if (wide)
            visitPixelRowWide(p, d.getLinePointer(y), w, y, visit);
        else
            visitPixelRowBaseline(p, d.getLinePointer(y), w, y, visit);
    }
}

// For effects whose every channel depends only on its own value: map(channel, u) gives the new
// unpremultiplied value, and each alpha met gets a row of stored results per channel, worked out once with
// the same arithmetic as forEachVisiblePixel; a pixel then costs three look-ups. When every channel maps
// alike (`sameForEveryChannel`), an alpha's row holds one channel, so the rows a translucent picture reads
// stay in the first-level cache.
template <bool sameForEveryChannel, typename Map>
void forEachVisibleChannel(const pelorin::Image& picture, Map&& map)
{
    constexpr std::size_t kLevels = 256;
    constexpr std::size_t channels = sameForEveryChannel ? 1 : 3;
    constexpr std::size_t rowSize = channels * kLevels;
    // Where the green and blue levels of a row start.
    constexpr std::size_t greenAt = sameForEveryChannel ? 0 : kLevels, blueAt = 2 * greenAt;
    std::vector<std::uint8_t> rows(256 * rowSize);
    std::array<bool, 256> built{};
    const auto build = [&](std::uint32_t a) {
        std::uint8_t* row = rows.data() + a * rowSize;
        const float un = 255.0f / float(a), re = float(a) / 255.0f;
        for (std::size_t ch = 0; ch < channels; ++ch)
            for (std::uint32_t c = 0; c < 256; ++c)
                row[ch * kLevels + c] = std::uint8_t(a == 255 ? toByte(map(int(ch), float(c)))
                                                              : std::min(toByte(map(int(ch), float(c) * un) * re), a));
        built[a] = true;
    };
    // Opaque pixels, the common case, read words already shifted into place; transparent ones stay as they are.
    build(255);
    built[0] = true;
    constexpr std::size_t kRow = 3 * kLevels;
    std::array<std::uint32_t, kRow> opaque;
    for (std::size_t i = 0; i < kRow; ++i)
        opaque[i] = std::uint32_t(rows[255 * rowSize + (i / kLevels) * greenAt + i % kLevels]) << (16 - 8 * (i / kLevels));
    const auto mapOpaque = [&opaque](std::uint32_t w) {
        return 0xFF000000u | opaque[(w >> 16) & 0xFF] | opaque[256 + ((w >> 8) & 0xFF)] | opaque[512 + (w & 0xFF)];
    };
    // A pixel whose alpha's row is made.
    const auto mapAny = [&](std::uint8_t* p) {
        const std::uint32_t w = pelorin::loadWord(p);
        const std::uint32_t a = w >> 24;
        if (a == 255) {
            pelorin::storeWord(p, mapOpaque(w));
            return;
        }
        if (a == 0)
            return;
        const std::uint8_t* row = rows.data() + a * rowSize;
        pelorin::storeWord(p, (a << 24) | (std::uint32_t(row[(w >> 16) & 0xFF]) << 16)
                                  | (std::uint32_t(row[greenAt + ((w >> 8) & 0xFF)]) << 8) | row[blueAt + (w & 0xFF)]);
    };
    if (!hasArgbPixels(picture))
        return;
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    const __m128i ones = _mm_set1_epi32(-1);
    const auto opaqueFour = [ones](const std::uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, ones)) & 0x8888) == 0x8888;
    };
    const int groups = d.width / 4;
    for (int y = 0; y < d.height; ++y) {
        std::uint8_t* const line = d.getLinePointer(y);
        // Runs of four opaque pixels, found with one compare, first; the rest of the row after its alphas'
        // rows are made, so that the loop over it makes no calls (which kept its pointer in memory).
        bool others = d.width % 4 != 0;
        for (int g = 0; g < groups; ++g) {
            std::uint8_t* const p = line + 16 * g;
            if (!opaqueFour(p)) {
                others = true;
                continue;
            }
            const std::uint32_t w0 = pelorin::loadWord(p), w1 = pelorin::loadWord(p + 4);
            const std::uint32_t w2 = pelorin::loadWord(p + 8), w3 = pelorin::loadWord(p + 12);
            pelorin::storeWord(p, mapOpaque(w0));
            pelorin::storeWord(p + 4, mapOpaque(w1));
            pelorin::storeWord(p + 8, mapOpaque(w2));
            pelorin::storeWord(p + 12, mapOpaque(w3));
        }
        if (!others)
            continue;
        for (int x = 0; x < d.width; ++x)
            if (!built[line[4 * x + 3]])
                build(line[4 * x + 3]);
        // Opaque runs stay opaque when mapped, so the test finds the runs left.
        for (int g = 0; g < groups; ++g) {
            std::uint8_t* const p = line + 16 * g;
            if (opaqueFour(p))
                continue;
            for (int k = 0; k < 4; ++k)
                mapAny(p + 4 * k);
        }
        for (int x = 4 * groups; x < d.width; ++x)
            mapAny(line + 4 * x);
    }
}

float lumaOf(const float* c) { return kLumaR * c[0] + kLumaG * c[1] + kLumaB * c[2]; }

std::uint32_t tableIndex(float u) { return toByte(u); }

} // namespace

void applyToneTables(const pelorin::Image& picture, const ToneTable& red, const ToneTable& green, const ToneTable& blue,
                     double saturation, double vibrance)
{
    const bool saturate = std::abs(saturation - 1.0) > 0.001 || std::abs(vibrance) > 0.001;
    const float s = toFloat(saturation);
    const float v = toFloat(vibrance);
    if (!saturate) {
        const ToneTable* tables[3] = {&red, &green, &blue};
        const auto map = [&](int ch, float u) { return (*tables[ch])[tableIndex(u)]; };
        if (red == green && green == blue)
            forEachVisibleChannel<true>(picture, map);
        else
            forEachVisibleChannel<false>(picture, map);
        return;
    }
    forEachVisiblePixel(picture, [&](float* c, int, int) {
        c[0] = red[tableIndex(c[0])];
        c[1] = green[tableIndex(c[1])];
        c[2] = blue[tableIndex(c[2])];
        const float y = lumaOf(c);
        float f = s;
        if (v != 0.0f) {
            const float mx = std::max({c[0], c[1], c[2]});
            const float mn = std::min({c[0], c[1], c[2]});
            const float cur = mx > 0.0f ? (mx - mn) / mx : 0.0f;
            f = s * (1.0f + v * (1.0f - cur));
        }
        for (int i = 0; i < 3; ++i)
            c[i] = y + (c[i] - y) * f;
    });
}

void applyTintara(const pelorin::Image& picture, const TintaraParams& t)
{
    std::array<ToneTable, 3> tables;
    const double exposureGain = std::exp2(t.exposure);
    for (std::size_t ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i) {
            double x = double(i) / 255.0 * exposureGain * double(t.gain[ch]);
            x = 0.5 + (x - 0.5) * (1.0 + t.contrast);
            if (t.shadows != 0.0) {
                const double w = limit(1.0 - 2.0 * x, 0.0, 1.0);
                x += w * (0.35 * t.shadows * w);
            }
            if (t.highlights != 0.0) {
                const double w = limit(2.0 * x - 1.0, 0.0, 1.0);
                x += w * (0.35 * t.highlights * w);
            }
            x = limit(x, 0.0, 1.0);
            if (t.whites != 0.0)
                x += x * (x * 0.25 * t.whites) * (1.0 - 0.5 * x);
            if (t.blacks != 0.0) {
                const double d = 1.0 - x;
                x += d * (d * (0.2 * t.blacks * d));
            }
            if (t.faded > 0.0)
                x = x * (1.0 - 0.24 * t.faded) + 0.14 * t.faded;
            tables[ch][std::size_t(i)] = static_cast<float>(255.0 * limit(x, 0.0, 1.0));
        }
    applyToneTables(picture, tables[0], tables[1], tables[2], t.saturation, t.vibrance);

    const bool tinted = std::any_of(t.shadowTint.begin(), t.shadowTint.end(), [](float v) { return v != 0.0f; })
                        || std::any_of(t.highlightTint.begin(), t.highlightTint.end(), [](float v) { return v != 0.0f; });
    const bool hsl = t.hslRange > 0.0f && (t.hslHueShift != 0.0f || t.hslSaturation != 0.0f || t.hslLuminance != 0.0f);
    if (!tinted && !hsl)
        return;
    // A row at a time: the secondary works on several pixels at once.
    forEachVisiblePixel(picture, [&](float* r, float* g, float* b, std::size_t w, int) {
        for (std::size_t x = 0; x < w; ++x) {
            r[x] /= 255.0f;
            g[x] /= 255.0f;
            b[x] /= 255.0f;
        }
        t.applySecondary(r, g, b, w);
        for (std::size_t x = 0; x < w; ++x) {
            r[x] = limit(r[x], 0.0f, 1.0f) * 255.0f;
            g[x] = limit(g[x], 0.0f, 1.0f) * 255.0f;
            b[x] = limit(b[x], 0.0f, 1.0f) * 255.0f;
        }
    });
}

void applyBrightnessContrast(const pelorin::Image& picture, double brightness, double contrast)
{
    const double b = brightness / 100.0;
    const double c = contrast / 100.0;
    const double k = c >= 0.0 ? 1.0 + 2.0 * c : 1.0 + c;
    ToneTable table;
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] =
            static_cast<float>(limit(255.0 * (0.5 + (double(i) / 255.0 + b / 2.0 - 0.5) * k), 0.0, 255.0));
    applyToneTables(picture, table, table, table, 1.0, 0.0);
}

void applyRgbCurves(const pelorin::Image& picture, const CurveSet& curves)
{
    if (curves.isIdentity())
        return;
    const CurvesTable levels = curvesTable(curves);
    std::array<ToneTable, 3> tables;
    for (std::size_t ch = 0; ch < 3; ++ch)
        for (std::size_t i = 0; i < 256; ++i)
            tables[ch][i] = levels[ch * 256 + i] * 255.0f;
    applyToneTables(picture, tables[0], tables[1], tables[2], 1.0, 0.0);
}

void applyBlackAndWhite(const pelorin::Image& picture)
{
    forEachVisiblePixel(picture, [](float* c, int, int) { c[0] = c[1] = c[2] = lumaOf(c); });
}

void applyInvert(const pelorin::Image& picture, double amount)
{
    const float a = static_cast<float>(limit(amount / 100.0, 0.0, 1.0));
    forEachVisibleChannel<true>(picture, [a](int, float u) { return u + a * (255.0f - 2.0f * u); });
}

void applyPosterize(const pelorin::Image& picture, double levels)
{
    const float f = static_cast<float>(limit(std::round(levels), 2.0, 32.0)) - 1.0f;
    forEachVisibleChannel<true>(picture, [f](int, float u) { return 255.0f * std::round(f * u / 255.0f) / f; });
}

void applyTint(const pelorin::Image& picture, std::uint32_t black, std::uint32_t white, double amount)
{
    const float a = static_cast<float>(limit(amount / 100.0, 0.0, 1.0));
    const float lo[3] = {float((black >> 16) & 0xFF), float((black >> 8) & 0xFF), float(black & 0xFF)};
    const float hi[3] = {float((white >> 16) & 0xFF), float((white >> 8) & 0xFF), float(white & 0xFF)};
    // Captured by value: the loop then knows the colours cannot change under its stores.
    forEachVisiblePixel(picture, [a, lo0 = lo[0], lo1 = lo[1], lo2 = lo[2], hi0 = hi[0], hi1 = hi[1],
                                  hi2 = hi[2]](float* c, int, int) {
        const float y = lumaOf(c) / 255.0f;
        c[0] += a * (lo0 + (hi0 - lo0) * y - c[0]);
        c[1] += a * (lo1 + (hi1 - lo1) * y - c[1]);
        c[2] += a * (lo2 + (hi2 - lo2) * y - c[2]);
    });
}

void applyColorWheels(const pelorin::Image& picture, const ColorWheels& wheels)
{
    const std::array<float, 9>& o = wheels.offsets;
    forEachVisiblePixel(picture, [&](float* c, int, int) {
        float u[3] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
        const float l = limit(lumaOf(u), 0.0f, 1.0f);
        const float ws = (1.0f - l) * (1.0f - l), wm = 2.0f * l * (1.0f - l), wh = l * l;
        for (std::size_t i = 0; i < 3; ++i)
            c[i] = (u[i] + ws * o[i] + wm * o[3 + i] + wh * o[6 + i]) * 255.0f;
    });
}

void applyCubeLut(const pelorin::Image& picture, const CubeLut& lut, double intensity)
{
    const float a = static_cast<float>(limit(intensity / 100.0, 0.0, 1.0));
    forEachVisiblePixel(picture, [&](float* c, int, int) {
        const std::array<float, 3> o = lut.sample(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
        for (std::size_t i = 0; i < 3; ++i)
            c[i] += a * (255.0f * o[i] - c[i]);
    });
}

void applyVignette(const pelorin::Image& picture, double amount, double midpoint)
{
    const float cx = float(picture.getWidth()) / 2.0f;
    const float cy = float(picture.getHeight()) / 2.0f;
    const float strength = toFloat(amount / 100.0);
    const float inner = static_cast<float>(limit(midpoint / 100.0, 0.05, 1.0)) * 0.75f;
    const float span = std::max(1.0f - inner, 0.05f);
    // sqrt(2): the corner distance on the unit square, so the corners reach d = 1.
    constexpr float kCornerDistance = 1.4142f;
    forEachVisiblePixel(picture, [&](float* c, int x, int y) {
        const float dx = (float(x) - cx) / cx, dy = (float(y) - cy) / cy;
        const float d = std::sqrt(dx * dx + dy * dy) / kCornerDistance;
        const float t = limit((d - inner) / span, 0.0f, 1.0f);
        const float m = 1.0f - strength * t * t;
        c[0] *= m, c[1] *= m, c[2] *= m;
    });
}

namespace {

// BT.709 chroma weights.
float chromaB(float r, float g, float b) { return -0.1146f * r - 0.3854f * g + 0.5f * b; }
float chromaR(float r, float g, float b) { return 0.5f * r - 0.4542f * g - 0.0458f * b; }

// The chroma key's constants and the float planes of one row.
struct KeyPlan {
    float keyCb, keyCr, tolerance, softness, spill;
    float* alpha = nullptr;
    float* red = nullptr;
    float* green = nullptr;
    float* blue = nullptr;
    float* spilled = nullptr; // the dominant channel after spill suppression
    const float* dominant = nullptr;
    const float* other1 = nullptr;
    const float* other2 = nullptr;
    const float* outRed = nullptr;
    const float* outGreen = nullptr;
    const float* outBlue = nullptr;
};

// One row of the key, through float planes in plain loops as in visitPixelRow, so each vectorises;
// transparent pixels are computed with the rest and then left as they were.
[[gnu::always_inline]] inline void keyRow(const KeyPlan& k, std::uint8_t* row, std::size_t w)
{
    // Held in locals: the stores through `row` could otherwise change them, which keeps loops scalar.
    float* const alpha = k.alpha;
    float* const red = k.red;
    float* const green = k.green;
    float* const blue = k.blue;
    float* const spilled = k.spilled;
    const float *const dom = k.dominant, *const o1 = k.other1, *const o2 = k.other2;
    const float *const pr = k.outRed, *const pg = k.outGreen, *const pb = k.outBlue;
    const float keyCr = k.keyCr, keyCb = k.keyCb, tolerance = k.tolerance, softness = k.softness;
    for (std::size_t x = 0; x < w; ++x) {
        const std::uint32_t word = pelorin::loadWord(row + 4 * x);
        const float a = float(word >> 24) / 255.0f;
        alpha[x] = a;
        red[x] = float((word >> 16) & 0xFF) / 255.0f / a;
        green[x] = float((word >> 8) & 0xFF) / 255.0f / a;
        blue[x] = float(word & 0xFF) / 255.0f / a;
    }
    for (std::size_t x = 0; x < w; ++x) {
        const float r = red[x], g = green[x], b = blue[x];
        const float dr = chromaR(r, g, b) - keyCr, db = chromaB(r, g, b) - keyCb;
        const float dist = std::sqrt(dr * dr + db * db);
        const float u = (dist - tolerance) / softness;
        const float t = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
        alpha[x] *= t * t * (3.0f - 2.0f * t);
    }
    const float sp = k.spill;
    for (std::size_t x = 0; x < w; ++x) {
        const float v = dom[x];
        const float o = o1[x] > o2[x] ? o1[x] : o2[x];
        spilled[x] = o < v ? v + (o - v) * sp : v;
    }
    // Four pixels a step, as the compiler leaves this loop scalar.
    std::size_t x = 0;
    const __m128 full = _mm_set1_ps(255.0f);
    for (; x + 4 <= w; x += 4) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
        const __m128 kept = _mm_loadu_ps(alpha + x);
        const __m128i a = roundToBytes(_mm_mul_ps(full, kept));
        const auto store = [&](const float* c) { return roundToBytes(_mm_mul_ps(_mm_mul_ps(full, _mm_loadu_ps(c + x)), kept)); };
        const __m128i unchanged = _mm_cmpeq_epi32(_mm_srli_epi32(word, 24), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x), packWords(a, store(pr), store(pg), store(pb), unchanged, word));
    }
    for (; x < w; ++x) {
        const std::uint32_t word = pelorin::loadWord(row + 4 * x);
        const float kept = alpha[x];
        const std::uint32_t a = toByte(255.0f * kept);
        // Spill amounts outside 0..100 can lift the dominant channel above 1; colour stays within alpha.
        const auto store = [a, kept](float c) { return std::min(toByte(255.0f * c * kept), a); };
        const std::uint32_t out = (a << 24) | (store(pr[x]) << 16) | (store(pg[x]) << 8) | store(pb[x]);
        pelorin::storeWord(row + 4 * x, (word >> 24) == 0 ? word : out);
    }
}

void keyRowBaseline(const KeyPlan& k, std::uint8_t* row, std::size_t w) { keyRow(k, row, w); }
__attribute__((target("avx2"))) void keyRowWide(const KeyPlan& k, std::uint8_t* row, std::size_t w) { keyRow(k, row, w); }

} // namespace

void applyChromaKey(const pelorin::Image& picture, std::uint32_t key, double tolerance, double softness, double spill)
{
    const float k[3] = {float((key >> 16) & 0xFF) / 255.0f, float((key >> 8) & 0xFF) / 255.0f, float(key & 0xFF) / 255.0f};
    const float keyCb = chromaB(k[0], k[1], k[2]), keyCr = chromaR(k[0], k[1], k[2]);
    const int dominant = !(k[0] > k[1]) && !(k[2] > k[1]) ? 1 : k[2] >= k[0] ? 2 : 0;
    const int other1 = (dominant + 1) % 3, other2 = (dominant + 2) % 3;
    // The key's reach in chroma units: the whole range of tolerance and softness spans 0.6.
    constexpr float kChromaReach = 0.6f;
    const float tol = toFloat(tolerance / 100.0) * kChromaReach;
    const float soft = std::max(toFloat(softness / 100.0) * kChromaReach, 0.001f);
    const float sp = toFloat(spill / 100.0);

    if (!hasArgbPixels(picture))
        return;
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    const std::size_t w = std::size_t(d.width);
    std::vector<float> planes(5 * w);
    KeyPlan plan{.keyCb = keyCb, .keyCr = keyCr, .tolerance = tol, .softness = soft, .spill = sp, .alpha = planes.data()};
    plan.red = plan.alpha + w;
    plan.green = plan.red + w;
    plan.blue = plan.green + w;
    plan.spilled = plan.blue + w;
    float* const in[3] = {plan.red, plan.green, plan.blue};
    plan.dominant = in[dominant];
    plan.other1 = in[other1];
    plan.other2 = in[other2];
    plan.outRed = dominant == 0 ? plan.spilled : plan.red;
    plan.outGreen = dominant == 1 ? plan.spilled : plan.green;
    plan.outBlue = dominant == 2 ? plan.spilled : plan.blue;
    const bool wide = useWideEffectInstructions();
    for (int y = 0; y < d.height; ++y) {
        if (wide)
            keyRowWide(plan, d.getLinePointer(y), w);
        else
            keyRowBaseline(plan, d.getLinePointer(y), w);
    }
}

ColourFxU makeColourFxUniforms(const Effect& effect, std::int64_t frame, int targetWidth, int targetHeight)
{
    ColourFxU u;
    u.cfA[2] = float(targetWidth);
    u.cfA[3] = float(targetHeight);
    const auto colourOf = [](std::uint32_t c) {
        return std::array<float, 4>{float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                    float(c & 0xFF) / 255.0f, 1.0f};
    };
    switch (effect.type) {
    case EffectType::posterize:
        u.cfA[0] = 1.0f;
        u.cfA[1] = static_cast<float>(limit(std::round(finiteParamAt(effect, 0, frame)), 2.0, 32.0));
        break;
    case EffectType::tint:
        u.cfA[0] = 2.0f;
        u.cfA[1] = static_cast<float>(limit(finiteParamAt(effect, 2, frame) / 100.0, 0.0, 1.0));
        u.cfB = colourOf(colourParam(effect, 0));
        u.cfC = colourOf(colourParam(effect, 1));
        break;
    case EffectType::flip:
        u.cfA[0] = 3.0f;
        // Every direction outside 0..2 flips nothing, so far-off values are held just outside.
        u.cfA[1] = static_cast<float>(limit(std::round(finiteStaticParam(effect, 0)), -1.0, 3.0));
        break;
    default:
        break;
    }
    return u;
}

} // namespace lirvo
