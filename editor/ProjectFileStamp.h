#pragma once

#include "pelorin/core/File.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lirvo {

// A file as this run last read or wrote it: which file it was (device and inode), its size and its
// modification time. A program that rewrites the file changes the size or the time; one that writes a new
// file and renames it into place (as most editors and sync tools do) changes the inode.
struct ProjectFileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t lastWriteNs = 0;
    bool operator==(const ProjectFileStamp&) const = default;
};

// The stamp of the regular file at `file` (links followed); none for a missing file or anything else.
std::optional<ProjectFileStamp> projectFileStampOf(const pelorin::File& file);

// How the project file differs from the stamp this run noted when it last opened or saved it.
struct ProjectFileChange {
    bool sinceSave = false; // noted at this run's save, else at the open
    bool replaced = false;  // another file now stands at the path
    ProjectFileStamp then, now;
};

// The change in words, for the middle of a sentence (translated): what happened and when.
std::string describeChange(const ProjectFileChange& change);

} // namespace lirvo
