/*
 * Carries a user's files from one old folder into the per-user folders, by listing the whole tree
 * first, then moving file by file and finally clearing out emptied folders. The first part of each
 * relative path picks the destination, and a failed move is reported in the returned lines without
 * stopping the others. It has to run before anything else creates the settings folder, whose
 * existence makes it return at once.
 */
#include "base/OldUserFolder.h"

#include "base/UserFolders.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace lirvo {
namespace {

namespace fs = std::filesystem;

// The new place of a path inside the old folder.
fs::path newPlaceOf(const fs::path& relative)
{
    const std::string top = relative.begin()->string();
    const fs::path rest = relative.lexically_relative(top);
    // A plain file that is itself named "Logs" has "." as its rest and goes with the settings;
    // "Logs/a.log" has "a.log" and goes to logsDir().
    if (rest != "." && !rest.empty()) {
        if (top == "Logs")
            return fs::path(logsDir().getPath()) / rest;
        if (top == "Autosave")
            return fs::path(stateDir().getPath()) / "Autosave" / rest;
        if (top == "Cache")
            return fs::path(cacheDir().getPath()) / rest;
    }
    return fs::path(appDataDir().getPath()) / relative;
}

// Renames, or where the new place is on another file system copies, checks the size and then removes.
bool moveFile(const fs::path& from, const fs::path& to, std::error_code& error)
{
    // A rename replaces an existing file, so the caller checks first that the new place is free.
    fs::rename(from, to, error);
    if (error != std::errc::cross_device_link)
        return !error;
    error.clear();
    if (fs::is_symlink(fs::symlink_status(from, error))) {
        fs::copy_symlink(from, to, error);
    } else if (!error && fs::copy_file(from, to, fs::copy_options::none, error)
               && fs::file_size(from, error) != fs::file_size(to, error)) {
        fs::remove(to, error);
        // Set after the removal, whose success would clear the error and let the source be deleted
        // below.
        error = std::make_error_code(std::errc::io_error);
    }
    if (error)
        return false;
    fs::remove(from, error);
    return !error;
}

} // namespace

std::vector<std::string> moveOldUserFolder()
{
    std::vector<std::string> lines;
    const fs::path old = fs::path(homeDir().getPath()) / "Lirvo";
    const fs::path settings = appDataDir().getPath();
    std::error_code error;
    if (!fs::is_directory(old, error) || fs::exists(fs::symlink_status(settings, error)))
        return lines;
    error.clear();

    std::vector<fs::path> files, folders;
    for (fs::recursive_directory_iterator it(old, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        // The link itself is looked at, so a link to a folder is moved as one entry.
        const fs::file_status status = it->symlink_status(error);
        if (fs::is_directory(status))
            folders.push_back(it->path());
        else if (!error)
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const fs::path to = newPlaceOf(file.lexically_relative(old));
        std::error_code step;
        if (fs::exists(fs::symlink_status(to, step))) {
            lines.push_back(fmt::format("Kept '{}'; the older '{}' stays where it was", to.string(), file.string()));
            continue;
        }
        fs::create_directories(to.parent_path(), step);
        if (!step && moveFile(file, to, step))
            lines.push_back(fmt::format("Moved '{}' to '{}'", file.string(), to.string()));
        else
            lines.push_back(fmt::format("Could not move '{}' to '{}': {}", file.string(), to.string(), step.message()));
    }
    // Deepest first, so that a parent is empty once its children have gone; a folder still holding a file
    // is left alone.
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) { return a > b; });
    // Added after the sort to come last, when its subfolders have been dealt with.
    folders.push_back(old);
    for (const fs::path& folder : folders)
        if (fs::is_empty(folder, error))
            fs::remove(folder, error);
    // Made even when no file went there, since its presence stops the next run.
    fs::create_directories(settings, error);
    return lines;
}

} // namespace lirvo
