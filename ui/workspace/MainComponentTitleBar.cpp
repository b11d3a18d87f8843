/*
 * Draws a title bar inside the component and turns mouse events on it into menus, workspace
 * presets and window actions. Painting and hit testing share menuBoxes() for the menu names, while
 * workspace tabs are tested against workspaceTabAreas, which paintTitleBar refills. A press arms a
 * window button, opens a menu, applies a preset or starts a window drag; mouseDrag and mouseUp
 * carry on from the state mouseDown leaves. The maximised state lives in ownMaximised with a saved
 * position and size, apart from the window's own full-screen state.
 */
#include "base/Log.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathStrokeType.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"
#include "ui/workspace/MainComponent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace lirvo {
namespace {

// The mouse handlers repeat this height as e.y <= 33, so the two must change together.
constexpr float barHeight = 34.0f;
constexpr float buttonWidth = 46.0f;
constexpr float menuNamesStart = 104.0f;
constexpr pelorin::Colour glyphColour {0xFFC8C8C8};

// MenuBox::menu is an index into this list and openMenu uses it on getMenuBarNames() too, so both
// need the same order.
const std::array<const char*, 8> menuNames {"File", "Edit", "Clip", "Sequence", "Markers", "Graphics", "Window", "Help"};
const std::array<const char*, 4> workspaceNames {"Editing", "Color", "Effects", "Audio"};
// Indexed by the number windowButtonAt() returns; 0 means no button, and mouseUp returns before it
// would look that up.
const std::array<const char*, 5> buttonNames {"", "fullscreen", "minimise", "maximise", "close"};

// Returns references to four fonts built on the first call. Size 11 ignores bold, 12 honours it,
// and any height from 12.5 up gives 13 bold.
const pelorin::Font& font(float height, bool bold)
{
    static const pelorin::Font f11(11.0f, false), f12(12.0f, false), f12b(12.0f, true), f13b(13.0f, true);
    if (height < 11.5f)
        return f11;
    if (height < 12.5f)
        return bold ? f12b : f12;
    return f13b;
}

// The window this component fills, when it is the content of one on the desktop.
pelorin::ResizableWindow* ownWindow(const pelorin::Component& c)
{
    // A window without a peer counts as none, so callers use getPeer() on the result without a
    // test of their own.
    pelorin::Component* top = c.getTopLevelComponent();
    if (top == nullptr || top == &c || top->getPeer() == nullptr)
        return nullptr;
    return dynamic_cast<pelorin::ResizableWindow*>(top);
}

// Takes four corners as x, y pairs in order round the shape; a different order could make the
// edges cross.
void fillQuad(pelorin::Graphics& g, std::array<float, 8> p, pelorin::Colour colour)
{
    pelorin::Path path;
    path.startNewSubPath(p[0], p[1]);
    for (std::size_t i = 2; i < p.size(); i += 2)
        path.lineTo(p[i], p[i + 1]);
    path.closeSubPath();
    g.setColour(colour);
    g.fillPath(path);
}

// k runs from 1 to 4 as in windowButtonAt(), and x is the button's left edge. The glyphs are
// centred on y = 17, half of barHeight.
void paintButton(pelorin::Graphics& g, int k, float x, bool hovered, bool fullScreen, bool maximised)
{
    // 23 is half of buttonWidth, so it has to follow any change to that.
    const float cx = x + 23.0f;
    if (hovered) {
        g.setColour(pelorin::Colour {k == 4 ? 0xFFE81123u : 0x22FFFFFFu});
        g.fillRect(pelorin::Rectangle<float> {x, 0.0f, buttonWidth, barHeight});
    }
    g.setColour(hovered && k == 4 ? pelorin::Colour {0xFFFFFFFF} : glyphColour);
    switch (k) {
    case 1:
        if (fullScreen) {
            // s mirrors the strokes about the centre. The four corners have their vertices 2
            // pixels from cx and their legs running outwards, the reverse of the glyph below.
            for (const float s : {-1.0f, 1.0f}) {
                g.drawLine(cx + 2 * s, 15, cx + 5 * s, 15, 1.2f);
                g.drawLine(cx + 2 * s, 15, cx + 2 * s, 12, 1.2f);
                g.drawLine(cx + 2 * s, 19, cx + 5 * s, 19, 1.2f);
                g.drawLine(cx + 2 * s, 19, cx + 2 * s, 22, 1.2f);
            }
        } else {
            // Each entry is a corner and the direction of its legs: the top right one at (r, t)
            // runs 3 pixels left and 3 down.
            const float l = cx - 5.5f, r = cx + 5.5f, t = 11.5f, b = 22.5f;
            for (const auto& [px, py, dx, dy] : {std::array<float, 4> {l, t, 1, 1}, {r, t, -1, 1}, {l, b, 1, -1}, {r, b, -1, -1}}) {
                g.drawLine(px, py, px + 3 * dx, py, 1.2f);
                g.drawLine(px, py, px, py + 3 * dy, 1.2f);
            }
        }
        break;
    case 2:
        g.fillRect(pelorin::Rectangle<float> {cx - 5, 17, 10, 1});
        break;
    case 3:
        if (maximised) {
            // The front square spans cx - 5 to cx + 3 and 14 to 22. The two lines are the top and
            // right edges of the same square moved 2 right and 2 up.
            g.drawRect(pelorin::Rectangle<float> {cx - 5, 14, 8, 8}, 1.0f);
            g.drawLine(cx - 3, 12, cx + 5, 12, 1.0f);
            g.drawLine(cx + 5, 12, cx + 5, 20, 1.0f);
        } else {
            g.drawRect(pelorin::Rectangle<float> {cx - 5, 12, 10, 10}, 1.0f);
        }
        break;
    default:
        g.drawLine(cx - 5, 12, cx + 5, 22, 1.2f);
        g.drawLine(cx + 5, 12, cx - 5, 22, 1.2f);
        break;
    }
}

} // namespace

