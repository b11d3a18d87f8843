/*
 * Opens the program's modal dialogs and message boxes, and lays out and paints the form that
 * dialogs use as content. Both kinds of window are first checked against canOpenDialogs, and a
 * refusal is logged through one shared helper instead of reaching the caller. Inside a window, a
 * form stacks its controls in rows from the top and keeps OK and Cancel in a band at the bottom,
 * with all positions computed by FormLayout from the form's size alone. Closing goes the other
 * way: a control climbs its parents to the enclosing window and ends its modal state with a
 * result.
 */
#include "ui/dialogs/DialogFrame.h"

#include "base/Log.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeView.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/DialogWindow.h"
#include "ui/widgets/FlatButton.h"

#include <algorithm>

namespace lirvo {

using pelorin::Component;
using pelorin::Rectangle;

namespace {

constexpr std::uint32_t dialogBackground = 0xff1e1e1e;
constexpr std::uint32_t labelColour = 0xffc8c8c8;
constexpr std::uint32_t fieldBackground = 0xff151515;
constexpr std::uint32_t fieldText = 0xfff0f0f0;

// Said once per run: a headless editor may be asked for many dialogs, and one line explains them all.
void noteNothingOpened(const std::string& what, const std::string& title)
{
    // Shared by dialogs and messages, so the first refusal of either kind silences both for the
    // rest of the run.
    static bool said = false;
    if (said)
        return;
    said = true;
    logMessage("No {} opened (\"{}\"): there is no display to show it on", what, title);
}

} // namespace

bool canOpenDialogs() { return static_cast<bool>(pelorin::NativeView::getFactory()); }

void launchDialog(std::unique_ptr<Component>& content, const std::string& title, Component* parent)
{
    if (content == nullptr) {
        logMessage("A dialog without content was not opened (\"{}\")", title);
        return;
    }
    if (!canOpenDialogs()) {
        noteNothingOpened("dialog", title);
        // Destroys the content at once, so raw pointers a caller kept to its controls are dead
        // when launchDialog returns.
        content.reset();
        return;
    }
    pelorin::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = pelorin::Colour(dialogBackground);
    options.content = std::move(content);
    options.componentToCentreAround = parent != nullptr ? parent->getTopLevelComponent() : nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = false;
    pelorin::DialogWindow* window = options.launchAsync();
    // The platform could not open the window after all: a modal state nobody can see would lock the program.
    if (window->getPeer() == nullptr || window->getPeer()->getNativeView() == nullptr) {
        noteNothingOpened("dialog", title);
        window->exitModalState(dialogCancelled);
    }
}

// Stops at the nearest dialog window even when it is no longer modal, so a second call cannot
// close a dialog further out. A null component, or one outside a dialog, does nothing.
void closeParentDialog(Component* component, int result)
{
    for (Component* c = component; c != nullptr; c = c->getParentComponent()) {
        if (dynamic_cast<pelorin::DialogWindow*>(c) != nullptr) {
            if (c->isModal(false))
                c->exitModalState(result);
            return;
        }
    }
}

void showMessage(Component* parent, const std::string& title, const std::string& message)
{
    if (!canOpenDialogs()) {
        noteNothingOpened("message", title);
        return;
    }
    pelorin::AlertWindow::showMessageBox(pelorin::AlertWindow::InfoIcon, title, message, tr("OK"), parent, {});
}

// ---------------------------------------------------------------------------------------------------------

Rectangle<int> FormLayout::row(int index, int w, int labelWidth)
{
    // Rows never look at the form's height, so the caller must size the form for its row count, as
    // with Form::heightFor. A form narrower than the label column gives a width of 0, not a
    // negative one.
    return {labelWidth + Form::margin, Form::margin + Form::rowStep * index,
            std::max(w - labelWidth - 2 * Form::margin, 0), Form::rowHeight};
}

namespace {

// The strip the buttons share: the bottom band, inset at the sides and centred to the button height.
Rectangle<int> buttonStrip(int w, int h)
{
    // A band of 50 gives buttons 30 high, starting 10 below its top; a band of 20 or less gives
    // height 0.
    const int band = std::min(h, Form::buttonBand);
    const int height = std::max(band - 20, 0);
    return {Form::margin, h - band + (band - height) / 2, std::max(w - 2 * Form::margin, 0), height};
}

} // namespace

Rectangle<int> FormLayout::okButton(int w, int h)
{
    const Rectangle<int> strip = buttonStrip(w, h);
    const int width = std::min(strip.width, Form::okWidth);
    return {strip.x + strip.width - width, strip.y, width, strip.height};
}

Rectangle<int> FormLayout::cancelButton(int w, int h)
{
    const Rectangle<int> strip = buttonStrip(w, h);
    // Cancel gets only what OK and the gap leave. If the strip were 100 wide, OK 80 and the gap 8,
    // 12 would remain, and Cancel would shrink to fit them.
    int remaining = strip.width - std::min(strip.width, Form::okWidth);
    remaining -= std::min(remaining, Form::buttonGap);
    const int width = std::min(remaining, Form::cancelWidth);
    return {strip.x + remaining - width, strip.y, width, strip.height};
}

// Pressing OK only runs okAction, which must call closeParentDialog itself; that lets an action
// that could not apply keep the dialog open.
Form::Form(const std::string& okText, std::function<void()> okAction)
    : okButton_(std::make_unique<FlatButton>(okText, std::move(okAction), true)),
      cancelButton_(std::make_unique<FlatButton>(tr("Cancel"), std::function<void()> {}, false))
{
    cancelButton_->onClick = [this] { closeParentDialog(this, dialogCancelled); };
    addAndMakeVisible(*okButton_);
    addAndMakeVisible(*cancelButton_);
}

// The buttons go first: the OK action may hold pointers to the controls.
Form::~Form()
{
    cancelButton_.reset();
    okButton_.reset();
    controls_.clear();
}

void Form::addRowControl(const std::string& label, std::unique_ptr<Component> control)
{
    addAndMakeVisible(*control);
    // The raw pointer is taken before ownership moves to controls_; the control keeps its address.
    rows_.push_back({label, control.get()});
    controls_.push_back(std::move(control));
    resized();
}

void Form::resized()
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i].control->setBounds(FormLayout::row(static_cast<int>(i), getWidth(), labelWidth));
    okButton_->setBounds(FormLayout::okButton(getWidth(), getHeight()));
    cancelButton_->setBounds(FormLayout::cancelButton(getWidth(), getHeight()));
}

