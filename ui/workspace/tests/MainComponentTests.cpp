#include "ui/workspace/tests/MainFixture.h"

#include "pelorin/core/Json.h"
#include "testsupport/CutText.h"
#include "testsupport/GoldenImage.h"

#include "pelorin/widgets/tests/RecordingContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace lirvo::test {
namespace {

using pelorin::Component;
using pelorin::Rectangle;
using SourceDetails = pelorin::DragAndDropTarget::SourceDetails;

SourceDetails tabFrom(PanelFrame& source, int index, int x, int y)
{
    return {pelorin::Var::makeObject({{"type", "panelTab"}, {"index", index}}), &source, {x, y}};
}

// Drops the tab on the target at (x, y), as a drag that ends there would.
void dropTab(PanelFrame& source, int index, PanelFrame& target, int x, int y)
{
    target.itemDragEnter(tabFrom(source, index, x, y));
    target.itemDropped(tabFrom(source, index, x, y));
}

TEST_F(MainComponentTest, buildsTheDefaultArrangement)
{
    EXPECT_EQ(titlesOf(main->topLeftFrame),
              (std::vector<std::string> {"Source", "Effect Controls", "Tintara Scopes", "Audio Track Mixer"}));
    EXPECT_EQ(titlesOf(main->topRightFrame), (std::vector<std::string> {"Program: Sequence 01"}));
    EXPECT_EQ(titlesOf(main->bottomLeftFrame),
              (std::vector<std::string> {"Project", "Effects", "Markers", "Captions", "History", "Export Queue",
                                         "Export"}));
    EXPECT_EQ(titlesOf(main->rightFrame),
              (std::vector<std::string> {"Tintara Color", "Vizezivev Izizo", "AI", "Capture"}));
    EXPECT_EQ(titlesOf(main->toolsFrame), (std::vector<std::string> {""}));
    EXPECT_EQ(titlesOf(main->timelineFrame), (std::vector<std::string> {"Sequence 01"}));
    EXPECT_EQ(titlesOf(main->metersFrame), (std::vector<std::string> {""}));
    for (PanelFrame* frame : main->frameSet())
        EXPECT_EQ(frame->getCurrentTab(), 0);
    EXPECT_EQ(PanelFrame::activeFrame, &main->timelineFrame);
    EXPECT_TRUE(main->dockFrames.empty());
    EXPECT_TRUE(main->floatingPanels.empty());
    EXPECT_EQ(main->currentWorkspace, 0);

    struct Case {
        const char* what;
        const Component* component;
        Rectangle<int> bounds; // in the main component
    } cases[] = {
        {"right split", &main->rightSplit, {0, 34, 1600, 926}},
        {"main", &main->mainSplit, {0, 34, 1277, 926}},
        {"dock r", &main->dockR, {1281, 34, 319, 926}},
        {"top", &main->topSplit, {0, 34, 1277, 461}},
        {"bottom", &main->bottomSplit, {0, 499, 1277, 461}},
        {"tl", &main->topLeftFrame, {0, 34, 637, 461}},
        {"tr", &main->topRightFrame, {641, 34, 636, 461}},
        {"bl", &main->bottomLeftFrame, {0, 499, 382, 461}},
        {"br", &main->bottomRight, {386, 499, 891, 461}},
        {"tools", &main->toolsFrame, {386, 499, 46, 461}},
        {"timeline", &main->timelineFrame, {436, 499, 773, 461}},
        {"meters", &main->metersFrame, {1213, 499, 64, 461}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boundsInMain(*c.component), c.bounds) << c.what;

    main->setSize(1600, 30);
    EXPECT_EQ(main->rightSplit.getBounds(), (Rectangle<int> {0, 34, 1600, 0}));
}

// The main window's content at the sizes a maximised window has on 1600 x 900 and 1920 x 1080 screens, in
// every workspace: each tool button lies whole inside the tools' panel, and the timeline starts after it.
TEST_F(MainComponentTest, everyToolIsInReachInEveryWorkspaceAtTheUsualScreenSizes)
{
    for (const Rectangle<int> size : {Rectangle<int> {0, 0, 1600, 900}, Rectangle<int> {0, 0, 1920, 1080},
                                      Rectangle<int> {0, 0, 1600, 860}}) {
        main->setSize(size.width, size.height);
        for (int workspace = 0; workspace < 4; ++workspace) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " workspace " +
                         std::to_string(workspace));
            main->applyWorkspacePreset(workspace);
            const Rectangle<int> panel = boundsInMain(main->tools);
            ASSERT_GT(panel.height, 0);
            for (const auto& button : main->tools.buttons()) {
                const Rectangle<int> b = boundsInMain(*button);
                EXPECT_EQ(panel.getIntersection(b), b) << b.x << "," << b.y;
            }
            EXPECT_GE(boundsInMain(main->timelineFrame).x, boundsInMain(main->toolsFrame).getRight());
        }
    }
}

