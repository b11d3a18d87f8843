// Lining up the selected clips by their sound, and merging them into one group.

#include "editor/Editor.h"

#include "base/Log.h"
#include "model/edit/EditClips.h"
#include "model/io/Translate.h"
#include "render/AudioSync.h"

#include <fmt/format.h>

#include <algorithm>

namespace lirvo {

// Plans how the selected clips line up by sound, drops the moves that locks forbid, then applies
// the rest as one edit. The planning and the lock checks run on the current sequence before
// perform(), so a refusal leaves the timeline as it was. With merge set, the same edit also links
// the reference's group and the moved groups into one. The returned text gathers the plan's
// messages, one per line, and is empty when there was nothing to report.
std::string Editor::synchronizeSelection(bool merge, std::int32_t* moved)
{
    // Zeroed before anything can return, so a caller reads 0 after a refusal too.
    if (moved)
        *moved = 0;
    SyncPlan plan = synchronizeClips(sequence, mediaPool, selectedClipIds());
    // Equal sizes mean that no member was filtered out, so one locked clip marks its whole group
    // as locked.
    const auto groupUnlocked = [&](std::int32_t clipId) {
        const std::vector<std::int32_t> group = sequence.linkedClips(clipId);
        return unlockedClipIds(group).size() == group.size();
    };
    const auto nameOf = [&](std::int32_t clipId) {
        const Clip* clip = sequence.findClip(clipId);
        return clip ? clip->name : std::string();
    };
    // A lock keeps its clips where they are: a group with a locked clip does not move, nor does anything
    // that would need the reference's locked group to make room.
    if (plan.referenceId != 0) {
        // At a shift of 0 the reference stays put and its lock does not matter.
        if (plan.shift > 0 && !groupUnlocked(plan.referenceId)) {
            plan.messages.push_back(fmt::format("{}: {}", nameOf(plan.referenceId), tr("its track is locked")));
            plan.moves.clear();
        }
        std::erase_if(plan.moves, [&](const SyncMove& move) {
            if (groupUnlocked(move.clipId))
                return false;
            plan.messages.push_back(fmt::format("{}: {}", nameOf(move.clipId), tr("its track is locked")));
            return true;
        });
    }
    std::string notes;
    for (const std::string& line : plan.messages)
        notes += line + "\n";
    if (plan.referenceId == 0 || plan.moves.empty())
        return notes.empty() ? std::string(tr("Select at least two clips with audio on different tracks.")) : notes;

    const std::string name = merge ? "Merge Clips" : "Synchronize";
    std::int32_t count = 0;
    perform(name, [&](Sequence& s) {
        count = applySyncPlan(s, plan);
        if (!merge)
            return;
        // Moves dropped for a lock are already gone from the plan, so their clips are not
        // considered here.
        std::vector<std::int32_t> considered{plan.referenceId};
        for (const SyncMove& move : plan.moves)
            considered.push_back(move.clipId);
        const auto hasPicture = [&](std::int32_t clipId) {
            const std::vector<std::int32_t> group = s.linkedClips(clipId);
            return std::any_of(group.begin(), group.end(), [&](std::int32_t id) {
                const Clip* c = s.findClip(id);
                return c && c->kind != ClipKind::audio;
            });
        };
        // One group without a picture is enough: two cameras and a recorder give true, two cameras
        // alone give false and nothing is disabled.
        const bool soundOnly = std::any_of(considered.begin(), considered.end(),
                                           [&](std::int32_t id) { return !hasPicture(id); });
        // The sound-only recording is the better one: the cameras' own sound falls silent.
        if (soundOnly)
            for (const std::int32_t id : considered)
                if (hasPicture(id))
                    if (Clip* c = s.findClip(id))
                        c->enabled = false;
        // Considered clips may share a group, so each member is taken once.
        std::vector<std::int32_t> all;
        for (const std::int32_t id : considered)
            for (const std::int32_t member : s.linkedClips(id))
                if (std::find(all.begin(), all.end(), member) == all.end())
                    all.push_back(member);
        edit::link(s, all);
    });
    if (moved)
        *moved = count;
    writeLogLine(fmt::format("{}: reference clip {}, {} moved, {} skipped", name, plan.referenceId, count,
                             plan.messages.size()));
    return notes;
}

} // namespace lirvo
