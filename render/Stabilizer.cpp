/*
 * Measures camera movement in a movie and turns it into the transform that steadies a frame.
 * analyzeStabilization sums the motion that estimateFrameMotion finds between neighbouring
 * pictures and returns the path as a flat float vector with a header. stabilizerTransform reads
 * such a vector from the effect, gets the corrections through cachedStabilizerCorrections and
 * interpolates them at the frame's source time. The writer and the readers of the vector share its
 * layout, so they must change together. The cache is shared between threads under a lock.
 */
#include "render/Stabilizer.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Rounding.h"
#include "render/EffectValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lirvo {
namespace {

constexpr float kFormatVersion = 1.0f;
// Version, reader rate, start in seconds, sequence rate and sample count, in that order; then x, y
// and angle for each sample.
constexpr int kHeaderFloats = 5;
constexpr double kDefaultRate = 30.0; // when the reader reports no rate
constexpr int kAnalysisSize = 320; // pictures are measured fitted into 320 x 320

// The largest sample count a float header holds exactly; past it the stored count no longer matches.
constexpr double kMaxSamples = 16777216.0; // 2^24
// Room reserved up front at most; a reader claiming an absurd rate grows the vector only as it decodes.
constexpr std::size_t kMaxReservedFloats = std::size_t(3) * 30 * 60 * 60 * 4 + kHeaderFloats; // 4 h at 30 fps

// Block search: 16-pixel blocks searched 12 pixels each way, kept 2 pixels clear of the border.
constexpr int kBlock = 16;
constexpr int kSearch = 12;
// Winning offsets of 12 are rejected, so the sub-pixel step reads at most 12 away and stays inside
// these 14.
constexpr int kMargin = kSearch + 2;
constexpr int kBlockColumns = 8;
constexpr int kBlockRows = 6;
constexpr double kMinBlockVariance = 20.0; // flatter blocks match anywhere
constexpr int kMinSamples = 4;

// Corrections cache: forgotten all at once past this many entries.
constexpr std::size_t kMaxCacheEntries = 32;

struct MotionSample {
    double px, py, dx, dy;
};

// Maps (x, y) to (a x - b y + tx, b x + a y + ty), where a and b are the scale times the cosine
// and sine of the turn. The defaults change nothing.
struct Similarity {
    double a = 1.0, b = 0.0, tx = 0.0, ty = 0.0;
};

// Least-squares fit of one turn, scale and shift to the samples. They must not be empty, as the
// means divide by their count; the callers bring at least kMinSamples.
Similarity fitSimilarity(const std::vector<MotionSample>& samples)
{
    double pmx = 0, pmy = 0, qmx = 0, qmy = 0;
    for (const MotionSample& s : samples) {
        pmx += s.px;
        pmy += s.py;
        qmx += s.px + s.dx;
        qmy += s.py + s.dy;
    }
    const double n = double(samples.size());
    pmx /= n;
    pmy /= n;
    qmx /= n;
    qmy /= n;
    double S = 0, A = 0, B = 0;
    for (const MotionSample& s : samples) {
        const double fx = s.px - pmx, fy = s.py - pmy;
        const double ex = s.px + s.dx - qmx, ey = s.py + s.dy - qmy;
        // With both point sets centred, A / S and B / S are the best a and b. Points (1, 0) and
        // (-1, 0) moving to (0, 1) and (0, -1) give S 2, A 0 and B 2: a quarter turn, b = 1.
        S += fx * fx + fy * fy;
        A += fx * ex + fy * ey;
        B += fx * ey - fy * ex;
    }
    Similarity fit;
    if (S > 1e-9) {
        fit.a = A / S;
        fit.b = B / S;
    }
    // Sends the mean of the old points to the mean of the new. Positions count from the picture's
    // centre, so tx and ty are how the centre moves.
    fit.tx = qmx - (fit.a * pmx - fit.b * pmy);
    fit.ty = qmy - (fit.b * pmx + fit.a * pmy);
    return fit;
}

bool finite(double v) { return std::isfinite(v); }

// The header and samples are well formed: every float finite, version 1, a positive rate and a count that
// matches the length (compared in double, so no stored count reaches an integer conversion).
bool validAnalysis(const std::vector<float>& data)
{
    // The negated comparisons also reject NaN. Two samples need 5 + 6 = 11 floats to pass the
    // length check below.
    if (data.size() < std::size_t(kHeaderFloats) || data[0] != kFormatVersion || !(data[1] > 0.0f) || !(data[4] >= 1.0f))
        return false;
    if (double(data.size()) != 3.0 * std::trunc(double(data[4])) + kHeaderFloats)
        return false;
    return std::all_of(data.begin(), data.end(), [](float v) { return std::isfinite(v); });
}

std::uint64_t fnv1a(const void* bytes, std::size_t count)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Bytes least significant first (this machine's order), with -0 hashed as +0.
std::uint64_t hashDouble(double v)
{
    if (v == 0.0)
        v = 0.0;
    return fnv1a(&v, sizeof v);
}

std::uint64_t hashFloat(float v)
{
    if (v == 0.0f)
        v = 0.0f;
    return fnv1a(&v, sizeof v);
}

std::uint64_t correctionsKey(const std::vector<float>& data, double smoothness, bool correctRotation, double aspect)
{
    std::uint64_t key = hashDouble(smoothness) ^ (correctRotation ? 0x9E3779B9ull : 0ull) ^ (31ull * hashDouble(aspect));
    for (const float v : data)
        key = (key * 1000003ull) ^ hashFloat(v);
    return key;
}

// Shared pointers let the map be emptied while a render still holds its corrections.
struct CorrectionsCache {
    std::mutex lock;
    std::map<std::uint64_t, std::shared_ptr<const StabilizerCorrections>> entries;
};

CorrectionsCache& correctionsCache()
{
    static CorrectionsCache cache;
    return cache;
}

// The absolute differences of one 16-pixel row, in four lanes of four.
inline float rowSad(const float* a, const float* b)
{
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < kBlock; i += 4)
        sum = _mm_add_ps(sum, _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)), magnitude));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
