#pragma once

#include "model/io/ProjectFileValues.h"
#include "model/records/Clip.h"
#include "model/records/Sequence.h"
#include "pelorin/core/JsonTree.h"
#include "pelorin/core/JsonWriter.h"

// The sequence object of the project file: settings, tracks with their clips, buses, markers and
// captions. The same object serves the live sequence, the stored ones and the render cache's keys.
namespace lirvo {

void writeSequence(pelorin::JsonWriter& writer, const Sequence& sequence);
void writeClip(pelorin::JsonWriter& writer, const Clip& clip);

// Fails with "Invalid sequence settings" (size or frame rate outside SequenceLimits.h) or "Sequence has
// no tracks". Values that later edits could not work with are repaired, and every clip is kept:
// - clip speed held to the editable range; link groups to 0 .. 2^30; an unusable audio rate replaced by
//   48000;
// - every frame held to the range the edits work in (edit::kMaxFrame): a clip starts at 0 or later
//   (one that starts before 0 is moved to 0), lasts at least one frame and ends by kMaxFrame; key
//   frames, transition lengths, markers, captions and the in and out points are held likewise, and
//   neither transition of a clip lasts longer than the clip;
// - a track or clip id that repeats an earlier one gets a new id, and nextId is raised above every id;
//   ids that leave the counter little room are numbered afresh from 1;
// - a clip that overlaps an earlier clip of its track moves, frames unchanged, to a track of its kind
//   added after the others for such clips.
projectfile::ReadResult<Sequence> sequenceFromJson(const pelorin::JsonValue& object);

} // namespace lirvo
