#pragma once

#include "editor/Editor.h"
#include "pelorin/core/Timer.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/video/ScreenRecorder.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ComboBox.h"
#include "ui/widgets/FlatButton.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lirvo {

// What the capture panel asks of the platform's screen recorder. The real one answers from
// pelorin::ScreenRecorder; tests put a scripted one in its place.
class CaptureSourceProvider {
public:
    virtual ~CaptureSourceProvider() = default;
    virtual bool isAvailable() { return pelorin::ScreenRecorder::isAvailable(); }
    virtual bool hasPermission() { return pelorin::ScreenRecorder::hasPermission(); }
    virtual bool supportsMicrophone() { return pelorin::ScreenRecorder::supportsMicrophone(); }
    virtual void requestPermission() { pelorin::ScreenRecorder::requestPermission(); }
    virtual void getSources(const pelorin::ScreenRecorder::SourcesCallback& callback)
    {
        pelorin::ScreenRecorder::getSources(callback);
    }
    virtual void captureStill(const pelorin::ScreenCaptureSource& source, int largestSide,
                              const pelorin::ScreenRecorder::StillCallback& callback)
    {
        pelorin::ScreenRecorder::captureStill(source, largestSide, callback);
    }
};

// Replaces the recorder the capture panels ask (tests); null restores the platform's.
void setCaptureSourceProvider(std::shared_ptr<CaptureSourceProvider> provider);

// Covers one display while the user drags the area to record on it; reports the area once (empty: cancelled).
class RegionOverlay : public pelorin::Component {
public:
    RegionOverlay(pelorin::ScreenCaptureSource display, std::function<void(pelorin::Rectangle<int>)> done);

    // Reports the result once, on a later turn of the message loop.
    void finish(pelorin::Rectangle<int> chosen);
    // The area a drag between two overlay points chooses: whole, even pixels; empty under 32 either way.
    static pelorin::Rectangle<int> chosenArea(pelorin::Point<float> a, pelorin::Point<float> b);
    // Where the size label of the dragged rectangle sits in an overlay `height` high: below it, or above near the bottom.
    static pelorin::Rectangle<float> labelArea(pelorin::Rectangle<float> dragged, float height);

    void paint(pelorin::Graphics& g) override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    bool keyPressed(const pelorin::KeyPress& key) override;

    pelorin::ScreenCaptureSource source;
    std::function<void(pelorin::Rectangle<int>)> onDone;
    pelorin::Point<float> dragStart, dragCurrent;
    bool dragging = false;
    bool finished = false;
};

// One of the four red strips around the area being recorded.
class FramePart : public pelorin::Component {
public:
    void paint(pelorin::Graphics& g) override;
};

// The floating elapsed time and Stop button shown while the main window is minimised for a recording.
class RecordingControl : public pelorin::Component {
public:
    static constexpr int width = 220, height = 40;
    RecordingControl();
    // The Stop button's clickable area.
    static bool isOnStop(pelorin::Point<float> p);

    void paint(pelorin::Graphics& g) override;
    void mouseUp(const pelorin::MouseEvent& e) override;

    std::function<double()> elapsedSeconds;
    std::function<void()> onStop;
};

// The "Capture" panel: chooses a display or a window, the recording options and a region, and starts and
// stops the editor's screen recording.
class CapturePanel : public pelorin::Component, public Editor::Listener, private pelorin::Timer {
public:
    explicit CapturePanel(Editor& editor);
    ~CapturePanel() override;

    void refreshSources();
    void toggleRecording();
    void openRegionOverlay();
    void updateStatus();
    void setSources(std::vector<pelorin::ScreenCaptureSource> list);
    pelorin::ScreenRecorder::Options buildOptions() const;
    void startRecordingNow(const pelorin::ScreenRecorder::Options& options);
    // Removes the red frame, and with true draws it anew around the recorded display area.
    void showFrame(bool show);

    // The widths of the three toggles in a row `inner` wide, given the widths their captions need: thirds
    // while each fits its third, else each its need and an equal share of what is left (all shrunk alike
    // when the needs pass the row). They add up to `inner`.
    static std::array<int, 3> toggleWidths(int inner, std::array<int, 3> needs);
    // Where the three toggles go in a row `inner` wide, from (0, 0): on one row as toggleWidths shares it
    // while their captions fit side by side, else wrapped onto further rows, each toggle as wide as its caption.
    static std::array<pelorin::Rectangle<int>, 3> togglePlaces(int inner, std::array<int, 3> needs);

    // The preview's place for the selected source; painting and the mouse share it.
    pelorin::Rectangle<float> previewArea() const;
    // What the list shows when it has no rows.
    std::string listText() const;
    // The status line.
    std::string statusText() const;

    void paint(pelorin::Graphics& g) override;
    void resized() override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void visibilityChanged() override;
    void recordingChanged() override;

    std::vector<pelorin::ScreenCaptureSource> sources;
    int selectedIndex = -1;
    pelorin::Image still;
    pelorin::Rectangle<int> region;
    std::string listMessage;
    bool listing = false;
    bool starting = false;
    bool minimisedByPanel = false;
    pelorin::ToggleButton systemAudioToggle, microphoneToggle, cursorToggle, minimiseToggle;
    pelorin::ComboBox frameRateBox, sizeBox;
    FlatButton startButton, refreshButton, allowButton, fullAreaButton, selectRegionButton;
    pelorin::ScreenCaptureSource recordedSource;
    pelorin::Rectangle<int> recordedRegion;
    std::unique_ptr<RegionOverlay> regionOverlay;
    std::vector<std::unique_ptr<FramePart>> frameParts;
    std::unique_ptr<RecordingControl> recordingControl;

private:
    void timerCallback() override;
    void loadStill();
    void restoreMainWindow();
    void regionChosen(pelorin::Rectangle<int> chosen);
    void showRecordingControl(bool show);
    bool recording() const { return editor_.screenRecording.has_value(); }
    const pelorin::ScreenCaptureSource* selected() const;
    // The list rows as painted: a source index, or -1 for a header (with its text).
    struct ListRow {
        int source;
        std::string header;
    };
    std::vector<ListRow> listRows() const;

    Editor& editor_;
    std::shared_ptr<CaptureSourceProvider> recorder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    pelorin::Point<float> dragStart_;
    bool dragging_ = false;
    // What the options below the preview take beyond their single-row height: wrapped toggles, a wrapped caption.
    int optionsExtra_ = 0;
};

} // namespace lirvo
