#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/widgets/TooltipClient.h"
#include "ui/widgets/Icons.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {

// Where a dragged tab lands beside a frame; none is the frame's centre (added as a tab).
enum class DockEdge : int { none = 0, left = 1, right = 2, top = 3, bottom = 4 };

// A tabbed holder of panels: a 26 px bar of tabs above the current panel. It moves panels itself only when a
// tab of another frame is dropped on its centre; docking beside it, undocking and dissolving it when empty
// are the owner's, through the callbacks. The panels are not owned. Message thread only.
class PanelFrame : public pelorin::Component, public pelorin::DragAndDropTarget, public pelorin::TooltipClient {
public:
    static constexpr int barHeight = 26;
    static constexpr pelorin::Colour background {0xFF1E1E1E}, accent {0xFF2D8CEB};

    struct Tab {
        std::string title;
        pelorin::Component* component = nullptr;
        float x0 = 0.0f, x1 = 0.0f; // as last painted, for hit testing
    };

    PanelFrame();
    ~PanelFrame() override;

    bool tabsMovable = false;
    std::function<void(PanelFrame&, int)> onUndock;
    bool canSplit = false;
    std::function<void(PanelFrame& target, PanelFrame& source, int index, DockEdge edge)> onDockDrop;
    bool keepWhenEmpty = false;
    std::function<void(PanelFrame&)> onEmpty;
    std::function<std::optional<theme::Icon>(pelorin::Component*)> tabIcon;
    pelorin::Component* cornerComponent = nullptr;

    // The frame that has the user's attention; null when none.
    static PanelFrame* activeFrame;
    static void setActive(PanelFrame* frame);

    void addTab(const std::string& title, pelorin::Component* component);
    void setCurrentTab(int index);
    void setTabTitle(int index, const std::string& title);
    int indexOfTab(const pelorin::Component* component) const;
    pelorin::Component* removeTab(int index);

    const std::vector<Tab>& getTabs() const { return tabs_; }
    int getNumTabs() const { return int(tabs_.size()); }
    int getCurrentTab() const { return currentTab_; }
    pelorin::Component* getTabComponent(int index) const;
    DockEdge getDropEdge() const { return dropEdge_; }
    bool isShowingDropHighlight() const { return tabDropHighlight_; }
    bool tabsOverflowing() const { return tabsOverflow_; }
    bool hasStartedTabDrag() const { return tabDragStarted_; }

    // The tab boxes as paint() places them: the hit test and the paint share it.
    struct TabBox {
        float x = 0.0f, width = 0.0f;
        bool showsText = true;
        std::optional<theme::Icon> icon;
    };
    std::vector<TabBox> tabBoxes(bool& overflow) const;

    // The edge a tab dragged from `source` to (x, y) would dock at; none means the centre.
    DockEdge edgeAt(const PanelFrame* source, int x, int y) const;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void paintOverChildren(pelorin::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    std::string getTooltip() override;

private:
    // Makes its frame active on a press anywhere inside the panels.
    class ChildClick final : public pelorin::MouseListener {
    public:
        explicit ChildClick(PanelFrame& frame) : frame_(frame) {}
        void mouseDown(const pelorin::MouseEvent&) override { PanelFrame::setActive(&frame_); }

    private:
        PanelFrame& frame_;
    };

    std::optional<theme::Icon> iconFor(const Tab& tab) const;
    int tabAtX(float x) const;
    // The target of a drag at that point: the edge, and whether the centre would take the tab.
    DockEdge dropTargetFor(const SourceDetails& details, bool& highlight) const;

    std::vector<Tab> tabs_;
    int currentTab_ = -1;
    bool tabDropHighlight_ = false;
    bool tabDragStarted_ = false;
    DockEdge dropEdge_ = DockEdge::none;
    bool tabsOverflow_ = false;
    int pressedTab_ = -1;
    std::unique_ptr<ChildClick> childClick_;
};

} // namespace lirvo
