#pragma once

#include <cmath>
#include <cstdint>

// The bounds of a sequence's settings and of a clip's speed. Whatever sets them (the project reader,
// interchange import, the sequence settings) checks against these, so a sequence that one path accepts
// every other path accepts too.
namespace lirvo {

inline constexpr std::int32_t kMaxFrameSize = 16384; // a 16K frame; one RGBA frame is already 1 GiB
// The largest side a sequence is set to (settings, new sequences, interchange) and exported at: one limit,
// so that every sequence made here can be exported. Files may still hold up to kMaxFrameSize.
inline constexpr std::int32_t kMaxSequenceSide = 8192;
// The smallest frame a sequence is given when it is set up or brought in: smaller sizes leave nothing
// to show a picture in (files may still hold down to a pixel).
inline constexpr std::int32_t kMinFrameSize = 16;
// The lowest rate a sequence or interpreted footage can sensibly have; slower rates make timecodes,
// timebases and caption times that nothing reads back.
inline constexpr double kMinFps = 1.0;
inline constexpr double kMaxFps = 1000.0;             // above any camera's or display's rate
inline constexpr std::int32_t kMinAudioRate = 8000;   // the lowest rate audio devices offer
inline constexpr std::int32_t kMaxAudioRate = 768000; // the highest

// The range that rate stretching and speed changes keep a clip's speed in.
inline constexpr double kMinSpeed = 0.05;
inline constexpr double kMaxSpeed = 20.0;

inline bool isValidFrameRate(double fps) { return std::isfinite(fps) && fps >= kMinFps && fps <= kMaxFps; }
inline bool isValidFrameSize(std::int64_t pixels) { return pixels >= 1 && pixels <= kMaxFrameSize; }
inline bool isValidAudioRate(std::int64_t rate) { return rate >= kMinAudioRate && rate <= kMaxAudioRate; }

} // namespace lirvo
