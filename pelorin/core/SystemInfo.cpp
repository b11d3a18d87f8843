/*
 * Answers questions about the machine and the user's environment by reading small kernel and
 * system text files, environment variables and the platform layer. Most answers take two steps: a
 * query fetches the raw text, then a pure function that takes text as its argument parses it, so
 * the parsing rules can be exercised without the real system. Sources are tried in order of
 * preference, and a missing one leads to the next or to a default, an empty string or 0. Nothing
 * is cached or shared between calls, so they may come in any order.
 */
#include "pelorin/core/SystemInfo.h"

#include "pelorin/core/File.h"
#include "pelorin/core/NumberText.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/platform/core/SystemQueries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

namespace pelorin {

namespace {

// System description files are small; these bound what one read may take.
constexpr std::size_t kMaxDescriptionFile = 64 * 1024;
constexpr std::size_t kMaxCpuInfo = 4 * 1024 * 1024; // about 1,000 logical processors' entries
// The firmware's maker text; longer is not a maker name (the same bound as 256 UTF-16 characters).
constexpr std::size_t kMaxManufacturerLength = 255;
constexpr const char* kDefaultLocale = "en-US";

// Kernel and /proc files report a length of 0, so read until the end rather than by the length.
// None when the file cannot be opened or holds more than `maxBytes`.
std::optional<std::string> readSmallText(const char* path, std::size_t maxBytes)
{
    std::FILE* in = File(path).openStdio("rb");
    if (in == nullptr)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        // The cap is tested before appending, so the text never outgrows maxBytes, and a file of
        // exactly maxBytes is still accepted. This one exit serves both outcomes, so the handle is
        // closed once; a nonzero `got` then means the limit was passed.
        if (got == 0 || text.size() + got > maxBytes) {
            std::fclose(in);
            if (got != 0)
                return std::nullopt;
            return text;
        }
        text.append(chunk, got);
    }
}

// Calls `line` with each line's key and value around its first `separator`, both trimmed.
template <typename Visit>
void forEachKeyValue(std::string_view text, char separator, Visit&& line)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view current = text.substr(start, end - start);
        const std::size_t split = current.find(separator);
        // Only the first separator splits, so a value may itself contain more of them. Lines
        // without one are skipped, and a visitor that returns false ends the walk.
        if (split != std::string_view::npos && !line(trim(current.substr(0, split)), trim(current.substr(split + 1))))
            return;
        start = end + 1;
    }
}

// An os-release value: quoted with ' or ", and backslash escapes inside double quotes.
std::string unquoteOsReleaseValue(std::string_view raw)
{
    // The length test keeps a lone quote character from counting as both its own opening and
    // closing quote.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
        const bool doubleQuoted = raw.front() == '"';
        raw = raw.substr(1, raw.size() - 2);
        if (!doubleQuoted)
            return std::string(raw);
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Drops the backslash and keeps the character after it, so a\"b becomes a"b; a
            // backslash in last place has nothing to escape and stays.
            if (raw[i] == '\\' && i + 1 < raw.size())
                ++i;
            value += raw[i];
        }
        return value;
    }
    return std::string(raw);
}

// The whole number in a one-line file, its trailing newline trimmed, or -1 when the file can't be
// read or holds anything else.
int intOfSysFile(const char* path)
{
    const auto text = readSmallText(path, kMaxDescriptionFile);
    return text && isIntegerText(trim(*text)) ? static_cast<int>(getIntValue(trim(*text))) : -1;
}

} // namespace

std::string SystemInfo::operatingSystemNameFrom(std::string_view osRelease, std::string_view kernel)
{
    std::string pretty, name, version;
    forEachKeyValue(osRelease, '=', [&](std::string_view key, std::string_view value) {
        if (key == "PRETTY_NAME")
            pretty = unquoteOsReleaseValue(value);
        else if (key == "NAME")
            name = unquoteOsReleaseValue(value);
        else if (key == "VERSION")
            version = unquoteOsReleaseValue(value);
        // Going on to the end means that the last of any repeated key wins.
        return true;
    });
    // An empty PRETTY_NAME counts as absent. NAME=Foo with VERSION=2 then gives "Foo 2", while a
    // VERSION without a NAME is ignored and gives "Linux".
    if (pretty.empty())
        pretty = name.empty() ? std::string("Linux") : (version.empty() ? name : name + " " + version);
    return kernel.empty() ? pretty : pretty + " (kernel " + std::string(kernel) + ")";
}

std::string SystemInfo::operatingSystemName()
{
    auto osRelease = readSmallText("/etc/os-release", kMaxDescriptionFile);
    if (!osRelease)
        osRelease = readSmallText("/usr/lib/os-release", kMaxDescriptionFile);
    return operatingSystemNameFrom(osRelease.value_or(""), platform::kernelRelease());
}

std::string SystemInfo::deviceManufacturer()
{
    const auto text = readSmallText("/sys/class/dmi/id/sys_vendor", kMaxDescriptionFile);
    if (!text)
        return {};
    std::string vendor = trim(*text);
    // An overlong text is dropped whole rather than cut short.
    return vendor.size() <= kMaxManufacturerLength ? vendor : std::string();
}

std::string SystemInfo::deviceDescription()
{
    // The model from the firmware's table, else (boards without one) from the device tree.
    for (const char* path : {"/sys/class/dmi/id/product_name", "/proc/device-tree/model"}) {
        const auto text = readSmallText(path, kMaxDescriptionFile);
        if (!text)
            continue;
        // Device-tree strings end in a NUL byte, which would otherwise stay in the string. Without
        // one, find returns npos and substr keeps the whole text.
        std::string model = trim(std::string_view(*text).substr(0, text->find('\0')));
        if (!model.empty() && model.size() <= kMaxManufacturerLength)
            return model;
    }
    return {};
}

