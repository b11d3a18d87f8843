#include "model/records/SourceTimeCache.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace lirvo {
namespace {

// Frames between stored sums: each call adds at most this many frames minus one itself. 8 keeps a
// 2-hour, 60 fps curve's table at 422 KiB and a call at a few segment evaluations (measured against 4
// and 16 in the model benchmark).
constexpr std::int64_t kFramesPerSum = 8;

// The smallest table worth building; growth doubles from there so that a playhead moving forward
// rebuilds only a logarithmic number of times.
constexpr std::int64_t kMinTableFrames = 4096;

static_assert(SourceTimeCache::kMaxSummedFrames % kFramesPerSum == 0);

// Runs on every call, so it compares bytes: equal bytes mean equal keys (values by their bits, so a
// NaN key still matches itself). Bytes can differ while the keys are equal only in the padding after
// the flags; that costs one rebuild, after which the table holds a byte copy of the list (copyKeys).
static_assert(std::is_trivially_copyable_v<Keyframe>);

bool sameKeys(const std::vector<Keyframe>& a, const std::vector<Keyframe>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Keyframe)) == 0);
}

std::vector<Keyframe> copyKeys(const std::vector<Keyframe>& keys)
{
    std::vector<Keyframe> copy(keys.size());
    if (!keys.empty())
        std::memcpy(copy.data(), keys.data(), keys.size() * sizeof(Keyframe));
    return copy;
}

double frameSpeed(const Param& speed, std::int64_t frame) { return speed.valueAt(frame) / 100.0; }

bool sortedByFrame(const std::vector<Keyframe>& keys)
{
    return std::is_sorted(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.frame < b.frame; });
}

// `sum` plus speed.valueAt(frame) / 100 for the frames from `from` up to `to`, added in frame order. On
// a sorted key list the segment is searched once and then followed from frame to frame; each value
// comes from the same segment formula as Param::valueAt, so the sum is the same to the last bit. A list
// out of order (a damaged file) is evaluated frame by frame.
double addFrames(const Param& speed, bool sorted, std::int64_t from, std::int64_t to, double sum)
{
    const std::vector<Keyframe>& keys = speed.keys;
    std::int64_t frame = from;
    if (sorted && keys.size() >= 2) {
        for (; frame < to && frame <= keys.front().frame; ++frame)
            sum += keys.front().value / 100.0;
        auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                     [](std::int64_t f, const Keyframe& key) { return f < key.frame; });
        for (; frame < to && next != keys.end(); ++frame) {
            while (next != keys.end() && next->frame <= frame)
                ++next;
            if (next == keys.end())
                break; // at or past the last key
            sum += segmentValue(*(next - 1), *next, frame) / 100.0;
        }
    }
    for (; frame < to; ++frame)
        sum += frameSpeed(speed, frame);
    return sum;
}

} // namespace

struct SourceTimeCache::Table {
    std::vector<Keyframe> keys; // the curve the sums belong to
    bool sorted = true;         // whether addFrames may follow the segments
    std::vector<double> sums;   // sums[i]: the sum over the frames before i * kFramesPerSum

    std::int64_t coveredFrames() const { return static_cast<std::int64_t>(sums.size() - 1) * kFramesPerSum; }
};

SourceTimeCache::SourceTimeCache(const SourceTimeCache& other)
{
    const std::lock_guard lock(other.mutex_);
    table_ = other.table_;
}

SourceTimeCache& SourceTimeCache::operator=(const SourceTimeCache& other)
{
    if (this == &other)
        return *this;
    std::shared_ptr<const Table> table;
    {
        const std::lock_guard lock(other.mutex_);
        table = other.table_;
    }
    const std::lock_guard lock(mutex_);
    table_ = std::move(table);
    return *this;
}

SourceTimeCache& SourceTimeCache::operator=(SourceTimeCache&& other) noexcept
{
    table_ = std::move(other.table_);
    return *this;
}

const SourceTimeCache::Table& SourceTimeCache::tableFor(const Param& speed, std::int64_t frames) const
{
    const bool sameCurve = table_ && sameKeys(table_->keys, speed.keys);
    if (sameCurve && table_->coveredFrames() >= frames)
        return *table_;

    auto table = std::make_shared<Table>();
    table->keys = copyKeys(speed.keys);
    table->sorted = sortedByFrame(speed.keys);
    std::int64_t target = std::max(frames, kMinTableFrames);
    if (sameCurve)
        target = std::max(target, 2 * table_->coveredFrames());
    target = std::min((target + kFramesPerSum - 1) / kFramesPerSum * kFramesPerSum, kMaxSummedFrames);

    std::int64_t frame = 0;
    double sum = 0.0;
    if (sameCurve) {
        table->sums = table_->sums;
        frame = table_->coveredFrames();
        sum = table->sums.back();
    } else {
        table->sums.push_back(0.0);
    }
    table->sums.reserve(static_cast<std::size_t>(target / kFramesPerSum) + 1);
    for (; frame < target; frame += kFramesPerSum) {
        sum = addFrames(speed, table->sorted, frame, frame + kFramesPerSum, sum);
        table->sums.push_back(sum);
    }
    table_ = std::move(table);
    return *table_;
}

double SourceTimeCache::speedSum(const Param& speed, std::int64_t frames) const
{
    if (frames <= 0)
        return 0.0;
    const std::int64_t summed = std::min(frames, kMaxSummedFrames);
    const std::int64_t stored = summed / kFramesPerSum;
    double sum = 0.0;
    bool sorted = true;
    {
        // Only the two numbers needed are read under the lock: holding the table beyond it would cost
        // a reference count's atomic updates on every call.
        const std::lock_guard lock(mutex_);
        const Table& table = tableFor(speed, stored * kFramesPerSum);
        sum = table.sums[static_cast<std::size_t>(stored)];
        sorted = table.sorted;
    }
    sum = addFrames(speed, sorted, stored * kFramesPerSum, summed, sum);
    if (frames > summed)
        sum += static_cast<double>(frames - summed) * frameSpeed(speed, summed);
    return sum;
}

} // namespace lirvo
