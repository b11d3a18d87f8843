/*
 * Draws a row of tabs above one visible panel and turns presses and drags on those tabs into
 * switching, moving and docking. Painting drives the rest of the bar: it lays the tabs out, then
 * stores their x ranges and the overflow flag, which presses and tooltips read later. A drag
 * starts in the source frame and carries the tab's index; the target frame shows where it would
 * land and decides the outcome on the drop. A centre drop moves the panel here, while an edge drop
 * goes to the owner's callback. All frames share one active-frame pointer.
 */
#include "ui/workspace/PanelFrame.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/widgets/PopupMenu.h"
#include "ui/widgets/DragImage.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

using pelorin::Colour;
using pelorin::Graphics;
using pelorin::Rectangle;

namespace {
constexpr Colour currentText {0xFFE6E6E6}, otherText {0xFF8F8F8F}, inactiveUnderline {0xFF6A6A6A},
    barLine {0xFF2A2A2A}, dragDot {0xFF8A8A8A};
constexpr float leftMargin = 10.0f, tabGap = 2.0f, textPadding = 16.0f, iconWidth = 18.0f, collapsedWidth = 30.0f;
constexpr int dragThreshold = 8;

// Both the measuring in tabBoxes() and the drawing in paint() take their font here, so a current
// tab's box is sized for the bold text it holds. The fonts are built once, on the first call.
const pelorin::Font& tabFont(bool bold)
{
    static const pelorin::Font plain(12.0f, false), heavy(12.0f, true);
    return bold ? heavy : plain;
}

// The drop decoration of one edge: the 40 % of the frame beside it.
Rectangle<float> edgeArea(DockEdge edge, float w, float h)
{
    switch (edge) {
    case DockEdge::left: return {0.0f, 0.0f, 0.4f * w, h};
    case DockEdge::right: return {0.6f * w, 0.0f, 0.4f * w, h};
    case DockEdge::top: return {0.0f, 0.0f, w, 0.4f * h};
    case DockEdge::bottom: return {0.0f, 0.6f * h, w, 0.4f * h};
    case DockEdge::none: break;
    }
    return {};
}

bool isPanelTabDrag(const pelorin::DragAndDropTarget::SourceDetails& details)
{
    const std::string* type = details.description.get("type").getString();
    return type != nullptr && *type == "panelTab" && dynamic_cast<PanelFrame*>(details.sourceComponent) != nullptr;
}
} // namespace

PanelFrame* PanelFrame::activeFrame = nullptr;

PanelFrame::PanelFrame() : childClick_(std::make_unique<ChildClick>(*this))
{
    // The true asks for events from nested children too, so a press deep inside a panel still
    // activates this frame.
    addMouseListener(childClick_.get(), true);
    setOpaque(true);
}

PanelFrame::~PanelFrame()
{
    removeMouseListener(childClick_.get());
    // The pointer is shared by all frames and outlives this one, so it must not keep pointing
    // here.
    if (activeFrame == this)
        activeFrame = nullptr;
}

void PanelFrame::setActive(PanelFrame* frame)
{
    if (frame == activeFrame)
        return;
    // Outline and underline colour are read from activeFrame at paint time, so the frame losing
    // the state needs a repaint as much as the one gaining it.
    PanelFrame* previous = activeFrame;
    activeFrame = frame;
    if (previous != nullptr)
        previous->repaint();
    if (frame != nullptr)
        frame->repaint();
}

void PanelFrame::addTab(const std::string& title, pelorin::Component* component)
{
    tabs_.push_back({title, component});
    if (component != nullptr)
        addChildComponent(*component);
    // Only the first tab selects itself. Later ones leave the current tab alone, so a caller that
    // wants the new tab in front calls setCurrentTab() afterwards, as itemDropped() does.
    if (currentTab_ < 0)
        setCurrentTab(0);
    resized();
}

void PanelFrame::setCurrentTab(int index)
{
    if (index < 0 || index >= getNumTabs())
        return;
    tabDragStarted_ = false;
    currentTab_ = index;
    for (int i = 0; i < getNumTabs(); ++i)
        if (tabs_[std::size_t(i)].component != nullptr)
            tabs_[std::size_t(i)].component->setVisible(i == index);
    resized();
    repaint();
}

void PanelFrame::setTabTitle(int index, const std::string& title)
{
    if (index >= 0 && index < getNumTabs())
        tabs_[std::size_t(index)].title = title;
    repaint();
}

