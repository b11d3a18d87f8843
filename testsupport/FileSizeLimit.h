#pragma once

#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/resource.h>

namespace lirvo::testing {

// Set in the process runInOwnProcess starts: the one place a file-size limit may be lowered.
inline constexpr const char* kOwnProcessVariable = "LIRVO_TEST_OWN_PROCESS";

inline bool inOwnProcess() { return std::getenv(kOwnProcessVariable) != nullptr; }

// For a test that lowers the file-size limit, which binds every thread of a process: any other thread of
// the test program writing at that moment would fail too. The test program is started again by
// posix_spawn (never forked beside the threads earlier tests left, which could hold a lock for ever), with
// this test alone selected; the test runs whole there and its failures are reported here. Answers true in
// that process, where the test goes on, and false in the test program's own, where the test returns:
//     if (!testing::runInOwnProcess()) return;
inline bool runInOwnProcess()
{
    if (inOwnProcess())
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::error_code error;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    // Neither a report file nor a shard of the caller's: the child runs this one test, quietly.
    const ProcessResult run = runProcess({program, "--gtest_filter=" + name}, {},
                                         {std::string(kOwnProcessVariable) + "=1", "GTEST_OUTPUT=",
                                          "GTEST_TOTAL_SHARDS=1", "GTEST_SHARD_INDEX=0"});
    if (run.exitCode == 0 && run.out.find("[  SKIPPED ] 1 test") != std::string::npos) {
        [&] { GTEST_SKIP() << "skipped in a process of its own:\n" << run.out; }();
        return false;
    }
    EXPECT_EQ(run.exitCode, 0) << "in a process of its own:\n" << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << "the test did not run alone:\n" << run.out;
    return false;
}

// Lowers this process's file-size limit while it lives, with SIGXFSZ ignored, so that a write past the
// limit fails (EFBIG) in place of ending the process: a save that cannot be written whole. Only in a process
// of the test's own (runInOwnProcess); elsewhere it lowers nothing and is not active.
class LoweredFileSizeLimit {
public:
    explicit LoweredFileSizeLimit(rlim_t bytes)
    {
        if (!inOwnProcess() || ::getrlimit(RLIMIT_FSIZE, &previous_) != 0)
            return;
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
        if (!active_)
            std::signal(SIGXFSZ, previousHandler_);
    }
    ~LoweredFileSizeLimit()
    {
        if (!active_)
            return;
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    LoweredFileSizeLimit(const LoweredFileSizeLimit&) = delete;
    LoweredFileSizeLimit& operator=(const LoweredFileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    rlimit previous_ {};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

} // namespace lirvo::testing
