#pragma once

#include "pelorin/core/File.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lirvo {

class Editor;

// The user's settings as "Preferences.json" holds them. Every value is clamped on reading, so a
// hand-edited or damaged file can never put the editor outside its limits.
struct Preferences {
    double autosaveMinutes = 2.0;
    double stillSeconds = 5.0;
    double transitionSeconds = 1.0;
    // Unset (null in the file) until the user picks an engine: the machine's default applies then.
    std::optional<bool> gpu;
    bool scrubAudio = true;
    bool snapping = true;
    bool linkedSelection = true;
    bool overlapTransitions = false;
    bool showDroppedFrames = true;
    std::int32_t undoLevels = 200;
    double aiFontSize = 15.0;
    bool mcpServer = true;
    std::int32_t mcpPort = 47800;
    std::string language = "auto";

    // The record read from the file, or the defaults when it is missing, not a regular file, too large,
    // or not a JSON object. Never fails, reports nothing and never blocks on a FIFO or a device.
    static Preferences load(const pelorin::File& path);
    // Replaces the file atomically: a failed save leaves the old file whole. True when it is on disk.
    bool save(const pelorin::File& path) const;
    // The file's text: the fourteen keys in their fixed order, pretty-printed, no final line feed.
    std::string toJsonText() const;

    void applyTo(Editor& editor) const;
    // The language is not the editor's: it comes from the file at preferencesPath().
    static Preferences fromEditor(const Editor& editor);

    bool operator==(const Preferences&) const = default;
};

// LIRVO_PREFS_FILE when set and not empty, else "Preferences.json" in the per-user data folder.
pelorin::File preferencesPath();

} // namespace lirvo
