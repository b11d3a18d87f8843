/*
 * Shows the preferences as a form under a row of tabs, with the keyboard shortcuts as a second tab
 * when a shortcut map is given. showPreferencesDialog takes a snapshot of the editor's settings,
 * builds the rows from it and hands the form to a PreferencesWindow, which hides the form's own
 * buttons and has one OK and one Cancel for both tabs. The form's OK action reads the controls,
 * applies them to the editor, saves the file and closes the dialog. Notices about a failed save or
 * a changed language are posted to the message loop.
 */
#include "ui/dialogs/PreferencesDialog.h"

#include "editor/Editor.h"
#include "editor/Preferences.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/widgets/ComboBox.h"
#include "render/gpu/GpuCompositor.h"
#include "ui/dialogs/AiSettingsWindow.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace lirvo {

namespace {

constexpr int kTabsBottom = 41;
constexpr int kButtonBand = 48;

// The controls the OK action reads back; the form owns them.
struct State {
    pelorin::TextEditor *autosave = nullptr, *still = nullptr, *transition = nullptr, *undo = nullptr, *port = nullptr;
    pelorin::ToggleButton *gpu = nullptr, *scrub = nullptr, *snapping = nullptr, *linked = nullptr, *overlap = nullptr,
                          *dropped = nullptr, *mcp = nullptr;
    pelorin::ComboBox* language = nullptr;
};

// Text without a leading number falls back to the previous value, and the result is held to the
// range: "500" in the Auto Save field gives 120, while an empty field keeps the old minutes.
// leadingNumber returns finite values only, so no NaN from the text reaches the clamp.
double readField(const pelorin::TextEditor* field, double previous, double low, double high)
{
    return std::clamp(leadingNumber(field->getText()).value_or(previous), low, high);
}

// Clamped while still a double, so that a value past 32 bits never reaches the conversion.
std::int32_t readWholeField(const pelorin::TextEditor* field, std::int32_t previous, double low, double high)
{
    // The fraction is dropped toward zero, so "24.9" undo levels become 24, and "70000" as a port
    // becomes 65535. The limits passed in have to fit 32 bits themselves.
    return static_cast<std::int32_t>(std::trunc(readField(field, previous, low, high)));
}

pelorin::Font tabFont(bool bold) { return pelorin::Font(12.5f, bold); }

} // namespace

// The AI Settings button calls through this variable, so another function can be put in its place;
// with an empty one the button does nothing.
std::function<void(pelorin::Component*)> showAiSettingsHook = [](pelorin::Component* parent) {
    showAiSettingsDialog(parent, nullptr);
};

// std::from_chars neither skips white space nor takes a plus sign, so both are stepped over by
// hand; it also ignores the locale, so the decimal mark is always a point. What follows the number
// is ignored: " +12.5 min" gives 12.5 and "5,5" gives 5. Text with no number at its start, or one
// too large for a double, gives nothing.
std::optional<double> leadingNumber(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n' ||
                                   text[start] == '\r' || text[start] == '\f' || text[start] == '\v'))
        ++start;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    // "nan" and "inf" read as numbers but are none a setting can hold.
    if (error != std::errc() || end == first || !std::isfinite(value))
        return std::nullopt;
    return value;
}

PreferencesWindow::PreferencesWindow(std::unique_ptr<Form> content, ShortcutMap* shortcuts, int initialTab)
    : form(std::move(content)), okButton(tr("OK"), nullptr, true), cancelButton(tr("Cancel"), nullptr)
{
    addAndMakeVisible(*form);
    form->getOkButton().setVisible(false);
    form->getCancelButton().setVisible(false);
    if (shortcuts != nullptr) {
        shortcutsPanel = std::make_unique<ShortcutsPanel>(*shortcuts);
        addChildComponent(*shortcutsPanel);
    }
    okButton.onClick = [this] {
        // The shortcuts go first because the form's action closes the dialog. A failed apply does
        // not hold the preferences back; it only adds a notice afterwards.
        const bool shortcutsSaved = shortcutsPanel == nullptr || shortcutsPanel->apply();
        if (form->getOkButton().onClick)
            form->getOkButton().onClick();
        // The map keeps the new keys for this run either way; a lost file must not pass unnoticed.
        if (!shortcutsSaved)
            pelorin::MessageLoop::instance().callAsync([path = shortcutsFilePath()] {
                showMessage(nullptr, tr("Keyboard Shortcuts"), trFormat("Could not save the settings: {}", path));
            });
    };
    cancelButton.onClick = [this] { closeParentDialog(this, dialogCancelled); };
    addAndMakeVisible(okButton);
    addAndMakeVisible(cancelButton);
    setOpaque(true);
    // The window holds the focus when it opens and when its empty area or a label is clicked, so no field
    // keeps a caret the user did not ask for.
    setWantsKeyboardFocus(true);
    if (shortcutsPanel != nullptr)
        setSize(680, 660);
    else
        setSize(520, form->getHeight() + 40);
    showTab(shortcutsPanel != nullptr ? initialTab : 0);
}

