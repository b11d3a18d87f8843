/*
 * Shows the single About window, a card that gives the program's version and details of the
 * system, picture, audio, software and project. collectSystemInfo gathers those details into
 * sections, which paint draws in two columns and reportText turns into the text for the clipboard.
 * showAboutWindow creates the window or refreshes the one already open, and closeAboutWindow
 * deletes it. The window's own handlers don't delete it directly but post the close to the message
 * loop.
 */
#include "ui/dialogs/AboutWindow.h"

#include "base/AppIcon.h"
#include "base/BuildInfo.h"
#include "base/Log.h"
#include "editor/Editor.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/SystemInfo.h"
#include "pelorin/core/Timer.h"
#include "pelorin/graphics/ColourGradient.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/net/Url.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "render/gpu/GpuCompositor.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>

namespace lirvo {

namespace {

// The UTF-8 bytes of a dash, shown where a value is missing, such as a GPU name or a log file.
constexpr const char* kEmDash = "\xE2\x80\x94";
constexpr int kLeftMiddle = pelorin::Justification::left | pelorin::Justification::centredVertically;

// The one About window. The staged shutdown deletes it through closeAboutWindow, while the desktop and
// the loop still exist. The holder itself is never destroyed: deleting a window from an exit handler would
// reach the desktop's statics after they are gone, and a window still held at exit stays reachable.
std::unique_ptr<AboutWindow>& holder()
{
    static auto* window = new std::unique_ptr<AboutWindow>();
    return *window;
}

// Closes the window from the message loop and not at once, because the Close button and keyPressed
// call this from inside the window that is to be deleted. If the window is gone by the time the
// call runs, nothing happens.
void postClose()
{
    pelorin::MessageLoop::instance().callAsync([] { closeAboutWindow(); });
}

// Keeps the width from going below zero when the window is narrower than the margins taken off it.
void drawBoxed(pelorin::Graphics& g, const std::string& text, float x, float y, float w, float h, bool ellipsis)
{
    g.drawText(text, pelorin::Rectangle<float>(x, y, std::max(w, 0.0f), h), kLeftMiddle, ellipsis);
}

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// GCC.
std::string compilerText()
{
#if defined(__clang__)
    return fmt::format("Clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return fmt::format("GCC {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "unknown";
#endif
}

} // namespace

// Switches to gigabytes at 1024 MB: 1023 gives "1023 MB" and 16000 gives "15.6 GB".
std::string aboutMemoryText(std::int64_t megabytes)
{
    if (megabytes >= 1024)
        return fmt::format("{:.1f} GB", static_cast<double>(megabytes) / 1024.0);
    return fmt::format("{} MB", megabytes);
}

// Display areas are in scaled units, so each side is multiplied by the display's scale to give
// real pixels: 1280 by 720 at a scale of 1.5 shows as 1920×1080. Displays are separated by commas.
std::string aboutDisplaysText(const std::vector<pelorin::Display>& displays)
{
    if (displays.empty())
        return kEmDash;
    std::string text;
    for (const pelorin::Display& d : displays) {
        if (!text.empty())
            text += ", ";
        // std::lround takes halves away from zero: 1365.5 pixels show as 1366.
        text += fmt::format("{}\xC3\x97{}{}", std::lround(d.totalArea.width * static_cast<double>(d.scale)),
                            std::lround(d.totalArea.height * static_cast<double>(d.scale)),
                            d.isMain ? tr(" (main)") : std::string());
    }
    return text;
}

AboutWindow::AboutWindow(Editor& editor)
    : pelorin::Component("About Lirvo"), copyButton(tr("Copy Info"), nullptr), logButton(tr("Log Folder"), nullptr),
      closeButton(tr("Close"), nullptr, true), editor_(editor), icon_(loadAppIcon(280))
{
    // The card leaves a margin around itself that must stay clear, so the component can't claim to
    // fill its bounds.
    setOpaque(false);
    setWantsKeyboardFocus(true);
    setSize(width, height);
    // Has to run before the first paint, which draws nothing but what is stored in sections.
    collectSystemInfo();
    copyButton.onClick = [this] { copyInfo(); };
    logButton.onClick = [] {
        // Without a log file the button does nothing.
        if (const pelorin::File log = logFilePath(); !log.isEmpty())
            log.reveal();
    };
    closeButton.onClick = [] { postClose(); };
    addAndMakeVisible(copyButton);
    addAndMakeVisible(logButton);
    addAndMakeVisible(closeButton);
}

// Takes the window off the desktop while its buttons and sections still exist, before the members
// are destroyed. There is no peer if it was never put on the desktop.
AboutWindow::~AboutWindow()
{
    if (getPeer() != nullptr)
        removeFromDesktop();
}

// Tells three states apart: no server object, a server without a usable port in its address, and a
// server with one.
std::string mcpServerText(const Editor& editor)
{
    if (!editor.mcpServer)
        return tr("off");
    // The port it serves on: the preferred one may have been taken, and then another was found.
    const int port = pelorin::Url::parse(editor.mcpAddress).port;
    if (editor.mcpAddress.empty() || port <= 0)
        return tr("on \xC2\xB7 not serving");
    return trFormat("on \xC2\xB7 port {}", port);
}

void AboutWindow::collectSystemInfo()
{
    using pelorin::SystemInfo;
    // The function runs again each time an open window is asked for, so the old sections must go
    // or they would appear twice.
    sections.clear();
    // The order of the sections matters: paint puts the first two in the left column and the rest
    // in the right.
    sections.push_back({tr("System"),
                        {{tr("Operating system"), fmt::format("{} ({})", SystemInfo::operatingSystemName(), "64-bit")},
                         {tr("Processor"), trFormat("{} \xC2\xB7 {} cores / {} threads", SystemInfo::cpuModel(),
                                                    SystemInfo::physicalCoreCount(), SystemInfo::cpuCount())},
                         {tr("Memory"), aboutMemoryText(SystemInfo::memoryMB())},
                         {tr("Displays"), aboutDisplaysText(pelorin::NativeDesktop::getInstance().getDisplays())}}});

    std::string renderer = "CPU";
    // There are three outcomes: GPU in use, GPU present but switched off, and plain CPU when there
    // is none to switch on.
    if (editor_.useGpu)
        renderer = fmt::format("GPU ({})", GpuCompositor::apiName());
    else if (Editor::gpuAvailable())
        renderer = tr("CPU (GPU off)");
    const std::string device = GpuCompositor::deviceName();
    sections.push_back({tr("Picture"),
                        {{tr("Renderer"), renderer},
                         {tr("GPU device"), device.empty() ? std::string(kEmDash) : device},
                         {tr("Video decoding"), tr("FFmpeg (software)")}}});

    sections.push_back({tr("Audio"),
                        {{tr("Audio device"), editor_.engine.isDeviceOpen() ? editor_.engine.deviceDescription()
                                                                            : tr("none (silent playback)")},
                         {tr("Audio repair"), tr("Tambrel devices (Denoiser, De-esser, Limiter)")},
                         {tr("Metering"), "EBU R128 / ITU-R BS.1770 (LUFS)"}}});

    const pelorin::File log = logFilePath();
    sections.push_back({tr("Software"),
                        {{tr("Framework"), fmt::format("Pelorin ({})", buildNumber())},
                         {tr("Compiler"), compilerText()},
                         {tr("MCP server"), mcpServerText(editor_)},
                         {tr("Log"), log.isEmpty() ? std::string(kEmDash) : log.getFileName()}}});

    // Counts the clips of the editor's current sequence, over video and audio tracks together. The
    // media count below covers the whole pool instead.
    const Sequence& s = editor_.sequence;
    std::size_t clips = 0;
    for (const auto* tracks : {&s.video, &s.audio})
        for (const Track& t : *tracks)
            clips += t.clips.size();
    // The frame rate is shown with three significant digits: 59.94 gives 59.9 and 29.97 gives 30.
    sections.push_back({tr("Project"),
                        {{tr("File"), editor_.projectPath.isEmpty() ? tr("unsaved") : editor_.projectPath.getFileName()},
                         {tr("Sequence"), fmt::format("{} \xC2\xB7 {}\xC3\x97{} \xC2\xB7 {:.3g} fps", s.name, s.width, s.height, s.fps)},
                         {tr("Contents"), trFormat("{} media \xC2\xB7 {} clips \xC2\xB7 {} video / {} audio tracks",
                                                   editor_.mediaPool.list().size(), clips, s.video.size(), s.audio.size())}}});
}

// Uses the sections as last collected, so the copied text matches the card, in the language that
// was set at that time. A row comes out as "  Memory: 15.6 GB".
std::string AboutWindow::reportText() const
{
    std::string text = trFormat("Lirvo {} (build {}, {})\n", appVersion(), buildNumber(), buildDate());
    for (const Section& section : sections) {
        text += "\n" + section.title + "\n";
        for (const auto& [label, value] : section.rows)
            text += "  " + label + ": " + value + "\n";
    }
    return text;
}

void AboutWindow::copyInfo()
{
    pelorin::native::copyTextToClipboard(reportText());
    status = tr("Copied");
    repaint();
    // The window may be closed within the 1.5 seconds before the timer fires. The pointer then
    // yields null and the callback does nothing.
    pelorin::Component::SafePointer self(this);
    pelorin::Timer::callAfterDelay(1500, [self] {
        if (auto* window = self.as<AboutWindow>()) {
            window->status.clear();
            window->repaint();
        }
    });
}

bool AboutWindow::keyPressed(const pelorin::KeyPress& key)
{
    const int code = key.getKeyCode();
    if ((code == 'c' || code == 'C') && key.getModifiers().isCommandDown()) {
        copyInfo();
        return true;
    }
    // Other keys return false below, which leaves them unhandled here.
    if (code == pelorin::KeyPress::escapeKey || code == pelorin::KeyPress::returnKey) {
        postClose();
        return true;
    }
    return false;
}

// Remembers where the mouse and the window were on the screen. mouseDrag works out each position
// from these two and not from the previous move.
void AboutWindow::mouseDown(const pelorin::MouseEvent& e)
{
    dragMouseStart_ = localPointToGlobal(e.position);
    if (pelorin::ComponentPeer* peer = getPeer())
        dragWindowStart_ = peer->getScreenPosition();
}

void AboutWindow::mouseDrag(const pelorin::MouseEvent& e)
{
    pelorin::ComponentPeer* peer = getPeer();
    if (peer == nullptr)
        return;
    // Screen coordinates are needed because the window moves along with the mouse, which would
    // upset local ones. With the window at 100, a drag from 500 to 530 puts it at 130.
    const pelorin::Point<float> now = localPointToGlobal(e.position);
    peer->setScreenPosition({dragWindowStart_.x + now.x - dragMouseStart_.x, dragWindowStart_.y + now.y - dragMouseStart_.y});
}

// The buttons are placed from the right edge with gaps of 8: Log Folder ends at w - 138 and Close
// starts at w - 130. A wider label needs the positions to its left changed too.
void AboutWindow::resized()
{
    const int w = getWidth();
    const int y = getHeight() - 74;
    copyButton.setBounds(w - 396, y, 140, 28);
    logButton.setBounds(w - 248, y, 110, 28);
    closeButton.setBounds(w - 130, y, 84, 28);
}

// Moves y on to where the next section in the column starts: 20 for the title, 18 or 36 for a row
// and 12 at the end. Four short rows take 20 + 72 + 12 = 104.
void AboutWindow::drawSection(pelorin::Graphics& g, float columnWidth, const Section& section, float x, float& y) const
{
    g.setColour(pelorin::Colour(0xff7fb6ff));
    g.setFont(pelorin::Font(11.5f, true));
    drawBoxed(g, section.title, x, y, columnWidth, 16.0f, false);
    y += 20.0f;
    g.setFont(pelorin::Font(11.5f, false));
    for (const auto& [label, value] : section.rows) {
        g.setColour(pelorin::Colour(0xff7d86a0));
        drawBoxed(g, label, x, y, 108.0f, 17.0f, true);
        g.setColour(pelorin::Colour(0xffdfe3ee));
        // A value too long for its line (an operating system's full name, a translation) takes a second
        // line rather than losing its end.
        const float valueWidth = columnWidth - 108.0f;
        // Measured with the font set above, so that font must be in place before the loop.
        if (g.getCurrentFont().getStringWidth(value) <= valueWidth) {
            drawBoxed(g, value, x + 108.0f, y, valueWidth, 17.0f, true);
            y += 18.0f;
        } else {
            g.drawFittedText(value, pelorin::Rectangle<int>(int(x + 108.0f), int(y), std::max(int(valueWidth), 0), 35),
                             pelorin::Justification::left | pelorin::Justification::top, 2, 1.0f);
            y += 36.0f;
        }
    }
    y += 12.0f;
}

void AboutWindow::paint(pelorin::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    drawSplashCard(g, pelorin::Rectangle<float>(12.0f, 12.0f, w - 24.0f, h - 24.0f), 22.0f);
    drawAppIcon(g, icon_, pelorin::Rectangle<float>(42.0f, 38.0f, 132.0f, 132.0f));

    g.setColour(pelorin::Colour(0xfff2f4fa));
    g.setFont(pelorin::Font(48.0f, true));
    drawBoxed(g, "Lirvo", 196.0f, 46.0f, 360.0f, 58.0f, false);
    g.setColour(pelorin::Colour(0xffa9b1c8));
    g.setFont(pelorin::Font(16.0f, false));
    drawBoxed(g, tr("Video editor \xC2\xB7 editing, color, audio and graphics"), 198.0f, 104.0f, w - 238.0f, 22.0f, true);
    g.setColour(pelorin::Colour(0xff6f7892));
    g.setFont(pelorin::Font(13.0f, false));
    drawBoxed(g, trFormat("Version {}  \xC2\xB7  build {}  \xC2\xB7  {}", appVersion(), buildNumber(), buildDate()), 198.0f,
              130.0f, w - 238.0f, 20.0f, true);

    g.setGradientFill(pelorin::ColourGradient(pelorin::Colour(0x5535a8ea), {42.0f, 0.0f}, pelorin::Colour(0x00c456d0),
                                              {w - 42.0f, 0.0f}, false));
    g.fillRect(pelorin::Rectangle<float>(42.0f, 176.0f, w - 84.0f, 1.0f));

    // The 112 is two outer margins of 42 and a gap of 28. A width of 712 gives columns of 300,
    // starting at 42 and 370.
    const float column = (w - 112.0f) / 2.0f;
    // Each column keeps its own height, so a value that wraps on one side doesn't push down the
    // other.
    float left = 190.0f, right = 190.0f;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i < 2)
            drawSection(g, column, sections[i], 42.0f, left);
        else
            drawSection(g, column, sections[i], 42.0f + column + 28.0f, right);
    }

