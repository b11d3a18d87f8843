#pragma once

#include "testsupport/Process.h"

#include <string>

namespace lirvo::bench {

// A camera's photo of 4000 x 3000, written by ffmpeg as a JPEG; `index` tells the pictures apart.
inline void writeCameraPhoto(const std::string& path, int index)
{
    lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=4000x3000:rate=1:duration=" + std::to_string(index + 1), "-update", "1",
                                "-q:v", "3", path});
}

} // namespace lirvo::bench
