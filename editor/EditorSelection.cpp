/*
 * Keeps the clip selection and answers questions about it, widening clips to their link groups
 * while linked selection is on. Methods that change the selection edit selectedClips, and where
 * needed focusedClip, then notify the listeners; those that gather a list of clips hand it to
 * setSelection, which finds partners through LinkIndex. Reads that cost a search go through
 * selectionCache, which compares a copy of everything its answers depend on and drops them when
 * any of it differs, so code that changes the selection has no cache to clear. The setters at the
 * end store tool and render choices and notify.
 */
#include "editor/Editor.h"
#include "editor/TrackTargets.h"

#include "render/gpu/GpuCompositor.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace lirvo {
namespace {

// The one tool value that setTool accepts without first finishing the mask being drawn.
constexpr std::int32_t kPenTool = 11;

// Every clip's link group, and the members of each group, from one pass over the sequence: looking up
// each selected clip's partners separately would scan the sequence once per clip. Ids and groups are
// small numbers handed out in turn, so both are indexed directly (the groups' members counted into one
// list); numbers spread far apart, as a file may give them, fall back to sorted lists.
class LinkIndex {
public:
    // Pairs are collected first because the choice between tables and sorted lists needs both the
    // clip count and the largest number. After that one form is filled and the other stays empty,
    // with dense_ telling the lookups which to read.
    explicit LinkIndex(const Sequence& sequence)
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> clips; // (id, link)
        std::int64_t largest = 0;
        for (const auto* tracks : {&sequence.video, &sequence.audio})
            for (const Track& track : *tracks)
                for (const Clip& clip : track.clips) {
                    clips.emplace_back(clip.id, clip.link);
                    largest = std::max<std::int64_t>({largest, clip.id, clip.link});
                }
        // The tables grow with the largest number, not with the clip count, so this caps their
        // size. With 100 clips the bound is 4 * 100 + 1024 = 1424: a largest id of 1424 still gets
        // tables, 1425 gets sorted lists.
        const auto bound = static_cast<std::int64_t>(4 * clips.size() + 1024);
        // Both numbers become indexes, so neither may be negative, and linkOf_ uses -1 for a
        // missing clip. A single clip that breaks this sends the whole sequence to the sorted
        // lists.
        dense_ = largest <= bound
                 && std::all_of(clips.begin(), clips.end(), [](const auto& c) { return c.first > 0 && c.second >= 0; });
        if (dense_) {
            const auto size = static_cast<std::size_t>(largest) + 1;
            linkOf_.assign(size, -1);
            groupStart_.assign(size + 1, 0);
            for (const auto& [id, link] : clips) {
                linkOf_[static_cast<std::size_t>(id)] = link;
                // Counted one slot to the right, so that the running sum below turns counts into
                // starts. If group 1 has two clips and group 2 has three, 0, 0, 2, 3 becomes 0, 0,
                // 2, 5: group 2 fills members_ from 2 up to 5. The extra last slot gives the
                // highest group an end too.
                if (link != 0)
                    ++groupStart_[static_cast<std::size_t>(link) + 1];
            }
            for (std::size_t g = 1; g < groupStart_.size(); ++g)
                groupStart_[g] += groupStart_[g - 1];
            members_.resize(groupStart_.back());
            // A separate write position per group, since groupStart_ must keep the starts for
            // later lookups.
            std::vector<std::size_t> next(groupStart_.begin(), groupStart_.end() - 1);
            for (const auto& [id, link] : clips)
                if (link != 0)
                    members_[next[static_cast<std::size_t>(link)]++] = id;
            // Members were written in track order, so each group's stretch is sorted by itself;
            // neighbouring groups are not mixed.
            for (std::size_t g = 0; g + 1 < groupStart_.size(); ++g)
                std::sort(members_.begin() + static_cast<std::ptrdiff_t>(groupStart_[g]),
                          members_.begin() + static_cast<std::ptrdiff_t>(groupStart_[g + 1]));
            return;
        }
        // Sorting the pairs orders them by id, as the binary search in linkOf requires. Unlinked
        // clips stay in byId_, so that they are known to exist, but are left out of byLink_.
        byId_ = std::move(clips);
        std::sort(byId_.begin(), byId_.end());
        for (const auto& [id, link] : byId_)
            if (link != 0)
                byLink_.emplace_back(link, id);
        std::sort(byLink_.begin(), byLink_.end());
    }
    bool exists(std::int32_t id) const { return linkOf(id).has_value(); }
    // The clip and its partners; nothing for an unknown id.
    template <typename F>
    void forGroup(std::int32_t id, F&& visit) const
    {
        const auto link = linkOf(id);
        if (!link)
            return;
        // Link 0 means no group. Such clips are in neither members_ nor byLink_, so the clip has
        // to be visited directly.
        if (*link == 0) {
            visit(id);
        } else if (dense_) {
            const auto g = static_cast<std::size_t>(*link);
            for (std::size_t m = groupStart_[g]; m < groupStart_[g + 1]; ++m)
                visit(members_[m]);
        } else {
            // Paired with the lowest possible id, the group number sorts at or before its first
            // member, so the search lands on the start of the group.
            const Entry first{*link, std::numeric_limits<std::int32_t>::min()};
            for (auto m = std::lower_bound(byLink_.begin(), byLink_.end(), first); m != byLink_.end() && m->first == *link; ++m)
                visit(m->second);
        }
    }

