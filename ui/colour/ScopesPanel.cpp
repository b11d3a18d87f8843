/*
 * Shows one of four video scopes of the frame under the playhead, chosen by tabs along the top.
 * Resizing, visibility, sequence and playhead changes and tab clicks all end in request(), which
 * snapshots the editor's state and hands a self-contained job to the worker. The job renders a
 * small frame and turns it into a scope picture; the completion stores that in image_ and asks for
 * a repaint. paint() never renders video: it stretches the latest picture over the plot and draws
 * the graticule on top. Both sides take the plot rectangle from scopes::plotArea, so picture size
 * and graticule follow the same layout.
 */
#include "ui/colour/ScopesPanel.h"

#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "render/gpu/AnyCompositor.h"
#include "ui/colour/ScopeImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace lirvo {

namespace {

// Horizontal layout and texts of one scope. Margins are measured from the panel's edges, so the
// plot takes whatever the panel size leaves over.
struct ModeLayout {
    const char* tab;
    float tabX;
    float plotLeft;
    float rightMargin;
    float bottomMargin;
    const char* caption;
};

// Indexed by mode, so the order must match ScopeMode. Tabs start 92 apart and are 88 wide, leaving
// gaps of 4.
constexpr std::array<ModeLayout, 4> kModes{{
    {"Waveform", 6, 38, 12, 10, "Luma \u00b7 Rec.709 \u00b7 IRE"},
    {"RGB Parade", 98, 38, 12, 10, "RGB \u00b7 IRE"},
    {"Vectorscope", 190, 12, 12, 12, "Cb / Cr \u00b7 Rec.709 \u00b7 75% / 100%"},
    {"Histogram", 282, 12, 12, 24, "RGB + Luma \u00b7 8-bit"},
}};

constexpr float kTabWidth = 88.0f;
constexpr float kPlotTop = 36.0f;

// Out-of-range modes are clamped rather than rejected: -1 gives the waveform's layout and 7 the
// histogram's.
const ModeLayout& layoutOf(int mode) { return kModes[std::size_t(std::clamp(mode, 0, 3))]; }

void paintWaveformGraticule(pelorin::Graphics& g, pelorin::Rectangle<float> plot, bool parade)
{
    g.setFont(pelorin::Font(9.5f, pelorin::Font::plain));
    const int step = scopes::waveformLabelStep(plot.height);
    for (int level = 0; level <= 100; level += 10) {
        // Treats the plot as 256 rows and aims at row centres: level 100 lies 0.5/256 of the
        // height below the top, level 50 exactly halfway, level 0 at 255.5/256. Without the half
        // row the lines would drift off the trace.
        const float y = plot.y + plot.height * ((1.0f - float(level) / 100.0f) * 255.0f + 0.5f) / 256.0f;
        const bool major = level == 0 || level == 50 || level == 100;
        g.setColour(pelorin::Colour(major ? 0x42FFFFFFu : 0x20FFFFFFu));
        g.fillRect(pelorin::Rectangle<float>{plot.x, y - 0.5f, plot.width, 1.0f});
        // Lines are drawn for all eleven levels, but labels thin out on low plots: a step of 20
        // labels 0, 20, 40 and so on, skipping 50, while a step of 50 labels 0, 50 and 100.
        if (level % step == 0) {
            g.setColour(pelorin::Colour(major ? 0xFFC4C8D0u : 0xFF8A8F99u));
            g.drawText(std::to_string(level), {0.0f, y - 7.0f, plot.x - 6.0f, 14.0f},
                       pelorin::Justification::right | pelorin::Justification::centredVertically, false);
        }
    }
    if (!parade)
        return;
    g.setFont(pelorin::Font(10.0f, pelorin::Font::bold));
    const float third = plot.width / 3.0f;
    constexpr std::array<const char*, 3> letters{"R", "G", "B"};
    constexpr std::array<std::uint32_t, 3> colours{0xFFFF5A52, 0xFF58E868, 0xFF5C8CFF};
    for (int k = 0; k < 3; ++k) {
        // Only the inner borders get a divider: a plot 300 wide has them at 100 and 200, with
        // badges starting at 6, 106 and 206.
        if (k > 0) {
            g.setColour(pelorin::Colour(0x42FFFFFF));
            g.fillRect(pelorin::Rectangle<float>{plot.x + float(k) * third - 0.5f, plot.y, 1.0f, plot.height});
        }
        const pelorin::Rectangle<float> badge{plot.x + float(k) * third + 6.0f, plot.y + 6.0f, 16.0f, 14.0f};
        g.setColour(pelorin::Colour(0xC0101012));
        g.fillRoundedRectangle(badge, 3.0f);
        g.setColour(pelorin::Colour(colours[std::size_t(k)]));
        g.drawText(letters[std::size_t(k)], badge, pelorin::Justification::centred, false);
    }
}

void paintVectorscopeGraticule(pelorin::Graphics& g, pelorin::Rectangle<float> plot)
{
    // The scope is a square of the shorter side, centred in the plot, so circles stay round when
    // the panel is wide or tall.
    const float s = std::min(plot.width, plot.height);
    const float cx = plot.x + plot.width / 2.0f;
    const float cy = plot.y + plot.height / 2.0f;
    const float r = s / 2.0f - 3.0f;
    constexpr double tau = 2.0 * std::numbers::pi;
    // The hue ring is 180 straight strokes of 2 degrees, each coloured for its middle angle. Sines
    // are subtracted because screen y grows downwards while +Cr points up.
    for (int i = 0; i < 180; ++i) {
        const double a0 = tau * i / 180.0;
        const double a1 = tau * (i + 1) / 180.0;
        const double mid = (a0 + a1) / 2.0;
        g.setColour(hueColour(float(std::cos(mid)), float(std::sin(mid))).withAlpha(0.9f));
        g.drawLine(cx + r * float(std::cos(a0)), cy - r * float(std::sin(a0)), cx + r * float(std::cos(a1)),
                   cy - r * float(std::sin(a1)), 3.0f);
    }
    g.setColour(pelorin::Colour(0x20FFFFFF));
    for (float c : {0.125f, 0.25f, 0.375f}) {
        // Rings scale with the square: with s = 224 the radii are 25, 50 and 75, inside the hue
        // ring at 109.
        const float radius = s * c / 1.12f;
        g.drawEllipse({cx - radius, cy - radius, 2 * radius, 2 * radius}, 1.0f);
    }
    g.drawLine(cx - r + 4, cy, cx + r - 4, cy, 1.0f);
    g.drawLine(cx, cy - r + 4, cx, cy + r - 4, 1.0f);
    g.setColour(pelorin::Colour(0xA0F0B890));
    // The two factors form a unit vector about 123 degrees anticlockwise from +Cb, so the line
    // runs up and left and stops 4 short of the ring's radius.
    g.drawLine(cx, cy, cx + -0.544639f * (r - 4), cy - 0.838671f * (r - 4), 1.0f);

    struct Target {
        const char* name;
        float r, g, b;
    };
    constexpr std::array<Target, 6> targets{{{"R", 1, 0, 0}, {"Mg", 1, 0, 1}, {"B", 0, 0, 1}, {"Cy", 0, 1, 1},
                                             {"G", 0, 1, 0}, {"Yl", 1, 1, 0}}};
    g.setFont(pelorin::Font(10.0f, pelorin::Font::bold));
    // Maps 0..1 onto the centred square; 0.5, 0.5 lands on cx, cy. Here y is added, not subtracted
    // as for the ring, so the point's y must already grow downwards.
    auto toPixels = [&](pelorin::Point<float> p) {
        return pelorin::Point<float>{cx - s / 2 + p.x * s, cy - s / 2 + p.y * s};
    };
    for (const Target& t : targets) {
        const auto colour = pelorin::Colour::fromFloatRGBA(0.25f + 0.75f * t.r, 0.25f + 0.75f * t.g, 0.25f + 0.75f * t.b, 1.0f);
        const auto p75 = toPixels(chromaPoint(0.75f * t.r, 0.75f * t.g, 0.75f * t.b));
        const auto p100 = toPixels(chromaPoint(t.r, t.g, t.b));
        g.setColour(colour);
        g.drawRect({p75.x - 5.5f, p75.y - 5.5f, 11.0f, 11.0f}, 1.2f);
        g.setColour(colour.withAlpha(0.7f));
        g.drawRect({p100.x - 3.0f, p100.y - 3.0f, 6.0f, 6.0f}, 1.0f);
        const float dx = p75.x - cx;
        const float dy = p75.y - cy;
        // The floor of 1 keeps the divisions below defined if a target falls on the centre.
        const float length = std::max(std::hypot(dx, dy), 1.0f);
        // Moves the label 17 pixels from the 75% box towards the centre, clear of the box and of
        // the 100% mark further out.
        const float ax = p75.x - 17.0f * dx / length;
        const float ay = p75.y - 17.0f * dy / length;
        g.setColour(colour);
        g.drawText(t.name, {ax - 12.0f, ay - 7.0f, 24.0f, 14.0f}, pelorin::Justification::centred, false);
    }
}

void paintHistogramGraticule(pelorin::Graphics& g, pelorin::Rectangle<float> plot)
{
    g.setFont(pelorin::Font(9.5f, pelorin::Font::plain));
    for (int level : {0, 64, 128, 191, 255}) {
        // Level 0 sits on the plot's left edge and 255 one pixel before its right edge; in a plot
        // 256 wide, x is simply the level.
        const float x = plot.x + (plot.width - 1.0f) * float(level) / 255.0f;
        const bool edge = level == 0 || level == 255;
        g.setColour(pelorin::Colour(edge ? 0x42FFFFFFu : 0x20FFFFFFu));
        g.fillRect(pelorin::Rectangle<float>{x - 0.5f, plot.y, 1.0f, plot.height});
        const bool bright = edge || level == 128;
        g.setColour(pelorin::Colour(bright ? 0xFFC4C8D0u : 0xFF8A8F99u));
        const float top = plot.y + plot.height + 4.0f;
        // The end labels are anchored inwards: centred, their 40-wide boxes would reach past the
        // 12-pixel side margins.
        if (level == 0)
            g.drawText("0", {x, top, 40.0f, 14.0f}, pelorin::Justification::left | pelorin::Justification::centredVertically, false);
        else if (level == 255)
            g.drawText("255", {x - 40.0f, top, 40.0f, 14.0f},
                       pelorin::Justification::right | pelorin::Justification::centredVertically, false);
        else
            g.drawText(std::to_string(level), {x - 20.0f, top, 40.0f, 14.0f}, pelorin::Justification::centred, false);
    }
    g.setColour(pelorin::Colour(0x20FFFFFF));
    for (int k = 1; k <= 3; ++k)
        g.fillRect(pelorin::Rectangle<float>{plot.x, plot.y + plot.height * float(k) / 4.0f - 0.5f, plot.width, 1.0f});
}

} // namespace

