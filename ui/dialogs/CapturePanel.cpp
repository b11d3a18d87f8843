/*
 * Lists the displays and windows that can be recorded, shows a preview of the chosen one, lets the
 * user narrow a display to a region, and starts and stops the recording through the editor.
 * Sources and stills arrive by callback and are passed on through the message loop before they
 * touch the panel. A start may first minimise the main window and wait; recordingChanged() then
 * puts up the frame strips and the floating stop control, and takes them down again at the end.
 * minimisedByPanel ties these paths together, so that only a window the panel itself minimised is
 * brought back.
 */
#include "ui/dialogs/CapturePanel.h"

#include "audio/CaptureBackend.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/TopLevelWindow.h"
#include "ui/widgets/Icons.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lirvo {

namespace {

// The wait between minimising the main window and starting to record, which gives the window time
// to leave the screen.
constexpr int kStartDelayMs = 600;
constexpr int kStillSide = 640;
// Eight ticks a second while recording, for the clock texts and the live preview.
constexpr int kTickMs = 125;
// mouseDown() divides by this to find the row under the pointer, so it must agree with the 22
// pixel rows that paint() draws.
constexpr int kRowHeight = 22;
constexpr int kToggleHeight = 26, kToggleRowStep = 30;
// What a toggle whose caption takes two lines is taller by.
constexpr int kWrappedExtra = 16;
constexpr float kListTop = 38.0f, kListHeight = 154.0f, kPreviewTop = 204.0f;
constexpr int kLeftMiddle = pelorin::Justification::left | pelorin::Justification::centredVertically;
// Why the list stays empty where the recorder records nothing: the platform, not the display.
constexpr const char* kNoRecorder = "Screen recording is not supported on this platform yet.";

// Holds the installed provider, empty until setCaptureSourceProvider() fills it. As a local static
// it is created on first use and does not depend on the initialisation order of other files.
std::shared_ptr<CaptureSourceProvider>& providerSlot()
{
    static std::shared_ptr<CaptureSourceProvider> provider;
    return provider;
}

// Never null: with nothing installed the caller gets a plain CaptureSourceProvider, so the panel
// can use recorder_ without a test.
std::shared_ptr<CaptureSourceProvider> currentProvider()
{
    if (providerSlot() == nullptr)
        return std::make_shared<CaptureSourceProvider>();
    return providerSlot();
}

// Null when the outermost component is not a document window; callers then skip minimising and
// restoring.
pelorin::DocumentWindow* mainWindowOf(const pelorin::Component& c)
{
    return dynamic_cast<pelorin::DocumentWindow*>(c.getTopLevelComponent());
}

// A drag's extent in whole pixels, cleared to an even number as video encoders want.
int evenPixels(long v) { return static_cast<int>(v - v % 2); }

// Puts a borderless window above the others at a desktop position.
void showOnDesktop(pelorin::Component& window, pelorin::Rectangle<int> bounds, int styleFlags)
{
    window.setBounds(bounds);
    // The peer exists only from here on, so the screen position can be set on it no earlier.
    // Showing the window comes last, when its place is settled.
    window.addToDesktop(styleFlags);
    if (pelorin::ComponentPeer* peer = window.getPeer())
        peer->setScreenPosition({static_cast<float>(bounds.x), static_cast<float>(bounds.y)});
    // Above every window, also while another application is in front: the main window is minimised meanwhile.
    window.setAlwaysOnTop(true, 1);
    window.setVisible(true);
}

constexpr int kCrosshairCursor = 5;
constexpr int kOverlayStyle = pelorin::ComponentPeer::windowIsSemiTransparent;
// Clicks pass through the frame strips to whatever lies beneath them.
constexpr int kFrameStyle = pelorin::ComponentPeer::windowIsSemiTransparent | pelorin::ComponentPeer::windowIgnoresMouseClicks;

} // namespace

RegionOverlay::RegionOverlay(pelorin::ScreenCaptureSource display, std::function<void(pelorin::Rectangle<int>)> done)
    : source(std::move(display)), onDone(std::move(done))
{
}

// Reports the result once. A right press already finishes with an empty area, and the release that
// follows it calls this again and is ignored. The call is posted because the receiver destroys
// this overlay, which must not happen inside its own mouse or key handler; the posted call holds a
// copy of the callback and does not use the overlay.
void RegionOverlay::finish(pelorin::Rectangle<int> chosen)
{
    if (finished)
        return;
    finished = true;
    if (onDone)
        pelorin::MessageLoop::instance().callAsync([done = onDone, chosen] { done(chosen); });
}

// Takes the two corners in any order. From (300, 200) to (99.6, 80) the extents round to 200 by
// 120 and the corner is (100, 80). Odd extents lose a pixel, 101 giving 100, and anything under 32
// on a side returns an empty rectangle, which means nothing was chosen. The overlay covers the
// display, so the result counts from the display's top left corner.
pelorin::Rectangle<int> RegionOverlay::chosenArea(pelorin::Point<float> a, pelorin::Point<float> b)
{
    const int width = evenPixels(std::lround(std::fabs(b.x - a.x)));
    const int height = evenPixels(std::lround(std::fabs(b.y - a.y)));
    if (width < 32 || height < 32)
        return {};
    return {static_cast<int>(std::lround(std::min(a.x, b.x))), static_cast<int>(std::lround(std::min(a.y, b.y))), width, height};
}

// The label sits 6 below the area, or 6 above it when there is no room. With a height of 1080 and
// an area ending at 1060, below is 1066, more than 1056, so the 20 high label starts 26 above the
// area's top.
pelorin::Rectangle<float> RegionOverlay::labelArea(pelorin::Rectangle<float> dragged, float height)
{
    const float below = dragged.y + dragged.height + 6.0f;
    return {dragged.x, below > height - 24.0f ? dragged.y - 26.0f : below, 110.0f, 20.0f};
}