int PanelFrame::indexOfTab(const pelorin::Component* component) const
{
    for (int i = 0; i < getNumTabs(); ++i)
        if (tabs_[std::size_t(i)].component == component)
            return i;
    return -1;
}

pelorin::Component* PanelFrame::getTabComponent(int index) const
{
    return index >= 0 && index < getNumTabs() ? tabs_[std::size_t(index)].component : nullptr;
}

// Detaches the panel and hands it back undeleted, or returns null for a bad index. The tab that
// slides into the freed place becomes current, whichever was current before: removing index 2 of
// three tabs selects min(2, 1) = 1, and removing index 0 selects the new index 0.
pelorin::Component* PanelFrame::removeTab(int index)
{
    if (index < 0 || index >= getNumTabs())
        return nullptr;
    pelorin::Component* component = tabs_[std::size_t(index)].component;
    tabs_.erase(tabs_.begin() + index);
    if (component != nullptr)
        removeChildComponent(component);
    // With no tabs left this value stays, and the next addTab() relies on it to select its tab.
    currentTab_ = -1;
    if (!tabs_.empty())
        setCurrentTab(std::min(index, getNumTabs() - 1));
    resized();
    repaint();
    return component;
}

std::optional<theme::Icon> PanelFrame::iconFor(const Tab& tab) const
{
    if (tab.title.empty() || !tabIcon)
        return std::nullopt;
    return tabIcon(tab.component);
}

// Works in two passes, since whether a tab collapses depends on the width of all of them. With 200
// px available and three icon tabs whose text is 40 px wide, each needs 40 + 16 + 18 + 2 = 76; the
// sum of 228 exceeds 190, so the tabs that aren't current shrink to 30 px.
std::vector<PanelFrame::TabBox> PanelFrame::tabBoxes(bool& overflow) const
{
    const float available = cornerComponent != nullptr && cornerComponent->isVisible() ? float(cornerComponent->getX())
                                                                                       : float(getWidth());
    std::vector<TabBox> boxes(tabs_.size());
    std::vector<float> textWidths(tabs_.size());
    float natural = 0.0f;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        boxes[i].icon = iconFor(tabs_[i]);
        textWidths[i] = tabFont(int(i) == currentTab_).getStringWidth(tabs_[i].title);
        natural += textWidths[i] + textPadding + (boxes[i].icon ? iconWidth : 0.0f) + tabGap;
    }
    overflow = natural > available - 10.0f;
    float x = leftMargin;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        TabBox& box = boxes[i];
        // A tab without an icon keeps its title even on overflow, as it would otherwise show
        // nothing. Such a bar can still run past the available width.
        box.showsText = int(i) == currentTab_ || !box.icon || !overflow;
        box.x = x;
        box.width = box.showsText ? textWidths[i] + textPadding + (box.icon ? iconWidth : 0.0f) : collapsedWidth;
        x += box.width + tabGap;
    }
    return boxes;
}

// Ranges are half open and the 2 px gaps belong to no tab. Before the first paint every range is
// empty, so nothing is hit.
int PanelFrame::tabAtX(float x) const
{
    for (int i = 0; i < getNumTabs(); ++i)
        if (x >= tabs_[std::size_t(i)].x0 && x < tabs_[std::size_t(i)].x1)
            return i;
    return -1;
}

void PanelFrame::paint(Graphics& g)
{
    const float w = float(getWidth());
    const float bar = float(std::min(getHeight(), barHeight));
    g.fillAll(background);
    g.setColour(background);
    g.fillRect(Rectangle<float> {0.0f, 0.0f, w, bar});

    bool overflow = false;
    const std::vector<TabBox> boxes = tabBoxes(overflow);
    // Kept for getTooltip(), which needs to know whether titles may be hidden.
    tabsOverflow_ = overflow;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        Tab& tab = tabs_[i];
        const TabBox& box = boxes[i];
        tab.x0 = box.x;
        tab.x1 = box.x + box.width;
        const bool current = int(i) == currentTab_;
        const Colour colour = current ? currentText : otherText;
        if (box.icon)
            drawIcon(g, *box.icon, {box.x + 8.0f, 6.0f, 14.0f, 14.0f}, colour);
        if (box.showsText) {
            const float iconShift = box.icon ? iconWidth : 0.0f;
            g.setColour(colour);
            g.setFont(tabFont(current));
            g.drawText(tab.title, {box.x + iconShift, 0.0f, box.width - iconShift, float(barHeight)},
                       pelorin::Justification::centred, false);
        }
        if (current && !tab.title.empty()) {
            g.setColour(activeFrame == this ? accent : inactiveUnderline);
            g.fillRect(Rectangle<float> {box.x + 6.0f, 23.0f, box.width - 12.0f, 2.0f});
        }
    }
    g.setColour(barLine);
    g.fillRect(Rectangle<float> {0.0f, 25.0f, w, 1.0f});
}

