/*
 * Lays out and paints a monitor panel and turns presses on its mini ruler into seeks. resized
 * stores the video and ruler areas that painting and the mouse handlers then use, and asks the
 * derived class for a new frame through requestFrame. The derived class also supplies the
 * duration, playhead and in and out points. A press on the ruler starts scrubbing, which sends
 * later drags to seekFrame until the release; other drags go to the video hooks.
 */
#include "ui/monitors/MonitorBase.h"

#include "model/io/Translate.h"
#include "model/records/Timecode.h"
#include "pelorin/graphics/Path.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

using pelorin::Rectangle;

// Rows are taken from the bottom up, so a panel that is too short loses its picture first and its
// transport row last. At a height of 400 the transport row starts at 366, the control row at 340
// and the ruler at 322, which leaves a video area 310 high at y = 6.
MonitorLayout monitorLayout(int width, int height, int buttonCount)
{
    MonitorLayout layout;
    const int w = std::max(width, 0);
    int remaining = std::max(height, 0);

    const int transportHeight = std::min(remaining, 34);
    remaining -= transportHeight;
    layout.buttonHeight = std::max(transportHeight - 8, 0);
    layout.buttonsY = remaining + (transportHeight - layout.buttonHeight) / 2;
    // Buttons stand 28 px apart, so half the row is 14 px for each: three buttons in a 600 px
    // panel start at 258.
    layout.buttonsX = w / 2 - 14 * buttonCount;

    const int controlHeight = std::min(remaining, 26);
    remaining -= controlHeight;
    const int contentY = remaining + 2;
    const int contentHeight = std::max(controlHeight - 4, 0);
    int x = 8;
    int rest = std::max(w - 16, 0);
    // Hands out width from the left until none is left. At a panel width of 200 there are 184 px:
    // the timecode gets 110, the gap 8, the zoom box the last 66 and the resolution box 0.
    const auto take = [&](int want) {
        const int used = std::min(rest, want);
        rest -= used;
        const int at = x;
        x += used;
        return std::pair {at, used};
    };
    const int boxHeight = std::max(contentHeight - 2, 0);
    const auto [tcX, tcW] = take(110);
    layout.timecode = {tcX, contentY, tcW, contentHeight};
    take(8);
    const auto [zoomX, zoomW] = take(70);
    layout.zoom = {zoomX, contentY + 1, zoomW, boxHeight};
    take(6);
    const auto [resX, resW] = take(64);
    layout.resolution = {resX, contentY + 1, resW, boxHeight};
    // Placed from the right edge, independently of what the boxes took.
    const int durationW = std::min(std::max(w - 16, 0), 110);
    layout.duration = {w - 8 - durationW, contentY, durationW, contentHeight};

    const int rulerHeight = std::min(remaining, 18);
    remaining -= rulerHeight;
    layout.ruler = {8, remaining, std::max(w - 16, 0), rulerHeight};

    const int videoH = std::max(remaining - 12, 0);
    layout.video = {6, (remaining - videoH) / 2, std::max(w - 12, 0), videoH};
    return layout;
}

// An area of 800 x 400 at 16:9 would need a height of 450, so the fitted picture is about 711 x
// 400. A zoom of 0.5 gives 480 x 270 whatever the area. The lower limit on the aspect keeps the
// divisions finite.
Rectangle<float> pictureRect(Rectangle<int> area, double aspect, double zoom)
{
    const double a = std::max(aspect, 0.1);
    const double w = area.width, h = area.height;
    double width = 0.0, height = 0.0;
    if (zoom > 0.0) {
        width = zoom * 1920.0 * 0.5;
        height = width / a;
    } else {
        width = w;
        height = w / a;
        if (height > h) {
            height = h;
            width = a * h;
        }
    }
    return {static_cast<float>(area.x + w / 2.0 - width / 2.0),
            static_cast<float>(area.y + h / 2.0 - height / 2.0), static_cast<float>(width),
            static_cast<float>(height)};
}