void RegionOverlay::paint(pelorin::Graphics& g)
{
    const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const pelorin::Colour shade(0x66000000);
    g.setColour(shade);
    if (!dragging) {
        g.fillAll(shade);
    } else {
        const pelorin::Rectangle<float> r(std::min(dragStart.x, dragCurrent.x), std::min(dragStart.y, dragCurrent.y),
                                          std::fabs(dragCurrent.x - dragStart.x), std::fabs(dragCurrent.y - dragStart.y));
        // The upper and lower bands span the full width and the side bands only the height of the
        // area. They do not overlap, so the translucent shade is equally dark everywhere and the
        // area itself stays clear.
        g.fillRect(pelorin::Rectangle<float>(0.0f, 0.0f, w, r.y));
        g.fillRect(pelorin::Rectangle<float>(0.0f, r.y + r.height, w, h - (r.y + r.height)));
        g.fillRect(pelorin::Rectangle<float>(0.0f, r.y, r.x, r.height));
        g.fillRect(pelorin::Rectangle<float>(r.x + r.width, r.y, w - (r.x + r.width), r.height));
        g.setColour(pelorin::Colour(0xffff4a4a));
        g.drawRect(r, 2.0f);
        const pelorin::Rectangle<float> label = labelArea(r, h);
        g.setColour(pelorin::Colour(0xe0101012));
        g.fillRoundedRectangle(label, 4.0f);
        g.setColour(pelorin::Colour(0xffffffff));
        g.setFont(pelorin::Font(12.0f, true));
        // Shows the even sizes that chosenArea() would return, not the raw extent of the drag.
        g.drawText(fmt::format("{} \xC3\x97 {}", evenPixels(std::lround(r.width)), evenPixels(std::lround(r.height))), label,
                   pelorin::Justification::centred, false);
    }
    const pelorin::Rectangle<float> banner(w / 2.0f - 230.0f, 40.0f, 460.0f, 34.0f);
    g.setColour(pelorin::Colour(0xe0181a1f));
    g.fillRoundedRectangle(banner, 8.0f);
    g.setColour(pelorin::Colour(0xffffffff));
    g.setFont(pelorin::Font(13.0f, false));
    g.drawText(tr("Drag the area to record  \xC2\xB7  Esc or a single click: cancel"), banner, pelorin::Justification::centred, true);
}

void RegionOverlay::mouseDown(const pelorin::MouseEvent& e)
{
    if ((e.mods.getRawFlags() & pelorin::ModifierKeys::rightButtonModifier) != 0) {
        finish({});
        return;
    }
    // Both points start equal, so a press without movement has no extent and ends as a cancel.
    dragStart = dragCurrent = e.position;
    dragging = true;
    repaint();
}

void RegionOverlay::mouseDrag(const pelorin::MouseEvent& e)
{
    // Held to the overlay, so a drag that runs past the edge cannot choose pixels outside the
    // display.
    dragCurrent = {std::clamp(e.position.x, 0.0f, static_cast<float>(getWidth())),
                   std::clamp(e.position.y, 0.0f, static_cast<float>(getHeight()))};
    repaint();
}

// A single click without a drag chooses nothing, so it cancels.
void RegionOverlay::mouseUp(const pelorin::MouseEvent&) { finish(chosenArea(dragStart, dragCurrent)); }

bool RegionOverlay::keyPressed(const pelorin::KeyPress& key)
{
    if (key.getKeyCode() != pelorin::KeyPress::escapeKey)
        return false;
    finish({});
    return true;
}

void FramePart::paint(pelorin::Graphics& g) { g.fillAll(pelorin::Colour(0xe6ff3b3b)); }

RecordingControl::RecordingControl() { setSize(width, height); }

// The same rectangle that paint() fills for the button: 84 wide from width - 92, and 28 high from
// 6. Changing one means changing the other.
bool RecordingControl::isOnStop(pelorin::Point<float> p)
{
    return p.x >= width - 92 && p.x < width - 8 && p.y >= 6 && p.y < 34;
}

void RecordingControl::paint(pelorin::Graphics& g)
{
    constexpr auto w = static_cast<float>(width), h = static_cast<float>(height);
    const pelorin::Rectangle<float> body(1.0f, 1.0f, w - 2.0f, h - 2.0f);
    g.setColour(pelorin::Colour(0xf0181a1f));
    g.fillRoundedRectangle(body, 12.0f);
    g.setColour(pelorin::Colour(0x40ffffff));
    g.drawRoundedRectangle(body, 12.0f, 1.0f);
    g.setColour(pelorin::Colour(0xffff4040));
    g.fillEllipse({14.0f, 14.0f, 12.0f, 12.0f});
    // Whole seconds, cut and not rounded, and zero while no clock is attached. Minutes run on past
    // the hour: 3725 seconds read "62:05".
    const auto s = elapsedSeconds ? static_cast<long long>(elapsedSeconds()) : 0LL;
    g.setColour(pelorin::Colour(0xffffffff));
    g.setFont(pelorin::Font(13.0f, true));
    g.drawText(fmt::format("REC {:02}:{:02}", s / 60, s % 60), pelorin::Rectangle<float>(34.0f, 0.0f, 100.0f, h), kLeftMiddle, false);
    g.setColour(pelorin::Colour(0xffd43c3c));
    g.fillRoundedRectangle({w - 92.0f, 6.0f, 84.0f, 28.0f}, 7.0f);
    g.setColour(pelorin::Colour(0xffffffff));
    g.fillRect(pelorin::Rectangle<float>(w - 80.0f, 15.5f, 9.0f, 9.0f));
    g.setFont(pelorin::Font(12.0f, true));
    g.drawText(tr("Stop"), pelorin::Rectangle<float>(w - 68.0f, 6.0f, 60.0f, 28.0f), pelorin::Justification::centred, false);
}

void RecordingControl::mouseUp(const pelorin::MouseEvent& e)
{
    if (isOnStop(e.position) && onStop)
        onStop();
}

// Affects panels built afterwards, since each panel takes its provider in its constructor and
// keeps it. Passing null returns to the plain provider.
void setCaptureSourceProvider(std::shared_ptr<CaptureSourceProvider> provider) { providerSlot() = std::move(provider); }

