#pragma once

#include <cstddef>
#include <cstdint>
#include <signal.h>
#include <ucontext.h>

// The dump a crash leaves: a minimal ELF core file that gdb and readelf read. It holds the crashing
// thread's registers and signal, the auxiliary vector, the file mappings and that thread's stack, and
// nothing else: no heap, and never the argument and environment block (users send dumps with their
// reports, and the environment carries API keys). Everything here is async-signal-safe except
// prepareCoreDump, which runs at install.
namespace lirvo::crash {

struct Mapping {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t fileOffset;
    bool readable;
    const char* path; // into the mappings' text buffer; "" for anonymous memory
};

// The process's mappings as /proc/self/maps lists them, read into static storage; bounded, so a process
// with very many mappings loses the last ones.
struct Mappings {
    static constexpr std::size_t kMaxMappings = 8192;
    Mapping entries[kMaxMappings];
    std::size_t count;
};

struct ModuleAddress {
    const char* path;    // "" when no file mapping holds the address
    std::uint64_t offset; // from the module's load address (the address itself for a fixed-address executable)
};

// Reads the auxiliary vector and the bounds of the argument and environment block.
void prepareCoreDump();

Mappings& readOwnMappings();
ModuleAddress moduleContaining(const Mappings& maps, std::uint64_t address);

// True only when every byte reached the file.
bool writeCoreDump(int descriptor, int signalNumber, const siginfo_t& info, const ucontext_t& context,
                   const Mappings& maps, std::uint64_t threadId);

} // namespace lirvo::crash
