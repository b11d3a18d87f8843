#pragma once

#include "pelorin/widgets/Button.h"

#include <vector>

namespace pelorin {

class TabBar;

// One tab of a bar; the look-and-feel reads its bar to know whether it is in front.
class TabButton : public Button {
public:
    TabButton(const std::string& text, TabBar* owner);

    TabBar* getTabBar() const { return owner_; }
    // Its own index in the bar, -1 when the bar does not list it.
    int getIndex() const;
    Colour getTabBackgroundColour() const;
    bool isFrontTab() const;

protected:
    void paintButton(Graphics& g, bool mouseOver, bool pressed) override;

private:
    TabBar* owner_;
};

// A row of tabs with a current one; orientation says which edge faces the content.
class TabBar : public Component {
public:
    static constexpr int edgeColourId = 0x1005812, tabTextColourId = 0x1005813;
    static constexpr int frontIndicatorColourId = 0x1005814, frontTextColourId = 0x1005815;

    enum Orientation : int { tabsAtTop = 0, tabsAtBottom = 1, tabsAtLeft = 2, tabsAtRight = 3 };

    struct Tab {
        TabButton* button;
        Colour background;
    };

    explicit TabBar(int orientation = tabsAtTop);
    ~TabBar() override;

    int orientation;

    // The bar owns the tab buttons it makes.
    TabButton& addTab(const std::string& text, Colour background);
    void setCurrentTabIndex(int index);
    int getCurrentTabIndex() const { return current_; }
    const std::vector<Tab>& getTabs() const { return tabs_; }
    TabButton* getTabButton(int index) const;
    Colour getTabBackgroundColour(int index) const;

    void paint(Graphics& g) override;

private:
    std::vector<Tab> tabs_;
    std::vector<std::unique_ptr<TabButton>> owned_;
    int current_ = -1;
};

} // namespace pelorin
