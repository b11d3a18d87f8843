/*
 * Places, shapes and closes the pop-over. updatePosition does the central work: from the target
 * area, the content's size and the parent's size it picks a side, then stores the body area and
 * arrow tip, from which rebuildOutline makes the path that paint draws. Resizing the content or
 * the parent runs it again with the stored target, while isUpdatingPosition_ keeps its own
 * setBounds calls from re-entering. Escape and outside input lead to dismiss, and deletion of the
 * parent has a path of its own; dismissed_ makes closing happen once.
 */
#include "pelorin/widgets/CallOutBox.h"

#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelorin {

namespace {
constexpr int screenMargin = 4; // the box keeps this far inside its parent
constexpr float shadowOffset = 2.0f;
constexpr std::uint32_t shadowColour = 0x50000000;
constexpr std::uint32_t defaultBackground = 0xFF24262D, defaultOutline = 0xFF3D414B;

// A colour from the box's own map, its parents' or its look-and-feel's, else the box's default.
Colour colourOr(const Component& c, int id, std::uint32_t fallback)
{
    // findColour reports an unset id with a marker colour, so a colour set to exactly that marker
    // also counts as unset.
    const Colour found = c.findColour(id);
    return found.getARGB() == LookAndFeel::missingColour ? Colour(fallback) : found;
}

// Moves a span of the given size back between lo and hi: start 90, size 40, lo 4, hi 100 gives 60.
int clampInto(int start, int size, int lo, int hi)
{
    // The low edge wins when the span is narrower than the size.
    return std::max(lo, std::min(start, hi - size));
}

// std::clamp needs lo <= hi, which fails on a body too short for two corners and the arrow. The
// middle is used then: a body 30 wide at 0 with an 18 margin has lo 18 and hi 12, giving 15.
float clampTip(float centre, float lo, float hi) { return lo > hi ? (lo + hi) / 2 : std::clamp(centre, lo, hi); }
} // namespace

// Painted back to front: the shadow shifted down, the fill over it, then the outline, so the
// shadow shows just where it sticks out below.
void CallOutBox::LookAndFeelMethods::drawCallOutBoxBackground(Graphics& g, CallOutBox& box, const Path& outline)
{
    g.setColour(Colour(shadowColour));
    g.fillPath(outline, AffineTransform::translation(0, shadowOffset));
    g.setColour(colourOr(box, backgroundColourId, defaultBackground));
    g.fillPath(outline);
    g.setColour(colourOr(box, outlineColourId, defaultOutline));
    g.strokePath(outline, PathStrokeType(1.0f));
}

int CallOutBox::LookAndFeelMethods::getCallOutBoxBorderSize(const CallOutBox&) { return 10; }
float CallOutBox::LookAndFeelMethods::getCallOutBoxCornerSize(const CallOutBox&) { return 6.0f; }

CallOutBox::CallOutBox(std::unique_ptr<Component> content, Rectangle<int> targetArea, Component* parent)
    : Component("CallOutBox"), content_(std::move(content)), parent_(parent), targetArea_(targetArea)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    setAlwaysOnTop(true);
    setWantsKeyboardFocus(true);
    if (content_ != nullptr)
        addAndMakeVisible(*content_);
    if (parent != nullptr) {
        parent->addComponentListener(this);
        parent->addAndMakeVisible(*this);
    }
    // Uses the default arrowSize. Code that changes arrowSize later must call updatePosition
    // itself, since setting the field lays nothing out.
    updatePosition(targetArea);
}

CallOutBox::~CallOutBox()
{
    // The weak pointer is null if the parent has gone, and then there is nothing to unregister
    // from.
    if (Component* parent = parent_.getComponent())
        parent->removeComponentListener(this);
    // Deletes the content while the box is still whole. reset() empties content_ first, so a
    // childBoundsChanged call during that deletion matches nothing.
    content_.reset();
}

CallOutBox* CallOutBox::launchForComponent(std::unique_ptr<Component> content, Component& target,
                                           std::function<void()> dismissed)
{
    Component* top = target.getTopLevelComponent();
    // Converts the target's bounds into the top-level component's coordinates, the space in which
    // updatePosition expects them.
    return launch(std::move(content), top->getLocalArea(&target, target.getLocalBounds()), top, std::move(dismissed));
}

CallOutBox* CallOutBox::launch(std::unique_ptr<Component> content, Rectangle<int> targetArea, Component* parent,
                               std::function<void()> dismissed)
{
    auto* box = new CallOutBox(std::move(content), targetArea, parent);
    // Set before the modal state begins, so a dismissal from then on finds the callback. The
    // returned pointer gives no ownership, and callers mustn't delete the box or keep the pointer
    // past its closing.
    box->onDismissed = std::move(dismissed);
    box->enterModalState(true, {}, true);
    return box;
}

