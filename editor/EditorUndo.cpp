#include "editor/Editor.h"

#include <algorithm>
#include <optional>

namespace lirvo {
namespace {

// However low the preference is set, this many steps can always be undone.
constexpr std::int32_t kMinUndoLevels = 10;

} // namespace

const UndoEntry* Editor::newestEntry() const
{
    if (liveEditActive)
        return &liveEditBase;
    if (!undoStack.empty())
        return &undoStack.back();
    if (!redoStack.empty())
        return &redoStack.back();
    return nullptr;
}

UndoEntry Editor::makeEntry(std::string name, const UndoEntry* shareWith)
{
    return UndoEntry::make(std::move(name), sequence, selectedClips, sequences, shareWith, &clipShelf_);
}

void Editor::trimUndoStack()
{
    const auto limit = static_cast<std::size_t>(std::max(kMinUndoLevels, undoLevels));
    while (undoStack.size() > limit) {
        clipShelf_.keepFrom(undoStack.front());
        undoStack.pop_front();
    }
}

void Editor::discardRedo()
{
    // Newest first: the entries nearest the live state share the most with it.
    while (!redoStack.empty()) {
        clipShelf_.keepFrom(redoStack.back());
        redoStack.pop_back();
    }
}

void Editor::perform(const std::string& name, const Edit& edit)
{
    // The state before the edit; with a gesture open, that is the gesture's result, which becomes an entry
    // of its own below.
    performWithEntry(makeEntry(name, newestEntry()), edit);
}

void Editor::performClipSteps(std::int32_t clipId, const Steps<ClipEdit>& steps)
{
    // Whether the previous step was the only change since its entry: a listener's edit while being told
    // of the step counts as a change too, and makes the next entry a full one.
    bool alone = false;
    for (const auto& [name, edit] : steps) {
        const ClipLocation at = sequence.locateClip(clipId);
        if (at.clipIndex < 0)
            return;
        std::optional<UndoEntry> entry;
        if (alone && !liveEditActive && !undoStack.empty())
            entry = UndoEntry::makeWithOneClip(name, sequence, at, selectedClips, undoStack.back(), &clipShelf_);
        if (!entry)
            entry = makeEntry(name, newestEntry());
        const std::int64_t countBefore = changeCount;
        performWithEntry(std::move(*entry), [&](Sequence& s) {
            std::vector<Track>& tracks = at.kind == TrackType::video ? s.video : s.audio;
            edit(tracks[static_cast<std::size_t>(at.trackIndex)].clips[static_cast<std::size_t>(at.clipIndex)]);
        });
        alone = changeCount == countBefore + 1;
    }
}

void Editor::performWithEntry(UndoEntry entry, const Edit& edit)
{
    // An edit that throws leaves everything as it was: the function may have changed the live state
    // part-way, so it is put back from the entry, and nobody is told.
    try {
        edit(sequence);
    } catch (...) {
        entry.sequence.restoreInto(sequence);
        sequences = entry.storedSequences();
        selectedClips = entry.selectedClips;
        throw;
    }
    if (liveEditActive)
        endLiveEdit();
    undoStack.push_back(std::move(entry));
    trimUndoStack();
    discardRedo();
    changed(true);
}

void Editor::beginLiveEdit(const std::string& name)
{
    if (liveEditActive)
        endLiveEdit();
    UndoEntry base = makeEntry(name, newestEntry());
    liveEditActive = true;
    liveEditChanged = false;
    liveEditBase = std::move(base);
    lastLiveStep_ = nullptr;
}

void Editor::updateLiveEdit(const Edit& edit)
{
    if (!liveEditActive)
        return;
    // Each step applies the whole change again from the state before the gesture.
    liveEditBase.sequence.restoreInto(sequence);
    try {
        edit(sequence);
    } catch (...) {
        // Back to the previous step's result, made again from the base rather than kept as a copy.
        liveEditBase.sequence.restoreInto(sequence);
        if (lastLiveStep_)
            lastLiveStep_(sequence);
        throw;
    }
    lastLiveStep_ = edit;
    liveEditChanged = true;
    changed(false);
}

void Editor::endLiveEdit()
{
    if (!liveEditActive)
        return;
    liveEditActive = false;
    if (!liveEditChanged)
        return;
    undoStack.push_back(liveEditBase);
    // Drags alone must not grow the history without bound.
    trimUndoStack();
    discardRedo();
    // An autosave taken during the gesture holds its base: its result must make another one due.
    ++changeCount;
    rebuildPlayback();
}

void Editor::cancelLiveEdit()
{
    if (!liveEditActive)
        return;
    liveEditActive = false;
    liveEditBase.sequence.restoreInto(sequence);
    changed(true);
}

void Editor::applyWithoutUndo(const Edit& edit)
{
    edit(sequence);
    changed(true);
}

void Editor::undo()
{
    if (liveEditActive)
        cancelLiveEdit();
    if (undoStack.empty())
        return;
    UndoEntry entry = std::move(undoStack.back());
    undoStack.pop_back();
    redoStack.push_back(UndoEntry::exchange(std::move(entry), sequence, selectedClips, sequences));
    restoreRemovedMedia();
    changed(true);
    notifyListeners(&Listener::selectionChanged);
}

void Editor::redo()
{
    // A redo inside a gesture would be lost at its next step, which starts again from the gesture's
    // base: the gesture is cancelled first, as undo does.
    if (liveEditActive)
        cancelLiveEdit();
    if (redoStack.empty())
        return;
    UndoEntry entry = std::move(redoStack.back());
    redoStack.pop_back();
    undoStack.push_back(UndoEntry::exchange(std::move(entry), sequence, selectedClips, sequences));
    restoreRemovedMedia();
    changed(true);
    notifyListeners(&Listener::selectionChanged);
}

std::vector<std::string> Editor::historyNames() const
{
    std::vector<std::string> names;
    names.reserve(undoStack.size() + redoStack.size());
    for (const auto& entry : undoStack)
        names.push_back(entry.name);
    for (auto it = redoStack.rbegin(); it != redoStack.rend(); ++it)
        names.push_back(it->name);
    return names;
}

void Editor::goToHistory(std::int32_t index)
{
    const auto total = static_cast<std::int64_t>(undoStack.size() + redoStack.size());
    const std::int64_t target = std::clamp<std::int64_t>(index, 0, total);
    while (static_cast<std::int64_t>(undoStack.size()) > target)
        undo();
    while (static_cast<std::int64_t>(undoStack.size()) < target && !redoStack.empty())
        redo();
}

} // namespace lirvo
