/*
 * Checks the build identity strings and the six-line system summary, partly against fixed shapes
 * and partly against the kernel's own text under /proc. Each summary test calls systemSummary
 * itself, so the locale test can change the environment first and see the last line follow.
 * Expected memory and AVX2 values are worked out here from the raw kernel text.
 */
#include "base/BuildInfo.h"

#include "base/tests/ScopedEnvironment.h"
#include "testsupport/Process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace lirvo {
namespace {

// Reads the stream to its end instead of asking for a size, since files under /proc report a size
// of zero. A file that cannot be opened gives an empty string.
std::string fileText(const char* path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BuildInfo, IdentityIsFixedAtBuildTime)
{
    EXPECT_STREQ(appVersion(), "0.1.12");
    EXPECT_TRUE(std::regex_match(buildNumber(), std::regex(R"(\d+)")));
    // Takes a single space before the day, so a day padded to two columns, as __DATE__ pads the
    // 1st to the 9th, does not match.
    EXPECT_TRUE(std::regex_match(buildDate(), std::regex(R"([A-Z][a-z]{2} \d{1,2} \d{4})")));
}

TEST(SystemSummary, HasSixLinesInTheirShapes)
{
    const std::string summary = systemSummary();
    const std::vector<std::string> lines = testing::splitLines(summary);
    ASSERT_EQ(lines.size(), 6u);
    ASSERT_EQ(summary.back(), '\n');
    EXPECT_EQ(lines[0], fmt::format("Lirvo {} {} ({})", appVersion(), buildNumber(), buildDate()));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(OS: .+ \(64-bit\))"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(CPU: .* \(x86_64\), \d+ cores / \d+ threads, \d+ MHz, AVX2 (yes|no))")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(RAM: \d+ MB)"))) << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(Device: \S(.*\S)?)"))) << lines[4];
}

TEST(SystemSummary, MemoryAndAvx2AsProcSaysThem)
{
    const std::string summary = systemSummary();
    std::smatch total;
    const std::string meminfo = fileText("/proc/meminfo");
    ASSERT_TRUE(std::regex_search(meminfo, total, std::regex(R"(MemTotal:\s+(\d+) kB)")));
    // Whole division drops the remainder: 16318480 kB must read as 15936 MB.
    EXPECT_NE(summary.find(fmt::format("RAM: {} MB\n", std::stoll(total[1]) / 1024)), std::string::npos);
    const std::string cpuinfo = fileText("/proc/cpuinfo");
    // The first processor's flags line. The + 1 steps over the newline the match begins with, and
    // the added space lets avx2 match even as the last flag.
    const std::string flags = cpuinfo.substr(cpuinfo.find("\nflags"), cpuinfo.find('\n', cpuinfo.find("\nflags") + 1) - cpuinfo.find("\nflags")) + " ";
    // The kernel lists avx2 only when it also saves the registers' state.
    const bool avx2 = flags.find(" avx2 ") != std::string::npos;
    EXPECT_NE(summary.find(avx2 ? ", AVX2 yes\n" : ", AVX2 no\n"), std::string::npos);
}

TEST(SystemSummary, LanguageLineFollowsTheLocale)
{
    const struct {
        const char* lang;
        const char* line;
    } cases[] = {
        {"tr_TR.UTF-8", "Language: tr-TR\n"},
        {"de", "Language: de-\n"},
        {"pt_BR@euro", "Language: pt-BR\n"},
        {"C", "Language: en-US\n"},
        {"", "Language: en-US\n"},
    };
    for (const auto& c : cases) {
        testing::ScopedEnvironment environment;
        // LC_ALL and LC_MESSAGES take precedence over LANG, so both are unset to let LANG decide.
        environment.set("LC_ALL", std::nullopt);
        environment.set("LC_MESSAGES", std::nullopt);
        environment.set("LANG", c.lang);
        EXPECT_TRUE(systemSummary().ends_with(c.line)) << c.lang;
    }
}

} // namespace
} // namespace lirvo