std::vector<std::string> PreferencesWindow::tabNames() const
{
    // The positions matter: showTab takes 0 for the form and 1 for the shortcuts.
    std::vector<std::string> names {tr("General")};
    if (shortcutsPanel != nullptr)
        names.push_back(tr("Keyboard Shortcuts"));
    return names;
}

// Walks the tabs from x = 16, measuring each name in the bold font even where paint draws it
// regular, so the tabs do not shift when another is chosen. A first name 50 wide gives a tab from
// 16 to 98 and puts the next at 106, a gap of 8. An index without a tab gives an empty rectangle.
pelorin::Rectangle<int> PreferencesWindow::tabBounds(int index) const
{
    const std::vector<std::string> names = tabNames();
    float x = 16.0f;
    const pelorin::Font font = tabFont(true);
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const float width = font.getStringWidth(names[static_cast<std::size_t>(i)]);
        if (i == index)
            return {static_cast<int>(x), 8, static_cast<int>(std::ceil(width)) + 32, 26};
        x += width + 40.0f;
    }
    return {};
}

void PreferencesWindow::showTab(int index)
{
    // An index without a tab goes to the nearest one, so 5 selects the last tab.
    currentTab = std::clamp(index, 0, static_cast<int>(tabNames().size()) - 1);
    form->setVisible(currentTab == 0);
    if (shortcutsPanel != nullptr)
        shortcutsPanel->setVisible(currentTab == 1);
    resized();
    repaint();
}

void PreferencesWindow::mouseDown(const pelorin::MouseEvent& e)
{
    const int x = static_cast<int>(std::floor(e.position.x)), y = static_cast<int>(std::floor(e.position.y));
    for (int i = 0; i < static_cast<int>(tabNames().size()); ++i) {
        const pelorin::Rectangle<int> r = tabBounds(i);
        if (x >= r.x && x < r.getRight() && y >= r.y && y < r.getBottom()) {
            showTab(i);
            return;
        }
    }
}

void PreferencesWindow::paint(pelorin::Graphics& g)
{
    g.fillAll(pelorin::Colour(0xff1e1e1e));
    const std::vector<std::string> names = tabNames();
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const bool current = i == currentTab;
        const pelorin::Rectangle<int> r = tabBounds(i);
        const pelorin::Rectangle<float> box(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                                            static_cast<float>(r.height));
        g.setColour(pelorin::Colour(current ? 0xff2f5f9e : 0xff2a2c31));
        g.fillRoundedRectangle(box, 5.0f);
        g.setFont(tabFont(current));
        g.setColour(pelorin::Colour(current ? 0xffffffff : 0xffc8c8c8));
        g.drawText(names[static_cast<std::size_t>(i)], box, pelorin::Justification::centred, false);
    }
    g.setColour(pelorin::Colour(0xff1a1b1f));
    g.fillRect(pelorin::Rectangle<int>(0, 40, getWidth(), 1));
}

void PreferencesWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    const int rows = static_cast<int>(form->getRows().size());
    // The form may run on to the bottom of the window, behind the buttons, while the shortcuts
    // panel stops 48 above it: in a window 660 high the panel gets 660 - 41 - 48 = 571. Taking at
    // least 48 before the subtraction keeps that height from going negative.
    form->setBounds(0, kTabsBottom, w, std::min(Form::heightFor(rows), std::max(h - kTabsBottom, kButtonBand)));
    if (shortcutsPanel != nullptr)
        shortcutsPanel->setBounds(0, kTabsBottom, w, std::max(h - kTabsBottom, kButtonBand) - kButtonBand);
    const int inner = std::max(w - 32, 0);
    const int band = std::min(h, kButtonBand);
    const int buttonHeight = std::max(band - 20, 0);
    const int y = h - band + (band - buttonHeight) / 2;
    // OK takes its width first and Cancel gets what is left, down to 0. In a window 520 wide,
    // inner is 488, so OK spans 394 to 504 and Cancel 296 to 386.
    const int okWidth = std::min(inner, 110);
    okButton.setBounds(16 + inner - okWidth, y, okWidth, buttonHeight);
    const int cancelWidth = std::min(std::max(inner - okWidth - 8, 0), 90);
    cancelButton.setBounds(16 + inner - okWidth - 8 - cancelWidth, y, cancelWidth, buttonHeight);
}

