// Eight movie readers on eight threads, each playing, jumping and stepping back through its movie while
// the others do the same and missing files fail to open: run under TSan to show that readers share only
// the loaded libraries, the failure counts and the log.

#include "pelorin/video/MovieReader.h"

#include "testsupport/CodecLibrarySuppressions.h"
#include "pelorin/video/tests/LogCapture.h"
#include "pelorin/video/tests/MovieFixtures.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::runProcess;
using testing::expectedIndex;
using testing::Probe;
using testing::shownIndex;

TEST(MovieReaderStress, EightReadersOnEightThreadsServeTheirOwnFrames)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    lirvo::testing::ScratchFolder folder;
    const std::string blocks = testing::source("320x240", "25", 3, "yuv420p");
    // Three codecs and containers, each with frames reordered or an index to search.
    const std::vector<std::vector<std::string>> encodings = {
        {"-c:v", "libx264", "-bf", "3", "-g", "12", "a.mp4"},
        {"-c:v", "libx264", "-g", "25", "-f", "mpegts", "b.ts"},
        {"-c:v", "mpeg4", "-q:v", "3", "-g", "10", "c.avi"},
    };
    std::vector<std::string> paths;
    std::vector<Probe> probes;
    for (const auto& encoding : encodings) {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", blocks};
        argv.insert(argv.end(), encoding.begin(), encoding.end() - 1);
        paths.push_back((folder.path() / encoding.back()).string());
        argv.push_back(paths.back());
        ASSERT_EQ(runProcess(argv).exitCode, 0) << encoding.back();
        probes.push_back(testing::probe(paths.back()));
        ASSERT_FALSE(probes.back().frameTimes.empty());
    }

    constexpr int kThreads = 8;
    std::array<std::atomic<int>, kThreads> wrong{};
    std::array<std::atomic<int>, kThreads> served{};
    std::array<std::string, kThreads> firstWrong; // each thread writes only its own
    std::atomic<int> opened{0};
    pelorin::testing::LogCapture log;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            const std::string& path = paths[std::size_t(i) % paths.size()];
            const Probe& p = probes[std::size_t(i) % probes.size()];
            std::string error;
            // Every thread also retries a missing file, as renderers do, counting against the same limits.
            for (int attempt = 0; attempt < 4; ++attempt)
                if (MovieReader::open(path + ".gone" + std::to_string(i % 2), error))
                    ++wrong[std::size_t(i)];
            auto reader = MovieReader::open(path, error);
            if (!reader)
                return;
            ++opened;
            const double step = 1.0 / 25;
            const int size = i % 2 ? 160 : 320;
            const auto check = [&](double t, bool exact) {
                const Image frame = exact ? reader->frameAtExact(t, size, size) : reader->frameAt(t, size, size);
                ++served[std::size_t(i)];
                if (const int got = shownIndex(frame), want = expectedIndex(p, t); got != want) {
                    if (wrong[std::size_t(i)]++ == 0)
                        firstWrong[std::size_t(i)] = "at " + std::to_string(t) + " s frame " + std::to_string(got) +
                                                     " instead of " + std::to_string(want);
                }
            };
            for (int round = 0; round < 2; ++round) {
                const int from = (i * 7 + round * 31) % 50;
                for (int n = from; n < from + 20; ++n) // playback
                    check((n + 0.5) * step, false);
                check(2.9 - from * step, false); // a far jump
                for (int n = 0; n < 6; ++n)        // backwards, keeping frames at moderate sizes
                    check(2.5 - (n + 0.5) * step, round == 1);
                check(0.01 * i, false);
            }
            reader->statsText();
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(opened, kThreads);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(wrong[std::size_t(i)], 0) << "thread " << i << ", first " << firstWrong[std::size_t(i)];
        EXPECT_EQ(served[std::size_t(i)], 2 * 28) << "thread " << i;
    }
    // Sixteen failed opens per missing name, each logged only a few times.
    for (const auto& path : paths)
        for (const char* gone : {".gone0", ".gone1"}) {
            const std::string name = path.substr(path.find_last_of('/') + 1) + gone;
            EXPECT_LE(log.count("'" + name + "'"), MovieReader::kLoggedFailuresPerPath) << name;
        }
}

} // namespace
} // namespace pelorin
