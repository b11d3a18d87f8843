/*
 * Shows the selected item's text in a label, opens a popup made from a copy of the item list, and
 * turns menu picks, arrow keys, typed text and outside writes to the shared Value into change
 * callbacks. The selection is kept twice: currentId_, which outside code can write, and
 * lastCurrentId_, the id the box last acted on, so a difference between them marks a change still
 * to be handled. setSelectedId, setText and valueChanged bring both into line, refresh the label
 * and then call sendChange, which delivers at once or through the message loop.
 */
#include "pelorin/widgets/ComboBox.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/LookAndFeel.h"

#include <algorithm>
#include <limits>

namespace pelorin {

namespace {
// Item indexes count only entries that pass this test, so separators and headers never shift them.
bool isReal(const PopupMenu::Item& item) { return item.itemID != 0 && !item.isSeparator && !item.isSectionHeader; }

constexpr int returnKeyCode = 0x1000D, spaceKeyCode = 32;
constexpr int upKeyCode = 0x10108, leftKeyCode = 0x10106, downKeyCode = 0x10109, rightKeyCode = 0x10107;
constexpr int tallBoxHeight = 25, shortBoxItemHeight = 22;
constexpr int placeholderInset = 5;
constexpr float placeholderAlpha = 0.5f;
} // namespace

ComboBox::ComboBox(const std::string& name) : Component(name)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    setWantsKeyboardFocus(true);
    setRepaintsOnMouseActivity(true);
    // The label covers most of the box, so clicks have to pass through it to reach mouseDown and
    // open the menu.
    label_.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(label_);
    currentId_.addListener(this);
    colourChanged();
}

ComboBox::~ComboBox() { currentId_.removeListener(this); }

const PopupMenu::Item* ComboBox::findRealItem(int itemId) const
{
    for (const auto& item : items_.getItems())
        if (isReal(item) && item.itemID == itemId)
            return &item;
    return nullptr;
}

PopupMenu::Item* ComboBox::findRealItem(int itemId)
{
    return const_cast<PopupMenu::Item*>(static_cast<const ComboBox*>(this)->findRealItem(itemId));
}

void ComboBox::addItem(const std::string& text, int itemId)
{
    // Id 0 stands for no selection and a second use of an id would make lookups ambiguous, so both
    // are dropped silently.
    if (itemId == 0 || findRealItem(itemId) != nullptr)
        return;
    items_.addItemWithId(itemId, text, true, false);
    ++itemsVersion_;
}

void ComboBox::addItemList(const std::vector<std::string>& texts, int firstItemId)
{
    // One look at the ids already there instead of one per new item, which made long lists quadratic.
    const long long first = firstItemId, last = first + static_cast<long long>(texts.size());
    // A clash is an id in [first, last) that is zero or already taken. Three texts from id -1 give
    // first = -1 and last = 2, which takes in 0.
    const bool clash = first <= 0 && last > 0 ? true
                       : std::any_of(items_.getItems().begin(), items_.getItems().end(), [&](const PopupMenu::Item& item) {
                             return isReal(item) && item.itemID >= first && item.itemID < last;
                         });
    // On a clash, addItem skips just the unusable ids and the other texts still go in.
    if (clash || last > std::numeric_limits<int>::max()) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            addItem(texts[i], firstItemId + int(i));
        return;
    }
    for (std::size_t i = 0; i < texts.size(); ++i)
        items_.addItemWithId(firstItemId + int(i), texts[i], true, false);
    ++itemsVersion_;
}

void ComboBox::setItemEnabled(int itemId, bool enabled)
{
    if (auto* item = findRealItem(itemId))
        item->isEnabled = enabled;
}

void ComboBox::changeItemText(int itemId, const std::string& text)
{
    if (auto* item = findRealItem(itemId)) {
        if (item->text != text)
            ++itemsVersion_;
        item->text = text;
        // The label holds its own copy of the text, so renaming the selected item has to refresh
        // it.
        if (itemId == getSelectedId())
            updateText();
    }
}

void ComboBox::clear(NotificationType notification)
{
    items_ = PopupMenu();
    ++itemsVersion_;
    // An editable box keeps its text and selected id when the list is emptied.
    if (!label_.isEditable())
        setSelectedId(0, notification);
}

int ComboBox::getNumItems() const
{
    return int(std::count_if(items_.getItems().begin(), items_.getItems().end(), isReal));
}

int ComboBox::getItemId(int index) const
{
    // n advances on real items only: with A, a separator and B, index 1 gives B. A negative index
    // or one past the end gives 0.
    int n = 0;
    for (const auto& item : items_.getItems())
        if (isReal(item) && n++ == index)
            return item.itemID;
    return 0;
}

