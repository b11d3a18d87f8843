/*
 * Builds the two forms that edit a text clip and a shape clip. Their widgets send changes to the
 * editor as edits of the clip, and refresh() copies the clip's values back into the widgets. The
 * font and shape lists work through item ids, which the choose and refresh methods convert with
 * the same offset in both directions. Typing takes a longer path: textChanged() opens a live edit
 * or continues it, and a pause, lost focus, a change made without focus or the row's destruction
 * closes it through endTyping().
 */
#include "ui/effects/rows/TextRow.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/FontCatalogue.h"
#include "pelorin/widgets/NotificationType.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace lirvo::effectrows {

namespace {

// The clip's name follows the text's first line.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void showNumbers(std::initializer_list<std::pair<ValueField*, double>> numbers)
{
    for (auto [field, value] : numbers)
        field->showValue(value);
}

void showColours(std::initializer_list<std::pair<ColourButton*, std::uint32_t>> swatches)
{
    // The pair is copied, but its pointer still leads to the row's own button.
    for (auto [button, value] : swatches) {
        button->colour = value;
        button->repaint();
    }
}

} // namespace

// The widgets come first, because addLine() takes the pointers that toggle(), number() and
// colour() supply. refresh() comes last, because it writes through those pointers without a null
// check.
TextRow::TextRow(EffectControlsPanel& owner) : FormRow(owner)
{
    // resized() places the text editor from y 4 to 68, so 72 leaves 4 pixels below it.
    topOffset = 72;
    textEditor.setMultiLine(true, true);
    textEditor.setReturnKeyStartsNewLine(true);
    textEditor.setFont(pelorin::Font(13.0f, false));
    textEditor.setColour(pelorin::TextEditor::ColourIds::background, pelorin::Colour(0xFF151515));
    textEditor.setColour(pelorin::TextEditor::ColourIds::text, pelorin::Colour(0xFFF0F0F0));
    textEditor.onTextChanged = [this] { textChanged(); };
    textEditor.onFocusLost = [this] { endTyping(); };
    addAndMakeVisible(textEditor);

    fontNames = pelorin::FontCatalogue::instance().getFamilyNames();
    std::sort(fontNames.begin(), fontNames.end());
    // std::unique drops only neighbouring duplicates, so the names must be sorted first.
    fontNames.erase(std::unique(fontNames.begin(), fontNames.end()), fontNames.end());
    fontBox.addItem(tr("(Default)"), 1);
    // Id 1 is the default font, so name i gets id i + 2: the first name has id 2. chooseFont() and
    // refresh() rely on this offset and on the list keeping its order.
    for (std::size_t i = 0; i < fontNames.size(); ++i)
        fontBox.addItem(fontNames[i], int(i) + 2);
    fontBox.onChange = [this] { chooseFont(); };
    addAndMakeVisible(fontBox);

    bold = &toggle(theme::Icon::typeTool, "Bold", [](Clip& c) { c.text.bold = !c.text.bold; });
    italic = &toggle(theme::Icon::slipTool, "Italic", [](Clip& c) { c.text.italic = !c.text.italic; });
    fontSize = &number(4, 1000, 1, 0, "Font Size", [](Clip& c, double v) { c.text.size = v; });
    leading = &number(0.5, 4, 0.01, 2, "Leading", [](Clip& c, double v) { c.text.leading = v; }, "x");
    // The three alignment buttons set a fixed value instead of flipping one, so they act as a
    // single choice: pressing the lit button leaves the alignment as it is.
    alignLeft = &toggle(theme::Icon::listView, "Align Left", [](Clip& c) { c.text.align = 0; });
    center = &toggle(theme::Icon::gridView, "Center", [](Clip& c) { c.text.align = 1; });
    alignRight = &toggle(theme::Icon::listView, "Align Right", [](Clip& c) { c.text.align = 2; });
    fillColour = &colour("Fill Colour", [](Clip& c, std::uint32_t v) { c.text.colour = v; });
    strokeWidth = &number(0, 200, 0.2, 1, "Stroke Width", [](Clip& c, double v) { c.text.stroke = v; });
    strokeColour = &colour("Stroke Colour", [](Clip& c, std::uint32_t v) { c.text.strokeColour = v; });
    shadow = &toggle(theme::Icon::plus, "Shadow", [](Clip& c) { c.text.shadow = !c.text.shadow; });
    shadowColour = &colour("Shadow Colour", [](Clip& c, std::uint32_t v) { c.text.shadowColour = v; });
    shadowDistance = &number(0, 200, 0.5, 0, "Shadow Distance", [](Clip& c, double v) { c.text.shadowDistance = v; });
    shadowAngle = &number(-360, 360, 1, 0, "Shadow Angle", [](Clip& c, double v) { c.text.shadowAngle = v; }, "°");
    shadowBlur = &number(0, 100, 0.5, 0, "Shadow Blur", [](Clip& c, double v) { c.text.shadowBlur = v; });
    background = &toggle(theme::Icon::plus, "Background", [](Clip& c) { c.text.bg = !c.text.bg; });
    backgroundColour = &colour("Background Colour", [](Clip& c, std::uint32_t v) { c.text.bgColour = v; });

    addLine("Font", {{&fontBox, 190}, {bold, 24}, {italic, 24}});
    addLine("Size / Leading", {{fontSize, 64}, {leading, 64}});
    addLine("Align / Fill", {{alignLeft, 24}, {center, 24}, {alignRight, 24}, {fillColour, 40}});
    addLine("Stroke", {{strokeWidth, 64}, {strokeColour, 40}});
    addLine("Shadow", {{shadow, 24}, {shadowColour, 40}, {shadowDistance, 44}, {shadowAngle, 50}, {shadowBlur, 44}});
    addLine("Background", {{background, 24}, {backgroundColour, 40}});
    refresh();
}

