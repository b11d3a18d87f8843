/*
 * Manages the project's sequences: the open one lives in the member sequence, the others in the
 * list sequences, and activateSequence swaps one for the other by moving them. Code that looks for
 * a sequence must therefore search both places, as findSequence does. Sequences refer to each
 * other by id through nest clips, which is why new ids come from the counter nextSequenceId and a
 * sequence in use cannot be deleted. Nesting, multi-camera creation and insertion build such
 * clips, and switchAngle changes which video track of a multi-camera source a clip shows.
 */
#include "editor/Editor.h"

#include "base/UndoNames.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditNesting.h"
#include "model/edit/EditPlacement.h"
#include "model/edit/EditRules.h"
#include "model/io/Translate.h"
#include "model/records/Rounding.h"
#include "model/records/SequenceLimits.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace lirvo {
namespace {

// Looks for clips rather than tracks, since audio tracks may be empty; insertSequence adds a sound
// half on this answer.
bool hasAudioClips(const Sequence& s)
{
    return std::any_of(s.audio.begin(), s.audio.end(), [](const Track& track) { return !track.clips.empty(); });
}

} // namespace

std::vector<SequenceInfo> Editor::listSequences() const
{
    std::vector<SequenceInfo> rows;
    const auto row = [](const Sequence& s, bool active) {
        return SequenceInfo{s.id, s.name, active, s.multicam, s.duration(), s.width, s.height, s.fps};
    };
    rows.push_back(row(sequence, true));
    for (const Sequence& stored : sequences)
        rows.push_back(row(stored, false));
    // Activating a sequence changes where it is stored, so rows are ordered by id to keep the list
    // steady whichever one is open.
    std::stable_sort(rows.begin(), rows.end(), [](const SequenceInfo& a, const SequenceInfo& b) { return a.id < b.id; });
    return rows;
}

// Shares the search with the const overload. Casting const away is valid because this overload
// runs on an Editor that is not const.
Sequence* Editor::findSequence(std::int32_t id)
{
    return const_cast<Sequence*>(std::as_const(*this).findSequence(id));
}

// The pointer leads into the Editor's own storage, so adding, deleting or activating a sequence
// can leave it dangling or pointing at a different sequence. Null means the id is unknown.
const Sequence* Editor::findSequence(std::int32_t id) const
{
    if (sequence.id == id)
        return &sequence;
    const auto it = std::find_if(sequences.begin(), sequences.end(), [id](const Sequence& s) { return s.id == id; });
    return it == sequences.end() ? nullptr : &*it;
}

void Editor::activateSequence(std::int32_t id)
{
    if (id == sequence.id)
        return;
    const auto it = std::find_if(sequences.begin(), sequences.end(), [id](const Sequence& s) { return s.id == id; });
    if (it == sequences.end())
        return;
    // A voice-over belongs where it was recorded: it is placed before the other sequence comes in.
    stopVoiceover();
    stop();
    // A live edit works on the open sequence, so it is ended before that sequence is moved away.
    if (liveEditActive)
        endLiveEdit();
    // Remembered under the id of the sequence being left, while both still belong together; the
    // playhead is set to 0 further down.
    playheadLeft_[sequence.id] = playhead;
    // The wanted sequence is moved out and its slot erased before the open one is appended,
    // because push_back may reallocate the list and make the iterator invalid.
    Sequence taken = std::move(*it);
    sequences.erase(it);
    sequences.push_back(std::move(sequence));
    sequence = std::move(taken);
    // Selected ids are looked up in the open sequence, where they could now match nothing or other
    // clips, so no part of the selection carries over.
    selectedClips.clear();
    focusedClip = 0;
    selectedGap.reset();
    selectedTransition.reset();
    selectedCaption = -1;
    playhead = 0;
    engine.setPosition(0.0);
    // Dropped before the change is announced, so that whoever asks for a snapshot in response gets
    // one made after the swap.
    sequencesSnapshotCache_.reset();
    changed(true);
    notifyListeners(&Listener::sequenceListChanged);
    notifyListeners(&Listener::selectionChanged);
    notifyListeners(&Listener::playheadMoved);
    if (onZoomToFit)
        onZoomToFit();
}

