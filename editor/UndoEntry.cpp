#include "editor/UndoEntry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace lirvo {
namespace {

using ClipList = SharedSequence::ClipList;
using TrackLists = std::vector<std::shared_ptr<const ClipList>>;

// Finds clips by id in a list, first where they are expected and then by a look-up built on first need,
// so that the usual case (the same clips in the same order) costs no map.
template <typename List, typename IdOf>
class IdMatcher {
public:
    IdMatcher(const List* list, IdOf idOf) : list_(list), idOf_(idOf) {}

    // The index of the element with this id, or -1.
    std::ptrdiff_t find(std::int32_t id, std::size_t expected)
    {
        if (!list_)
            return -1;
        const auto& list = *list_;
        for (const std::size_t at : {expected, expected + 1, expected - 1})
            if (at < list.size() && idOf_(list[at]) == id)
                return static_cast<std::ptrdiff_t>(at);
        if (byId_.empty())
            for (std::size_t i = 0; i < list.size(); ++i)
                byId_.emplace(idOf_(list[i]), static_cast<std::ptrdiff_t>(i));
        const auto it = byId_.find(id);
        return it == byId_.end() ? -1 : it->second;
    }

private:
    const List* list_;
    IdOf idOf_;
    std::unordered_map<std::int32_t, std::ptrdiff_t> byId_;
};

constexpr auto sharedClipId = [](const std::shared_ptr<const HeldClip>& clip) { return clip->fields.id; };
constexpr auto liveClipId = [](const Clip& clip) { return clip.id; };

// Everything an entry holds is made as a mutable object behind a const pointer, so that an entry being
// consumed (undo, redo) may move out what it alone holds instead of copying it.
template <typename T>
std::shared_ptr<const std::remove_cvref_t<T>> held(T&& value)
{
    return std::make_shared<std::remove_cvref_t<T>>(std::forward<T>(value));
}

// The value behind a pointer that nothing else holds, moved out; a copy when it is shared.
template <typename T>
T takeOrCopy(const std::shared_ptr<const T>& value)
{
    if (value.use_count() == 1)
        return std::move(const_cast<T&>(*value));
    return *value;
}

using EffectList = std::vector<Effect>;
using SharedEffects = std::shared_ptr<const EffectList>;

// The effect lists of the clips copied in one pass: a clip's list is shared with its previous copy when
// equal, else with one of the last few lists made (clips of a track mostly carry the same defaults).
class EffectSharer {
public:
    SharedEffects share(const EffectList& effects, const HeldClip* before)
    {
        if (before) {
            if (*before->effects == effects)
                return before->effects;
            return held(effects);
        }
        for (const auto& recent : recent_)
            if (recent && *recent == effects)
                return recent;
        return remember(held(effects));
    }
    SharedEffects share(EffectList&& effects, const HeldClip* before)
    {
        if (before && *before->effects == effects)
            return before->effects;
        return remember(held(std::move(effects)));
    }

private:
    SharedEffects remember(SharedEffects made)
    {
        recent_[next_++ % recent_.size()] = made;
        return made;
    }
    std::array<SharedEffects, 4> recent_;
    std::size_t next_ = 0;
};

// The held copy of `clip`, its effects shared where `sharer` finds them; `before` (may be null) is the
// clip's previous held copy.
std::shared_ptr<const HeldClip> holdCopy(const Clip& clip, const HeldClip* before, EffectSharer& sharer,
                                         ClipShelf* shelf)
{
    SharedEffects effects = sharer.share(clip.effects, before);
    if (shelf)
        return shelf->copyOf(clip, std::move(effects));
    return held(HeldClip{clip, std::move(effects)});
}

// The held copy of a clip whose previous copy differs, with effects of its own: comparing them to share
// costs more than the copy when a change reached every clip, and a list of its own is swapped, not
// copied, when undo or redo takes the entry over.
std::shared_ptr<const HeldClip> holdOwnCopy(const Clip& clip, ClipShelf* shelf)
{
    if (shelf)
        return shelf->copyOf(clip, nullptr);
    return held(HeldClip{clip, held(clip.effects)});
}

// The same for a clip the live state gives up: its fields and effects are moved, not copied.
std::shared_ptr<const HeldClip> holdMoved(Clip&& clip, const HeldClip* before, EffectSharer& sharer)
{
    SharedEffects effects = sharer.share(std::move(clip.effects), before);
    return held(HeldClip{std::move(static_cast<ClipFields&>(clip)), std::move(effects)});
}

// The clip of a held copy that nothing else holds, moved out; a copy when it is shared.
Clip takeClip(const std::shared_ptr<const HeldClip>& clip)
{
    if (clip.use_count() != 1)
        return clip->clip();
    Clip taken;
    static_cast<ClipFields&>(taken) = std::move(const_cast<HeldClip&>(*clip).fields);
    taken.effects = takeOrCopy(clip->effects);
    return taken;
}

// A held clip that only its caller holds goes live, and the live one takes its place. Effects are
// swapped too when the held list is its own, and left on both sides when they are equal: a list that
// other clips share is copied only when it differs.
void swapHeld(HeldClip& shell, Clip& live)
{
    std::swap(shell.fields, static_cast<ClipFields&>(live));
    if (shell.effects.use_count() == 1) {
        std::swap(const_cast<EffectList&>(*shell.effects), live.effects);
        return;
    }
    if (*shell.effects == live.effects)
        return;
    EffectList effects = *shell.effects;
    shell.effects = held(std::move(live.effects));
    live.effects = std::move(effects);
}

template <typename T>
std::shared_ptr<const T> shareValue(const T& value, const std::shared_ptr<const T>* previous)
{
    if (previous && *previous && **previous == value)
        return *previous;
    return held(value);
}

// Whether the entry alone holds the list and every clip in it.
bool soleOwner(const std::shared_ptr<const ClipList>& list)
{
    return list.use_count() == 1 && list->soleOwner();
}

void shareTracks(const std::vector<Track>& tracks, const TrackLists* previous, TrackLists& out, ClipShelf* shelf)
{
    out.reserve(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const auto& clips = tracks[t].clips;
        const ClipList* before = previous && t < previous->size() ? (*previous)[t].get() : nullptr;
        IdMatcher matcher(before, sharedClipId);
        EffectSharer sharer;
        // Made at the first difference: a track that did not change at all shares its whole list as well,
        // and then needs no list of its own.
        std::shared_ptr<ClipList> list;
        const auto startList = [&](std::size_t sharedPrefix) {
            list = std::make_shared<ClipList>();
            list->reserve(clips.size());
            if (sharedPrefix > 0)
                list->assignPrefix(*before, sharedPrefix);
        };
        const bool sameCount = before && before->size() == clips.size();
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const auto at = matcher.find(clips[i].id, i);
            const bool equal = at >= 0 && *(*before)[static_cast<std::size_t>(at)] == clips[i];
            if (!list && (!sameCount || !equal || at != static_cast<std::ptrdiff_t>(i)))
                startList(sameCount ? i : 0);
            if (!list)
                continue;
            if (equal)
                list->push_back((*before)[static_cast<std::size_t>(at)]);
            else
                list->push_back(at >= 0 ? holdOwnCopy(clips[i], shelf) : holdCopy(clips[i], nullptr, sharer, shelf));
        }
        if (list && before)
            list->shareChunksWith(*before);
        if (list)
            out.push_back(std::move(list));
        else if (sameCount)
            out.push_back((*previous)[t]);
        else
            out.push_back(std::make_shared<ClipList>()); // an empty track with nothing before it
    }
}

