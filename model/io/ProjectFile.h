#pragma once

#include "model/io/ProjectFileDocument.h"
#include "model/io/ProjectFileValues.h"
#include "model/records/Clip.h"
#include "model/records/Sequence.h"
#include "pelorin/core/File.h"

#include <optional>
#include <string>

// The ".lirvo" project file on disk, and the compact texts of a clip and a sequence that the render
// cache hashes into its keys.
namespace lirvo {

// Replaces the target atomically: a complete temporary sibling is synced and then renamed over it, so a
// failure at any step leaves the old file whole. The error text (translated) on failure, none on success;
// `failure`, when given, receives the system's error number of a failed write (0 on success, and for a
// refusal before any write).
std::optional<std::string> writeProjectFile(const pelorin::File& target, const Project& project,
                                            int* failure = nullptr);

projectfile::ReadResult<Project> readProjectFile(const pelorin::File& file);

// The objects of the project file, written without whitespace.
std::string clipJson(const Clip& clip);
std::string sequenceJson(const Sequence& sequence);

} // namespace lirvo