#else
    // Adds in the same order as the vector branch, lanes 0 and 2, 1 and 3, then the two halves, so
    // rounding follows the same steps.
    float lanes[4] = {};
    for (int i = 0; i < kBlock; ++i)
        lanes[i % 4] += std::fabs(a[i] - b[i]);
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
#endif
}

} // namespace

// No bounds are checked: both 16 x 16 blocks, the second moved by (dx, dy), must lie inside their
// planes.
double blockSad(const LumaPlane& previous, const LumaPlane& current, int x, int y, int dx, int dy)
{
    double sum = 0.0;
    for (int row = 0; row < kBlock; ++row) {
        const float* a = previous.values.data() + std::size_t(y + row) * std::size_t(previous.width) + std::size_t(x);
        const float* b = current.values.data() + std::size_t(y + dy + row) * std::size_t(current.width)
                         + std::size_t(x + dx);
        sum += rowSad(a, b);
    }
    return sum;
}

// Finds where blocks of the previous picture went in the current one, then fits one movement
// twice, the second time without the outliers. The shift is in pixels of the plane, the angle in
// radians. Planes of different sizes, or fewer than four usable blocks, give a default
// FrameMotion.
FrameMotion estimateFrameMotion(const LumaPlane& previous, const LumaPlane& current)
{
    const int W = previous.width, H = previous.height;
    if (W != current.width || H != current.height || previous.values.size() != std::size_t(W) * std::size_t(H)
        || current.values.size() != previous.values.size())
        return {};
    std::vector<MotionSample> samples;
    samples.reserve(kBlockColumns * kBlockRows);
    for (int q = 0; q < kBlockRows; ++q) {
        for (int c = 0; c < kBlockColumns; ++c) {
            // 44 is the block plus both margins, which spreads the blocks from margin to margin:
            // for W = 320, x runs from 14 to 290, and 290 + 16 + 14 = 320. Planes under 44 pixels
            // either way keep no block.
            const int x = kMargin + c * (W - 44) / (kBlockColumns - 1);
            const int y = kMargin + q * (H - 44) / (kBlockRows - 1);
            if (x < kMargin || y < kMargin || x + kBlock + kMargin > W || y + kBlock + kMargin > H)
                continue;
            double sum = 0.0;
            for (int row = 0; row < kBlock; ++row)
                for (int i = 0; i < kBlock; ++i)
                    sum += previous.values[std::size_t(y + row) * std::size_t(W) + std::size_t(x + i)];
            const double mean = sum / 256.0;
            double variance = 0.0;
            for (int row = 0; row < kBlock; ++row)
                for (int i = 0; i < kBlock; ++i) {
                    const double d = previous.values[std::size_t(y + row) * std::size_t(W) + std::size_t(x + i)] - mean;
                    variance += d * d;
                }
            if (variance / 256.0 < kMinBlockVariance)
                continue;

            double best = 1e30;
            int bx = 0, by = 0;
            for (int dy = -kSearch; dy <= kSearch && best > 0.0; ++dy) {
                for (int dx = -kSearch; dx <= kSearch; ++dx) {
                    double partial = 0.0;
                    int row = 0;
                    for (; row < kBlock; ++row) {
                        const float* a = previous.values.data() + std::size_t(y + row) * std::size_t(W) + std::size_t(x);
                        const float* b = current.values.data() + std::size_t(y + dy + row) * std::size_t(W)
                                         + std::size_t(x + dx);
                        partial += rowSad(a, b);
                        // The sum cannot shrink, so a candidate that has reached best is given up.
                        // That leaves row below kBlock, and a tie keeps the offset found earlier.
                        if (!(partial < best))
                            break;
                    }
                    if (row == kBlock) {
                        best = partial;
                        bx = dx;
                        by = dy;
                        if (best == 0.0)
                            break;
                    }
                }
            }
            // The true minimum may lie beyond the rim of the search, so a match there is not
            // trusted as a measurement.
            if (std::abs(bx) == kSearch || std::abs(by) == kSearch)
                continue;
            // An exact match is where it is: the parabola through uneven neighbours would still lean to
            // one side, and a still camera would drift.
            auto subPixel = [&](double minus, double plus) {
                if (best == 0.0)
                    return 0.0;
                const double den = minus + plus - 2.0 * best;
                // The lowest point of a parabola through three sums, leaning to the smaller side:
                // best 10, minus 30 and plus 20 give 0.5 x 10 / 30 = 0.17.
                const double offset = den > 1e-9 ? 0.5 * (minus - plus) / den : 0.0;
                return std::clamp(offset, -0.5, 0.5);
            };
            const double ox = subPixel(blockSad(previous, current, x, y, bx - 1, by),
                                       blockSad(previous, current, x, y, bx + 1, by));
            const double oy = subPixel(blockSad(previous, current, x, y, bx, by - 1),
                                       blockSad(previous, current, x, y, bx, by + 1));
            samples.push_back({x + 8 - W / 2.0, y + 8 - H / 2.0, bx + ox, by + oy});
        }
    }
    if (samples.size() < std::size_t(kMinSamples))
        return {};

    const Similarity all = fitSimilarity(samples);
    std::vector<double> residuals;
    residuals.reserve(samples.size());
    for (const MotionSample& s : samples) {
        const double ex = all.a * s.px - all.b * s.py + all.tx - (s.px + s.dx);
        const double ey = all.b * s.px + all.a * s.py + all.ty - (s.py + s.dy);
        residuals.push_back(std::hypot(ex, ey));
    }
    std::vector<double> sorted = residuals;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    // The floor keeps small noise from discarding good blocks: a median of 0.1 pixel would allow
    // 0.25 and gets 0.75, while a median of 0.5 allows 1.25.
    const double threshold = std::max(2.5 * sorted[sorted.size() / 2], 0.75);
    std::vector<MotionSample> inliers;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (residuals[i] <= threshold)
            inliers.push_back(samples[i]);
    if (inliers.size() < std::size_t(kMinSamples))
        return {};
    const Similarity fit = fitSimilarity(inliers);
    // atan2 cancels the scale common to a and b, so a zoom between the pictures does not disturb
    // the angle.
    return {fit.tx, fit.ty, std::atan2(fit.b, fit.a), true};
}

