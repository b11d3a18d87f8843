#include "ui/effects/rows/LutRow.h"

#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "render/CubeLut.h"

#include <fmt/format.h>

#include <algorithm>

namespace lirvo::effectrows {

namespace {

// Writes `path` into the LUT effect at `index` of clip `id`, if that is still what the index holds.
Editor::Edit lutPathEdit(std::int32_t id, int index, std::string path)
{
    return [id, index, path = std::move(path)](Sequence& s) {
        Clip* c = s.findClip(id);
        if (c == nullptr || index < 0 || index >= int(c->effects.size()))
            return;
        Effect& e = c->effects[std::size_t(index)];
        if (e.type == EffectType::lut)
            e.text = path;
    };
}

} // namespace

LutRow::LutRow(EffectControlsPanel& owner, int index)
    : Row(owner), effectIndex(index), browse(tr("Browse..."), [this] { chooseFile(); }),
      none(tr("None"), [this] { setPath({}); })
{
    addAndMakeVisible(browse);
    addAndMakeVisible(none);
}

void LutRow::chooseFile()
{
    // The message loop runs while the dialog is open: an edit or a selection change can rebuild the panel,
    // delete this row and move the effect. What is written afterwards is decided from what was captured now.
    pelorin::Component::SafePointer owner(&panel);
    const std::int32_t id = panel.clipId;
    const int index = effectIndex;
    const auto chosen = pelorin::native::showOpenFileDialog(tr("Choose LUT"), {{"Cube LUT", {"cube"}}}, pelorin::File());
    auto* alive = owner.as<EffectControlsPanel>();
    if (!chosen || alive == nullptr)
        return;
    alive->editor.perform("Set LUT", lutPathEdit(id, index, chosen->getPath()));
}

void LutRow::setPath(const std::string& path)
{
    editor().perform(path.empty() ? "Remove LUT" : "Set LUT", lutPathEdit(panel.clipId, effectIndex, path));
}

std::string LutRow::shownPath() const
{
    const Clip* c = clip();
    if (c == nullptr || effectIndex < 0 || effectIndex >= int(c->effects.size()))
        return {};
    return c->effects[std::size_t(effectIndex)].text;
}

LutRow::Status LutRow::status()
{
    const std::string path = shownPath();
    if (path.empty())
        return {tr("LUT: (none)"), 0xFF8A8A8A};
    const std::string fileName = path.substr(path.find_last_of('/') + 1);
    // A paint never waits for a whole file: a long one is read on another thread, and the row shows the
    // name alone until the answer is in and repaints then.
    pelorin::Component::SafePointer self(this);
    const CubeLutAnswer answer = peekCubeLut(path, [self] {
        pelorin::MessageLoop::instance().callAsync([self] {
            if (pelorin::Component* row = self.getComponent())
                row->repaint();
        });
    });
    if (!answer.ready)
        return {fmt::format("LUT: {}", fileName), 0xFFC8C8C8};
    if (answer.table)
        return {fmt::format("LUT: {}  ({}^3)", fileName, answer.table->size), 0xFFC8C8C8};
    return {fmt::format("LUT: {}  - {}", fileName, answer.error), 0xFFE06050};
}

void LutRow::resized()
{
    const int cw = panel.controlsWidth();
    browse.setBounds({cw - 150, 4, 80, 22});
    none.setBounds({cw - 64, 4, 54, 22});
}

void LutRow::paint(pelorin::Graphics& g)
{
    const Status line = status();
    g.setColour(pelorin::Colour(line.colour));
    g.setFont(pelorin::Font(11.0f, false));
    const int cw = panel.controlsWidth();
    g.drawText(line.text, {38.0f, 0.0f, float(std::max(0, cw - 196)), float(getHeight())},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    paintLane(g);
}

} // namespace lirvo::effectrows