TEST_F(MainComponentTest, paintsTheDefaultArrangement)
{
    window->frame();
    EXPECT_EQ(testing::compareWithGolden(window->image(), "ui/workspace/main-default"), "");
    // The picture shows the project panel's and the timeline's texts whole, the open sequence's name among
    // the project's.
    const auto textsOf = [](pelorin::Component& panel) {
        pelorin::Image picture(pelorin::Image::ARGB, panel.getWidth(), panel.getHeight());
        pelorin::testing::RecordingContext context(picture);
        pelorin::Graphics g(context);
        panel.paintEntireComponent(g, false);
        std::vector<std::string> texts;
        for (const auto& entry : context.log)
            if (entry.kind == "text")
                texts.push_back(entry.text);
        return texts;
    };
    const std::vector<std::string> texts = textsOf(main->project);
    for (const std::vector<std::string>& panelTexts : {texts, textsOf(main->timeline)})
        for (const std::string& text : panelTexts)
            EXPECT_FALSE(testing::looksCut(text)) << text;
    EXPECT_NE(std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(main->editor.sequence.name); }),
              texts.end());
    dropTab(main->bottomLeftFrame, 1, main->topRightFrame, 600, 200);
    main->floatPanel(&main->history);
    window->frame();
    EXPECT_EQ(testing::compareWithGolden(window->image(), "ui/workspace/main-docked"), "");
}

TEST_F(MainComponentTest, looksPanelsAndFramesUpByIdAndName)
{
    EXPECT_EQ(main->panelById("source"), &main->sourceMonitor);
    EXPECT_EQ(main->panelById("export"), main->exportDock.get());
    EXPECT_EQ(main->panelById("Source"), nullptr) << "ids are case-sensitive";
    EXPECT_EQ(main->panelIdOf(&main->timeline), "");
    for (const auto& row : MainComponent::panelRegistry)
        EXPECT_EQ(main->panelIdOf(main->panelById(row.id)), row.id);
    EXPECT_EQ(main->findFrameByName("bottomLeft"), &main->bottomLeftFrame);
    EXPECT_EQ(main->frameNameOf(&main->timelineFrame), "");
    EXPECT_EQ(main->findFrameOfPanel(&main->timeline), nullptr);
    EXPECT_EQ(main->findFrameOfPanel(&main->tools), nullptr);
    EXPECT_EQ(main->panelTitle(&main->timeline), "");
    EXPECT_EQ(main->panelIcon(&main->project), theme::folder);
    EXPECT_EQ(main->panelIcon(&main->timeline), theme::timeline);
    EXPECT_EQ(main->panelIcon(&main->tools), std::nullopt);

    main->revealPanel(&main->timeline);
    EXPECT_EQ(PanelFrame::activeFrame, &main->timelineFrame);
    main->revealPanel(&main->history);
    EXPECT_EQ(main->bottomLeftFrame.getCurrentTab(), 4);
    EXPECT_EQ(PanelFrame::activeFrame, &main->bottomLeftFrame);
}

