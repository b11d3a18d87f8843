#pragma once

#include <cstdint>
#include <string>

namespace lirvo {

// The media pool's record of one imported media file. Clips name it by `id`; the project file stores
// these fields, and the pool fills in the rest of what it learns about the file when it probes it.
struct MediaItem {
    // What the file holds; stored as an integer.
    enum Kind : std::int32_t {
        video = 0,
        audio = 1,
        image = 2, // a still picture; numbered image sequences are video with `imageSequence` set
    };

    std::int32_t id = 0; // 1 and up once the pool has taken the item in; 0 = none
    std::int32_t kind = video;
    std::string path; // for an image sequence, the path that names the sequence
    std::string name;
    double duration = 0.0; // seconds
    double fps = 0.0;      // 0 when the file has no frame rate; an image sequence's playback rate
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hasVideo = false;
    bool hasAudio = false;
    // Learnt from the file when it is probed; the project file does not keep these seven.
    std::string codec;          // the movie reader's codec text; "imgseq" for image sequences
    std::int32_t bitDepth = 8;  // bits per colour component of the video
    std::string transfer;       // "HLG", "PQ", or empty for standard dynamic range
    std::int32_t matrix = 1;    // of the decoded frames: 0 BT.601, 1 BT.709, 2 BT.2020
    bool fullRange = false;
    bool yuvPlanes = false;     // whether the reader gives the decoded 8-bit 4:2:0 planes as they are
    bool imageSequence = false;
    std::string proxy; // path of the proxy file, empty when there is none
    bool offline = false; // stands for a file that could not be loaded
    // The file as it was when it was probed (the project file does not keep these either), so that an
    // export can tell a file that was cut short, overwritten or replaced since; 0 when not known.
    std::uint64_t fileSize = 0;
    std::int64_t fileModifiedNs = 0; // nanoseconds since 1970

    bool operator==(const MediaItem&) const = default;
};

} // namespace lirvo
