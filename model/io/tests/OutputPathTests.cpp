// The one check of a path a file is to be written at, and the reasons a failed write gives.

#include "model/io/GivenFile.h"
#include "model/io/OutputPath.h"
#include "pelorin/platform/core/ProcessControl.h"

#include "testsupport/FileSizeLimit.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lirvo {
namespace {

using namespace std::string_literals;

TEST(OutputPath, EachPathNoFileMayBeWrittenAtIsRefusedWithItsReason)
{
    testing::ScratchFolder folder;
    const std::string root = folder.path().string();
    folder.write("file.txt", "x");
    std::filesystem::create_directory(folder.path() / "sub");
    const struct {
        std::string path;
        std::optional<std::string> refusal; // none: the write may be tried
    } cases[] = {
        {"", "no path given"},
        {"zz", "not an absolute path"},
        {"rel.lirvo", "not an absolute path"},
        {"./rel.lirvo", "not an absolute path"},
        {"~/film.lirvo", "not an absolute path"},
        {root + "/a\0b.lirvo"s, "the path holds a NUL character"},
        {"\0"s, "the path holds a NUL character"},
        {root + "/sub", "it names a folder, not a file"},
        {root + "/sub/", "it names a folder, not a file"},
        {root + "/sub/..", "it names a folder, not a file"},
        {"/", "it names a folder, not a file"},
        {root + "/missing/film.lirvo", "the folder does not exist"},
        {root + "/missing/deeper/film.lirvo", "the folder does not exist"},
        {root + "/file.txt/film.lirvo", root + "/file.txt is a file, not a folder"},
        {root + "/file.txt/deeper/film.lirvo", root + "/file.txt is a file, not a folder"},
        {root + "/film.lirvo", std::nullopt},
        {root + "/file.txt", std::nullopt}, // replacing a file is the writer's own question
        {root + "/sub/film.srt", std::nullopt},
        {root + "//sub/./film.srt", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(outputPathRefusal(c.path), c.refusal);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing")) << "the check makes no folder";
}

TEST(OutputPath, TheMessageNamesThePathAndTheReason)
{
    testing::ScratchFolder folder;
    const std::string missing = folder.path().string() + "/gone/x.edl";
    EXPECT_EQ(outputPathError(missing), "Could not write file: " + missing + " (the folder does not exist)");
    // Shown, not cut: the text after a NUL would be lost where the message becomes a C string.
    EXPECT_EQ(outputPathError("/a\0b.lirvo"s), "Could not write file: /a\\0b.lirvo (the path holds a NUL character)");
    EXPECT_EQ(outputPathError(folder.path().string() + "/x.edl"), std::nullopt);
}

// Root may write into any folder: the read-only one is tried as nobody, in a child of its own.
TEST(OutputPath, AFolderThatMayNotBeWrittenIsRefused)
{
    testing::ScratchFolder folder;
    const std::filesystem::path locked = folder.path() / "locked";
    std::filesystem::create_directory(locked);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const std::string said = outputPathRefusal((locked / "film.lirvo").string()).value_or("allowed");
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(locked.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not drop its rights";
    EXPECT_EQ(said, "permission denied");
}

// EFBIG is the disk's refusal only when no file-size limit of the user's is in force.
TEST(WriteFailureReason, AFileTooLargeSaysWhoseLimitItPassed)
{
    if (!testing::runInOwnProcess())
        return;
    if (!pelorin::platform::fileSizeLimit()) {
        EXPECT_EQ(writeFailureReason(EFBIG), "the file is too large for the disk");
    }
    const testing::LoweredFileSizeLimit limit(16384);
    ASSERT_TRUE(limit.active());
    EXPECT_EQ(writeFailureReason(EFBIG),
              "the file would pass this program's file-size limit of 16384 bytes (ulimit -f)");
}

} // namespace
} // namespace lirvo