TEST_F(MainComponentTest, tabTitlesFollowTheSequenceName)
{
    editor->renameSequence(editor->sequence.id, "Interview");
    drain();
    EXPECT_EQ(titlesOf(main->topRightFrame), (std::vector<std::string> {"Program: Interview"}));
    EXPECT_EQ(titlesOf(main->timelineFrame), (std::vector<std::string> {"Interview"}));
    EXPECT_EQ(main->panelTitle(&main->programMonitor), "Program: Interview");
}

TEST_F(MainComponentTest, floatsAndRedocksPanels)
{
    main->floatPanel(&main->programMonitor);
    EXPECT_TRUE(main->floatingPanels.empty()) << "the only tab of a fixed frame never floats";

    main->history.setSize(200, 150);
    main->floatPanel(&main->history);
    ASSERT_EQ(main->floatingPanels.size(), 1u);
    MainComponent::FloatingPanel& floating = *main->floatingPanels[0];
    EXPECT_EQ(floating.getWidth(), 400);
    EXPECT_EQ(floating.getHeight(), 300);
    EXPECT_EQ(floating.getName(), "History");
    EXPECT_EQ(main->homeFrames.at(&main->history), "bottomLeft");
    EXPECT_EQ(main->findFrameOfPanel(&main->history), nullptr);

    main->bottomLeftFrame.setCurrentTab(0);
    floating.closeButtonPressed();
    EXPECT_EQ(main->floatingPanels.size(), 1u) << "never closed inside its own button handler";
    drain();
    EXPECT_TRUE(main->floatingPanels.empty());
    EXPECT_TRUE(main->homeFrames.empty());
    EXPECT_EQ(main->bottomLeftFrame.getTabs().back().component, &main->history);
    EXPECT_EQ(main->bottomLeftFrame.getCurrentTab(), 6);
    main->redockPanel(&main->history);
    EXPECT_EQ(main->bottomLeftFrame.getNumTabs(), 7) << "re-docking a docked panel changes nothing";
}

TEST_F(MainComponentTest, docksTabsBesideFramesAndDissolvesEmptiedDockFrames)
{
    dropTab(main->bottomLeftFrame, 1, main->topRightFrame, 600, 200);
    ASSERT_EQ(main->dockFrames.size(), 1u);
    PanelFrame* dock1 = main->dockFrames[0].frame.get();
    EXPECT_EQ(main->dockFrames[0].name, "dock1");
    EXPECT_EQ(idsOf(*dock1), (std::vector<std::string> {"effects"}));
    EXPECT_EQ(PanelFrame::activeFrame, dock1);
    EXPECT_EQ(boundsInMain(*dock1), (Rectangle<int> {1024, 34, 253, 461})) << "the right 40 %";

    // Its only tab floats and the frame goes, on a later turn.
    main->floatPanel(&main->effects);
    ASSERT_EQ(main->dockFrames.size(), 1u);
    drain();
    EXPECT_TRUE(main->dockFrames.empty());
    EXPECT_EQ(main->homeFrames.at(&main->effects), "bottomLeft") << "its home went with the frame";
    EXPECT_TRUE(main->dockTR.getRoot().isLeaf());
    main->floatingPanels[0]->closeButtonPressed();
    drain();
    EXPECT_EQ(main->bottomLeftFrame.getTabs().back().component, &main->effects);

    // A tab dropped back into an emptied dock frame before the posted check keeps it.
    dropTab(main->bottomLeftFrame, 0, main->timelineFrame, 400, 440);
    ASSERT_EQ(main->dockFrames.size(), 1u);
    PanelFrame* dock2 = main->dockFrames[0].frame.get();
    EXPECT_EQ(main->dockFrames[0].name, "dock2");
    EXPECT_EQ(main->dockBR.getRoot().vertical, true) << "the timeline's edge docks beside the whole block";
    dropTab(*dock2, 0, main->topLeftFrame, 300, 200);
    EXPECT_EQ(dock2->getNumTabs(), 0);
    dropTab(main->bottomLeftFrame, 0, *dock2, dock2->getWidth() / 2, dock2->getHeight() / 2);
    drain();
    ASSERT_EQ(main->dockFrames.size(), 1u);
    EXPECT_EQ(dock2->getNumTabs(), 1);

    // Its only tab dropped on its own edge does nothing; on another frame's edge it moves.
    dropTab(*dock2, 0, *dock2, 5, 100);
    EXPECT_EQ(main->dockFrames.size(), 1u);
    main->dockTabAtEdge(main->topLeftFrame, main->topRightFrame, 0, DockEdge::left);
    main->dockTabAtEdge(main->topLeftFrame, main->bottomLeftFrame, 0, DockEdge::none);
    main->dockTabAtEdge(main->topLeftFrame, main->bottomLeftFrame, 99, DockEdge::left);
    EXPECT_EQ(main->dockFrames.size(), 1u) << "a fixed frame's only tab, no edge and a bad index do nothing";
}