namespace scopes {

pelorin::Rectangle<float> tabBox(int mode) { return {layoutOf(mode).tabX, 4.0f, kTabWidth, 20.0f}; }

// Edges are half-open and must agree with tabBox: x = 6 up to but not including 94 is tab 0, 94 to
// 98 is a gap and gives -1, and 98 starts tab 1.
int tabAt(float x, float y)
{
    for (int mode = 0; mode < 4; ++mode) {
        const float left = kModes[std::size_t(mode)].tabX;
        if (x >= left && x < left + kTabWidth && y >= 4.0f && y < 24.0f)
            return mode;
    }
    return -1;
}

// A 400 x 300 panel in waveform mode gives 350 x 254 at 38, 36. Small panels can give negative
// sizes, so callers check first.
pelorin::Rectangle<float> plotArea(int mode, float w, float h)
{
    const ModeLayout& m = layoutOf(mode);
    return {m.plotLeft, kPlotTop, w - m.plotLeft - m.rightMargin, h - kPlotTop - m.bottomMargin};
}

// The caption starts at 382, right of the last tab's end at 370, and needs more than 150 beyond
// that, so a panel 532 wide still hides it.
bool captionShown(float panelWidth) { return panelWidth - 382.0f > 150.0f; }

int waveformLabelStep(float plotHeight) { return plotHeight >= 150.0f ? 10 : plotHeight >= 80.0f ? 20 : 50; }

} // namespace scopes

