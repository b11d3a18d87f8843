#pragma once

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lirvo::testing {

// Makes a sound file with sox: `synth` arguments, then the output options before the path.
inline std::string soxSound(const ScratchFolder& folder, const std::string& name, const std::vector<std::string>& output,
                            const std::string& seconds, int channels = 2)
{
    const std::string path = folder.file(name).getPath();
    std::vector<std::string> argv{"sox", "-n", "-r", "8000", "-c", std::to_string(channels)};
    argv.insert(argv.end(), output.begin(), output.end());
    argv.insert(argv.end(), {path, "synth", seconds, "whitenoise", "vol", "0.8"});
    const auto result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return path;
}

// What soundfile and numpy make of a file: its samples as floats (a mono file's channel twice) and the
// waveform, the smallest and largest sample of both channels per 256 frames with 0 folded in.
struct Reference {
    std::vector<float> left, right, peakMin, peakMax;
};

inline std::vector<float> floats(const ScratchFolder& folder, const std::string& name)
{
    const auto bytes = folder.file(name).readBytes();
    std::vector<float> values(bytes ? bytes->size() / sizeof(float) : 0);
    if (!values.empty())
        std::memcpy(values.data(), bytes->data(), values.size() * sizeof(float));
    return values;
}

inline Reference soundfileReference(const ScratchFolder& folder, const std::string& path)
{
    static const char* const script = R"(
import sys, numpy as np, soundfile as sf
data, rate = sf.read(sys.argv[1], dtype='float32', always_2d=True)
left = data[:, 0]
right = data[:, 1] if data.shape[1] > 1 else data[:, 0]
out = sys.argv[2]
np.ascontiguousarray(left).tofile(out + '.l')
np.ascontiguousarray(right).tofile(out + '.r')
n = len(left)
pad = (-n) % 256
both = np.minimum(left, right), np.maximum(left, right)
lo = np.pad(both[0], (0, pad)).reshape(-1, 256).min(axis=1) if n else np.zeros(0, np.float32)
hi = np.pad(both[1], (0, pad)).reshape(-1, 256).max(axis=1) if n else np.zeros(0, np.float32)
np.minimum(lo, 0).astype(np.float32).tofile(out + '.lo')
np.maximum(hi, 0).astype(np.float32).tofile(out + '.hi')
)";
    const std::string out = folder.file("reference").getPath();
    const auto result = runProcess({python3(), "-c", script, path, out});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return {floats(folder, "reference.l"), floats(folder, "reference.r"), floats(folder, "reference.lo"),
            floats(folder, "reference.hi")};
}

} // namespace lirvo::testing