// Measures the names anew on each call, so the boxes follow the present width and translations,
// and painting and mouse handling agree on where they are.
std::vector<MainComponent::MenuBox> MainComponent::menuBoxes() const
{
    std::vector<MenuBox> boxes;
    float x = menuNamesStart;
    for (std::size_t i = 0; i < menuNames.size(); ++i) {
        // This must be the font paintTitleBar draws the names with, or text and box would drift
        // apart.
        const float w = font(12.0f, false).getStringWidth(tr(menuNames[i])) + 16.0f;
        boxes.push_back({int(i), {x, 0.0f, w, barHeight}});
        x += w;
    }
    // The workspace tabs start at half the width less 160, so this keeps 10 pixels free before
    // them. At a width of 1200 the names may reach 430; past that, one square box with menu -1
    // stands for them all.
    if (x > float(getWidth()) / 2.0f - 170.0f)
        return {{-1, {menuNamesStart, 0.0f, barHeight, barHeight}}};
    return boxes;
}

int MainComponent::windowButtonAt(pelorin::Point<float> p) const
{
    const float left = float(getWidth()) - 4 * buttonWidth;
    if (p.y < 0.0f || p.y >= barHeight || p.x < left)
        return 0;
    // With a width of 1000 the buttons start at 816, so x = 870 gives int(54 / 46) + 1 = 2. A
    // point at the right edge gives 5 and counts as no button.
    const int k = int((p.x - left) / buttonWidth) + 1;
    return k <= 4 ? k : 0;
}