    // The union of the groups of the given clips (or the clips alone), ascending, without repeats.
    template <typename Ids>
    std::vector<std::int32_t> unionOf(const Ids& ids, bool groups) const
    {
        std::vector<std::int32_t> result;
        if (dense_) {
            // Marked by id and read back in order: no sort.
            std::vector<bool> taken(linkOf_.size(), false);
            std::size_t count = 0;
            const auto take = [&](std::int32_t member) {
                // Two given ids may share a group and visit the same members twice. Counting a
                // member on its first visit alone keeps count equal to the number of distinct ids,
                // which the loop below uses to stop.
                if (!taken[static_cast<std::size_t>(member)]) {
                    taken[static_cast<std::size_t>(member)] = true;
                    ++count;
                }
            };
            for (const std::int32_t id : ids) {
                if (groups)
                    forGroup(id, take);
                else if (exists(id))
                    take(id);
            }
            result.reserve(count);
            // Ends as soon as the last marked id is out. With ids 2 and 5 marked in a table of
            // 1000, the walk stops after 5.
            for (std::size_t id = 0; id < taken.size() && result.size() < count; ++id)
                if (taken[id])
                    result.push_back(static_cast<std::int32_t>(id));
            return result;
        }
        for (const std::int32_t id : ids) {
            if (groups)
                forGroup(id, [&](std::int32_t member) { result.push_back(member); });
            else if (exists(id))
                result.push_back(id);
        }
        // The ids arrive in the caller's order and their groups can overlap, and std::unique drops
        // only neighbouring repeats, so the sort must come first.
        std::sort(result.begin(), result.end());
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    }

private:
    using Entry = std::pair<std::int32_t, std::int32_t>;
    std::optional<std::int32_t> linkOf(std::int32_t id) const
    {
        if (dense_) {
            // The sign is tested before the cast, which would turn a negative id into a huge
            // index. A slot still at -1 is a gap in the numbering, not an unlinked clip, which has
            // 0.
            if (id <= 0 || static_cast<std::size_t>(id) >= linkOf_.size() || linkOf_[static_cast<std::size_t>(id)] < 0)
                return std::nullopt;
            return linkOf_[static_cast<std::size_t>(id)];
        }
        const auto it = std::lower_bound(byId_.begin(), byId_.end(), Entry{id, std::numeric_limits<std::int32_t>::min()});
        if (it == byId_.end() || it->first != id)
            return std::nullopt;
        return it->second;
    }

    bool dense_ = false;
    std::vector<std::int32_t> linkOf_;     // by clip id; -1 = no such clip
    std::vector<std::size_t> groupStart_;  // by link group: where its members begin in members_
    std::vector<std::int32_t> members_;    // linked clip ids, by group, each group ascending
    std::vector<Entry> byId_;              // (clip id, link group), by id
    std::vector<Entry> byLink_;            // (link group, clip id) of linked clips, by group
};