MonitorBase::MonitorBase(Editor& e) : editor(e)
{
    setOpaque(true);
    zoomBox.addItem(tr("Fit"), 1);
    // Ids run from 2 to 7 in the order of zoomLevels; zoomLevel maps by position, so both lists
    // must change together.
    for (const char* level : {"25%", "50%", "75%", "100%", "150%", "200%"})
        zoomBox.addItem(level, zoomBox.getNumItems() + 1);
    zoomBox.setSelectedId(1, pelorin::dontSendNotification);
    resolutionBox.addItem(tr("Full"), 1);
    resolutionBox.addItem("1/2", 2);
    resolutionBox.addItem("1/4", 3);
    resolutionBox.setSelectedId(1, pelorin::dontSendNotification);
    addAndMakeVisible(timecode);
    addAndMakeVisible(zoomBox);
    addAndMakeVisible(resolutionBox);
    // The handlers are set after the initial selections, since they reach requestFrame, which is
    // pure virtual until the derived class is constructed.
    zoomBox.onChange = [this] {
        resized();
        requestFrame();
        repaint();
    };
    resolutionBox.onChange = [this] { requestFrame(); };
    editor.addListener(this);
}

MonitorBase::~MonitorBase()
{
    editor.removeListener(this);
}

// The returned pointer stays valid as more buttons are added, because the vector holds them by
// unique_ptr. The button gets its bounds at the next resized.
IconButton* MonitorBase::addButton(theme::Icon icon, const std::string& tooltip, std::function<void()> onClick)
{
    buttons.push_back(std::make_unique<IconButton>(icon, tooltip, std::move(onClick)));
    addAndMakeVisible(*buttons.back());
    return buttons.back().get();
}

double MonitorBase::zoomLevel() const
{
    const int index = zoomBox.indexOfItemId(zoomBox.getSelectedId());
    // Index 0 is Fit, so "100%" at index 4 reads zoomLevels[3]; an index out of range counts as
    // Fit.
    return index >= 1 && index <= static_cast<int>(zoomLevels.size()) ? zoomLevels[static_cast<std::size_t>(index - 1)]
                                                                      : 0.0;
}

double MonitorBase::decodeScale() const
{
    switch (resolutionBox.getSelectedId()) {
    case 2: return 1.0;
    case 3: return 0.5;
    default: return 2.0;
    }
}

Rectangle<float> MonitorBase::videoRect()
{
    return pictureRect(videoArea, aspectRatio(), zoomLevel());
}

void MonitorBase::resized()
{
    const MonitorLayout layout = monitorLayout(getWidth(), getHeight(), static_cast<int>(buttons.size()));
    videoArea = layout.video;
    rulerArea = layout.ruler;
    timecode.setBounds(layout.timecode);
    zoomBox.setBounds(layout.zoom);
    resolutionBox.setBounds(layout.resolution);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds(layout.buttonsX + 28 * static_cast<int>(i), layout.buttonsY, 26, layout.buttonHeight);
    // Comes last, so the derived class sees the new video area.
    requestFrame();
}

void MonitorBase::paintFrame(pelorin::Graphics& g)
{
    if (!currentFrame.isValid())
        return;
    g.setImageResamplingQuality(1);
    g.drawImage(currentFrame, videoRect(), {0, 0, currentFrame.getWidth(), currentFrame.getHeight()});
}

void MonitorBase::paint(pelorin::Graphics& g)
{
    // The video area is filled once, black, rather than grey and then black: a shown frame repaints it.
    g.setColour(pelorin::Colour(0xFF1E1E1E));
    const int w = getWidth(), h = getHeight();
    const auto v = videoArea.getIntersection({0, 0, w, h});
    g.fillRect(pelorin::Rectangle<int>(0, 0, w, v.y));
    g.fillRect(pelorin::Rectangle<int>(0, v.y, v.x, v.height));
    g.fillRect(pelorin::Rectangle<int>(v.x + v.width, v.y, w - v.x - v.width, v.height));
    g.fillRect(pelorin::Rectangle<int>(0, v.y + v.height, w, h - v.y - v.height));
    g.setColour(pelorin::Colour(0xFF000000));
    g.fillRect(videoArea);
    g.saveState();
    // A fixed zoom can make the picture larger than the area; the clip cuts it and the overlays at
    // the edges.
    g.reduceClipRegion(videoArea);
    paintFrame(g);
    paintOverlays(g);
    paintBadges(g);
    g.restoreState();
    paintMiniRuler(g);

    const MonitorLayout layout = monitorLayout(getWidth(), getHeight(), static_cast<int>(buttons.size()));
    const double duration = durationFrames();
    // Converting NaN, infinity or a value beyond the 64-bit range to an integer is undefined, so
    // such durations show as 0.
    const auto frames = std::isfinite(duration) && std::abs(duration) < 9.0e18 ? static_cast<std::int64_t>(duration) : 0;
    g.setFont(pelorin::Font::monospaced(12.0f));
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.drawText(formatTimecode(frames, frameRate()), toFloat(layout.duration), pelorin::Justification::right | pelorin::Justification::centredVertically,
               false);
}