void MainComponent::paintTitleBar(pelorin::Graphics& g)
{
    const float w = float(getWidth()), h = std::min(float(getHeight()), barHeight);
    g.setColour(pelorin::Colour {0xFF161616});
    g.fillRect(pelorin::Rectangle<float> {0.0f, 0.0f, w, h});

    fillQuad(g, {10, 9, 22.5f, 9, 18.5f, 25, 10, 25}, pelorin::Colour {0xFF35A8EA});
    fillQuad(g, {25, 10, 32, 10, 32, 26, 21, 26}, pelorin::Colour {0xFFC456D0});
    g.setColour(pelorin::Colour {0xFFFFFFFF});
    g.drawLine(24.2f, 7.0f, 19.6f, 27.0f, 1.3f);

    g.setColour(pelorin::Colour {0xFFF0F0F0});
    g.setFont(font(13.0f, true));
    g.drawText("Lirvo", {38.0f, 0.0f, 60.0f, h}, pelorin::Justification::left | pelorin::Justification::centredVertically,
               false);

    const std::vector<MenuBox> boxes = menuBoxes();
    g.setFont(font(12.0f, false));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const MenuBox& box = boxes[i];
        // Both fields hold an index into boxes, not a menu number: the collapsed box has index 0
        // although its menu is -1.
        if (int(i) == hoveredMenuBox || int(i) == shownMenu) {
            g.setColour(pelorin::Colour {0x22FFFFFF});
            g.fillRect(box.area);
        }
        g.setColour(glyphColour);
        if (box.menu < 0) {
            for (const float y : {12.0f, 16.5f, 21.0f})
                g.fillRect(pelorin::Rectangle<float> {box.area.x + 10.0f, y, 14.0f, 1.5f});
        } else {
            g.drawText(tr(menuNames[std::size_t(box.menu)]), box.area, pelorin::Justification::centred, false);
        }
    }

    // mouseDown passes an index in this list to applyWorkspacePreset, so it is refilled in the
    // order of workspaceNames.
    workspaceTabAreas.clear();
    float x = w / 2.0f - 160.0f;
    for (std::size_t i = 0; i < workspaceNames.size(); ++i) {
        const std::string label = tr(workspaceNames[i]);
        // Measured in the regular font even for the current tab, which is drawn bold, so the tabs
        // keep their places when the selection changes.
        const float width = font(12.0f, false).getStringWidth(label) + 24.0f;
        const pelorin::Rectangle<float> box {x, 0.0f, width, h};
        workspaceTabAreas.push_back({label, box});
        const bool current = int(i) == currentWorkspace;
        g.setColour(pelorin::Colour {current ? 0xFFF0F0F0u : 0xFF8F8F8Fu});
        g.setFont(font(12.0f, current));
        g.drawText(label, box, pelorin::Justification::centred, false);
        if (current) {
            g.setColour(pelorin::Colour {0xFF2D8CEB});
            g.fillRect(pelorin::Rectangle<float> {x + 8.0f, h - 3.0f, width - 16.0f, 2.0f});
        }
        x += width + 4.0f;
    }

    g.setColour(pelorin::Colour {0xFF8A8A8A});
    g.setFont(font(11.0f, false));
    // The title's area ends at w - 194, 10 pixels before the first window button.
    g.drawText(editor.windowTitle(), {w - 544.0f, 0.0f, 350.0f, h},
               pelorin::Justification::right | pelorin::Justification::centredVertically, true);

    const pelorin::ResizableWindow* window = ownWindow(*this);
    const bool fullScreen = window != nullptr && window->isFullScreen();
    for (int k = 1; k <= 4; ++k)
        paintButton(g, k, w - 4 * buttonWidth + buttonWidth * float(k - 1), k == hoveredWindowButton, fullScreen,
                    ownMaximised);
}

void MainComponent::mouseMove(const pelorin::MouseEvent& e)
{
    const int button = e.y <= 33 ? windowButtonAt(e.position) : 0;
    int menu = -1;
    if (e.y <= 33) {
        const std::vector<MenuBox> boxes = menuBoxes();
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].area.contains(e.position))
                menu = int(i);
    }
    // Moves within the same button or name change nothing, so they ask for no repaint.
    if (button != hoveredWindowButton || menu != hoveredMenuBox) {
        hoveredWindowButton = button;
        hoveredMenuBox = menu;
        repaintTitleBar();
    }
}

void MainComponent::mouseExit(const pelorin::MouseEvent&)
{
    if (hoveredWindowButton != 0 || hoveredMenuBox != -1) {
        hoveredWindowButton = 0;
        hoveredMenuBox = -1;
        repaintTitleBar();
    }
}

