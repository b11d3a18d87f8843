#pragma once

#include "model/catalogue/Param.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace lirvo {

// Running sums of a time-remapping speed curve, kept beside a clip so that the source time at a frame
// costs a table lookup and a few frames of summing instead of a sum over every frame before it. The
// table is built on first use and grown by doubling as later frames are asked for.
//
// It is invisible to the clip's value semantics: equality ignores it; a copy shares the table, which is
// never changed once built, and owns its own lock, so a copy shares nothing mutable with its original;
// and a curve that differs from the one the table was built from is noticed on the next call and the
// table rebuilt, so code that edits the keys directly needs no hook. Calls through a const clip from
// several threads at once are safe.
class SourceTimeCache {
public:
    SourceTimeCache() = default;
    SourceTimeCache(const SourceTimeCache& other);
    SourceTimeCache& operator=(const SourceTimeCache& other);
    // Moving needs no lock: an object being moved from is not in use elsewhere.
    SourceTimeCache(SourceTimeCache&& other) noexcept : table_(std::move(other.table_)) {}
    SourceTimeCache& operator=(SourceTimeCache&& other) noexcept;
    ~SourceTimeCache() = default;

    bool operator==(const SourceTimeCache&) const { return true; }

    // The sum over the frames 0 .. frames - 1 of speed.valueAt(frame) / 100, added in frame order, so
    // that the result is the very number that the plain loop gives. Past kMaxSummedFrames the remaining
    // frames count at the curve's value there, multiplied instead of added.
    double speedSum(const Param& speed, std::int64_t frames) const;

    // Far beyond any clip the editor makes (about 38 hours at 60 fps); bounds the table (at most 8 MiB
    // of sums) and the work for positions that come from damaged or hostile input.
    static constexpr std::int64_t kMaxSummedFrames = std::int64_t{1} << 23;

private:
    struct Table;
    // The table for this curve covering at least `frames` frames, built or grown as needed; called
    // with mutex_ held.
    const Table& tableFor(const Param& speed, std::int64_t frames) const;

    mutable std::mutex mutex_;
    mutable std::shared_ptr<const Table> table_;
};

} // namespace lirvo
