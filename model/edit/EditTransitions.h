#pragma once

#include "model/edit/EditRules.h"
#include "model/records/Sequence.h"

#include <cstdint>

// Adding and removing the transitions at clip edges. A transition on the cut between two adjacent clips is
// the later clip's in-transition; an out-transition is used only where no clip follows directly.
namespace lirvo::edit {

// Sets the transition at the clip's edge, at least one frame and no longer than the clip; on a cut, half
// of it may reach into the clip before. Nothing happens when the id names no clip.
void setTransition(Sequence& sequence, std::int32_t clipId, Edge edge, TransitionType type, std::int64_t frames);

// Resets the transition at the clip's edge without giving back hidden handles; the clip, or null when the
// id names no clip.
Clip* removeTransition(Sequence& sequence, std::int32_t clipId, Edge edge);

} // namespace lirvo::edit