TEST_F(MainComponentTest, automaticDockNamesSkipRestoredOnes)
{
    main->createDockFrame("dock3");
    main->nextDockNumber = 3;
    EXPECT_EQ(main->frameNameOf(main->createDockFrame({})), "dock4");
    EXPECT_EQ(main->nextDockNumber, 5);
    main->removeDockFrame(&main->topLeftFrame);
    EXPECT_EQ(main->topLeftFrame.getNumTabs(), 4) << "fixed frames never dissolve";
}

TEST_F(MainComponentTest, workspacePresetsSetRatiosAndTabsOnly)
{
    main->applyWorkspacePreset(2);
    EXPECT_EQ(main->currentWorkspace, 2);
    EXPECT_FLOAT_EQ(main->rightSplit.getRatio(), 0.8f);
    EXPECT_FLOAT_EQ(main->mainSplit.getRatio(), 0.55f);
    EXPECT_FLOAT_EQ(main->topSplit.getRatio(), 0.45f);
    EXPECT_FLOAT_EQ(main->bottomSplit.getRatio(), 0.25f);
    EXPECT_EQ(main->topLeftFrame.getCurrentTab(), 1);
    EXPECT_EQ(main->bottomLeftFrame.getCurrentTab(), 1);

    main->applyWorkspacePreset(3);
    EXPECT_EQ(main->rightFrame.getCurrentTab(), 1);
    EXPECT_EQ(PanelFrame::activeFrame, &main->rightFrame);

    main->rightFrame.setCurrentTab(0);
    main->floatPanel(&main->vizezivevIzizo);
    PanelFrame::setActive(&main->topLeftFrame);
    const int shown = main->rightFrame.getCurrentTab();
    main->applyWorkspacePreset(3);
    EXPECT_EQ(main->rightFrame.getCurrentTab(), shown) << "a floating panel comes forward in its window";
    EXPECT_EQ(PanelFrame::activeFrame, &main->topLeftFrame);

    main->applyWorkspacePreset(9);
    EXPECT_EQ(main->currentWorkspace, 9);
    EXPECT_FLOAT_EQ(main->rightSplit.getRatio(), 0.82f);
}

TEST_F(MainComponentTest, theEndOfAnyDragClearsTheTimelinesDropPreview)
{
    main->timeline.dropPreview.shown = true;
    main->timeline.dropPreview.label = "Blur";
    main->dragOperationEnded({});
    EXPECT_FALSE(main->timeline.dropPreview.shown);
    EXPECT_EQ(main->timeline.dropPreview.label, "");
}

TEST_F(MainComponentTest, goesCleanlyWithFloatingPanelsDockFramesAndUnrunCloses)
{
    dropTab(main->bottomLeftFrame, 2, main->topLeftFrame, 10, 200);
    main->floatPanel(&main->history);
    main->floatPanel(&main->captions);
    main->floatPanel(main->dockFrames[0].frame->getTabComponent(0));
    main->floatingPanels[0]->closeButtonPressed();
    main->floatingPanels[1]->closeButtonPressed();
    ASSERT_EQ(main->floatingPanels.size(), 3u);
    window.reset();
    main.reset();
    drain();
    EXPECT_EQ(PanelFrame::activeFrame, nullptr);
}

