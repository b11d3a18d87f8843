#pragma once

#include <string>
#include <vector>

namespace pelorin {
class Component;
}

namespace lirvo {

class Editor;

// Edits the live sequence's name, frame size, timebase and working colour space over the parent's
// window. OK records "Sequence Settings" and, when the colour changed, "Sequence Color".
void showSequenceSettings(Editor& editor, pelorin::Component* parent);
// How often the dialog was asked for, so that its callers can be tested without a desktop.
int sequenceSettingsRequests();

namespace sequence_settings {
// The frame-size menu's texts for a sequence of that size, and the item selected for it (an index).
std::vector<std::string> frameSizeItems(int width, int height);
int frameSizeIndex(int width, int height);
// The timebase menu's texts for a sequence at that rate, and the item selected for it. A rate the list
// does not hold gets a last item of its own, which keeps it.
std::vector<std::string> timebaseItems(double fps);
int timebaseIndex(double fps);
} // namespace sequence_settings

} // namespace lirvo