// Every field of a track but its clips; the round-trip tests catch a field left out here.
Track trackWithoutClips(const Track& track)
{
    Track copy;
    copy.id = track.id;
    copy.kind = track.kind;
    copy.name = track.name;
    copy.muted = track.muted;
    copy.solo = track.solo;
    copy.locked = track.locked;
    copy.targeted = track.targeted;
    copy.syncLock = track.syncLock;
    copy.height = track.height;
    copy.volume = track.volume;
    copy.pan = track.pan;
    copy.effects = track.effects;
    copy.sends = track.sends;
    return copy;
}

// Every field of a sequence but its clips, captions and markers, likewise.
Sequence frameOf(const Sequence& sequence)
{
    Sequence frame;
    frame.id = sequence.id;
    frame.multicam = sequence.multicam;
    frame.name = sequence.name;
    frame.width = sequence.width;
    frame.height = sequence.height;
    frame.fps = sequence.fps;
    frame.audioRate = sequence.audioRate;
    frame.master = sequence.master;
    frame.buses = sequence.buses;
    frame.colour = sequence.colour;
    frame.highPrecision = sequence.highPrecision;
    frame.captionStyle = sequence.captionStyle;
    frame.captionsVisible = sequence.captionsVisible;
    frame.in = sequence.in;
    frame.out = sequence.out;
    frame.srcV = sequence.srcV;
    frame.srcA = sequence.srcA;
    frame.nextId = sequence.nextId;
    for (const Track& track : sequence.video)
        frame.video.push_back(trackWithoutClips(track));
    for (const Track& track : sequence.audio)
        frame.audio.push_back(trackWithoutClips(track));
    return frame;
}

std::shared_ptr<const Sequence> shareFrame(const Sequence& sequence, const std::shared_ptr<const Sequence>* previous)
{
    return shareValue(frameOf(sequence), previous);
}