std::vector<float> analyzeStabilization(std::unique_ptr<pelorin::VideoReader> reader, double start, double end,
                                        double sequenceRate, const ProgressCallback& progress)
{
    if (!reader)
        return {};
    const double r = reader->frameRate > 0.0 && finite(reader->frameRate) ? reader->frameRate : kDefaultRate;
    const double D = reader->duration > 0.0 && finite(reader->duration) ? reader->duration : 0.0;
    if (!finite(start))
        start = 0.0;
    if (!finite(end))
        end = start;
    // start is settled first because it is the lower bound for end. The inner max keeps the bounds
    // of each clamp in order when the movie is shorter than a frame or has no duration.
    start = std::clamp(start, 0.0, std::max(D - 1.0 / r, 0.0));
    end = std::clamp(end, start, std::max(D - 0.5 / r, start));
    // A 10 s movie at 30 fps taken whole: end is held at 9.983, the product is 299.5, so there are
    // 300 samples.
    const double count = std::min(std::max(std::floor((end - start) * r) + 1.0, 1.0), kMaxSamples);
    const auto N = static_cast<std::int64_t>(count);

    std::vector<float> data{kFormatVersion, float(r), float(start), float(sequenceRate), float(count)};
    data.reserve(std::min(std::size_t(3 * N + kHeaderFloats), kMaxReservedFloats));
    double X = 0.0, Y = 0.0, A = 0.0;
    LumaPlane previous;
    bool decodedAny = false;
    for (std::int64_t k = 0; k < N; ++k) {
        if (progress && !progress(float(double(k) / double(N))))
            return {};
        // The middle of sample k. stabilizerTransform inverts this formula, so the two must change
        // together.
        const double time = std::min(start + (double(k) + 0.5) / r, D - 0.25 / r);
        const pelorin::Image picture = reader->frameAt(time, kAnalysisSize, kAnalysisSize);
        if (picture.isValid()) {
            decodedAny = true;
            LumaPlane current = lumaPlane(picture, LumaWeights::bt601);
            if (!previous.values.empty() && previous.width == current.width && previous.height == current.height) {
                const FrameMotion m = estimateFrameMotion(previous, current);
                if (m.valid) {
                    // Kept as fractions of the picture, so the path fits other render sizes.
                    // Without a valid motion the path holds its place.
                    X += m.tx / current.width;
                    Y += m.ty / current.height;
                    A += m.angle;
                }
            }
            previous = std::move(current);
        }
        // Added even when decoding failed, or later samples would slip in time. previous then
        // stays as it was, and the next motion spans the gap.
        data.push_back(float(X));
        data.push_back(float(Y));
        data.push_back(float(A));
    }
    if (progress)
        progress(1.0f);
    // A reader that opens but decodes nothing measured nothing: zeros would read as a still camera.
    if (!decodedAny)
        return {};
    return data;
}

