#pragma once

#include "render/tests/FrameFiles.h"

#include <string>
#include <vector>

// One frozen frame of ffmpeg's testsrc2 at 1920 x 1080, moved along a known path and cropped to
// 640 x 360: the frames a mask over its checkerboard is tracked through.
namespace lirvo::testing {

inline constexpr int kTrackWidth = 640;
inline constexpr int kTrackHeight = 360;

inline std::vector<pelorin::Image> frozenTestsrc2(const std::string& chain, int frames, const std::string& rawPath)
{
    return ffmpegFrames({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=24,loop=loop=-1:size=1:start=0,format=bgra," + chain,
                         "-frames:v", std::to_string(frames)},
                        rawPath, kTrackWidth, kTrackHeight);
}

// The checkerboard moves 5 pixels right and 3 up a frame.
inline const std::string kShiftChain = "crop=640:360:x='1220-5*n':y='540+3*n'";

} // namespace lirvo::testing
