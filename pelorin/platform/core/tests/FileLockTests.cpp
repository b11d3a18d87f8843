#include "pelorin/platform/core/FileLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace pelorin::platform {
namespace {

// A second holder waits as long as it was told and then goes on without the lock, so that a holder that
// is stopped cannot stop it too; once the first lets go, the next takes it.
TEST(FileLock, AHeldLockIsWaitedForAWhileThenPassedAndTakenOnceFree)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("file-lock-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "state.lock").string();
    std::optional<FileLock> first(std::in_place, path, 0);
    ASSERT_TRUE(first->isHeld());
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        const FileLock second(path, 30);
        EXPECT_FALSE(second.isHeld());
    }
    first.reset();
    const FileLock third(path, 0);
    EXPECT_TRUE(third.isHeld());

    // Nowhere to make the file: no lock, and no wait for one.
    const FileLock nowhere((folder / "missing" / "state.lock").string(), 1000);
    EXPECT_FALSE(nowhere.isHeld());
    // Never through a link planted at the path.
    std::filesystem::create_symlink(folder / "elsewhere", folder / "linked.lock");
    const FileLock linked((folder / "linked.lock").string(), 0);
    EXPECT_FALSE(linked.isHeld());
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace pelorin::platform
