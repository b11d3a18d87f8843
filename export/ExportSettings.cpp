/*
 * Answers questions about an export format from its number: its name, its file extension, whether
 * it is a movie, and which formats to offer. Numbers outside the known range are accepted and
 * treated as a movie with the "mov" extension, but have no name.
 */
#include "export/ExportSettings.h"

#include "model/io/Translate.h"

#include <array>

namespace lirvo {

namespace {
// Indexed by the value of ExportFormat, as is the extension table below, so both must keep the
// enum's order.
constexpr std::array<const char*, 9> kNames = {
    "H.264 (.mp4)", "H.264 (.mov)", "HEVC / H.265 (.mp4)", "Apple ProRes 422 (.mov)", "Apple ProRes 4444 (.mov)",
    "HEVC 10-bit (.mov, for HDR)", "Audio only (.wav)", "Animated GIF (.gif)", "PNG sequence (.png)",
};
constexpr std::array<const char*, 9> kExtensions = {"mp4", "mov", "mp4", "mov", "mov", "mov", "wav", "gif", "png"};
// The names of the codec formats are product names and stay as they are; the rest are translated.
constexpr std::uint32_t kFirstTranslatedName = 5;
} // namespace

std::string exportFormatName(std::int32_t format)
{
    // The unsigned cast turns a negative format into a huge index, so one comparison rejects both
    // ends.
    const auto index = static_cast<std::uint32_t>(format);
    if (index >= kNames.size())
        return {};
    return index >= kFirstTranslatedName ? std::string(tr(kNames[index])) : std::string(kNames[index]);
}

std::string exportFormatExtension(std::int32_t format)
{
    const auto index = static_cast<std::uint32_t>(format);
    return index < kExtensions.size() ? kExtensions[index] : "mov";
}

bool isMovieFormat(std::int32_t format)
{
    return format != std::int32_t(ExportFormat::wav) && format != std::int32_t(ExportFormat::gif) &&
           format != std::int32_t(ExportFormat::png_sequence);
}

std::vector<std::int32_t> exportFormatChoices(bool movieWriterAvailable)
{
    // The order is for display, not numeric: 5, the 10-bit HEVC, sits beside the other HEVC format
    // and ahead of ProRes.
    std::vector<std::int32_t> choices;
    if (movieWriterAvailable)
        choices = {0, 1, 2, 5, 3, 4};
    choices.insert(choices.end(), {6, 7, 8});
    return choices;
}

} // namespace lirvo
