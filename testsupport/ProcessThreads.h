#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace lirvo::testing {

// How many threads of the process `pid` ("self" for this one) have a name starting with `prefix`;
// every thread with an empty prefix. llvmpipe names its rasteriser threads "llvmpipe-N".
inline int threadsNamed(const std::string& prefix, const std::string& pid = "self")
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
        std::ifstream in(entry.path() / "comm");
        std::string name;
        std::getline(in, name);
        count += name.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

} // namespace lirvo::testing
