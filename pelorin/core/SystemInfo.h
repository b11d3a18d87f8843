#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// Stateless descriptions of the machine and the user's environment; each call asks afresh.
class SystemInfo {
public:
    SystemInfo() = delete;

    // "<PRETTY_NAME of os-release> (kernel <release>)", e.g. "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)".
    static std::string operatingSystemName();
    static std::string deviceManufacturer();
    static std::string deviceDescription();
    static std::string userLanguage();
    static std::string userRegion();
    static int cpuCount();
    static int physicalCoreCount();
    static std::string cpuArchitecture();
    static std::string cpuVendor();
    static std::string cpuModel();
    static int cpuSpeedMHz();
    static bool hasAVX2();
    static std::int64_t memoryMB();
    static std::optional<std::string> environmentVariable(std::string_view name);

    // The pure rules behind the queries above, given the texts the system would supply.
    static std::string operatingSystemNameFrom(std::string_view osRelease, std::string_view kernelRelease);
    static std::string localeName();
    static std::string languageOfLocale(std::string_view localeName);
    static std::string regionOfLocale(std::string_view localeName);
    // Distinct (package, core) pairs in /proc/cpuinfo text; 0 when it names none.
    static int coresInCpuInfo(std::string_view cpuInfo);
    // The first "cpu MHz" of /proc/cpuinfo text, rounded; 0 when there is none.
    static int speedInCpuInfo(std::string_view cpuInfo);
};

} // namespace pelorin
