/*
 * Identifies a project file by its status on disk and puts a detected change into words. The stamp
 * is taken first; two of them, then and now, feed the description.
 */
#include "editor/ProjectFileStamp.h"

#include "model/io/Translate.h"
#include "pelorin/core/Time.h"
#include "pelorin/platform/core/FileSystem.h"

namespace lirvo {

std::optional<ProjectFileStamp> projectFileStampOf(const pelorin::File& file)
{
    if (file.isEmpty())
        return std::nullopt;
    const auto status = pelorin::platform::statusOf(file.getPath(), true);
    if (!status || !status->isRegular)
        return std::nullopt;
    return ProjectFileStamp {status->device, status->inode, status->size, status->lastWriteNs};
}

std::string describeChange(const ProjectFileChange& change)
{
    // Nanoseconds are cut to milliseconds: 1,500,000,000 becomes 1500.
    const std::string modified =
        pelorin::Time(change.now.lastWriteNs / 1'000'000).formatted("%d.%m.%Y %H:%M:%S");
    // Tested before the size, so a replacement is reported as one even when the size differs too.
    if (change.replaced)
        return trFormat("another file has taken its place (modified {})", modified);
    if (change.now.size != change.then.size)
        return trFormat("it was rewritten on {}: {} bytes, where it had {}", modified, change.now.size,
                        change.then.size);
    return trFormat("it was modified on {}, its size unchanged", modified);
}

} // namespace lirvo
