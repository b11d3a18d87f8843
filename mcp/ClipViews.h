#pragma once

#include "model/records/Sequence.h"
#include "pelorin/core/Var.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
class JsonWriter;
}

namespace lirvo::mcp {

// The clip object every tool and resource describes a clip with. The summary form lists the names of the
// clip's added effects; the detailed form every effect with its parameters, and the clip's position.
pelorin::Var clipToVar(const Sequence& sequence, const Clip& clip, bool detailed);
// The same for a clip whose track the caller knows, which saves searching the sequence for it.
pelorin::Var clipToVar(const Sequence& sequence, const Clip& clip, bool detailed, TrackRef track);
pelorin::Var effectToVar(const Effect& effect, int index);

// The same objects written as JSON text with no values built first: large views are written straight
// into the reply, and the values above are read back from this text.
void writeClip(pelorin::JsonWriter& out, const Sequence& sequence, const Clip& clip, bool detailed, TrackRef track);
void writeEffect(pelorin::JsonWriter& out, const Effect& effect, int index);
// The compact text of one clip or effect object.
std::string clipJson(const Sequence& sequence, const Clip& clip, bool detailed);
std::string clipJson(const Sequence& sequence, const Clip& clip, bool detailed, TrackRef track);
std::string effectJson(const Effect& effect, int index);
// Every effect kind with its parameter descriptors, and every transition.
pelorin::Var effectCatalogueToVar();
// The choices of a "|"-separated list; every piece counts, empty ones too. None gives no choices.
std::vector<std::string> splitChoices(std::optional<std::string_view> choices);

} // namespace lirvo::mcp
