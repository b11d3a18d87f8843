#include "pelorin/platform/core/ResidentPages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace pelorin::platform {

namespace {

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool writable = true;
    bool wanted = false;
    std::uint64_t anonymousKilobytes = 1; // unknown until the mapping's own line says
    std::uint64_t residentKilobytes = 0;
};

std::uint64_t kilobytesOf(std::string_view line)
{
    const std::size_t colon = line.find(':');
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    std::uint64_t value = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), value);
    return value;
}

// A mapping's header: "start-end perms offset dev inode   path"; false for a field line.
bool parseHeader(std::string_view line, const std::vector<std::string>& canonical, Mapping& mapping)
{
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash == std::string_view::npos || space == std::string_view::npos || dash > space)
        return false;
    std::uintptr_t start = 0, end = 0;
    if (std::from_chars(line.data(), line.data() + dash, start, 16).ptr != line.data() + dash
        || std::from_chars(line.data() + dash + 1, line.data() + space, end, 16).ptr != line.data() + space)
        return false;
    mapping = Mapping{start, end};
    const std::string_view perms = line.substr(space + 1, 4);
    mapping.writable = perms.size() < 2 || perms[1] != '-';
    // The path starts at the first '/' after the five fixed fields.
    const std::size_t slash = line.find('/', space);
    if (slash != std::string_view::npos) {
        const std::string_view path = line.substr(slash);
        for (const std::string& file : canonical)
            if (path == file)
                mapping.wanted = true;
    }
    return true;
}

} // namespace

std::size_t releaseUnchangedFilePages(const std::vector<std::string>& files)
{
    std::vector<std::string> canonical;
    for (const std::string& file : files) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::canonical(file, error);
        if (!error)
            canonical.push_back(path.string());
    }
    if (canonical.empty())
        return 0;
    std::ifstream smaps("/proc/self/smaps");
    std::vector<Mapping> found;
    Mapping current;
    bool open = false;
    const auto close = [&] {
        if (open && current.wanted && !current.writable && current.anonymousKilobytes == 0
            && current.residentKilobytes > 0)
            found.push_back(current);
    };
    for (std::string line; std::getline(smaps, line);) {
        Mapping next;
        if (parseHeader(line, canonical, next)) {
            close();
            current = next;
            open = true;
        } else if (line.starts_with("Anonymous:")) {
            current.anonymousKilobytes = kilobytesOf(line);
        } else if (line.starts_with("Rss:")) {
            current.residentKilobytes = kilobytesOf(line);
        }
    }
    close();
    std::size_t released = 0;
    for (const Mapping& mapping : found)
        // Without write access no page can have changed since it was read: each comes back from the file.
        if (::madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) == 0)
            released += std::size_t(mapping.residentKilobytes) * 1024;
    return released;
}

void returnFreedMemoryPromptly()
{
    static std::once_flag fixed;
    // Large blocks the libraries keep for reuse come from their pools, so mapping the others afresh costs
    // little; a fixed threshold also keeps the arenas' trimming at its default.
    std::call_once(fixed, [] { ::mallopt(M_MMAP_THRESHOLD, int(kPromptlyReturnedBytes)); });
    ::malloc_trim(0);
}

} // namespace pelorin::platform
