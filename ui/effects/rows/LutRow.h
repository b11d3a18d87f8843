#pragma once

#include "ui/effects/rows/Row.h"
#include "ui/widgets/FlatButton.h"

#include <cstdint>
#include <string>

namespace lirvo::effectrows {

// Chooses or removes the .cube file of a LUT effect and shows the file, its size or why it cannot be read.
class LutRow : public Row {
public:
    LutRow(EffectControlsPanel& panel, int effectIndex);

    const int effectIndex;
    FlatButton browse;
    FlatButton none;

    // One undo step: "Set LUT", or "Remove LUT" for an empty path.
    void setPath(const std::string& path);
    struct Status {
        std::string text;
        std::uint32_t colour = 0;
    };
    // The status line and its colour, as painted: one cache lookup of the file.
    Status status();

    void refresh() override { repaint(); }
    int rowHeight() const override { return 30; }
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    void chooseFile();
    std::string shownPath() const;
};

} // namespace lirvo::effectrows
