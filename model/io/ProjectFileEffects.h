#pragma once

#include "model/catalogue/Effect.h"
#include "model/records/Clip.h"
#include "model/records/Transition.h"
#include "pelorin/core/JsonTree.h"
#include "pelorin/core/JsonWriter.h"

#include <vector>

// The innermost objects of the project file: effect lists with their keyed parameters, the transitions
// at clip edges, and the content of text and shape clips.
namespace lirvo {

// Effects are stored by display name and their parameters by position in the catalogue's list.
void writeEffects(pelorin::JsonWriter& writer, const std::vector<Effect>& effects);
// Drops effects whose name the catalogue does not know. Keys come back sorted by frame, one per frame
// (the last of several on one frame wins), as every keyframe edit expects.
std::vector<Effect> effectsFromJson(const pelorin::JsonValue& list);

// Null for a transition that is not in use.
void writeTransition(pelorin::JsonWriter& writer, const Transition& transition);
// A value that is not an object gives a transition that is not in use.
Transition transitionFromJson(const pelorin::JsonValue& value);

void writeClipText(pelorin::JsonWriter& writer, const ClipText& text);
// For a text object that is present: absent members read as the file's defaults.
ClipText clipTextFromJson(const pelorin::JsonValue& object);
void writeClipShape(pelorin::JsonWriter& writer, const ClipShape& shape);
ClipShape clipShapeFromJson(const pelorin::JsonValue& object);

} // namespace lirvo
