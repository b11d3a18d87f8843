/*
 * Arranges components in a tree of splits and turns divider drags into new ratios. Edits to the
 * tree change the nodes first and then run resized(), in which layoutNode sets the component
 * bounds and stores the divider rectangles in the nodes. The mouse handlers test against those
 * rectangles, so a hit test reflects the last layout. dragNode_ points straight into the tree and
 * is cleared by the edits that replace or drop nodes. SplitView does the same job for two fixed
 * children, with one ratio and no tree.
 */
#include "ui/workspace/DockArea.h"

#include "pelorin/graphics/Graphics.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

using pelorin::Component;
using pelorin::Rectangle;

namespace {
constexpr int normalCursor = 2, leftRightCursor = 9, upDownCursor = 10;

int axisSize(const Rectangle<int>& r, bool vertical) { return vertical ? r.height : r.width; }

// The leaf node holding exactly that component, depth first.
DockArea::Node* findNode(DockArea::Node& node, const Component* component)
{
    // A node has either a leaf or both children, so the recursion here and in the functions below
    // follows a and b without null tests.
    if (node.isLeaf())
        return node.leaf == component ? &node : nullptr;
    if (DockArea::Node* found = findNode(*node.a, component))
        return found;
    return findNode(*node.b, component);
}

void collectLeaves(const DockArea::Node& node, std::vector<Component*>& out)
{
    if (node.isLeaf()) {
        out.push_back(node.leaf);
        return;
    }
    collectLeaves(*node.a, out);
    collectLeaves(*node.b, out);
}

// Lifts the sibling of the leaf holding the component into their parent; false when no split has it.
bool removeFrom(DockArea::Node& node, const Component* component)
{
    if (node.isLeaf())
        return false;
    for (int side = 0; side < 2; ++side) {
        std::unique_ptr<DockArea::Node>& child = side == 0 ? node.a : node.b;
        if (child->isLeaf() && child->leaf == component) {
            // The parent node stays in place and takes over the sibling's contents, so pointers to
            // the parent remain valid. The local keeps the sibling alive while node.a and node.b
            // are overwritten. With A beside a split of B and C, removing A turns the parent into
            // that split, with its ratio.
            std::unique_ptr<DockArea::Node> sibling = std::move(side == 0 ? node.b : node.a);
            node.leaf = sibling->leaf;
            node.vertical = sibling->vertical;
            node.ratio = sibling->ratio;
            node.a = std::move(sibling->a);
            node.b = std::move(sibling->b);
            return true;
        }
    }
    return removeFrom(*node.a, component) || removeFrom(*node.b, component);
}

const DockArea::Node* dividerAt(const DockArea::Node& node, pelorin::Point<int> p)
{
    if (node.isLeaf())
        return nullptr;
    if (node.divider.contains(p))
        return &node;
    if (const DockArea::Node* found = dividerAt(*node.a, p))
        return found;
    return dividerAt(*node.b, p);
}

// Bounds and dividers are left out because the next layout computes them again. The keys must
// match those nodeFromVar reads.
pelorin::Var nodeToVar(const DockArea::Node& node, const DockArea::Naming& name)
{
    if (node.isLeaf())
        return pelorin::Var::makeObject({{"leaf", name(node.leaf)}});
    return pelorin::Var::makeObject({{"v", node.vertical},
                                     {"r", double(node.ratio)},
                                     {"a", nodeToVar(*node.a, name)},
                                     {"b", nodeToVar(*node.b, name)}});
}

std::unique_ptr<DockArea::Node> leafNode(Component* component)
{
    auto node = std::make_unique<DockArea::Node>();
    node->leaf = component;
    return node;
}
} // namespace

int roundHalfAway(double x) { return int(std::round(x)); }

DockArea::DockArea(Component& rootComponent) : rootComponent_(rootComponent) { reset(); }

DockArea::~DockArea() = default;

void DockArea::reset()
{
    dragNode_ = nullptr;
    // The constructor comes here before there is a tree, and leaves() reads root_. Leaves are
    // detached, not deleted, as the tree doesn't own them.
    if (root_ != nullptr)
        for (Component* leaf : leaves())
            if (leaf != &rootComponent_)
                removeChildComponent(leaf);
    root_ = leafNode(&rootComponent_);
    addAndMakeVisible(rootComponent_);
    resized();
}

std::vector<Component*> DockArea::leaves() const
{
    std::vector<Component*> out;
    collectLeaves(*root_, out);
    return out;
}

// Also accepts a component inside a leaf and answers with that leaf, so split() can be given an
// inner component.
Component* DockArea::findLeaf(const Component* component) const
{
    if (component == nullptr)
        return nullptr;
    for (Component* leaf : leaves())
        if (leaf == component || leaf->isParentOf(component))
            return leaf;
    return nullptr;
}

