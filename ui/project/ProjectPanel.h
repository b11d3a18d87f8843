#pragma once

#include "editor/Editor.h"
#include "model/records/MediaItem.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/widgets/PopupMenu.h"
#include "pelorin/widgets/TextEditor.h"
#include "ui/widgets/IconButton.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lirvo {

// One row of the project panel: the item's record as the pool lists it, or one made up for a sequence,
// a subclip or a bin header.
struct ProjectRow : MediaItem {
    bool isBin = false;
    std::int32_t depth = 0; // 1 inside an expanded bin

    bool operator==(const ProjectRow&) const = default;
};

// Item ids as the panel uses them: media 1 … 999999, subclips above, sequences negated, bin rows 0.
inline bool isSubclipId(std::int32_t id) { return id > 999999; }

// The dark search field of the project panel and the effects browser.
void styleSearchField(pelorin::TextEditor& field, const std::string& placeholder);

// Where everything of the project panel goes, shared by its painting and its hit tests.
struct ProjectPanelLayout {
    static constexpr int topStrip = 34, header = 22, bottomStrip = 30, rowHeight = 26;
    static constexpr int tileWidth = 150, tileHeight = 120;

    // The list view's columns in a row `width` wide, in x from the row's left: each of Frame Rate, Media
    // Duration and Video Info as wide as its heading or its usual contents (measured, so translations fit),
    // Name taking the rest. Below the width that leaves Name its least, Video Info, the last, is left out
    // rather than cut at the edge; narrower still, the others keep that width's places.
    struct ListColumns {
        int fps = 0, duration = 0, info = 0, right = 0;
        bool showsInfo = true;
    };
    static ListColumns listColumns(int width);
    // The search field, at most 240 wide; it leaves `countWidth` (and its gaps) at the right for the item
    // count while it keeps 80 pixels itself.
    static pelorin::Rectangle<int> searchField(int w, int h, int countWidth = 0);
    // The room the item count is drawn in: right of the field, the text at its right end.
    static pelorin::Rectangle<int> countBox(int w, int h, int countWidth);
    // The toolbar buttons: list, icon, import, new item, clear.
    static pelorin::Rectangle<int> button(int index, int w, int h);
    static int itemTop(int viewMode) { return viewMode == 0 ? topStrip + header : topStrip; }
    static int viewHeight(int h, int viewMode) { return std::max(h - itemTop(viewMode), 30) - 30; }
    static int columns(int w) { return std::max(w / tileWidth, 1); }
    static pelorin::Rectangle<int> item(int index, int viewMode, int w, int scrollOffset);
    static int contentHeight(int rows, int viewMode, int w);
    // The hover position within a tile's thumbnail, in 1/24 steps up to 0.98; null outside the box.
    static std::optional<double> hoverFraction(pelorin::Point<int> p, pelorin::Rectangle<int> tile);
};

class ProjectPanel : public pelorin::Component,
                     public pelorin::FileDragAndDropTarget,
                     public pelorin::DragAndDropTarget,
                     public Editor::Listener {
public:
    explicit ProjectPanel(Editor& editor);
    ~ProjectPanel() override;

    std::vector<ProjectRow> buildRows() const;
    int rowAt(pelorin::Point<int> p) const;
    // The same over rows the caller has just built, so one event builds them once.
    int rowAt(const std::vector<ProjectRow>& rows, pelorin::Point<int> p) const;

    // The toolbar and the main window's commands.
    void importMediaDialog();
    void importImageSequenceDialog();
    void linkMediaDialog(std::int32_t mediaId);
    void interpretFootageDialog(std::int32_t mediaId);
    void renameBinDialog(const std::string& name);
    void renameSubclipDialog(std::int32_t subclipId);
    void clearSelected();
    void setViewMode(int mode);
    void showNewItemMenu();

    // The menus as they would open now; mouse presses open the same ones.
    pelorin::PopupMenu emptyAreaMenu();
    pelorin::PopupMenu binMenu(const std::string& name);
    pelorin::PopupMenu subclipMenu(std::int32_t id);
    pelorin::PopupMenu sequenceMenu(std::int32_t id);
    pelorin::PopupMenu mediaMenu(std::int32_t id);
    pelorin::PopupMenu labelMenu(const std::vector<std::int32_t>& ids);
    pelorin::PopupMenu newItemMenu();

    // Every menu the panel opens goes through here; tests watch it instead of a menu window.
    std::function<void(const pelorin::PopupMenu&, const pelorin::PopupMenu::Options&)> showMenu;

    // State the menus, the toolbar and the main window read.
    Editor& editor;
    pelorin::TextEditor searchField;
    IconButton listViewButton, iconViewButton, importButton, newItemButton, clearButton;
    std::uint8_t viewMode = 0;
    bool fileDragOver = false;
    bool dragStarted = false;
    std::int32_t selectedId = 0;
    std::int32_t scrollOffset = 0;
    std::set<std::int32_t> selection;
    std::set<std::string> collapsedBins;
    std::string selectedBin;
    std::int32_t dropTargetRow = -1;
    std::int32_t hoverItem = 0;
    double hoverFraction = 0.0;

    void mouseMove(const pelorin::MouseEvent& e) override;
    void mouseExit(const pelorin::MouseEvent& e) override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void mouseWheelMove(const pelorin::MouseEvent& e, const pelorin::MouseWheelDetails& wheel) override;
    void paint(pelorin::Graphics& g) override;
    void paintOverChildren(pelorin::Graphics& g) override;
    void resized() override;
    // The width the search field leaves for the item count.
    static int countRoom();

    bool isInterestedInFileDrag(const std::vector<std::string>& files) override;
    void fileDragEnter(const std::vector<std::string>& files, int x, int y) override;
    void fileDragExit(const std::vector<std::string>& files) override;
    void filesDropped(const std::vector<std::string>& files, int x, int y) override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    void sequenceChanged() override { repaint(); }
    void mediaChanged() override { repaint(); }
    void mediaUpdated() override { repaint(); }
    void sequenceListChanged() override { repaint(); }

private:
    // `c`: the list's columns, measured once for the whole paint.
    void paintRow(pelorin::Graphics& g, const ProjectRow& row, int index, pelorin::Rectangle<int> r,
                  const ProjectPanelLayout::ListColumns& c) const;
    void paintTile(pelorin::Graphics& g, const ProjectRow& row, pelorin::Rectangle<int> r) const;
    void openMenu(const pelorin::PopupMenu& menu);
    void showTextDialog(const std::string& title, const std::string& message, const std::string& field,
                        const std::string& initial, std::function<void(ProjectPanel&, const std::string&)> onOk);
    // The Ctrl selection, or the item the menu is for when there is none.
    std::vector<std::int32_t> idsOrPrimary(std::int32_t primary) const;
    std::int32_t targetedVideoTrack() const;
};

// The media file chooser: the chosen path, or none when the user cancelled.
std::vector<pelorin::File> chooseFiles(const std::string& title, const std::vector<pelorin::native::FileFilter>& filters,
                                       const pelorin::File& initialFolder);

// The frame rate typed into Interpret Footage: "" and "0" clear, a comma reads as a point; none when the
// text holds no usable rate (no number, not finite, below 0 or above 1000).
std::optional<double> parseInterpretedFps(const std::string& text);

} // namespace lirvo
