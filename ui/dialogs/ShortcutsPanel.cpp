/*
 * Lets the user search, rebind, remove and reset keyboard shortcuts on a working copy, which
 * apply() writes to the real map and saves. The panel holds the state (search text, filter, the
 * command being captured, a conflict waiting for an answer), and the list turns it into rows that
 * painting and hit testing share. Clicks on a command start a capture, and key presses then go
 * through handleKey(), as do the conflict row's two buttons. Code that alters this state finishes
 * with changed(), which rebuilds the rows; without it the list would show and hit-test old ones.
 */
#include "ui/dialogs/ShortcutsPanel.h"

#include "model/io/Translate.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/graphics/LowLevelGraphicsContext.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/widgets/Icons.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lirvo {

namespace {

using RectF = pelorin::Rectangle<float>;
using pelorin::Colour;
using pelorin::KeyPress;
using pelorin::ModifierKeys;

// The click areas further down are centred for these heights: 5 + 20 + 5 = 30 in a command row and
// 6 + 22 + 6 = 34 in a conflict row. Changing a height means moving them too.
constexpr int kHeadingHeight = 28, kCommandHeight = 30, kConflictHeight = 34, kEmptyHeight = 60;

// Returns the translated label, or the id itself when no command has it, so a message still has
// something to name.
std::string labelOf(std::string_view id)
{
    for (const ShortcutMap::Command& command : ShortcutMap::commands())
        if (command.id == id)
            return tr(std::string(command.label));
    return std::string(id);
}

// Tests for the key without any of the five modifiers below. handleKey() relies on this to treat
// Delete alone as "remove" while Ctrl + Delete stays available as a shortcut.
bool isPlainKey(const KeyPress& key, int code)
{
    const int modifiers = ModifierKeys::shiftModifier | ModifierKeys::ctrlModifier | ModifierKeys::altModifier |
                          ModifierKeys::commandModifier | ModifierKeys::metaModifier;
    return key.getKeyCode() == code && (key.getModifiers().getRawFlags() & modifiers) == 0;
}

} // namespace

// Splits a key description into the texts drawn on separate caps: "ctrl + shift + s" gives Ctrl,
// Shift, S. Names are looked up in lower case, and an unknown one, such as F5, keeps its spelling.
// Empty text gives no caps.
std::vector<std::string> keyCaps(std::string_view keyText)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> table {{
        {"cmd", "Ctrl"}, {"command", "Ctrl"}, {"ctrl", "Ctrl"}, {"alt", "Alt"}, {"option", "Alt"},
        {"shift", "Shift"}, {"left", "\xE2\x86\x90"}, {"cursor left", "\xE2\x86\x90"}, {"right", "\xE2\x86\x92"},
        {"cursor right", "\xE2\x86\x92"}, {"up", "\xE2\x86\x91"}, {"cursor up", "\xE2\x86\x91"},
        {"down", "\xE2\x86\x93"}, {"cursor down", "\xE2\x86\x93"}, {"space", "Space"}, {"spacebar", "Space"},
        {"return", "Enter"}, {"delete", "Delete"}, {"backspace", "Backspace"}, {"escape", "Esc"},
    }};
    std::vector<std::string> caps;
    if (keyText.empty())
        return caps;
    std::size_t start = 0;
    while (true) {
        // The separator includes its spaces, so a plus key survives: "ctrl + +" is cut once, at
        // the first " + ", and leaves "+" as the last part.
        const std::size_t cut = keyText.find(" + ", start);
        const std::string_view part = keyText.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
        const std::string folded = pelorin::toLowerCase(part);
        std::string cap;
        if (folded == "home")
            cap = "Home";
        else if (folded == "end")
            cap = "End";
        else {
            const auto found = std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == folded; });
            // A single byte is upper-cased if it is a to z; a letter of several UTF-8 bytes falls
            // through to the last branch unchanged.
            if (found != table.end())
                cap = found->second;
            else if (part.size() == 1)
                cap = std::string(1, (part[0] >= 'a' && part[0] <= 'z') ? static_cast<char>(part[0] - 'a' + 'A') : part[0]);
            else
                cap = part;
        }
        caps.push_back(std::move(cap));
        if (cut == std::string_view::npos)
            break;
        start = cut + 3;
    }
    return caps;
}

// ---------------------------------------------------------------------------------------------------------

