#pragma once

#include "pelorin/core/Var.h"
#include "pelorin/gui/Component.h"
#include "ui/workspace/PanelFrame.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lirvo {

// A binary tree of components (frames, in practice) with a 4 px draggable divider in every split. The root
// component given at construction is always a leaf. The components are not owned. Message thread only.
class DockArea : public pelorin::Component {
public:
    static constexpr int dividerSize = 4;
    static constexpr pelorin::Colour background {0xFF0F0F0F};

    struct Node {
        pelorin::Component* leaf = nullptr;
        bool vertical = false;
        float ratio = 0.5f;
        std::unique_ptr<Node> a, b;
        pelorin::Rectangle<int> bounds, divider;
        bool isLeaf() const { return leaf != nullptr; }
    };

    explicit DockArea(pelorin::Component& rootComponent);
    ~DockArea() override;

    void reset();
    std::vector<pelorin::Component*> leaves() const;
    pelorin::Component* findLeaf(const pelorin::Component* component) const;
    void split(pelorin::Component* existing, pelorin::Component* added, DockEdge edge, float fraction);
    bool removeLeaf(pelorin::Component* component);

    using Naming = std::function<std::string(pelorin::Component*)>;
    using Lookup = std::function<pelorin::Component*(const std::string&)>;
    pelorin::Var toVar(const Naming& name) const;
    void fromVar(const pelorin::Var& value, const Lookup& lookup);
    // Builds what fromVar would, without touching the area: the tree, or null for none.
    static std::unique_ptr<Node> nodeFromVar(const pelorin::Var& value, const Lookup& lookup);

    const Node& getRoot() const { return *root_; }
    pelorin::Component& getRootComponent() const { return rootComponent_; }
    const Node* findDivider(pelorin::Point<int> p) const;

    // Lays a node out into the rectangle; the layout the paint and the hit test share.
    static void layoutNode(Node& node, pelorin::Rectangle<int> area);

    void paint(pelorin::Graphics& g) override;
    void resized() override;
    void mouseMove(const pelorin::MouseEvent& e) override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;

private:
    void adoptLeaves(const Node& node);

    pelorin::Component& rootComponent_;
    std::unique_ptr<Node> root_;
    Node* dragNode_ = nullptr;
    float dragStartRatio_ = 0.0f;
};

// Two components side by side, or one above the other, with a 4 px draggable gap between them.
class SplitView : public pelorin::Component {
public:
    static constexpr int dividerSize = 4;

    SplitView(bool vertical, pelorin::Component& first, pelorin::Component& second, float ratio);

    void setRatio(float ratio);
    float getRatio() const { return ratio_; }
    bool isVertical() const { return vertical_; }
    int minFirst = 60;
    int minSecond = 60;

    // The size the first component gets for a total size s along the axis.
    int firstSizeFor(int s) const;

    void paint(pelorin::Graphics& g) override;
    void resized() override;
    void mouseMove(const pelorin::MouseEvent& e) override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;

private:
    bool vertical_;
    pelorin::Component& first_;
    pelorin::Component& second_;
    float ratio_;
    float dragStartRatio_ = 0.0f;
};

// round(x) with halves away from zero, as the divider positions use it.
int roundHalfAway(double x);

} // namespace lirvo
