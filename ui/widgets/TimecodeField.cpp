/*
 * Turns presses, sideways drags and typed text into requests for a frame, sent through onChange;
 * nothing here but setFrame changes the frame shown. A press notes the starting frame, movement
 * past the threshold makes it a scrub, and a release without a scrub opens an inline editor. While
 * that editor exists, paint draws nothing and resized keeps it over the whole field.
 */
#include "ui/widgets/TimecodeField.h"

#include "model/records/Saturating.h"
#include "model/records/Timecode.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/widgets/InlineEditor.h"

#include <cstdlib>

namespace lirvo {

namespace {
// Scrubbing starts only past this distance, so a click still opens the editor.
constexpr int dragThreshold = 3;
// The division truncates toward zero: 7 px to the right ask for 3 frames more, 7 px to the left
// for 3 fewer.
constexpr int pixelsPerFrame = 2;
} // namespace

TimecodeField::TimecodeField(float height) : fontHeight(height) { setMouseCursor(4); }

TimecodeField::~TimecodeField()
{
    // The callbacks go first, so that a loss of focus during the removal cannot call finishEditing
    // on a field being destroyed.
    if (editor) {
        editor->onReturnPressed = editor->onFocusLost = editor->onEscapePressed = nullptr;
        removeChildComponent(editor.get());
    }
}

void TimecodeField::setFrame(std::int64_t newFrame, double newFps)
{
    if (newFrame == frame && newFps == fps)
        return;
    frame = newFrame;
    fps = newFps;
    repaint();
}

void TimecodeField::mouseDown(const pelorin::MouseEvent&)
{
    // Drags count from this frame, not the current one, so the owner's setFrame answers do not add
    // up.
    dragStartFrame = frame;
    dragging = false;
}

void TimecodeField::mouseDrag(const pelorin::MouseEvent& e)
{
    const int dx = int(e.position.x - e.mouseDownPosition.x);
    if (!dragging) {
        if (std::abs(dx) < dragThreshold)
            return;
        dragging = true;
    }
    // Held at the ends: a frame near the largest one dragged further right stays there.
    const std::int64_t asked = std::max<std::int64_t>(0, saturatingAdd(dragStartFrame, dx / pixelsPerFrame));
    if (onChange) {
        const auto callback = onChange; // the owner may delete the field from inside
        callback(asked);
    }
}

void TimecodeField::mouseUp(const pelorin::MouseEvent&)
{
    if (dragging) {
        dragging = false;
        return;
    }
    startEditing();
}

void TimecodeField::startEditing()
{
    retireInlineEditor(*this, editor);
    editor = openInlineEditor(*this, {pelorin::Font::monospaced(fontHeight), pelorin::Colour(0xFF151515), textColour, {}},
                              formatTimecode(frame, fps), [this] { finishEditing(true); },
                              [this] { finishEditing(false); });
    resized();
    editor->grabKeyboardFocus();
    repaint();
}

void TimecodeField::finishEditing(bool apply)
{
    // A second end of the same edit, such as losing focus after Return, stops here.
    if (!editor)
        return;
    const std::string typed = editor->getText();
    retireInlineEditor(*this, editor);
    repaint();
    if (!apply)
        return;
    if (const auto asked = parseTimecode(typed, fps); asked && onChange) {
        const auto callback = onChange;
        callback(*asked);
    }
}

void TimecodeField::resized()
{
    if (editor)
        editor->setBounds(getLocalBounds());
}

void TimecodeField::paint(pelorin::Graphics& g)
{
    if (editor)
        return;
    g.setFont(pelorin::Font::monospaced(fontHeight));
    g.setColour(textColour);
    g.drawText(formatTimecode(frame, fps), {0.0f, 0.0f, float(getWidth()), float(getHeight())},
               pelorin::Justification::left | pelorin::Justification::centredVertically, false);
}

} // namespace lirvo
