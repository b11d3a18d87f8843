/*
 * Turns a JSON file of user presets into bounded preset records, joins them with a fixed built-in
 * table, and writes the user's part back as text. Reading clamps numbers on the way in, so later
 * steps work on bounded values whatever the file held. Merging goes by name, with a later preset
 * displacing an earlier one. The builtIn flag decides what is saved: only the table sets it, and
 * the writer skips presets that carry it.
 */
#include "export/ExportPresets.h"

#include "base/UserFolders.h"
#include "model/io/Translate.h"
#include "pelorin/core/Json.h"

#include <fmt/format.h>
#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lirvo {

namespace {

constexpr double kDefaultGifFps = 15.0;
// The GIF rates the export accepts.
constexpr double kMinGifFps = 1.0;
constexpr double kMaxGifFps = 50.0;

ExportPreset builtIn(const char* name, bool translated, ExportFormat format, std::int32_t width, std::int32_t height,
                     double bitrate, bool audio, CaptionsMode captions, double lufs)
{
    ExportPreset p;
    // Merging compares this final text, so a user preset replaces a translated built-in only when
    // it bears the name in the language tr returns.
    p.name = translated ? std::string(tr(name)) : std::string(name);
    p.format = std::int32_t(format);
    p.width = width;
    p.height = height;
    p.bitrate = bitrate;
    p.audio = audio;
    p.captions = std::int32_t(captions);
    p.lufs = lufs;
    p.gifFps = kDefaultGifFps;
    p.builtIn = true;
    return p;
}

// Clamps in 64 bits before narrowing, so a huge number in the file ends at the bound instead of
// wrapping in the cast: a width of 5000000000 becomes 8192.
std::int32_t clampedInt(const pelorin::Var& value, std::int64_t low, std::int64_t high)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value.toInt(), low, high));
}

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// Exponents written positionally ("16000000.0", "0.0001"); outside them the scientific form is shorter.
constexpr int kLowestPositionalExponent = -4;
constexpr int kFirstScientificExponent = 16;

// A double as its shortest round-trip digits, positional with at least one decimal between the two
// exponents above, else "d.ddde+XX". A value that is not finite has no JSON text and is written as 0.
std::string floatText(double value)
{
    if (!std::isfinite(value))
        value = 0.0;
    char buffer[64];
    // The shortest scientific form needs at most 24 characters for a double, so the buffer cannot
    // run out and the error code is not looked at.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer)); // "-1.6e+07"
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    // Dropping the point leaves bare digits, with the value being digit one, a point, the rest,
    // times ten to the exponent: 16000000 gives "16" and 7.
    std::string digits;
    for (const char c : mantissa)
        if (c != '.')
            digits += c;
    int exponent = 0;
    const std::string_view exponentText = scientific.substr(e + 1);
    // from_chars takes a minus but rejects a leading plus, so "+07" is read from its second
    // character; otherwise exponent would stay 0.
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);
    if (exponent < kLowestPositionalExponent || exponent >= kFirstScientificExponent) {
        std::string text = sign + digits.substr(0, 1);
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        return text + fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    }
    // The first digit of 0.0001 belongs in the fourth decimal place: exponent -4 puts three zeros
    // between "0." and "1".
    if (exponent < 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // The count of digits before the point. For 16000000 it is 8, so "16" gets six zeros and ".0";
    // for 14.5 it is 2, so "145" splits into "14" and "5".
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole)
        return sign + digits + std::string(whole - digits.size(), '0') + ".0";
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

} // namespace

ExportPreset ExportPreset::fromSettings(const ExportSettings& settings, std::string name, std::int32_t sequenceWidth,
                                        std::int32_t sequenceHeight)
{
    ExportPreset p;
    p.name = std::move(name);
    p.format = settings.format;
    // Both sides must match. 1920 x 1080 taken from a 1920 x 1080 sequence becomes 0 x 0, while
    // the same size on a 3840 x 2160 sequence is kept as a fixed size.
    const bool sequenceSize = settings.width == sequenceWidth && settings.height == sequenceHeight;
    p.width = sequenceSize ? 0 : settings.width;
    p.height = sequenceSize ? 0 : settings.height;
    p.bitrate = settings.videoBitrate;
    p.audio = settings.audio;
    p.captions = settings.captions;
    p.lufs = settings.lufs;
    p.gifFps = settings.gifFps;
    return p;
}

std::vector<ExportPreset> builtInExportPresets()
{
    using F = ExportFormat;
    using C = CaptionsMode;
    return {
        builtIn("Match Source - H.264", true, F::h264_mp4, 0, 0, 0, true, C::burn_in, 0),
        builtIn("YouTube 1080p (H.264, -14 LUFS)", false, F::h264_mp4, 1920, 1080, 16000000, true, C::sidecar, -14),
        builtIn("YouTube 2160p (HEVC)", false, F::hevc_mp4, 3840, 2160, 40000000, true, C::sidecar, -14),
        builtIn("Vertical 1080x1920 (Reels / Shorts)", true, F::h264_mp4, 1080, 1920, 12000000, true, C::burn_in, -14),
        builtIn("ProRes 422 Master", true, F::prores_422, 0, 0, 0, true, C::none, 0),
        builtIn("HDR HLG (HEVC 10-bit)", false, F::hevc10_mov, 0, 0, 0, true, C::none, 0),
        builtIn("Broadcast EBU R128 (ProRes, -23 LUFS)", true, F::prores_422, 1920, 1080, 0, true, C::none, -23),
        builtIn("Podcast Audio (WAV, -16 LUFS)", true, F::wav, 0, 0, 0, true, C::none, -16),
        builtIn("GIF 480p 15 fps", false, F::gif, 854, 480, 0, false, C::burn_in, 0),
    };
}