// The live clips become `target`'s; the returned lists hold what they were, sharing with `target`. The
// target is consumed: a track whose clips it alone holds is moved across whole, comparing nothing.
TrackLists exchangeTracks(std::vector<Track>& liveTracks, const TrackLists& target, std::vector<Track>& result)
{
    TrackLists old;
    old.reserve(liveTracks.size());
    for (std::size_t t = 0; t < liveTracks.size(); ++t) {
        std::vector<Clip>& live = liveTracks[t].clips;
        const ClipList* wanted = t < target.size() ? target[t].get() : nullptr;
        if (wanted && t < result.size() && soleOwner(target[t])) {
            // The list and its clips are the entry's alone: its clips go live, and the same list and clip
            // objects take the live clips in their place. Swapped in place: the live list is reused, not
            // a new one filled while the old one is destroyed.
            auto& shells = const_cast<ClipList&>(*wanted);
            const std::size_t wantedCount = shells.size();
            const std::size_t liveCount = live.size();
            EffectSharer sharer;
            for (std::size_t i = 0; i < std::min(wantedCount, liveCount); ++i)
                swapHeld(const_cast<HeldClip&>(*shells[i]), live[i]);
            if (wantedCount > liveCount) {
                for (std::size_t i = liveCount; i < wantedCount; ++i)
                    live.push_back(takeClip(shells[i]));
                shells.truncate(liveCount);
            } else {
                for (std::size_t i = wantedCount; i < liveCount; ++i)
                    shells.push_back(holdMoved(std::move(live[i]), nullptr, sharer));
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(wantedCount), live.end());
            }
            result[t].clips = std::move(live);
            old.push_back(target[t]);
            continue;
        }
        IdMatcher matcher(wanted, sharedClipId);
        EffectSharer sharer;
        // For each wanted clip, the live clip equal to it, if any.
        std::vector<std::ptrdiff_t> equalLive(wanted ? wanted->size() : 0, -1);
        auto list = std::make_shared<ClipList>();
        list->reserve(live.size());
        bool sameAsWanted = wanted && wanted->size() == live.size();
        for (std::size_t i = 0; i < live.size(); ++i) {
            const auto at = matcher.find(live[i].id, i);
            if (at >= 0 && equalLive[static_cast<std::size_t>(at)] < 0
                && *(*wanted)[static_cast<std::size_t>(at)] == live[i]) {
                equalLive[static_cast<std::size_t>(at)] = static_cast<std::ptrdiff_t>(i);
                list->push_back((*wanted)[static_cast<std::size_t>(at)]);
                sameAsWanted = sameAsWanted && at == static_cast<std::ptrdiff_t>(i);
            } else {
                // Not wanted any more as it is: the old state keeps it, moved rather than copied.
                list->push_back(holdMoved(std::move(live[i]),
                                          at >= 0 ? (*wanted)[static_cast<std::size_t>(at)].get() : nullptr, sharer));
                sameAsWanted = false;
            }
        }
        if (!sameAsWanted && wanted)
            list->shareChunksWith(*wanted);
        old.push_back(sameAsWanted ? target[t] : std::move(list));
        if (t >= result.size() || !wanted)
            continue;
        auto& clips = result[t].clips;
        clips.reserve(wanted->size());
        for (std::size_t j = 0; j < wanted->size(); ++j) {
            if (equalLive[j] >= 0)
                clips.push_back(std::move(live[static_cast<std::size_t>(equalLive[j])]));
            else
                clips.push_back((*wanted)[j]->clip());
        }
    }
    // Tracks the live state did not have are made from the target alone.
    for (std::size_t t = liveTracks.size(); t < target.size() && t < result.size(); ++t) {
        const bool take = soleOwner(target[t]);
        for (const auto& clip : *target[t])
            result[t].clips.push_back(take ? takeClip(clip) : clip->clip());
    }
    return old;
}

void restoreTracks(const TrackLists& lists, std::vector<Track>& liveTracks, std::vector<Track>& result)
{
    for (std::size_t t = 0; t < lists.size() && t < result.size(); ++t) {
        std::vector<Clip>* liveClips = t < liveTracks.size() ? &liveTracks[t].clips : nullptr;
        IdMatcher matcher(liveClips, liveClipId);
        auto& clips = result[t].clips;
        clips.reserve(lists[t]->size());
        for (std::size_t i = 0; i < lists[t]->size(); ++i) {
            const HeldClip& wanted = *(*lists[t])[i];
            const auto at = matcher.find(wanted.fields.id, i);
            Clip* live = at >= 0 ? &(*liveClips)[static_cast<std::size_t>(at)] : nullptr;
            if (live && live->id == wanted.fields.id && wanted == *live) {
                clips.push_back(std::move(*live));
                live->id = 0; // moved out: never taken twice
            } else {
                clips.push_back(wanted.clip());
            }
        }
    }
}

// The mirror's list with the live clips the scope names, or the mirror has no object for, copied anew;
// the mirror's own list when nothing on the track changed.
std::shared_ptr<const ClipList> advanceTrack(const std::vector<Clip>& clips, const std::shared_ptr<const ClipList>& before,
                                             const std::vector<std::int32_t>& touched,
                                             const std::vector<std::int32_t>& keepEffects, ClipShelf* shelf)
{
    const auto isTouched = [&](std::int32_t id) { return std::binary_search(touched.begin(), touched.end(), id); };
    // The copy of a named clip; one whose effects the edit left alone shares them with its copy before.
    EffectSharer sharer;
    const auto copy = [&](const Clip& clip, const HeldClip* was) {
        if (was && std::binary_search(keepEffects.begin(), keepEffects.end(), clip.id)) {
            if (shelf)
                return shelf->copyOf(clip, was->effects);
            return held(HeldClip{clip, was->effects});
        }
        return holdCopy(clip, was, sharer, shelf);
    };
    bool sameIds = before->size() == clips.size();
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; sameIds && i < clips.size(); ++i) {
        sameIds = (*before)[i]->fields.id == clips[i].id;
        if (sameIds && isTouched(clips[i].id))
            changed.push_back(i);
    }
    if (sameIds) {
        if (changed.empty())
            return before;
        // The same clips in the same places: the named ones replaced, copying only their chunks.
        auto list = std::make_shared<ClipList>(*before);
        for (const std::size_t i : changed)
            list->set(i, copy(clips[i], (*before)[i].get()));
        return list;
    }
    IdMatcher matcher(before.get(), sharedClipId);
    auto list = std::make_shared<ClipList>();
    list->reserve(clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto at = matcher.find(clips[i].id, i);
        const HeldClip* was = at >= 0 ? (*before)[static_cast<std::size_t>(at)].get() : nullptr;
        if (was && !isTouched(clips[i].id))
            list->push_back((*before)[static_cast<std::size_t>(at)]);
        else
            list->push_back(copy(clips[i], was));
    }
    list->shareChunksWith(*before);
    return list;
}

