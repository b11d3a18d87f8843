/*
 * Keeps a row of tab buttons with their background colours and the index of the current one. A
 * button stores no state of its own about being in front: it looks itself up in its bar and
 * compares indices, and the look-and-feel draws from that.
 */
#include "pelorin/widgets/TabBar.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/gui/LookAndFeel.h"

namespace pelorin {

TabButton::TabButton(const std::string& text, TabBar* owner) : Button(text), owner_(owner) { setButtonText(text); }

int TabButton::getIndex() const
{
    if (owner_ == nullptr)
        return -1;
    const auto& tabs = owner_->getTabs();
    // Searched on each call rather than stored, so the index follows the list.
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].button == this)
            return int(i);
    return -1;
}

Colour TabButton::getTabBackgroundColour() const
{
    return owner_ != nullptr ? owner_->getTabBackgroundColour(getIndex()) : Colour(0);
}

bool TabButton::isFrontTab() const
{
    if (owner_ == nullptr)
        return false;
    const int index = getIndex();
    // A button its bar does not list counts as in front while no tab is current.
    return index >= 0 ? index == owner_->getCurrentTabIndex() : owner_->getCurrentTabIndex() == -1;
}

void TabButton::paintButton(Graphics& g, bool mouseOver, bool pressed)
{
    getLookAndFeel().drawTabButton(g, *this, mouseOver, pressed);
}

TabBar::TabBar(int orientationToUse) : Component("TabBar"), orientation(orientationToUse)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
}

TabBar::~TabBar() = default;

TabButton& TabBar::addTab(const std::string& text, Colour background)
{
    // owned_ holds the button and tabs_ a plain pointer to it. The returned reference survives
    // later calls, since a growing vector moves the pointers and not the buttons.
    owned_.push_back(std::make_unique<TabButton>(text, this));
    tabs_.push_back({owned_.back().get(), background});
    addAndMakeVisible(*owned_.back());
    return *owned_.back();
}

void TabBar::setCurrentTabIndex(int index)
{
    // An index outside the list means no current tab.
    current_ = index >= 0 && index < int(tabs_.size()) ? index : -1;
    repaint();
    for (auto& tab : owned_)
        tab->repaint();
}

TabButton* TabBar::getTabButton(int index) const
{
    return index >= 0 && index < int(tabs_.size()) ? tabs_[std::size_t(index)].button : nullptr;
}

Colour TabBar::getTabBackgroundColour(int index) const
{
    return index >= 0 && index < int(tabs_.size()) ? tabs_[std::size_t(index)].background : Colour(0);
}

void TabBar::paint(Graphics& g) { getLookAndFeel().drawTabBarEdge(g, *this); }

} // namespace pelorin