ScopesPanel::ScopesPanel(Editor& editor) : editor_(editor), worker_(std::make_unique<FrameWorker>())
{
    setOpaque(true);
    editor_.addListener(this);
}

ScopesPanel::~ScopesPanel()
{
    editor_.removeListener(this);
    image_ = {};
    // Gives up only the panel's share; a job still held by the worker keeps the compositor alive
    // through its own captured pointer.
    compositor_.reset();
    // Joins the thread; a completion posted but not yet run is dropped by the worker.
    worker_.reset();
}

bool ScopesPanel::compositorUsesGpu() const { return compositor_ != nullptr && compositor_->usesGpu(); }

void ScopesPanel::request()
{
    // The minimum size keeps the plot positive in all modes: at 80 x 88 the waveform's is 30 x 42
    // and the histogram's 56 x 28.
    if (!isShowing() || getWidth() < 80 || getHeight() < 88)
        return;
    // Created on the first request that gets this far, so preferGpu_ counts only up to then and
    // compositorUsesGpu() is false before it.
    if (compositor_ == nullptr)
        compositor_ = std::make_shared<AnyCompositor>(editor_.mediaPool, preferGpu_);
    auto sequence = editor_.sequenceSnapshot();
    auto sequences = editor_.sequencesSnapshot();
    const std::int64_t frame = editor_.playhead;
    const int mode = mode_;
    const auto plot = scopes::plotArea(mode, float(getWidth()), float(getHeight()));
    // Two picture pixels per plot unit each way, keeping traces sharp on dense displays.
    const int pictureWidth = int(2.0f * plot.width);
    const int pictureHeight = int(2.0f * plot.height);
    lastRequest_ = {0, 0, pictureWidth, pictureHeight};
    // Captures copies and not the panel, so the job reads no member that the panel may change
    // meanwhile.
    auto job = [compositor = compositor_, sequence, sequences, frame, mode, pictureWidth, pictureHeight,
                hook = renderHook_]() -> pelorin::Image {
        if (hook)
            hook();
        compositor->setSequences(sequences);
        // The model keeps sequence sizes from 1 up, so the division is safe.
        const int width = std::min(sequence->width, 640);
        // A 1920 x 1080 sequence renders at 640 x 360, and one narrower than 640 keeps its size.
        // The product is 64-bit so that it cannot overflow, and very flat sequences that round to
        // 0 become 1 high.
        int height = int(std::int64_t(width) * sequence->height / sequence->width);
        if (height < 2)
            height = 1;
        // The program monitor's preview settings: quality 0, opaque canvas.
        const pelorin::Image picture = compositor->render(*sequence, frame, width, height, FrameRequest{0, 1, 0});
        return makeScopeImage(mode, picture, pictureWidth, pictureHeight);
    };
    worker_->request(std::move(job), [this, mode](pelorin::Image picture) {
        // A picture of the scope the user has left would sit under the wrong graticule.
        if (mode != mode_)
            return;
        image_ = std::move(picture);
        repaint();
    });
}

