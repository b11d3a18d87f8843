/*
 * Checks diagnoseImport, which turns a failed import into a kind, a detected type, a problem
 * sentence and advice, and importFailureDetails, which prints such results as plain text. Small
 * hand-made files lead to the outcomes, and the expected sentences come from constants that also
 * serve as translation keys. The main test runs its cases twice, in English and with
 * MarkedTranslation installed, so both the choice of a sentence and its translation are covered.
 * The installed table is global state, which that class sets and clears.
 */
#include "media/ImportDiagnosis.h"
#include "model/io/Translate.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <deque>

namespace lirvo::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The sample description is written even for an empty code. Zeros then stand where the code
// belongs, and the heic case expects no codec from them.
std::string isoWith(std::string_view brand, std::string_view code)
{
    return std::string("\0\0\0\x14" "ftyp"sv) + std::string(brand) + std::string("\0\0\0\0isom"sv)
           + std::string("\0\0\0\x40" "stsd" "\0\0\0\0" "\0\0\0\x01" "\0\0\0\x30"sv) + std::string(code)
           + std::string(12, '\0');
}

const std::string kMatroska = "\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska";
const std::string kWebM = "\x1A\x45\xDF\xA3\x9F\x42\x82\x84webm";
const std::string kTiff = std::string("II*\0\x08\0\0\0"sv);

// These must match the sentences of the diagnosis letter by letter, with {} where a value goes in:
// they are the expected text and, through kAll, the translation keys.
constexpr std::string_view kMissing = "The file does not exist any more or cannot be reached.";
constexpr std::string_view kMissingAdvice =
    "Check that the disk or network folder is connected and that the file was not moved or renamed.";
constexpr std::string_view kEmpty = "The file is empty (0 bytes).";
constexpr std::string_view kEmptyAdvice = "The copy or download probably did not finish: copy or export the file again.";
constexpr std::string_view kConvert = "Convert it to MP4 (H.264 video, AAC audio) or MOV (ProRes) with a converter such as "
                                "HandBrake or FFmpeg, then import the result.";
constexpr std::string_view kProtected = "The file is copy-protected (DRM); protected media cannot be decoded.";
constexpr std::string_view kProtectedAdvice = "Use an unprotected copy of the material.";
constexpr std::string_view kMisnamed = "The name ends in .{} but the content is {}.";
constexpr std::string_view kRename = "Rename the file to .{} and import it again.";
constexpr std::string_view kDamaged = "The file is a supported type but could not be decoded; it may be damaged, "
                                 "incomplete or use an unusual variant.";
constexpr std::string_view kDamagedAdvice =
    "Try to play it in another player. If it plays there, convert it to MP4 (H.264, AAC) and import the result.";
constexpr std::string_view kUnknownContent = "The file has the extension .{} but its content is not a media file Lirvo knows; "
                                 "it may be damaged or incomplete.";
constexpr std::string_view kUnknownContentAdvice =
    "Try to play it in another player. If it does not play there either, copy or export it again.";
constexpr std::string_view kVideoCodec = "The video in this file is {}, which this computer's decoder could not open.";
constexpr std::string_view kUnsupported = "This is a {} file, a type Lirvo cannot import.";
constexpr std::string_view kUnrecognised = "Lirvo does not recognise this kind of file (.{}).";
constexpr std::string_view kRenameUnsupported =
    "The content is {} but the name ends in .{}: rename the file to .{} and import it again.";
constexpr std::string_view kExportPicture = "Export the picture as PNG or JPEG and import that.";
constexpr std::string_view kNotMedia = "Lirvo imports video, audio and still pictures; this file is none of those.";
// A new sentence belongs here as well. One left out has no entry in the table, so the translated
// pass, which expects the mark in front, would fail for it.
constexpr std::string_view kAll[] = {
    kMissing,      kMissingAdvice,  kEmpty,          kEmptyAdvice,          kConvert,
    kProtected,    kProtectedAdvice, kMisnamed,      kRename,               kDamaged,
    kDamagedAdvice, kUnknownContent, kUnknownContentAdvice, kVideoCodec,    kUnsupported,
    kUnrecognised, kRenameUnsupported, kExportPicture, kNotMedia};

// Fills a sentence's "{}" in order.
std::string filled(std::string_view sentence, std::initializer_list<std::string_view> values = {})
{
    // Each value replaces the first {} still left, so kMisnamed with mp4 and WebM becomes: The
    // name ends in .mp4 but the content is WebM. With a value too many, find returns npos and
    // replace throws std::out_of_range; with one too few, a {} stays in the text.
    std::string text(sentence);
    for (const std::string_view value : values)
        text.replace(text.find("{}"), 2, value);
    return text;
}

