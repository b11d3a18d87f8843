#pragma once

#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

// Movies made by ffmpeg from seeded scripts. Each test runs in a process of its own, so a movie is kept
// in the temporary folder under a name drawn from the commands that make it, and made only once.
namespace lirvo::testing {

inline std::uint64_t fixtureHash(const std::vector<std::vector<std::string>>& commands)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const auto& command : commands)
        for (const std::string& word : command) {
            for (const char c : word + '\x1f') {
                hash ^= std::uint8_t(c);
                hash *= 1099511628211ull;
            }
        }
    return hash;
}

// Runs the commands with "{out}" in their words replaced by a temporary file and "{dir}" by the fixture
// folder, then moves that file into place. Empty when a command fails or ffmpeg is missing.
inline std::string cachedMovie(const std::string& name, const std::vector<std::vector<std::string>>& commands)
{
    if (!programAvailable("ffmpeg"))
        return {};
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lirvo-analysis-fixtures";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fixtureHash(commands)));
    const std::filesystem::path target = folder / (std::string(hex) + "-" + name);
    if (std::filesystem::exists(target))
        return target.string();
    const std::string scratch = (folder / (std::string(hex) + "-" + std::to_string(::getpid()) + ".part-" + name)).string();
    for (std::vector<std::string> command : commands) {
        for (std::string& word : command) {
            for (std::size_t at; (at = word.find("{out}")) != std::string::npos;)
                word.replace(at, 5, scratch);
            for (std::size_t at; (at = word.find("{dir}")) != std::string::npos;)
                word.replace(at, 5, folder.string());
        }
        const ProcessResult result = runProcess(command);
        if (result.exitCode != 0) {
            std::filesystem::remove(scratch, ignored);
            return {};
        }
    }
    std::filesystem::rename(scratch, target, ignored);
    // Side files the commands wrote beside the movie ("{out}.cmd" and the like) are not kept.
    const std::string prefix = std::filesystem::path(scratch).filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove(entry.path(), ignored);
    return std::filesystem::exists(target) ? target.string() : std::string();
}

} // namespace lirvo::testing
