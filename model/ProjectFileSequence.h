#pragma once

#include "model/Clip.h"
#include "model/ProjectFileValues.h"
#include "model/Sequence.h"
#include "pelorin/core/JsonTree.h"
#include "pelorin/core/JsonWriter.h"

// The sequence object of the project file: settings, tracks with their clips, buses, markers and
// captions. The same object serves the live sequence, the stored ones and the render cache's keys.
namespace lirvo {

void writeSequence(pelorin::JsonWriter& writer, const Sequence& sequence);
void writeClip(pelorin::JsonWriter& writer, const Clip& clip);

// Fails with "Invalid sequence settings" (size or frame rate unusable) or "Sequence has no tracks".
// Values that later edits could not work with are repaired: clip speed held to the editable range,
// clip durations of at least one frame, an unusable audio rate replaced by 48000, and nextId raised
// above every track and clip id.
projectfile::ReadResult<Sequence> sequenceFromJson(const pelorin::JsonValue& object);

} // namespace lirvo
