#include "base/UserFolders.h"

#include "base/tests/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lirvo {
namespace {

using Value = std::optional<std::string>;

struct FolderCase {
    const char* name;
    Value userProfile, home, appData, localAppData;
    std::string home_, appData_, cache, logs, videos;
};

TEST(UserFolders, FollowTheirVariablesWithUnsetAndEmptyAlike)
{
    const FolderCase cases[] = {
        {"home only", std::nullopt, "/home/u", std::nullopt, std::nullopt, "/home/u", "/home/u/Lirvo",
         "/home/u/Lirvo/Cache", "/home/u/Lirvo/Logs", "/home/u/Videos"},
        {"empty profile falls through", "", "/home/u", "", "", "/home/u", "/home/u/Lirvo", "/home/u/Lirvo/Cache",
         "/home/u/Lirvo/Logs", "/home/u/Videos"},
        {"profile before home", "/p", "/home/u", std::nullopt, std::nullopt, "/p", "/p/Lirvo", "/p/Lirvo/Cache",
         "/p/Lirvo/Logs", "/p/Videos"},
        {"roaming and local folders", std::nullopt, "/home/u", "/roam", "/local", "/home/u", "/roam/Lirvo",
         "/local/Lirvo/Cache", "/local/Lirvo/Logs", "/home/u/Videos"},
        {"non-ASCII bytes kept", std::nullopt, "/home/\xC3\xBC\xC3\xA7", std::nullopt, std::nullopt,
         "/home/\xC3\xBC\xC3\xA7", "/home/\xC3\xBC\xC3\xA7/Lirvo", "/home/\xC3\xBC\xC3\xA7/Lirvo/Cache",
         "/home/\xC3\xBC\xC3\xA7/Lirvo/Logs", "/home/\xC3\xBC\xC3\xA7/Videos"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedEnvironment environment;
        environment.set("USERPROFILE", c.userProfile);
        environment.set("HOME", c.home);
        environment.set("APPDATA", c.appData);
        environment.set("LOCALAPPDATA", c.localAppData);
        EXPECT_EQ(homeDir().getPath(), c.home_);
        EXPECT_EQ(appDataDir().getPath(), c.appData_);
        EXPECT_EQ(cacheDir().getPath(), c.cache);
        EXPECT_EQ(logsDir().getPath(), c.logs);
        EXPECT_EQ(videosDir().getPath(), c.videos);
    }
}

TEST(UserFolders, WithoutAnyHomeTheTemporaryFolderServesAndNothingThrows)
{
    testing::ScopedEnvironment environment;
    environment.set("USERPROFILE", std::nullopt);
    environment.set("HOME", "");
    environment.set("TMPDIR", "/definitely/not/a/folder");
    EXPECT_EQ(homeDir().getPath(), "/tmp");
    EXPECT_EQ(videosDir().getPath(), "/tmp/Videos");
    environment.set("TMPDIR", "/");
    EXPECT_EQ(homeDir().getPath(), "/");
}

pid_t startChild()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    return child;
}

// The state letter of /proc/<pid>/stat.
char stateOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

TEST(ProcessAlive, AnswersForOwnForeignEndedAndImpossibleIds)
{
    EXPECT_EQ(currentProcessId(), static_cast<std::int64_t>(::getpid()));
    EXPECT_TRUE(isProcessAlive(currentProcessId()));
    EXPECT_TRUE(isProcessAlive(1)); // init: another user's process, refused for signals but running

    const std::int64_t impossible[] = {0, -1, std::numeric_limits<std::int64_t>::min(),
                                       // Truncated to 32 bits these would name process 1 or this one.
                                       (std::int64_t {1} << 32) + 1, (std::int64_t {1} << 32) + ::getpid(),
                                       std::numeric_limits<std::int64_t>::max()};
    for (const std::int64_t pid : impossible)
        EXPECT_FALSE(isProcessAlive(pid)) << pid;
}

TEST(ProcessAlive, AChildIsAliveNeitherAsZombieNorOnceReaped)
{
    const pid_t child = startChild();
    ASSERT_GT(child, 0);
    for (int i = 0; i < 500 && stateOf(child) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(stateOf(child), 'Z');
    EXPECT_FALSE(isProcessAlive(child));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(isProcessAlive(child));
}

} // namespace
} // namespace lirvo
