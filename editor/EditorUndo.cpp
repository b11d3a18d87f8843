#include "editor/Editor.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstdlib>

namespace lirvo {
namespace {

// However low the preference is set, this many steps can always be undone.
constexpr std::int32_t kMinUndoLevels = 10;

bool holdsLockedTrack(const Sequence& live, const std::vector<Sequence>& stored)
{
    return live.anyTrackLocked()
           || std::any_of(stored.begin(), stored.end(), [](const Sequence& s) { return s.anyTrackLocked(); });
}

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
    if (mirrorValid()) {
        UndoEntry entry = mirror_;
        entry.name = std::move(name);
        entry.selectedClips = selectedClips;
        return entry;
    }
    UndoEntry entry = UndoEntry::make(std::move(name), sequence, selectedClips, sequences, shareWith, &clipShelf_);
    // What was just compared is the live state as it is: the mirror until the next change.
    mirror_ = entry;
    mirrorCount_ = changeCount;
    return entry;
}

bool Editor::mirrorValid()
{
    if (mirrorCount_ != changeCount || !mirror_.sameClipIds(sequence, sequences)) {
        dropMirror();
        return false;
    }
    mirror_.refreshOutsideClips(sequence);
    checkMirror("a change made without telling the editor");
    return true;
}

void Editor::dropMirror()
{
    mirrorCount_ = -1;
    mirror_ = {};
}

void Editor::keepMirror(UndoEntry entry, const std::string& what)
{
    mirror_ = std::move(entry);
    checkMirror(what);
    // It belongs to the change the caller reports next.
    mirrorCount_ = changeCount + 1;
}

void Editor::checkMirror(const std::string& what) const
{
    if (!UndoEntry::verifyScopes || mirror_.holds(sequence, sequences))
        return;
    // A scope that missed a change would make undo restore the wrong state; the tests must not pass.
    std::fprintf(stderr, "Undo history: \"%s\" changed the project beyond what it reported\n", what.c_str());
    std::abort();
}

UndoEntry Editor::exchangeWithLive(UndoEntry&& entry)
{
    if (!mirrorValid())
        return UndoEntry::exchange(std::move(entry), sequence, selectedClips, sequences);
    UndoEntry old = std::move(mirror_);
    UndoEntry::restoreFrom(entry, old, sequence, sequences);
    old.name = entry.name;
    old.selectedClips = std::move(selectedClips);
    selectedClips = entry.selectedClips;
    const std::string name = entry.name;
    keepMirror(std::move(entry), name);
    return old;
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
    performWithEntry(makeEntry(name, newestEntry()), edit, nullptr);
}

void Editor::perform(const std::string& name, const Edit& edit, const EditScope& scope)
{
    performWithEntry(makeEntry(name, newestEntry()), edit, &scope);
}

void Editor::performClipSteps(std::int32_t clipId, const Steps<ClipEdit>& steps)
{
    const EditScope scope{{clipId}, false};
    for (const auto& [name, edit] : steps) {
        const ClipLocation at = sequence.locateClip(clipId);
        if (at.clipIndex < 0)
            return;
        perform(name, [&, &edit = edit](Sequence& s) {
            std::vector<Track>& tracks = at.kind == TrackType::video ? s.video : s.audio;
            edit(tracks[static_cast<std::size_t>(at.trackIndex)].clips[static_cast<std::size_t>(at.clipIndex)]);
        }, scope);
    }
}

void Editor::performInStep(const std::string& name, const Edit& edit)
{
    performInStep(name, edit, nullptr);
}

void Editor::performInStep(const std::string& name, const Edit& edit, const EditScope& scope)
{
    performInStep(name, edit, &scope);
}

void Editor::performInStep(const std::string& name, const Edit& edit, const EditScope* scope)
{
    const bool outer = std::exchange(inStep_, true);
    try {
        performWithEntry(makeEntry(name, newestEntry()), edit, scope);
    } catch (...) {
        inStep_ = outer;
        throw;
    }
    inStep_ = outer;
}

void Editor::putBack(const UndoEntry& entry)
{
    dropMirror();
    entry.sequence.restoreInto(sequence);
    sequences = entry.storedSequences();
    selectedClips = entry.selectedClips;
}

void Editor::performWithEntry(UndoEntry entry, const Edit& edit, const EditScope* scope)
{
    // An edit that throws leaves everything as it was: the function may have changed the live state
    // part-way, so it is put back from the entry, and nobody is told.
    try {
        // An edit may change clips in place in ways the places of the clips cannot see.
        sequence.places.forget();
        edit(sequence);
    } catch (...) {
        putBack(entry);
        throw;
    }
    std::optional<UndoEntry> next;
    if (scope)
        next = UndoEntry::advance(entry, sequence, selectedClips, sequences, *scope, &clipShelf_);
    // The entry of the state after the edit shares what did not change with the one before it, so telling
    // whether anything changed costs no more than a look at what it does not share. Made in full, it is
    // the mirror of the live state as well, which the next edit would otherwise make.
    const bool compared = !next;
    if (compared)
        next = UndoEntry::make({}, sequence, selectedClips, sequences, &entry, &clipShelf_);
    // A lock is the user's word that the track stays as it is, whichever command or tool asked.
    if (!inStep_)
        if (const auto locked = entry.lockedTrackWritten(sequence, sequences, &*next)) {
            putBack(entry);
            throw LockedTrackError(*locked);
        }
    if (liveEditActive)
        endLiveEdit();
    const std::string name = entry.name;
    const bool unchanged = entry.sameState(*next);
    if (!unchanged && transactionDepth_ > 0) {
        // A step of a transaction: the transaction records the entry when it ends.
        if (transaction_.firstStep.empty())
            transaction_.firstStep = name;
        transaction_.lastStep = name;
    } else if (!unchanged) {
        undoStack.push_back(std::move(entry));
        trimUndoStack();
        discardRedo();
    }
    if (compared)
        mirror_ = std::move(*next);
    else
        keepMirror(std::move(*next), name);
    // An edit that changed nothing records nothing, and there is nothing to tell.
    mirrorCount_ = unchanged ? changeCount : changeCount + 1;
    if (!unchanged)
        changed(true);
}

Editor::Transaction::Transaction(Editor& editor, NamedAfter namedAfter)
    : editor_(editor), playhead_(editor.playhead), namedAfter_(namedAfter), outermost_(editor.transactionDepth_ == 0)
{
    // A gesture still open is an entry of its own, before the transaction's.
    if (outermost_ && editor_.liveEditActive)
        editor_.endLiveEdit();
    base_ = editor_.makeEntry({}, editor_.newestEntry());
    ++editor_.transactionDepth_;
}

Editor::Transaction::Transaction(Editor& editor, std::string name) : Transaction(editor)
{
    name_ = std::move(name);
}

Editor::Transaction::~Transaction()
{
    if (open_)
        end(false);
}

void Editor::Transaction::commit()
{
    if (open_)
        end(true);
}

void Editor::Transaction::end(bool keep)
{
    open_ = false;
    // The playhead is no part of an undo entry, but a failed call must not leave it where a step put it.
    // Moved while still open, so that its notice goes out with the others.
    if (!keep && editor_.playhead != playhead_)
        editor_.movePlayhead(playhead_);
    --editor_.transactionDepth_;
    if (outermost_) {
        const TransactionState& state = editor_.transaction_;
        std::string name = !name_.empty()                     ? name_
                           : namedAfter_ == NamedAfter::firstStep ? state.firstStep
                                                                  : state.lastStep;
        editor_.endTransaction(base_, std::move(name), keep);
    } else if (!keep) {
        // Only this one's steps go; the outer transaction still tells of them as changes when it ends.
        editor_.restoreTransactionBase(base_);
        editor_.changed(true);
    }
}

void Editor::restoreTransactionBase(const UndoEntry& base)
{
    sequence.places.forget();
    if (mirrorValid()) {
        UndoEntry::restoreFrom(base, mirror_, sequence, sequences);
    } else {
        base.sequence.restoreInto(sequence);
        sequences = base.storedSequences();
    }
    selectedClips = base.selectedClips;
    keepMirror(base, "putting back a transaction");
}

void Editor::endTransaction(const UndoEntry& base, std::string name, bool keep)
{
    const TransactionState state = std::exchange(transaction_, TransactionState{});
    bool differs = false;
    if (state.changed && keep) {
        if (!mirrorValid()) {
            mirror_ = UndoEntry::make({}, sequence, selectedClips, sequences, &base, &clipShelf_);
            mirrorCount_ = changeCount;
        }
        differs = !base.sameState(mirror_);
    } else if (state.changed) {
        restoreTransactionBase(base);
        ++changeCount;
        sequenceSnapshotCache_.reset();
        sequencesSnapshotCache_.reset();
        tidyAfterChange();
        rebuildPlayback();
    }
    if (differs) {
        UndoEntry entry = base;
        entry.name = std::move(name);
        undoStack.push_back(std::move(entry));
        trimUndoStack();
        discardRedo();
        // The mirror belongs to the change told below.
        if (mirrorCount_ == changeCount)
            ++mirrorCount_;
        changed(state.rebuild);
    }
    for (const ListenerSlot slot : state.notices)
        if (!(differs && slot == &Listener::sequenceChanged))
            notifyListeners(slot);
    keepTicking();
}

void Editor::beginLiveEdit(const std::string& name)
{
    if (liveEditActive)
        endLiveEdit();
    UndoEntry base = makeEntry(name, newestEntry());
    mirror_ = base;
    mirrorCount_ = changeCount;
    liveEditActive = true;
    liveEditChanged = false;
    liveEditBase = std::move(base);
    lastLiveStep_ = nullptr;
    liveEditTyping_ = false;
}

void Editor::beginTypingEdit(const std::string& name)
{
    beginLiveEdit(name);
    liveEditTyping_ = true;
}

void Editor::updateLiveEdit(const Edit& edit)
{
    updateLiveEdit(edit, nullptr);
}

void Editor::updateLiveEdit(const Edit& edit, const EditScope& scope)
{
    updateLiveEdit(edit, &scope);
}

void Editor::updateLiveEdit(const Edit& edit, const EditScope* scope)
{
    if (!liveEditActive)
        return;
    // Each step applies the whole change again from the state before the gesture.
    if (mirrorValid())
        UndoEntry::restoreFrom(liveEditBase, mirror_, sequence, sequences);
    else
        liveEditBase.sequence.restoreInto(sequence);
    dropMirror();
    try {
        // An edit may change clips in place in ways the places of the clips cannot see.
        sequence.places.forget();
        edit(sequence);
    } catch (...) {
        backToLastLiveStep();
        throw;
    }
    // A gesture that reaches a locked track is held at its last step, as a limit holds a drag.
    if (liveEditBase.lockedTrackWritten(sequence, sequences)) {
        backToLastLiveStep();
        return;
    }
    if (scope)
        keepMirror(UndoEntry::advance(liveEditBase, sequence, selectedClips, sequences, *scope, &clipShelf_),
                   liveEditBase.name);
    lastLiveStep_ = edit;
    liveEditChanged = true;
    changed(false);
}

void Editor::backToLastLiveStep()
{
    // The previous step's result, made again from the base rather than kept as a copy.
    liveEditBase.sequence.restoreInto(sequence);
    if (lastLiveStep_)
        lastLiveStep_(sequence);
}

void Editor::endLiveEdit()
{
    if (!liveEditActive)
        return;
    liveEditActive = false;
    // A drag that ends where it began (back to its start, or held by a limit) made no edit.
    if (liveEditChanged && !liveEditBase.holds(sequence, sequences)) {
        undoStack.push_back(liveEditBase);
        // Drags alone must not grow the history without bound.
        trimUndoStack();
        discardRedo();
        // An autosave taken during the gesture holds its base: its result must make another one due.
        if (mirrorCount_ == changeCount)
            ++mirrorCount_;
        ++changeCount;
        rebuildPlayback();
    }
    notifyListeners(&Listener::liveEditEnded);
}

void Editor::cancelLiveEdit()
{
    if (!liveEditActive)
        return;
    liveEditActive = false;
    if (mirrorValid()) {
        UndoEntry::restoreFrom(liveEditBase, mirror_, sequence, sequences);
        keepMirror(liveEditBase, liveEditBase.name);
    } else {
        liveEditBase.sequence.restoreInto(sequence);
    }
    changed(true);
    notifyListeners(&Listener::liveEditEnded);
}

void Editor::applyWithoutUndo(const Edit& edit)
{
    // Only a project with a locked track pays for the copy that puts a refused change back.
    std::optional<UndoEntry> before;
    if (holdsLockedTrack(sequence, sequences))
        before = UndoEntry::make({}, sequence, selectedClips, sequences, newestEntry());
    sequence.places.forget();
    edit(sequence);
    if (before)
        if (const auto locked = before->lockedTrackWritten(sequence, sequences)) {
            putBack(*before);
            throw LockedTrackError(*locked);
        }
    changed(true);
}

// Typed text is kept as its own entry before undo or redo moves through the history; a gesture still
// in progress is dropped.
void Editor::closeLiveEditForHistory()
{
    if (!liveEditActive)
        return;
    if (liveEditTyping_)
        endLiveEdit();
    else
        cancelLiveEdit();
}

void Editor::undo()
{
    closeLiveEditForHistory();
    if (undoStack.empty())
        return;
    const std::int32_t activeBefore = sequence.id;
    const auto listBefore = sequenceListNames();
    UndoEntry entry = std::move(undoStack.back());
    undoStack.pop_back();
    redoStack.push_back(exchangeWithHistory(std::move(entry)));
    // A result line names what the history just moved away from ("sequence created"): it would mislead.
    analysisMessage.clear();
    changed(true);
    notifyListeners(&Listener::selectionChanged);
    followHistoryStep(activeBefore, listBefore);
}

void Editor::redo()
{
    // A redo inside a gesture would be lost at its next step, which starts again from the gesture's
    // base: the gesture is cancelled first, as undo does.
    closeLiveEditForHistory();
    if (redoStack.empty())
        return;
    const std::int32_t activeBefore = sequence.id;
    const auto listBefore = sequenceListNames();
    UndoEntry entry = std::move(redoStack.back());
    redoStack.pop_back();
    undoStack.push_back(exchangeWithHistory(std::move(entry)));
    // A result line names what the history just moved away from ("sequence created"): it would mislead.
    analysisMessage.clear();
    changed(true);
    notifyListeners(&Listener::selectionChanged);
    followHistoryStep(activeBefore, listBefore);
}

std::vector<std::pair<std::int32_t, std::string>> Editor::sequenceListNames() const
{
    std::vector<std::pair<std::int32_t, std::string>> names;
    names.reserve(sequences.size() + 1);
    names.emplace_back(sequence.id, sequence.name);
    for (const Sequence& s : sequences)
        names.emplace_back(s.id, s.name);
    return names;
}

void Editor::followHistoryStep(std::int32_t activeBefore, const std::vector<std::pair<std::int32_t, std::string>>& listBefore)
{
    if (sequence.id != activeBefore) {
        playheadLeft_[activeBefore] = playhead;
        const auto left = playheadLeft_.find(sequence.id);
        sequencesSnapshotCache_.reset();
        setPlayhead(left != playheadLeft_.end() ? left->second : 0);
    }
    if (sequenceListNames() != listBefore)
        notifyListeners(&Listener::sequenceListChanged);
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
