#include "base/SettingsFileAside.h"

#include "base/Log.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace lirvo {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::ScratchFolder;

const auto kNeverReadable = [](std::string_view) { return false; };

std::string copyName(const std::string& path, int number)
{
    return number == 1 ? path + ".unreadable" : path + ".unreadable-" + std::to_string(number);
}

// With every name taken by earlier copies, a newly damaged file still goes aside: the copy written longest
// ago makes room, and the log says so.
TEST(SettingsFileAside, WithEveryNameTakenTheOldestCopyMakesRoom)
{
    ScratchFolder folder;
    const std::string path = folder.file("Preferences.json").getPath();
    const auto now = fs::last_write_time(folder.path());
    for (int number = 1; number <= 100; ++number) {
        folder.write(fs::path(copyName(path, number)).filename().string(), "copy " + std::to_string(number));
        // Copy 37 is the oldest, copy 80 the next.
        const int age = number == 37 ? 1000 : number == 80 ? 900 : 100 - number;
        fs::last_write_time(copyName(path, number), now - std::chrono::hours(age));
    }
    initLog(folder.file("aside.log"));
    for (const auto& [damage, into] : {std::pair("first damage", 37), std::pair("second damage", 80)}) {
        SCOPED_TRACE(damage);
        folder.write("Preferences.json", damage);
        keepUnreadableSettingsAside(pelorin::File(path), 1024, kNeverReadable);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(readText(pelorin::File(copyName(path, into))), damage);
    }
    closeLog();
    EXPECT_EQ(readText(pelorin::File(copyName(path, 36))), "copy 36");
    EXPECT_FALSE(fs::exists(copyName(path, 101)));
    const std::string log = readText(folder.file("aside.log"));
    EXPECT_NE(log.find("Settings: " + path + " could not be read; kept as " + copyName(path, 37)
                       + " in place of the oldest of 100 copies"),
              std::string::npos)
        << log;
}

// Through a link the damaged file at the end of the chain goes aside in its own folder and the link
// stays. A link the save cannot follow (a loop, into a missing folder) or that leads to a file not made
// yet loses nothing: it is left as it is.
TEST(SettingsFileAside, LinksStayAndOnlyADamagedFileBehindThemGoesAside)
{
    struct Case {
        const char* what;
        const char* target;
        const char* keptAs; // what goes aside, relative to the folder; null when nothing does
    };
    const Case cases[] = {
        {"to a file not made yet", "dots/Preferences.json", nullptr},
        {"into a folder that does not exist", "gone/Preferences.json", nullptr},
        {"to itself", "Preferences.json", nullptr},
        {"to a damaged file", "dots/damaged.json", "dots/damaged.json.unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        folder.write("dots/damaged.json", "{,");
        const std::string path = folder.file("Preferences.json").getPath();
        fs::create_symlink(c.target, path);
        keepUnreadableSettingsAside(pelorin::File(path), 1024, kNeverReadable);
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path).string(), c.target);
        EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".unreadable")));
        if (c.keptAs != nullptr) {
            EXPECT_EQ(readText(folder.file(c.keptAs)), "{,");
            EXPECT_FALSE(fs::exists(folder.path() / "dots/damaged.json"));
        } else {
            EXPECT_EQ(readText(folder.file("dots/damaged.json")), "{,");
        }
    }
}

} // namespace
} // namespace lirvo
