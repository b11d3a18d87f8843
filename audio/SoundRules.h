#pragma once

#include "model/records/Clip.h"

#include <string_view>
#include <vector>

namespace lirvo::sound {

// A stretch of time in seconds.
struct Range {
    double start = 0.0;
    double end = 0.0;

    bool operator==(const Range&) const = default;
};

struct DuckOptions {
    double sensitivity = 6.0; // 0 … 10: how far below the loud passages speech still counts
    double reduce = 18.0;     // dB
    double fade = 0.8;        // s: each ramp, and half the gap that merges neighbouring ranges
};

// Empty for a value that is not a control.
std::string_view controlName(Control control);
// The amount 0 … 10 that the clip's effects express (static values only; a missing effect gives 0).
double controlAmount(const Clip& clip, Control control);
// 0, 50 or 60.
int deHumFrequency(const Clip& clip);
// LUFS for a clip of the role.
double loudnessTarget(AudioRole role);

// The value at `fraction` (0 … 1, rounded down) of the order of the values above `floor`, as sorting
// them would give; NaN when none lies above it.
double percentileAbove(const std::vector<double>& values, double floor, double fraction);
// Ranges of windows whose level (dB, one per `window` seconds) lies near the loud passages; none for a
// window that is not a positive finite length.
std::vector<Range> detectActivity(const std::vector<double>& levels, double window, double sensitivity);
// Sorted by start, ranges that overlap or lie within `gap` of each other joined.
std::vector<Range> mergeRanges(std::vector<Range> ranges, double gap);
// Writes ducking keyframes on the clip's Volume level for the timeline ranges; false when nothing changed.
bool applyDucking(Clip& clip, const std::vector<Range>& ranges, const DuckOptions& options, double fps);

} // namespace lirvo::sound
