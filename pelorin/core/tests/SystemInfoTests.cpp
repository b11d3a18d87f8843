/*
 * Checks SystemInfo in two ways: its parsers get fixed texts with known answers, and its live
 * queries are compared with uname, nproc, /proc and /sys on the machine that runs the test. The
 * live checks use bounds or skip a part where machines and containers differ. The locale test
 * changes variables of the whole process and puts them back at its end.
 */
#include "pelorin/core/SystemInfo.h"
#include "pelorin/core/NumberText.h"
#include "pelorin/core/TextCase.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using pelorin::SystemInfo;

namespace {
// Reads through the stream buffer because /proc files report no useful size. A file that cannot be
// opened gives an empty string.
std::string slurp(const char* path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST(SystemInfoTest, OperatingSystemLine)
{
    struct Case { const char* osRelease; const char* kernel; const char* expected; };
    // PRETTY_NAME wins, then NAME with VERSION, then plain "Linux". Quotes are stripped and
    // escaped ones restored, and an empty kernel release drops the whole parenthesis.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0-18-amd64",
         "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)"},
        {"PRETTY_NAME='Single quoted'\n", "6.1", "Single quoted (kernel 6.1)"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"", "", "Say \"hi\""},
        {"NAME=Fedora\nVERSION=\"39 (Workstation)\"\n", "6.5", "Fedora 39 (Workstation) (kernel 6.5)"},
        {"", "6.5", "Linux (kernel 6.5)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemInfo::operatingSystemNameFrom(c.osRelease, c.kernel), c.expected) << c.osRelease;
    EXPECT_TRUE(SystemInfo::operatingSystemName().find("(kernel ") != std::string::npos);
}

TEST(SystemInfoTest, LanguageAndRegionOfLocaleNames)
{
    struct Case { const char* locale; const char* language; const char* region; };
    // The first '-' or '_' splits the name, and what follows '.' or '@' is dropped. A script
    // therefore stays with the region: "sr-Latn-RS" gives "Latn-RS".
    const Case cases[] = {
        {"en-US", "en", "US"},       {"tr_TR.UTF-8", "tr", "TR"}, {"de_DE@euro", "de", "DE"},
        {"fr", "fr", ""},            {"sr-Latn-RS", "sr", "Latn-RS"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemInfo::languageOfLocale(c.locale), c.language) << c.locale;
        EXPECT_EQ(SystemInfo::regionOfLocale(c.locale), c.region) << c.locale;
    }
}

TEST(SystemInfoTest, LocaleVariablesInOrder)
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // An empty optional marks a variable that was unset, which is restored differently from one
    // that was set to an empty text. The values are copied before unsetenv, since getenv's pointer
    // does not outlive the change.
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i) {
        if (const char* v = std::getenv(names[i]))
            saved[i] = v;
        ::unsetenv(names[i]);
    }
    // With none of the three variables set, the answer falls back to en and US.
    EXPECT_EQ(SystemInfo::userLanguage(), "en");
    EXPECT_EQ(SystemInfo::userRegion(), "US");
    ::setenv("LANG", "C.UTF-8", 1);
    EXPECT_EQ(SystemInfo::localeName(), "en-US") << "the portable locale names no language";
    ::setenv("LANG", "pt_BR.UTF-8", 1);
    EXPECT_EQ(SystemInfo::userRegion(), "BR");
    ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
    EXPECT_EQ(SystemInfo::userLanguage(), "tr");
    // The checks above are EXPECTs, so a failed one still reaches this loop and later tests see
    // the original environment.
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            ::setenv(names[i], saved[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

TEST(SystemInfoTest, EnvironmentVariables)
{
    ::unsetenv("LIRVO_TEST_UNSET");
    ::setenv("LIRVO_TEST_EMPTY", "", 1);
    ::setenv("LIRVO_TEST_VALUE", "ü value", 1);
    // Unset and empty are different answers: nullopt against an empty string.
    EXPECT_EQ(SystemInfo::environmentVariable("LIRVO_TEST_UNSET"), std::nullopt);
    EXPECT_EQ(SystemInfo::environmentVariable("LIRVO_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(SystemInfo::environmentVariable("LIRVO_TEST_VALUE"), std::optional<std::string>("ü value"));
}

TEST(SystemInfoTest, CpuInfoParsing)
{
    // Processors 0 and 1 share the pair (package 0, core 0) and processor 2 has (1, 0), which
    // makes two cores. Counting core ids alone would give 1, counting processors 3. The speed
    // 2899.998 is rounded, not cut, to 2900.
    const std::string twoPackages = "processor\t: 0\nphysical id\t: 0\ncore id\t\t: 0\ncpu MHz\t\t: 2899.998\n\n"
                                    "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 0\n\n"
                                    "processor\t: 2\nphysical id\t: 1\ncore id\t\t: 0\n\n";
    EXPECT_EQ(SystemInfo::coresInCpuInfo(twoPackages), 2);
    EXPECT_EQ(SystemInfo::speedInCpuInfo(twoPackages), 2900);
    EXPECT_EQ(SystemInfo::coresInCpuInfo("processor : 0\n"), 0);
    EXPECT_EQ(SystemInfo::speedInCpuInfo("cpu MHz : nonsense\n"), 0);
}

// The machine's own answers, checked against what coreutils and the kernel's text files say.
TEST(SystemInfoTest, AgreesWithTheSystemsOwnTools)
{
    using lirvo::testing::runProcess;
    EXPECT_EQ(SystemInfo::cpuArchitecture(), pelorin::trim(runProcess({"uname", "-m"}).out));
    EXPECT_EQ(SystemInfo::operatingSystemName().find(pelorin::trim(runProcess({"uname", "-r"}).out)) == std::string::npos, false);
    const int logical = SystemInfo::cpuCount();
    EXPECT_GE(logical, 1);
    if (lirvo::testing::programAvailable("nproc")) {
        const int all = static_cast<int>(pelorin::getIntValue(pelorin::trim(runProcess({"nproc", "--all"}).out)));
        EXPECT_LE(logical, all);
    }
    const int cores = SystemInfo::physicalCoreCount();
    EXPECT_GE(cores, 1);
    // A process may be confined to fewer logical processors than the machine has cores, so the
    // count listed in cpuinfo is accepted as a bound too.
    EXPECT_LE(cores, std::max(logical, SystemInfo::coresInCpuInfo(slurp("/proc/cpuinfo"))));

    const std::string cpuInfo = slurp("/proc/cpuinfo");
    if (cpuInfo.find("vendor_id") != std::string::npos) {
        EXPECT_NE(cpuInfo.find("vendor_id\t: " + SystemInfo::cpuVendor()), std::string::npos);
        const std::string model = SystemInfo::cpuModel();
        EXPECT_FALSE(model.empty());
        EXPECT_NE(model.front(), ' ');
        // The kernel reports avx2 only when the processor has it and the register state is enabled.
        const std::size_t flags = cpuInfo.find("\nflags");
        // The added space lets " avx2 " match as the last flag as well, and the spaces around it
        // keep longer flag names from matching.
        const std::string flagLine = cpuInfo.substr(flags, cpuInfo.find('\n', flags + 1) - flags) + " ";
        EXPECT_EQ(SystemInfo::hasAVX2(), flagLine.find(" avx2 ") != std::string::npos);
    }
    const std::string memInfo = slurp("/proc/meminfo");
    const std::size_t total = memInfo.find("MemTotal:");
    ASSERT_NE(total, std::string::npos);
    // The 9 is the length of "MemTotal:". The shift rounds down to whole megabytes: 2047 kB would
    // count as 1.
    const std::int64_t kB = pelorin::getIntValue(pelorin::trim(memInfo.substr(total + 9, memInfo.find("kB", total) - total - 9)));
    EXPECT_EQ(SystemInfo::memoryMB(), kB >> 10);
    EXPECT_GE(SystemInfo::cpuSpeedMHz(), 0);
    // The model as the firmware table or the device tree gives it, none where neither exists (containers).
    std::string model;
    // The first source with text wins. Device tree strings end in a zero byte, and passing c_str()
    // drops it.
    for (const char* path : {"/sys/class/dmi/id/product_name", "/proc/device-tree/model"})
        if (model.empty() && std::filesystem::exists(path))
            model = pelorin::trim(slurp(path).c_str());
    EXPECT_EQ(SystemInfo::deviceDescription(), model);
    EXPECT_LE(SystemInfo::deviceManufacturer().size(), 255u);
}