CallOutBox::LookAndFeelMethods& CallOutBox::methods()
{
    static LookAndFeelMethods defaults;
    // Looked up on each call, so a changed look-and-feel takes effect at the next layout or paint.
    // One that doesn't implement this interface gets the shared defaults.
    auto* own = dynamic_cast<LookAndFeelMethods*>(&getLookAndFeel());
    return own != nullptr ? *own : defaults;
}

// Worked case: a 400 by 300 parent, 100 by 60 content and a target at (180, 250) sized 40 by 20.
// The body is 120 by 80 and needs 92 below, but has 26; above there is 246, so it goes there with
// its corner at (140, 158). The tip lands at (200, 250), and the bounds become 120 by 92 to
// include the arrow.
void CallOutBox::updatePosition(Rectangle<int> t)
{
    targetArea_ = t;
    const int b = methods().getCallOutBoxBorderSize(*this);
    const int W = (content_ != nullptr ? content_->getWidth() : 0) + 2 * b;
    const int H = (content_ != nullptr ? content_->getHeight() : 0) + 2 * b;
    const int a = int(std::ceil(arrowSize));

    Rectangle<int> A;
    if (Component* parent = parent_.getComponent()) {
        const int pw = parent->getWidth(), ph = parent->getHeight();
        // A parent narrower than both margins gives a width of zero instead of a negative one.
        const int aw = std::max(pw - 2 * screenMargin, 0), ah = std::max(ph - 2 * screenMargin, 0);
        A = {(pw - aw) / 2, (ph - ah) / 2, aw, ah};
    }
    const int aRight = A.x + A.width, aBottom = A.y + A.height;
    const int tRight = t.x + t.width, tBottom = t.y + t.height;
    // Both arrays follow the order of ArrowDirection, so the index found is the direction itself.
    // The order is also the preference: below, above, right, left.
    const int room[4] = {aBottom - tBottom, t.y - A.y, aRight - tRight, t.x - A.x};
    const int need[4] = {a + H, a + H, W + a, W + a};
    int side = -1;
    for (int i = 0; i < 4 && side < 0; ++i)
        if (room[i] >= need[i])
            side = i;
    // No side fits, so the one with the smallest shortfall is taken: 26 and 30 of 92 fall short by
    // 66 and 62, so the second wins. A tie keeps the earlier side.
    if (side < 0) {
        side = 0;
        for (int i = 1; i < 4; ++i)
            if (room[i] - need[i] > room[side] - need[side])
                side = i;
    }
    arrowDirection_ = side;

    const int tcx = t.x + t.width / 2, tcy = t.y + t.height / 2;
    Rectangle<int> body {0, 0, W, H};
    if (side == boxBelow || side == boxAbove) {
        body.y = side == boxBelow ? tBottom + a : t.y - a - H;
        body.x = clampInto(tcx - W / 2, W, A.x, aRight);
    } else {
        body.x = side == boxRight ? tRight + a : t.x - W - a;
        body.y = clampInto(tcy - H / 2, H, A.y, aBottom);
    }

    // Corner plus half the arrow's base, so the base stays on the straight part of the edge and
    // off the rounding.
    const float m = methods().getCallOutBoxCornerSize(*this) + arrowSize;
    Point<float> tip;
    if (side == boxBelow || side == boxAbove)
        tip = {clampTip(float(tcx), float(body.x) + m, float(body.x + W) - m), float(side == boxBelow ? tBottom : t.y)};
    else
        tip = {float(side == boxRight ? tRight : t.x), clampTip(float(tcy), float(body.y) + m, float(body.y + H) - m)};

    Rectangle<int> bounds = body;
    switch (side) {
    case boxBelow: bounds = {body.x, body.y - a, W, H + a}; break;
    case boxAbove: bounds = {body.x, body.y, W, H + a}; break;
    case boxRight: bounds = {body.x - a, body.y, W + a, H}; break;
    default: bounds = {body.x, body.y, W + a, H}; break;
    }
    // From here on the body and tip are relative to the component's own corner, as painting and
    // hit testing need.
    bodyArea_ = {body.x - bounds.x, body.y - bounds.y, W, H};
    arrowTip_ = {tip.x - float(bounds.x), tip.y - float(bounds.y)};

    // The setBounds calls trigger resized and childBoundsChanged; without the flag the latter
    // would start this layout again from inside itself.
    isUpdatingPosition_ = true;
    setBounds(bounds);
    if (content_ != nullptr)
        content_->setBounds({bodyArea_.x + b, bodyArea_.y + b, std::max(bodyArea_.width - 2 * b, 0),
                             std::max(bodyArea_.height - 2 * b, 0)});
    isUpdatingPosition_ = false;
    rebuildOutline();
    repaint();
}