// The clips that exist among `ids` and every clip linked to one of them, ascending. Clips are found by
// id; only linked ones make a walk over the tracks for their partners.
std::vector<std::int32_t> withPartners(const Sequence& sequence, const std::set<std::int32_t>& ids)
{
    std::vector<std::int32_t> result;
    std::vector<std::int32_t> groups;
    for (const std::int32_t id : ids)
        if (const Clip* clip = sequence.findClip(id)) {
            // A linked clip leaves just its group number here; the walk over the tracks adds the
            // clip itself together with its partners.
            if (clip->link == 0)
                result.push_back(id);
            else
                groups.push_back(clip->link);
        }
    // The ids come from a set, so with no linked clip among them the result is already ascending
    // and free of repeats.
    if (groups.empty())
        return result;
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if (clip.link != 0 && std::binary_search(groups.begin(), groups.end(), clip.link))
                    result.push_back(clip.id);
    // The walk adds clips in track order after the unlinked ones, so the promised ascending order
    // has to be restored.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

} // namespace

// Answers about the selection, kept beside a copy of the state they were worked out from. An empty
// optional means the question has not been asked since that state was recorded, which differs from
// a stored answer of no clip.
struct Editor::SelectionCache {
    // What the answers were given for: the change count and, for edits made past the Editor, where each
    // track's clips are and how many.
    std::int64_t changeCount = -1;
    std::vector<std::pair<const Clip*, std::size_t>> tracks;
    std::set<std::int32_t> selection;
    std::int32_t focused = 0;
    bool linked = false;

    std::optional<ClipLocation> primary; // clipIndex -1: no clip
    // Filled by selectedClipIds while linked selection is on; otherwise the selection itself is
    // the answer.
    std::optional<std::vector<std::int32_t>> ids;

    // The pointers are compared and not followed, so it does not matter if the clips they pointed
    // to are gone. A change inside a clip, such as a new link group, leaves address and count as
    // they were and shows only through changeCount.
    static std::vector<std::pair<const Clip*, std::size_t>> tracksOf(const Sequence& sequence)
    {
        std::vector<std::pair<const Clip*, std::size_t>> out;
        out.reserve(sequence.video.size() + sequence.audio.size());
        for (const auto* tracks : {&sequence.video, &sequence.audio})
            for (const Track& track : *tracks)
                out.emplace_back(track.clips.data(), track.clips.size());
        return out;
    }
};

// Call this before reading or filling an answer, since it is what notices stale ones. The cache is
// made on first use, and the reference gives callers a place to store what they work out.
Editor::SelectionCache& Editor::selectionCache() const
{
    if (!selectionCache_)
        selectionCache_ = std::make_shared<SelectionCache>();
    SelectionCache& cache = *selectionCache_;
    auto tracks = SelectionCache::tracksOf(sequence);
    // The selection is compared last because that goes id by id; any earlier difference settles
    // the matter without it.
    if (cache.changeCount != changeCount || cache.tracks != tracks || cache.focused != focusedClip
        || cache.linked != linkedSelection || cache.selection != selectedClips) {
        // Assigning a fresh object empties all the answers together, so an answer added to the
        // struct later is reset without a change here.
        cache = SelectionCache {};
        cache.changeCount = changeCount;
        cache.tracks = std::move(tracks);
        cache.selection = selectedClips;
        cache.focused = focusedClip;
        cache.linked = linkedSelection;
    }
    return cache;
}