// Runs after the panels have painted, so the decorations lie on top of them. An edge takes
// precedence over the centre highlight.
void PanelFrame::paintOverChildren(Graphics& g)
{
    const float w = float(getWidth()), h = float(getHeight());
    if (dropEdge_ != DockEdge::none) {
        const Rectangle<float> area = edgeArea(dropEdge_, w, h);
        g.setColour(accent.withAlpha(0.3f));
        g.fillRect(area);
        g.setColour(accent);
        g.drawRect(Rectangle<float> {area.x + 1.0f, area.y + 1.0f, area.width - 2.0f, area.height - 2.0f}, 2.0f);
    } else if (tabDropHighlight_) {
        g.setColour(accent.withAlpha(0.25f));
        g.fillRect(Rectangle<float> {0.0f, 0.0f, w, h});
    }
    if (activeFrame == this) {
        g.setColour(accent);
        g.drawRect(Rectangle<float> {0.0f, 0.0f, w, h}, 1.0f);
    }
}

void PanelFrame::resized()
{
    const int w = getWidth(), h = getHeight();
    const int bar = std::min(h, barHeight);
    if (cornerComponent != nullptr) {
        int width = cornerComponent->getWidth() <= 0 ? 200 : cornerComponent->getWidth();
        width = std::max(0, std::min(width, w - 120));
        cornerComponent->setBounds(w - width + 2, 2, std::max(0, width - 4), std::max(0, bar - 4));
    }
    // Hidden panels are sized too. The pixel left free at the sides and bottom keeps the active
    // outline off the panel: a 600 x 400 frame gives its panels 598 x 373 at (1, 26).
    for (const Tab& tab : tabs_)
        if (tab.component != nullptr)
            tab.component->setBounds(1, bar, std::max(0, w - 2), std::max(0, h - bar - 1));
}

std::string PanelFrame::getTooltip()
{
    const pelorin::Point<int> mouse = getMousePositionRelative();
    if (!tabsOverflow_ || mouse.y < 0 || mouse.y >= barHeight)
        return {};
    const int index = tabAtX(float(mouse.x));
    return index < 0 ? std::string() : tabs_[std::size_t(index)].title;
}

void PanelFrame::mouseDown(const pelorin::MouseEvent& e)
{
    setActive(this);
    pressedTab_ = -1;
    tabDragStarted_ = false;
    if (e.position.y > 25.0f)
        return;
    const int index = tabAtX(e.position.x);
    if (index < 0)
        return;
    setCurrentTab(index);
    pressedTab_ = index;
    if ((e.mods.getRawFlags() & pelorin::ModifierKeys::rightButtonModifier) != 0 && tabsMovable && onUndock) {
        pelorin::PopupMenu menu;
        // The menu returns at once and its choice arrives later, when the frame may be gone or its
        // callback cleared; hence the safe pointer and the second check of onUndock.
        const SafePointer self(this);
        menu.addItem(tr(std::string_view("Undock Panel")), [self, index] {
            if (auto* frame = dynamic_cast<PanelFrame*>(self.getComponent()); frame != nullptr && frame->onUndock)
                frame->onUndock(*frame, index);
        });
        menu.showMenuAsync(pelorin::PopupMenu::Options {}.withMousePosition(), {});
        // Forgetting the pressed tab keeps this right press from turning into a tab drag.
        pressedTab_ = -1;
    }
}

void PanelFrame::mouseDrag(const pelorin::MouseEvent& e)
{
    if (!tabsMovable || tabDragStarted_ || pressedTab_ < 0 || pressedTab_ >= getNumTabs())
        return;
    // The only tab can't be dragged out unless the frame is allowed to stay empty.
    if (getNumTabs() < 2 && !keepWhenEmpty)
        return;
    if (e.getDistanceFromDragStart() < float(dragThreshold))
        return;
    auto* container = pelorin::DragAndDropContainer::findParentDragContainerFor(this);
    if (container == nullptr)
        return;
    // Limits each press to one drag; the next mouseDown() clears it.
    tabDragStarted_ = true;
    const pelorin::Var description = pelorin::Var::makeObject({{"type", "panelTab"}, {"index", pressedTab_}});
    container->startDragging(description, this, makeDragImage(tabs_[std::size_t(pressedTab_)].title, dragDot));
}

