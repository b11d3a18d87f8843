#pragma once

#include <fstream>
#include <string>

namespace lirvo::testing {

// What this process has read so far through read calls of every kind (files, pipes, sockets), on all its
// threads, from /proc/self/io: a measure of how much a piece of work read that the machine's load does
// not change. -1 where the kernel does not say.
struct ProcessReads {
    long long bytes = -1;
    long long calls = -1;
};

inline ProcessReads processReads()
{
    ProcessReads reads;
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("rchar: ", 0) == 0)
            reads.bytes = std::stoll(line.substr(7));
        else if (line.rfind("syscr: ", 0) == 0)
            reads.calls = std::stoll(line.substr(7));
    }
    return reads;
}

} // namespace lirvo::testing