// Picks one clip to stand for the selection: the focused clip if it is selected and exists, else
// the lowest id that is not audio, else the lowest that exists. With 3 and 5 audio, 8 video and no
// focus, the result is 8; without 8 it is 3. Null means no selected clip exists.
const Clip* Editor::selectedClip() const
{
    SelectionCache& cache = selectionCache();
    // The answer is stored as a position, so a repeated call indexes straight into the tracks. The
    // indexes hold because selectionCache has just checked each track's storage and clip count.
    if (cache.primary) {
        if (cache.primary->clipIndex < 0)
            return nullptr;
        const auto& tracks = cache.primary->kind == TrackType::video ? sequence.video : sequence.audio;
        return &tracks[static_cast<std::size_t>(cache.primary->trackIndex)].clips[static_cast<std::size_t>(cache.primary->clipIndex)];
    }
    const Clip* found = nullptr;
    // The focus can name a clip that has since been deselected, so membership is checked before it
    // is used.
    if (selectedClips.count(focusedClip))
        found = sequence.findClip(focusedClip);
    if (!found) {
        const Clip* firstExisting = nullptr;
        for (const std::int32_t id : selectedClips)
            if (const Clip* clip = sequence.findClip(id)) {
                if (clip->kind != ClipKind::audio) {
                    found = clip;
                    break;
                }
                if (!firstExisting)
                    firstExisting = clip;
            }
        if (!found)
            found = firstExisting;
    }
    ClipLocation at;
    if (found)
        for (const TrackType kind : {TrackType::video, TrackType::audio}) {
            const auto& tracks = kind == TrackType::video ? sequence.video : sequence.audio;
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                const auto& clips = tracks[t].clips;
                // findClip gives an address without its track. The track whose storage contains
                // that address is the right one, and the distance from the storage's start is the
                // clip's index.
                if (!clips.empty() && found >= clips.data() && found < clips.data() + clips.size())
                    at = ClipLocation {kind, static_cast<std::int32_t>(t), static_cast<std::int32_t>(found - clips.data())};
            }
        }
    cache.primary = at;
    return found;
}

// Replaces the selection, or adds to it with extend, and drops any selected gap or transition. Ids
// with no clip in the sequence are left out. An empty list clears the clips unless extend is set,
// and listeners are told even if nothing changed.
void Editor::setSelection(const std::vector<std::int32_t>& clipIds, bool extend)
{
    selectedGap.reset();
    selectedTransition.reset();
    if (clipIds.empty()) {
        if (!extend)
            selectedClips.clear();
    } else {
        // Ascending, so that the set is built in one pass; a selection that stays as it was is kept
        // rather than rebuilt node by node.
        const std::vector<std::int32_t> added = LinkIndex(sequence).unionOf(clipIds, linkedSelection);
        if (!extend && !std::equal(added.begin(), added.end(), selectedClips.begin(), selectedClips.end()))
            selectedClips = std::set<std::int32_t>(added.begin(), added.end());
        else if (extend)
            selectedClips.insert(added.begin(), added.end());
        // The first id as given, not the lowest, takes the focus. It may be an id that was left
        // out for having no clip, which selectedClip copes with by checking.
        focusedClip = clipIds.front();
    }
    notifyListeners(&Listener::selectionChanged);
}

// The given clip decides for its whole group. If 1 and 2 are linked and only 2 is selected,
// toggling 1 selects both, and toggling 1 again removes both.
void Editor::toggleClipSelection(std::int32_t clipId)
{
    // An id that is still selected although its clip is gone gets through, so that it can be taken
    // out.
    if (!selectedClips.count(clipId) && !sequence.findClip(clipId))
        return;
    std::vector<std::int32_t> group;
    if (linkedSelection)
        group = sequence.linkedClips(clipId);
    if (group.empty())
        group = {clipId};
    // Removal leaves focusedClip alone; selectedClip ignores a focus that is no longer selected.
    if (selectedClips.count(clipId)) {
        for (const std::int32_t member : group)
            selectedClips.erase(member);
    } else {
        selectedClips.insert(group.begin(), group.end());
        focusedClip = clipId;
    }
    notifyListeners(&Listener::selectionChanged);
}

void Editor::deselectAll()
{
    // With no clip or transition selected there is nothing to report, so the listeners are not
    // called.
    if (selectedClips.empty() && !selectedTransition)
        return;
    selectedClips.clear();
    selectedTransition.reset();
    notifyListeners(&Listener::selectionChanged);
}

// Takes clips from locked tracks too, and needs no search for partners because every clip is
// already in. The focus stays where it was.
void Editor::selectAll()
{
    std::vector<std::int32_t> ids;
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                ids.push_back(clip.id);
    // The comparison with the set goes position by position, so the ids must be in the set's
    // ascending order; equal contents then spare a rebuild.
    std::sort(ids.begin(), ids.end());
    if (!std::equal(ids.begin(), ids.end(), selectedClips.begin(), selectedClips.end()))
        selectedClips = std::set<std::int32_t>(ids.begin(), ids.end());
    notifyListeners(&Listener::selectionChanged);
}

