/*
 * Fills the whole panel with one fully opaque colour, as setOpaque(true) promises.
 */
#include "ui/widgets/EmptyPanel.h"

#include "pelorin/graphics/Graphics.h"

namespace lirvo {

void EmptyPanel::paint(pelorin::Graphics& g) { g.fillAll(pelorin::Colour {0xFF1E1E1E}); }

} // namespace lirvo
