#pragma once

// Windows the timeline opens that belong to other panels. Each call is noted, so that the timeline's
// tests can see what was asked for; the caption and marker dialogs then open over a timeline panel, and
// the audio chain window, whose panel has not landed, is only noted.

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin {
class Component;
}

namespace lirvo {

void showCaptionEditor(pelorin::Component* parent, std::int64_t captionIndex);
void showMarkerDialog(pelorin::Component* parent, std::int64_t markerIndex);

namespace timeline {
// The calls made so far, as "caption 2", "marker 0"; tests clear it.
std::vector<std::string>& serviceCalls();
} // namespace timeline

} // namespace lirvo