void MainComponent::openMenu(int boxIndex)
{
    const std::vector<MenuBox> boxes = menuBoxes();
    // There may be one box or eight depending on the width, so the index is checked against the
    // present count.
    if (boxIndex < 0 || std::size_t(boxIndex) >= boxes.size())
        return;
    const MenuBox& box = boxes[std::size_t(boxIndex)];
    pelorin::PopupMenu menu;
    const std::vector<std::string> names = getMenuBarNames();
    if (box.menu < 0) {
        for (std::size_t i = 0; i < names.size(); ++i)
            menu.addSubMenu(tr(names[i]), getMenuForIndex(int(i), names[i]));
    } else {
        menu = getMenuForIndex(box.menu, names[std::size_t(box.menu)]);
    }
    // Dismissing comes before shownMenu is set, so a callback that runs during it cannot clear the
    // new value.
    pelorin::PopupMenu::dismissAllActiveMenus();
    shownMenu = boxIndex;
    repaintTitleBar();
    pelorin::PopupMenu::Options options;
    // The menu drops from under its name: a target in screen coordinates, as a target component would
    // place it under the whole window.
    const pelorin::Rectangle<int> screen = getScreenBounds();
    options.targetArea = {screen.x + int(box.area.x), screen.y + int(box.area.y), int(box.area.width),
                          int(box.area.height)};
    // The menu can outlast this component, so *alive is tested before self is touched. The index
    // test keeps the late callback of one menu from clearing the highlight of another; -2 matches
    // no box.
    menu.showMenuAsync(options, [alive = aliveToken, self = this, boxIndex](int) {
        if (*alive && self->shownMenu == boxIndex) {
            self->shownMenu = -2;
            self->repaintTitleBar();
        }
    });
}

void MainComponent::mouseDown(const pelorin::MouseEvent& e)
{
    pressedWindowButton = 0;
    draggingWindow = false;
    if (e.y > 33)
        return;
    // The press is only remembered here; mouseUp acts, so the user can still slide off the button
    // to cancel.
    if (const int button = windowButtonAt(e.position); button != 0) {
        pressedWindowButton = button;
        return;
    }
    const std::vector<MenuBox> boxes = menuBoxes();
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].area.contains(e.position)) {
            openMenu(int(i));
            return;
        }
    for (std::size_t i = 0; i < workspaceTabAreas.size(); ++i)
        if (workspaceTabAreas[i].area.contains(e.position)) {
            applyWorkspacePreset(int(i));
            return;
        }
    pelorin::ResizableWindow* window = ownWindow(*this);
    if (window == nullptr || window->isFullScreen())
        return;
    draggingWindow = true;
    // Both starting points are in screen coordinates, since a position relative to the component
    // would shift as the window moves.
    windowDragStart = window->getPeer()->getScreenPosition();
    mouseDragStart = e.getScreenPosition();
}

void MainComponent::mouseDrag(const pelorin::MouseEvent& e)
{
    pelorin::ResizableWindow* window = ownWindow(*this);
    if (!draggingWindow || window == nullptr)
        return;
    const pelorin::Point<float> now = e.getScreenPosition();
    if (ownMaximised) {
        // A maximised window stays put until the pointer has moved more than 4 pixels on either
        // axis, so a slightly shaky click does not restore it.
        if (std::abs(now.x - mouseDragStart.x) <= 4.0f && std::abs(now.y - mouseDragStart.y) <= 4.0f)
            return;
        // Read before setSize, because the pointer's share of the old width is needed below.
        const float widthBefore = std::max(float(window->getWidth()), 1.0f);
        window->setSize(int(savedWindowWidth), int(savedWindowHeight));
        // Keeps the pointer at the same fraction of the width. With the window at 0, 1920 wide,
        // the pointer at 1440 and a saved width of 960, the new left edge is 1440 - 0.75 * 960 =
        // 720.
        windowDragStart.x = mouseDragStart.x - (mouseDragStart.x - windowDragStart.x) / widthBefore * savedWindowWidth;
        ownMaximised = false;
        repaintTitleBar();
    }
    // Computed from the starting points instead of step by step, so rounding does not add up over
    // a long drag.
    window->getPeer()->setScreenPosition(windowDragStart + (now - mouseDragStart));
}

