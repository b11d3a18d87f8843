#pragma once

#include "editor/Editor.h"
#include "pelorin/core/Time.h"
#include "pelorin/core/Var.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/gui/TopLevelWindow.h"
#include "pelorin/widgets/MenuBarModel.h"
#include "pelorin/widgets/TooltipWindow.h"
#include "ui/assistant/AiPanel.h"
#include "ui/audio/MixerPanel.h"
#include "ui/audio/VizezivevIzizoPanel.h"
#include "ui/colour/ScopesPanel.h"
#include "ui/colour/TintaraPanel.h"
#include "ui/dialogs/CapturePanel.h"
#include "ui/effects/EffectControlsPanel.h"
#include "ui/monitors/ProgramMonitor.h"
#include "ui/monitors/SourceMonitor.h"
#include "ui/project/AudioMeters.h"
#include "ui/project/CaptionsPanel.h"
#include "ui/project/EffectsPanel.h"
#include "ui/project/ExportQueuePanel.h"
#include "ui/project/HistoryPanel.h"
#include "ui/project/MarkersPanel.h"
#include "ui/project/ProjectPanel.h"
#include "ui/project/ToolsPanel.h"
#include "ui/timeline/TimelinePanel.h"
#include "ui/widgets/ShortcutMap.h"
#include "ui/workspace/DockArea.h"
#include "ui/workspace/PanelFrame.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lirvo {