std::string ComboBox::getItemText(int index) const
{
    int n = 0;
    for (const auto& item : items_.getItems())
        if (isReal(item) && n++ == index)
            return item.text;
    return {};
}

int ComboBox::indexOfItemId(int itemId) const
{
    int n = 0;
    for (const auto& item : items_.getItems()) {
        if (!isReal(item))
            continue;
        if (item.itemID == itemId)
            return n;
        ++n;
    }
    return -1;
}

void ComboBox::updateText()
{
    const PopupMenu::Item* item = findRealItem(getSelectedId());
    // If no item has the id, an editable box keeps its typed text and any other box goes blank.
    const std::string text = item != nullptr ? item->text : label_.isEditable() ? label_.getText() : std::string();
    label_.setText(text, dontSendNotification);
    repaint();
}

void ComboBox::writeIdDetached(int id)
{
    // The box stops listening around its own write, because its callers send the change themselves
    // with the notification type they were given, while valueChanged would use sendNotification.
    currentId_.removeListener(this);
    currentId_.setValue(Var(id));
    currentId_.addListener(this);
}

void ComboBox::setSelectedId(int itemId, NotificationType notification)
{
    // Both copies must match, since the shared Value may hold a new id that has not been acted on
    // yet. Selecting the same id again sends nothing but still refreshes the label.
    if (itemId == lastCurrentId_ && getSelectedId() == itemId) {
        updateText();
        return;
    }
    lastCurrentId_ = itemId;
    writeIdDetached(itemId);
    updateText();
    sendChange(notification);
}

void ComboBox::valueChanged(Value&)
{
    if (getSelectedId() == lastCurrentId_)
        return;
    lastCurrentId_ = getSelectedId();
    updateText();
    sendChange(sendNotification);
}

void ComboBox::setText(const std::string& text, NotificationType notification)
{
    // Text equal to an item's selects that item, the first one if several share it. Any other text
    // resets the id to 0 and stays as free text.
    for (const auto& item : items_.getItems()) {
        if (isReal(item) && item.text == text) {
            setSelectedId(item.itemID, notification);
            return;
        }
    }
    lastCurrentId_ = 0;
    writeIdDetached(0);
    label_.setText(text, dontSendNotification);
    repaint();
    sendChange(notification);
}

void ComboBox::sendChange(NotificationType n)
{
    if (n == dontSendNotification)
        return;
    if (n == sendNotificationAsync) {
        // The box may be deleted before the message runs, hence the SafePointer. Requests are not
        // merged, and listeners see the state at delivery.
        MessageLoop::instance().callAsync([self = SafePointer(this)] {
            if (auto* box = self.as<ComboBox>())
                box->deliverChange();
        });
        return;
    }
    deliverChange();
}

void ComboBox::deliverChange()
{
    SafePointer self(this);
    // A callback may add or remove listeners, which would upset a loop over listeners_ itself, or
    // delete the box, after which no member may be touched.
    const std::vector<Listener*> copy = listeners_;
    for (Listener* l : copy) {
        l->comboBoxChanged(this);
        if (self == nullptr)
            return;
    }
    if (onChange) {
        // Running a copy lets the callback replace onChange or delete the box without destroying
        // the function being executed.
        const auto callback = onChange;
        callback();
    }
}

void ComboBox::setEditableText(bool editable)
{
    label_.setEditable(editable, editable, false);
    label_.setInterceptsMouseClicks(editable, editable);
    if (editable) {
        // Going through setText means that typing an item's exact text selects it.
        label_.onTextChange = [this] { setText(label_.getText(), sendNotification); };
    } else {
        label_.onTextChange = nullptr;
    }
    resized();
}

void ComboBox::showPopup()
{
    if (menuActive_)
        return;
    // Ticks and the "no choices" row go into this copy, so items_ stays as it was filled.
    PopupMenu menu = items_;
    const int selected = getSelectedId();
    bool anyChoice = false;
    for (auto& item : menu.getItems()) {
        item.isTicked = item.itemID != 0 && item.itemID == selected;
        anyChoice = anyChoice || (item.itemID != 0 && !item.isSeparator);
    }
    if (!anyChoice)
        menu.addItemWithId(1, noChoicesText, false, false);
    menuActive_ = true;
    repaint();

    PopupMenu::Options options;
    options.targetComponent = this;
    options.minimumWidth = getWidth();
    // A box 30 high gets rows of 28; one 20 high gets rows of 22.
    options.standardItemHeight = getHeight() >= tallBoxHeight ? getHeight() - 2 : shortBoxItemHeight;
    options.itemThatMustBeVisible = selected;
    menu.showMenuAsync(options, [self = SafePointer(this)](int result) {
        auto* box = self.as<ComboBox>();
        if (box == nullptr)
            return;
        // Cleared before the selection changes, so a listener can open the menu again. A result of
        // 0 leaves the selection alone.
        box->menuActive_ = false;
        box->repaint();
        if (result != 0)
            box->setSelectedId(result, sendNotification);
    });
}

