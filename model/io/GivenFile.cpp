#include "model/io/GivenFile.h"

#include "model/io/Translate.h"
#include "pelorin/platform/core/FileSystem.h"

namespace lirvo {

namespace {
constexpr std::size_t kStartBytes = 4096;
}

std::optional<std::string> givenFileRefusal(const pelorin::File& file, std::uint64_t maxBytes)
{
    const std::string& path = file.getPath();
    const auto status = pelorin::platform::statusOf(path, true);
    if (status && !status->isRegular && !status->isFolder)
        return trFormat("Not a regular file: {}", path);
    if (status && status->size > maxBytes)
        return trFormat("File too large: {} (more than {} MB)", path, maxBytes / (1024 * 1024));
    return std::nullopt;
}

GivenFileText readGivenFile(const pelorin::File& file, std::uint64_t maxBytes, const char* cannotOpen,
                            const std::function<bool(std::string_view start)>& plausibleStart)
{
    const std::string& path = file.getPath();
    if (auto refusal = givenFileRefusal(file, maxBytes))
        return {std::nullopt, std::move(*refusal)};
    // Checked again on what is opened, which never blocks: the path may have changed in between.
    bool startRefused = false;
    std::optional<std::string> text =
        pelorin::platform::readRegularFile(path, maxBytes, kStartBytes, plausibleStart, startRefused);
    if (!text)
        return {std::nullopt, trFormat(cannotOpen, path)};
    return {std::move(text), {}, startRefused};
}

} // namespace lirvo