// The live clips become `wanted`'s: a live clip whose object in the mirror is `wanted`'s own is kept,
// any other is copied from `wanted`.
void restoreTrack(std::vector<Clip>& live, const ClipList* mirror, const std::shared_ptr<const ClipList>& wanted,
                  std::vector<Clip>& result)
{
    if (mirror && mirror == wanted.get() && mirror->size() == live.size()) {
        result = std::move(live);
        return;
    }
    IdMatcher matcher(mirror, sharedClipId);
    std::vector<bool> taken(mirror ? mirror->size() : 0, false);
    result.reserve(wanted->size());
    for (std::size_t j = 0; j < wanted->size(); ++j) {
        const auto& clip = (*wanted)[j];
        const auto at = matcher.find(clip->fields.id, j);
        const auto i = static_cast<std::size_t>(at);
        if (at >= 0 && i < live.size() && !taken[i]) {
            taken[i] = true;
            result.push_back(std::move(live[i]));
            // The same clip as it was: assigned into the live one, whose lists have room for it.
            if ((*mirror)[i] != clip)
                clip->assignTo(result.back(), (*mirror)[i].get());
        } else {
            result.push_back(clip->clip());
        }
    }
}

// The stored sequences, each shared with the previous entry's of the same id when equal.
std::vector<std::shared_ptr<const Sequence>> shareStored(const std::vector<Sequence>& stored,
                                                         const std::vector<std::shared_ptr<const Sequence>>* previous)
{
    std::vector<std::shared_ptr<const Sequence>> shared;
    shared.reserve(stored.size());
    const auto storedId = [](const std::shared_ptr<const Sequence>& s) { return s->id; };
    IdMatcher matcher(previous, storedId);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto at = matcher.find(stored[i].id, i);
        shared.push_back(shareValue(stored[i], at >= 0 ? &(*previous)[static_cast<std::size_t>(at)] : nullptr));
    }
    return shared;
}

// Everything of `live` outside its clips, shared with `previous` (may be null, may be `into`) where unchanged.
void shareOutsideClips(SharedSequence& into, const Sequence& live, const SharedSequence* previous)
{
    into.frame = shareFrame(live, previous ? &previous->frame : nullptr);
    into.captions = shareValue(live.captions, previous ? &previous->captions : nullptr);
    into.markers = shareValue(live.markers, previous ? &previous->markers : nullptr);
}

template <typename T>
T keptOrCopied(T& live, const std::shared_ptr<const T>& mirror, const std::shared_ptr<const T>& wanted)
{
    return mirror == wanted ? std::move(live) : *wanted;
}

template <typename T>
bool sameValue(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b)
{
    return a == b || (a && b && *a == *b);
}

bool sameLists(const TrackLists& a, const TrackLists& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t t = 0; t < a.size(); ++t) {
        if (a[t] == b[t])
            continue;
        const ClipList& x = *a[t];
        const ClipList& y = *b[t];
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const HeldClip& p = *x[i];
            const HeldClip& q = *y[i];
            if (&p != &q && (p.fields != q.fields || !sameValue(p.effects, q.effects)))
                return false;
        }
    }
    return true;
}

template <typename T>
bool sameNumber(T a, T b)
{
    return std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(a)
           == std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(b);
}

bool sameEffectBits(const std::vector<Effect>& a, const std::vector<Effect>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t e = 0; e < a.size(); ++e) {
        const Effect& x = a[e];
        const Effect& y = b[e];
        if (x.type != y.type || x.on != y.on || x.text != y.text || x.params.size() != y.params.size()
            || x.data.size() != y.data.size())
            return false;
        for (std::size_t i = 0; i < x.data.size(); ++i)
            if (!sameNumber(x.data[i], y.data[i]))
                return false;
        for (std::size_t p = 0; p < x.params.size(); ++p) {
            const Param& u = x.params[p];
            const Param& v = y.params[p];
            if (!sameNumber(u.value, v.value) || u.keys.size() != v.keys.size())
                return false;
            for (std::size_t k = 0; k < u.keys.size(); ++k) {
                const Keyframe& j = u.keys[k];
                const Keyframe& l = v.keys[k];
                if (j.frame != l.frame || !sameNumber(j.value, l.value) || j.hold != l.hold || j.easeIn != l.easeIn
                    || j.easeOut != l.easeOut)
                    return false;
            }
        }
    }
    return true;
}

bool holdsNaN(const std::vector<Effect>& effects)
{
    for (const Effect& effect : effects) {
        for (const float v : effect.data)
            if (std::isnan(v))
                return true;
        for (const Param& param : effect.params) {
            if (std::isnan(param.value))
                return true;
            for (const Keyframe& key : param.keys)
                if (std::isnan(key.value))
                    return true;
        }
    }
    return false;
}

bool effectsHoldNaN(const Sequence& s)
{
    for (const AudioBus& bus : s.buses)
        if (holdsNaN(bus.effects))
            return true;
    for (const auto* tracks : {&s.video, &s.audio})
        for (const Track& track : *tracks) {
            if (holdsNaN(track.effects))
                return true;
            for (const Clip& clip : track.clips)
                if (holdsNaN(clip.effects))
                    return true;
        }
    return false;
}