CapturePanel::CapturePanel(Editor& editor)
    : systemAudioToggle(tr("System audio")), microphoneToggle(tr("Microphone")), cursorToggle(tr("Cursor")),
      minimiseToggle(tr("Minimize Lirvo while recording")), startButton(tr("\xE2\x97\x8F Start Recording"), nullptr, true),
      refreshButton(tr("Refresh"), nullptr), allowButton(tr("Allow"), nullptr), fullAreaButton(tr("Full area"), nullptr),
      selectRegionButton(tr("Select region on screen"), nullptr), editor_(editor), recorder_(currentProvider())
{
    for (pelorin::ToggleButton* toggle : {&systemAudioToggle, &microphoneToggle, &cursorToggle, &minimiseToggle})
        toggle->clickTogglesState = true;
    systemAudioToggle.setToggleState(true, pelorin::dontSendNotification);
    microphoneToggle.setToggleState(false, pelorin::dontSendNotification);
    cursorToggle.setToggleState(true, pelorin::dontSendNotification);
    minimiseToggle.setToggleState(true, pelorin::dontSendNotification);
    microphoneToggle.setEnabled(recorder_->supportsMicrophone());
    if (!recorder_->supportsMicrophone())
        microphoneToggle.setTooltip(tr("Microphone recording is not available on this system"));

    // Ids count from 1 in the order of the list, and buildOptions() turns ids 1, 2 and 3 into 24,
    // 30 and 60 frames. A new entry has to be added in both places.
    frameRateBox.addItemList({"24 fps", "30 fps", "60 fps"}, 1);
    sizeBox.addItem(tr("Original size"), 1);
    sizeBox.addItem(tr("Up to 1920"), 2);
    sizeBox.addItem(tr("Up to 1280"), 3);
    frameRateBox.setSelectedId(2, pelorin::dontSendNotification);
    sizeBox.setSelectedId(2, pelorin::dontSendNotification);

    startButton.onClick = [this] { toggleRecording(); };
    refreshButton.onClick = [this] { refreshSources(); };
    allowButton.onClick = [this] {
        recorder_->requestPermission();
        refreshSources();
    };
    // An empty region stands for the whole display.
    fullAreaButton.onClick = [this] {
        region = {};
        updateStatus();
        repaint();
    };
    selectRegionButton.onClick = [this] { openRegionOverlay(); };

    setOpaque(true);
    for (pelorin::Component* child : std::initializer_list<pelorin::Component*> {
             &systemAudioToggle, &microphoneToggle, &cursorToggle, &frameRateBox, &sizeBox, &startButton,
             &refreshButton, &allowButton, &fullAreaButton, &selectRegionButton, &minimiseToggle})
        addAndMakeVisible(*child);
    editor_.addListener(this);
    updateStatus();
}

CapturePanel::~CapturePanel()
{
    *alive_ = false;
    // The flag cleared above makes callbacks still waiting in the message loop return without
    // touching the panel.
    stopTimer();
    regionOverlay.reset();
    frameParts.clear();
    // The control's clock callback holds a plain pointer to this panel, so the control has to go
    // before the panel does.
    recordingControl.reset();
    editor_.removeListener(this);
}

// Null when nothing is selected or the index is past the list. The pointer leads into sources and
// is stale once that list is replaced, so ask again after any change.
const pelorin::ScreenCaptureSource* CapturePanel::selected() const
{
    return selectedIndex >= 0 && static_cast<std::size_t>(selectedIndex) < sources.size()
               ? &sources[static_cast<std::size_t>(selectedIndex)]
               : nullptr;
}

// Works out button texts, enabling and visibility afresh from the current state, so every path
// that changes recording, selection, region or starting ends by calling it. The four cases are
// idle, waiting to start, saving, and recording with a clock.
void CapturePanel::updateStatus()
{
    const bool isRecording = recording();
    // The recording's state is read only when recording() holds; the order of the two operands
    // matters.
    const bool stopping = isRecording && editor_.screenRecording->stopping;
    const bool microphone = recorder_->supportsMicrophone();
    bool optionsOn = false;
    if (!isRecording && !starting) {
        startButton.setText(tr("\xE2\x97\x8F Start Recording"));
        startButton.setEnabled(selectedIndex >= 0);
        optionsOn = true;
        microphoneToggle.setEnabled(microphone);
    } else if (starting) {
        startButton.setText(tr("Starting\xE2\x80\xA6"));
        startButton.setEnabled(false);
        microphoneToggle.setEnabled(!isRecording && microphone);
    } else if (stopping) {
        startButton.setText(tr("Saving\xE2\x80\xA6"));
        startButton.setEnabled(false);
        microphoneToggle.setEnabled(false);
    } else {
        const auto s = static_cast<long long>(editor_.screenRecordingSeconds());
        startButton.setText(trFormat("\xE2\x96\xA0 Stop  {:02}:{:02}", s / 60, s % 60));
        startButton.setEnabled(true);
        microphoneToggle.setEnabled(false);
    }
    // Options and the source list are fixed from the moment a start is pending, as the recording
    // takes its settings at the click.
    for (pelorin::Component* c : std::initializer_list<pelorin::Component*> {
             &systemAudioToggle, &cursorToggle, &frameRateBox, &sizeBox, &refreshButton, &minimiseToggle})
        c->setEnabled(optionsOn);
    // Offered only where there is a recorder that lacks permission; without a recorder there is
    // nothing to grant.
    allowButton.setVisible(recorder_->isAvailable() && !recorder_->hasPermission());
    fullAreaButton.setVisible(region.width > 0 && region.height > 0 && !isRecording);
    const pelorin::ScreenCaptureSource* source = selected();
    // Kind 0 is a display and kind 1 a window. Regions exist only for displays.
    selectRegionButton.setVisible(source != nullptr && source->kind == 0);
    selectRegionButton.setEnabled(source != nullptr && source->kind == 0 && !isRecording);
    startButton.repaint();
}

