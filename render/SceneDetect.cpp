/*
 * Boils pictures down to small signatures of colour and brightness, scores neighbouring ones and
 * marks a cut where the score jumps. detectSceneCuts walks the range in ascending order, decodes
 * thumbnails and hands them to one SceneCutDetector. The detector keeps the last signature and the
 * recent scores between calls, so skipping or reordering pictures changes what the next one is
 * compared with. Cut times come from the frame index and the rate.
 */
#include "render/SceneDetect.h"

#include "model/records/Rounding.h"
#include "render/LumaPlane.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

constexpr int kGridRows = 9;
constexpr int kGridColumns = 16;
constexpr int kDecodeWidth = 96; // a signature needs no more than a thumbnail
constexpr int kDecodeHeight = 54;
constexpr double kDefaultRate = 30.0; // when the reader reports no rate
constexpr std::size_t kHistory = 12; // recent scores the threshold follows
constexpr int kMinShotFrames = 5; // a cut needs more frames than this since the last one
constexpr double kMinCutScore = 0.18;
constexpr double kThresholdFloor = 0.08;
constexpr std::int64_t kProgressEvery = 8; // frames between progress reports

} // namespace

FrameSignature makeFrameSignature(const pelorin::Image& picture)
{
    FrameSignature s;
    if (!picture.isValid() || picture.getFormat() != pelorin::Image::ARGB)
        return s;
    const pelorin::BitmapData bits = picture.getBitmapData();
    const int W = bits.width, H = bits.height;
    std::array<std::uint32_t, 48> counts{};
    std::array<std::uint64_t, 144> sums{};
    // Cells can differ in size, so each counts its own pixels: a 96 x 54 picture gives 36 a cell,
    // while one narrower than 16 leaves some cells empty, which read as 0.
    std::array<std::uint32_t, 144> cellPixels{};
    std::vector<int> columnOf(static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x)
        columnOf[std::size_t(x)] = std::min(int(std::int64_t(kGridColumns) * x / W), kGridColumns - 1);
    for (int y = 0; y < H; ++y) {
        const int band = std::min(int(std::int64_t(y) * kGridRows / H), kGridRows - 1) * kGridColumns;
        const std::uint8_t* p = bits.getLinePointer(y);
        for (int x = 0; x < W; ++x, p += 4) {
            const unsigned b = p[0], g = p[1], r = p[2];
            ++counts[b >> 4];
            ++counts[16 + (g >> 4)];
            ++counts[32 + (r >> 4)];
            const int cell = band + columnOf[std::size_t(x)];
            sums[std::size_t(cell)] += bt601Times256(b, g, r) >> 8;
            ++cellPixels[std::size_t(cell)];
        }
    }
    const double pixels = double(W) * double(H);
    for (std::size_t i = 0; i < counts.size(); ++i)
        s.histograms[i] = pixels > 0 ? float(counts[i] / pixels) : 0.0f;
    for (std::size_t i = 0; i < sums.size(); ++i)
        s.grid[i] = cellPixels[i] ? std::uint8_t(sums[i] / cellPixels[i]) : 0;
    return s;
}

double signatureScore(const FrameSignature& previous, const FrameSignature& current)
{
    double h = 0.0;
    for (std::size_t i = 0; i < previous.histograms.size(); ++i)
        h += std::fabs(double(previous.histograms[i]) - double(current.histograms[i]));
    int gridSum = 0;
    for (std::size_t i = 0; i < previous.grid.size(); ++i)
        gridSum += std::abs(int(previous.grid[i]) - int(current.grid[i]));
    // The 16 bins of a channel sum to 1, so h reaches 2 a channel and 6 in all. The grid part is
    // full at a mean difference of 85 levels; 51 levels give 0.6, or 0.24 of the score.
    const double g = std::min(double(gridSum) / (144.0 * 255.0) * 3.0, 1.0);
    return std::clamp(0.6 * h / 6.0 + 0.4 * g, 0.0, 1.0);
}

bool SceneCutDetector::addFrame(const pelorin::Image& picture)
{
    const FrameSignature current = makeFrameSignature(picture);
    bool cut = false;
    if (hasPrevious_) {
        const double score = signatureScore(previous_, current);
        lastScore_ = score;
        double threshold = kThresholdFloor;
        if (!history_.empty()) {
            // A copy, since nth_element reorders and history_ must stay oldest first. A median of
            // 0.05 makes the threshold 0.23; below about 0.033 kMinCutScore is the stricter test.
            std::vector<double> sorted = history_;
            std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
            threshold = 3.0 * sorted[sorted.size() / 2] + kThresholdFloor;
        }
        if (framesSinceCut_ > kMinShotFrames && score > kMinCutScore && score > threshold) {
            cut = true;
            // The old shot's scores would set the wrong threshold for the new one. With the
            // increment below, a cut at frame 10 allows the next at frame 16 at the earliest.
            history_.clear();
            framesSinceCut_ = 0;
        } else {
            history_.push_back(score);
            if (history_.size() > kHistory)
                history_.erase(history_.begin());
        }
    }
    ++framesSinceCut_;
    previous_ = current;
    hasPrevious_ = true;
    return cut;
}

SceneCuts detectSceneCuts(std::unique_ptr<pelorin::VideoReader> reader, double start, double end,
                          const ProgressCallback& progress)
{
    SceneCuts result;
    if (!reader)
        return result;
    const double r = reader->frameRate > 0.0 && std::isfinite(reader->frameRate) ? reader->frameRate : kDefaultRate;
    const double e = std::min(reader->duration, end);
    if (!(start < e)) // NaN too
        return result;
    // No frame lies before the source's start; held there, the frame counts below cannot overflow.
    const std::int64_t first = std::max<std::int64_t>(floorToInt64(start * r + 1e-6), 0);
    // The 1e-6 absorbs rounding in the product: an end of 2 s at 30 fps gives 60 even if it comes
    // out a hair above, so frame 59 is the last.
    const std::int64_t stop = -floorToInt64(-(e * r - 1e-6)); // the ceiling
    const double steps = std::max(1.0, double(stop) - double(first));
    SceneCutDetector detector;
    for (std::int64_t i = first; i < stop; ++i) {
        // A quarter frame in, so rounding cannot fall back to the frame before: frame 10 at 30 fps
        // is asked for at 0.3417 s but reported as 0.3333 s.
        const pelorin::Image picture = reader->frameAt((double(i) + 0.25) / r, kDecodeWidth, kDecodeHeight);
        if (picture.isValid()) {
            result.decodedAny = true;
            const pelorin::Image argb = picture.convertedToFormat(pelorin::Image::ARGB);
            if (detector.addFrame(argb) && i > first)
                result.times.push_back(double(i) / r);
        }
        // First called with 0, after the first frame; a false return drops the cuts found so far.
        if ((i - first) % kProgressEvery == 0 && progress && !progress(float((double(i) - double(first)) / steps)))
            return {};
    }
    if (progress)
        progress(1.0f);
    return result;
}

} // namespace lirvo
