/*
 * Checks where the per-user folders are found, how the files of an old folder move into them, and
 * which process ids count as alive. The folder tests set environment variables through a
 * ScopedEnvironment and compare the path the next call gives. The move tests point HOME at a
 * scratch folder, so that files are written and moved there instead of in the user's own home. The
 * process tests fork a real child and read its state from /proc, which ties them to Linux.
 */
#include "base/UserFolders.h"

#include "base/OldUserFolder.h"
#include "base/tests/ScopedEnvironment.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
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

// One row of the table: the five variables going in, then the paths expected back, which carry a
// trailing underscore where the names would clash. An empty optional leaves a variable unset,
// while "" sets it to nothing; both must end in the same default. Rows are filled by position, so
// the order of the fields matters.
struct FolderCase {
    const char* name;
    Value home, config, state, cache, videos;
    std::string home_, appData, state_, cache_, videos_;
};

TEST(UserFolders, FollowTheBaseDirectoriesWithUnsetEmptyAndRelativeAlike)
{
    const FolderCase cases[] = {
        {"home only", "/home/u", {}, {}, {}, {}, "/home/u", "/home/u/.config/lirvo", "/home/u/.local/state/lirvo",
         "/home/u/.cache/lirvo", "/home/u/Videos"},
        {"each variable moves its folder", "/home/u", "/c", "/s", "/k", "/v", "/home/u", "/c/lirvo", "/s/lirvo",
         "/k/lirvo", "/v"},
        {"empty values fall through", "/home/u", "", "", "", "", "/home/u", "/home/u/.config/lirvo",
         "/home/u/.local/state/lirvo", "/home/u/.cache/lirvo", "/home/u/Videos"},
        {"relative values are ignored", "/home/u", "c", "./s", "k/", "v", "/home/u", "/home/u/.config/lirvo",
         "/home/u/.local/state/lirvo", "/home/u/.cache/lirvo", "/home/u/Videos"},
        {"non-ASCII bytes kept", "/home/\xC3\xBC\xC3\xA7", {}, {}, {}, {}, "/home/\xC3\xBC\xC3\xA7",
         "/home/\xC3\xBC\xC3\xA7/.config/lirvo", "/home/\xC3\xBC\xC3\xA7/.local/state/lirvo",
         "/home/\xC3\xBC\xC3\xA7/.cache/lirvo", "/home/\xC3\xBC\xC3\xA7/Videos"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedEnvironment environment;
        environment.set("HOME", c.home);
        environment.set("XDG_CONFIG_HOME", c.config);
        environment.set("XDG_STATE_HOME", c.state);
        environment.set("XDG_CACHE_HOME", c.cache);
        environment.set("XDG_VIDEOS_DIR", c.videos);
        // The other system's folders mean nothing here.
        environment.set("USERPROFILE", "/p");
        environment.set("APPDATA", "/roam");
        environment.set("LOCALAPPDATA", "/local");
        EXPECT_EQ(homeDir().getPath(), c.home_);
        EXPECT_EQ(appDataDir().getPath(), c.appData);
        EXPECT_EQ(stateDir().getPath(), c.state_);
        // Logs have no folder of their own: they share the state folder, hence the same expected
        // value twice.
        EXPECT_EQ(logsDir().getPath(), c.state_);
        EXPECT_EQ(cacheDir().getPath(), c.cache_);
        // Unlike the folders above, the videos folder gets no "lirvo" added: "/v" stays "/v".
        EXPECT_EQ(videosDir().getPath(), c.videos_);
    }
}

TEST(UserFolders, TheVideosFolderComesFromUserDirsWhenTheVariableIsAbsent)
{
    const struct {
        const char* name;
        const char* file;
        std::string videos;
    } cases[] = {
        {"under the home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Filmler\"\n", "/Filmler"},
        {"absolute, indented, with CRLF", "  XDG_VIDEOS_DIR=\"/media/films\"\r\n", "!/media/films"},
        {"the last line holds", "XDG_VIDEOS_DIR=\"$HOME/one\"\nXDG_VIDEOS_DIR=\"$HOME/two\"\n", "/two"},
        {"relative is not a value", "XDG_VIDEOS_DIR=\"Movies\"\n", "/Videos"},
        {"commented out", "# XDG_VIDEOS_DIR=\"$HOME/Movies\"\n", "/Videos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lirvo::testing::ScratchFolder home;
        home.write(".config/user-dirs.dirs", c.file);
        testing::ScopedEnvironment environment;
        environment.set("HOME", home.path().string());
        // With this unset, the configuration folder is .config under the scratch home, where
        // user-dirs.dirs was just written. An inherited value would lead the lookup to another
        // file.
        environment.set("XDG_CONFIG_HOME", std::nullopt);
        environment.set("XDG_VIDEOS_DIR", std::nullopt);
        // "!" marks an absolute path; the others are under the home.
        EXPECT_EQ(videosDir().getPath(), c.videos[0] == '!' ? c.videos.substr(1) : home.path().string() + c.videos);
        // The file is still in place, so this shows that the variable wins over it, and that the
        // answer is worked out anew on a later call in the same process.
        environment.set("XDG_VIDEOS_DIR", "/from/the/variable");
        EXPECT_EQ(videosDir().getPath(), "/from/the/variable");
    }
}

TEST(UserFolders, WithoutAnyHomeTheTemporaryFolderServesAndNothingThrows)
{
    testing::ScopedEnvironment environment;
    // An empty HOME counts as no home at all, which leaves TMPDIR to decide. A TMPDIR that is not
    // a folder is passed over for /tmp.
    environment.set("HOME", "");
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("XDG_VIDEOS_DIR", std::nullopt);
    environment.set("TMPDIR", "/definitely/not/a/folder");
    EXPECT_EQ(homeDir().getPath(), "/tmp");
    EXPECT_EQ(videosDir().getPath(), "/tmp/Videos");
    // The root is a folder that exists, so it is accepted, and its only slash must survive:
    // trimming it as a trailing one would leave an empty path.
    environment.set("TMPDIR", "/");
    EXPECT_EQ(homeDir().getPath(), "/");
}

// A scratch home whose XDG folders are the defaults under it.
class OldUserFolder : public ::testing::Test {
protected:
    // Inherited XDG values would send the moved files outside the scratch home, and the paths the
    // tests read under .config, .local/state and .cache would not exist.
    void SetUp() override
    {
        environment.set("HOME", home.path().string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            environment.set(name, std::nullopt);
    }
    std::string text(const std::string& relative) const { return lirvo::testing::readText(home.file(relative)); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(home.path() / relative); }

    // Declared before the environment and therefore destroyed after it: HOME names an existing
    // folder for as long as the environment object lives.
    lirvo::testing::ScratchFolder home;
    testing::ScopedEnvironment environment;
};

TEST_F(OldUserFolder, EachFileMovesToItsNewPlaceOnceAndTheEmptyFolderGoes)
{
    home.write("Lirvo/Preferences.json", "{\"language\": \"tr\"}");
    home.write("Lirvo/Workspaces/Colour.json", "colour");
    home.write("Lirvo/Logs/Lirvo.log", "old log");
    home.write("Lirvo/Logs/crash-1.dmp", "dump");
    // The name holds one real backslash, an ordinary character in a POSIX file name. It must
    // arrive unchanged and not be taken for a folder separator.
    home.write("Lirvo/Autosave/Take 1\\2.lirvo", "autosave");
    home.write("Lirvo/Cache/Proxies/a.mov", "proxy");
    const std::vector<std::string> lines = moveOldUserFolder();
    EXPECT_EQ(lines.size(), 6u);
    for (const std::string& line : lines)
        EXPECT_TRUE(line.starts_with("Moved '" + home.path().string() + "/Lirvo/")) << line;
    EXPECT_EQ(text(".config/lirvo/Preferences.json"), "{\"language\": \"tr\"}");
    EXPECT_EQ(text(".config/lirvo/Workspaces/Colour.json"), "colour");
    // Files in Logs lose that level, since logs lie directly in the state folder, whereas
    // Autosave, Workspaces and Proxies keep theirs.
    EXPECT_EQ(text(".local/state/lirvo/Lirvo.log"), "old log");
    EXPECT_EQ(text(".local/state/lirvo/crash-1.dmp"), "dump");
    EXPECT_EQ(text(".local/state/lirvo/Autosave/Take 1\\2.lirvo"), "autosave");
    EXPECT_EQ(text(".cache/lirvo/Proxies/a.mov"), "proxy");
    EXPECT_FALSE(exists("Lirvo"));

    // Once: an old folder that turns up again is left alone.
    home.write("Lirvo/Preferences.json", "again");
    EXPECT_TRUE(moveOldUserFolder().empty());
    EXPECT_EQ(text("Lirvo/Preferences.json"), "again");
    EXPECT_EQ(text(".config/lirvo/Preferences.json"), "{\"language\": \"tr\"}");
}

TEST_F(OldUserFolder, AFileWhoseNewPlaceIsTakenStaysAndNothingIsLost)
{
    home.write("Lirvo/Logs/Lirvo.log", "old log");
    home.write("Lirvo/Autosave/a.lirvo", "old autosave");
    home.write(".local/state/lirvo/Lirvo.log", "newer log");
    const std::vector<std::string> lines = moveOldUserFolder();
    // An assertion that ends the test, because the lines are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Moved ")) << lines[0];
    // The kept file is reported after the moved one, and its line begins with the new place that
    // was taken, not with the old path.
    EXPECT_TRUE(lines[1].starts_with("Kept '" + home.path().string() + "/.local/state/lirvo/Lirvo.log'")) << lines[1];
    EXPECT_EQ(text(".local/state/lirvo/Lirvo.log"), "newer log");
    EXPECT_EQ(text("Lirvo/Logs/Lirvo.log"), "old log");
    EXPECT_EQ(text(".local/state/lirvo/Autosave/a.lirvo"), "old autosave");
    EXPECT_FALSE(exists("Lirvo/Autosave"));
    // Neither old file belongs in the configuration folder, so it exists here only because the
    // move made it.
    EXPECT_TRUE(exists(".config/lirvo"));
}

TEST_F(OldUserFolder, NoOldFolderMakesNothing)
{
    EXPECT_TRUE(moveOldUserFolder().empty());
    // Not even an empty new folder may appear when there was nothing to move.
    EXPECT_TRUE(home.names().empty());
}

// The child leaves through _exit, which skips exit handlers and the flushing of buffers copied
// from the test program. It then stays a zombie until the parent waits for it. A failed fork
// returns -1, which the caller has to check.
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
    // The command name stands in parentheses and may itself contain spaces or a closing one, so
    // the last one is sought. In "42 (a) b) Z 1" the letter two places after it is Z. A process
    // that is gone gives an empty text and so '\0'.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

TEST(ProcessAlive, AnswersForOwnForeignEndedAndImpossibleIds)
{
    EXPECT_EQ(currentProcessId(), static_cast<std::int64_t>(::getpid()));
    EXPECT_TRUE(isProcessAlive(currentProcessId()));
    EXPECT_TRUE(isProcessAlive(1)); // init: another user's process, refused for signals but running

    // To kill(), 0 means the caller's process group and -1 every process it may signal, so a probe
    // handing them on could succeed. Cut to 32 bits, the smallest value becomes 0 and the largest
    // -1.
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
    // Waits at most 500 times 10 ms, about five seconds, for the child to end; the assertion below
    // tells a timeout from a wrong answer.
    for (int i = 0; i < 500 && stateOf(child) != 'Z'; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(stateOf(child), 'Z');
    // A zombie still holds its id and accepts signal 0, so a signal probe alone would call it
    // alive.
    EXPECT_FALSE(isProcessAlive(child));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(isProcessAlive(child));
}

} // namespace
} // namespace lirvo
