#pragma once

namespace pelorin {
class Component;
}

namespace lirvo {

class Editor;

// Retimes the selected clips: a speed in percent or a duration as timecode, the direction, and whether
// later clips move with the change. Nothing opens without a selected clip. OK records "Reverse Speed"
// and then "Speed/Duration", each only when it changes something asked for; clips on locked tracks stay.
void showSpeedDialog(Editor& editor, pelorin::Component* parent);

} // namespace lirvo
