/*
 * Holds the build's identity as fixed strings and joins it with facts about the machine, asked
 * from SystemInfo, into a text of labelled lines.
 */
#include "base/BuildInfo.h"

#include "pelorin/core/SystemInfo.h"

#include <fmt/format.h>

namespace lirvo {

// These return string literals: the pointers stay valid for the whole run and must not be freed.
const char* appVersion() { return "0.1.12"; }
const char* buildNumber() { return "5088160"; }
const char* buildDate() { return "Dec 18 2026"; }

std::string systemSummary()
{
    using pelorin::SystemInfo;
    std::string summary = fmt::format("Lirvo {} {} ({})\n", appVersion(), buildNumber(), buildDate());
    summary += fmt::format("OS: {} ({})\n", SystemInfo::operatingSystemName(), "64-bit");
    summary += fmt::format("CPU: {} {} ({}), {} cores / {} threads, {} MHz, AVX2 {}\n", SystemInfo::cpuVendor(),
                           SystemInfo::cpuModel(), SystemInfo::cpuArchitecture(), SystemInfo::physicalCoreCount(),
                           SystemInfo::cpuCount(), SystemInfo::cpuSpeedMHz(), SystemInfo::hasAVX2() ? "yes" : "no");
    summary += fmt::format("RAM: {} MB\n", SystemInfo::memoryMB());
    // Containers and some virtual machines have no firmware table to name the machine.
    std::string device = SystemInfo::deviceManufacturer();
    // The blank goes in when there is a maker to separate from, so a model alone does not start
    // with one. If both are empty, the line below says "unknown".
    if (const std::string model = SystemInfo::deviceDescription(); !model.empty())
        device += (device.empty() ? "" : " ") + model;
    summary += fmt::format("Device: {}\n", device.empty() ? "unknown" : device);
    summary += fmt::format("Language: {}-{}\n", SystemInfo::userLanguage(), SystemInfo::userRegion());
    return summary;
}

} // namespace lirvo
