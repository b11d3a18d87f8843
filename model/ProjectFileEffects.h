#pragma once

#include "model/Clip.h"
#include "model/Effect.h"
#include "model/Transition.h"
#include "pelorin/core/Var.h"

#include <vector>

// The innermost objects of the project file: effect lists with their keyed parameters, the transitions
// at clip edges, and the content of text and shape clips.
namespace lirvo {

// Effects are stored by display name and their parameters by position in the catalogue's list.
pelorin::Var effectsToVar(const std::vector<Effect>& effects);
// Drops effects whose name the catalogue does not know. Keys come back sorted by frame, one per frame
// (the last of several on one frame wins), as every keyframe edit expects.
std::vector<Effect> effectsFromVar(const pelorin::Var& list);

// Null for a transition that is not in use.
pelorin::Var transitionToVar(const Transition& transition);
// A value that is not an object gives a transition that is not in use.
Transition transitionFromVar(const pelorin::Var& value);

pelorin::Var clipTextToVar(const ClipText& text);
// For a text object that is present: absent members read as the file's defaults.
ClipText clipTextFromVar(const pelorin::Var& object);
pelorin::Var clipShapeToVar(const ClipShape& shape);
ClipShape clipShapeFromVar(const pelorin::Var& object);

} // namespace lirvo
