#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/TextEditor.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The one way the editor opens a modal dialog, a notice or a form of labelled rows. Message thread only.
namespace lirvo {

class FlatButton;

// Dialog results: 0 cancelled (Cancel, Escape, the title bar's close), 1 applied, 2 the marker deleted.
enum DialogResult : int { dialogCancelled = 0, dialogApplied = 1, dialogMarkerDeleted = 2 };

// Whether a dialog or a notice can open: false without a desktop to put windows on (the headless editor).
bool canOpenDialogs();

// Opens the sized content in a modal dialog and returns at once; `content` is left empty. The window opens
// where the desktop puts new windows; `parent` is recorded only. Null content, or no desktop, opens nothing.
void launchDialog(std::unique_ptr<pelorin::Component>& content, const std::string& title, pelorin::Component* parent);

// Ends the dialog window holding `component` (itself first, then its parents) with `result`. The window is
// deleted on a later turn of the message loop, so the caller may go on using what it holds.
void closeParentDialog(pelorin::Component* component, int result);

// A modal notice with one "OK" button over the parent's window; returns at once. Texts are shown as given.
void showMessage(pelorin::Component* parent, const std::string& title, const std::string& message);

// Dialog content: labelled rows of controls above an OK and a Cancel button. The form does not close
// itself on OK: the action ends with its own closeParentDialog(…, dialogApplied).
class Form : public pelorin::Component {
public:
    static constexpr int defaultLabelWidth = 130;
    static constexpr int margin = 16, rowStep = 32, rowHeight = 26;
    static constexpr int buttonBand = 48, buttonHeight = 28, okWidth = 110, cancelWidth = 90, buttonGap = 8;

    struct Row {
        std::string label; // already translated
        pelorin::Component* control = nullptr;
    };

    Form(const std::string& okText, std::function<void()> okAction);
    ~Form() override;

    // Appends a labelled row and keeps the control; an empty label shows the control alone.
    template <typename Control>
    Control* addRow(const std::string& label, std::unique_ptr<Control> control)
    {
        Control* raw = control.get();
        addRowControl(label, std::unique_ptr<pelorin::Component>(control.release()));
        return raw;
    }

    // The height a form of `rows` rows is given.
    static int heightFor(int rows) { return 72 + rowStep * rows; }

    int labelWidth = defaultLabelWidth;

    const std::vector<Row>& getRows() const { return rows_; }
    FlatButton& getOkButton() { return *okButton_; }
    FlatButton& getCancelButton() { return *cancelButton_; }

    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    void addRowControl(const std::string& label, std::unique_ptr<pelorin::Component> control);

    std::vector<Row> rows_;
    std::vector<std::unique_ptr<pelorin::Component>> controls_;
    std::unique_ptr<FlatButton> okButton_;
    std::unique_ptr<FlatButton> cancelButton_;
};

// The pure layout of a form of size w × h with label width `labelWidth`.
struct FormLayout {
    static pelorin::Rectangle<int> row(int index, int w, int labelWidth);
    static pelorin::Rectangle<int> okButton(int w, int h);
    static pelorin::Rectangle<int> cancelButton(int w, int h);
};

// The single-line text field of the form dialogs; the initial text sends no change notification.
std::unique_ptr<pelorin::TextEditor> makeTextField(const std::string& text);
// The check-box toggle of the form dialogs, initially off.
std::unique_ptr<pelorin::ToggleButton> makeToggle(const std::string& text);

} // namespace lirvo