// Whether the two are the same with their effects compared bit for bit: the effects are where numbers
// from outside (paths, curves, analysis results) are kept as they came. Without a NaN in them, `==`
// already said it.
bool sameBits(const Sequence& first, const Sequence& second)
{
    if (!effectsHoldNaN(first) && !effectsHoldNaN(second))
        return first == second;
    Sequence a = first;
    Sequence b = second;
    const auto takeEffects = [](std::vector<Effect>& x, std::vector<Effect>& y) {
        const bool same = sameEffectBits(x, y);
        x.clear();
        y.clear();
        return same;
    };
    if (a.video.size() != b.video.size() || a.audio.size() != b.audio.size() || a.buses.size() != b.buses.size())
        return false;
    for (std::size_t i = 0; i < a.buses.size(); ++i)
        if (!takeEffects(a.buses[i].effects, b.buses[i].effects))
            return false;
    for (const auto kind : {&Sequence::video, &Sequence::audio})
        for (std::size_t t = 0; t < (a.*kind).size(); ++t) {
            Track& x = (a.*kind)[t];
            Track& y = (b.*kind)[t];
            if (x.clips.size() != y.clips.size() || !takeEffects(x.effects, y.effects))
                return false;
            for (std::size_t i = 0; i < x.clips.size(); ++i)
                if (!takeEffects(x.clips[i].effects, y.clips[i].effects))
                    return false;
        }
    return a == b;
}

} // namespace

void EditScope::addAround(const Sequence& sequence, std::int32_t clipId)
{
    const ClipLocation at = sequence.locateClip(clipId);
    const Track* track = sequence.track(TrackRef{at.kind, at.trackIndex});
    if (!track || at.clipIndex < 0)
        return;
    const auto index = static_cast<std::size_t>(at.clipIndex);
    for (std::size_t i = index > 0 ? index - 1 : 0; i <= index + 1 && i < track->clips.size(); ++i)
        clips.push_back(track->clips[i].id);
}

void EditScope::addGroup(const Sequence& sequence, std::int32_t clipId)
{
    clips.push_back(clipId);
    for (const std::int32_t id : sequence.linkedClips(clipId))
        clips.push_back(id);
}

void EditScope::addTouching(const Sequence& sequence, std::int64_t from, std::int64_t to)
{
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if (clip.start <= to && clip.start + clip.dur >= from)
                    clips.push_back(clip.id);
}

void EditScope::addShiftedFrom(const Sequence& sequence, std::int64_t from)
{
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if (clip.start >= from)
                    shifted.push_back(clip.id);
}

void ClipShelf::keepFrom(const UndoEntry& entry)
{
    for (const TrackLists* tracks : {&entry.sequence.video, &entry.sequence.audio})
        for (const auto& list : *tracks) {
            if (list.use_count() == 1)
                list->addSoleClips(spare_, kMaxSpare);
        }
}

void HeldClips::push_back(Pointer clip)
{
    if (size_ % kChunk == 0) {
        auto chunk = std::make_shared<Chunk>();
        chunk->reserve(kChunk);
        chunks_.push_back(std::move(chunk));
    }
    writable(chunks_.size() - 1).push_back(std::move(clip));
    ++size_;
}

void HeldClips::set(std::size_t i, Pointer clip)
{
    writable(i / kChunk)[i % kChunk] = std::move(clip);
}

void HeldClips::truncate(std::size_t count)
{
    if (count >= size_)
        return;
    chunks_.resize((count + kChunk - 1) / kChunk);
    if (count % kChunk != 0)
        writable(chunks_.size() - 1).resize(count % kChunk);
    size_ = count;
}

void HeldClips::assignPrefix(const HeldClips& other, std::size_t count)
{
    count = std::min(count, other.size_);
    chunks_.assign(other.chunks_.begin(), other.chunks_.begin() + static_cast<std::ptrdiff_t>(count / kChunk));
    size_ = chunks_.size() * kChunk;
    for (std::size_t i = size_; i < count; ++i)
        push_back(other[i]);
}

void HeldClips::shareChunksWith(const HeldClips& other)
{
    for (std::size_t c = 0; c < chunks_.size() && c < other.chunks_.size(); ++c)
        if (chunks_[c] != other.chunks_[c] && *chunks_[c] == *other.chunks_[c])
            chunks_[c] = other.chunks_[c];
}

bool HeldClips::soleOwner() const
{
    for (const auto& chunk : chunks_) {
        if (chunk.use_count() != 1)
            return false;
        for (const auto& clip : *chunk)
            if (clip.use_count() != 1)
                return false;
    }
    return true;
}

void HeldClips::addSoleClips(std::vector<Pointer>& out, std::size_t most) const
{
    // A clip of a chunk another list shares is still that list's, however few pointers there are to it.
    for (const auto& chunk : chunks_)
        if (chunk.use_count() == 1)
            for (const auto& clip : *chunk) {
                if (out.size() >= most)
                    return;
                if (clip.use_count() == 1)
                    out.push_back(clip);
            }
}

HeldClips::Chunk& HeldClips::writable(std::size_t chunk)
{
    auto& slot = chunks_[chunk];
    // Shared with another list: this one gets a copy of its own before changing it.
    if (slot.use_count() != 1) {
        auto copy = std::make_shared<Chunk>();
        copy->reserve(kChunk);
        copy->assign(slot->begin(), slot->end());
        slot = std::move(copy);
    }
    // Made mutable above or when the chunk was made; held only here.
    return const_cast<Chunk&>(*slot);
}

Clip HeldClip::clip() const
{
    Clip clip;
    static_cast<ClipFields&>(clip) = fields;
    clip.effects = *effects;
    return clip;
}

void HeldClip::assignTo(Clip& live, const HeldClip* liveHeld) const
{
    static_cast<ClipFields&>(live) = fields;
    if (!liveHeld || liveHeld->effects != effects)
        live.effects = *effects;
}