TextRow::~TextRow()
{
    // A rebuild can delete the row mid-sentence: what was typed stays one entry.
    endTyping();
}

// The session is open only if this row has typed, a live edit is still active and the change count
// has not moved since. With 41 stored, a count of 42 means something else changed the project, so
// the live edit is no longer treated as this row's.
bool TextRow::typingSessionOpen() const
{
    return typingChangeCount_ >= 0 && editor().liveEditActive && editor().changeCount == typingChangeCount_;
}

void TextRow::textChanged()
{
    const std::string typed = textEditor.getText();
    const Clip* c = clip();
    // Text the clip already holds makes no edit and does not restart the pause timer.
    if (c != nullptr && c->text.text == typed)
        return;
    // The edit keeps its own copies of the id and the text, so it depends on neither the row nor a
    // clip pointer.
    const std::int32_t id = panel.clipId;
    auto edit = [id, typed](Sequence& s) {
        if (Clip* target = s.findClip(id)) {
            target->text.text = typed;
            // "Hello\nWorld" names the clip "Hello". Without a line break the whole text becomes
            // the name, and an empty text gives an empty name.
            target->name = firstLine(typed);
        }
    };
    // Not typed (a paste from a script, a change without focus): one entry of its own.
    if (!textEditor.hasFocus(true)) {
        // An open typing session is closed first, so that this change does not become part of it.
        endTyping();
        editor().perform("Edit Text", edit);
        return;
    }
    // Each key would otherwise be an undo entry: a title's letters would push older history out.
    if (!typingSessionOpen())
        editor().beginTypingEdit("Edit Text");
    editor().updateLiveEdit(edit);
    // Read after the update, so that the stored count includes this row's own step. A count taken
    // earlier could make that step look like a foreign change and end the session.
    typingChangeCount_ = editor().changeCount;
    // Started again after a typed change, so the session ends at a pause and not at a fixed time
    // after its first key.
    startTimer(typingPauseMs);
}

// Reached from the timer, focus loss, the destructor and unfocused changes. A second call does
// nothing more, since the count is back at -1, and a live edit that is not this row's stays open.
void TextRow::endTyping()
{
    stopTimer();
    if (typingSessionOpen())
        editor().endLiveEdit();
    typingChangeCount_ = -1;
}

void TextRow::timerCallback() { endTyping(); }

void TextRow::chooseFont()
{
    const int index = fontBox.getSelectedId() - 2;
    // An id below 2 gives an index below 0 and so an empty family, which stands for the default
    // font.
    const std::string family = index >= 0 && index < int(fontNames.size()) ? fontNames[std::size_t(index)] : std::string();
    if (const Clip* c = clip(); c != nullptr && c->text.font == family)
        return;
    apply("Font", [family](Clip& c) { c.text.font = family; });
}

void TextRow::resized()
{
    FormRow::resized();
    const int controlsWidth = panel.controlsWidth();
    textEditor.setBounds({12, 4, std::max(0, controlsWidth - 24), 64});
}

