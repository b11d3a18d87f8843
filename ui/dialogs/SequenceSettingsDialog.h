#pragma once

namespace pelorin {
class Component;
}

namespace lirvo {

class Editor;

// Opens the settings of the live sequence over the parent's window. The dialog itself is not built yet:
// until then the request is only counted, so that its callers can be tested.
void showSequenceSettings(Editor& editor, pelorin::Component* parent);
int sequenceSettingsRequests();

} // namespace lirvo