void DockArea::split(Component* existing, Component* added, DockEdge edge, float fraction)
{
    if (edge == DockEdge::none || added == nullptr)
        return;
    Component* leaf = findLeaf(existing);
    if (leaf == nullptr)
        return;
    Node* node = findNode(*root_, leaf);
    dragNode_ = nullptr;
    // The existing node itself becomes the split and its leaf moves down into a new child, so the
    // parent's pointer needs no change. The leaf is copied out before node->leaf is cleared, which
    // is what makes isLeaf() false.
    auto old = leafNode(node->leaf);
    auto fresh = leafNode(added);
    node->leaf = nullptr;
    node->vertical = edge == DockEdge::top || edge == DockEdge::bottom;
    // fraction is the share of the added component, while ratio is the share of a. Adding with 0.4
    // on the left stores 0.4, on the right 0.6.
    if (edge == DockEdge::left || edge == DockEdge::top) {
        node->a = std::move(fresh);
        node->b = std::move(old);
        node->ratio = fraction;
    } else {
        node->a = std::move(old);
        node->b = std::move(fresh);
        node->ratio = 1.0f - fraction;
    }
    addAndMakeVisible(*added);
    resized();
}

bool DockArea::removeLeaf(Component* component)
{
    // Refusing the root component keeps it in the tree. A tree that is a single leaf has no split
    // to collapse, so removeFrom returns false for it.
    if (component == nullptr || component == &rootComponent_)
        return false;
    if (!removeFrom(*root_, component))
        return false;
    dragNode_ = nullptr;
    removeChildComponent(component);
    resized();
    return true;
}

pelorin::Var DockArea::toVar(const Naming& name) const { return nodeToVar(*root_, name); }

std::unique_ptr<DockArea::Node> DockArea::nodeFromVar(const pelorin::Var& value, const Lookup& lookup)
{
    if (value.getObject() == nullptr)
        return nullptr;
    if (value.has("leaf")) {
        Component* component = lookup(value.get("leaf").toString());
        return component != nullptr ? leafNode(component) : nullptr;
    }
    if (!value.has("a") || !value.has("b"))
        return nullptr;
    auto a = nodeFromVar(value.get("a"), lookup);
    auto b = nodeFromVar(value.get("b"), lookup);
    // A leaf the lookup can't resolve collapses its split into the other side; if both sides are
    // missing, null travels up.
    if (a == nullptr || b == nullptr)
        return a != nullptr ? std::move(a) : std::move(b);
    auto node = std::make_unique<Node>();
    node->vertical = value.get("v").toBool();
    double ratio = value.get("r").toDouble();
    if (!std::isfinite(ratio))
        ratio = 0.5; // a ratio that is no number reads as a new split's
    node->ratio = float(std::clamp(ratio, 0.05, 0.95));
    node->a = std::move(a);
    node->b = std::move(b);
    return node;
}

void DockArea::adoptLeaves(const Node& node)
{
    std::vector<Component*> out;
    collectLeaves(node, out);
    for (Component* leaf : out)
        addAndMakeVisible(*leaf);
}

void DockArea::fromVar(const pelorin::Var& value, const Lookup& lookup)
{
    // Leaves the root component as a complete layout, which stays when nothing can be built from
    // the value.
    reset();
    if (auto built = nodeFromVar(value, lookup)) {
        root_ = std::move(built);
        adoptLeaves(*root_);
        const std::vector<Component*> all = leaves();
        // A tree without the root component is discarded. It is already in root_ with its leaves
        // adopted, so reset() finds and detaches them.
        if (std::find(all.begin(), all.end(), &rootComponent_) == all.end())
            reset();
    }
    resized();
}

const DockArea::Node* DockArea::findDivider(pelorin::Point<int> p) const { return dividerAt(*root_, p); }

void DockArea::layoutNode(Node& node, Rectangle<int> area)
{
    node.bounds = area;
    if (node.isLeaf()) {
        node.leaf->setBounds(area);
        return;
    }
    const int s = axisSize(area, node.vertical);
    // The rounded share is held between lo and hi, where hi keeps 80 px for b beyond the divider.
    // For s = 1000 and ratio 0.95 the share is 946, hi is 916, and b gets 80. When hi falls under
    // lo, lo wins: s = 100 gives a 50 and b 46. node.ratio stays as it was, so a larger area
    // brings the proportion back.
    int first = roundHalfAway(double(s - dividerSize) * double(node.ratio));
    const int lo = s > 159 ? 80 : s / 2;
    const int hi = s - 84;
    first = std::max(lo, std::min(first, hi));
    const int x = area.x, y = area.y, w = area.width, h = area.height;
    if (node.vertical) {
        layoutNode(*node.a, {x, y, w, first});
        node.divider = {x, y + first, w, dividerSize};
        layoutNode(*node.b, {x, y + first + dividerSize, w, std::max(h - first - dividerSize, 0)});
    } else {
        layoutNode(*node.a, {x, y, first, h});
        node.divider = {x + first, y, dividerSize, h};
        layoutNode(*node.b, {x + first + dividerSize, y, std::max(w - first - dividerSize, 0), h});
    }
}

