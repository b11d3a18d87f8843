#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace lirvo::testing {

// What another program does to a file behind the editor's back, each ending with the file's modification
// time at `seconds` (since 1970), so that the time a message names is known.
enum class OtherWrite {
    touched,   // the same bytes, a new time (backup, sync and copy tools)
    rewritten, // new bytes written into the same file
    replaced,  // a new file renamed over it (most editors and sync tools)
};

inline const char* nameOf(OtherWrite how)
{
    switch (how) {
    case OtherWrite::touched: return "touched";
    case OtherWrite::rewritten: return "rewritten";
    case OtherWrite::replaced: return "replaced";
    }
    return "?";
}

inline bool writeWhole(const std::string& path, std::string_view bytes, int flags)
{
    const int fd = ::open(path.c_str(), O_WRONLY | flags, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written;
}

// False when the file could not be changed so.
inline bool writeAsAnotherProgram(OtherWrite how, const std::string& path, std::string_view bytes, std::time_t seconds)
{
    bool done = true;
    if (how == OtherWrite::rewritten) {
        done = writeWhole(path, bytes, O_TRUNC);
    } else if (how == OtherWrite::replaced) {
        const std::string aside = path + ".other-program";
        done = writeWhole(aside, bytes, O_CREAT | O_TRUNC) && std::rename(aside.c_str(), path.c_str()) == 0;
    }
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return done && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

} // namespace lirvo::testing
