#pragma once

// Running a test where it can be limited or starved: again in a fresh child process, or against a small
// file system of its own. Header-only, as it needs GoogleTest, which the helper library does not link.

#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace lirvo::testing {

// ThreadSanitizer multiplies both time and resident memory: children that measure memory skip under it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// The current test runs again in a fresh copy of this binary, marked by the environment variable
// `marker`, so that its process can be limited or measured. Returns true in that child; in the parent
// it checks that the child passed and returns false.
inline bool inFreshChild(const char* marker)
{
    if (std::getenv(marker) != nullptr)
        return true;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto child = runProcess(
        {"/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()}, {},
        {std::string(marker) + "=1", "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0"});
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    return false;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmSize"); -1 when it is missing.
inline std::int64_t statusKiB(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// A tmpfs of `size` (as mount takes it, "64k") mounted at `folder` for the object's life; mounted() is
// false where this process may not mount.
class SmallTmpfs {
public:
    SmallTmpfs(const std::filesystem::path& folder, const std::string& size) : path_(folder.string())
    {
        std::filesystem::create_directories(folder);
        mounted_ = programAvailable("mount")
            && runProcess({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", path_}).exitCode == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_)
            runProcess({"umount", path_});
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

} // namespace lirvo::testing