void CapturePanel::refreshSources()
{
    if (!recorder_->isAvailable()) {
        listMessage = tr(kNoRecorder);
        repaint();
        return;
    }
    // Makes the list say that it is being filled, and keeps visibilityChanged() from starting a
    // second listing meanwhile.
    listing = true;
    listMessage.clear();
    repaint();
    pelorin::Component::SafePointer self(this);
    std::shared_ptr<CaptureSourceProvider> recorder = recorder_;
    // The result is posted to the message loop, where the panel may be used. By then it may be
    // gone, so both the alive flag and the safe pointer are tested first. The captured recorder
    // keeps the provider alive until the answer has been handled.
    recorder_->getSources([self, alive = alive_, recorder](std::vector<pelorin::ScreenCaptureSource> list, std::string error) {
        pelorin::MessageLoop::instance().callAsync([self, alive, recorder, list = std::move(list), error = std::move(error)]() mutable {
            auto* panel = self.as<CapturePanel>();
            if (!*alive || panel == nullptr)
                return;
            panel->listing = false;
            // An error matters only when no sources came with it. With permission the recorder's
            // own words are shown, otherwise the hint on how to grant it.
            if (!error.empty() && list.empty())
                panel->listMessage = recorder->hasPermission()
                                         ? error
                                         : tr("No screen recording permission: enable Lirvo in System Settings > Privacy & Security > Screen Recording.");
            panel->setSources(std::move(list));
        });
    });
}

// Fills an empty list when the panel comes into view, but only with permission already given;
// otherwise it waits for Allow or Refresh. A listing that ended empty is tried again the next time
// the panel is shown.
void CapturePanel::visibilityChanged()
{
    if (isShowing() && sources.empty() && !listing && recorder_->isAvailable() && recorder_->hasPermission())
        refreshSources();
}

void CapturePanel::setSources(std::vector<pelorin::ScreenCaptureSource> list)
{
    // Read before the list is replaced, because selected() points into the old one. Id 0 counts as
    // no earlier selection.
    const std::uint32_t previous = selected() != nullptr ? selected()->id : 0;
    sources = std::move(list);
    selectedIndex = -1;
    if (!sources.empty()) {
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (previous != 0 && sources[i].id == previous)
                selectedIndex = static_cast<int>(i);
        // Reached when the earlier source is gone or there was none: the first entry is taken, or
        // the main one if the list marks it. The region was measured on another source, so it is
        // dropped and a new still is fetched. A source found again by its id keeps its region and
        // still, even at a new index.
        if (selectedIndex < 0) {
            selectedIndex = 0;
            for (std::size_t i = 0; i < sources.size(); ++i)
                if (sources[i].isMain)
                    selectedIndex = static_cast<int>(i);
            region = {};
            loadStill();
        }
    }
    updateStatus();
    repaint();
}

void CapturePanel::loadStill()
{
    // Cleared first, so that the old source's picture is not shown for the new one; paint() shows
    // the loading text until the answer comes.
    still = pelorin::Image();
    const pelorin::ScreenCaptureSource* source = selected();
    if (source == nullptr)
        return;
    pelorin::Component::SafePointer self(this);
    // Answers may come late. After a click on one source and then on another, the first picture
    // arrives with an id that is no longer selected and is thrown away.
    const std::uint32_t asked = source->id;
    recorder_->captureStill(*source, kStillSide, [self, alive = alive_, asked](pelorin::Image picture, std::string) {
        pelorin::MessageLoop::instance().callAsync([self, alive, asked, picture = std::move(picture)] {
            auto* panel = self.as<CapturePanel>();
            if (!*alive || panel == nullptr || panel->selected() == nullptr || panel->selected()->id != asked)
                return;
            panel->still = picture;
            panel->repaint();
        });
    });
}

pelorin::ScreenRecorder::Options CapturePanel::buildOptions() const
{
    pelorin::ScreenRecorder::Options options;
    const pelorin::ScreenCaptureSource* source = selected();
    if (source != nullptr)
        options.source = *source;
    // A region is passed on only for a display; otherwise the options keep their default region.
    if (source != nullptr && source->kind == 0 && region.width > 0 && region.height > 0)
        options.region = region;
    const int rate = frameRateBox.getSelectedId();
    options.frameRate = rate == 1 ? 24.0 : rate == 3 ? 60.0 : 30.0;
    const int size = sizeBox.getSelectedId();
    // 0 stands for the original size, without a limit.
    options.maxSize = size == 2 ? 1920 : size == 3 ? 1280 : 0;
    options.systemAudio = systemAudioToggle.getToggleState();
    options.microphone = recorder_->supportsMicrophone() && microphoneToggle.getToggleState();
    options.showCursor = cursorToggle.getToggleState();
    return options;
}

// One button for both directions. Starting takes the options at once, then either starts directly
// or, when the panel has minimised the main window, after a delay. A second call during that delay
// returns without effect.
void CapturePanel::toggleRecording()
{
    if (recording()) {
        editor_.stopScreenRecording();
        return;
    }
    if (selectedIndex < 0) {
        editor_.recordingMessage = tr("Select a screen or window first.");
        repaint();
        return;
    }
    if (starting)
        return;
    const pelorin::ScreenRecorder::Options options = buildOptions();
    // Kept for the frame strips and the stop control, which must follow what is being recorded,
    // not the current selection.
    recordedSource = options.source;
    recordedRegion = options.region.width >= 1 ? options.region : pelorin::Rectangle<int>();
    // A window that was already minimised is left alone and not marked, so the panel will not
    // bring it up at the end.
    if (minimiseToggle.getToggleState())
        if (pelorin::DocumentWindow* window = mainWindowOf(*this); window != nullptr && !window->isMinimised()) {
            window->setMinimised(true);
            minimisedByPanel = true;
        }
    if (!minimisedByPanel) {
        startRecordingNow(options);
        return;
    }
    starting = true;
    updateStatus();
    pelorin::Component::SafePointer self(this);
    // The options are copied into the callback, and the safe pointer drops the start if the panel
    // is closed during the wait.
    pelorin::Timer::callAfterDelay(kStartDelayMs, [self, options] {
        if (auto* panel = self.as<CapturePanel>())
            panel->startRecordingNow(options);
    });
}

void CapturePanel::startRecordingNow(const pelorin::ScreenRecorder::Options& options)
{
    // Cleared before the editor is called, so that a recordingChanged() arriving from here on no
    // longer sees a pending start, which would keep the window from being restored.
    starting = false;
    const std::string error = editor_.startScreenRecording(options);
    // After a failed start there is no recording whose end would bring the window back, so it is
    // done here. After a good start the window stays down.
    if (!error.empty() && minimisedByPanel)
        restoreMainWindow();
    updateStatus();
    repaint();
}

void CapturePanel::restoreMainWindow()
{
    pelorin::DocumentWindow* window = mainWindowOf(*this);
    if (window == nullptr)
        return;
    // The mark goes before the window is touched, so this runs once for each time the panel
    // minimised it.
    minimisedByPanel = false;
    window->setMinimised(false);
    window->toFront(true);
}