// With linked selection on, gives the clips that exist plus their partners, worked out once per
// state of the cache. With it off, gives the stored ids as they are, without looking them up.
std::vector<std::int32_t> Editor::selectedClipIds() const
{
    if (!linkedSelection || selectedClips.empty())
        return {selectedClips.begin(), selectedClips.end()};
    SelectionCache& cache = selectionCache();
    if (!cache.ids)
        cache.ids = withPartners(sequence, selectedClips);
    return *cache.ids;
}

// Unlike setSelection with an empty list, finding nothing notifies the listeners only if a clip or
// transition was selected before.
void Editor::selectFound(const std::vector<std::int32_t>& clipIds)
{
    if (!clipIds.empty()) {
        setSelection(clipIds, false);
    } else if (!selectedClips.empty() || selectedTransition) {
        selectedClips.clear();
        selectedTransition.reset();
        notifyListeners(&Listener::selectionChanged);
    }
}

void Editor::selectAtPlayhead()
{
    // While no track is targeted, every unlocked track takes part; once one is, the untargeted
    // ones are passed over.
    const bool anyTargeted = anyTrackTargeted(sequence);
    std::vector<std::int32_t> found;
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            if (!track.locked && (!anyTargeted || track.targeted))
                if (const Clip* clip = track.clipAt(playhead))
                    found.push_back(clip->id);
    // Video tracks were walked first and setSelection focuses the first id, so a video clip under
    // the playhead gets the focus ahead of an audio one.
    selectFound(found);
}

// Gathers the clips on one side of a frame, from one track or from all of them, leaving out locked
// tracks. If nothing is found, including when the given track does not exist, the selection is
// cleared unless extend is set.
void Editor::selectClipsFrom(std::int64_t frame, bool forward, std::optional<TrackRef> only, bool extend)
{
    std::vector<std::int32_t> found;
    const auto collect = [&](const Track& track) {
        if (track.locked)
            return;
        for (const Clip& clip : track.clips) {
            // A clip lying across the frame counts in both directions. One that starts at 100 and
            // lasts 50 is taken forward from frame 149 but not from 150, where it has ended, and
            // backward from frame 100 on.
            const bool wanted = forward ? clip.start + clip.dur > frame : clip.start <= frame;
            if (wanted)
                found.push_back(clip.id);
        }
    };
    if (only) {
        if (const Track* track = sequence.track(*only))
            collect(*track);
    } else {
        for (const auto* tracks : {&sequence.video, &sequence.audio})
            for (const Track& track : *tracks)
                collect(track);
    }
    // One track's tool keeps the selection on that track: its clips' partners elsewhere stay out.
    const bool linked = linkedSelection;
    // setSelection reads this flag to decide whether to add partners, so it is switched off for
    // that call and put back afterwards.
    if (only)
        linkedSelection = false;
    setSelection(found, extend);
    linkedSelection = linked;
}

void Editor::setTool(std::int32_t value)
{
    // Runs before tool is overwritten, so the drawing is finished while the old tool is still set.
    if (value != kPenTool)
        finishMaskDrawing();
    tool = value;
    notifyListeners(&Listener::toolsChanged);
}

void Editor::setSnapping(bool on)
{
    snapping = on;
    notifyListeners(&Listener::toolsChanged);
}

// The stored selection is not widened or narrowed here. The flag acts on later selections and on
// what selectedClipIds returns, and the cache notices the switch because the flag is part of what
// it compares.
void Editor::setLinkedSelection(bool on)
{
    linkedSelection = on;
    notifyListeners(&Listener::toolsChanged);
}

void Editor::setUseGpu(bool on) { setGpuPreference(on); }

// Keeps the request and its outcome apart: gpuPreferred holds what was asked for, possibly
// nothing, and useGpu what gpuFor made of it.
void Editor::setGpuPreference(std::optional<bool> preference)
{
    gpuPreferred = preference;
    useGpu = gpuFor(preference);
    notifyListeners(&Listener::renderSettingsChanged);
}

} // namespace lirvo