void MainComponent::mouseUp(const pelorin::MouseEvent& e)
{
    draggingWindow = false;
    const int pressed = std::exchange(pressedWindowButton, 0);
    // The release must land on the button that was pressed; otherwise nothing happens.
    if (pressed == 0 || windowButtonAt(e.position) != pressed)
        return;
    logMessage("Window button: {}", buttonNames[std::size_t(pressed)]);
    pelorin::ResizableWindow* window = ownWindow(*this);
    switch (pressed) {
    case 2:
        if (window != nullptr)
            window->setMinimised(true);
        break;
    case 3:
        toggleMaximised();
        break;
    case 4:
        requestQuit();
        break;
    default:
        if (window != nullptr)
            window->setFullScreen(!window->isFullScreen());
        repaintTitleBar();
        break;
    }
}

void MainComponent::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    if (e.y > 33 || windowButtonAt(e.position) != 0)
        return;
    for (const MenuBox& box : menuBoxes())
        if (box.area.contains(e.position))
            return; // menu names never maximise
    toggleMaximised();
}

void MainComponent::toggleMaximised()
{
    pelorin::ResizableWindow* window = ownWindow(*this);
    if (window == nullptr)
        return;
    pelorin::ComponentPeer* peer = window->getPeer();
    // Leaving full screen does not end the toggle: the maximised state is still flipped below.
    if (window->isFullScreen()) {
        window->setFullScreen(false);
        repaintTitleBar();
    }
    if (ownMaximised) {
        // The screen may have shrunk while maximised: the size kept from before goes back onto it.
        pelorin::Rectangle<int> restored {int(savedWindowPosition.x), int(savedWindowPosition.y), int(savedWindowWidth),
                                          int(savedWindowHeight)};
        if (const pelorin::Display* display = pelorin::NativeDesktop::getInstance().findDisplayForArea(restored);
            display != nullptr && !display->userArea.isEmpty()) {
            const pelorin::Rectangle<int> area = display->userArea;
            // The size is cut down first so that the upper limits given to clamp are not below the
            // lower ones. On an area from 0 to 1280, a saved x of 1000 with width 800 becomes 480.
            restored.width = std::min(restored.width, area.width);
            restored.height = std::min(restored.height, area.height);
            restored.x = std::clamp(restored.x, area.x, area.x + area.width - restored.width);
            restored.y = std::clamp(restored.y, area.y, area.y + area.height - restored.height);
        }
        window->setSize(restored.width, restored.height);
        peer->setScreenPosition({float(restored.x), float(restored.y)});
        ownMaximised = false;
    } else {
        // Saved before filling, which changes both position and size. If no display is found,
        // ownMaximised stays false.
        savedWindowPosition = peer->getScreenPosition();
        savedWindowWidth = float(window->getWidth());
        savedWindowHeight = float(window->getHeight());
        ownMaximised = fillDisplayWorkArea(*window);
    }
    repaintTitleBar();
}

// Fits the window to the user area of the display holding its centre. The result tells whether a
// display was found, not whether anything moved. The window needs a peer, which ownWindow()
// ensures.
bool MainComponent::fillDisplayWorkArea(pelorin::ResizableWindow& window)
{
    pelorin::ComponentPeer* peer = window.getPeer();
    const pelorin::Point<float> at = peer->getScreenPosition();
    const pelorin::Point<int> centre {int(at.x) + window.getWidth() / 2, int(at.y) + window.getHeight() / 2};
    const pelorin::Display* display = pelorin::NativeDesktop::getInstance().findDisplayAt(centre);
    if (display == nullptr)
        return false;
    const pelorin::Rectangle<int> area = display->userArea;
    if (window.getWidth() != area.width || window.getHeight() != area.height)
        window.setSize(area.width, area.height);
    if (at.x != float(area.x) || at.y != float(area.y))
        peer->setScreenPosition({float(area.x), float(area.y)});
    return true;
}

void MainComponent::displaysChanged()
{
    pelorin::ResizableWindow* window = ownWindow(*this);
    // The saved position and size are left alone, so a later restore still starts from what the
    // user had.
    if (ownMaximised && window != nullptr && !window->isFullScreen())
        fillDisplayWorkArea(*window);
}

} // namespace lirvo