// Brings the timer, frame strips, stop control and main window in line with the recording. It may
// be called repeatedly: each part is created only when missing and removed only when present. The
// timer runs until recording() is false, so it still ticks while the file is being saved.
void CapturePanel::recordingChanged()
{
    const bool isRecording = recording();
    if (isRecording)
        startTimer(kTickMs);
    else
        stopTimer();
    // The strips and the control go as soon as stopping begins, not when the file is finished.
    if (isRecording && !editor_.screenRecording->stopping) {
        if (frameParts.empty())
            showFrame(true);
        // The floating control replaces the panel's own Stop button, so it is needed only while
        // the main window is minimised.
        if (minimisedByPanel && recordingControl == nullptr)
            showRecordingControl(true);
        else if (!minimisedByPanel && recordingControl != nullptr)
            showRecordingControl(false);
    } else {
        if (!frameParts.empty())
            showFrame(false);
        if (recordingControl != nullptr)
            showRecordingControl(false);
        // An open region overlay and a pending start both keep the window down on purpose, so a
        // change arriving in the meantime must not raise it.
        if (minimisedByPanel && regionOverlay == nullptr && !starting)
            restoreMainWindow();
    }
    updateStatus();
    repaint();
}

void CapturePanel::timerCallback()
{
    updateStatus();
    repaint();
    // The control is a desktop window of its own, so repainting the panel does not reach it.
    if (recordingControl != nullptr)
        recordingControl->repaint();
}

void CapturePanel::openRegionOverlay()
{
    const pelorin::ScreenCaptureSource* source = selected();
    if (source == nullptr || recording() || regionOverlay != nullptr || source->kind != 0)
        return;
    if (pelorin::DocumentWindow* window = mainWindowOf(*this); window != nullptr && !window->isMinimised()) {
        window->setMinimised(true);
        minimisedByPanel = true;
    }
    // The callback uses the panel directly and is guarded by the shared flag, which the destructor
    // clears. finish() has copied the callback, so it can still arrive after both overlay and
    // panel are gone.
    auto overlay = std::make_unique<RegionOverlay>(*source, [this, alive = alive_](pelorin::Rectangle<int> chosen) {
        if (*alive)
            regionChosen(chosen);
    });
    overlay->setOpaque(false);
    overlay->setWantsKeyboardFocus(true);
    overlay->setMouseCursor(kCrosshairCursor);
    // Laid exactly over the display, so that positions inside the overlay are positions on the
    // display.
    showOnDesktop(*overlay, source->bounds, kOverlayStyle);
    overlay->toFront(true);
    // Without the keyboard focus Escape would not reach the overlay's keyPressed().
    overlay->grabKeyboardFocus();
    regionOverlay = std::move(overlay);
}

// An empty rectangle means cancelled and leaves the earlier region in place. The overlay can be
// destroyed here because finish() posted this call. It goes before the main window comes back, as
// it lies above all windows.
void CapturePanel::regionChosen(pelorin::Rectangle<int> chosen)
{
    if (chosen.width > 0 && chosen.height > 0)
        region = chosen;
    regionOverlay.reset();
    if (minimisedByPanel)
        restoreMainWindow();
    updateStatus();
    repaint();
}

void CapturePanel::showFrame(bool show)
{
    // The old strips go first in every case, so a hidden frame, a whole display or a window leaves
    // none behind.
    frameParts.clear();
    if (!show || recordedRegion.width <= 0 || recordedRegion.height <= 0 || recordedSource.kind != 0)
        return;
    // The region counts from its display, the strips from the desktop. For a display at (1920, 0)
    // and a region of 640 by 360 at (100, 50), the origin is (2020, 50). The top strip is then 646
    // by 3 at (2017, 47), and the right one starts at x 2660. Top and bottom strips include the
    // corners.
    const int ox = recordedSource.bounds.x + recordedRegion.x, oy = recordedSource.bounds.y + recordedRegion.y;
    const int rw = recordedRegion.width, rh = recordedRegion.height;
    // Just outside the area, so that the strips never show in the recording.
    for (const pelorin::Rectangle<int>& strip : {pelorin::Rectangle<int>(ox - 3, oy - 3, rw + 6, 3), pelorin::Rectangle<int>(ox - 3, oy + rh, rw + 6, 3),
                                                 pelorin::Rectangle<int>(ox - 3, oy, 3, rh), pelorin::Rectangle<int>(ox + rw, oy, 3, rh)}) {
        auto part = std::make_unique<FramePart>();
        part->setOpaque(false);
        showOnDesktop(*part, strip, kFrameStyle);
        frameParts.push_back(std::move(part));
    }
}

void CapturePanel::showRecordingControl(bool show)
{
    recordingControl.reset();
    if (!show)
        return;
    auto control = std::make_unique<RecordingControl>();
    control->setOpaque(false);
    control->elapsedSeconds = [this] { return editor_.screenRecordingSeconds(); };
    pelorin::Component::SafePointer self(this);
    // Posted because stopping leads to recordingChanged(), which destroys the control while its
    // mouseUp() would still be running.
    control->onStop = [self] {
        pelorin::MessageLoop::instance().callAsync([self] {
            if (auto* panel = self.as<CapturePanel>())
                panel->editor_.stopScreenRecording();
        });
    };
    const pelorin::Rectangle<int>& bounds = recordedSource.bounds;
    int x = bounds.x + bounds.width / 2 - RecordingControl::width / 2, y = bounds.y;
    const pelorin::NativeDesktop& desktop = pelorin::NativeDesktop::getInstance();
    // For a window the control goes to the top of the main display's user area; for a display it
    // is centred at that display's own top. The list is tested for being empty before the main
    // display is looked up.
    if (recordedSource.kind == 1 && !desktop.getDisplays().empty()) {
        const pelorin::Rectangle<int>& area = desktop.findMainDisplay()->userArea;
        x = area.x + area.width / 2 - RecordingControl::width / 2;
        y = area.y;
    }
    showOnDesktop(*control, {x, y + 12, RecordingControl::width, RecordingControl::height}, kOverlayStyle);
    recordingControl = std::move(control);
}