std::string SystemInfo::localeName()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to nothing counts as unset. The first one with content decides alone:
        // LC_ALL=C gives the default even when LANG names a language.
        if (value == nullptr || *value == '\0')
            continue;
        const std::string name(value);
        // The portable locale names no language at all: the same as having none.
        const std::string language = languageOfLocale(name);
        if (language == "C" || language == "POSIX")
            return kDefaultLocale;
        return name;
    }
    return kDefaultLocale;
}

std::string SystemInfo::languageOfLocale(std::string_view locale)
{
    // "de_DE.UTF-8" gives "de". With no delimiter, find_first_of returns npos, the largest size_t,
    // so min picks the full length.
    return std::string(locale.substr(0, std::min(locale.find_first_of("_-.@"), locale.size())));
}

std::string SystemInfo::regionOfLocale(std::string_view locale)
{
    const std::size_t separator = locale.find_first_of("_-");
    if (separator == std::string_view::npos)
        return {};
    const std::string_view rest = locale.substr(separator + 1);
    // Stops before an encoding or modifier: "de_DE.UTF-8" gives "DE" and "sr_RS@latin" gives "RS".
    return std::string(rest.substr(0, std::min(rest.find_first_of(".@"), rest.size())));
}

std::string SystemInfo::userLanguage() { return languageOfLocale(localeName()); }

std::string SystemInfo::userRegion() { return regionOfLocale(localeName()); }

// hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
int SystemInfo::cpuCount() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

int SystemInfo::coresInCpuInfo(std::string_view cpuInfo)
{
    // Core ids repeat from one package to the next, so the pair identifies a core; the set folds
    // hardware threads of one core into a single entry.
    std::set<std::pair<int, int>> cores;
    // Carried from line to line: "physical id" comes before "core id" in a processor's entry, so
    // each core is paired with the package last seen, or 0 if none was named.
    int package = 0;
    forEachKeyValue(cpuInfo, ':', [&](std::string_view key, std::string_view value) {
        if (key == "physical id")
            package = static_cast<int>(getIntValue(value));
        else if (key == "core id")
            cores.emplace(package, static_cast<int>(getIntValue(value)));
        return true;
    });
    return static_cast<int>(cores.size());
}

int SystemInfo::physicalCoreCount()
{
    std::set<std::pair<int, int>> cores;
    for (const File& cpu : File("/sys/devices/system/cpu").findChildFiles(File::findDirectories, false, "cpu*")) {
        // The pattern also matches directories such as cpufreq and cpuidle; what follows "cpu"
        // must be a number for the entry to be a processor.
        const std::string number = cpu.getFileName().substr(3);
        if (!isIntegerText(number))
            continue;
        const int package = intOfSysFile((cpu.getPath() + "/topology/physical_package_id").c_str());
        const int core = intOfSysFile((cpu.getPath() + "/topology/core_id").c_str());
        // Without a core id the processor can't be placed and is left out. A package of -1 is
        // accepted, so cores whose package is unknown still count, as one group.
        if (core >= 0)
            cores.emplace(package, core);
    }
    int count = static_cast<int>(cores.size());
    if (count == 0)
        count = coresInCpuInfo(readSmallText("/proc/cpuinfo", kMaxCpuInfo).value_or(""));
    // With no topology from either source, every logical processor counts as a core, so the result
    // is at least 1.
    return count > 0 ? count : cpuCount();
}

std::string SystemInfo::cpuArchitecture()
{
    const std::string machine = platform::machineArchitecture();
    return machine.empty() ? std::string("x86_64") : machine;
}

std::string SystemInfo::cpuVendor() { return platform::cpuIdentity().vendor; }

std::string SystemInfo::cpuModel() { return trimStart(platform::cpuIdentity().brand); }

int SystemInfo::speedInCpuInfo(std::string_view cpuInfo)
{
    int mhz = 0;
    forEachKeyValue(cpuInfo, ':', [&](std::string_view key, std::string_view value) {
        if (key != "cpu MHz")
            return true;
        const double parsed = getDoubleValue(value);
        // The range test comes before the conversion, so lround never sees a NaN, an infinity or a
        // value too big for int. "2394.456" gives 2394.
        mhz = std::isfinite(parsed) && parsed > 0 && parsed < 1e6 ? static_cast<int>(std::lround(parsed)) : 0;
        // Stops at the first entry even if its value was rejected; later processors aren't
        // consulted.
        return false;
    });
    return mhz;
}

int SystemInfo::cpuSpeedMHz()
{
    // The rated maximum, like the firmware's nominal clock; a virtual machine often has no cpufreq.
    const int kHz = intOfSysFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    // Both an unreadable file (-1) and a reported 0 fall through to /proc/cpuinfo. The file is in
    // kHz, so 3600000 gives 3600.
    if (kHz > 0)
        return kHz / 1000;
    return speedInCpuInfo(readSmallText("/proc/cpuinfo", kMaxCpuInfo).value_or(""));
}

bool SystemInfo::hasAVX2() { return platform::cpuIdentity().avx2; }

// Shifting by 20 divides by 1,048,576, rounding down.
std::int64_t SystemInfo::memoryMB() { return static_cast<std::int64_t>(platform::totalMemoryBytes() >> 20); }

std::optional<std::string> SystemInfo::environmentVariable(std::string_view name)
{
    // getenv needs a terminated string, which a string_view doesn't promise, hence the temporary
    // copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    // A variable that is set but empty gives an empty string, distinct from nullopt for an unset
    // one. The copy keeps the result valid if the environment changes later.
    return std::string(value);
}

} // namespace pelorin