// A table in which every sentence is marked, so that one that skips translation shows.
class MarkedTranslation {
public:
    MarkedTranslation()
    {
        for (const std::string_view english : kAll)
            table_[english] = texts_.emplace_back("[tr] " + std::string(english)).c_str();
        // The address of a member is handed out, so the object must stay in place while the table
        // is in use.
        setTranslationTable(&table_);
    }
    // The body runs before the members are destroyed, so the global pointer is cleared while the
    // table still exists.
    ~MarkedTranslation() { setTranslationTable(nullptr); }

private:
    // Owns the marked texts. The table is filled from c_str() pointers, and a deque leaves its
    // elements in place as it grows; a vector would move them, and the characters of short strings
    // with them.
    std::deque<std::string> texts_;
    TranslationTable table_;
};

TEST(ImportDiagnosis, ExplainsEachKindOfFailure)
{
    struct Case {
        const char* file; // empty bytes and no file when `bytes` is null
        const char* bytes;
        // Given apart from the bytes because some contents have zeros inside, where strlen would
        // stop.
        std::size_t length;
        bool supported;
        ImportFailure::Kind kind;
        std::string detected, video;
        bool mismatch;
        std::string problem, advice;
    };
    // The cases hold pointers into these strings, which must outlive them unchanged.
    const std::string mp4 = isoWith("isom", "avc1");
    const std::string vp9 = isoWith("isom", "vp09");
    const std::string drm = isoWith("isom", "encv");
    const std::string heic = isoWith("heic", "");
    const std::string wav = "RIFF\x24\0\0\0WAVEfmt "s;
    // The cases also fix which reason wins. locked.mkv is both misnamed and encrypted and gets the
    // copy protection text, with the mismatch flag still set; vp9.mp4 names its codec, while
    // movie.mov with H.264 counts as damaged. A name without an extension is shown as ?, and
    // clip.MP4 as mp4. For types that cannot be imported the advice follows the content: a HEIF
    // picture is to be exported, a WAV named song.dat to be renamed.
    const Case cases[] = {
        {"gone.mov", nullptr, 0, true, ImportFailure::missing, "", "", false, filled(kMissing), filled(kMissingAdvice)},
        {"zero.mov", "", 0, true, ImportFailure::empty, "", "", false, filled(kEmpty), filled(kEmptyAdvice)},
        {"movie.mov", mp4.data(), mp4.size(), true, ImportFailure::notDecodable, "MPEG-4 (MP4)", "H.264 / AVC", false,
         filled(kDamaged), filled(kDamagedAdvice)},
        {"clip.mp4", kMatroska.data(), kMatroska.size(), true, ImportFailure::notDecodable, "Matroska (MKV)", "", true,
         filled(kMisnamed, {"mp4", "Matroska (MKV)"}), filled(kRename, {"mkv"})},
        {"clip.MP4", kWebM.data(), kWebM.size(), true, ImportFailure::notDecodable, "WebM", "", true,
         filled(kMisnamed, {"mp4", "WebM"}), filled(kConvert)}, // .webm is not importable: convert
        {"locked.mkv", drm.data(), drm.size(), true, ImportFailure::notDecodable, "MPEG-4 (MP4)",
         "Encrypted video (DRM)", true, filled(kProtected), filled(kProtectedAdvice)},
        {"vp9.mp4", vp9.data(), vp9.size(), true, ImportFailure::notDecodable, "MPEG-4 (MP4)", "VP9", false,
         filled(kVideoCodec, {"VP9"}), filled(kConvert)},
        {"noise.mov", "0123456789", 10, true, ImportFailure::notDecodable, "", "", false, filled(kUnknownContent, {"mov"}),
         filled(kUnknownContentAdvice)},
        {"manual.pdf", "%PDF-1.7", 8, false, ImportFailure::unsupportedType, "PDF document", "", false,
         filled(kUnsupported, {"PDF document"}), filled(kNotMedia)},
        {"photo.heic", heic.data(), heic.size(), false, ImportFailure::unsupportedType, "HEIF image", "", false,
         filled(kUnsupported, {"HEIF image"}), filled(kExportPicture)},
        {"talk.webm", kWebM.data(), kWebM.size(), false, ImportFailure::unsupportedType, "WebM", "", false,
         filled(kUnsupported, {"WebM"}), filled(kConvert)},
        {"README", "0123456789", 10, false, ImportFailure::unsupportedType, "", "", false, filled(kUnrecognised, {"?"}),
         filled(kConvert)},
        {"notes.xyz", "0123456789", 10, false, ImportFailure::unsupportedType, "", "", false, filled(kUnrecognised, {"xyz"}),
         filled(kConvert)},
        {"scan.tiff", kTiff.data(), kTiff.size(), false, ImportFailure::unsupportedType, "TIFF image", "", true,
         filled(kUnsupported, {"TIFF image"}), filled(kExportPicture)},
        {"song.dat", wav.data(), wav.size(), false, ImportFailure::unsupportedType, "WAV audio", "", true,
         filled(kUnsupported, {"WAV audio"}), filled(kRenameUnsupported, {"WAV audio", "dat", "wav"})},
    };
    ScratchFolder folder;
    for (const bool translated : {false, true}) {
        // Lives for one pass: emplace builds it in place, and the end of the pass destroys it and
        // takes the table out again.
        std::optional<MarkedTranslation> marked;
        if (translated)
            marked.emplace();
        // The mark stands before the whole sentence, so translation has to come before the values
        // are filled in: a finished sentence is not a key of the table.
        const std::string mark = translated ? "[tr] " : "";
        for (const Case& c : cases) {
            // A null pointer leaves the path without a file and gives the missing kind; an empty
            // string writes a file of 0 bytes and gives the empty kind.
            const pelorin::File file = c.bytes == nullptr ? folder.file(c.file)
                                                          : folder.write(c.file, std::string_view(c.bytes, c.length));
            // The supported cases carry a decoder message, the others none. It is expected back
            // word for word, without the mark, as are the type and codec names.
            const std::string message = c.supported ? "Could not open video: bad data" : "";
            const ImportFailure failure = diagnoseImport(file, message, c.supported);
            EXPECT_EQ(failure.kind, c.kind) << c.file;
            EXPECT_EQ(failure.path, file.getPath());
            EXPECT_EQ(failure.size, c.bytes == nullptr ? 0u : c.length) << c.file;
            EXPECT_EQ(failure.detectedType, c.detected) << c.file;
            EXPECT_EQ(failure.videoCodec, c.video) << c.file;
            EXPECT_EQ(failure.decoderMessage, message) << c.file;
            EXPECT_EQ(failure.extensionMismatch, c.mismatch) << c.file;
            EXPECT_EQ(failure.problem, mark + c.problem) << c.file;
            EXPECT_EQ(failure.advice, mark + c.advice) << c.file;
        }
    }
}