void MonitorBase::paintMiniRuler(pelorin::Graphics& g)
{
    const auto r = toFloat(rulerArea);
    const float rx = r.x, ry = r.y, rw = r.width, rh = r.height;
    g.setColour(pelorin::Colour(0xFF151515));
    g.fillRect(r);
    // At least 1, as it divides every position below.
    const double dur = std::max(durationFrames(), 1.0);
    const double in = inFrame(), out = outFrame();
    // A negative point is unset and falls back to the start or the end. With only an out point of
    // 50 in 200 frames, a 400 px ruler gets a strip from 0 to 100 px.
    if (in >= 0.0 || out >= 0.0) {
        const double start = in > 0.0 ? in : 0.0;
        const double end = out >= 0.0 ? out : dur;
        g.setColour(pelorin::Colour(0x40FFFFFF));
        g.fillRect(Rectangle<float>(static_cast<float>(rx + rw * start / dur), ry + rh - 6.0f,
                                    static_cast<float>((end - start) * rw / dur), 6.0f));
    }
    g.setColour(pelorin::Colour(0xFF4A4A4A));
    for (int i = 0; i <= 20; ++i) {
        const float x = rx + static_cast<float>(i) * rw / 20.0f;
        if (i % 5 == 0)
            g.fillRect(Rectangle<float>(x, ry + 2.0f, 1.0f, rh - 4.0f));
        else
            g.fillRect(Rectangle<float>(x, ry + 8.0f, 1.0f, rh - 10.0f));
    }
    const float px = static_cast<float>(rx + rw * (playheadFrame() / dur));
    g.setColour(pelorin::Colour(0xFF2D8CEB));
    g.fillRect(Rectangle<float>(px, ry, 1.5f, rh));
    pelorin::Path triangle;
    triangle.addTriangle({px - 5.0f, ry}, {px + 6.0f, ry}, {px + 0.5f, ry + 7.0f});
    g.fillPath(triangle);
}

void MonitorBase::mouseDown(const pelorin::MouseEvent& e)
{
    // Floored, since a plain cast would turn -0.5 into 0 and count a point just outside as inside.
    const pelorin::Point<int> p {static_cast<int>(std::floor(e.position.x)), static_cast<int>(std::floor(e.position.y))};
    const bool onRuler = p.x >= rulerArea.x && p.x < rulerArea.getRight() && p.y >= rulerArea.y - 4 &&
                         p.y < rulerArea.getBottom() + 4;
    if (onRuler) {
        scrubbing = true;
        // The press itself seeks, by the same path as a drag.
        mouseDrag(e);
        return;
    }
    scrubbing = false;
    if (videoArea.contains(p))
        videoMouseDown(e);
}

void MonitorBase::mouseDrag(const pelorin::MouseEvent& e)
{
    // A press outside both areas also ends up here, so videoMouseDrag can come without a
    // videoMouseDown before it.
    if (!scrubbing) {
        videoMouseDrag(e);
        return;
    }
    const double frac = (static_cast<double>(e.position.x) - rulerArea.x) / std::max(rulerArea.width, 1);
    const double duration = durationFrames();
    // A quarter of the way along 200 frames seeks to 50; past the right end it stops at 199, the
    // last frame. An empty duration gives 0.
    seekFrame(std::clamp(frac * duration, 0.0, std::max(duration - 1.0, 0.0)));
}

void MonitorBase::mouseUp(const pelorin::MouseEvent& e)
{
    if (!scrubbing)
        videoMouseUp(e);
    // Cleared after the test, so the release that ends a scrub does not reach the video hook.
    scrubbing = false;
}

} // namespace lirvo
