// The codec libraries' ThreadSanitizer suppressions drop what happens inside the libraries and nothing of
// ours: races planted by a child built with ThreadSanitizer, whose report is read here.

#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lirvo::testing::runProcess;

TEST(CodecLibrarySuppressions, OurRacesAroundTheLibraryReportAndTheLibrarysOwnDoNot)
{
    const struct {
        const char* mode;
        const char* report; // the report's first line, or null for none
        const char* ours;   // a frame of ours the report names
    } cases[] = {
        // A free callback that av_buffer_unref runs writes what another thread reads without a lock.
        {"callback-write", "WARNING: ThreadSanitizer: data race", "handBack"},
        // ... or frees what another thread still reads.
        {"callback-free", "WARNING: ThreadSanitizer: heap-use-after-free", "freeBack"},
        {"library", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto run = runProcess({PLANTED_RACES, c.mode}, {}, {"TSAN_OPTIONS=halt_on_error=0:exitcode=66"});
        if (run.exitCode == 77)
            GTEST_SKIP() << run.err;
        if (run.err.find("FATAL: ThreadSanitizer") != std::string::npos)
            GTEST_SKIP() << "ThreadSanitizer cannot run here: " << run.err.substr(0, 300);
        EXPECT_NE(run.out.find(std::string("planted ") + c.mode), std::string::npos) << run.out << run.err;
        if (!c.report) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.err.find("ThreadSanitizer"), std::string::npos) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 66) << run.err;
        const auto at = run.err.find(c.report);
        ASSERT_NE(at, std::string::npos) << run.err;
        // The writing side is our callback, run from inside the library.
        const std::string report = run.err.substr(at);
        EXPECT_NE(report.find(c.ours), std::string::npos) << report;
        EXPECT_NE(report.find("av_buffer_unref"), std::string::npos) << report;
    }
}

} // namespace