void showPreferencesDialog(Editor& editor, pelorin::Component* parent, ShortcutMap* shortcuts, int initialTab)
{
    const Preferences opened = Preferences::fromEditor(editor);
    // Leaving the box as it was shown keeps following the machine's default, as a user who never chose.
    const bool gpuShown = opened.gpu.value_or(Editor::gpuByDefault());
    // Shared with the OK action, which is made before the rows are; the pointers are filled in
    // below and read only on OK.
    auto state = std::make_shared<State>();
    auto form = std::make_unique<Form>(tr("OK"), [&editor, state, opened, gpuShown] {
        // A setting the form has no row for keeps its value from the snapshot.
        Preferences p = opened;
        p.autosaveMinutes = readField(state->autosave, opened.autosaveMinutes, 0.0, 120.0);
        p.stillSeconds = readField(state->still, opened.stillSeconds, 0.1, 3600.0);
        p.transitionSeconds = readField(state->transition, opened.transitionSeconds, 0.04, 60.0);
        p.undoLevels = readWholeField(state->undo, opened.undoLevels, 10.0, 10000.0);
        // Otherwise p.gpu stays as opened, unset included; a toggle switched and switched back
        // before OK counts as no choice.
        if (state->gpu->getToggleState() != gpuShown)
            p.gpu = state->gpu->getToggleState();
        p.scrubAudio = state->scrub->getToggleState();
        p.snapping = state->snapping->getToggleState();
        p.linkedSelection = state->linked->getToggleState();
        p.overlapTransitions = state->overlap->getToggleState();
        p.showDroppedFrames = state->dropped->getToggleState();
        p.mcpServer = state->mcp->getToggleState();
        p.mcpPort = readWholeField(state->port, opened.mcpPort, 0.0, 65535.0);
        const int language = state->language->getSelectedId();
        // The ids are those given to the language items below. An opened language other than "en"
        // or "tr" is shown as Automatic and saved as "auto", which counts as a change if it was
        // anything else.
        p.language = language == 2 ? "en" : language == 3 ? "tr" : "auto";
        const bool languageChanged = p.language != opened.language;
        p.applyTo(editor);
        const pelorin::File file = preferencesPath();
        const bool saved = p.save(file);
        closeParentDialog(state->autosave, dialogApplied);
        // The notices come once the dialog is gone, which is a later turn of the loop. A failed write keeps
        // the settings in effect for this run, and says so rather than nothing.
        pelorin::MessageLoop::instance().callAsync([saved, languageChanged, path = file.getPath()] {
            if (!saved)
                showMessage(nullptr, tr("Preferences"), trFormat("Could not save the preferences: {}", path));
            if (languageChanged)
                showMessage(nullptr, tr("Language"), tr("The new language is used after Lirvo is restarted."));
        });
    });
    const auto field = [&](const std::string& label, const std::string& text) {
        return form->addRow(label, makeTextField(text));
    };
    const auto toggle = [&](const std::string& text, bool on) {
        auto control = makeToggle(text);
        control->setToggleState(on, pelorin::dontSendNotification);
        return form->addRow(std::string(), std::move(control));
    };
    state->autosave = field(tr("Auto Save (minutes, 0: off)"), fmt::format("{:g}", opened.autosaveMinutes));
    state->still = field(tr("Still Duration (s)"), fmt::format("{:g}", opened.stillSeconds));
    state->transition = field(tr("Transition Duration (s)"), fmt::format("{:g}", opened.transitionSeconds));
    state->undo = field(tr("Undo Levels"), fmt::format("{}", opened.undoLevels));
    state->gpu = toggle(trFormat("GPU ({}) Rendering", GpuCompositor::apiName()), gpuShown);
    state->scrub = toggle(tr("Play Audio While Scrubbing"), opened.scrubAudio);
    state->snapping = toggle(tr("Snap in Timeline"), opened.snapping);
    state->linked = toggle(tr("Linked Selection"), opened.linkedSelection);
    state->overlap = toggle(tr("Overlapping a clip adds a transition (instead of joining)"), opened.overlapTransitions);
    state->dropped = toggle(tr("Show Dropped Frame Indicator"), opened.showDroppedFrames);
    state->mcp = toggle(tr("MCP Server (AI assistants, this computer only)"), opened.mcpServer);
    state->port = field(tr("MCP Port"), fmt::format("{}", opened.mcpPort));
    auto language = std::make_unique<pelorin::ComboBox>();
    language->addItem(tr("Automatic (system language)"), 1);
    language->addItem("English", 2);
    // The literal is split because a hex escape takes in every hex digit after it, and the final e
    // is one: unsplit, it would become part of the escape.
    language->addItem("T\xC3\xBCrk\xC3\xA7" "e", 3);
    language->setSelectedId(opened.language == "en" ? 2 : opened.language == "tr" ? 3 : 1, pelorin::dontSendNotification);
    state->language = form->addRow(tr("Language"), std::move(language));
    form->addRow(tr("AI Assistant"), std::make_unique<FlatButton>(tr("AI Settings..."), [parent] {
                     if (showAiSettingsHook)
                         showAiSettingsHook(parent);
                 }));
    form->labelWidth = 210;
    // Has to follow the last addRow, since the height comes from the number of rows; without a
    // shortcuts tab PreferencesWindow takes its own height from it.
    form->setSize(520, Form::heightFor(static_cast<int>(form->getRows().size())));
    std::unique_ptr<pelorin::Component> window = std::make_unique<PreferencesWindow>(std::move(form), shortcuts, initialTab);
    launchDialog(window, tr("Preferences"), parent);
}

} // namespace lirvo