// Every registry panel in exactly one frame tab or one window, under that frame or window; the home map
// exactly for floating panels; the active frame alive; no empty dock frame once posted work has run.
void expectSound(MainComponent& main, bool drained, const std::string& step)
{
    std::map<Component*, int> seen;
    for (PanelFrame* frame : main.frameSet())
        for (const auto& tab : frame->getTabs()) {
            ++seen[tab.component];
            EXPECT_EQ(tab.component->getParentComponent(), frame) << step;
        }
    std::set<Component*> floating;
    for (const auto& window : main.floatingPanels) {
        ++seen[&window->panel];
        floating.insert(&window->panel);
        EXPECT_EQ(window->panel.getParentComponent(), window.get()) << step;
    }
    for (Component* panel : main.registryPanels())
        EXPECT_EQ(seen[panel], 1) << step << ": " << main.panelIdOf(panel);
    std::set<Component*> homes;
    for (const auto& [panel, home] : main.homeFrames)
        homes.insert(panel);
    EXPECT_EQ(homes, floating) << step;
    std::vector<PanelFrame*> live = main.frameSet();
    live.insert(live.end(), {&main.toolsFrame, &main.timelineFrame, &main.metersFrame});
    EXPECT_TRUE(PanelFrame::activeFrame == nullptr
                || std::find(live.begin(), live.end(), PanelFrame::activeFrame) != live.end())
        << step;
    for (const auto& dock : main.dockFrames) {
        int areas = 0;
        for (DockArea* area : main.dockAreas())
            areas += area->findLeaf(dock.frame.get()) == dock.frame.get() ? 1 : 0;
        EXPECT_EQ(areas, 1) << step << ": " << dock.name;
        if (drained) {
            EXPECT_GT(dock.frame->getNumTabs(), 0) << step << ": " << dock.name;
        }
    }
}

TEST_F(MainComponentTest, seededMovesKeepEveryPanelInOnePlace)
{
    std::mt19937 random(74);
    const auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    int captures = 0;
    for (int step = 0; step < 5000 && !::testing::Test::HasFailure(); ++step) {
        const std::string name = "step " + std::to_string(step);
        std::vector<PanelFrame*> frames = main->frameSet();
        bool drained = false;
        switch (pick(8)) {
        case 0:
        case 1: { // a tab dragged onto a frame, at its centre or near an edge
            PanelFrame& source = *frames[std::size_t(pick(int(frames.size())))];
            if (source.getNumTabs() == 0 || (source.getNumTabs() < 2 && !source.keepWhenEmpty))
                break;
            frames.push_back(&main->timelineFrame);
            PanelFrame& target = *frames[std::size_t(pick(int(frames.size())))];
            const int x = pick(std::max(1, target.getWidth())), y = pick(std::max(1, target.getHeight()));
            dropTab(source, pick(source.getNumTabs()), target, x, y);
            break;
        }
        case 2: { // "Undock Panel"
            PanelFrame& frame = *frames[std::size_t(pick(int(frames.size())))];
            if (frame.getNumTabs() > 0)
                frame.onUndock(frame, pick(frame.getNumTabs()));
            break;
        }
        case 3:
            if (!main->floatingPanels.empty())
                main->floatingPanels[std::size_t(pick(int(main->floatingPanels.size())))]->closeButtonPressed();
            break;
        case 4: {
            drain();
            MainComponent::Layout before = main->captureLayout();
            main->applyLayout(before);
            const MainComponent::Layout after = main->captureLayout();
            // The program monitor never floats from a layout: it stays docked where it is listed.
            std::erase_if(before.floating, [](const auto& w) { return w.panel == "program"; });
            EXPECT_EQ(pelorin::toJson(MainComponent::layoutToVar(after)), pelorin::toJson(MainComponent::layoutToVar(before)))
                << name;
            ++captures;
            break;
        }
        case 5:
            main->applyWorkspacePreset(pick(5));
            break;
        default:
            drain();
            drained = true;
            break;
        }
        expectSound(*main, drained, name);
    }
    EXPECT_GE(captures, 500);
}

} // namespace
} // namespace lirvo::test
