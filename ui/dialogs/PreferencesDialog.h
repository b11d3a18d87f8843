#pragma once

#include "pelorin/gui/Component.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/widgets/FlatButton.h"
#include "ui/dialogs/ShortcutsPanel.h"
#include "ui/widgets/ShortcutMap.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {

class Editor;

// The Preferences window: the General form and, with a shortcut map, the Keyboard Shortcuts page.
class PreferencesWindow : public pelorin::Component {
public:
    PreferencesWindow(std::unique_ptr<Form> form, ShortcutMap* shortcuts, int initialTab);

    std::vector<std::string> tabNames() const;
    pelorin::Rectangle<int> tabBounds(int index) const;
    void showTab(int index);

    void mouseDown(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

    std::unique_ptr<Form> form;
    std::unique_ptr<ShortcutsPanel> shortcutsPanel;
    FlatButton okButton, cancelButton;
    int currentTab = 0;
};

// A number typed into a preferences field: the longest leading decimal number, in any locale; nothing
// for text without one, a value out of a double's range, or one that is not finite.
std::optional<double> leadingNumber(const std::string& text);

// What "AI Settings..." opens over the given parent: the AI settings window, unless a test puts something else.
extern std::function<void(pelorin::Component*)> showAiSettingsHook;

// Opens the modal Preferences dialog on tab 0 (General) or 1 (Keyboard Shortcuts, when `shortcuts` is given).
void showPreferencesDialog(Editor& editor, pelorin::Component* parent, ShortcutMap* shortcuts, int initialTab);

} // namespace lirvo
