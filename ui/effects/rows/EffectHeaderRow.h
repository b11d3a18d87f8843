#pragma once

#include "ui/effects/rows/Row.h"
#include "ui/widgets/IconButton.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lirvo::effectrows {

// The heading of one effect: fold triangle, the fx switch, the name, the active mask's marker and reset;
// a right click offers removal and moving it up or down.
class EffectHeaderRow : public Row {
public:
    EffectHeaderRow(EffectControlsPanel& panel, int effectIndex, bool* collapsed);

    const int effectIndex;
    bool* const collapsed;
    IconButton resetButton;

    // Where an effect goes with a move up (-1) or down (+1): an effect moves with the masks attached below
    // it, over the whole neighbouring block; an attached mask moves only among the masks of its block.
    // The new order of the list's indices, or none when the move is not possible.
    static std::optional<std::vector<int>> movedOrder(const std::vector<Effect>& effects, int index, int direction);

    // The catalogue name; for a mask that limits the effect above it, "Mask (that effect)".
    static std::string titleFor(const Clip& clip, int effectIndex);

    bool isHeader() const override { return true; }
    void mouseDown(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    const Effect* effect() const;
    void showMenu(const Clip& clip);
};

} // namespace lirvo::effectrows
