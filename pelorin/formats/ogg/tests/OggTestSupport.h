#pragma once

#include "pelorin/formats/mp3/tests/Mp3TestSupport.h"
#include "pelorin/formats/ogg/OggVorbisReader.h"

#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::oggtest {

using mp3test::expectRandomRangesEqual;
using mp3test::fileBytes;
using mp3test::firstDifference;
using mp3test::openFile;
using mp3test::readAll;
using mp3test::readRange;
using mp3test::run;
using mp3test::writeBytes;

// The parts one after another; a file name built with `+` from a literal trips GCC 12's overlap warning.
inline std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (const auto part : parts)
        out += part;
    return out;
}

// What libvorbisfile decodes (through soundfile), interleaved in the stream's own channel order.
inline std::vector<float> referenceDecode(const std::string& path)
{
    const auto result = lirvo::testing::runPython(
            "import sys, soundfile\n"
            "d, r = soundfile.read(sys.argv[1] if len(sys.argv) > 1 else " + std::string("'") + path + "'"
            ", dtype='float32', always_2d=True)\n"
            "sys.stdout.buffer.write(d.tobytes())\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<float> samples(result.out.size() / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), result.out.data(), samples.size() * sizeof(float));
    return samples;
}

// What ffmpeg's own Vorbis decoder gives, interleaved in its channel layouts, which are the framework's order:
// a judge of the channel maps that does not use them.
inline std::vector<float> ffmpegDecode(const std::string& path)
{
    const auto result = lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<float> samples(result.out.size() / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), result.out.data(), samples.size() * sizeof(float));
    return samples;
}

// Interleaved samples in the framework's order, taken from interleaved samples in the stream's order.
inline std::vector<float> toFrameworkOrder(const std::vector<float>& stream, int channels)
{
    std::vector<float> out(stream.size());
    for (std::size_t frame = 0; frame + std::size_t(channels) <= stream.size(); frame += std::size_t(channels))
        for (int c = 0; c < channels; ++c)
            out[frame + std::size_t(c)] = stream[frame + std::size_t(OggVorbisReader::streamChannelFor(c, channels))];
    return out;
}

inline double largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, double(std::abs(a[i] - b[i])));
    return worst;
}

} // namespace pelorin::oggtest