void ClipShelf::keep(Clip&& clip)
{
    if (spare_.size() < kMaxSpare)
        spare_.push_back(held(HeldClip{std::move(static_cast<ClipFields&>(clip)), held(std::move(clip.effects))}));
}

std::shared_ptr<const HeldClip> ClipShelf::copyOf(const Clip& clip, std::shared_ptr<const std::vector<Effect>> effects)
{
    if (spare_.empty())
        return held(HeldClip{clip, effects ? std::move(effects) : held(clip.effects)});
    std::shared_ptr<const HeldClip> kept = std::move(spare_.back());
    spare_.pop_back();
    // Made mutable and held only here: assigning reuses the room its strings and, when its effect list is
    // its own and no list is given, its effects already have.
    auto& shell = const_cast<HeldClip&>(*kept);
    shell.fields = clip;
    if (effects)
        shell.effects = std::move(effects);
    else if (shell.effects.use_count() == 1)
        const_cast<std::vector<Effect>&>(*shell.effects) = clip.effects;
    else
        shell.effects = held(clip.effects);
    return kept;
}

SharedSequence SharedSequence::share(const Sequence& sequence, const SharedSequence* previous, ClipShelf* shelf)
{
    SharedSequence shared;
    shareOutsideClips(shared, sequence, previous);
    shareTracks(sequence.video, previous ? &previous->video : nullptr, shared.video, shelf);
    shareTracks(sequence.audio, previous ? &previous->audio : nullptr, shared.audio, shelf);
    return shared;
}

SharedSequence SharedSequence::exchange(Sequence& live, SharedSequence&& target)
{
    SharedSequence old;
    old.frame = shareFrame(live, &target.frame);
    Sequence result = takeOrCopy(target.frame);
    if (*target.captions == live.captions) {
        old.captions = target.captions;
        result.captions = std::move(live.captions);
    } else {
        old.captions = held(std::move(live.captions));
        result.captions = takeOrCopy(target.captions);
    }
    if (*target.markers == live.markers) {
        old.markers = target.markers;
        result.markers = std::move(live.markers);
    } else {
        old.markers = held(std::move(live.markers));
        result.markers = takeOrCopy(target.markers);
    }
    old.video = exchangeTracks(live.video, target.video, result.video);
    old.audio = exchangeTracks(live.audio, target.audio, result.audio);
    live = std::move(result);
    return old;
}

Sequence SharedSequence::materialise() const
{
    Sequence sequence = *frame;
    sequence.captions = *captions;
    sequence.markers = *markers;
    for (std::size_t t = 0; t < video.size() && t < sequence.video.size(); ++t)
        for (const auto& clip : *video[t])
            sequence.video[t].clips.push_back(clip->clip());
    for (std::size_t t = 0; t < audio.size() && t < sequence.audio.size(); ++t)
        for (const auto& clip : *audio[t])
            sequence.audio[t].clips.push_back(clip->clip());
    return sequence;
}

void SharedSequence::restoreInto(Sequence& live) const
{
    Sequence result = *frame;
    result.captions = *captions == live.captions ? std::move(live.captions) : *captions;
    result.markers = *markers == live.markers ? std::move(live.markers) : *markers;
    restoreTracks(video, live.video, result.video);
    restoreTracks(audio, live.audio, result.audio);
    live = std::move(result);
}

UndoEntry UndoEntry::make(std::string name, const Sequence& live, const std::set<std::int32_t>& selection,
                          const std::vector<Sequence>& stored, const UndoEntry* previous, ClipShelf* shelf)
{
    UndoEntry entry;
    entry.name = std::move(name);
    entry.sequence = SharedSequence::share(live, previous ? &previous->sequence : nullptr, shelf);
    entry.selectedClips = selection;
    entry.sequences = shareStored(stored, previous ? &previous->sequences : nullptr);
    return entry;
}

UndoEntry UndoEntry::exchange(UndoEntry&& entry, Sequence& live, std::set<std::int32_t>& selection,
                              std::vector<Sequence>& stored)
{
    UndoEntry old;
    old.name = std::move(entry.name);
    old.sequence = SharedSequence::exchange(live, std::move(entry.sequence));
    old.selectedClips = std::move(selection);
    selection = std::move(entry.selectedClips);

    const auto storedId = [](const std::shared_ptr<const Sequence>& s) { return s->id; };
    IdMatcher matcher(&entry.sequences, storedId);
    std::vector<bool> kept(entry.sequences.size(), false);
    std::vector<Sequence> result(entry.sequences.size());
    old.sequences.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto at = matcher.find(stored[i].id, i);
        // What the entry alone holds is moved across below without a comparison.
        if (at >= 0 && !kept[static_cast<std::size_t>(at)] && entry.sequences[static_cast<std::size_t>(at)].use_count() > 1
            && *entry.sequences[static_cast<std::size_t>(at)] == stored[i]) {
            kept[static_cast<std::size_t>(at)] = true;
            old.sequences.push_back(entry.sequences[static_cast<std::size_t>(at)]);
            result[static_cast<std::size_t>(at)] = std::move(stored[i]);
        } else {
            old.sequences.push_back(held(std::move(stored[i])));
        }
    }
    for (std::size_t j = 0; j < entry.sequences.size(); ++j)
        if (!kept[j])
            result[j] = takeOrCopy(entry.sequences[j]);
    stored = std::move(result);
    return old;
}