bool hasStabilizerData(const Effect& effect)
{
    return effect.type == EffectType::stabilizer && validAnalysis(effect.data);
}

StabilizerCorrections computeStabilizerCorrections(const std::vector<float>& data, double smoothness,
                                                   bool correctRotation, double aspect)
{
    StabilizerCorrections out;
    if (!validAnalysis(data))
        return out;
    const auto N = static_cast<std::int64_t>(data[4]);
    const double rate = data[1];
    // A sigma wider than the path changes nothing further; keeping it there bounds the taps.
    const double sigma = std::min(std::max(rate * smoothness / 100.0, 0.01), double(N));
    // Three sigmas each way: 30 fps and smoothness 50 give sigma 15, R 45 and 91 weights.
    // Smoothness 0 gives sigma 0.01, where the neighbours' weights vanish in a double and the
    // corrections come out as 0.
    const auto R = static_cast<std::int64_t>(std::ceil(3.0 * sigma));
    std::vector<double> weights(std::size_t(2 * R + 1));
    for (std::int64_t j = -R; j <= R; ++j)
        weights[std::size_t(j + R)] = std::exp(-0.5 * double(j) * double(j) / (sigma * sigma));

    const auto count = static_cast<std::size_t>(N);
    std::vector<double> xs(count), ys(count), as(count);
    for (std::int64_t k = 0; k < N; ++k) {
        xs[std::size_t(k)] = data[std::size_t(kHeaderFloats + 3 * k)];
        ys[std::size_t(k)] = data[std::size_t(kHeaderFloats + 3 * k + 1)];
        as[std::size_t(k)] = data[std::size_t(kHeaderFloats + 3 * k + 2)];
    }
    auto sample = [&](std::int64_t k, int axis) {
        return (axis == 0 ? xs : axis == 1 ? ys : as)[std::size_t(k)];
    };
    out.dx.resize(std::size_t(N));
    out.dy.resize(std::size_t(N));
    out.rotation.resize(std::size_t(N));
    const double m = std::max(aspect, 1.0 / aspect);
    double largest = 1.0;
    for (std::int64_t i = 0; i < N; ++i) {
        double sw = 0, sx = 0, sy = 0, sa = 0;
        if (i - R >= 0 && i + R < N) {
            // Away from the ends no tap mirrors: the same sums over a plain run of samples.
            const double* w = weights.data();
            const double* x = xs.data() + (i - R);
            const double* y = ys.data() + (i - R);
            const double* a = as.data() + (i - R);
            for (std::int64_t j = 0; j <= 2 * R; ++j) {
                sw += w[j];
                sx += w[j] * x[j];
                sy += w[j] * y[j];
                sa += w[j] * a[j];
            }
        } else {
            for (std::int64_t j = -R; j <= R; ++j) {
                // The path is mirrored about its ends: with 10 samples, index -2 reads 2 and index
                // 10 reads 8. A wide sigma can reach past one reflection; 25 becomes -7, which the
                // clamp sets to 0.
                std::int64_t k = std::abs(i + j);
                if (k >= N)
                    k = 2 * N - 2 - k; // mirrored about the last sample
                k = std::clamp<std::int64_t>(k, 0, N - 1);
                const double w = weights[std::size_t(j + R)];
                sw += w;
                sx += w * xs[std::size_t(k)];
                sy += w * ys[std::size_t(k)];
                sa += w * as[std::size_t(k)];
            }
        }
        // How far to move the picture from its measured place to the smoothed one, as a fraction
        // of its size. Dividing by sw means the weights need not sum to 1.
        const double dx = sx / sw - sample(i, 0);
        const double dy = sy / sw - sample(i, 1);
        const double rot = correctRotation ? sa / sw - sample(i, 2) : 0.0;
        out.dx[std::size_t(i)] = float(dx);
        out.dy[std::size_t(i)] = float(dy);
        out.rotation[std::size_t(i)] = float(rot);
        // Turning and shifting both ask for more scale: a shift of 0.05 without a turn asks for 2
        // x 0.05 + 1 = 1.1. The largest request, up to 2, serves the whole path, so the zoom does
        // not change from frame to frame.
        const double enlargement = (std::fabs(std::sin(rot)) * m + std::fabs(std::cos(rot)))
                                   * std::max(2.0 * std::fabs(dx) + 1.0, 2.0 * std::fabs(dy) + 1.0);
        largest = std::max(largest, enlargement);
    }
    out.autoScale = float(std::min(2.0, largest));
    return out;
}