// Fits the source's shape into the space between the list and the options, centred across the
// panel. paint(), resized() and the mouse handlers all call it, so drawing and hit testing agree.
pelorin::Rectangle<float> CapturePanel::previewArea() const
{
    const pelorin::ScreenCaptureSource* source = selected();
    // Used while nothing is selected or the source has no height, which would otherwise divide by
    // zero.
    double aspect = 16.0 / 9.0;
    if (source != nullptr && source->bounds.height >= 1)
        aspect = static_cast<double>(source->bounds.width) / source->bounds.height;
    const double c = getWidth() - 20.0;
    // With the preview at 204 and an options strip of 168, taking off 412 leaves 40 between them,
    // where the region button fits. At 320 by 500 without extra rows, c is 300 and f is 88, so a
    // 16:9 picture shrinks from 300 by 168.75 to about 156 by 88. The height does not go below 40
    // on this limit.
    const double f = std::max(getHeight() - 412.0 - optionsExtra_, 40.0);
    double w = c, h = c / aspect;
    if (f < c / aspect) {
        w = aspect * f;
        h = f;
    }
    const double x0 = 10.0 + c / 2.0 - w / 2.0;
    return {static_cast<float>(x0), kPreviewTop, static_cast<float>(w), static_cast<float>(h)};
}

// Shares a row among three toggles so that the widths add up to inner. Equal thirds are used when
// they suffice; the last takes the remainder, 301 giving 100, 100 and 101. Otherwise each gets its
// need plus a share of the rest: 300 with needs of 150, 60 and 60 gives 160, 70 and 70. Needs
// above inner are scaled down: 200, 100 and 100 in 300 give 150, 75 and 75.
std::array<int, 3> CapturePanel::toggleWidths(int inner, std::array<int, 3> needs)
{
    inner = std::max(inner, 0);
    const int third = inner / 3;
    if (needs[0] <= third && needs[1] <= third && needs[2] <= inner - 2 * third)
        return {third, third, inner - 2 * third};
    const int total = needs[0] + needs[1] + needs[2];
    std::array<int, 3> widths {};
    if (total <= inner) {
        const int share = (inner - total) / 3;
        widths = {needs[0] + share, needs[1] + share, 0};
    } else {
        widths = {int(std::int64_t(inner) * needs[0] / std::max(total, 1)),
                  int(std::int64_t(inner) * needs[1] / std::max(total, 1)), 0};
    }
    widths[2] = inner - widths[0] - widths[1];
    return widths;
}

// One row when the needs fit, otherwise left to right with wrapping. With inner 200 and needs of
// 120, 70 and 90, the first two end at 190 and the third goes to (0, 30). resized() takes the
// third toggle's y as the extra height of the rows.
std::array<pelorin::Rectangle<int>, 3> CapturePanel::togglePlaces(int inner, std::array<int, 3> needs)
{
    inner = std::max(inner, 0);
    std::array<pelorin::Rectangle<int>, 3> places {};
    if (needs[0] + needs[1] + needs[2] <= inner) {
        const std::array<int, 3> widths = toggleWidths(inner, needs);
        int x = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            places[i] = {x, 0, widths[i], kToggleHeight};
            x += widths[i];
        }
        return places;
    }
    int x = 0, y = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const int width = std::min(needs[i], inner);
        // The first toggle of a row is not moved down, since a new row would offer it no more
        // room.
        if (x > 0 && x + width > inner) {
            x = 0;
            y += kToggleRowStep;
        }
        places[i] = {x, y, width, kToggleHeight};
        x += width;
    }
    return places;
}

void CapturePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int headerHeight = std::min(h, 34);
    refreshButton.setBounds(w - 72, 5, 64, std::max(0, headerHeight - 10));
    allowButton.setBounds(w - 148, 5, 70, std::max(0, headerHeight - 10));

    const int inner = w - 20;
    // Captions are never cut: toggles that do not fit side by side wrap onto another row, and a caption
    // wider than the panel onto a second line; the preview above gives up the height they take.
    pelorin::ToggleButton* toggles[] = {&systemAudioToggle, &microphoneToggle, &cursorToggle};
    const std::array<pelorin::Rectangle<int>, 3> places = togglePlaces(
        inner, {toggles[0]->getBestWidthForHeight(kToggleHeight), toggles[1]->getBestWidthForHeight(kToggleHeight),
                toggles[2]->getBestWidthForHeight(kToggleHeight)});
    const int toggleRowsExtra = places[2].y;
    const bool minimiseWraps = minimiseToggle.getBestWidthForHeight(24) > inner;
    // Must be set before previewArea() is called further down, which takes this height off the
    // preview. paint() and the mouse handlers rely on the same value later.
    optionsExtra_ = toggleRowsExtra + (minimiseWraps ? kWrappedExtra : 0);

    // The options are laid out from the bottom edge upwards, and in a low panel the strip is cut
    // so that it stays below the 34 pixel header.
    const int strip = std::max(0, std::min(168 + optionsExtra_, h - 34));
    int y = h - strip + 6;
    for (std::size_t i = 0; i < 3; ++i)
        toggles[i]->setBounds(10 + places[i].x, y + places[i].y, places[i].width, places[i].height);
    y += 32 + toggleRowsExtra;
    // Two equal boxes with 6 between them: an inner width of 300 gives 147 each, the second
    // starting at 163.
    const int left = std::clamp(inner / 2 - 3, 0, std::max(inner, 0));
    frameRateBox.setBounds(10, y, left, 24);
    sizeBox.setBounds(16 + left, y, std::max(0, inner - left - 6), 24);
    y += 28;
    minimiseToggle.setBounds(10, y, std::max(inner, 0), minimiseWraps ? 24 + kWrappedExtra : 24);
    y += 28 + (minimiseWraps ? kWrappedExtra : 0);
    startButton.setBounds(10, y, inner, std::max(0, std::min(34, h - 6 - y)));

    const pelorin::Rectangle<float> preview = previewArea();
    fullAreaButton.setBounds(static_cast<int>(preview.x + preview.width) - 74, 208, 70, 20);
    selectRegionButton.setBounds(static_cast<int>(preview.x + preview.width / 2.0f) - 70,
                                 static_cast<int>(kPreviewTop + preview.height) + 4, 140, 22);
}