ShortcutsList::ShortcutsList(ShortcutsPanel& owner) : panel(owner) { setWantsKeyboardFocus(true); }

// Rows are half-open ranges, so a shared edge belongs to the lower row: with a 28-pixel heading on
// top, y = 28 is already row 1. Below the last row, in the bottom margin, the result is -1.
int ShortcutsList::rowAt(float y) const
{
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row& r = rows[static_cast<std::size_t>(i)];
        if (y >= static_cast<float>(r.y) && y < static_cast<float>(r.y + r.height))
            return i;
    }
    return -1;
}

// The areas are measured from the right edge. At a width of 600, reset covers x 534 to 560, remove
// covers 564 to 590, and the key caps that paint() draws end at 528, so the three do not overlap.
RectF ShortcutsList::resetArea(int width, const Row& row)
{
    return {static_cast<float>(width - 66), static_cast<float>(row.y + 5), 26.0f, 20.0f};
}

RectF ShortcutsList::removeArea(int width, const Row& row)
{
    return {static_cast<float>(width - 36), static_cast<float>(row.y + 5), 26.0f, 20.0f};
}

// Used by both paint() and mouseDown(), so the drawn button and the clickable one are the same
// rectangle. It ends 6 pixels left of the Cancel button.
RectF ShortcutsList::reassignButton(int width, const Row& row)
{
    return {static_cast<float>(width - 196), static_cast<float>(row.y + 6), 92.0f, 22.0f};
}

RectF ShortcutsList::cancelButton(int width, const Row& row)
{
    return {static_cast<float>(width - 98), static_cast<float>(row.y + 6), 88.0f, 22.0f};
}

void ShortcutsList::mouseMove(const pelorin::MouseEvent& e)
{
    const int row = rowAt(e.position.y);
    // Repaints on a change of row, not on every move within one.
    if (row != hoverRow) {
        hoverRow = row;
        repaint();
    }
}

