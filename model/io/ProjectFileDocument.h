#pragma once

#include "model/io/ProjectFileValues.h"
#include "model/records/MediaItem.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {

// A cut of a media item kept in the project panel. Subclip ids start at kFirstSubclipId, above every
// media id, so that both share one space of project item ids.
struct Subclip {
    static constexpr std::int32_t kFirstSubclipId = 1000000;

    std::int32_t id = kFirstSubclipId;
    std::int32_t mediaId = 0;
    std::string name;
    double in = 0.0; // media seconds, in < out
    double out = 0.0;

    bool operator==(const Subclip&) const = default;
};

// The source monitor's in and out points of one media item, in media seconds; -1 = unset.
struct SourceMarks {
    double in = -1.0;
    double out = -1.0;

    bool operator==(const SourceMarks&) const = default;
};

// The content of one project file (or autosave).
struct Project {
    std::vector<MediaItem> media;  // in the media pool's order
    Sequence sequence;             // the one open in the timeline
    std::vector<Sequence> sequences; // the others, in stored order
    std::vector<std::string> bins; // in display order
    std::map<std::int32_t, std::string> binItems; // project item id -> bin; absent = top level
    std::map<std::int32_t, std::int32_t> labels;  // project item id -> label 1 to 8
    std::vector<Subclip> subclips;
    std::map<std::int32_t, double> interpretFps;   // media id -> frame rate overriding the file's
    std::map<std::int32_t, SourceMarks> sourceMarks; // media id -> source monitor marks
    std::string autosaveOf;    // an autosave's project path; empty otherwise
    std::int64_t savedAt = 0;  // an autosave's time, seconds since 1970 UTC; 0 = not an autosave

    bool operator==(const Project&) const = default;
};

// Pretty JSON with members in their fixed order; never fails.
std::string projectToJson(const Project& project);

// The project, or the first error (translated): "Could not read JSON: ...", "Not a Lirvo project file",
// "Media id out of range: {}" for a media id that would name a subclip, a sequence's error, or "Nested sequences form a cycle" when a sequence would contain itself.
projectfile::ReadResult<Project> parseProject(std::string_view text);

} // namespace lirvo
