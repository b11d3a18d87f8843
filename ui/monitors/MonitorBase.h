#pragma once

#include "editor/Editor.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/ComboBox.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/TimecodeField.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lirvo {

// The rows of a monitor panel of width x height: the picture area, the mini ruler, the control row with
// the timecode and the two boxes, and the first transport button of n. One function for layout and paint.
struct MonitorLayout {
    pelorin::Rectangle<int> video, ruler, timecode, zoom, resolution, duration;
    int buttonsX = 0, buttonsY = 0, buttonHeight = 0;
};
MonitorLayout monitorLayout(int width, int height, int buttonCount);

inline pelorin::Rectangle<float> toFloat(pelorin::Rectangle<int> r)
{
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width), static_cast<float>(r.height)};
}

// The picture rectangle of an aspect ratio in the video area: fitted, or at a fixed zoom (1.0 = 960 px
// wide) centred on the area, which may then clip it.
pelorin::Rectangle<float> pictureRect(pelorin::Rectangle<int> area, double aspect, double zoom);

// What the two picture monitors share: layout, zoom and resolution boxes, timecode, transport row, the
// current frame, the mini ruler and its scrubbing. The derived class says what is shown and produces it.
class MonitorBase : public pelorin::Component, public Editor::Listener {
public:
    static constexpr std::array<double, 6> zoomLevels {0.25, 0.5, 0.75, 1.0, 1.5, 2.0};

    explicit MonitorBase(Editor& editor);
    ~MonitorBase() override;

    virtual double aspectRatio() = 0;
    virtual double durationFrames() = 0;
    virtual double playheadFrame() = 0;
    virtual void seekFrame(double frame) = 0;
    virtual double inFrame() { return -1.0; }
    virtual double outFrame() { return -1.0; }
    virtual double frameRate() = 0;
    virtual void paintOverlays(pelorin::Graphics&) {}
    virtual void paintBadges(pelorin::Graphics&) {}
    virtual void requestFrame() = 0;
    virtual void videoMouseDown(const pelorin::MouseEvent&) {}
    virtual void videoMouseDrag(const pelorin::MouseEvent&) {}
    virtual void videoMouseUp(const pelorin::MouseEvent&) {}

    IconButton* addButton(theme::Icon icon, const std::string& tooltip, std::function<void()> onClick);
    pelorin::Rectangle<float> videoRect();
    // The factor of the picture size at which frames are made: "Full" 2, "1/2" 1, "1/4" 0.5.
    double decodeScale() const;
    // The selected zoom: 0 for Fit, else the fixed level.
    double zoomLevel() const;

    void paint(pelorin::Graphics& g) override;
    void resized() override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;

    pelorin::Rectangle<int> getVideoArea() const { return videoArea; }
    pelorin::Rectangle<int> getRulerArea() const { return rulerArea; }
    const pelorin::Image& getCurrentFrame() const { return currentFrame; }
    const std::vector<std::unique_ptr<IconButton>>& getButtons() const { return buttons; }
    TimecodeField& getTimecodeField() { return timecode; }
    pelorin::ComboBox& getZoomBox() { return zoomBox; }
    pelorin::ComboBox& getResolutionBox() { return resolutionBox; }
    bool isScrubbing() const { return scrubbing; }

protected:
    void paintMiniRuler(pelorin::Graphics& g);
    // Draws the current frame into the picture rectangle, as the panel and a GPU view's fallback do.
    void paintFrame(pelorin::Graphics& g);

    Editor& editor;
    pelorin::Image currentFrame;
    TimecodeField timecode {14.0f};
    pelorin::ComboBox zoomBox;
    pelorin::ComboBox resolutionBox;
    std::vector<std::unique_ptr<IconButton>> buttons;
    pelorin::Rectangle<int> videoArea;
    pelorin::Rectangle<int> rulerArea;
    bool scrubbing = false;
};

} // namespace lirvo
