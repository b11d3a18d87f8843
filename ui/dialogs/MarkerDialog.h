#pragma once

#include <cstdint>
#include <string>

namespace pelorin {
class Component;
}

namespace lirvo {

class Editor;

// Edits the name, comments, duration and colour of the live sequence's marker at `index`, or deletes
// it. Nothing opens for an index the sequence does not have.
void showMarkerDialog(Editor& editor, int index, pelorin::Component* parent);

namespace marker_colours {
inline constexpr int count = 8;
// The table's colour names (English) and colours, by index.
const char* name(int index);
std::uint32_t colour(int index);
// The index of the colour in the table, -1 when it holds none.
int indexOf(std::uint32_t colour);
} // namespace marker_colours

} // namespace lirvo
