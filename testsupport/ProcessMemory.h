#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lirvo::testing {

// A line of the process's status in megabytes: "VmRSS:" its resident memory now, "VmHWM:" its peak.
inline double statusMegabytes(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0.0;
    char line[256];
    double kilobytes = 0.0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            kilobytes = std::atof(line + std::strlen(field));
    std::fclose(status);
    return kilobytes / 1024.0;
}

} // namespace lirvo::testing
