/*
 * Screens the files that a user or an agent names before they are read, and puts a failed write
 * into words. readGivenFile asks givenFileRefusal first, which looks only at the file's status,
 * and then reads through the platform call under the same size limit. A refusal or failure to open
 * comes back as a translated message in the result.
 */
#include "model/io/GivenFile.h"

#include "model/io/Translate.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/core/ProcessControl.h"

#include <cerrno>
#include <system_error>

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
    // The limit itself still passes: with 256 MiB, a file of 268435456 bytes is read and one byte
    // more is refused.
    if (status && status->size > maxBytes)
        return trFormat("File too large: {} (more than {} MB)", path, maxBytes / (1024 * 1024));
    return std::nullopt;
}

std::string writeFailureReason(int errorNumber)
{
    // Zero stands for a call that failed without setting errno, which callers such as
    // writeProjectFile clear beforehand.
    switch (errorNumber) {
    case 0:
        return tr("unknown error");
    case EACCES:
    case EPERM:
        return tr("permission denied");
    case ENOSPC:
        return tr("no space left on the disk");
#ifdef EDQUOT
    case EDQUOT:
        return tr("disk quota exceeded");
#endif
    case EROFS:
        return tr("the disk is read-only");
    case ENOENT:
        return tr("the folder does not exist");
    case EFBIG:
        // The user's own limit (ulimit -f) is theirs to raise; the disk's largest file is not.
        if (const auto limit = pelorin::platform::fileSizeLimit())
            return trFormat("the file would pass this program's file-size limit of {} bytes (ulimit -f)", *limit);
        return tr("the file is too large for the disk");
    default:
        break;
    }
    std::string text = std::generic_category().message(errorNumber);
    // The text ends up inside parentheses after another message, so an ASCII capital is lowered:
    // "Input/output error" becomes "input/output error".
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = char(text[0] - 'A' + 'a');
    return text;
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
    // A refused start still counts as text, so callers that need the whole file must look at
    // startOnly.
    return {std::move(text), {}, startRefused};
}

} // namespace lirvo