// The main window's content: it builds and owns every panel, holds them in tabbed frames, dock areas and split
// views, moves them between frames, into dock frames and floating windows, and saves and restores the
// arrangement. Message thread only.
class MainComponent : public pelorin::Component,
                      public pelorin::DragAndDropContainer,
                      public Editor::Listener,
                      public pelorin::MenuBarModel {
public:
    static constexpr int titleBarHeight = 34;

    // A whole arrangement as a value: panels by id, frames by name.
    struct Layout {
        struct FloatingWindow {
            std::string panel;
            std::int32_t x = 0, y = 0, w = 0, h = 0;
            bool operator==(const FloatingWindow&) const = default;
        };
        std::map<std::string, std::vector<std::string>> frames;
        std::map<std::string, std::string> current;
        float main = 0.5f, top = 0.5f, bottom = 0.3f, right = 0.8f;
        std::string docks;
        std::vector<FloatingWindow> floating;
        bool operator==(const Layout&) const = default;
    };

    // A panel taken out into a window of its own; the window does not own it.
    class FloatingPanel : public pelorin::DocumentWindow {
    public:
        FloatingPanel(MainComponent& owner, pelorin::Component& panel, const std::string& title);
        ~FloatingPanel() override;
        void closeButtonPressed() override;
        // Keys the floated panel did not use work as they do in the main window.
        bool keyPressed(const pelorin::KeyPress& key) override { return owner.keyPressed(key); }

        MainComponent& owner;
        pelorin::Component& panel;
    };

    // The tools, timeline and meters frames side by side; the root of dock area "br".
    class BottomRight : public pelorin::Component {
    public:
        void paint(pelorin::Graphics& g) override;
        void resized() override;
        PanelFrame* tools = nullptr;
        PanelFrame* timeline = nullptr;
        PanelFrame* meters = nullptr;
    };

    struct DockFrame {
        std::string name;
        std::unique_ptr<PanelFrame> frame;
    };

    struct RegistryRow {
        std::string_view id, title;
    };
    static const std::array<RegistryRow, 16> panelRegistry;

    explicit MainComponent(Editor& editor);
    ~MainComponent() override;

    // Lookups.
    pelorin::Component* panelById(std::string_view id) const;
    std::string panelIdOf(const pelorin::Component* panel) const;
    PanelFrame* findFrameByName(std::string_view name);
    std::string frameNameOf(const pelorin::Component* frame) const;
    PanelFrame* findFrameOfPanel(const pelorin::Component* panel);
    std::string panelTitle(const pelorin::Component* panel) const;
    // The registry panels in registry order.
    std::vector<pelorin::Component*> registryPanels() const;
    // The four fixed frames, then the dock frames in creation order.
    std::vector<PanelFrame*> frameSet();
    std::array<DockArea*, 5> dockAreas() { return {&dockTL, &dockTR, &dockBL, &dockBR, &dockR}; }

    // Moves.
    void floatPanel(pelorin::Component* panel);
    void redockPanel(pelorin::Component* panel);
    void dockTabAtEdge(PanelFrame& target, PanelFrame& source, int index, DockEdge edge);
    PanelFrame* createDockFrame(const std::string& name);
    void removeDockFrame(PanelFrame* frame);
    void setupTabFrame(PanelFrame& frame, bool keepWhenEmpty);

    void revealPanel(pelorin::Component* panel);
    void applyWorkspacePreset(int index);

    // Layouts.
    Layout captureLayout() const;
    void applyLayout(const Layout& layout);
    static pelorin::Var layoutToVar(const Layout& layout);
    static Layout layoutFromVar(const pelorin::Var& value);
    bool saveLayoutFile(pelorin::Rectangle<int> windowBounds, const std::string& path);
    std::optional<pelorin::Rectangle<int>> loadLayoutFile(const std::string& path);
    void saveWorkspaces(const std::string& name);
    void loadWorkspaces();

    void paint(pelorin::Graphics& g) override;
    void resized() override;
    void dragOperationEnded(const pelorin::DragAndDropTarget::SourceDetails& details) override;
    void sequenceChanged() override;
    void selectionChanged() override {}

    // Title bar, window buttons and the menu names it holds.
    struct TabArea {
        std::string label;
        pelorin::Rectangle<float> area;
    };
    // The boxes of the eight menu names, or one cell opening them all when they do not fit.
    struct MenuBox {
        int menu = -1; // -1: the cell that opens every menu as a sub-menu
        pelorin::Rectangle<float> area;
    };
    std::vector<MenuBox> menuBoxes() const;
    // 1 full screen, 2 minimise, 3 maximise, 4 close; 0 none.
    int windowButtonAt(pelorin::Point<float> p) const;
    void paintTitleBar(pelorin::Graphics& g);
    void mouseMove(const pelorin::MouseEvent& e) override;
    void mouseExit(const pelorin::MouseEvent& e) override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void toggleMaximised();
    // Gives the window its display's work area; false without displays.
    bool fillDisplayWorkArea(pelorin::ResizableWindow& window);
    // A maximised window keeps filling the work area when the screen or the work area changes.
    void displaysChanged();
    int displaysListener = 0;
    void repaintTitleBar() { repaintArea({0, 0, getWidth(), titleBarHeight}); }
    void openMenu(int menu);

    // Menus, built afresh on every request.
    std::vector<std::string> getMenuBarNames() override;
    pelorin::PopupMenu getMenuForIndex(int index, const std::string& name) override;

    // Keys no panel used.
    bool keyPressed(const pelorin::KeyPress& key) override;

    // Quit, save and open.
    void requestQuit();
    // The quit flow once no export runs any more (or the user agreed to cancel it).
    void requestQuitAfterExport();
    // Saves in place, or under a chosen name (Save As, or a project without a file). True when it saved at
    // once; over a file another program changed since it was opened or saved, it asks first and
    // `afterSave` runs once the answer has led to a save.
    bool saveProjectDialog(bool saveAs, std::function<void()> afterSave = {});
    void openProjectDialog();
    void chooseAndOpenProject();
    void synchronizeSelection(bool merge);
    // A message with one OK button over this component; `messageHook`, when set, receives it instead (tests).
    void tell(const std::string& title, const std::string& message);
    std::function<void(const std::string& title, const std::string& message)> messageHook;
    // Writes the preferences; the shell supplies it, as preferences live above this layer.
    std::function<void()> writePreferences;
    // Writes the diagnostic report and returns its error text; the shell supplies it for the same reason.
    std::function<std::string(const pelorin::File& destination)> writeDiagnosticReport;
    // The wall clock the report's proposed name reads; tests fix it.
    std::function<pelorin::Time()> clock = [] { return pelorin::Time::now(); };

    // Main-window dialogs.
    void saveDiagnosticReport();
    void showMcpInfo();
    void saveWorkspaceDialog();
    // Mixes the whole sequence on a worker and reports its loudness; does nothing while one runs.
    void measureLoudnessReport();
    bool isMeasuringLoudness() const { return loudnessRunning_ != nullptr && *loudnessRunning_; }
    // Windows of other panels, each opened from here only, so there is one place to connect them.
    void showPreferencesPage(int page);
    void showAboutLirvo();
    void showAiSettings();
    void showBusChain(std::int32_t bus);
    void focusAssistantInput();
    // Graphics > New Title: a title at the playhead whose text takes the keys, in Effect Controls.
    void newTitle();
    // Opens a dialog by running `open`; with `dialogHook` set (tests) the hook gets the name instead.
    void openDialog(const std::string& name, const std::function<void()>& open);
    std::function<void(const std::string& name)> dialogHook;
    // Shared by every main component: the active frame enlarged by the backquote key.
    static inline bool panelMaximised = false;
    void togglePanelMaximised();
    // Ends the message loop; tests replace it.
    std::function<void()> quit;
    bool saveSettingsOnQuit = false;

    std::vector<TabArea> workspaceTabAreas;
    int hoveredWindowButton = 0, pressedWindowButton = 0;
    int hoveredMenuBox = -1;
    int shownMenu = -2; // the open menu's box index; -2 none
    bool draggingWindow = false;
    pelorin::Point<float> windowDragStart, mouseDragStart;
    bool ownMaximised = false;
    pelorin::Point<float> savedWindowPosition;
    float savedWindowWidth = 0.0f, savedWindowHeight = 0.0f;

    bool isMainWindowContent = false;
    std::map<std::string, Layout> savedWorkspaces;
    ShortcutMap shortcuts;
    Editor& editor;

    SourceMonitor sourceMonitor;
    ProgramMonitor programMonitor;
    EffectControlsPanel effectControls;
    ScopesPanel scopes;
    MixerPanel mixer;
    ProjectPanel project;
    EffectsPanel effects;
    TintaraPanel tintaraPanel;
    VizezivevIzizoPanel vizezivevIzizo;
    AiPanel assistant;
    CapturePanel capture;
    MarkersPanel markers;
    CaptionsPanel captions;
    HistoryPanel history;
    ExportQueuePanel exportQueue;
    std::unique_ptr<pelorin::Component> exportDock;
    ToolsPanel tools;
    TimelinePanel timeline;
    AudioMeters meters;

    // "topLeft", "topRight", "bottomLeft", the tools, timeline and meters frames, "right".
    PanelFrame topLeftFrame, topRightFrame, bottomLeftFrame, toolsFrame, timelineFrame, metersFrame, rightFrame;
    BottomRight bottomRight;
    DockArea dockTL, dockTR, dockBL, dockBR, dockR;
    SplitView topSplit, bottomSplit, mainSplit, rightSplit;
    int currentWorkspace = 0;

    std::unique_ptr<pelorin::TooltipWindow> tooltipWindow;
    std::vector<std::unique_ptr<FloatingPanel>> floatingPanels;
    std::map<pelorin::Component*, std::string> homeFrames;
    std::vector<DockFrame> dockFrames;
    int nextDockNumber = 1;
    std::function<std::optional<theme::Icon>(pelorin::Component*)> panelIcon;
    // Cleared when this component goes: posted closes and removals check it first.
    std::shared_ptr<bool> aliveToken = std::make_shared<bool>(true);

private:
    SplitView* splitNamed(std::string_view name);
    // Saves to `target` as it is; a failure is told.
    bool writeProject(const pelorin::File& target);
    // Whether a parsed docks text may be applied: no frame twice, fixed leaves only in their own area, bounded.
    bool docksTextIsSound(const pelorin::Var& docks) const;

    std::thread loudnessWorker_;
    std::shared_ptr<std::atomic<bool>> loudnessRunning_;
    std::shared_ptr<std::atomic<bool>> loudnessCancel_ = std::make_shared<std::atomic<bool>>(false);

    // The workspaces file that could not be parsed; kept aside before the first save replaces it.
    std::string unreadableWorkspaces_;
};

// The MCP dialog's texts: its message and the two commands its buttons copy (no HTTP one while it is off).
// `unpublished`: why the port file does not name the running endpoint, told in the message.
struct McpInfo {
    std::string message, stdioCommand, httpCommand;
};
McpInfo mcpInfo(const std::string& endpoint, const std::string& executable, const std::string& unpublished = {});
// `text` in single quotes for a POSIX shell, each ' written as '\''.
std::string shellQuoted(const std::string& text);

// The file name a save dialog proposes: "/" and control bytes become "_", a dot-only stem "Untitled".
std::string safeProposedName(std::string stem, std::string_view extension);

// LIRVO_LAYOUT_FILE when set and not empty, else "Layout.json" in the per-user data folder.
std::string layoutFilePath();
// LIRVO_WORKSPACES_FILE when set and not empty, else "Workspaces.json" in the per-user data folder.
std::string workspacesFilePath();

} // namespace lirvo
