/*
 * Opens the five FFmpeg libraries at run time, checks each one's major version and fills a table
 * of function pointers. loadFrom() makes one whole attempt and stops at the first library or
 * function that fails. processLoad() runs it once and keeps the result, which api(),
 * isAvailable(), loadFailure() and errorText() all read, so whichever is called first triggers the
 * load and a failed load is not tried again. An override from useLibrariesForTesting() therefore
 * has to be in place before the first of those calls.
 */
#include "pelorin/platform/ffmpeg/FfmpegLibrary.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <mutex>

namespace pelorin::ffmpeg {
namespace {

// Also the load order: each library comes after the ones it links to, so the dynamic linker finds
// those already loaded even when they lie in a folder it does not search.
enum Lib { avutil, swresample, swscale, avcodec, avformat, libCount };

struct Expected {
    Lib lib;
    const char* soname;
    const char* versionFunction;
    unsigned major;
};
// Rows must follow the order of Lib: loadFrom() stores handles by row, and the binding macro reads
// them by Lib value. With headers of major version 60, the avcodec row asks for libavcodec.so.60.
constexpr std::array<Expected, libCount> kLibraries{{
    {avutil, "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), "avutil_version", LIBAVUTIL_VERSION_MAJOR},
    {swresample, "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), "swresample_version",
     LIBSWRESAMPLE_VERSION_MAJOR},
    {swscale, "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), "swscale_version", LIBSWSCALE_VERSION_MAJOR},
    {avcodec, "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), "avcodec_version", LIBAVCODEC_VERSION_MAJOR},
    {avformat, "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), "avformat_version",
     LIBAVFORMAT_VERSION_MAJOR},
}};

// The table's types come from the installed headers: a library of another major version would not
// match them, so it is refused before anything else of it is looked up.
bool hasExpectedVersion(void* handle, const std::string& name, const Expected& expected, std::string& failure)
{
    using VersionFunction = unsigned (*)();
    const auto version = reinterpret_cast<VersionFunction>(::dlsym(handle, expected.versionFunction));
    if (!version) {
        failure = name + " has no " + expected.versionFunction;
        return false;
    }
    // The version packs major, minor and micro as major << 16 | minor << 8 | micro: 3933028 is
    // 60.3.100 and gives 60. Minor versions may differ; a function missing from an older one is
    // caught at binding.
    const unsigned major = AV_VERSION_MAJOR(version());
    if (major == expected.major)
        return true;
    failure = name + " has version " + std::to_string(major) + ", expected " + std::to_string(expected.major);
    return false;
}

std::string programFolder()
{
    char buffer[PATH_MAX];
    // readlink() writes no terminating zero, so the string below is built from the returned
    // length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    const std::string exe(buffer, std::size_t(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool fileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The libraries stay loaded for the rest of the process: decoders and threads may still refer to them.
void* openLibrary(const std::string& folder, const std::string& name, std::string& failure)
{
    ::dlerror();
    void* handle = nullptr;
    // A library beside the program wins; by name the system's search applies, never the working folder.
    if (!folder.empty() && fileExists(folder + "/" + name))
        handle = ::dlopen((folder + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
    else if (name.find('/') == std::string::npos)
        handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Null when dlopen() was not tried at all: the name holds a slash and no such file lies in
        // the folder.
        const char* why = ::dlerror();
        failure = name + " not found next to the program (error " + (why ? why : "no such file") + ")";
    }
    return handle;
}

} // namespace

const std::vector<std::string>& libraryNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const auto& lib : kLibraries)
            list.emplace_back(lib.soname);
        return list;
    }();
    return names;
}

LoadResult loadFrom(const std::string& folder, const std::vector<std::string>& names)
{
    LoadResult result;
    std::array<void*, libCount> handles{};
    for (std::size_t i = 0; i < kLibraries.size(); ++i) {
        // A list shorter than the table replaces only its first libraries; the rest keep their
        // default names.
        const std::string name = i < names.size() ? names[i] : std::string(kLibraries[i].soname);
        handles[i] = openLibrary(folder, name, result.failure);
        if (!handles[i] || !hasExpectedVersion(handles[i], name, kLibraries[i], result.failure))
            return result;
    }
    // Once a function is missing the remaining rows are skipped, so the failure text names the
    // first one.
    bool complete = true;
#define PELORIN_FFMPEG_BIND(lib, name)                                                                          \
    if (complete) {                                                                                             \
        result.api.name = reinterpret_cast<decltype(&::name)>(::dlsym(handles[lib], #name));                    \
        if (!result.api.name) {                                                                                 \
            result.failure = std::string(#lib) + " has no " #name;                                              \
            complete = false;                                                                                   \
        }                                                                                                       \
    }
    PELORIN_FFMPEG_FUNCTIONS(PELORIN_FFMPEG_BIND)
#undef PELORIN_FFMPEG_BIND
    if (!complete)
        return result;
    result.loaded = true;
    return result;
}

namespace {
struct Override {
    bool set = false;
    std::string folder;
    std::vector<std::string> names;
};
Override& testOverride()
{
    static Override value;
    return value;
}

const LoadResult& processLoad()
{
    // Initialisation of a local static runs once, and other threads calling meanwhile wait for it.
    // The override is read only here, so setting it later changes nothing.
    static const LoadResult result = testOverride().set ? loadFrom(testOverride().folder, testOverride().names)
                                                        : loadFrom(programFolder(), libraryNames());
    return result;
}
} // namespace

void useLibrariesForTesting(const std::string& folder, const std::vector<std::string>& names)
{
    testOverride() = {true, folder, names};
}

const Api* api()
{
    const LoadResult& result = processLoad();
    return result.loaded ? &result.api : nullptr;
}

std::string loadFailure() { return processLoad().failure; }

bool isAvailable() { return api() != nullptr; }

std::string errorText(int code)
{
    const Api* table = api();
    char buffer[64] = {};
    // Without the table, or for a code FFmpeg has no text for, the number itself is given: -2
    // becomes "error -2".
    if (!table || table->av_strerror(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    std::string text = buffer;
    // Past the user's own file size limit (ulimit -f) the system answers as for the disk's largest file.
    rlimit limit {};
    if (code == -EFBIG && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        text += " (past this program's file-size limit of " + std::to_string(limit.rlim_cur) + " bytes, ulimit -f)";
    return text;
}

} // namespace pelorin::ffmpeg