// Creates a sequence with the open one's frame size, frame rate and audio rate, then opens it.
// Returns its id, or 0 when the counter has reached its limit and counting on would overflow.
std::int32_t Editor::newSequence()
{
    if (nextSequenceId == std::numeric_limits<std::int32_t>::max())
        return 0;
    Sequence made = makeDefaultSequence();
    made.id = nextSequenceId++;
    made.name = trFormat("Sequence {:02}", made.id);
    made.width = sequence.width;
    made.height = sequence.height;
    made.fps = sequence.fps;
    made.audioRate = sequence.audioRate;
    // The new sequence goes into the list, so the open sequence handed to the callback is not
    // needed. It must be there before activateSequence, which searches the list.
    perform("New Sequence", [&](Sequence&) { sequences.push_back(made); });
    notifyListeners(&Listener::sequenceListChanged);
    activateSequence(made.id);
    return made.id;
}

void Editor::renameSequence(std::int32_t id, const std::string& name)
{
    const Sequence* found = findSequence(id);
    // An empty name, an unknown id or the name it already has ends here, so no edit is recorded
    // for nothing.
    if (name.empty() || !found || found->name == name)
        return;
    perform("Rename Sequence", [&](Sequence& live) {
        if (live.id == id)
            live.name = name;
        for (Sequence& stored : sequences)
            if (stored.id == id)
                stored.name = name;
    });
    notifyListeners(&Listener::sequenceListChanged);
}

// Returns the reason for a refusal as text to show. The result is empty after a deletion, and also
// when no sequence has this id.
std::string Editor::deleteSequence(std::int32_t id)
{
    if (id == sequence.id)
        return tr("The active sequence cannot be deleted (open another sequence first)");
    std::vector<const Sequence*> all{&sequence};
    for (const Sequence& stored : sequences)
        all.push_back(&stored);
    // Ordered by id so that, with several users, the message names the one with the lowest id
    // regardless of which is open.
    std::stable_sort(all.begin(), all.end(), [](const Sequence* a, const Sequence* b) { return a->id < b->id; });
    // Audio tracks are searched as well, because the sound half of an inserted sequence is also a
    // nest clip.
    for (const Sequence* s : all)
        for (const auto* tracks : {&s->video, &s->audio})
            for (const Track& track : *tracks)
                for (const Clip& clip : track.clips)
                    if (clip.kind == ClipKind::nest && clip.sequence == id)
                        return trFormat("{} uses this sequence", s->name);
    if (std::none_of(sequences.begin(), sequences.end(), [id](const Sequence& s) { return s.id == id; }))
        return {};
    perform("Delete Sequence", [&](Sequence&) {
        std::erase_if(sequences, [id](const Sequence& s) { return s.id == id; });
    });
    notifyListeners(&Listener::sequenceListChanged);
    return {};
}

void Editor::nestSelection()
{
    // Clips on locked tracks stay where they are.
    const std::vector<std::int32_t> ids = unlockedClipIds(selectedClipIds());
    if (ids.empty() || nextSequenceId == std::numeric_limits<std::int32_t>::max())
        return;
    Sequence nested = makeDefaultSequence();
    nested.id = nextSequenceId++;
    nested.name = trFormat("Nested Sequence {:02}", nested.id);
    std::int32_t made = 0;
    perform("Nest", [&](Sequence& s) {
        made = edit::nestClips(s, ids, nested);
        // The list stores a copy, so this has to follow nestClips, which works on nested.
        sequences.push_back(nested);
    });
    if (made != 0)
        setSelection({made}, false);
    notifyListeners(&Listener::sequenceListChanged);
}

