#include "model/io/ProjectFile.h"

#include "model/io/GivenFile.h"
#include "model/io/ProjectFileSequence.h"
#include "model/io/Translate.h"

#include <cerrno>
#include <limits>
#include <string_view>

namespace lirvo {

std::optional<std::string> writeProjectFile(const pelorin::File& target, const Project& project, int* failure)
{
    if (failure != nullptr)
        *failure = 0;
    // The rename would put a regular file in the place of a FIFO or a device: refused as the reader refuses it.
    if (auto refusal = givenFileRefusal(target, std::numeric_limits<std::uint64_t>::max()))
        return refusal;
    const std::string text = projectToJson(project);
    pelorin::TempFile temp(target);
    const auto failed = [&](int error) {
        if (failure != nullptr)
            *failure = error;
        return fmt::format("{} ({})", trFormat("Could not write file: {}", target.getPath()), writeFailureReason(error));
    };
    // errno still holds the failing call's error: the close that follows a failed write leaves it, and the
    // partial file goes only with `temp`.
    errno = 0;
    if (!temp.write(text.data(), text.size()))
        return failed(errno);
    errno = 0;
    if (!temp.replaceTarget())
        return failed(errno);
    return std::nullopt;
}

projectfile::ReadResult<Project> readProjectFile(const pelorin::File& file)
{
    // A project is a JSON object: whatever starts otherwise fails at its first byte, read or not.
    const auto startsAnObject = [](std::string_view start) {
        if (start.starts_with("\xEF\xBB\xBF"))
            start.remove_prefix(3);
        const std::size_t first = start.find_first_not_of(" \t\r\n");
        return first == std::string_view::npos || start[first] == '{';
    };
    const GivenFileText read = readGivenFile(file, kMaxProjectFileBytes, "Could not open file: {}", startsAnObject);
    if (!read.text)
        return {std::nullopt, read.error};
    return parseProject(*read.text);
}

std::string clipJson(const Clip& clip)
{
    return projectfile::compactJson([&](pelorin::JsonWriter& writer) { writeClip(writer, clip); });
}

std::string sequenceJson(const Sequence& sequence)
{
    return projectfile::compactJson([&](pelorin::JsonWriter& writer) { writeSequence(writer, sequence); });
}

} // namespace lirvo
