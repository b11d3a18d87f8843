#pragma once

namespace pelorin {
class Component;
}

namespace lirvo {

class Editor;

// Sets the live sequence's caption font size, bottom margin and background box; OK records "Caption
// Style" when the style changed. Fields left as they opened keep the style's value of the moment of OK.
void showCaptionStyleDialog(Editor& editor, pelorin::Component* parent);

} // namespace lirvo
