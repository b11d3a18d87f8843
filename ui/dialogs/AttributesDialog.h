#pragma once

namespace pelorin {
class Component;
}

namespace lirvo {

class Editor;

// Pastes chosen properties of the copied clip onto the selected clips ("Paste Attributes") or resets
// them ("Remove Attributes"), offering the video and audio groups that fit the clips involved. Without a
// selection, or a clip to paste from, it says so instead.
void showAttributesDialog(Editor& editor, pelorin::Component* parent, bool remove);

} // namespace lirvo