std::vector<Sequence> UndoEntry::storedSequences() const
{
    std::vector<Sequence> stored;
    stored.reserve(sequences.size());
    for (const auto& one : sequences)
        stored.push_back(*one);
    return stored;
}

UndoEntry UndoEntry::advance(const UndoEntry& mirror, const Sequence& live, const std::set<std::int32_t>& selection,
                             const std::vector<Sequence>& stored, const EditScope& scope, ClipShelf* shelf)
{
    const SharedSequence& before = mirror.sequence;
    if (live.video.size() != before.video.size() || live.audio.size() != before.audio.size()
        || (!scope.stored && stored.size() != mirror.sequences.size()))
        return make({}, live, selection, stored, &mirror, shelf); // the layout changed: compared as always
    std::vector<std::int32_t> touched = scope.clips;
    touched.insert(touched.end(), scope.shifted.begin(), scope.shifted.end());
    std::sort(touched.begin(), touched.end());
    // Shifted and not also named as changing as a whole.
    std::vector<std::int32_t> keepEffects = scope.shifted;
    std::sort(keepEffects.begin(), keepEffects.end());
    std::vector<std::int32_t> whole = scope.clips;
    std::sort(whole.begin(), whole.end());
    std::erase_if(keepEffects, [&](std::int32_t id) { return std::binary_search(whole.begin(), whole.end(), id); });
    UndoEntry entry;
    SharedSequence& shared = entry.sequence;
    shareOutsideClips(shared, live, &before);
    for (std::size_t t = 0; t < live.video.size(); ++t)
        shared.video.push_back(advanceTrack(live.video[t].clips, before.video[t], touched, keepEffects, shelf));
    for (std::size_t t = 0; t < live.audio.size(); ++t)
        shared.audio.push_back(advanceTrack(live.audio[t].clips, before.audio[t], touched, keepEffects, shelf));
    entry.selectedClips = selection;
    entry.sequences = scope.stored ? shareStored(stored, &mirror.sequences) : mirror.sequences;
    return entry;
}

void UndoEntry::restoreFrom(const UndoEntry& target, const UndoEntry& mirror, Sequence& live,
                            std::vector<Sequence>& stored)
{
    const SharedSequence& want = target.sequence;
    const SharedSequence& have = mirror.sequence;
    Sequence result = *want.frame;
    result.captions = keptOrCopied(live.captions, have.captions, want.captions);
    result.markers = keptOrCopied(live.markers, have.markers, want.markers);
    const auto restoreKind = [](std::vector<Track>& liveTracks, const TrackLists& mirrorLists, const TrackLists& wanted,
                                std::vector<Track>& resultTracks) {
        for (std::size_t t = 0; t < wanted.size() && t < resultTracks.size(); ++t) {
            const bool mirrored = t < mirrorLists.size() && t < liveTracks.size();
            std::vector<Clip> none;
            restoreTrack(mirrored ? liveTracks[t].clips : none, mirrored ? mirrorLists[t].get() : nullptr, wanted[t],
                         resultTracks[t].clips);
        }
    };
    restoreKind(live.video, have.video, want.video, result.video);
    restoreKind(live.audio, have.audio, want.audio, result.audio);
    live = std::move(result);

    std::vector<Sequence> restored;
    restored.reserve(target.sequences.size());
    std::vector<bool> taken(stored.size(), false);
    for (std::size_t j = 0; j < target.sequences.size(); ++j) {
        const auto& one = target.sequences[j];
        // The mirror's stored sequences are the live ones, index for index.
        std::size_t i = 0;
        while (i < mirror.sequences.size() && (mirror.sequences[i] != one || i >= stored.size() || taken[i]))
            ++i;
        if (i < mirror.sequences.size()) {
            taken[i] = true;
            restored.push_back(std::move(stored[i]));
        } else {
            restored.push_back(*one);
        }
    }
    stored = std::move(restored);
}

bool UndoEntry::sameClipIds(const Sequence& live, const std::vector<Sequence>& stored) const
{
    const auto sameIds = [](const std::vector<Track>& tracks, const TrackLists& lists) {
        if (tracks.size() != lists.size())
            return false;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            const auto& clips = tracks[t].clips;
            const auto& list = *lists[t];
            if (clips.size() != list.size())
                return false;
            for (std::size_t i = 0; i < clips.size(); ++i)
                if (clips[i].id != list[i]->fields.id)
                    return false;
        }
        return true;
    };
    return stored.size() == sequences.size() && sameIds(live.video, sequence.video)
           && sameIds(live.audio, sequence.audio);
}

void UndoEntry::refreshOutsideClips(const Sequence& live)
{
    shareOutsideClips(sequence, live, &sequence);
}

bool UndoEntry::holds(const Sequence& live, const std::vector<Sequence>& stored) const
{
    const Sequence held = sequence.materialise();
    const std::vector<Sequence> heldStored = storedSequences();
    if (held == live && heldStored == stored)
        return true;
    // `==` tells a value that is not a number from itself: the slower comparison says whether that is all.
    if (heldStored.size() != stored.size() || !sameBits(held, live))
        return false;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (!sameBits(heldStored[i], stored[i]))
            return false;
    return true;
}

bool UndoEntry::sameState(const UndoEntry& other) const
{
    const SharedSequence& a = sequence;
    const SharedSequence& b = other.sequence;
    if (!sameValue(a.frame, b.frame) || !sameValue(a.captions, b.captions) || !sameValue(a.markers, b.markers)
        || !sameLists(a.video, b.video) || !sameLists(a.audio, b.audio) || sequences.size() != other.sequences.size())
        return false;
    for (std::size_t i = 0; i < sequences.size(); ++i)
        if (!sameValue(sequences[i], other.sequences[i]))
            return false;
    return true;
}