// Picks the nearest side by relative distance. In a 600 x 400 frame, (60, 200) gives fx = 0.1 and
// fy = 0.5, so m = 0.1 and the edge is left; at (300, 200) m = 0.5 is over 0.25 and means the
// centre. If tabs aren't movable, no centre drop exists, so every point maps to an edge.
DockEdge PanelFrame::edgeAt(const PanelFrame* source, int x, int y) const
{
    if (!canSplit || !onDockDrop)
        return DockEdge::none;
    // Docking a frame's only tab beside that same frame would leave nothing to dock against.
    if (source == this && getNumTabs() < 2)
        return DockEdge::none;
    if (tabsMovable && y < barHeight)
        return DockEdge::none;
    const double fx = double(x) / double(std::max(getWidth(), 1));
    const double fy = double(y) / double(std::max(getHeight(), 1));
    const double m = std::min({fx, 1.0 - fx, fy, 1.0 - fy});
    if (m > 0.25 && tabsMovable)
        return DockEdge::none;
    // Exact comparison works because m is a copy of one of these four values. On a tie the order
    // is left, right, top, bottom.
    if (m == fx)
        return DockEdge::left;
    if (m == 1.0 - fx)
        return DockEdge::right;
    if (m == fy)
        return DockEdge::top;
    return DockEdge::bottom;
}

// Shared by the move and the drop, so the decoration shown and the result follow the same rules. A
// frame's own centre is never highlighted, as dropping there changes nothing.
DockEdge PanelFrame::dropTargetFor(const SourceDetails& details, bool& highlight) const
{
    const auto* source = dynamic_cast<const PanelFrame*>(details.sourceComponent);
    const DockEdge edge = edgeAt(source, details.localPosition.x, details.localPosition.y);
    highlight = edge == DockEdge::none && tabsMovable && source != this;
    return edge;
}

bool PanelFrame::isInterestedInDragSource(const SourceDetails& details)
{
    return (tabsMovable || (canSplit && onDockDrop)) && isPanelTabDrag(details);
}

void PanelFrame::itemDragEnter(const SourceDetails& details) { itemDragMove(details); }

void PanelFrame::itemDragMove(const SourceDetails& details)
{
    bool highlight = false;
    const DockEdge edge = dropTargetFor(details, highlight);
    // Moves arrive far more often than the target changes, so an unchanged one costs no repaint.
    if (edge == dropEdge_ && highlight == tabDropHighlight_)
        return;
    dropEdge_ = edge;
    tabDropHighlight_ = highlight;
    repaint();
}

void PanelFrame::itemDragExit(const SourceDetails&)
{
    dropEdge_ = DockEdge::none;
    tabDropHighlight_ = false;
    repaint();
}

void PanelFrame::itemDropped(const SourceDetails& details)
{
    bool centre = false;
    const DockEdge edge = dropTargetFor(details, centre);
    // Cleared before any callback or early return, so no path leaves the decoration on screen.
    dropEdge_ = DockEdge::none;
    tabDropHighlight_ = false;
    repaint();
    auto* source = dynamic_cast<PanelFrame*>(details.sourceComponent);
    const std::int64_t index = details.description.get("index").toInt();
    if (source == nullptr || index < 0 || index >= source->getNumTabs())
        return;
    if (edge != DockEdge::none) {
        // Needs no null check: edgeAt() reports an edge only when onDockDrop is set.
        onDockDrop(*this, *source, int(index), edge);
        return;
    }
    if (source == this || !tabsMovable)
        return;
    // Copied first, because removeTab() erases the entry that holds it.
    const std::string title = source->tabs_[std::size_t(index)].title;
    pelorin::Component* component = source->removeTab(int(index));
    addTab(title, component);
    setCurrentTab(getNumTabs() - 1);
    setActive(this);
    // Comes last, once the panel has its new home, since the owner may dissolve the source in this
    // callback.
    if (source->getNumTabs() == 0 && source->onEmpty)
        source->onEmpty(*source);
}

} // namespace lirvo
