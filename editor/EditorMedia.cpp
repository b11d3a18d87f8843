/*
 * Brings files into the project and refreshes, relinks, swaps or removes them, keeping clips,
 * subclips, labels and undo history in step with mediaPool. importMedia works through importPaths,
 * which sends files already held to refreshImportedMedia; changed ones end in swapFootage, as
 * replaceFootage does. Both removals go through forgetMedia, which saves a record in removedMedia_
 * before the item leaves the pool. Undo and redo pass through exchangeWithHistory, and
 * bringBackMedia rebuilds items from those records under their old ids, since clips refer to media
 * by id.
 */
#include "editor/Editor.h"

#include "base/Log.h"
#include "model/edit/EditRules.h"
#include "model/io/Translate.h"
#include "model/records/Rounding.h"
#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

bool isMediaClip(const Clip& clip, std::int32_t mediaId)
{
    return (clip.kind == ClipKind::video || clip.kind == ClipKind::audio) && clip.media == mediaId;
}

bool usesMedia(const Sequence& s, std::int32_t mediaId)
{
    for (const auto* tracks : {&s.video, &s.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if (isMediaClip(clip, mediaId))
                    return true;
    return false;
}

// The new source's length for a clip of the replaced media, in the frames of the sequence holding it.
void fitToReplacement(Clip& clip, double newDuration, const std::string& name, double fps)
{
    clip.srcLen = newDuration;
    clip.name = name;
    // Written as !(x > 0.0) so that a NaN duration returns here too. Reversed clips and those with
    // a hold of zero or more get the new name and srcLen but keep their in point and dur.
    if (!(newDuration > 0.0) || clip.reversed || clip.hold >= 0.0)
        return;
    if (clip.in >= newDuration)
        clip.in = 0.0;
    // A 10 s file with in at 4 s, 25 fps and speed 2 gives 6 * 25 / 2 = 75 frames, so a clip of
    // 100 frames is cut to 75 and one of 60 stays as it is. The small addition keeps a product
    // just under a whole number from losing a frame when floored.
    const double frames = (newDuration - clip.in) * fps / std::max(clip.speed, 0.01) + 0.000001;
    const std::int64_t maxDur = std::clamp<std::int64_t>(floorToInt64(frames), 1, edit::kMaxFrame);
    if (clip.dur > maxDur) {
        clip.dur = maxDur;
        // The clip's end has moved, so tout is reset before fitTransitions works from the new dur.
        edit::resetTransition(clip.tout);
        edit::fitTransitions(clip);
    }
}

} // namespace

// The result lists are emptied here and not in importPaths, which calls itself for folders and
// would wipe what earlier files had added.
std::vector<std::string> Editor::importMedia(const std::vector<pelorin::File>& paths)
{
    importFailures.clear();
    importRefreshes.clear();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> openFolders;
    return importPaths(paths, openFolders);
}

// Returns the failure messages, those of nested folders included. openFolders holds just the
// folders enclosing the current one, as device and inode pairs, so a folder is recognised whatever
// path leads to it.
std::vector<std::string> Editor::importPaths(const std::vector<pelorin::File>& paths,
                                             std::vector<std::pair<std::uint64_t, std::uint64_t>>& openFolders)
{
    std::vector<std::string> messages;
    std::int32_t lastImported = 0;
    for (const pelorin::File& path : paths) {
        const auto status = pelorin::platform::statusOf(path.getPath(), true);
        if (!status || !status->isFolder) {
            const std::string name = path.getFileName();
            if (MediaPool::isSupportedFile(path)) {
                // Imported once already: a second import is how the user brings the item up to date.
                const std::int32_t held = mediaPool.itemAt(path.getPath());
                // An empty error means the refresh succeeded, changed or not. After a failed
                // refresh the id below is forced to 0, so the file is reported as a failure and
                // not imported again under a second id.
                std::string error = held != 0 ? refreshImportedMedia(held, path) : std::string();
                if (held != 0 && error.empty())
                    continue;
                const std::int32_t id = held != 0 ? 0 : mediaPool.importFile(path, error, 0);
                if (id == 0) {
                    messages.push_back(error);
                    ImportFailure failure = diagnoseImport(path, error, true);
                    logMessage("Import failed '{}': {} (container '{}', video '{}', audio '{}')", name, error,
                               failure.detectedType, failure.videoCodec, failure.audioCodec);
                    importFailures.push_back(std::move(failure));
                } else {
                    lastImported = id;
                }
            } else {
                messages.push_back(trFormat("{}: unsupported file", name));
                ImportFailure failure = diagnoseImport(path, {}, false);
                logMessage("Import failed '{}': unsupported type ({})", name, failure.detectedType);
                importFailures.push_back(std::move(failure));
            }
            continue;
        }
        // A folder already being imported further up (a link back to it) would recurse without end.
        const std::pair<std::uint64_t, std::uint64_t> identity{status->device, status->inode};
        if (std::find(openFolders.begin(), openFolders.end(), identity) != openFolders.end())
            continue;
        std::vector<pelorin::File> entries;
        pelorin::platform::forEachFolderEntry(path.getPath(), [&](std::string_view entry) {
            pelorin::File child = path.getChild(entry);
            if (MediaPool::isSupportedFile(child))
                entries.push_back(std::move(child));
            return true;
        });
        // The file system may list entries in any order; sorting makes the order of import, and
        // with it lastImported, repeatable.
        std::sort(entries.begin(), entries.end(),
                  [](const pelorin::File& a, const pelorin::File& b) { return a.getPath() < b.getPath(); });
        openFolders.push_back(identity);
        std::vector<std::string> nested = importPaths(entries, openFolders);
        // Popped so that a folder given twice side by side is walked twice; the second pass
        // refreshes what the first imported.
        openFolders.pop_back();
        messages.insert(messages.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
    }
    // Each level of the recursion sees its own files only. A nested folder finishes first, so if
    // it has set the source, the outer level leaves that choice alone.
    if (lastImported != 0) {
        setModified(true);
        if (sourceMedia == 0)
            setSourceMedia(lastImported);
    }
    return messages;
}

// Returns an empty string on success, which importPaths relies on, and a message otherwise. Each
// success adds to importRefreshes, with true if the file was swapped in and false if it was
// unchanged.
std::string Editor::refreshImportedMedia(std::int32_t mediaId, const pelorin::File& file)
{
    const MediaPool::FileCheck check = mediaPool.checkFile(mediaId);
    if (check.state == MediaPool::FileState::missing)
        return trFormat("File not found: {}", file.getPath());
    const std::optional<MediaItem> current = mediaPool.find(mediaId);
    if (!current)
        return trFormat("File not found: {}", file.getPath());
    if (check.state == MediaPool::FileState::asImported) {
        logMessage("Import '{}': already in the project (media {}), unchanged", file.getFileName(), mediaId);
        importRefreshes.push_back({mediaId, file.getPath(), false, {}});
        return {};
    }
    if (!check.now)
        return check.error;
    // swapFootage does not compare kinds itself, so the check has to come before it.
    if (check.now->kind != current->kind || check.now->hasVideo != current->hasVideo)
        return fmt::format("{}: {}", file.getFileName(),
                           tr("The new file must be the same kind of media (video, audio or picture)."));
    std::string error;
    if (!swapFootage(mediaId, file, *current, &error))
        return error;
    logMessage("Import '{}': already in the project (media {}), brought up to date: {}", file.getFileName(), mediaId,
               check.change);
    importRefreshes.push_back({mediaId, file.getPath(), true, check.change});
    return {};
}

// Takes the clips out of the live sequence in a recorded step, then drops the item. Passing true
// to forgetMedia lets restoreRemovedMedia return the item when its clips come back.
void Editor::removeMedia(std::int32_t mediaId)
{
    // Compared again after the edit to learn whether a step was recorded. Otherwise removing an
    // item that no clip uses would hang its id on an older, unrelated undo entry.
    const std::int64_t changesBefore = changeCount;
    if (usesMedia(sequence, mediaId))
        performInStep("Remove Media", [this, mediaId](Sequence& s) {
            for (auto* tracks : {&s.video, &s.audio})
                for (Track& track : *tracks) {
                    // The removed clips go to the shelf rather than being freed: the entry just made holds
                    // copies of them, and the next entry's copies can reuse their memory.
                    auto kept = track.clips.begin();
                    // Compacts the vector in place: of A, X, B with X removed, A stays, X moves to
                    // the shelf, B moves into the second slot and the erase cuts off the third.
                    for (auto it = track.clips.begin(); it != track.clips.end(); ++it) {
                        if (isMediaClip(*it, mediaId)) {
                            clipShelf_.keep(std::move(*it));
                            continue;
                        }
                        if (kept != it)
                            *kept = std::move(*it);
                        ++kept;
                    }
                    track.clips.erase(kept, track.clips.end());
                }
        }, EditScope{}); // removing clips changes no other
    // The step just recorded takes the item with it, so that redo removes it again; inside a transaction
    // the clips' return alone brings it back.
    if (transactionDepth_ == 0 && changeCount != changesBefore && !undoStack.empty())
        undoStack.back().mediaBack.push_back(mediaId);
    forgetMedia(mediaId, true);
}

// Records a step even when no clip uses the item, because the step carries the item itself and not
// an edit to the sequence.
void Editor::removeMediaKeepingClips(std::int32_t mediaId)
{
    if (!mediaPool.find(mediaId))
        return;
    if (liveEditActive)
        endLiveEdit();
    // The sequence does not change, so no edit records this step: it is recorded here, and its entry
    // tells undo which item to put back.
    UndoEntry entry = makeEntry("Remove Media", newestEntry());
    entry.mediaBack = {mediaId};
    // False says the clips are still there, which keeps restoreRemovedMedia from bringing the item
    // back on an unrelated undo.
    forgetMedia(mediaId, false);
    undoStack.push_back(std::move(entry));
    trimUndoStack();
    discardRedo();
    // The clips now show as offline; the history's copy of the sequence is still the live one.
    if (mirrorCount_ == changeCount)
        ++mirrorCount_;
    changed(true);
}

// Shared by both removals and by undo and redo. The label and interpreted rate are copied into
// removedMedia_ before the erasing further down destroys them.
void Editor::forgetMedia(std::int32_t mediaId, bool clipsRemoved)
{
    if (sourceMedia == mediaId)
        setSourceMedia(0);
    // Undo can bring the item back; its record must come back with it, not another item's.
    if (const auto item = mediaPool.find(mediaId)) {
        // bringBackMedia does not erase its record, so an older one may still sit under this id. A
        // missing label or rate is therefore written as nullopt, or the old value would return.
        RemovedMedia& kept = removedMedia_[mediaId];
        kept.item = *item;
        kept.clipsRemoved = clipsRemoved;
        const auto label = labels.find(mediaId);
        kept.label = label != labels.end() ? std::optional<std::int32_t>(label->second) : std::nullopt;
        const auto fps = interpretFps.find(mediaId);
        kept.interpretedFps = fps != interpretFps.end() ? std::optional<double>(fps->second) : std::nullopt;
    }
    mediaPool.remove(mediaId);
    for (const Subclip& subclip : subclips)
        if (subclip.mediaId == mediaId) {
            labels.erase(subclip.id);
            binItems.erase(subclip.id);
        }
    std::erase_if(subclips, [mediaId](const Subclip& subclip) { return subclip.mediaId == mediaId; });
    labels.erase(mediaId);
    interpretFps.erase(mediaId);
    setModified(true);
}

// Does nothing for an id that has no record or is already in the pool, so it can be called
// repeatedly.
void Editor::bringBackMedia(std::int32_t mediaId)
{
    const auto kept = removedMedia_.find(mediaId);
    if (kept == removedMedia_.end() || mediaPool.find(mediaId))
        return;
    const MediaItem& item = kept->second.item;
    // Read again from its file, as opening the project would: the pool dropped its sound and pictures.
    std::string error;
    const pelorin::File file(item.path);
    // An item recorded as offline is not read at all, and a failed read gives 0 too; both go back
    // through insert as recorded. A successful read makes a new item, whose proxy has to be set
    // again.
    const int id = item.offline        ? 0
                   : item.imageSequence ? mediaPool.importImageSequence(file, item.fps > 0.0 ? item.fps : 30.0, error, mediaId)
                                        : mediaPool.importFile(file, error, mediaId);
    if (id == 0)
        mediaPool.insert(item); // offline, to be relinked
    else if (!item.proxy.empty())
        mediaPool.setProxy(id, item.proxy);
    if (kept->second.label)
        labels[mediaId] = *kept->second.label;
    if (kept->second.interpretedFps)
        interpretFps[mediaId] = *kept->second.interpretedFps;
}

void Editor::restoreRemovedMedia()
{
    if (removedMedia_.empty())
        return;
    const auto bringBack = [this](const Sequence& s) {
        for (const auto* tracks : {&s.video, &s.audio})
            for (const Track& track : *tracks)
                for (const Clip& clip : track.clips) {
                    const auto kept = removedMedia_.find(clip.media);
                    // The clips of an item removed alone never left: only its own step brings it back.
                    if (kept == removedMedia_.end() || !kept->second.clipsRemoved)
                        continue;
                    // The record is erased after the call, because bringBackMedia reads from it.
                    bringBackMedia(clip.media);
                    removedMedia_.erase(kept);
                    if (removedMedia_.empty())
                        return;
                }
    };
    bringBack(sequence);
    for (const Sequence& stored : sequences)
        if (!removedMedia_.empty())
            bringBack(stored);
}

// Swaps the live state with an entry and returns the entry for the way back. Undoing the removal
// of item 7 finds mediaBack {7}, restores the item and returns mediaGone {7}; handing that in
// removes 7 again and returns mediaBack {7}.
UndoEntry Editor::exchangeWithHistory(UndoEntry&& entry)
{
    // Taken off first: the entry becomes the history's copy of the live state, which later entries copy.
    std::vector<std::int32_t> back = std::exchange(entry.mediaBack, {});
    std::vector<std::int32_t> gone = std::exchange(entry.mediaGone, {});
    // The state is exchanged before the media, because usesMedia below has to look at the sequence
    // being entered, not the one being left.
    UndoEntry left = exchangeWithLive(std::move(entry));
    for (const std::int32_t id : back)
        bringBackMedia(id);
    // Whether its clips left with it is what the state now shows: a redo of the window's removal takes
    // them, the tool's leaves them.
    for (const std::int32_t id : gone)
        forgetMedia(id, !usesMedia(sequence, id));
    left.mediaBack = std::move(gone);
    left.mediaGone = std::move(back);
    restoreRemovedMedia();
    return left;
}

// Clips may name an id the pool does not hold, and a new import given that number would show up in
// them. Clips naming 3 and 12 and a subclip naming 9 reserve ids up to 12; ids above kMaxId are
// passed over.
void Editor::reserveNamedMediaIds()
{
    std::int32_t largest = 0;
    const auto scan = [&largest](const Sequence& s) {
        for (const auto* tracks : {&s.video, &s.audio})
            for (const Track& track : *tracks)
                for (const Clip& clip : track.clips)
                    if (clip.media <= MediaPool::kMaxId)
                        largest = std::max(largest, clip.media);
    };
    scan(sequence);
    for (const Sequence& stored : sequences)
        scan(stored);
    for (const Subclip& subclip : subclips)
        if (subclip.mediaId <= MediaPool::kMaxId)
            largest = std::max(largest, subclip.mediaId);
    mediaPool.reserveIdsUpTo(largest);
}

// Returns how many items were linked, or 0 if the item is unknown or the file is refused; error is
// set only for a refusal. Clips are not refitted, in contrast to swapFootage.
std::int32_t Editor::linkMedia(std::int32_t mediaId, const pelorin::File& file, std::string* error)
{
    if (!mediaPool.find(mediaId))
        return 0;
    std::string reason;
    if (!mediaPool.replaceFile(mediaId, file, reason)) {
        if (error)
            *error = reason;
        return 0;
    }
    std::int32_t count = 1;
    const pelorin::File folder = file.getParent();
    for (const MediaItem& item : mediaPool.list()) {
        if (!item.offline)
            continue;
        // Matched by file name: linking a.mov also links an offline item whose path ends in b.mov
        // to the b.mov beside it, giving a count of 2. A failure here is neither counted nor
        // reported.
        const pelorin::File candidate = folder.getChild(pelorin::File(item.path).getFileName());
        std::string ignored;
        if (candidate.exists() && mediaPool.replaceFile(item.id, candidate, ignored))
            ++count;
    }
    setModified(true);
    changed(true);
    notifyListeners(&Listener::mediaChanged);
    notifyListeners(&Listener::renderSettingsChanged);
    return count;
}

bool Editor::replaceFootage(std::int32_t mediaId, const pelorin::File& file, std::string* error)
{
    const auto current = mediaPool.find(mediaId);
    if (!current)
        return false;
    const auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    {
        std::string reason;
        std::optional<MediaItem> probe;
        if (MediaPool::isSupportedFile(file))
            probe = mediaPool.probeFile(file, reason);
        // An empty reason tells an unsupported type, which was never probed, from a file whose
        // probing failed.
        if (!probe)
            return fail(reason.empty() ? trFormat("{}: unsupported file", file.getFileName()) : reason);
        if (probe->kind != current->kind || probe->hasVideo != current->hasVideo)
            return fail(tr("The new file must be the same kind of media (video, audio or picture)."));
    }
    return swapFootage(mediaId, file, *current, error);
}

// Expects the caller to have compared kind and hasVideo. A refused file returns before clips,
// marks or subclips are touched.
bool Editor::swapFootage(std::int32_t mediaId, const pelorin::File& file, const MediaItem& current, std::string* error)
{
    std::string reason;
    if (!mediaPool.replaceFile(mediaId, file, reason)) {
        if (error)
            *error = std::move(reason);
        return false;
    }
    const auto replaced = mediaPool.find(mediaId);
    const double newDuration = replaced ? replaced->duration : 0.0;
    const std::string name = replaced ? replaced->name : current.name;
    // dur counts frames of the sequence holding the clip, so each sequence passes its own fps.
    const auto update = [&](Sequence& s) {
        for (auto* tracks : {&s.video, &s.audio})
            for (Track& track : *tracks)
                for (Clip& clip : track.clips)
                    if (isMediaClip(clip, mediaId))
                        fitToReplacement(clip, newDuration, name, s.fps);
    };
    for (Sequence& stored : sequences)
        update(stored);
    // The stored sequences changed outside any step: the next entry must take them as they are now.
    dropMirror();
    if (usesMedia(sequence, mediaId))
        performInStep("Replace Footage", update);
    // Marks are times in the old file and may lie outside the new one. makeClipsForMedia reads
    // -1.0 as the start for in and as the end for out.
    sourceMarks.erase(mediaId);
    if (sourceMedia == mediaId)
        sourceIn = sourceOut = -1.0;
    // With a new length of 8 s, a subclip from 9 to 12 is erased and one from 6 to 12 becomes 6 to
    // 8. Erasing first keeps the trim from pulling an out below its in.
    if (newDuration > 0.0) {
        std::erase_if(subclips, [&](const Subclip& subclip) {
            return subclip.mediaId == mediaId && subclip.in >= newDuration;
        });
        for (Subclip& subclip : subclips)
            if (subclip.mediaId == mediaId)
                subclip.out = std::min(newDuration, subclip.out);
    }
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
    notifyListeners(&Listener::renderSettingsChanged);
    notifyListeners(&Listener::sourceChanged);
    logMessage("Replace Footage: media {} -> '{}' ({:.2f} s)", mediaId, file.getFileName(), newDuration);
    return true;
}

// The pictures are read at the live sequence's rate. An id of zero or below is returned as 0, and
// error is written only then.
std::int32_t Editor::importImageSequence(const pelorin::File& file, std::string* error)
{
    std::string reason;
    const std::int32_t id = mediaPool.importImageSequence(file, sequence.fps, reason);
    if (id <= 0) {
        if (error)
            *error = reason;
        return 0;
    }
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
    return id;
}

} // namespace lirvo
