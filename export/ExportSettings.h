#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What one export writes and how: the formats every export path shares, and the settings record the
// panel, the export queue and the MCP tool fill in.
namespace lirvo {

enum class ExportFormat : std::int32_t {
    h264_mp4 = 0,
    h264_mov = 1,
    hevc_mp4 = 2,
    prores_422 = 3,
    prores_4444 = 4,
    hevc10_mov = 5,
    wav = 6,
    gif = 7,
    png_sequence = 8,
};

enum class CaptionsMode : std::int32_t {
    burn_in = 0, // drawn into the frames as the sequence shows them
    sidecar = 1, // an ".srt" file beside the output, none in the frames
    none = 2,
};

// A plain value: each export keeps its own copy, so later edits of the panel never reach a running job.
struct ExportSettings {
    std::string path; // UTF-8; for a PNG sequence its folder and stem name the frame files
    std::int32_t format = 0;
    double gifFps = 15.0;
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    double videoBitrate = 0.0; // bits per second; 0 leaves it to the movie writer
    std::int32_t audioBitrate = 256000;
    bool audio = true;
    bool useGpu = true;
    std::int32_t captions = 0; // CaptionsMode
    double lufs = 0.0;         // 0: no loudness normalisation
    double peakCeiling = -1.0; // dBTP
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0; // exclusive
};

// The display name; empty outside 0..8.
std::string exportFormatName(std::int32_t format);
// Without the dot; "mov" outside 0..8.
std::string exportFormatExtension(std::int32_t format);
// Whether the format is written through the movie writer (0..5 and every unknown value).
bool isMovieFormat(std::int32_t format);
// The formats the export panel offers, in its order; the movie formats only when movies can be written.
std::vector<std::int32_t> exportFormatChoices(bool movieWriterAvailable);

} // namespace lirvo
