#include "model/io/OutputPath.h"

#include "model/io/GivenFile.h"
#include "model/io/Translate.h"
#include "pelorin/platform/core/FileSystem.h"

#include <cerrno>

namespace lirvo {

namespace {

// The folder part of an absolute path: "/" for a name at the root.
std::string folderOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// The nearest folder above `folder` that is there. The system answers alike for a folder that is missing
// and for one below a file; the user is told which it is.
std::string nearestExisting(std::string folder)
{
    while (folder.size() > 1 && !pelorin::platform::statusOf(folder, true))
        folder = folderOf(folder);
    return folder;
}

} // namespace

std::optional<std::string> outputPathRefusal(std::string_view path)
{
    if (path.empty())
        return tr("no path given");
    if (path.find('\0') != std::string_view::npos)
        return tr("the path holds a NUL character");
    if (path.front() != '/')
        return tr("not an absolute path");
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const std::string full(path);
    if (name.empty() || name == "." || name == "..")
        return tr("it names a folder, not a file");
    if (const auto status = pelorin::platform::statusOf(full, true); status && status->isFolder)
        return tr("it names a folder, not a file");

    const std::string folder = folderOf(path);
    const auto status = pelorin::platform::statusOf(folder, true);
    if (!status) {
        const std::string existing = nearestExisting(folder);
        const auto found = pelorin::platform::statusOf(existing, true);
        if (found && !found->isFolder)
            return trFormat("{} is a file, not a folder", existing);
        return writeFailureReason(ENOENT);
    }
    if (!status->isFolder)
        return trFormat("{} is a file, not a folder", folder);
    if (const int error = pelorin::platform::folderWriteError(folder); error != 0)
        return writeFailureReason(error);
    return std::nullopt;
}

std::optional<std::string> outputPathError(std::string_view path)
{
    const std::optional<std::string> why = outputPathRefusal(path);
    if (!why)
        return std::nullopt;
    // A NUL would end the message wherever it is handed on as a C string.
    std::string shown;
    for (const char c : path)
        shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
    return fmt::format("{} ({})", trFormat("Could not write file: {}", shown), *why);
}

} // namespace lirvo
