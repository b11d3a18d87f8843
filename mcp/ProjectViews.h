#pragma once

#include "pelorin/core/Json.h"
#include "pelorin/core/Var.h"

#include <string>

namespace pelorin {
class JsonWriter;
}

namespace lirvo {
class Editor;
struct MediaItem;
}

namespace lirvo::mcp {

// The JSON views of the open project that the read-only tools and the resources share.
pelorin::Var projectView(Editor& editor);
// The "active_sequence" member of the project view.
pelorin::Var activeSequenceView(const Editor& editor);
pelorin::Var mediaView(const MediaItem& item);
// {"media": [...]} in the pool's order.
pelorin::Var mediaListView(const Editor& editor);
// The active sequence's tracks, clips, markers and captions; `detailed` gives every clip's effects.
pelorin::Var timelineView(const Editor& editor, bool detailed);
// The same view written as JSON text, with no values built first: with every effect it is the largest
// reply a tool gives.
void writeTimeline(pelorin::JsonWriter& out, const Editor& editor, bool detailed);
std::string timelineJson(const Editor& editor, bool detailed, const pelorin::JsonOptions& options = {});

} // namespace lirvo::mcp
