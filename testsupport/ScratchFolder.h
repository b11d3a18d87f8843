#pragma once

#include "pelorin/core/File.h"
#include "pelorin/core/Random.h"
#include "pelorin/core/Hex.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lirvo::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path()
                / ("lirvo-test-" + pelorin::toHex(pelorin::Random::forThisThread().next(), 16)))
    {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    pelorin::File file(std::string_view relative = {}) const
    {
        return relative.empty() ? pelorin::File(path_.string()) : pelorin::File((path_ / relative).string());
    }
    // Writes `bytes` at `relative`, creating its folders.
    pelorin::File write(std::string_view relative, std::string_view bytes) const
    {
        const pelorin::File target = file(relative);
        std::filesystem::create_directories(std::filesystem::path(target.getPath()).parent_path());
        target.remove();
        target.appendText(bytes);
        return target;
    }
    // The names of everything directly in the folder, sorted: tests check that no temporary file was left.
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }

private:
    std::filesystem::path path_;
};

inline std::string readText(const pelorin::File& file)
{
    const auto bytes = file.readBytes();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

} // namespace lirvo::testing
