/*
 * Builds the editor's panels and arranges them as tabs in frames, the frames in dock areas, and
 * the dock areas in four nested splits under a title bar. A panel moves by being taken out of its
 * frame first and then given to a floating window or another frame; a source frame left empty is
 * reported through onEmpty. Frames made by docking live in dockFrames, and homeFrames remembers by
 * name where a floating panel came from. Work that must not run inside a frame's or window's own
 * callback is posted to the message loop and checks aliveToken before it touches this object.
 */
#include "ui/workspace/MainComponent.h"

#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"
#include "ui/dialogs/AboutWindow.h"
#include "ui/dialogs/ExportDock.h"
#include "ui/dialogs/ModelPickers.h"

#include <algorithm>

namespace lirvo {

using pelorin::Component;

namespace {
constexpr pelorin::Colour gapColour {0xFF0F0F0F};
constexpr int floatMinWidth = 400, floatMinHeight = 300;
constexpr int toolsWidth = 46, metersWidth = 64, blockGap = 4;
} // namespace

// Rows pair by index with registryPanels() and with the icon array in the constructor, so a new
// panel needs an entry at the same position in all three. The ids are the keys for panelById and
// panelIdOf; the titles pass through tr() before they are shown.
const std::array<MainComponent::RegistryRow, 16> MainComponent::panelRegistry {{
    {"source", "Source"},
    {"effectControls", "Effect Controls"},
    {"scopes", "Tintara Scopes"},
    {"mixer", "Audio Track Mixer"},
    {"program", "Program"},
    {"project", "Project"},
    {"effects", "Effects"},
    {"markers", "Markers"},
    {"captions", "Captions"},
    {"history", "History"},
    {"exportQueue", "Export Queue"},
    {"export", "Export"},
    {"tintara", "Tintara Color"},
    {"vizezivevIzizo", "Vizezivev Izizo"},
    {"ai", "AI"},
    {"capture", "Capture"},
}};

MainComponent::FloatingPanel::FloatingPanel(MainComponent& ownerComponent, Component& shown, const std::string& title)
    : DocumentWindow(title, pelorin::Colour {0xFF1E1E1E}, allButtons, false), owner(ownerComponent), panel(shown)
{
    // The window opens at the size the panel already has, which floatPanel sets just before. The
    // floors of 320 by 240 take effect for a panel handed over smaller than that.
    const int width = panel.getWidth(), height = panel.getHeight();
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setContentNonOwned(&panel, false);
    setSize(std::max(width, 320), std::max(height, 240));
    // A tool window of the main window: in front of it from the start (a panel restored with the layout
    // opens before the main window shows) and never lost behind it.
    if (Component* main = owner.getTopLevelComponent(); main != nullptr && main != this)
        setOwnerComponent(main);
    addToDesktop(409 | pelorin::ComponentPeer::windowIsUtility);
    panel.setVisible(true);
    setVisible(true);
}

// The panel is not owned by the window, so it is released before the base class goes.
MainComponent::FloatingPanel::~FloatingPanel() { clearContentComponent(); }

void MainComponent::FloatingPanel::closeButtonPressed()
{
    // Never deleted inside its own button handler: the re-dock runs on a later turn.
    pelorin::MessageLoop::instance().callAsync([alive = owner.aliveToken, main = &owner, shown = &panel] {
        // The token is captured by copy and can be read even when the main component is gone; main
        // is used only after that test. redockPanel searches by panel, so a second close request
        // for the same window finds nothing and returns.
        if (*alive)
            main->redockPanel(shown);
    });
}

void MainComponent::BottomRight::paint(pelorin::Graphics& g) { g.fillAll(gapColour); }

void MainComponent::BottomRight::resized()
{
    const int w = getWidth(), h = getHeight();
    // The tools' frame widens by a column whenever its panel is too short for the buttons.
    const int toolsPanelHeight = std::max(h - std::min(h, PanelFrame::barHeight) - 1, 0);
    const int t = std::min(w, ToolsPanel::widthFor(toolsPanelHeight, toolsWidth));
    // Width is handed out in order: tools, gap, meters, second gap, and the timeline gets the
    // rest. The min calls keep the parts from going negative. With w = 1000 and t = 46, c is 950
    // and m is 64, so the timeline starts at 50 and is 882 wide, and the meters start at 936. With
    // w = 100 the meters take the remaining 50 and the timeline gets 0.
    const int g1 = std::min(w - t, blockGap);
    const int c = w - t - g1;
    const int m = std::min(c, metersWidth);
    // The MainComponent constructor assigns these three pointers in its body, after the dock area
    // around this block has been built and laid out, hence the null tests.
    if (tools != nullptr)
        tools->setBounds(0, 0, t, h);
    if (meters != nullptr)
        meters->setBounds(w - m, 0, m, h);
    if (timeline != nullptr)
        timeline->setBounds(t + g1, 0, c - m - std::min(c - m, blockGap), h);
}

// The initialisers build from the inside out: dock areas take references to frames, and splits
// take references to dock areas and other splits. C++ runs them in the order the members are
// declared in the class, not in the order of this list, so the declarations have to keep that
// order.
MainComponent::MainComponent(Editor& editorToUse)
    : editor(editorToUse), sourceMonitor(editor), programMonitor(editor), effectControls(editor), scopes(editor),
      mixer(editor), project(editor), effects(editor), tintaraPanel(editor), vizezivevIzizo(editor),
      assistant(editor), capture(editor), markers(editor), captions(editor), history(editor), exportQueue(editor),
      tools(editor), timeline(editor), meters(editor), dockTL(topLeftFrame), dockTR(topRightFrame),
      dockBL(bottomLeftFrame), dockBR(bottomRight), dockR(rightFrame), topSplit(false, dockTL, dockTR, 0.5f),
      bottomSplit(false, dockBL, dockBR, 0.3f), mainSplit(true, topSplit, bottomSplit, 0.5f),
      rightSplit(false, mainSplit, dockR, 0.8f)
{
    setOpaque(true);
    setWantsKeyboardFocus(true);

    // The order of the tabs matters: applyWorkspacePreset selects them by number, where 0 is the
    // source monitor and 1 the effect controls. In the bottom left frame 0 is the project panel
    // and 1 the effects.
    for (Component* panel : {static_cast<Component*>(&sourceMonitor), static_cast<Component*>(&effectControls),
                             static_cast<Component*>(&scopes), static_cast<Component*>(&mixer)})
        topLeftFrame.addTab(panelTitle(panel), panel);
    topRightFrame.addTab(panelTitle(&programMonitor), &programMonitor);
    for (Component* panel : {static_cast<Component*>(&project), static_cast<Component*>(&effects),
                             static_cast<Component*>(&markers), static_cast<Component*>(&captions),
                             static_cast<Component*>(&history), static_cast<Component*>(&exportQueue)})
        bottomLeftFrame.addTab(panelTitle(panel), panel);
    // The dock must exist before its title is looked up. Until this line its slot in
    // registryPanels() holds null, which panelIdOf guards against by refusing a null panel.
    exportDock = makeExportDock(editor);
    bottomLeftFrame.addTab(panelTitle(exportDock.get()), exportDock.get());
    for (Component* panel : {static_cast<Component*>(&tintaraPanel), static_cast<Component*>(&vizezivevIzizo),
                             static_cast<Component*>(&assistant), static_cast<Component*>(&capture)})
        rightFrame.addTab(panelTitle(panel), panel);

    // The timeline is not in the registry and is answered separately; a component in neither place
    // gets no icon. The frames call through this member each time they ask, so assigning another
    // function here later reaches them too.
    panelIcon = [this](Component* panel) -> std::optional<theme::Icon> {
        static constexpr std::array<theme::Icon, 16> icons {
            theme::monitor,   theme::effectControls, theme::scopes,      theme::mixer,
            theme::programMonitor, theme::folder,    theme::effects,     theme::marker,
            theme::captions,  theme::history,        theme::exportPanel, theme::exportPanel,
            theme::colour,    theme::vizezivevIzizo, theme::assistant,   theme::camera};
        if (panel == &timeline)
            return theme::timeline;
        const std::vector<Component*> panels = registryPanels();
        for (std::size_t i = 0; i < panels.size(); ++i)
            if (panels[i] == panel)
                return icons[i];
        return std::nullopt;
    };
    timelineFrame.tabIcon = [this](Component* panel) { return panelIcon ? panelIcon(panel) : std::nullopt; };

    for (PanelFrame* frame : {&topLeftFrame, &topRightFrame, &bottomLeftFrame, &rightFrame})
        setupTabFrame(*frame, false);
    // Edge drops on the timeline frame dock beside the whole bottom-right block, which holds it.
    timelineFrame.canSplit = true;
    timelineFrame.onDockDrop = [this](PanelFrame& target, PanelFrame& source, int index, DockEdge edge) {
        dockTabAtEdge(target, source, index, edge);
    };

    // writePreferences is tested when the assistant saves, not here, so it may be assigned after
    // construction.
    assistant.savePreferences = [this] {
        if (writePreferences)
            writePreferences();
    };

    loadWorkspaces();

    toolsFrame.addTab({}, &tools);
    timelineFrame.addTab(editor.sequence.name, &timeline);
    metersFrame.addTab({}, &meters);
    bottomRight.tools = &toolsFrame;
    bottomRight.timeline = &timelineFrame;
    bottomRight.meters = &metersFrame;
    for (PanelFrame* frame : {&toolsFrame, &timelineFrame, &metersFrame})
        bottomRight.addAndMakeVisible(*frame);

    // firstSizeFor applies these minimums at layout, and the first one counts for at most half of
    // the length. rightSplit therefore holds its first side to 600 px from a width of 1200
    // upwards; at 1000 the lower limit is 500.
    bottomSplit.minFirst = 220;
    bottomSplit.minSecond = 400;
    mainSplit.minFirst = 200;
    mainSplit.minSecond = 220;
    rightSplit.minFirst = 600;
    rightSplit.minSecond = 240;
    addAndMakeVisible(rightSplit);

    editor.addListener(this);
    PanelFrame::setActive(&timelineFrame);
    tooltipWindow = std::make_unique<pelorin::TooltipWindow>(this, 700);
    shortcuts.load(shortcutsFilePath());
    // The callback captures this, so the handle is kept for the destructor to remove it.
    displaysListener = pelorin::NativeDesktop::getInstance().addDisplaysListener([this] { displaysChanged(); });
}

MainComponent::~MainComponent()
{
    *aliveToken = false;
    pelorin::NativeDesktop::getInstance().removeDisplaysListener(displaysListener);
    // A loudness pass reads the media pool: it stops before the editor may go.
    *loudnessCancel_ = true;
    // Joining a thread that was never started would throw, hence the test.
    if (loudnessWorker_.joinable())
        loudnessWorker_.join();
    closeAboutWindow();
    // A model-list refresh must not post into a loop that is about to go.
    stopModelRefreshes();
    tooltipWindow.reset();
    editor.removeListener(this);
    // No frame is deleted while a dock tree still holds it.
    for (DockArea* area : dockAreas())
        area->reset();
    dockFrames.clear();
    // Floating windows go while the panels they show, which are members, still exist: their
    // destructor releases the panel.
    floatingPanels.clear();
}

Component* MainComponent::panelById(std::string_view id) const
{
    const std::vector<Component*> panels = registryPanels();
    for (std::size_t i = 0; i < panelRegistry.size(); ++i)
        if (panelRegistry[i].id == id)
            return panels[i];
    return nullptr;
}

std::string MainComponent::panelIdOf(const Component* panel) const
{
    const std::vector<Component*> panels = registryPanels();
    for (std::size_t i = 0; i < panels.size(); ++i)
        if (panel != nullptr && panels[i] == panel)
            return std::string(panelRegistry[i].id);
    return {};
}

// Built anew on each call, so the export slot follows the current exportDock pointer. The order is
// that of panelRegistry. The const_cast lets the const lookups hand out panels their callers can
// change.
std::vector<Component*> MainComponent::registryPanels() const
{
    auto* self = const_cast<MainComponent*>(this);
    return {&self->sourceMonitor, &self->effectControls, &self->scopes,       &self->mixer,
            &self->programMonitor, &self->project,      &self->effects,      &self->markers,
            &self->captions,      &self->history,       &self->exportQueue,  self->exportDock.get(),
            &self->tintaraPanel,  &self->vizezivevIzizo, &self->assistant,   &self->capture};
}

// The inverse of frameNameOf: both must list the same fixed names, or a floating panel would lose
// its way home.
PanelFrame* MainComponent::findFrameByName(std::string_view name)
{
    if (name == "topLeft")
        return &topLeftFrame;
    if (name == "topRight")
        return &topRightFrame;
    if (name == "bottomLeft")
        return &bottomLeftFrame;
    if (name == "right")
        return &rightFrame;
    for (const DockFrame& dock : dockFrames)
        if (dock.name == name)
            return dock.frame.get();
    return nullptr;
}

std::string MainComponent::frameNameOf(const Component* frame) const
{
    if (frame == nullptr)
        return {};
    if (frame == &topLeftFrame)
        return "topLeft";
    if (frame == &topRightFrame)
        return "topRight";
    if (frame == &bottomLeftFrame)
        return "bottomLeft";
    if (frame == &rightFrame)
        return "right";
    for (const DockFrame& dock : dockFrames)
        if (dock.frame.get() == frame)
            return dock.name;
    return {};
}

// Leaves out the tools, timeline and meters frames, so findFrameOfPanel returns null for their
// contents and floatPanel ignores them.
std::vector<PanelFrame*> MainComponent::frameSet()
{
    std::vector<PanelFrame*> frames {&topLeftFrame, &topRightFrame, &bottomLeftFrame, &rightFrame};
    for (const DockFrame& dock : dockFrames)
        frames.push_back(dock.frame.get());
    return frames;
}

PanelFrame* MainComponent::findFrameOfPanel(const Component* panel)
{
    if (panel == nullptr)
        return nullptr;
    for (PanelFrame* frame : frameSet())
        if (frame->indexOfTab(panel) >= 0)
            return frame;
    return nullptr;
}

std::string MainComponent::panelTitle(const Component* panel) const
{
    // This title depends on the sequence name, which is why sequenceChanged sets it again. A
    // component outside the registry, or null, gets an empty title.
    if (panel != nullptr && panel == &programMonitor)
        return trFormat("Program: {}", editor.sequence.name);
    const std::string id = panelIdOf(panel);
    for (const RegistryRow& row : panelRegistry)
        if (row.id == id)
            return tr(row.title);
    return {};
}

// With keepWhenEmpty set, a frame may give up its last tab, and onEmpty then has it removed. The
// fixed frames pass false: floatPanel and dockTabAtEdge refuse to take their last tab.
void MainComponent::setupTabFrame(PanelFrame& frame, bool keepWhenEmpty)
{
    frame.tabsMovable = true;
    frame.canSplit = true;
    frame.keepWhenEmpty = keepWhenEmpty;
    frame.tabIcon = [this](Component* panel) { return panelIcon ? panelIcon(panel) : std::nullopt; };
    frame.onUndock = [this](PanelFrame& from, int index) {
        if (Component* panel = from.getTabComponent(index))
            floatPanel(panel);
    };
    frame.onDockDrop = [this](PanelFrame& target, PanelFrame& source, int index, DockEdge edge) {
        dockTabAtEdge(target, source, index, edge);
    };
    if (keepWhenEmpty)
        frame.onEmpty = [this](PanelFrame& emptied) {
            // Removed on a later turn, and only if nothing was dropped into it meanwhile.
            pelorin::MessageLoop::instance().callAsync(
                [alive = aliveToken, main = this, safe = SafePointer(&emptied), frame = &emptied] {
                    // The order of the tests matters. The raw frame pointer is read only once the
                    // token shows that the main component lives and the guarded pointer shows that
                    // the frame does.
                    if (*alive && safe.getComponent() != nullptr && frame->getNumTabs() == 0)
                        main->removeDockFrame(frame);
                });
        };
}

void MainComponent::floatPanel(Component* panel)
{
    PanelFrame* frame = findFrameOfPanel(panel);
    if (frame == nullptr || (frame->getNumTabs() <= 1 && !frame->keepWhenEmpty))
        return;
    // The home is noted before removeTab, after which the frame could no longer be found from the
    // panel. A name is stored, not a pointer, so a frame that dissolves in the meantime leaves
    // nothing dangling.
    homeFrames[panel] = frameNameOf(frame);
    const pelorin::Rectangle<int> place = panel->getBounds();
    frame->removeTab(frame->indexOfTab(panel));
    // Raises a small panel to the floor for floating windows before the window reads its size: 250
    // by 500 becomes 400 by 500.
    panel->setBounds(place.x, place.y, std::max(place.width, floatMinWidth), std::max(place.height, floatMinHeight));
    floatingPanels.push_back(std::make_unique<FloatingPanel>(*this, *panel, panelTitle(panel)));
    if (frame->getNumTabs() == 0 && frame->onEmpty)
        frame->onEmpty(*frame);
}

void MainComponent::redockPanel(Component* panel)
{
    const auto window = std::find_if(floatingPanels.begin(), floatingPanels.end(),
                                     [panel](const auto& w) { return &w->panel == panel; });
    if (window == floatingPanels.end())
        return;
    (*window)->clearContentComponent();
    (*window)->removeFromDesktop();
    // The window lets go of the panel and is destroyed before a frame takes the panel in, so it
    // doesn't have two holders.
    floatingPanels.erase(window);
    PanelFrame* target = nullptr;
    if (const auto home = homeFrames.find(panel); home != homeFrames.end()) {
        target = findFrameByName(home->second);
        homeFrames.erase(home);
    }
    // Reached when no home was noted or its name no longer matches a frame.
    if (target == nullptr)
        target = &bottomLeftFrame;
    target->addTab(panelTitle(panel), panel);
    target->setCurrentTab(target->getNumTabs() - 1);
}

void MainComponent::dockTabAtEdge(PanelFrame& target, PanelFrame& source, int index, DockEdge edge)
{
    if (index < 0 || edge == DockEdge::none || index >= source.getNumTabs())
        return;
    // A frame's only tab can't be split off against that same frame, since nothing would remain
    // beside it, and a fixed frame keeps its last tab. A dock frame with one tab may still be
    // dropped on another frame's edge.
    if (source.getNumTabs() < 2 && (&source == &target || !source.keepWhenEmpty))
        return;
    // The area is found before anything moves, so a failed search leaves the tab where it was.
    // findLeaf also accepts nested components: the timeline frame resolves to the bottom-right
    // block, and the new frame lands beside that block.
    DockArea* area = nullptr;
    for (DockArea* candidate : dockAreas())
        if (candidate->findLeaf(&target) != nullptr) {
            area = candidate;
            break;
        }
    if (area == nullptr)
        return;
    PanelFrame* frame = createDockFrame({});
    // Copied first, because removeTab takes the entry that holds the title.
    const std::string title = source.getTabs()[std::size_t(index)].title;
    Component* panel = source.removeTab(index);
    frame->addTab(title, panel);
    frame->setCurrentTab(0);
    // The new frame takes 40 percent of the target's place; on the right or bottom edge this
    // becomes a ratio of 0.6.
    area->split(&target, frame, edge, 0.4f);
    PanelFrame::setActive(frame);
    // For a dock frame this only posts its removal, so source is still valid when the call
    // returns.
    if (source.getNumTabs() == 0 && source.onEmpty)
        source.onEmpty(source);
    repaint();
}

PanelFrame* MainComponent::createDockFrame(const std::string& name)
{
    std::string chosen = name;
    if (chosen.empty()) {
        // Skips numbers whose names are in use. If nextDockNumber is 3 and dock3 exists, the loop
        // moves on to 4, the frame becomes dock4, and the next search starts at 5.
        int n = nextDockNumber;
        while (findFrameByName("dock" + std::to_string(n)) != nullptr)
            n = ++nextDockNumber;
        chosen = "dock" + std::to_string(n);
        nextDockNumber = n + 1;
    }
    auto frame = std::make_unique<PanelFrame>();
    setupTabFrame(*frame, true);
    // Taken before the move. The frame lives on the heap, so the pointer stays valid when
    // dockFrames grows.
    PanelFrame* made = frame.get();
    dockFrames.push_back({chosen, std::move(frame)});
    return made;
}

void MainComponent::removeDockFrame(PanelFrame* frame)
{
    const auto entry = std::find_if(dockFrames.begin(), dockFrames.end(),
                                    [frame](const DockFrame& d) { return d.frame.get() == frame; });
    // Only dock frames dissolve: the fixed frames are members.
    if (frame == nullptr || entry == dockFrames.end())
        return;
    // Tabs still in the frame move to the bottom left one. Taking the first one each time keeps
    // their order.
    while (frame->getNumTabs() > 0) {
        const std::string title = frame->getTabs().front().title;
        Component* panel = frame->removeTab(0);
        bottomLeftFrame.addTab(title, panel);
    }
    // The tree holds a plain pointer to the frame, so the leaf goes before the frame is deleted
    // below.
    for (DockArea* area : dockAreas())
        if (area->findLeaf(frame) != nullptr) {
            area->removeLeaf(frame);
            break;
        }
    // Panels floating away from this frame get a new home now; otherwise a later frame given the
    // same name would receive them.
    const std::string name = entry->name;
    for (auto& [panel, home] : homeFrames)
        if (home == name)
            home = "bottomLeft";
    dockFrames.erase(entry);
}

void MainComponent::revealPanel(Component* panel)
{
    // A floating panel is in no frame, so the windows are searched first. A panel in neither place
    // is left alone.
    for (const auto& window : floatingPanels)
        if (&window->panel == panel) {
            window->toFront(true);
            return;
        }
    if (PanelFrame* frame = findFrameOfPanel(panel)) {
        frame->setCurrentTab(frame->indexOfTab(panel));
        PanelFrame::setActive(frame);
    }
}

SplitView* MainComponent::splitNamed(std::string_view name)
{
    if (name == "right")
        return &rightSplit;
    if (name == "main")
        return &mainSplit;
    if (name == "top")
        return &topSplit;
    if (name == "bottom")
        return &bottomSplit;
    return nullptr;
}

void MainComponent::applyWorkspacePreset(int index)
{
    struct Preset {
        float right, main, top, bottom;
        int topLeftTab, bottomLeftTab; // -1 leaves the frame alone
    };
    static constexpr std::array<Preset, 4> presets {{
        {0.8f, 0.5f, 0.5f, 0.3f, 0, 0},
        {0.74f, 0.62f, 0.36f, 0.25f, 1, -1},
        {0.8f, 0.55f, 0.45f, 0.25f, 1, 1},
        {0.82f, 0.42f, 0.5f, 0.22f, 0, -1},
    }};
    currentWorkspace = index;
    // Another index is recorded as the current workspace but changes no split or tab. The ratios
    // are wishes that the minimums may override: 0.74 in a window 1600 wide gives 1181 px to the
    // left side and 415 to the right frame.
    if (index >= 0 && index < int(presets.size())) {
        const Preset& preset = presets[std::size_t(index)];
        rightSplit.setRatio(preset.right);
        mainSplit.setRatio(preset.main);
        topSplit.setRatio(preset.top);
        bottomSplit.setRatio(preset.bottom);
        topLeftFrame.setCurrentTab(preset.topLeftTab);
        bottomLeftFrame.setCurrentTab(preset.bottomLeftTab);
        // Goes through revealPanel instead of a tab number, so the panel is found in whichever
        // frame or window it is now.
        if (index == 3)
            revealPanel(&vizezivevIzizo);
    }
    repaint();
}

void MainComponent::paint(pelorin::Graphics& g)
{
    g.fillAll(gapColour);
    paintTitleBar(g);
}

void MainComponent::resized()
{
    const int h = getHeight();
    // The strip above the splits is where paint() draws the title bar. In a window lower than that
    // strip the splits get a height of 0.
    rightSplit.setBounds(0, titleBarHeight, getWidth(), h > titleBarHeight ? h - titleBarHeight : 0);
}

void MainComponent::dragOperationEnded(const pelorin::DragAndDropTarget::SourceDetails&)
{
    timeline.clearDropPreview();
}

void MainComponent::sequenceChanged()
{
    // The program monitor may have been moved to another frame, so its tab is searched for. The
    // timeline's tab is the one added to its frame in the constructor, at index 0.
    if (PanelFrame* frame = findFrameOfPanel(&programMonitor))
        frame->setTabTitle(frame->indexOfTab(&programMonitor), panelTitle(&programMonitor));
    timelineFrame.setTabTitle(0, editor.sequence.name);
    menuItemsChanged();
}

} // namespace lirvo