// Traces the body clockwise from the top left and inserts the arrow into the edge facing the
// target, so a box below its target has it on the top edge. On the bottom and left edges the base
// points come in reverse order to keep the direction. For a tip at (60, 92) under a body 80 high
// the points are (72, 80), (60, 92), (48, 80).
void CallOutBox::rebuildOutline()
{
    const Rectangle<float> r {float(bodyArea_.x), float(bodyArea_.y), float(bodyArea_.width), float(bodyArea_.height)};
    // Capped at half the shorter side, so opposite corners can't overlap on a tiny body.
    const float c = std::min(methods().getCallOutBoxCornerSize(*this), std::min(r.width, r.height) / 2);
    const float x = r.x, y = r.y, right = r.x + r.width, bottom = r.y + r.height;
    const float s = arrowSize;
    const bool arrow = s > 0;
    const Point<float> tip = arrowTip_;
    outline_.clear();
    outline_.startNewSubPath(x + c, y);
    if (arrow && arrowDirection_ == boxBelow) {
        outline_.lineTo(tip.x - s, y);
        outline_.lineTo(tip);
        outline_.lineTo(tip.x + s, y);
    }
    outline_.lineTo(right - c, y);
    outline_.quadraticTo(right, y, right, y + c);
    if (arrow && arrowDirection_ == boxLeft) {
        outline_.lineTo(right, tip.y - s);
        outline_.lineTo(tip);
        outline_.lineTo(right, tip.y + s);
    }
    outline_.lineTo(right, bottom - c);
    outline_.quadraticTo(right, bottom, right - c, bottom);
    if (arrow && arrowDirection_ == boxAbove) {
        outline_.lineTo(tip.x + s, bottom);
        outline_.lineTo(tip);
        outline_.lineTo(tip.x - s, bottom);
    }
    outline_.lineTo(x + c, bottom);
    outline_.quadraticTo(x, bottom, x, bottom - c);
    if (arrow && arrowDirection_ == boxRight) {
        outline_.lineTo(x, tip.y + s);
        outline_.lineTo(tip);
        outline_.lineTo(x, tip.y - s);
    }
    outline_.lineTo(x, y + c);
    outline_.quadraticTo(x, y, x + c, y);
    outline_.closeSubPath();
    outline_.setUsingNonZeroWinding(true);
}

void CallOutBox::dismiss()
{
    if (dismissed_)
        return;
    // Set before anything else runs, so a dismiss call made from the callback returns at once.
    dismissed_ = true;
    const SafePointer self(this);
    setVisible(false);
    if (onDismissed) {
        // Moved to a local because the callback may delete the box, which would otherwise destroy
        // the function while it runs.
        auto callback = std::move(onDismissed);
        onDismissed = nullptr;
        callback();
    }
    if (self != nullptr && isModal(false))
        exitModalState(0);
}

void CallOutBox::paint(Graphics& g) { methods().drawCallOutBoxBackground(g, *this, outline_); }

void CallOutBox::resized()
{
    if (!isUpdatingPosition_)
        rebuildOutline();
}

// The arrow and the strip beside it don't count as part of the box, so a press there is treated as
// outside.
bool CallOutBox::hitTest(int x, int y) { return bodyArea_.contains({x, y}); }

bool CallOutBox::keyPressed(const KeyPress& key)
{
    if (key.getKeyCode() != KeyPress::escapeKey)
        return false;
    dismiss();
    return true;
}

void CallOutBox::childBoundsChanged(Component* child)
{
    if (child == content_.get() && content_ != nullptr && !isUpdatingPosition_)
        updatePosition(targetArea_);
}

void CallOutBox::inputAttemptWhenModal() { dismiss(); }

void CallOutBox::componentMovedOrResized(Component&, bool, bool wasResized)
{
    // The target is held in the parent's coordinates, so a mere move of the parent changes nothing
    // here. A dismissed box is left where it is.
    if (wasResized && !dismissed_)
        updatePosition(targetArea_);
}

void CallOutBox::componentBeingDeleted(Component&)
{
    // The parent is going: forget it, and close without running onDismissed, whose owner is most
    // likely going with it.
    parent_ = SafePointer();
    // With the parent forgotten the destructor won't try to unregister from it, and with
    // dismissed_ set a later dismiss does nothing.
    onDismissed = nullptr;
    dismissed_ = true;
    if (isModal(false))
        exitModalState(0);
}

} // namespace pelorin
