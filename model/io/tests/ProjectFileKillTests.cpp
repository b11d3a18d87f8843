#include "model/io/ProjectFile.h"
#include "model/io/tests/SaveLoopProjects.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

namespace fs = std::filesystem;

int temporariesIn(const fs::path& folder)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        count += name.starts_with('.') && name.ends_with(".tmp") ? 1 : 0;
    }
    return count;
}

struct KillRun {
    std::string failure; // empty when every check held
    int killedMidWrite = 0;
};

// Kills the save loop `kills` times at random moments, checking the folder after each kill.
KillRun killSavesRepeatedly(const fs::path& folder, unsigned seed, int kills, const std::string (&versions)[2])
{
    KillRun result;
    const pelorin::File target((folder / "a.lirvo").string());
    if (writeProjectFile(target, test::saveLoopProject(0)).has_value())
        return {"the first save failed", 0};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> milliseconds(20, 70);
    for (int kill = 0; kill < kills; ++kill) {
        const std::string delay = "0." + std::to_string(1000 + milliseconds(random)).substr(1);
        const testing::ProcessResult run =
                testing::runProcess({"timeout", "-s", "KILL", delay, LIRVO_SAVE_LOOP_PROGRAM, target.getPath()});
        const std::string after = " after kill " + std::to_string(kill);
        // timeout sends the signal to its whole process group, so it dies of it too.
        if (run.exitCode != -1)
            return {"the save loop was not killed: " + run.err, 0};
        const int temporaries = temporariesIn(folder);
        if (temporaries > 1)
            return {std::to_string(temporaries) + " temporary files" + after, 0};
        result.killedMidWrite += temporaries;
        const auto read = readProjectFile(target);
        if (!read.ok())
            return {read.error + after, 0};
        const std::string text = projectToJson(*read.value);
        if (text != versions[0] && text != versions[1])
            return {"neither version" + after, 0};
    }
    return result;
}

// A program killed at any moment of its saves leaves the project whole, as one of the two versions, and
// at most one temporary file however often it happens.
TEST(ProjectFileKill, SavesKilledAtRandomMomentsLeaveOneVersionAndOneTemporaryAtMost)
{
    if (!testing::programAvailable("timeout"))
        GTEST_SKIP() << "needs coreutils' timeout";
    const std::string versions[] = {projectToJson(test::saveLoopProject(0)), projectToJson(test::saveLoopProject(1))};
    // Each worker has a folder of its own; together they kill 200 times.
    constexpr int kWorkers = 4;
    constexpr int kKillsEach = 50;
    std::vector<testing::ScratchFolder> folders(kWorkers);
    std::vector<KillRun> runs(kWorkers);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            runs[std::size_t(w)] = killSavesRepeatedly(folders[std::size_t(w)].path(), 52u + unsigned(w), kKillsEach,
                                                       versions);
        });
    for (std::thread& worker : workers)
        worker.join();
    int killedMidWrite = 0;
    for (const KillRun& run : runs) {
        EXPECT_EQ(run.failure, "");
        killedMidWrite += run.killedMidWrite;
    }
    EXPECT_GT(killedMidWrite, 0) << "no kill landed inside a save, so the test proved nothing";
}

} // namespace
} // namespace lirvo
