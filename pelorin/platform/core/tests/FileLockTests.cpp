#include "pelorin/platform/core/FileLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin::platform {
namespace {

class FileLockTest : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string at(const std::string& name) const { return (folder / name).string(); }

    const std::filesystem::path folder = [] {
        const auto made = std::filesystem::temp_directory_path() / ("file-lock-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
};

// A second holder waits as long as it was told and then goes on without the lock, saying so, so that a
// holder that is stopped cannot stop it too; once the first lets go, the next takes it.
TEST_F(FileLockTest, AHeldLockIsWaitedForAWhileThenRefusedAndTakenOnceFree)
{
    const std::string path = at("state.lock");
    std::optional<FileLock> first(std::in_place, path, 0);
    ASSERT_TRUE(first->isHeld());
    EXPECT_EQ(first->failure(), "");
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        const FileLock second(path, 30);
        EXPECT_FALSE(second.isHeld());
        EXPECT_EQ(second.failure(), "another program holds " + path);
    }
    first.reset();
    const FileLock third(path, 0);
    EXPECT_TRUE(third.isHeld());
}

// Whatever another program planted at the path, the lock is never silently off: a link or another file
// that is not a regular one is replaced (a link's target left alone), and what cannot hold a lock is
// refused with the reason, without a wait.
TEST_F(FileLockTest, WhatIsPlantedAtThePathIsReplacedOrRefusedWithTheReason)
{
    std::filesystem::create_symlink(folder / "elsewhere", folder / "dangling.lock");
    std::filesystem::create_symlink(folder / "target", folder / "linked.lock");
    ASSERT_EQ(::mkfifo(at("fifo.lock").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.lock");
    {
        std::FILE* target = std::fopen(at("target").c_str(), "w");
        ASSERT_NE(target, nullptr);
        std::fputs("the user's", target);
        std::fclose(target);
    }
    std::FILE* parent = std::fopen(at("plain").c_str(), "w");
    ASSERT_NE(parent, nullptr);
    std::fclose(parent);

    for (const char* name : {"dangling.lock", "linked.lock", "fifo.lock"}) {
        const FileLock lock(at(name), 0);
        EXPECT_TRUE(lock.isHeld()) << name << ": " << lock.failure();
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / name))) << name;
        // A second one waits for this one, as for any lock.
        EXPECT_FALSE(FileLock(at(name), 0).isHeld()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
    EXPECT_EQ(std::filesystem::file_size(folder / "target"), 10u);

    const struct {
        std::string path, failure;
    } refused[] = {
        {at("folder.lock"), at("folder.lock") + " is a folder"},
        {at("missing/state.lock"), at("missing/state.lock") + ": No such file or directory"},
        {at("plain/state.lock"), at("plain/state.lock") + ": Not a directory"},
    };
    for (const auto& c : refused) {
        const FileLock lock(c.path, 1000);
        EXPECT_FALSE(lock.isHeld()) << c.path;
        EXPECT_EQ(lock.failure(), c.failure);
    }
    // Nothing but the replacements' own files was made, and none of them is left.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"dangling.lock", "fifo.lock", "folder.lock", "linked.lock",
                                                "plain", "target"}));
}

} // namespace
} // namespace pelorin::platform
