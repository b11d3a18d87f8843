#pragma once

#include "model/io/ProjectFileValues.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Reads the first sequence of a Final Cut Pro 7 XML ("xmeml") document into a plain description for
// the editor to rebuild. Touches neither the media pool nor the project. All frame numbers stay in the
// units of the document's rate.
namespace lirvo {

struct FcpClip {
    std::string fileId; // the "id" of the clip item's "file" element; empty when absent
    std::string name;
    std::int64_t start = 0; // first sequence frame
    std::int64_t end = 0;   // the sequence frame after the last
    std::int64_t in = 0;    // first source frame
    std::int64_t out = 0;   // the source frame after the last
    bool enabled = true;

    bool operator==(const FcpClip&) const = default;
};

struct FcpTrack {
    bool audio = false;
    std::vector<FcpClip> clips; // the accepted clip items, in document order

    bool operator==(const FcpTrack&) const = default;
};

struct FcpSequence {
    std::string name;
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    double fps = 30.0;           // after the NTSC correction
    std::vector<FcpTrack> tracks; // the video tracks, then the audio tracks, each in document order
    // File id -> path, for the ids that carried a usable "pathurl". Paths that hold a NUL byte or name
    // something other than a regular file are left out, so the clips that use them are not placed.
    std::map<std::string, std::string> files;
};

// Fails with "could not read XML: {}", "not xmeml (Final Cut Pro 7 XML)", "no sequence in XML",
// "sequence timebase is 0 or below", "sequence has no media" or, for a rate or frame size outside the
// sequence bounds (SequenceLimits.h), "Invalid sequence settings", passed through tr. Clip items whose
// frames leave the range the edits work in are left out.
projectfile::ReadResult<FcpSequence> parseFcpXml(std::string_view text);

// Drops a leading "file://localhost" or else "file://", then decodes "%XX" escapes; anything else,
// a "%" without two hexadecimal digits after it included, is copied unchanged.
std::string urlToPath(std::string_view url);

// Whether a path read from a document may be handed to the media import: it holds no NUL byte (which
// would cut it short at the system call) and it names nothing, or a regular file (links followed).
// Missing files pass, so the editor can list them as offline.
bool isImportableFcpPath(std::string_view path);

} // namespace lirvo