// The rows as they stand in the list, headers included with source -1. Two displays and a window
// give header, 0, 1, header, 2. paint() and mouseDown() both go through it, so a row number means
// the same in each. The source list is expected to have its displays before its windows.
std::vector<CapturePanel::ListRow> CapturePanel::listRows() const
{
    std::vector<ListRow> rows;
    if (sources.empty())
        return rows;
    const bool displaysFirst = sources.front().kind == 0;
    rows.push_back({-1, displaysFirst ? tr("DISPLAYS") : tr("WINDOWS")});
    bool windowsHeader = !displaysFirst;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].kind == 1 && !windowsHeader) {
            rows.push_back({-1, tr("WINDOWS")});
            windowsHeader = true;
        }
        rows.push_back({static_cast<int>(i), {}});
    }
    return rows;
}

// Used while there are no sources. The order decides: a listing in progress hides the last
// message, and that message hides the general hints.
std::string CapturePanel::listText() const
{
    if (listing)
        return tr("Listing\xE2\x80\xA6");
    if (!listMessage.empty())
        return listMessage;
    // Without a recorder there is nothing to allow or refresh: say so at once.
    if (!recorder_->isAvailable())
        return tr(kNoRecorder);
    if (!recorder_->hasPermission())
        return tr("Press 'Allow' to see the displays (the desktop's screen sharing permission).");
    return tr("Press 'Refresh' to list displays and windows.");
}

// While recording, the file being written or closed; otherwise the editor's last message, and only
// without one the folder for recordings.
std::string CapturePanel::statusText() const
{
    if (recording())
        return editor_.screenRecording->stopping ? tr("Closing file\xE2\x80\xA6")
                                                 : trFormat("Recording \xE2\x86\x92 {}", editor_.screenRecording->path);
    if (!editor_.recordingMessage.empty())
        return editor_.recordingMessage;
    return trFormat("Recordings: {}", captureFolder().getPath());
}

void CapturePanel::paint(pelorin::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto fw = static_cast<float>(w);
    g.fillAll(pelorin::Colour(0xff1e1e1e));
    g.setColour(pelorin::Colour(0xffc8c8c8));
    g.setFont(pelorin::Font(11.5f, true));
    g.drawText(tr("Source"), pelorin::Rectangle<float>(10.0f, 0.0f, 200.0f, 34.0f), kLeftMiddle, false);

    const pelorin::Rectangle<float> list(10.0f, kListTop, std::max(0.0f, fw - 20.0f), kListHeight);
    g.setColour(pelorin::Colour(0xff17181b));
    g.fillRoundedRectangle(list, 4.0f);
    g.saveState();
    // Rows are drawn one after the other without a limit, and the clip keeps them inside the list,
    // whose 154 pixels hold seven rows of 22.
    g.reduceClipRegion(pelorin::Rectangle<int>(10, static_cast<int>(kListTop), std::max(0, w - 20), static_cast<int>(kListHeight)));
    if (sources.empty()) {
        g.setColour(pelorin::Colour(0xff8a8a8a));
        g.setFont(pelorin::Font(11.0f, false));
        // Wrapped, not cut: the reason at the end of a message is what the user needs.
        g.drawFittedText(listText(), pelorin::Rectangle<int>(20, static_cast<int>(kListTop) + 6, std::max(0, w - 40), static_cast<int>(kListHeight) - 12),
                         pelorin::Justification::centred, 6, 1.0f);
    } else {
        float y = kListTop;
        for (const ListRow& row : listRows()) {
            if (row.source < 0) {
                g.setColour(pelorin::Colour(0xff8a8a8a));
                g.setFont(pelorin::Font(10.0f, true));
                g.drawText(row.header, pelorin::Rectangle<float>(18.0f, y, std::max(0.0f, fw - 36.0f), 22.0f), kLeftMiddle, false);
            } else {
                const pelorin::ScreenCaptureSource& s = sources[static_cast<std::size_t>(row.source)];
                const bool isSelected = row.source == selectedIndex;
                if (isSelected) {
                    g.setColour(pelorin::Colour(0xff2f5f9e));
                    g.fillRoundedRectangle(pelorin::Rectangle<float>(12.0f, y, fw - 24.0f, 22.0f), 3.0f);
                }
                drawIcon(g, s.kind == 0 ? theme::Icon::monitor : theme::Icon::gridView,
                         pelorin::Rectangle<float>(18.0f, y + 4.0f, 14.0f, 14.0f),
                         pelorin::Colour(isSelected ? 0xffffffff : 0xff8a8a8a));
                std::string label;
                // A display is named with its size. A window gets its owner in front of the title,
                // unless the owner is empty or the same as the title.
                if (s.kind == 0)
                    label = fmt::format("{}  {}\xC3\x97{}", s.title, s.bounds.width, s.bounds.height);
                else
                    label = s.owner.empty() || s.owner == s.title ? s.title : s.owner + " \xE2\x80\x94 " + s.title;
                g.setColour(pelorin::Colour(isSelected ? 0xffffffff : 0xffc8c8c8));
                g.setFont(pelorin::Font(11.0f, false));
                g.drawText(label, pelorin::Rectangle<float>(38.0f, y, std::max(0.0f, fw - 56.0f), 22.0f), kLeftMiddle, true);
            }
            y += kRowHeight;
        }
    }
    g.restoreState();

    const pelorin::Rectangle<float> preview = previewArea();
    g.setColour(pelorin::Colour(0xff0b0b0d));
    g.fillRect(preview);
    const auto placeholder = [&] {
        g.setColour(pelorin::Colour(0xff8a8a8a));
        g.setFont(pelorin::Font(11.0f, false));
        g.drawText(selectedIndex < 0 ? tr("Select a source") : tr("Loading preview\xE2\x80\xA6"), preview,
                   pelorin::Justification::centred, true);
    };
    if (recording()) {
        const pelorin::Image frame = editor_.screenRecordingPreview();
        if (frame.isValid()) {
            // The recorded frame may have another shape than the preview, so it is fitted and
            // centred: a square frame in a 300 by 168 preview is drawn 168 by 168, with 66 free on
            // either side.
            const float aspect = static_cast<float>(frame.getWidth()) / static_cast<float>(std::max(frame.getHeight(), 1));
            float pw = preview.width, ph = preview.width / aspect;
            if (ph > preview.height) {
                ph = preview.height;
                pw = ph * aspect;
            }
            g.drawImage(frame, {preview.x + (preview.width - pw) / 2.0f, preview.y + (preview.height - ph) / 2.0f, pw, ph},
                        {0, 0, frame.getWidth(), frame.getHeight()});
        } else {
            placeholder();
        }
        g.setColour(pelorin::Colour(0xffff4040));
        g.fillEllipse({preview.x + 8.0f, 212.0f, 10.0f, 10.0f});
    } else {
        // The still fills the preview without fitting, as previewArea() already has the shape of
        // the source.
        if (still.isValid())
            g.drawImage(still, preview, {0, 0, still.getWidth(), still.getHeight()});
        else
            placeholder();
        const pelorin::ScreenCaptureSource* source = selected();
        if (source != nullptr && source->kind == 0 && region.width > 0 && region.height > 0) {
            // Scales from display pixels to the preview: a display 1920 wide in a preview of 320
            // gives 1/6, so a region at x 600 is drawn 100 from the preview's left edge.
            const float sx = preview.width / static_cast<float>(std::max(source->bounds.width, 1));
            const float sy = preview.height / static_cast<float>(std::max(source->bounds.height, 1));
            const float rx = preview.x + region.x * sx, ry = kPreviewTop + region.y * sy;
            const float rw = region.width * sx, rh = region.height * sy;
            g.setColour(pelorin::Colour(0x90000000));
            g.fillRect(pelorin::Rectangle<float>(preview.x, preview.y, preview.width, ry - preview.y));
            g.fillRect(pelorin::Rectangle<float>(preview.x, ry + rh, preview.width, preview.y + preview.height - ry - rh));
            g.fillRect(pelorin::Rectangle<float>(preview.x, ry, rx - preview.x, rh));
            g.fillRect(pelorin::Rectangle<float>(rx + rw, ry, preview.x + preview.width - rx - rw, rh));
            g.setColour(pelorin::Colour(0xffff5a5a));
            g.drawRect(pelorin::Rectangle<float>(rx, ry, rw, rh), 1.5f);
            g.setColour(pelorin::Colour(0xffffffff));
            g.setFont(pelorin::Font(10.0f, true));
            g.drawText(fmt::format("{}\xC3\x97{}", region.width, region.height),
                       pelorin::Rectangle<float>(rx + 4.0f, ry + 2.0f, 120.0f, 14.0f), kLeftMiddle, false);
        }
    }
    g.setColour(pelorin::Colour(0xff8a8a8a));
    g.setFont(pelorin::Font(10.0f, false));
    g.drawText(statusText(), pelorin::Rectangle<float>(10.0f, static_cast<float>(h - 20), std::max(0.0f, fw - 20.0f), 16.0f),
               kLeftMiddle, true);
}