TEST(ImportDiagnosis, ExtensionsThatNameTheSameContent)
{
    const std::string mp4 = isoWith("isom", "avc1");
    const std::string m4a = isoWith("M4A ", "mp4a");
    const std::string jpeg = "\xFF\xD8\xFF\xE0";
    const std::string aiff = std::string("FORM\0\0\0\x10" "AIFF"sv);
    const std::string ts = "\x47\x40";
    // Extensions that share a container or differ in spelling count as fitting: MP4 content under
    // .mov or .m4a, M4A content under .mp4, capitals in .JPEG.
    const std::pair<const char*, const std::string*> fitting[] = {
        {"a.m4v", &mp4}, {"a.mov", &mp4}, {"a.m4a", &mp4}, {"a.mp4", &m4a}, {"a.JPEG", &jpeg},
        {"a.aif", &aiff}, {"a.mts", &ts},
    };
    ScratchFolder folder;
    for (const auto& [name, bytes] : fitting)
        EXPECT_FALSE(diagnoseImport(folder.write(name, *bytes), "x", true).extensionMismatch) << name;
    // The other side of the rule: without these, a check that accepts everything would pass.
    EXPECT_TRUE(diagnoseImport(folder.write("a.mkv", mp4), "x", true).extensionMismatch);
    EXPECT_TRUE(diagnoseImport(folder.write("a.jpg", aiff), "x", true).extensionMismatch);
}

TEST(ImportDiagnosis, TheDetailsReport)
{
    // Filled in by hand, so the report is tested without touching the disk.
    ImportFailure first;
    first.path = "/media/shoot/day 1/clip.mp4";
    first.size = 1234;
    first.detectedType = "Matroska (MKV)";
    first.videoCodec = "VP9";
    first.audioCodec = "Opus";
    first.decoderMessage = "Could not open video: no decoder";
    first.problem = "P1";
    first.advice = "A1";
    ImportFailure second;
    second.kind = ImportFailure::missing;
    second.path = "/gone.mov";
    second.problem = "P2";
    second.advice = "A2";
    // The lines for type, codecs and decoder message drop out when their field is empty, while a
    // size of 0 is still printed. The path is split at its last slash, and for /gone.mov the
    // folder is the root slash itself. A blank line parts two failures, and none follows the last.
    EXPECT_EQ(importFailureDetails({first, second}), "File: clip.mp4\n"
                                                     "Folder: /media/shoot/day 1\n"
                                                     "Size: 1234 bytes\n"
                                                     "Detected type: Matroska (MKV)\n"
                                                     "Video codec: VP9\n"
                                                     "Audio codec: Opus\n"
                                                     "Problem: P1\n"
                                                     "Decoder message: Could not open video: no decoder\n"
                                                     "Suggestion: A1\n"
                                                     "\n"
                                                     "File: gone.mov\n"
                                                     "Folder: /\n"
                                                     "Size: 0 bytes\n"
                                                     "Problem: P2\n"
                                                     "Suggestion: A2\n");
    // Nothing to report gives an empty text, not a lone line break.
    EXPECT_EQ(importFailureDetails({}), "");
}

} // namespace
} // namespace lirvo::testing