void ShortcutsList::mouseExit(const pelorin::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

void ShortcutsList::mouseDown(const pelorin::MouseEvent& e)
{
    const int index = rowAt(e.position.y);
    if (index < 0)
        return;
    // A copy, because startCapture() and handleKey() can end in rebuildRows(), which clears the
    // vector a reference would point into.
    const Row row = rows[static_cast<std::size_t>(index)];
    const pelorin::Point<float> at(e.position.x, e.position.y);
    const int width = getWidth();
    if (row.kind == RowKind::heading)
        return;
    if (row.kind == RowKind::conflict) {
        // The buttons send the keys that answer the question from the keyboard, so Enter and
        // Reassign, or Esc and Cancel, share one path in handleKey(). A click elsewhere on this
        // row does nothing.
        if (reassignButton(width, row).contains(at))
            panel.handleKey(KeyPress(KeyPress::returnKey));
        else if (cancelButton(width, row).contains(at))
            panel.handleKey(KeyPress(KeyPress::escapeKey));
        return;
    }
    const std::string id(ShortcutMap::commands()[static_cast<std::size_t>(row.commandIndex)].id);
    ShortcutMap& working = panel.workingCopy;
    const bool isChanged = working.bindings.contains(id);
    // Erasing the entry brings the default key back, whereas the empty entry set in the next
    // branch means no key at all. An area whose action does not apply, such as reset on an
    // unchanged command, counts as part of the row and starts a capture.
    if (isChanged && resetArea(width, row).contains(at)) {
        working.bindings.erase(id);
    } else if (!working.keyFor(id).empty() && removeArea(width, row).contains(at)) {
        working.bindings.set(id, {});
    } else {
        panel.startCapture(id);
        // The list needs the focus for the next key press to arrive in keyPressed().
        grabKeyboardFocus();
        return;
    }
    // Reset and remove also end a capture or an open conflict, even one on another row.
    panel.captureCommand.clear();
    panel.pending.reset();
    panel.changed();
}

bool ShortcutsList::keyPressed(const KeyPress& key) { return panel.handleKey(key); }

// Recomputes the rows from the panel's state and then the list's height. Rows are stacked from y =
// 0 without gaps, in category order, which is what rowAt() and paint() expect. Width is an input
// here, set by the panel beforehand.
void ShortcutsList::rebuildRows()
{
    rows.clear();
    // Both sides folded as every search box folds, so "çık" finds "Çık…" in any interface language.
    const std::string search = pelorin::foldForSearch(panel.searchText);
    const auto commands = ShortcutMap::commands();
    const ShortcutMap& working = panel.workingCopy;
    int y = 0;
    const auto add = [&](RowKind kind, std::string text, int commandIndex, int height) {
        rows.push_back({kind, std::move(text), commandIndex, y, height});
        y += height;
    };
    for (const std::string_view category : shortcutCategories()) {
        bool headed = false;
        for (int i = 0; i < static_cast<int>(commands.size()); ++i) {
            const ShortcutMap::Command& command = commands[static_cast<std::size_t>(i)];
            if (ShortcutMap::categoryOf(command.id) != category)
                continue;
            if (panel.showChangedOnly && !working.bindings.contains(command.id))
                continue;
            // A command matches by its original label, its translated label, its key text or its
            // caps run together. The last lets "ctrls" find "ctrl + s", whose caps join to
            // "CtrlS".
            if (!search.empty()) {
                const std::string key = working.keyFor(command.id);
                std::string capsText;
                for (const std::string& cap : keyCaps(key))
                    capsText += cap;
                const auto holds = [&](std::string_view text) {
                    return pelorin::foldForSearch(text).find(search) != std::string::npos;
                };
                if (!holds(command.label) && !holds(tr(std::string(command.label))) && !holds(key) && !holds(capsText))
                    continue;
            }
            // The heading waits for the first command that passes the filters, so a category
            // without matches leaves no heading behind.
            if (!headed) {
                add(RowKind::heading, std::string(category), -1, kHeadingHeight);
                headed = true;
            }
            add(RowKind::command, {}, i, kCommandHeight);
            // The question goes directly under the command that wants the key and carries the same
            // command index.
            if (panel.pending && panel.pending->command == command.id)
                add(RowKind::conflict, {}, i, kConflictHeight);
        }
    }
    // A heading without text is the mark for "nothing found", which paint() turns into a message.
    // It also guarantees that rows.back() below has a row to return.
    if (rows.empty())
        add(RowKind::heading, {}, -1, kEmptyHeight);
    if (hoverRow >= static_cast<int>(rows.size()))
        hoverRow = -1;
    // The height ends 8 pixels below the last row: one heading and one command give 28 + 30 + 8 =
    // 66.
    setSize(std::max(200, getWidth()), rows.back().y + rows.back().height + 8);
    repaint();
}

// Lays the caps out from the right edge leftwards, hence the reverse loop, so that the last key of
// each row lines up. A cap is its text plus 12 pixels, at least 22 wide, with 4 between
// neighbours.
void ShortcutsList::drawKeyCaps(pelorin::Graphics& g, const std::vector<std::string>& caps, RectF area, bool highlighted)
{
    const pelorin::Font font(11.5f, true);
    g.setFont(font);
    const Colour fill(highlighted ? 0xff263d5c : 0xff2c2e34), border(highlighted ? 0xff4a7fc4 : 0xff45474e),
        text(highlighted ? 0xffd6e6ff : 0xfff0f0f0);
    float x = area.getRight();
    const float top = area.y + area.height / 2.0f - 10.0f;
    for (auto cap = caps.rbegin(); cap != caps.rend(); ++cap) {
        const float width = std::max(font.getStringWidth(*cap) + 12.0f, 22.0f);
        x -= width;
        const RectF box(x, top, width, 20.0f);
        g.setColour(fill);
        g.fillRoundedRectangle(box, 4.0f);
        g.setColour(border);
        // The half-pixel inset centres the 1-pixel stroke inside the cap's edge.
        g.drawRoundedRectangle(RectF(x + 0.5f, top + 0.5f, width - 1.0f, 19.0f), 4.0f, 1.0f);
        g.setColour(text);
        g.drawText(*cap, box, pelorin::Justification::centred, false);
        x -= 4.0f;
    }
}

// Draws from the rows alone and changes no state. Positions inside a row have to agree with the
// area functions that mouseDown() tests.
void ShortcutsList::paint(pelorin::Graphics& g)
{
    const int width = getWidth();
    const auto L = static_cast<float>(width);
    const pelorin::Rectangle<int> clip = g.getInternalContext().getClipBounds();
    const ShortcutMap& working = panel.workingCopy;
    const auto commands = ShortcutMap::commands();
    for (int index = 0; index < static_cast<int>(rows.size()); ++index) {
        const Row& row = rows[static_cast<std::size_t>(index)];
        // Rows wholly above or below the clip are skipped, so scrolling costs only what is
        // exposed.
        if (row.y + row.height <= clip.y || row.y >= clip.getBottom())
            continue;
        const auto y = static_cast<float>(row.y), h = static_cast<float>(row.height);
        if (row.kind == RowKind::heading) {
            g.setColour(Colour(0xff8a8a8a));
            g.setFont(pelorin::Font(11.0f, true));
            const RectF area(12.0f, y + 8.0f, L - 24.0f, h - 8.0f);
            if (row.text.empty()) {
                g.drawText(tr("No shortcuts match the search."), area, pelorin::Justification::centred, true);
            } else {
                g.drawText(tr(row.text), area, pelorin::Justification::left | pelorin::Justification::centredVertically, true);
                g.setColour(Colour(0x18ffffff));
                g.fillRect(RectF(12.0f, y + h - 2.0f, L - 24.0f, 1.0f));
            }
            continue;
        }
        if (row.kind == RowKind::conflict) {
            g.setColour(Colour(0xff3a2f17));
            g.fillRect(RectF(8.0f, y + 2.0f, L - 16.0f, h - 4.0f));
            g.setColour(Colour(0xffe8b43a));
            g.setFont(pelorin::Font(11.5f, false));
            const std::string other = panel.pending ? labelOf(panel.pending->conflictingCommand) : std::string();
            // The text stops at L - 210, 14 pixels short of the Reassign button at L - 196.
            g.drawText(trFormat("Already used by \"{}\". Reassign it?", other), RectF(20.0f, y, L - 230.0f, h),
                       pelorin::Justification::left | pelorin::Justification::centredVertically, true);
            const RectF reassign = reassignButton(width, row), cancel = cancelButton(width, row);
            g.setColour(Colour(0xff2d8ceb));
            g.fillRoundedRectangle(reassign, 3.0f);
            g.setColour(Colour(0xff34363c));
            g.fillRoundedRectangle(cancel, 3.0f);
            g.setColour(Colour(0xffffffff));
            g.setFont(pelorin::Font(11.0f, true));
            g.drawText(tr("Reassign"), reassign, pelorin::Justification::centred, true);
            g.setFont(pelorin::Font(11.0f, false));
            g.drawText(tr("Cancel"), cancel, pelorin::Justification::centred, true);
            continue;
        }
        const ShortcutMap::Command& command = commands[static_cast<std::size_t>(row.commandIndex)];
        // At most one command is captured at a time; an empty captureCommand means none.
        const bool capturing = panel.captureCommand == command.id;
        const bool hovered = index == hoverRow;
        if (capturing || hovered) {
            g.setColour(Colour(capturing ? 0xff22344c : 0xff26282d));
            g.fillRect(RectF(4.0f, y + 1.0f, L - 8.0f, h - 2.0f));
        }
        const bool isChanged = working.bindings.contains(command.id);
        g.setColour(Colour(0xffc8c8c8));
        g.setFont(pelorin::Font(12.5f, false));
        g.drawText(tr(std::string(command.label)), RectF(16.0f, y, L - 330.0f, h),
                   pelorin::Justification::left | pelorin::Justification::centredVertically, true);
        if (isChanged) {
            g.setColour(Colour(0xff2d8ceb));
            g.fillEllipse(RectF(6.0f, y + h / 2.0f - 2.5f, 5.0f, 5.0f));
        }
        const RectF keyArea(L - 300.0f, y + 3.0f, 228.0f, 24.0f);
        const std::string key = working.keyFor(command.id);
        if (capturing) {
            g.setColour(Colour(0xff2d8ceb));
            g.drawRoundedRectangle(keyArea, 4.0f, 1.5f);
            g.setColour(Colour(0xffd6e6ff));
            g.setFont(pelorin::Font(11.5f, false));
            g.drawText(tr("Press a key\xE2\x80\xA6 (Esc: cancel)"), keyArea, pelorin::Justification::centred, true);
        } else if (!key.empty()) {
            drawKeyCaps(g, keyCaps(key), keyArea, isChanged);
        } else {
            g.setColour(Colour(0xff8a8a8a));
            g.setFont(pelorin::Font(11.5f, false));
            g.drawText(tr("Click to assign"), RectF(L - 300.0f, y + 3.0f, 224.0f, 24.0f),
                       pelorin::Justification::right | pelorin::Justification::centredVertically, true);
        }
        // The icon lies inside resetArea(): L - 62 to L - 44 within L - 66 to L - 40.
        if (isChanged)
            drawIcon(g, theme::Icon::reset, RectF(L - 62.0f, y + 7.0f, 18.0f, 16.0f),
                     Colour(hovered ? 0xffc8c8c8 : 0xff8a8a8a));
        // The cross is drawn for the hovered row and only when there is a key to remove, matching
        // the test in mouseDown(). It is centred in removeArea(), at L - 23 and y + 15.
        if (hovered && !key.empty()) {
            g.setColour(Colour(0xffc8c8c8));
            g.drawLine(L - 28.0f, y + 10.0f, L - 18.0f, y + 20.0f, 1.4f);
            g.drawLine(L - 18.0f, y + 10.0f, L - 28.0f, y + 20.0f, 1.4f);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------

ShortcutsPanel::ShortcutsPanel(ShortcutMap& map)
    : shortcutMap(map),
      workingCopy(map),
      showChangedButton(tr("Show Changed Only"), nullptr),
      resetAllButton(tr("Reset All"), nullptr),
      list(*this)
{
    searchField.setFont(pelorin::Font(13.0f, false));
    searchField.setColour(pelorin::TextEditor::ColourIds::background, Colour(0xff151515));
    searchField.setColour(pelorin::TextEditor::ColourIds::text, Colour(0xfff0f0f0));
    searchField.setTextToShowWhenEmpty(tr("Search commands or keys"), Colour(0xff8a8a8a));
    searchField.onTextChanged = [this] { setSearchText(searchField.getText()); };
    searchField.onEscapePressed = [this] { searchField.setText({}, true); };
    // The flag is flipped before changed(), because rebuildRows() reads it to filter.
    showChangedButton.onClick = [this] {
        showChangedOnly = !showChangedOnly;
        showChangedButton.setPrimary(showChangedOnly);
        changed();
    };
    resetAllButton.onClick = [this] {
        // With no entries left, each command falls back to its default. A capture or conflict is
        // dropped as well, since it belongs to the state just discarded.
        workingCopy.bindings.clear();
        captureCommand.clear();
        pending.reset();
        statusMessage = tr("All shortcuts are back to their defaults.");
        changed();
    };
    // The list is a member of the panel, so the viewport must not take ownership of it.
    viewport.setViewedComponent(&list, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(searchField);
    addAndMakeVisible(showChangedButton);
    addAndMakeVisible(resetAllButton);
    addAndMakeVisible(viewport);
    setSize(640, 560);
    changed();
}

// Detaches the list first, so the viewport holds no pointer to it while the members are being
// destroyed.
ShortcutsPanel::~ShortcutsPanel() { viewport.setViewedComponent(nullptr, false); }

// Until this runs, edits stay in workingCopy, and dropping the panel drops them. The live bindings
// are replaced before the save, so they are in force even when it returns false.
bool ShortcutsPanel::apply()
{
    shortcutMap.bindings = workingCopy.bindings;
    return shortcutMap.save(shortcutsFilePath());
}

// Leaves 10 pixels for the vertical scroll bar and never goes below 200. The height is passed
// through, as rebuildRows() sets it.
void ShortcutsPanel::setListWidth() { list.setSize(std::max(200, viewport.getWidth() - 10), list.getHeight()); }

// The common end of a state change. The width comes first because rebuildRows() sizes the list
// from its current width.
void ShortcutsPanel::changed()
{
    setListWidth();
    list.rebuildRows();
    repaint();
}

// Replaces any capture under way and drops an unanswered conflict, so the two states do not
// overlap.
void ShortcutsPanel::startCapture(const std::string& commandId)
{
    captureCommand = commandId;
    pending.reset();
    statusMessage.clear();
    changed();
}

void ShortcutsPanel::setSearchText(const std::string& text)
{
    searchText = text;
    changed();
}

// Returns whether the key was used. An open conflict has priority, then a capture; with neither,
// the result is false and the key is left to others. While either is active, unsuitable keys are
// swallowed too, so they cannot trigger anything else.
bool ShortcutsPanel::handleKey(const KeyPress& key)
{
    if (pending) {
        if (key.getKeyCode() == KeyPress::escapeKey) {
            pending.reset();
            changed();
        } else if (key.getKeyCode() == KeyPress::returnKey) {
            // Copied out first, because reset() destroys the value that the next lines still need.
            const PendingReassign taken = *pending;
            pending.reset();
            workingCopy.assign(taken.command, taken.key);
            statusMessage = trFormat("\"{}\" no longer has a shortcut.", labelOf(taken.conflictingCommand));
            changed();
        }
        return true;
    }
    if (captureCommand.empty())
        return false;
    if (isPlainKey(key, KeyPress::escapeKey)) {
        captureCommand.clear();
        changed();
        return true;
    }
    // Stores an explicit empty key, which counts as a change; erasing the entry would bring the
    // default back.
    if (isPlainKey(key, KeyPress::backspaceKey) || isPlainKey(key, KeyPress::deleteKey)) {
        workingCopy.bindings.set(captureCommand, {});
        captureCommand.clear();
        changed();
        return true;
    }
    const KeyPress normal = ShortcutMap::normalised(key);
    // A key with no name would be stored as the empty text, which means "no shortcut": keep waiting.
    if (!normal.isValid() || normal.getTextDescription().empty())
        return true;
    // Takes the command and ends the capture in one step, so both outcomes below leave
    // captureCommand empty.
    const std::string command = std::exchange(captureCommand, {});
    if (const std::string other = workingCopy.commandUsing(normal, command); !other.empty()) {
        // Nothing is assigned yet: the working copy stays as it was until the user answers, and
        // Esc leaves both commands' keys alone.
        pending = PendingReassign {command, other, normal};
    } else {
        workingCopy.assign(command, normal);
        statusMessage.clear();
    }
    changed();
    return true;
}

// The min and max calls keep sizes from going negative in a tiny window. At 640 x 560 the search
// field spans x 12 to 362, the filter button 370 to 520 and Reset All 528 to 628; the viewport
// runs from y 46 to 524.
void ShortcutsPanel::resized()
{
    const int cw = std::max(getWidth() - 24, 0), ch = std::max(getHeight() - 20, 0);
    const int th = std::min(28, ch);
    const int rw = std::min(100, cw);
    resetAllButton.setBounds(12 + cw - rw, 10, rw, th);
    const int r = cw - rw - std::min(cw - rw, 8);
    const int sw = std::min(r, 150);
    showChangedButton.setBounds(12 + r - sw, 10, sw, th);
    searchField.setBounds(12, 10, (r - sw) - std::min(r - sw, 8), th);
    const int gap = std::min(ch - th, 8);
    const int top = 10 + th + gap;
    viewport.setBounds(12, top, cw, std::max(ch - th - gap - 26, 0));
    // The viewport's new width has to reach the list, whose rows are drawn and hit-tested from its
    // right edge.
    changed();
}

void ShortcutsPanel::paint(pelorin::Graphics& g)
{
    g.fillAll(Colour(0xff1e1e1e));
    int changedCount = 0;
    // Counts by walking the commands, so an entry for an id that is not a command adds nothing.
    for (const ShortcutMap::Command& command : ShortcutMap::commands())
        if (workingCopy.bindings.contains(command.id))
            ++changedCount;
    // Sits in the 26 pixels resized() keeps free under the viewport: y 530 to 552 at a height of
    // 560.
    const RectF line(14.0f, static_cast<float>(getHeight() - 30), static_cast<float>(getWidth() - 28), 22.0f);
    g.setFont(pelorin::Font(11.0f, false));
    // A status message replaces the hint until a new capture or a conflict-free assignment clears
    // it.
    std::string text = statusMessage;
    if (!text.empty())
        g.setColour(Colour(0xffe8b43a));
    else {
        g.setColour(Colour(0xff8a8a8a));
        text = changedCount > 0
                   ? trFormat("{} shortcuts changed \xC2\xB7 click a row and press a key; Delete removes a shortcut", changedCount)
                   : tr("Click a row and press the new key; Delete removes a shortcut");
    }
    g.drawText(text, line, pelorin::Justification::left | pelorin::Justification::centredVertically, true);
}

} // namespace lirvo