void ComboBox::addListener(Listener* l)
{
    if (l != nullptr && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void ComboBox::removeListener(Listener* l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

// A box of 120 by 22 gets min(22, 24, 30) = 22; one 20 wide gets 8, because a quarter of its width
// is only 5.
int ComboBox::getArrowZoneWidth() const { return std::max(8, std::min({getHeight(), 24, getWidth() / 4})); }

void ComboBox::mouseDown(const MouseEvent& e)
{
    if (!isEnabled() || (e.mods.getRawFlags() & ModifierKeys::rightButtonModifier) != 0)
        return;
    if (menuActive_)
        PopupMenu::dismissAllActiveMenus();
    else
        showPopup();
}

void ComboBox::paint(Graphics& g)
{
    const int a = getArrowZoneWidth();
    LookAndFeel& lf = getLookAndFeel();
    lf.drawComboBox(g, getWidth(), getHeight(), menuActive_, getWidth() - a, 0, a, getHeight(), *this);
    // The test is on the text, not the id, so free text hides the placeholder too. As it is only
    // painted, getText never returns it.
    if (!label_.getText().empty() || textWhenNothingSelected.empty())
        return;
    g.setColour(findColour(textColourId).withMultipliedAlpha(placeholderAlpha));
    const Rectangle<int> b = label_.getBounds();
    const Rectangle<float> area {float(b.x + placeholderInset), float(b.y),
                                 float(std::max(0, b.width - 2 * placeholderInset)), float(b.height)};
    g.setFont(lf.getComboBoxFont(*this));
    g.drawText(textWhenNothingSelected, area, label_.getJustificationType(), true);
}

void ComboBox::resized()
{
    const int a = getArrowZoneWidth();
    // At 120 by 22 the label is 97 wide from x = 1 and ends at 98, where the arrow zone begins.
    label_.setBounds(1, 1, std::max(0, getWidth() - a - 1), std::max(0, getHeight() - 2));
    label_.setFont(getLookAndFeel().getComboBoxFont(*this));
}

void ComboBox::lookAndFeelChanged()
{
    colourChanged();
    resized();
}

void ComboBox::colourChanged()
{
    label_.setColour(Label::backgroundColourId, Colour(0x00000000));
    // The label keeps its own colour setting, so this must run again whenever the box's colours
    // change.
    label_.setColour(Label::textColourId, findColour(textColourId));
    label_.setColour(Label::outlineColourId, Colour(0x00000000));
}

bool ComboBox::keyPressed(const KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == returnKeyCode || code == spaceKeyCode) {
        showPopup();
        return true;
    }
    // With nothing selected the index is -1, so Down starts at the first item and Up finds none.
    // Disabled items are stepped over, and the key counts as handled even when the selection stays
    // put.
    const int index = indexOfItemId(getSelectedId());
    if (code == upKeyCode || code == leftKeyCode) {
        for (int i = index - 1; i >= 0; --i) {
            if (findRealItem(getItemId(i))->isEnabled) {
                setSelectedId(getItemId(i), sendNotification);
                break;
            }
        }
        return true;
    }
    if (code == downKeyCode || code == rightKeyCode) {
        for (int i = index + 1; i < getNumItems(); ++i) {
            if (findRealItem(getItemId(i))->isEnabled) {
                setSelectedId(getItemId(i), sendNotification);
                break;
            }
        }
        return true;
    }
    return false;
}

namespace {
class ComboBoxAccessibility final : public AccessibilityHandler {
public:
    explicit ComboBoxAccessibility(ComboBox& box) : AccessibilityHandler(box, ComboBox::comboBoxRole), box_(box)
    {
        // The SafePointer makes a press that arrives after the box is gone do nothing; getValue
        // uses the plain reference and needs a living box.
        addAction(ComboBox::pressAction, [safe = Component::SafePointer(&box)] {
            if (auto* b = safe.as<ComboBox>())
                b->showPopup();
        });
    }
    std::string getValue() const override { return box_.getText(); }

private:
    ComboBox& box_;
};
} // namespace

std::unique_ptr<AccessibilityHandler> ComboBox::createAccessibilityHandler()
{
    return std::make_unique<ComboBoxAccessibility>(*this);
}

} // namespace pelorin