void TextRow::refresh()
{
    const Clip* c = clip();
    if (c == nullptr)
        return;
    const ClipText& t = c->text;
    // While the editor has focus its text is left alone, so a refresh in the middle of typing does
    // not replace what is being entered.
    if (!textEditor.hasFocus(true) && textEditor.getText() != t.text)
        textEditor.setText(t.text, false);
    // A font that is not in the list shows as the default entry, while the clip keeps its stored
    // name.
    int fontId = 1;
    if (!t.font.empty())
        if (auto it = std::find(fontNames.begin(), fontNames.end(), t.font); it != fontNames.end())
            fontId = int(it - fontNames.begin()) + 2;
    // Without a notification the box does not call chooseFont(), so showing a value does not turn
    // into an edit.
    fontBox.setSelectedId(fontId, pelorin::dontSendNotification);
    // During a drag too the fields show what the project holds.
    showNumbers({{fontSize, t.size},
                 {leading, t.leading},
                 {strokeWidth, t.stroke},
                 {shadowDistance, t.shadowDistance},
                 {shadowAngle, t.shadowAngle},
                 {shadowBlur, t.shadowBlur}});
    const std::pair<IconButton*, bool> lit[] = {{bold, t.bold},           {italic, t.italic},
                                                {alignLeft, t.align == 0}, {center, t.align == 1},
                                                {alignRight, t.align == 2}, {shadow, t.shadow},
                                                {background, t.bg}};
    for (auto [button, on] : lit) {
        button->highlighted = on;
        button->repaint();
    }
    showColours({{fillColour, t.colour},
                 {strokeColour, t.strokeColour},
                 {shadowColour, t.shadowColour},
                 {backgroundColour, t.bgColour}});
    repaint();
}

ShapeRow::ShapeRow(EffectControlsPanel& owner) : FormRow(owner)
{
    // These ids are the ShapeType values plus one, so the items must stay in the order of that
    // enum.
    shapeBox.addItem(tr("Rectangle"), 1);
    shapeBox.addItem(tr("Rounded Rectangle"), 2);
    shapeBox.addItem(tr("Ellipse"), 3);
    shapeBox.onChange = [this] { chooseShape(); };
    addAndMakeVisible(shapeBox);

    shapeWidth = &number(1, 20000, 1, 0, "Shape Width", [](Clip& c, double v) { c.shape.w = v; });
    shapeHeight = &number(1, 20000, 1, 0, "Shape Height", [](Clip& c, double v) { c.shape.h = v; });
    cornerRadius = &number(0, 5000, 0.5, 0, "Corner Radius", [](Clip& c, double v) { c.shape.corner = v; });
    fill = &toggle(theme::Icon::plus, "Fill", [](Clip& c) { c.shape.filled = !c.shape.filled; });
    fillColour = &colour("Fill Colour", [](Clip& c, std::uint32_t v) { c.shape.fill = v; });
    strokeWidth = &number(0, 500, 0.5, 1, "Stroke Width", [](Clip& c, double v) { c.shape.stroke = v; });
    strokeColour = &colour("Stroke Colour", [](Clip& c, std::uint32_t v) { c.shape.strokeColour = v; });

    addLine("Shape", {{&shapeBox, 170}});
    addLine("W / H / Corner", {{shapeWidth, 60}, {shapeHeight, 60}, {cornerRadius, 50}});
    addLine("Fill", {{fill, 24}, {fillColour, 40}});
    addLine("Stroke", {{strokeWidth, 60}, {strokeColour, 40}});
    refresh();
}

void ShapeRow::chooseShape()
{
    const int id = shapeBox.getSelectedId();
    if (id < 1 || id > 3)
        return;
    // Choosing the shape the clip already has makes no edit.
    if (const Clip* c = clip(); c != nullptr && id == int(c->shape.type) + 1)
        return;
    // Id 2, the rounded rectangle, becomes ShapeType 1; refresh() adds the one back.
    apply("Shape Type", [id](Clip& c) { c.shape.type = ShapeType(id - 1); });
}

void ShapeRow::refresh()
{
    const Clip* c = clip();
    if (c == nullptr)
        return;
    const ClipShape& s = c->shape;
    shapeBox.setSelectedId(int(s.type) + 1, pelorin::dontSendNotification);
    showNumbers({{shapeWidth, s.w}, {shapeHeight, s.h}, {cornerRadius, s.corner}, {strokeWidth, s.stroke}});
    fill->highlighted = s.filled;
    fill->repaint();
    showColours({{fillColour, s.fill}, {strokeColour, s.strokeColour}});
    repaint();
}

} // namespace lirvo::effectrows