void Form::paint(pelorin::Graphics& g)
{
    g.fillAll(pelorin::Colour(dialogBackground));
    g.setFont(pelorin::Font(12.0f, false));
    g.setColour(pelorin::Colour(labelColour));
    for (const Row& row : rows_) {
        if (row.label.empty())
            continue;
        const Rectangle<int> b = row.control->getBounds();
        // The label ends 8 pixels before the control's column and takes its height from the
        // control, so the two stay aligned.
        g.drawText(row.label, Rectangle<float> {float(margin), float(b.y), float(labelWidth - 8), float(b.height)},
                   pelorin::Justification::left | pelorin::Justification::centredVertically, false);
    }
}

std::unique_ptr<pelorin::TextEditor> makeTextField(const std::string& text)
{
    auto field = std::make_unique<pelorin::TextEditor>(std::string {}, 0);
    field->setFont(pelorin::Font(13.0f, false));
    field->setColour(pelorin::TextEditor::ColourIds::background, pelorin::Colour(fieldBackground));
    field->setColour(pelorin::TextEditor::ColourIds::text, pelorin::Colour(fieldText));
    field->setText(text, false);
    return field;
}

std::unique_ptr<pelorin::ToggleButton> makeToggle(const std::string& text)
{
    return std::make_unique<pelorin::ToggleButton>(text);
}

} // namespace lirvo
