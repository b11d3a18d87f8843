#pragma once

#include "render/tests/MovieFixtures.h"

#include <string>

// Ten seconds of 1080p30 H.264 of a still picture under seeded camera shake.
namespace lirvo::testing {

inline constexpr int kShakyFrames = 300; // 10 s at 30 fps

// Seeded camera shake: per-frame offsets of up to 20 px and turns of up to 0.4 degrees. With an argument it
// also writes them as the commands that move ffmpeg's crop and rotate; it prints them either way.
inline const char* const kShakeScript = R"(
import sys, numpy as np
rng = np.random.default_rng(20261227)
n = 300
ox = rng.integers(-20, 21, n)
oy = rng.integers(-20, 21, n)
angle = rng.uniform(-0.4, 0.4, n) * np.pi / 180
if len(sys.argv) > 1:
    with open(sys.argv[1], 'w') as f:
        for k in range(n):
            f.write('%.5f crop x %d, crop y %d, rotate a %.9f;\n' % (max(0.0, (k - 0.5) / 30), 240 + ox[k], 160 + oy[k], angle[k]))
for k in range(n):
    print(ox[k], oy[k], repr(float(angle[k])))
)";

inline std::string shakyMovie()
{
    const std::string python = python3();
    return cachedMovie(
        "shaky.mp4",
        {{python, "-c", kShakeScript, "{out}.cmd"},
         {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "mandelbrot=s=2400x1400:rate=30:start_scale=0.5", "-vf",
          "trim=end_frame=1,format=rgb24,gblur=sigma=1,loop=loop=300:size=1:start=0,settb=1/30,setpts=N,"
          "sendcmd=f={out}.cmd,crop=1920:1080:240:160,rotate=0:ow=1920:oh=1080,format=yuv420p",
          "-frames:v", "300", "-fps_mode", "passthrough", "-video_track_timescale", "30", "-c:v", "libx264", "-preset", "veryfast", "-crf", "16", "-f", "mp4", "{out}"}});
}

} // namespace lirvo::testing