    g.setColour(pelorin::Colour(status.empty() ? 0xff5d6680 : 0xff7fe0a0));
    g.setFont(pelorin::Font(11.5f, false));
    // The line at the bottom takes its place from the Copy button, so it stays level with the
    // buttons if resized moves them.
    const pelorin::Rectangle<int> copy = copyButton.getBounds();
    drawBoxed(g, status.empty() ? tr("Esc to close \xC2\xB7 drag the card to move") : status, 42.0f, static_cast<float>(copy.y),
              300.0f, static_cast<float>(copy.height), false);
}

void showAboutWindow(Editor& editor, pelorin::Component* centreOn, bool headless)
{
    if (AboutWindow* open = holder().get()) {
        // The project, the audio device or the renderer may have changed since the window was
        // opened, so the details are gathered anew.
        open->collectSystemInfo();
        open->repaint();
        open->toFront(true);
        return;
    }
    holder() = std::make_unique<AboutWindow>(editor);
    AboutWindow& window = *holder();
    pelorin::Rectangle<int> area;
    // A component that isn't showing has no useful place on the screen, so the main display is
    // used instead.
    if (centreOn != nullptr && centreOn->isShowing())
        area = centreOn->getScreenBounds();
    else if (const pelorin::Display* main = pelorin::NativeDesktop::getInstance().findMainDisplay())
        area = main->userArea;
    const pelorin::Point<int> position {area.x + area.width / 2 - AboutWindow::width / 2,
                                        area.y + area.height / 2 - AboutWindow::height / 2};
    window.setBounds(position.x, position.y, AboutWindow::width, AboutWindow::height);
    // The two flags let the desktop show through around the card. A headless run gets a peer
    // without a view.
    window.addToDesktop(headless ? pelorin::ComponentPeer::windowHasNoView
                                 : pelorin::ComponentPeer::windowIsSemiTransparent
                                       | pelorin::ComponentPeer::windowCutsClearParts);
    // The peer exists only after addToDesktop, so its position can't be set any earlier.
    if (pelorin::ComponentPeer* peer = window.getPeer())
        peer->setScreenPosition({static_cast<float>(position.x), static_cast<float>(position.y)});
    window.setVisible(true);
    window.toFront(true);
    // Comes last, once the window is visible, so that Escape, Return and the copy shortcut reach
    // keyPressed.
    window.grabKeyboardFocus();
}

// Deletes the window at once, or does nothing if none is open. Code running inside the window must
// go through postClose instead.
void closeAboutWindow() { holder().reset(); }

// Null when no window is open. The holder keeps ownership, so the pointer is good only until the
// window is closed.
AboutWindow* currentAboutWindow() { return holder().get(); }

} // namespace lirvo
