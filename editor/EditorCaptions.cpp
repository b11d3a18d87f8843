/*
 * Edits the sequence's captions, moves them to and from caption files, and tells which files must
 * not be written over. Captions are addressed by their index in sequence.captions, and
 * selectedCaption holds such an index, negative for none. Since inserting or deleting can shift
 * indexes, the selection is set again after the step has run. Changes to captions go through
 * perform; selecting one only notifies listeners.
 */
#include "editor/Editor.h"

#include "base/Log.h"
#include "model/io/CaptionFiles.h"
#include "model/io/GivenFile.h"
#include "model/io/OutputPath.h"
#include "model/io/Translate.h"
#include "model/records/Captions.h"
#include "model/records/Rounding.h"
#include "model/records/Saturating.h"
#include "pelorin/platform/core/FileSystem.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace lirvo {
namespace {

// The path with links and "." and ".." resolved as far as it exists, so that two spellings of one file
// compare equal.
std::filesystem::path resolved(const std::string& path)
{
    // The error code keeps a failed look-up from throwing; the fallback tidies the text of the
    // path without following links.
    std::error_code error;
    auto result = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    return error ? std::filesystem::path(path).lexically_normal() : result;
}

bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    // Both paths should be resolved first. Against "/a/b", "/a/b/c" gives "c" and is inside,
    // "/a/x" gives "../x" and is not. The folder itself gives ".", and paths that cannot be
    // related give an empty result; neither counts as inside.
    const auto relative = file.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

constexpr double kNewCaptionSeconds = 3.0;

std::string asciiLower(std::string text)
{
    // Only A to Z change, so the result does not depend on the locale and other bytes stay as they
    // are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

void Editor::addCaption(const std::string& text)
{
    const std::int64_t p = playhead;
    // A caption already under the playhead is selected instead of adding an overlapping one, and
    // the given text is not used.
    if (const int covering = sequence.captionAt(p); covering >= 0) {
        selectedCaption = covering;
        selectedClips.clear();
        notifyListeners(&Listener::selectionChanged);
        return;
    }
    // At 25 fps with the playhead at 100 the end is 175; a caption starting at 130 pulls it back
    // to 130.
    std::int64_t end = saturatingAdd(p, roundToInt64(kNewCaptionSeconds * playbackFps()));
    for (const Caption& caption : sequence.captions)
        if (caption.start > p && caption.start < end)
            end = caption.start;
    // A very low rate can round the length to zero frames; this keeps at least one.
    end = std::max(end, saturatingAdd(p, 1));
    // Stays negative if nothing is inserted, and the selection is then left alone.
    std::int32_t index = -1;
    perform("Add Caption", [&](Sequence& s) { index = insertCaption(s, Caption{p, end, text}); });
    if (index >= 0) {
        selectedCaption = index;
        selectedClips.clear();
        notifyListeners(&Listener::selectionChanged);
    }
}

void Editor::selectCaption(std::int64_t index)
{
    selectedCaption = index;
    // Clearing the caption selection with a negative index leaves selected clips as they are.
    if (index >= 0)
        selectedClips.clear();
    notifyListeners(&Listener::selectionChanged);
}

void Editor::deleteCaption(std::int64_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= sequence.captions.size())
        return;
    perform("Delete Caption", [index](Sequence& s) { removeCaptionAt(s, static_cast<std::int32_t>(index)); });
    // The old index would now point at the caption that followed the deleted one.
    selectedCaption = -1;
    notifyListeners(&Listener::selectionChanged);
}

void Editor::setCaptionText(std::int64_t index, const std::string& text)
{
    if (index < 0 || static_cast<std::size_t>(index) >= sequence.captions.size()
        || sequence.captions[static_cast<std::size_t>(index)].text == text)
        return;
    const bool wasSelected = selectedCaption == index;
    perform("Edit Caption", [index, &text](Sequence& s) { setCaptionTextAt(s, static_cast<std::int32_t>(index), text); });
    // The caption is the same one with new words: it stays selected.
    if (wasSelected)
        selectedCaption = index;
}

std::string Editor::importCaptions(const pelorin::File& file)
{
    CaptionsResult read = readCaptionsFile(file, playbackFps());
    // A failed read returns its message before any change; an empty string means success.
    if (!read.ok())
        return read.error;
    perform("Import Captions", [&](Sequence& s) { addCaptions(s, *read.value, 0); });
    return {};
}

const char* Editor::refusedWriteTarget(const pelorin::File& file) const
{
    // The path may come from an MCP client: it must never name a file whose loss would lose work. A hard
    // link or a bind mount reaches the same file under another name, so files are also told by identity.
    const auto target = resolved(file.getPath());
    const auto status = pelorin::platform::statusOf(file.getPath(), true);
    if (status && !status->isRegular)
        return "it is not a regular file";
    // Compares resolved paths first, then device and inode if the target exists. An empty path,
    // such as that of an item without a proxy, matches nothing.
    const auto same = [&](const std::string& other) {
        if (other.empty())
            return false;
        if (target == resolved(other))
            return true;
        const auto otherStatus = status ? pelorin::platform::statusOf(other, true) : std::nullopt;
        return otherStatus && otherStatus->device == status->device && otherStatus->inode == status->inode;
    };
    if (!projectPath.isEmpty() && same(projectPath.getPath()))
        return "it is the project file";
    if (same(autosavePath().getPath()) || isInside(target, resolved(autosaveFolder.getPath())))
        return "it is in the autosave folder";
    // The path test cannot see one folder mounted in two places, so the target's direct parent is
    // also compared by identity.
    if (status && !autosaveFolder.isEmpty()) {
        const auto autosaves = pelorin::platform::statusOf(autosaveFolder.getPath(), true);
        const auto parent = pelorin::platform::statusOf(file.getParent().getPath(), true);
        if (autosaves && parent && autosaves->device == parent->device && autosaves->inode == parent->inode)
            return "it is in the autosave folder";
    }
    for (const MediaItem& item : mediaPool.list())
        if (same(item.path) || same(item.proxy))
            return "it is a media file of the project";
    // A null pointer means no reason to refuse was found.
    return nullptr;
}

std::string Editor::exportCaptions(const pelorin::File& file)
{
    // ".VTT" and ".vtt" both give WebVTT; any other extension, or none, gives SRT.
    const std::string extension = asciiLower(std::filesystem::path(file.getPath()).extension().string());
    const std::string text = extension == ".vtt" ? captionsToVtt(sequence.captions, playbackFps(), 0)
                                                 : captionsToSrt(sequence.captions, playbackFps(), 0);
    return writeTextFile(file, text, "Caption export", file.getPath());
}

void Editor::setCaptionsVisible(bool visible)
{
    if (sequence.captionsVisible == visible)
        return;
    perform(visible ? "Show Captions" : "Hide Captions", [visible](Sequence& s) { s.captionsVisible = visible; });
}

void Editor::setCaptionStyle(const CaptionStyle& style)
{
    if (sequence.captionStyle == style)
        return;
    perform("Caption Style", [&style](Sequence& s) { s.captionStyle = style; });
}

} // namespace lirvo
