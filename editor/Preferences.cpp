/*
 * Carries the user's settings between a JSON file and the running editor through one plain record.
 * Reading starts from the record's defaults and lets the keys found in the file override them, so
 * a partial file still gives a full record. The other way round, the record is gathered from the
 * editor, turned to text and written out. Language is the exception: the editor does not hold it,
 * so applying skips it and gathering takes it from the file.
 */
#include "editor/Preferences.h"

#include "base/SettingsFileAside.h"
#include "base/UserFolders.h"
#include "editor/Editor.h"
#include "pelorin/core/ClampedInt.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/SystemInfo.h"
#include "pelorin/core/Var.h"
#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

// Far above any real preferences file; a larger one is damaged or not ours and reads as the defaults.
constexpr std::uint64_t kMaxFileBytes = 1u << 20;

// An absent key gives the fallback as it is, and a number outside the limits is pulled to the
// nearer one: with limits 0 and 120, 500 reads as 120 and -3 as 0.
double readDouble(const pelorin::Var& object, const char* key, double fallback, double low, double high)
{
    if (!object.has(key))
        return fallback;
    const double value = object.get(key).toDouble();
    // NaN would slip through both clamps and reach every duration computed from it.
    if (std::isnan(value))
        return fallback;
    return std::max(low, std::min(high, value));
}

// The result is cast to 32 bits, so the 64-bit limits passed in must themselves fit, as 10 to
// 10000 and 0 to 65535 do.
std::int32_t readInt(const pelorin::Var& object, const char* key, std::int32_t fallback, std::int64_t low,
                     std::int64_t high)
{
    if (!object.has(key))
        return fallback;
    return static_cast<std::int32_t>(pelorin::clampedInt(object.get(key), low, high));
}

// The fallback covers an absent key alone; a key that is present, even as null, goes through
// toBool().
bool readBool(const pelorin::Var& object, const char* key, bool fallback)
{
    return object.has(key) ? object.get(key).toBool() : fallback;
}

// The same test load() makes of parsed text, so save() judges the old file's content as load()
// would.
bool isJsonObject(std::string_view text)
{
    const pelorin::JsonParseResult parsed = pelorin::parseJson(text);
    return parsed.ok && parsed.value.getObject() != nullptr;
}

} // namespace

Preferences Preferences::load(const pelorin::File& path)
{
    // The reads below pass the field's current value as the fallback, so a key missing from the
    // file leaves the default set here.
    Preferences prefs;
    const auto text = pelorin::platform::readRegularFile(path.getPath(), kMaxFileBytes);
    if (!text)
        return prefs;
    const pelorin::JsonParseResult parsed = pelorin::parseJson(*text);
    if (!parsed.ok || parsed.value.getObject() == nullptr)
        return prefs;
    const pelorin::Var& v = parsed.value;
    prefs.autosaveMinutes = readDouble(v, "autosaveMinutes", prefs.autosaveMinutes, 0.0, 120.0);
    prefs.stillSeconds = readDouble(v, "stillSeconds", prefs.stillSeconds, 0.1, 3600.0);
    prefs.transitionSeconds = readDouble(v, "transitionSeconds", prefs.transitionSeconds, 0.04, 60.0);
    // Not read through readBool(): null has to leave the optional unset, where toBool() would turn
    // it into a definite choice.
    if (v.has("gpu") && v.get("gpu").kind() != pelorin::Var::kindNull)
        prefs.gpu = v.get("gpu").toBool();
    prefs.scrubAudio = readBool(v, "scrubAudio", prefs.scrubAudio);
    prefs.snapping = readBool(v, "snapping", prefs.snapping);
    prefs.linkedSelection = readBool(v, "linkedSelection", prefs.linkedSelection);
    prefs.overlapTransitions = readBool(v, "overlapTransitions", prefs.overlapTransitions);
    prefs.showDroppedFrames = readBool(v, "showDroppedFrames", prefs.showDroppedFrames);
    prefs.undoLevels = readInt(v, "undoLevels", prefs.undoLevels, 10, 10000);
    prefs.aiFontSize = readDouble(v, "aiFontSize", prefs.aiFontSize, 11.0, 26.0);
    prefs.mcpServer = readBool(v, "mcpServer", prefs.mcpServer);
    prefs.mcpPort = readInt(v, "mcpPort", prefs.mcpPort, 0, 65535);
    if (v.has("language")) {
        const std::string language = v.get("language").toString();
        // Other values, "auto" among them, leave the default "auto" in place.
        if (language == "en" || language == "tr")
            prefs.language = language;
    }
    return prefs;
}