// Builds a sequence with one video track per chosen video, each clip starting at frame 0, so that
// the track index serves as the angle number. Returns its id without opening it, or 0 if no video
// was among the ids or the id counter is used up.
std::int32_t Editor::createMulticam(const std::vector<std::int32_t>& mediaIds)
{
    std::vector<MediaItem> items;
    // Unknown ids and other kinds of media are skipped. The count is capped because each item
    // needs a track of its own.
    for (const std::int32_t id : mediaIds)
        if (auto item = mediaPool.find(id); item && item->kind == MediaItem::video
                                              && items.size() < static_cast<std::size_t>(edit::kMaxTracksPerKind))
            items.push_back(std::move(*item));
    if (items.empty() || nextSequenceId == std::numeric_limits<std::int32_t>::max())
        return 0;
    Sequence made = makeDefaultSequence();
    made.id = nextSequenceId++;
    made.multicam = true;
    made.name = trFormat("Multicam {:02}", made.id);
    // Whatever a probe reported, the sequence stays inside the bounds a project file keeps.
    made.width = std::clamp(items.front().width, kMinFrameSize, kMaxSequenceSide);
    made.height = std::clamp(items.front().height, kMinFrameSize, kMaxSequenceSide);
    // Size and rate follow the first video; if its rate is not valid, the open sequence's rate is
    // used.
    made.fps = isValidFrameRate(items.front().fps) ? items.front().fps : sequence.fps;
    // The default sequence may have fewer or more video tracks than there are videos, so tracks
    // are added and then trimmed to the exact number. A spare track would count as an angle, since
    // switchAngle takes its range from the number of video tracks.
    while (made.video.size() < items.size())
        made.addTrack(TrackType::video);
    made.video.resize(items.size());
    const auto clipOf = [&made](const MediaItem& item, ClipKind kind) {
        Clip clip = made.newClip(kind);
        clip.media = item.id;
        clip.name = item.name;
        clip.start = 0;
        clip.in = 0.0;
        // The small addition keeps a product that lands just below a whole number from losing a
        // frame: 299.9999999 becomes 300, not 299.
        const double frames = item.duration * made.fps + 1e-6;
        clip.dur = std::clamp<std::int64_t>(floorToInt64(frames), 1, edit::kMaxFrame);
        clip.srcLen = std::isfinite(item.duration) && item.duration > 0.0 ? item.duration : 0.0;
        return clip;
    };
    for (std::size_t i = 0; i < items.size(); ++i)
        edit::overwrite(made, {edit::ClipPlacement{TrackRef{TrackType::video, static_cast<std::int32_t>(i)},
                                                   clipOf(items[i], ClipKind::video)}});
    // Sound comes from the first video alone, so it stays the same when the picture changes angle.
    if (items.front().hasAudio)
        edit::overwrite(made, {edit::ClipPlacement{TrackRef{TrackType::audio, 0}, clipOf(items.front(), ClipKind::audio)}});
    perform("Create Multi-Camera Source Sequence", [&](Sequence&) { sequences.push_back(made); });
    notifyListeners(&Listener::sequenceListChanged);
    return made.id;
}