namespace {

bool sameClip(const ClipFields& fields, const std::vector<Effect>& effects, const Clip& live)
{
    return fields == static_cast<const ClipFields&>(live)
           && (effects == live.effects || sameEffectBits(effects, live.effects));
}

bool heldAsLive(const ClipList& held, const std::vector<Clip>& live)
{
    if (held.size() != live.size())
        return false;
    for (std::size_t i = 0; i < live.size(); ++i)
        if (!sameClip(held[i]->fields, *held[i]->effects, live[i]))
            return false;
    return true;
}

bool sameLiveClips(const std::vector<Clip>& was, const std::vector<Clip>& now)
{
    if (was.size() != now.size())
        return false;
    for (std::size_t i = 0; i < was.size(); ++i)
        if (!sameClip(was[i], was[i].effects, now[i]))
            return false;
    return true;
}

// The index of the track with this id, looked for first where it was; -1 when it is gone.
std::ptrdiff_t trackIndexOf(const std::vector<Track>& tracks, std::int32_t id, std::size_t expected)
{
    if (expected < tracks.size() && tracks[expected].id == id)
        return static_cast<std::ptrdiff_t>(expected);
    for (std::size_t t = 0; t < tracks.size(); ++t)
        if (tracks[t].id == id)
            return static_cast<std::ptrdiff_t>(t);
    return -1;
}

// The state after an edit, by sequence id: the live sequence or a stored one; null when it is gone.
const Sequence* sequenceWithId(const Sequence& live, const std::vector<Sequence>& stored, std::int32_t id,
                               std::size_t expected)
{
    if (live.id == id)
        return &live;
    if (expected < stored.size() && stored[expected].id == id)
        return &stored[expected];
    for (const Sequence& s : stored)
        if (s.id == id)
            return &s;
    return nullptr;
}

// The first locked track of `before` whose clips `after` does not hold as they were; `same(t, kind, u)`
// compares track t of `before` with track u of `after`.
template <typename Same>
std::optional<TrackRef> firstWritten(const Sequence& before, const Sequence& after, const Same& same)
{
    for (const TrackType kind : {TrackType::video, TrackType::audio}) {
        const std::vector<Track>& was = kind == TrackType::video ? before.video : before.audio;
        const std::vector<Track>& now = kind == TrackType::video ? after.video : after.audio;
        for (std::size_t t = 0; t < was.size(); ++t) {
            if (!was[t].locked)
                continue;
            const std::ptrdiff_t u = trackIndexOf(now, was[t].id, t);
            if (u < 0 || !same(t, kind, static_cast<std::size_t>(u)))
                return TrackRef{kind, static_cast<std::int32_t>(t)};
        }
    }
    return std::nullopt;
}

} // namespace

LockedTrackError::LockedTrackError(LockedTrack lockedTrack)
    : std::runtime_error(lockedTrackText(lockedTrack)), where(std::move(lockedTrack))
{
}

LockedTrackError::~LockedTrackError() = default;

std::string lockedTrackText(const LockedTrack& where)
{
    std::string text = "Track " + trackLabel(where.track);
    if (!where.activeSequence)
        text += " of " + where.sequenceName;
    return text + " is locked";
}

std::optional<LockedTrack> UndoEntry::lockedTrackWritten(const Sequence& live, const std::vector<Sequence>& stored,
                                                         const UndoEntry* after) const
{
    const Sequence& frame = *sequence.frame;
    if (frame.anyTrackLocked()) {
        const Sequence* now = sequenceWithId(live, stored, frame.id, 0);
        // The entry after was made from the live state: a list it shares with this one is unchanged.
        const bool shared = after && now == &live;
        const auto same = [&](std::size_t t, TrackType kind, std::size_t u) {
            const TrackLists& lists = kind == TrackType::video ? sequence.video : sequence.audio;
            const std::vector<Track>& tracks = kind == TrackType::video ? now->video : now->audio;
            if (shared) {
                const TrackLists& next = kind == TrackType::video ? after->sequence.video : after->sequence.audio;
                if (u < next.size() && t < lists.size() && next[u] == lists[t])
                    return true;
            }
            return t < lists.size() && heldAsLive(*lists[t], tracks[u].clips);
        };
        // A sequence that is gone was deleted whole: that is no write of its tracks.
        if (now)
            if (const auto track = firstWritten(frame, *now, same))
                return LockedTrack{*track, frame.id, frame.name, now == &live};
    }
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        const Sequence& was = *sequences[i];
        if (!was.anyTrackLocked() || (after && i < after->sequences.size() && after->sequences[i] == sequences[i]))
            continue;
        const Sequence* now = sequenceWithId(live, stored, was.id, i);
        if (!now)
            continue;
        const auto same = [&](std::size_t t, TrackType kind, std::size_t u) {
            const std::vector<Track>& a = kind == TrackType::video ? was.video : was.audio;
            const std::vector<Track>& b = kind == TrackType::video ? now->video : now->audio;
            return sameLiveClips(a[t].clips, b[u].clips);
        };
        if (const auto track = firstWritten(was, *now, same))
            return LockedTrack{*track, was.id, was.name, now == &live};
    }
    return std::nullopt;
}

} // namespace lirvo
