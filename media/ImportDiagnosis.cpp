/*
 * Turns a failed import into an ImportFailure that says what is wrong and what to do, and prints a
 * list of them as a plain-text report. diagnoseImport asks its questions in a fixed order: whether
 * the file is there, whether it has any bytes, and what probeContainer finds in it. Most of its
 * later sentences depend on how the name's extension compares with the extension of the content.
 * importFailureDetails formats finished records and does not look at the files again.
 */
#include "media/ImportDiagnosis.h"

#include "media/ContainerProbe.h"
#include "media/MediaPool.h"
#include "model/io/Translate.h"
#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace lirvo {
namespace {

using namespace std::string_view_literals;

// The sentences, each through the translation table before its placeholders are filled.
constexpr const char* kMissing = "The file does not exist any more or cannot be reached.";
constexpr const char* kMissingAdvice =
    "Check that the disk or network folder is connected and that the file was not moved or renamed.";
constexpr const char* kEmpty = "The file is empty (0 bytes).";
constexpr const char* kEmptyAdvice = "The copy or download probably did not finish: copy or export the file again.";
constexpr const char* kConvert = "Convert it to MP4 (H.264 video, AAC audio) or MOV (ProRes) with a converter such as "
                                 "HandBrake or FFmpeg, then import the result.";
constexpr const char* kProtected = "The file is copy-protected (DRM); protected media cannot be decoded.";
constexpr const char* kProtectedAdvice = "Use an unprotected copy of the material.";
// Filled in the order the name's extension, then the content's name; the call in diagnoseImport
// has to keep to it.
constexpr const char* kMisnamed = "The name ends in .{} but the content is {}.";
constexpr const char* kRename = "Rename the file to .{} and import it again.";
constexpr const char* kDamaged = "The file is a supported type but could not be decoded; it may be damaged, "
                                 "incomplete or use an unusual variant.";
constexpr const char* kDamagedAdvice =
    "Try to play it in another player. If it plays there, convert it to MP4 (H.264, AAC) and import the result.";
constexpr const char* kUnknownContent = "The file has the extension .{} but its content is not a media file Lirvo "
                                        "knows; it may be damaged or incomplete.";
constexpr const char* kUnknownContentAdvice =
    "Try to play it in another player. If it does not play there either, copy or export it again.";
constexpr const char* kVideoCodec = "The video in this file is {}, which this computer's decoder could not open.";
constexpr const char* kUnsupported = "This is a {} file, a type Lirvo cannot import.";
constexpr const char* kUnrecognised = "Lirvo does not recognise this kind of file (.{}).";
// Takes the content's name, the present extension and the fitting one, in that order.
constexpr const char* kRenameUnsupported =
    "The content is {} but the name ends in .{}: rename the file to .{} and import it again.";
constexpr const char* kExportPicture = "Export the picture as PNG or JPEG and import that.";
constexpr const char* kNotMedia = "Lirvo imports video, audio and still pictures; this file is none of those.";

// Compares exactly, so the lists hold extensions in lower case without the dot, the form
// diagnoseImport passes in.
template <std::size_t N>
bool oneOf(std::string_view value, const std::array<std::string_view, N>& values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Extensions that name the same content under another usual name.
bool sameContent(std::string_view e, std::string_view c)
{
    // `e` comes from the file's name and `c` from the probe, so the two lists differ: "m4v" is
    // missing from the second because the probe never reports it. A clip.m4v with MP4 content is
    // therefore no mismatch.
    constexpr std::array<std::string_view, 4> isoNames{"m4v", "mov", "mp4", "m4a"};
    constexpr std::array<std::string_view, 3> isoContent{"mp4", "mov", "m4a"};
    return (oneOf(e, isoNames) && oneOf(c, isoContent)) || (e == "jpeg" && c == "jpg") || (e == "aif" && c == "aiff")
           || (e == "mts" && c == "ts");
}

bool importableAs(std::string_view extension)
{
    // isSupportedFile judges by name alone, so an invented name will do and no file is opened. The
    // "x" is needed: lowerExtension takes ".mov" by itself for a hidden file's name and returns
    // nothing.
    return MediaPool::isSupportedFile(pelorin::File("x." + std::string(extension)));
}

} // namespace

ImportFailure diagnoseImport(const pelorin::File& file, const std::string& decoderMessage, bool typeSupported)
{
    ImportFailure failure;
    failure.path = file.getPath();
    failure.decoderMessage = decoderMessage;
    const auto status = pelorin::platform::statusOf(file.getPath(), true);
    if (!status) {
        failure.kind = ImportFailure::missing;
        failure.problem = tr(kMissing);
        failure.advice = tr(kMissingAdvice);
        return failure;
    }
    failure.size = status->size;
    // Asked before the probe, which would recognise nothing in an empty file and lead to a vaguer
    // sentence about unknown content.
    if (failure.size == 0) {
        failure.kind = ImportFailure::empty;
        failure.problem = tr(kEmpty);
        failure.advice = tr(kEmptyAdvice);
        return failure;
    }

    const ContainerProbe probe = probeContainer(file.getPath());
    failure.detectedType = probe.name;
    if (!probe.videoCode.empty())
        failure.videoCodec = codecName(probe.videoCode);
    if (!probe.audioCode.empty())
        failure.audioCodec = codecName(probe.audioCode);
    std::string e = lowerExtension(file.getPath());
    if (!e.empty())
        e.erase(0, 1); // the dot
    const std::string& c = probe.extension;
    // Needs both sides: a name without extension, unrecognised content or plain text never counts
    // as a mismatch. A clip.mp4 holding Matroska gives "mp4" against "mkv" and does.
    failure.extensionMismatch = !e.empty() && !c.empty() && e != c && !sameContent(e, c);

    if (typeSupported) {
        failure.kind = ImportFailure::notDecodable;
        const std::string& video = probe.videoCode;
        // Protection is tested ahead of the mismatch because neither renaming nor converting would
        // help with an encrypted file.
        if (video == "encv" || probe.audioCode == "enca") {
            failure.problem = tr(kProtected);
            failure.advice = tr(kProtectedAdvice);
        } else if (failure.extensionMismatch) {
            failure.problem = trFormat(kMisnamed, e, failure.detectedType);
            // Renaming helps only if the import takes the content's own extension: Matroska named
            // .mp4 is to become .mkv, while WebM named .mp4 has to be converted.
            failure.advice = importableAs(c) ? trFormat(kRename, c) : tr(kConvert);
        } else if (failure.videoCodec.empty() || video == "avc1" || video == "avc3" || video == "hvc1"
                   || video == "hev1" || video.starts_with("ap")) {
            // Codecs this system decodes: the file itself must be at fault.
            if (!failure.detectedType.empty()) {
                // Reached with a known container whose video code is in the list above, or with no
                // video code at all, as for sound files and for containers that are not scanned,
                // such as AVI and Matroska. The prefix "ap" covers the six ProRes codes.
                failure.problem = tr(kDamaged);
                failure.advice = tr(kDamagedAdvice);
            } else {
                failure.problem = trFormat(kUnknownContent, e);
                failure.advice = tr(kUnknownContentAdvice);
            }
        } else {
            // What remains is a video code that was found but is not in the list above, for
            // example "vp09", shown to the user as VP9.
            failure.problem = trFormat(kVideoCodec, failure.videoCodec);
            failure.advice = tr(kConvert);
        }
        return failure;
    }

    failure.kind = ImportFailure::unsupportedType;
    // Prefers the content's name to the extension; a file with neither is shown as ".?".
    failure.problem = !failure.detectedType.empty() ? trFormat(kUnsupported, failure.detectedType)
                                                    : trFormat(kUnrecognised, e.empty() ? std::string("?") : e);
    constexpr std::array<std::string_view, 5> pictures{"heic", "avif", "webp", "tif", "psd"};
    constexpr std::array<std::string_view, 12> convertible{"webm", "wmv", "flv",  "mxf",  "mpg", "ts",
                                                           "3gp",  "heic", "avif", "webp", "tif", "psd"};
    // From here the content decides, not the name. A PNG called photo.dat is to be renamed to
    // .png, a HEIC picture exported, an MPEG transport stream converted, and a PDF is called no
    // media at all. Unrecognised content gets the conversion advice.
    if (failure.extensionMismatch && importableAs(c))
        failure.advice = trFormat(kRenameUnsupported, failure.detectedType, e, c);
    else if (oneOf(c, pictures))
        failure.advice = tr(kExportPicture);
    else if (oneOf(c, convertible) || failure.detectedType.empty())
        failure.advice = tr(kConvert);
    else
        failure.advice = tr(kNotMedia);
    return failure;
}

// The labels are fixed English text, while the problem and the suggestion are copied as
// diagnoseImport stored them, already translated. Lines with nothing to say are left out, except
// for the size, which is 0 for a missing file.
std::string importFailureDetails(const std::vector<ImportFailure>& failures)
{
    std::string text;
    for (const ImportFailure& failure : failures) {
        // Each block ends with a newline, so one more before the next block makes the empty line.
        if (!text.empty())
            text += "\n";
        const std::filesystem::path path(failure.path);
        std::string folder = path.parent_path().string();
        // Without trailing separators, except the root's own.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        text += fmt::format("File: {}\nFolder: {}\nSize: {} bytes\n", path.filename().string(), folder, failure.size);
        if (!failure.detectedType.empty())
            text += "Detected type: " + failure.detectedType + "\n";
        if (!failure.videoCodec.empty())
            text += "Video codec: " + failure.videoCodec + "\n";
        if (!failure.audioCodec.empty())
            text += "Audio codec: " + failure.audioCodec + "\n";
        text += "Problem: " + failure.problem + "\n";
        if (!failure.decoderMessage.empty())
            text += "Decoder message: " + failure.decoderMessage + "\n";
        text += "Suggestion: " + failure.advice + "\n";
    }
    return text;
}

} // namespace lirvo