void Editor::insertSequence(std::int32_t sequenceId, std::int64_t frame, TrackRef track, bool insert)
{
    const Sequence* source = findSequence(sequenceId);
    if (!source || !canNestSequence(*sequencesSnapshot(), sequence.id, sequenceId))
        return;
    const double sourceFps = source->fps > 0.0 ? source->fps : 30.0;
    const std::int64_t sourceFrames = source->duration();
    // Length is carried over in seconds because the two rates can differ: 240 frames at 24 per
    // second are 10 seconds, which makes 300 frames at a playback rate of 30.
    const double seconds = static_cast<double>(sourceFrames) / sourceFps;
    const std::int64_t duration =
        std::clamp<std::int64_t>(roundToInt64(seconds * playbackFps()), 1, edit::kMaxFrame - 1);
    const bool withAudio = hasAudioClips(*source);
    const bool multicam = source->multicam;
    const std::string name = source->name;

    TrackRef videoTrack{TrackType::video, 0};
    TrackRef audioTrack{TrackType::audio, 0};
    // A drop on a video track puts the sound on the audio track of the same index, or on the last
    // one if there are fewer: video index 3 with two audio tracks gives audio index 1. A drop on
    // an audio track puts the picture on the first video track.
    if (edit::normalKind(track.kind) == TrackType::video) {
        videoTrack.index = track.index;
        audioTrack.index = std::min<std::int32_t>(track.index, static_cast<std::int32_t>(sequence.audio.size()) - 1);
    } else {
        audioTrack.index = track.index;
    }
    if (videoTrack.index < 0 || audioTrack.index < 0)
        return;
    // A locked track takes nothing in, and a nest clip without its partner would play out of step.
    for (const TrackRef ref : {videoTrack, audioTrack}) {
        if (ref.kind == TrackType::audio && !withAudio)
            continue;
        if (const Track* target = sequence.track(ref); target && target->locked)
            return;
    }
    // Keeps the end of the clip within kMaxFrame. The duration was held to at most kMaxFrame - 1,
    // so the upper bound here cannot fall below the lower one.
    const std::int64_t start = std::clamp<std::int64_t>(frame, 0, edit::kMaxFrame - duration);
    std::vector<std::int32_t> made;
    perform(insert ? "Insert Sequence" : "Overwrite Sequence", [&](Sequence& s) {
        // Checked before newClip takes any id, so an edit without enough ids left adds no clip at
        // all.
        if (!edit::hasFreeIds(s, edit::mostIdsAnEditTakes(s, 2)))
            return;
        // One above the highest group in use, so the two halves are linked to each other and to
        // nothing else. A clip without sound gets 0, meaning unlinked.
        const std::int32_t group = withAudio ? edit::maxLinkGroup(s) + 1 : 0;
        const auto nestClip = [&](bool audio) {
            // The sound half keeps the Volume effect of an audio clip.
            Clip clip = s.newClip(audio ? ClipKind::audio : ClipKind::nest);
            clip.kind = ClipKind::nest;
            clip.sequence = sequenceId;
            // The picture of a multi-camera source starts on its first angle. The sound half and
            // ordinary nests get -1, which multicamClipAtPlayhead passes over.
            clip.angle = !audio && multicam ? 0 : -1;
            clip.name = name;
            clip.start = start;
            clip.dur = duration;
            clip.in = 0.0;
            clip.srcLen = seconds;
            clip.link = group;
            return clip;
        };
        std::vector<edit::ClipPlacement> placements{{videoTrack, nestClip(false)}};
        if (withAudio)
            placements.push_back({audioTrack, nestClip(true)});
        // The ids are noted now because the placements are moved away below, and the selection
        // needs them afterwards.
        for (const auto& placement : placements)
            made.push_back(placement.clip.id);
        if (insert)
            edit::insert(s, std::move(placements));
        else
            edit::overwrite(s, std::move(placements));
    });
    setSelection(made, false);
}

// Tracks are tried from the last to the first, so where several multi-camera clips lie under the
// playhead, the one on the highest track index is taken.
const Clip* Editor::multicamClipAtPlayhead() const
{
    for (auto track = sequence.video.rbegin(); track != sequence.video.rend(); ++track)
        if (const Clip* clip = track->clipAt(playhead); clip && clip->kind == ClipKind::nest && clip->angle >= 0)
            return clip;
    return nullptr;
}

// Angles count from 0 here and from 1 in the undo name. Returns false, without an edit, when there
// is no multi-camera clip, its sequence is not found, the angle is out of range or already shown,
// or the clip is locked.
bool Editor::switchAngle(std::int32_t angle)
{
    const Clip* clip = multicamClipAtPlayhead();
    if (!clip)
        return false;
    const Sequence* nested = findSequence(clip->sequence);
    if (!nested || angle < 0 || angle >= static_cast<std::int32_t>(nested->video.size()) || angle == clip->angle)
        return false;
    if (!clipIsUnlocked(clip->id))
        return false;
    // The id is kept instead of the pointer, because splitting adds a clip and may move the others
    // in memory.
    const std::int32_t clipId = clip->id;
    // During playback the change applies from the playhead on. For a clip from 100 to 200 switched
    // at 150, frames before 150 keep the old angle and the rest get the new one. When stopped, or
    // exactly at the clip's start where no left part would remain, the whole clip changes.
    const bool cut = engine.isPlaying() && clip->start < playhead;
    const std::int64_t at = playhead;
    perform(undoName(undo_format::cameraAngle, angle + 1), [&](Sequence& s) {
        std::int32_t changedId = clipId;
        // A result of 0 means no right-hand part was made, and the angle is then set on the
        // original clip.
        if (cut)
            if (const std::int32_t right = edit::splitClip(s, clipId, at); right != 0)
                changedId = right;
        if (Clip* target = s.findClip(changedId))
            target->angle = angle;
    });
    return true;
}

} // namespace lirvo