std::shared_ptr<const StabilizerCorrections> cachedStabilizerCorrections(const std::vector<float>& data,
                                                                         double smoothness, bool correctRotation,
                                                                         double aspect)
{
    const std::uint64_t key = correctionsKey(data, smoothness, correctRotation, aspect);
    const std::size_t samples = data.size() >= std::size_t(kHeaderFloats) ? (data.size() - kHeaderFloats) / 3 : 0;
    CorrectionsCache& cache = correctionsCache();
    {
        const std::lock_guard guard(cache.lock);
        const auto it = cache.entries.find(key);
        // A colliding key from other data would hand over corrections of another length.
        if (it != cache.entries.end() && it->second->dx.size() == samples)
            return it->second;
    }
    // Computed outside the lock so that other threads are not held up. Two that miss on the same
    // key both compute it, and the later store replaces an equal result.
    auto computed = std::make_shared<const StabilizerCorrections>(
        computeStabilizerCorrections(data, smoothness, correctRotation, aspect));
    const std::lock_guard guard(cache.lock);
    if (cache.entries.size() > kMaxCacheEntries)
        cache.entries.clear();
    cache.entries[key] = computed;
    return computed;
}

std::size_t stabilizerCacheSize()
{
    CorrectionsCache& cache = correctionsCache();
    const std::lock_guard guard(cache.lock);
    return cache.entries.size();
}

