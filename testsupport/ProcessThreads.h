#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace lirvo::testing {

// The names of the threads of the process `pid` ("self" for this one). llvmpipe names its rasteriser
// threads "llvmpipe-N"; a sanitizer's own thread takes the process's name.
inline std::vector<std::string> threadNames(const std::string& pid = "self")
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
        std::ifstream in(entry.path() / "comm");
        std::string name;
        if (std::getline(in, name))
            names.push_back(name);
    }
    return names;
}

// How many threads of the process `pid` have a name starting with `prefix`.
inline int threadsNamed(const std::string& prefix, const std::string& pid = "self")
{
    int count = 0;
    for (const std::string& name : threadNames(pid))
        count += name.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

} // namespace lirvo::testing
