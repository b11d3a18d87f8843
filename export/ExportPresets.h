#pragma once

#include "export/ExportSettings.h"
#include "pelorin/core/File.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {

// A named set of export choices: nine are built in, the user's own live in a JSON file.
struct ExportPreset {
    std::string name; // the key by which presets replace each other
    std::int32_t format = 0;
    std::int32_t width = 0;  // 0 or less: the sequence's
    std::int32_t height = 0;
    double bitrate = 0.0;    // bits per second; 0 automatic
    bool audio = true;
    std::int32_t captions = 0;
    double lufs = 0.0;
    double gifFps = 15.0;
    bool builtIn = false;

    // A user preset of the settings; a size equal to the sequence's is kept as 0 x 0, so the preset follows
    // the size of whatever sequence it is applied to.
    static ExportPreset fromSettings(const ExportSettings& settings, std::string name, std::int32_t sequenceWidth,
                                     std::int32_t sequenceHeight);

    bool operator==(const ExportPreset&) const = default;
};

// The largest presets file read; anything longer is not a presets file.
inline constexpr std::uint64_t kMaxPresetsFileBytes = 1 << 20;
// The largest frame side a preset may ask for, as the compositors and the movie writer accept.
inline constexpr std::int32_t kMaxPresetSide = 8192;

std::vector<ExportPreset> builtInExportPresets();
// $LIRVO_PRESETS_FILE when set and not empty, else "Export Presets.json" in the per-user data folder.
pelorin::File exportPresetsPath();
// The user presets of the file; none on any failure. Values are bounded as they are read.
std::vector<ExportPreset> loadExportPresets(const pelorin::File& file);
// The same, but nothing when the file exists and cannot be read as a presets list (a missing file has
// none), so that a save does not replace a file it could not read.
std::optional<std::vector<ExportPreset>> readUserExportPresets(const pelorin::File& file);
// Writes the presets that are not built in, replacing the file only once the new one is complete.
bool saveExportPresets(const std::vector<ExportPreset>& presets, const pelorin::File& file);
// The presets JSON text as saved.
std::string exportPresetsJson(const std::vector<ExportPreset>& presets);
// The built-ins no user preset replaces, then the user presets of `exportPresetsPath`, the last of each
// name winning.
std::vector<ExportPreset> allExportPresets();
// The same over a given list of user presets.
std::vector<ExportPreset> mergeExportPresets(std::vector<ExportPreset> builtIns, const std::vector<ExportPreset>& user);

} // namespace lirvo