// The transform for one frame, counted from the clip's start, in pixels of a width x height
// picture. Gives nullopt when the effect carries no valid analysis or either size is below 1.
std::optional<pelorin::AffineTransform> stabilizerTransform(const Effect& effect, const Clip& clip, std::int64_t frame,
                                                            int width, int height, double sequenceRate)
{
    if (!hasStabilizerData(effect) || width < 1 || height < 1)
        return std::nullopt;
    const std::vector<float>& data = effect.data;
    const double smoothness = std::max(finiteStaticParam(effect, 0), 0.0) + 0.0; // -0 counts as +0
    const bool correctRotation = finiteStaticParam(effect, 1) >= 0.5;
    const bool cropAndScale = !(finiteStaticParam(effect, 2) >= 0.5);
    // The shape enters the cache key, not the size, so 1920 x 1080 and 960 x 540 share
    // corrections.
    const double aspect = double(width) / double(height);
    const std::shared_ptr<const StabilizerCorrections> c =
        cachedStabilizerCorrections(data, smoothness, correctRotation, aspect);
    const auto N = static_cast<std::int64_t>(c->dx.size());
    if (N < 1)
        return std::nullopt;

    // The frame counts at the rate it is rendered at; the rate stored at analysis serves only when none
    // is given, or the corrections drift away from their source times after a rate change.
    double fps = sequenceRate > 0.0 && finite(sequenceRate) ? sequenceRate : double(data[3]);
    if (!(fps > 0.0))
        fps = kDefaultRate;
    const double rate = data[1], t0 = data[2];
    const double t = clip.sourceTimeAt(double(frame) + double(clip.start) + 0.5, fps);
    // Back from source time to sample index: with t0 = 2 and 30 fps, t = 2.35 gives 0.35 x 30 -
    // 0.5 = 10.
    double u = (t - t0) * rate - 0.5;
    // Outside the analysed range the first or last sample holds. NaN is caught first, as it would
    // pass through clamp into the index.
    u = std::isnan(u) ? 0.0 : std::clamp(u, 0.0, double(N - 1));
    const std::int64_t i0 = floorToInt64(u);
    const std::int64_t i1 = std::min(i0 + 1, N - 1);
    const double f = u - double(i0);
    auto lerp = [&](const std::vector<float>& v) {
        return (1.0 - f) * v[std::size_t(i0)] + f * v[std::size_t(i1)];
    };
    const double dx = lerp(c->dx), dy = lerp(c->dy), rot = lerp(c->rotation);

    const float k = cropAndScale ? c->autoScale : 1.0f;
    const pelorin::AffineTransform turn = pelorin::AffineTransform::rotation(float(rot));
    const float cs = turn.mat00, sn = turn.mat10;
    const float W = float(width), H = float(height);
    const float ox = float(dx * width) - W / 2.0f;
    const float oy = float(dy * height) - H / 2.0f;
    // Applied to a point: shift, move the centre to the origin, turn, scale by k, then move back
    // by half the size. With no correction and k = 1 this is the identity.
    return pelorin::AffineTransform{k * cs, -k * sn, k * (cs * ox - sn * oy) + W / 2.0f,
                                    k * sn, k * cs, k * (sn * ox + cs * oy) + H / 2.0f};
}

} // namespace lirvo