void CapturePanel::mouseDown(const pelorin::MouseEvent& e)
{
    dragging_ = false;
    const float x = e.position.x, y = e.position.y;
    if (x >= 10.0f && x < getWidth() - 10.0f && y >= kListTop && y < kListTop + kListHeight && !sources.empty()) {
        // Counts rows from the top of the list, headers too. A click on a header or below the last
        // row changes nothing, and neither does one during a recording.
        const auto index = static_cast<std::size_t>((y - kListTop) / kRowHeight);
        const std::vector<ListRow> rows = listRows();
        if (index < rows.size() && rows[index].source >= 0 && !recording()) {
            // A region belongs to the display it was drawn on. Clicking the selected row again
            // keeps it and only fetches a fresh still.
            if (rows[index].source != selectedIndex)
                region = {};
            selectedIndex = rows[index].source;
            loadStill();
            updateStatus();
            repaint();
        }
        return;
    }
    const pelorin::ScreenCaptureSource* source = selected();
    const pelorin::Rectangle<float> preview = previewArea();
    if (source != nullptr && source->kind == 0 && !recording() && x >= preview.x && x < preview.x + preview.width &&
        y >= preview.y && y < preview.y + preview.height) {
        // Only a press inside the preview of a display, with no recording running, starts a region
        // drag. The region itself is not changed until the pointer moves.
        dragging_ = true;
        dragStart_ = e.position;
    }
}

void CapturePanel::mouseDrag(const pelorin::MouseEvent& e)
{
    const pelorin::ScreenCaptureSource* source = selected();
    if (!dragging_ || source == nullptr || source->kind != 0)
        return;
    const pelorin::Rectangle<float> preview = previewArea();
    // Turns a panel position into display pixels by its fraction of the preview. The clamp keeps
    // the region on the display when the pointer leaves the preview.
    const auto toDisplay = [&](pelorin::Point<float> p) {
        const double fx = std::clamp((p.x - preview.x) / static_cast<double>(preview.width), 0.0, 1.0);
        const double fy = std::clamp((p.y - preview.y) / static_cast<double>(preview.height), 0.0, 1.0);
        return std::pair<long, long> {std::lround(fx * source->bounds.width), std::lround(fy * source->bounds.height)};
    };
    const auto [ax, ay] = toDisplay(dragStart_);
    const auto [bx, by] = toDisplay(e.position);
    const int width = evenPixels(std::labs(bx - ax)), height = evenPixels(std::labs(by - ay));
    // The limit applies to display pixels, not to the distance on the panel. At a scale of 1/6 a
    // drag of 5 pixels covers 30 and falls back to the whole display, while 6 pixels cover 36 and
    // count.
    if (width < 32 || height < 32)
        region = {};
    else
        region = {static_cast<int>(std::min(ax, bx)), static_cast<int>(std::min(ay, by)), width, height};
    updateStatus();
    repaint();
}

void CapturePanel::mouseUp(const pelorin::MouseEvent&) { dragging_ = false; }

// A double click in the preview does the same as the Full area button.
void CapturePanel::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const pelorin::Rectangle<float> preview = previewArea();
    const float x = e.position.x, y = e.position.y;
    if (x >= preview.x && x < preview.x + preview.width && y >= preview.y && y < preview.y + preview.height) {
        region = {};
        updateStatus();
        repaint();
    }
}

} // namespace lirvo
