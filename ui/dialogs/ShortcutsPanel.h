#pragma once

#include "pelorin/graphics/Rectangle.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/Viewport.h"
#include "ui/widgets/FlatButton.h"
#include "ui/widgets/ShortcutMap.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {

class ShortcutsPanel;

// The labels of the key caps a key text shows as, in the order of its parts.
std::vector<std::string> keyCaps(std::string_view keyText);

// The rows of the shortcut page, inside its viewport; it takes the keys while a row waits for one.
struct ShortcutsList : public pelorin::Component {
    enum class RowKind { heading = 0, command = 1, conflict = 2 };
    struct Row {
        RowKind kind = RowKind::heading;
        std::string text;
        int commandIndex = -1;
        int y = 0;
        int height = 0;
    };

    explicit ShortcutsList(ShortcutsPanel& owner);

    void mouseMove(const pelorin::MouseEvent& e) override;
    void mouseExit(const pelorin::MouseEvent& e) override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    bool keyPressed(const pelorin::KeyPress& key) override;

    void rebuildRows();
    static void drawKeyCaps(pelorin::Graphics& g, const std::vector<std::string>& caps, pelorin::Rectangle<float> area,
                            bool highlighted);
    // The row whose vertical span holds y, or -1.
    int rowAt(float y) const;

    // The clickable areas of a row, shared by the hit test and the paint.
    static pelorin::Rectangle<float> resetArea(int width, const Row& row);
    static pelorin::Rectangle<float> removeArea(int width, const Row& row);
    static pelorin::Rectangle<float> reassignButton(int width, const Row& row);
    static pelorin::Rectangle<float> cancelButton(int width, const Row& row);

    ShortcutsPanel& panel;
    std::vector<Row> rows;
    int hoverRow = -1;
};

// The keyboard-shortcut page: a working copy of the bindings, which only apply() hands back and saves.
class ShortcutsPanel : public pelorin::Component {
public:
    struct PendingReassign {
        std::string command;
        std::string conflictingCommand;
        pelorin::KeyPress key;
    };

    explicit ShortcutsPanel(ShortcutMap& map);
    ~ShortcutsPanel() override;

    // Copies the edited bindings into the map and writes the shortcuts file; false when the file could not
    // be written (the map keeps the new keys for this run).
    bool apply();
    void startCapture(const std::string& commandId);
    bool handleKey(const pelorin::KeyPress& key);
    void setSearchText(const std::string& text);

    void paint(pelorin::Graphics& g) override;
    void resized() override;

    ShortcutMap& shortcutMap;
    ShortcutMap workingCopy;
    std::string searchText;
    bool showChangedOnly = false;
    std::string captureCommand;
    std::optional<PendingReassign> pending;
    std::string statusMessage;
    pelorin::TextEditor searchField;
    FlatButton showChangedButton, resetAllButton;
    pelorin::Viewport viewport;
    ShortcutsList list;

    // Sets the list's width, rebuilds its rows and repaints, after any change of the editing state.
    void changed();
    void setListWidth();
};

} // namespace lirvo