void ScopesPanel::mouseDown(const pelorin::MouseEvent& e)
{
    const int tab = scopes::tabAt(e.position.x, e.position.y);
    if (tab < 0)
        return;
    mode_ = tab;
    // The old picture belongs to the previous scope, so the plot stays plain until the new one
    // arrives.
    image_ = {};
    repaint();
    request();
}

void ScopesPanel::paint(pelorin::Graphics& g)
{
    const float w = float(getWidth());
    const float h = float(getHeight());
    g.fillAll(pelorin::Colour(0xFF1E1E1E));
    for (int mode = 0; mode < 4; ++mode) {
        const bool active = mode == mode_;
        const auto box = scopes::tabBox(mode);
        g.setColour(pelorin::Colour(active ? 0xFF3A3A3Au : 0xFF262626u));
        g.fillRoundedRectangle(box, 3.0f);
        g.setFont(pelorin::Font(11.0f, active ? pelorin::Font::bold : pelorin::Font::plain));
        g.setColour(pelorin::Colour(active ? 0xFFC8C8C8u : 0xFF8A8A8Au));
        g.drawText(tr(kModes[std::size_t(mode)].tab), box, pelorin::Justification::centred, false);
    }
    if (scopes::captionShown(w)) {
        g.setFont(pelorin::Font(10.0f, pelorin::Font::plain));
        g.setColour(pelorin::Colour(0xFF8A8F99));
        g.drawText(layoutOf(mode_).caption, {382.0f, 4.0f, w - 394.0f, 20.0f},
                   pelorin::Justification::right | pelorin::Justification::centredVertically, true);
    }
    const auto plot = scopes::plotArea(mode_, w, h);
    // Also catches the negative sizes of a tiny panel, where only tabs and perhaps the caption are
    // drawn.
    if (plot.width < 8.0f || plot.height < 8.0f)
        return;
    // Same colour as an empty scope picture, so a picture arriving causes no change of background.
    g.setColour(pelorin::Colour(0xFF0B0B0D));
    g.fillRect(plot);
    if (image_.isValid())
        g.drawImage(image_, plot, {0, 0, image_.getWidth(), image_.getHeight()});
    if (mode_ <= 1)
        paintWaveformGraticule(g, plot, mode_ == 1);
    else if (mode_ == 2)
        paintVectorscopeGraticule(g, plot);
    else
        paintHistogramGraticule(g, plot);
    g.setColour(pelorin::Colour(0xFF2B2D33));
    // The 35.5 is kPlotTop less half a pixel and has to move with it.
    g.drawRect({plot.x - 0.5f, 35.5f, plot.width + 1.0f, plot.height + 1.0f}, 1.0f);
}

// The picture size depends on the panel's; until the new one arrives, paint() stretches the old
// one to fit.
void ScopesPanel::resized() { request(); }
// Requests made while hidden are dropped, so becoming visible has to ask again.
void ScopesPanel::visibilityChanged() { request(); }
void ScopesPanel::sequenceChanged() { request(); }
void ScopesPanel::playheadMoved() { request(); }

} // namespace lirvo
