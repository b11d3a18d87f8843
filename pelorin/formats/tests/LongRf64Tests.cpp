// A recording that grows past 4 GiB becomes RF64 when it is finished: ffprobe and soundfile read its
// length and last frames. The file (4 GiB of silence) lives in the temporary folder only while the test runs.

#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/Bytes.h"

#include "pelorin/core/File.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

using namespace pelorin;

namespace {

// Prints the frame count and the last `n` samples soundfile reads.
constexpr const char* soundfileTail = R"py(
import sys
import soundfile as sf
path, n = sys.argv[1], int(sys.argv[2])
info = sf.info(path)
with sf.SoundFile(path) as f:
    f.seek(info.frames - n)
    tail = f.read(n, dtype='float32')
print(info.frames)
print(' '.join(repr(float(x)) for x in tail))
)py";

TEST(LongRf64, ARecordingPastFourGigabytesIsReadByOthers)
{
    lirvo::testing::ScratchFolder folder;
    const std::string path = (folder.path() / "long.wav").string();
    constexpr std::int64_t block = 1 << 20;
    constexpr std::int64_t tail = 1000;
    constexpr std::int64_t frames = 1024 * block + tail; // mono float: 4 GiB + 4,000 bytes of samples

    // A machine whose disk cannot hold the file cannot run this; say so rather than fail on a full disk.
    constexpr std::uintmax_t needed = std::uintmax_t(frames) * 4 + (std::uintmax_t(1) << 30);
    std::error_code spaceError;
    const auto space = std::filesystem::space(folder.path(), spaceError);
    if (!spaceError && space.available < needed)
        GTEST_SKIP() << "needs " << needed / (1 << 20) << " MiB free in " << folder.path() << ", has "
                     << space.available / (1 << 20) << " MiB";

    AudioFormatManager manager;
    manager.addDefaultFormats();
    AudioWriterOptions o;
    o.sampleRate = 48000;
    o.numChannels = 1;
    o.bitsPerSample = 32;
    o.usesFloat = true;
    {
        auto w = manager.openWriter(path, o);
        ASSERT_TRUE(w.ok()) << w.error();
        std::vector<float> silence(block, 0.0f);
        const float* channels[] = {silence.data()};
        for (int i = 0; i < 1024; ++i)
            ASSERT_TRUE(w.value()->write(channels, block));
        std::vector<float> ramp(tail);
        for (std::int64_t i = 0; i < tail; ++i)
            ramp[std::size_t(i)] = float(i + 1) / 1024.0f;
        channels[0] = ramp.data();
        ASSERT_TRUE(w.value()->write(channels, tail));
        ASSERT_TRUE(w.value()->finish());
    }
    EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t(80 + frames * 4));

    auto r = manager.openReader(path);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value()->lengthInFrames, frames);
    std::vector<float> last(tail);
    float* channel[] = {last.data()};
    ASSERT_EQ(r.value()->read(channel, 1, frames - tail, tail), tail);
    EXPECT_EQ(last.back(), 1000.0f / 1024.0f);

    const auto probe = lirvo::testing::runProcess({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts",
                                                   "-of", "default=nw=1", path});
    EXPECT_EQ(probe.out, "duration_ts=" + std::to_string(frames) + "\n") << probe.err;

    const auto sf = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", soundfileTail, path, "3"});
    EXPECT_EQ(sf.out, std::to_string(frames) + "\n0.974609375 0.9755859375 0.9765625\n") << sf.err;
}

} // namespace
