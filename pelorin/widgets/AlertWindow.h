#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/TextEditor.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

// The modal message box: a dimmed overlay over the window it covers, a centred box with icon, title,
// wrapped message, optional text fields and a centred row of equal buttons. Over a window that has
// floating windows of its own in front, the box is a window of its own above them, and a separate
// overlay dims the window. It deletes itself when dismissed, after its callback has run.
class AlertWindow : public Component {
public:
    enum IconType : int { NoIcon = 0, QuestionIcon = 1, WarningIcon = 2, InfoIcon = 3 };

    struct ColourIds {
        static constexpr int background = 0x1001800;
        static constexpr int text = 0x1001810;
        static constexpr int outline = 0x1001820;
    };

    // Layout, in pixels.
    static constexpr int minBoxWidth = 320, maxBoxWidth = 480, wideMessage = 642;
    static constexpr int sideMargin = 24, messageTop = 48, messageExtra = 4, gapAfterMessage = 8;
    static constexpr int editorHeight = 26, labelBand = 18, labelHeight = 16, editorStep = 34;
    static constexpr int minButtonWidth = 80, buttonGap = 8, buttonsAboveBottom = 16;
    static constexpr int boxChrome = 56, boxBottom = 24;
    static constexpr int desktopWidth = 480, desktopHeight = 240;
    // Around the box in a window of its own: room for its shadow.
    static constexpr int ownWindowMargin = 4;
    static constexpr std::uint32_t passwordBullet = 0x2022;
    static constexpr std::uint32_t overlayColour = 0x80000000;

    struct ButtonEntry {
        std::unique_ptr<TextButton> button;
        int returnValue = 0;
        KeyPress shortcut1, shortcut2;
    };
    struct TextEditorEntry {
        std::string name, label;
        std::unique_ptr<TextEditor> editor;
    };

    AlertWindow(const std::string& title, const std::string& message, int iconType,
                Component* associatedComponent = nullptr);
    ~AlertWindow() override;

    void addButton(const std::string& name, int returnValue, KeyPress shortcut1 = {}, KeyPress shortcut2 = {});
    void addTextEditor(const std::string& name, const std::string& initialContents, const std::string& label = {},
                       bool isPassword = false);
    std::string getTextEditorContents(const std::string& name) const;
    TextEditor* getTextEditor(const std::string& name) const;
    void updateLayout();
    void show(std::function<void(int)> callback);

    static void showMessageBox(int iconType, const std::string& title, const std::string& message,
                               const std::string& buttonText, Component* associatedComponent,
                               std::function<void(int)> callback);
    static void showOkCancelBox(int iconType, const std::string& title, const std::string& message,
                                const std::string& button1Text, const std::string& button2Text,
                                Component* associatedComponent, std::function<void(int)> callback);
    static void showYesNoCancelBox(int iconType, const std::string& title, const std::string& message,
                                   Component* associatedComponent, std::function<void(int)> callback);
    // The same box with the caller's button texts (an application's language); an empty text keeps the
    // framework's English word.
    static void showYesNoCancelBox(int iconType, const std::string& title, const std::string& message,
                                   const std::string& yesText, const std::string& noText,
                                   const std::string& cancelText, Component* associatedComponent,
                                   std::function<void(int)> callback);

    const std::string& getTitle() const { return title_; }
    const std::string& getMessage() const { return message_; }
    int getIconType() const { return iconType_; }
    Rectangle<int> getAlertBounds() const { return alertBounds_; }
    Rectangle<int> getTextArea() const { return textArea_; }
    const std::vector<ButtonEntry>& getButtons() const { return buttons_; }

    void paint(Graphics& g) override;
    void resized() override { updateLayout(); }
    bool keyPressed(const KeyPress& key) override;
    void inputAttemptWhenModal() override;

private:
    // The button Return presses: the one given Return as its shortcut, else the first; null without buttons.
    TextButton* defaultButton() const;
    // Tab and Shift+Tab: the next or previous field or button, round the box.
    void moveFocus(bool forward);
    // Puts the box in a window of its own, centred over the host and owned by it, with the host dimmed.
    void showAbove(Component& host);

    std::string title_, message_;
    int iconType_;
    SafePointer associatedComponent_;
    std::vector<ButtonEntry> buttons_;
    std::vector<TextEditorEntry> textEditors_;
    Rectangle<int> alertBounds_, textArea_;
    // Dims the host while the box has a window of its own.
    std::unique_ptr<Component> hostOverlay_;
};

} // namespace pelorin