std::string Preferences::toJsonText() const
{
    // An unset gpu is written as null, which load() reads back as unset, so the lack of a choice
    // survives a save.
    const pelorin::Var object = pelorin::Var::makeObject({
        {"autosaveMinutes", autosaveMinutes},
        {"stillSeconds", stillSeconds},
        {"transitionSeconds", transitionSeconds},
        {"gpu", gpu ? pelorin::Var(*gpu) : pelorin::Var()},
        {"scrubAudio", scrubAudio},
        {"snapping", snapping},
        {"linkedSelection", linkedSelection},
        {"overlapTransitions", overlapTransitions},
        {"showDroppedFrames", showDroppedFrames},
        {"undoLevels", undoLevels},
        {"aiFontSize", aiFontSize},
        {"mcpServer", mcpServer},
        {"mcpPort", mcpPort},
        {"language", language},
    });
    pelorin::JsonOptions options;
    options.pretty = true;
    options.indent = 2;
    return pelorin::toJson(object, options);
}

bool Preferences::save(const pelorin::File& path) const
{
    const std::string text = toJsonText();
    // The defaults about to be written would otherwise be all that is left of a file the user edited.
    keepUnreadableSettingsAside(path, kMaxFileBytes, isJsonObject);
    // Written beside the file and moved over it, so a full disk or a killed process never cuts it.
    return writeSettingsFile(path, text);
}

void Preferences::applyTo(Editor& editor) const
{
    // Minutes become seconds (2.0 gives 120); fromEditor() divides by the same 60, and the two
    // must stay in step.
    editor.autosaveSeconds = autosaveMinutes * 60.0;
    editor.stillSeconds = stillSeconds;
    editor.transitionSeconds = transitionSeconds;
    // The second test catches an editor whose engine differs from what gpuFor() gives for this
    // choice although the stored choice is equal. When both agree, the call is skipped.
    if (gpu != editor.gpuPreferred || editor.useGpu != Editor::gpuFor(gpu))
        editor.setGpuPreference(gpu);
    editor.scrubAudio = scrubAudio;
    editor.snapping = snapping;
    editor.linkedSelection = linkedSelection;
    editor.overlapTransitions = overlapTransitions;
    editor.showDroppedFrames = showDroppedFrames;
    editor.undoLevels = undoLevels;
    editor.aiFontSize = aiFontSize;
    // Compared before the two assignments, since afterwards the values would be equal. The
    // callback runs after both are stored, so it finds the new settings in the editor.
    const bool mcpChanged = editor.mcpServer != mcpServer || editor.mcpPort != mcpPort;
    editor.mcpServer = mcpServer;
    editor.mcpPort = mcpPort;
    if (mcpChanged && editor.onMcpSettingsChanged)
        editor.onMcpSettingsChanged();
}

Preferences Preferences::fromEditor(const Editor& editor)
{
    Preferences prefs;
    prefs.autosaveMinutes = editor.autosaveSeconds / 60.0;
    prefs.stillSeconds = editor.stillSeconds;
    prefs.transitionSeconds = editor.transitionSeconds;
    prefs.gpu = editor.gpuPreferred;
    prefs.scrubAudio = editor.scrubAudio;
    prefs.snapping = editor.snapping;
    prefs.linkedSelection = editor.linkedSelection;
    prefs.overlapTransitions = editor.overlapTransitions;
    prefs.showDroppedFrames = editor.showDroppedFrames;
    prefs.undoLevels = editor.undoLevels;
    prefs.aiFontSize = editor.aiFontSize;
    prefs.mcpServer = editor.mcpServer;
    prefs.mcpPort = editor.mcpPort;
    // Without this, saving the gathered record would put the language back to "auto".
    prefs.language = load(preferencesPath()).language;
    return prefs;
}

pelorin::File preferencesPath()
{
    if (auto path = pelorin::SystemInfo::environmentVariable("LIRVO_PREFS_FILE"); path && !path->empty())
        return pelorin::File(*path);
    return appDataDir().getChild("Preferences.json");
}

} // namespace lirvo