pelorin::File exportPresetsPath()
{
    const char* named = std::getenv("LIRVO_PRESETS_FILE");
    if (named != nullptr && *named != '\0')
        return pelorin::File(named);
    return appDataDir().getChild("Export Presets.json");
}

std::vector<ExportPreset> loadExportPresets(const pelorin::File& file)
{
    return readUserExportPresets(file).value_or(std::vector<ExportPreset>());
}

std::optional<std::vector<ExportPreset>> readUserExportPresets(const pelorin::File& file)
{
    std::vector<ExportPreset> presets;
    // A missing file gives an empty list, not nullopt, so a first save can go ahead.
    if (!file.exists())
        return presets;
    const auto text = pelorin::platform::readRegularFile(file.getPath(), kMaxPresetsFileBytes);
    if (!text)
        return std::nullopt;
    const pelorin::JsonParseResult parsed = pelorin::parseJson(*text);
    // Text that does not parse and a document whose top level is not an array both count as
    // unreadable.
    const pelorin::Var::Array* elements = parsed.ok ? parsed.value.getArray() : nullptr;
    if (elements == nullptr)
        return std::nullopt;
    for (const pelorin::Var& element : *elements) {
        ExportPreset p;
        // The name is the merge key, so an entry without one is skipped while the rest of the list
        // still loads.
        p.name = element.get("name").toString();
        if (p.name.empty())
            continue;
        p.format = clampedInt(element.get("format"), 0, 8);
        p.width = clampedInt(element.get("width"), 0, kMaxPresetSide);
        p.height = clampedInt(element.get("height"), 0, kMaxPresetSide);
        // The finite check has to come first, since max alone would let infinity through.
        p.bitrate = std::max(0.0, finiteOr(element.get("bitrate").toDouble(), 0.0));
        p.audio = element.has("audio") ? element.get("audio").toBool() : true;
        p.captions = clampedInt(element.get("captions"), 0, 2);
        p.lufs = finiteOr(element.get("lufs").toDouble(), 0.0);
        const double gifFps = element.has("gifFps") ? element.get("gifFps").toDouble() : kDefaultGifFps;
        // clamp hands a NaN back unchanged, so it is swapped for the default before the bounds
        // apply; a rate of 120 becomes 50.
        p.gifFps = std::clamp(finiteOr(gifFps, kDefaultGifFps), kMinGifFps, kMaxGifFps);
        // builtIn is never read from the file, so each loaded preset keeps the default false and
        // is written again on the next save.
        presets.push_back(std::move(p));
    }
    return presets;
}

std::string exportPresetsJson(const std::vector<ExportPreset>& presets)
{
    // Laid out member by member as an indent-2 pretty printer lays it out, so the file reads the same in
    // any JSON tool; numbers as a float's shortest text in positional form where it is short.
    std::string text = "[";
    // Tracks whether anything has been written rather than the position in the list, so skipped
    // built-ins at the front leave no stray comma.
    bool first = true;
    for (const ExportPreset& p : presets) {
        if (p.builtIn)
            continue;
        text += first ? "\n  {\n" : ",\n  {\n";
        first = false;
        // The name is free text and goes through the JSON writer for quoting and escaping; the
        // other members are numbers or booleans that need neither.
        text += "    \"name\": " + pelorin::toJson(pelorin::Var(p.name)) + ",\n";
        text += fmt::format("    \"format\": {},\n    \"width\": {},\n    \"height\": {},\n", p.format, p.width, p.height);
        text += "    \"bitrate\": " + floatText(p.bitrate) + ",\n";
        text += std::string("    \"audio\": ") + (p.audio ? "true" : "false") + ",\n";
        text += fmt::format("    \"captions\": {},\n", p.captions);
        text += "    \"lufs\": " + floatText(p.lufs) + ",\n";
        text += "    \"gifFps\": " + floatText(p.gifFps) + "\n  }";
    }
    // With no user presets the result is "[]", which reads back as a valid empty list.
    text += first ? "]" : "\n]";
    return text;
}

bool saveExportPresets(const std::vector<ExportPreset>& presets, const pelorin::File& file)
{
    const std::string text = exportPresetsJson(presets);
    return file.replaceContents(text.data(), text.size());
}

std::vector<ExportPreset> mergeExportPresets(std::vector<ExportPreset> list, const std::vector<ExportPreset>& user)
{
    for (const ExportPreset& p : user) {
        // A replacement goes to the end instead of taking the old place: a list of A, B merged
        // with two user presets named B gives A and then the second B.
        std::erase_if(list, [&p](const ExportPreset& old) { return old.name == p.name; });
        list.push_back(p);
    }
    return list;
}

std::vector<ExportPreset> allExportPresets()
{
    return mergeExportPresets(builtInExportPresets(), loadExportPresets(exportPresetsPath()));
}

} // namespace lirvo
