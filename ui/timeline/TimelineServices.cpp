/*
 * Notes each request for a caption or marker window in one list shared by the whole process, then
 * opens the matching dialog if the request can be served. Both entry points write the note before
 * they ask editorOf for an editor, so a refused request still leaves its note but opens nothing.
 */
#include "ui/timeline/TimelineServices.h"

#include "ui/dialogs/CaptionEditor.h"
#include "ui/dialogs/MarkerDialog.h"
#include "ui/timeline/TimelinePanel.h"

#include <fmt/format.h>

#include <limits>

namespace lirvo {

std::vector<std::string>& timeline::serviceCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

namespace {

// The editing dialogs work on the editor of the timeline that asks for them.
Editor* editorOf(pelorin::Component* parent, std::int64_t index)
{
    auto* panel = dynamic_cast<TimelinePanel*>(parent);
    // The upper bound keeps the callers' int(index) exact. A null parent fails the cast and also
    // gives null.
    return panel && index >= 0 && index <= std::numeric_limits<int>::max() ? &panel->editor : nullptr;
}

} // namespace

void showCaptionEditor(pelorin::Component* parent, std::int64_t captionIndex)
{
    timeline::serviceCalls().push_back(fmt::format("caption {}", captionIndex));
    if (Editor* editor = editorOf(parent, captionIndex))
        showCaptionEditor(*editor, int(captionIndex), parent);
}

void showMarkerDialog(pelorin::Component* parent, std::int64_t markerIndex)
{
    timeline::serviceCalls().push_back(fmt::format("marker {}", markerIndex));
    if (Editor* editor = editorOf(parent, markerIndex))
        showMarkerDialog(*editor, int(markerIndex), parent);
}

} // namespace lirvo