void DockArea::paint(pelorin::Graphics& g) { g.fillAll(background); }

void DockArea::resized() { layoutNode(*root_, getLocalBounds()); }

void DockArea::mouseMove(const pelorin::MouseEvent& e)
{
    const Node* node = findDivider({int(e.position.x), int(e.position.y)});
    setMouseCursor(node == nullptr ? normalCursor : node->vertical ? upDownCursor : leftRightCursor);
}

void DockArea::mouseDown(const pelorin::MouseEvent& e)
{
    // The cast drops a const that findDivider adds; the nodes belong to this object. A press
    // outside the dividers stores null, and the drags that follow do nothing.
    dragNode_ = const_cast<Node*>(findDivider({int(e.position.x), int(e.position.y)}));
    if (dragNode_ != nullptr)
        dragStartRatio_ = dragNode_->ratio;
}

void DockArea::mouseDrag(const pelorin::MouseEvent& e)
{
    if (dragNode_ == nullptr)
        return;
    const bool vertical = dragNode_->vertical;
    const int d = int(vertical ? e.position.y - e.mouseDownPosition.y : e.position.x - e.mouseDownPosition.x);
    const int s = axisSize(dragNode_->bounds, vertical);
    // Measured from the press, not from the previous event, so clamping at an end builds up no
    // offset. With s = 604 and a start ratio of 0.5, moving 60 px gives 60 / 600 + 0.5 = 0.6. The
    // max avoids a division by zero.
    const double ratio = double(d) / double(std::max(s - dividerSize, 1)) + double(dragStartRatio_);
    dragNode_->ratio = float(std::clamp(ratio, 0.05, 0.95));
    resized();
}

SplitView::SplitView(bool vertical, Component& first, Component& second, float ratio)
    : vertical_(vertical), first_(first), second_(second), ratio_(ratio)
{
    addAndMakeVisible(first_);
    addAndMakeVisible(second_);
    setOpaque(true);
}

void SplitView::setRatio(float ratio)
{
    ratio_ = std::isfinite(ratio) ? std::clamp(ratio, 0.02f, 0.98f) : 0.5f;
    resized();
}

int SplitView::firstSizeFor(int s) const
{
    // The lower limit is at most half of s and wins when both minimums don't fit. With ratio 0.8,
    // minFirst 600 and minSecond 240, s = 1000 gives 797, which hi cuts to 756; s = 400 has lo 200
    // above hi 156 and gives 200.
    const int first = roundHalfAway(double(s - dividerSize) * double(ratio_));
    const int lo = std::min(minFirst, s / 2);
    const int hi = s - dividerSize - minSecond;
    return std::max(lo, std::min(first, hi));
}

void SplitView::paint(pelorin::Graphics& g) { g.fillAll(DockArea::background); }

void SplitView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int first = firstSizeFor(vertical_ ? h : w);
    if (vertical_) {
        first_.setBounds(0, 0, w, first);
        second_.setBounds(0, first + dividerSize, w, std::max(h - first - dividerSize, 0));
    } else {
        first_.setBounds(0, 0, first, h);
        second_.setBounds(first + dividerSize, 0, std::max(w - first - dividerSize, 0), h);
    }
}

void SplitView::mouseMove(const pelorin::MouseEvent&) { setMouseCursor(vertical_ ? upDownCursor : leftRightCursor); }

// No hit test is needed, as the children cover the view except for the gap.
void SplitView::mouseDown(const pelorin::MouseEvent&) { dragStartRatio_ = ratio_; }

void SplitView::mouseDrag(const pelorin::MouseEvent& e)
{
    const int d = int(vertical_ ? e.position.y - e.mouseDownPosition.y : e.position.x - e.mouseDownPosition.x);
    const int s = vertical_ ? getHeight() : getWidth();
    const double ratio = double(d) / double(std::max(s - dividerSize, 1)) + double(dragStartRatio_);
    ratio_ = float(std::clamp(ratio, 0.02, 0.98));
    resized();
}

} // namespace lirvo
