#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/gui/Value.h"
#include "pelorin/widgets/Label.h"
#include "pelorin/widgets/NotificationType.h"
#include "pelorin/widgets/PopupMenu.h"
#include "pelorin/widgets/TooltipClient.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelorin {

// The drop-down list: shows the selected item's text and opens a menu of the items. Id 0 means
// nothing is selected; the selected id lives in a shareable Value. Texts compare byte for byte.
class ComboBox : public Component, public SettableTooltipClient, private Value::Listener {
public:
    static constexpr int textColourId = 0x1000A00;
    static constexpr int comboBoxRole = 3, pressAction = 0;

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void comboBoxChanged(ComboBox*) = 0;
    };

    explicit ComboBox(const std::string& name = {});
    ~ComboBox() override;

    std::function<void()> onChange;
    std::string textWhenNothingSelected;
    std::string noChoicesText = "(no choices)";

    void addItem(const std::string& text, int itemId);
    void addItemList(const std::vector<std::string>& texts, int firstItemId);
    void addSeparator()
    {
        items_.addSeparator();
        ++itemsVersion_;
    }
    void setItemEnabled(int itemId, bool enabled);
    void changeItemText(int itemId, const std::string& text);
    void clear(NotificationType notification);
    int getNumItems() const;
    int getItemId(int index) const;
    // The text of the index-th item (separators and headers not counted); empty past the end.
    std::string getItemText(int index) const;
    int indexOfItemId(int itemId) const;
    // Changes whenever an item is added, removed or renamed: a layout that measured the texts can tell
    // whether to measure them again.
    std::uint64_t getItemsVersion() const { return itemsVersion_; }
    int getSelectedId() const { return int(currentId_.getValue().toInt()); }
    void setSelectedId(int itemId, NotificationType notification);
    std::string getText() const { return label_.getText(); }
    void setText(const std::string& text, NotificationType notification);
    void setEditableText(bool editable);
    void showPopup();
    bool isPopupActive() const { return menuActive_; }
    Value& getSelectedIdAsValue() { return currentId_; }
    Label& getLabel() { return label_; }

    void addListener(Listener* l);
    void removeListener(Listener* l);

    // The width of the arrow zone at the right.
    int getArrowZoneWidth() const;

    void mouseDown(const MouseEvent& e) override;
    void paint(Graphics& g) override;
    void resized() override;
    void enablementChanged() override { repaint(); }
    void focusGained(int) override { repaint(); }
    void focusLost(int) override { repaint(); }
    void lookAndFeelChanged() override;
    void colourChanged() override;
    bool keyPressed(const KeyPress& key) override;
    std::unique_ptr<AccessibilityHandler> createAccessibilityHandler() override;

private:
    const PopupMenu::Item* findRealItem(int itemId) const;
    PopupMenu::Item* findRealItem(int itemId);
    void updateText();
    void writeIdDetached(int id);
    void sendChange(NotificationType n);
    void deliverChange();
    void valueChanged(Value&) override;

    PopupMenu items_;
    std::uint64_t itemsVersion_ = 0;
    Value currentId_ {Var(0)};
    int lastCurrentId_ = 0;
    Label label_;
    bool menuActive_ = false;
    std::vector<Listener*> listeners_;
};

} // namespace pelorin
