/*
 * Shows the edited sequence at the playhead and measures how well playback keeps up. Editor
 * notifications such as a playhead move lead to requestFrame, which takes snapshots, chooses
 * between the angle grid, a two-up, a cached picture and a plain render, and posts a job to the
 * worker; the completion then counts or installs the result. Jobs hold shared pointers and copies,
 * while completions use the monitor itself, so the worker has to go before the state they touch.
 * Playhead moves raise the expected count and arriving pictures the shown count; their difference
 * feeds the dropped badge and the log lines. What the presenter and the render statistics share
 * between threads sits behind mutexes or atomics.
 */
#include "ui/monitors/ProgramMonitor.h"

#include "base/Log.h"
#include "editor/Editor.h"
#include "media/RenderCache.h"
#include "model/io/OutputPath.h"
#include "model/io/Translate.h"
#include "model/records/Timecode.h"
#include "pelorin/core/Time.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "renderlist/RenderList.h"
#include "ui/dialogs/DialogFrame.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace lirvo {

using pelorin::Colour;
using pelorin::Image;
using pelorin::Rectangle;

namespace {

// Monotonic, so a change of the system's wall clock cannot stretch or cut the presenter's
// one-second report window.
std::int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A double turned into an int, truncated toward zero; NaN gives 0 and values beyond the range its ends.
int toInt(double v)
{
    // NaN would fail both range checks below and reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // Casting a double outside int's range is undefined, so both ends are caught before the cast.
    // INT_MAX and INT_MIN are exact as doubles, so the comparisons do not round.
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Clamping b to 32 bits first keeps the 64-bit sum from overflowing, whatever b is. With a =
// 2147483647 and b = 5 the result stays 2147483647.
std::int32_t saturatedAdd(std::int32_t a, std::int64_t b)
{
    const std::int64_t sum = static_cast<std::int64_t>(a) + std::clamp<std::int64_t>(b, INT32_MIN, INT32_MAX);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

// The subtraction runs in 64 bits, so INT32_MIN minus 1 is clamped to INT32_MIN instead of
// overflowing.
std::int32_t saturatedDifference(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(a) - b, INT32_MIN, INT32_MAX));
}

using Clock = std::chrono::steady_clock;

// Whole microseconds, truncated: 1999 ns give 1.
std::int64_t microsBetween(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
}

// Shared by the renders made for display; exportFrame passes a request of its own.
constexpr FrameRequest pictureRequest {0, 1, 0};

} // namespace

// An index beyond the list goes to the nearest display: with two displays, 5 picks the second and
// -1 the first.
Rectangle<int> fullscreenBounds(const std::vector<pelorin::Display>& displays, int index)
{
    // This also protects the clamp below, whose upper bound would be -1 for an empty list, less
    // than its lower bound, which std::clamp does not allow.
    if (displays.empty())
        return {0, 0, 1280, 720};
    return displays[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(displays.size()) - 1))].totalArea;
}

// Replaces the slash and control characters of the sequence name, so "Cut 1/2" becomes "Cut 1_2"
// and cannot be read as a folder. The timecode is added after the replacement and goes in as
// formatTimecode returns it.
std::string exportFrameName(const std::string& sequenceName, std::int64_t frame, double fps)
{
    std::string name = sequenceName;
    // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
    // compare below 0x20 and turn accented letters into underscores.
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    return fmt::format("{} {}.png", name, formatTimecode(frame, fps));
}

// ---------------------------------------------------------------------------------------------------------
// Presenter and render statistics

ProgramMonitor::Presenter::Presenter()
    : statsEnabled(std::getenv("LIRVO_STATS") != nullptr), clock(steadyNanos)
{
    // The first report window starts at construction. Statistics are on when LIRVO_STATS exists at
    // all, whatever its value.
    lastReport = clock();
}

// The serial rises under the same lock as the texture changes, so render can tell a new frame from
// a redraw of the old one without comparing textures.
void ProgramMonitor::Presenter::setFrame(std::shared_ptr<pelorin::metal::Texture> frame)
{
    std::lock_guard lock(mutex);
    texture = std::move(frame);
    ++frameSerial;
}

// Copies the shared state under the lock and does the reporting and drawing after releasing it, so
// a thread calling setFrame does not wait for output. The copied pointer keeps the texture alive
// if setFrame replaces it during the draw.
void ProgramMonitor::Presenter::render()
{
    std::shared_ptr<pelorin::metal::Texture> shown;
    Image shownOverlay;
    std::string line;
    {
        std::lock_guard lock(mutex);
        shown = texture;
        shownOverlay = overlay;
        if (statsEnabled) {
            draws = draws < INT32_MAX ? draws + 1 : draws;
            // Frames replaced before they were drawn count once: a serial that went from 4 to 7
            // between two draws adds 1. A draw with an unchanged serial adds to draws alone.
            if (frameSerial != lastDrawnSerial && newFrames < INT32_MAX)
                ++newFrames;
            lastDrawnSerial = frameSerial;
            const std::int64_t now = clock();
            // The window is checked on a draw, so it closes at the first draw at least a second
            // after the last report; while nothing is drawn, nothing is reported.
            if (now - lastReport >= 1'000'000'000) {
                line = fmt::format("presenter: {} yeni kare / {} cizim (1 sn)", newFrames, draws);
                newFrames = 0;
                draws = 0;
                lastReport = now;
            }
        }
    }
    if (!line.empty()) {
        // The hook runs with the mutex released, so it may call back into the presenter.
        if (report)
            report(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }
    // Without a native layer there is no drawable: the texture and the overlay have nowhere to go.
    if (shown == nullptr || shown->isEmpty())
        return;
    pelorin::metal::MetalRenderer context(*shown);
    pelorin::Graphics g(context);
    g.fillAll(Colour(0xFF000000));
}

// Runs inside the worker's jobs while the monitor reads and clears the same counters, hence the
// atomics. A blank render also counts as rendered, and its time goes into the total.
void ProgramMonitor::RenderStats::account(std::int64_t micros, bool wasBlank, AnyCompositor& job)
{
    rendered.fetch_add(1);
    if (wasBlank)
        blank.fetch_add(1);
    totalMicros.fetch_add(micros);
    // A failed exchange reloads seen, so the loop ends once the stored maximum is no smaller than
    // micros. With micros 1200 and seen 900, another thread storing 1500 makes the exchange fail,
    // seen becomes 1500 and the larger value stays.
    std::int64_t seen = maxMicros.load();
    while (seen < micros && !maxMicros.compare_exchange_weak(seen, micros)) {
    }
    captureReaders(job);
}

// logPlaybackStats raises the request and a later job answers it here, so the compositor is asked
// for its text from the job that has just used it. The exchange lets one request produce one
// capture.
void ProgramMonitor::RenderStats::captureReaders(AnyCompositor& job)
{
    if (!readersRequested.exchange(false))
        return;
    // The text is built before the lock is taken, so a log line being written does not wait for
    // it.
    std::string text = job.statsText();
    std::lock_guard lock(mutex);
    readers = std::move(text);
}

// Clears the counters alone; the readers text and a pending request for it carry over into the new
// interval.
void ProgramMonitor::RenderStats::reset()
{
    rendered.store(0);
    blank.store(0);
    maxMicros.store(0);
    totalMicros.store(0);
}

// ---------------------------------------------------------------------------------------------------------
// Construction

ProgramMonitor::ProgramMonitor(Editor& e)
    : MonitorBase(e), presenter(std::make_shared<Presenter>()), view(std::make_unique<pelorin::metal::MetalView>()),
      worker(std::make_unique<FrameWorker>()),
      compositor(std::make_shared<AnyCompositor>(e.mediaPool, static_cast<bool>(e.useGpu))),
      stats(std::make_shared<RenderStats>())
{
    // The view gets a plain pointer while presenter keeps the ownership; the destructor therefore
    // detaches and destroys the view explicitly.
    view->setRenderer(presenter.get());
    // Gaining or losing the native layer changes what hasLayer answers, and with it how frames and
    // overlays reach the screen, so both are made anew. The key is cleared because it does not
    // contain the layer state and could otherwise match the old overlay.
    view->onAttachedChanged = [this](bool) {
        overlayKey.clear();
        updateOverlay(false);
        requestFrame();
        repaint();
    };
    addChildComponent(*view, 0);
    view->toFront(false);
    view->paintFallback = [this](pelorin::Graphics& g) {
        g.fillAll(Colour(0xFF000000));
        // The paint methods work in the monitor's coordinates and the view in its own: with
        // videoArea starting at (10, 40), the point (10, 40) lands on the view's (0, 0).
        g.addTransform(pelorin::AffineTransform::translation(static_cast<float>(-videoArea.x),
                                                             static_cast<float>(-videoArea.y)));
        paintFrame(g);
        paintOverlays(g);
        paintBadges(g);
    };

    // Buttons that change the editor's state get their lit state back through its notifications.
    // Safe margins and the multi-camera view belong to the monitor, so their buttons update
    // themselves at once.
    addButton(theme::Icon::marker, tr("Add Marker (M)"), [this] { editor.addMarker(); });
    addButton(theme::Icon::markIn, tr("Mark In (I)"), [this] { editor.markIn(); });
    addButton(theme::Icon::markOut, tr("Mark Out (O)"), [this] { editor.markOut(); });
    addButton(theme::Icon::goToIn, tr("Go to In (Shift+I)"), [this] {
        // A negative in point means none is set, and the button then does nothing; the same holds
        // for the out point below.
        if (editor.sequence.in >= 0)
            editor.setPlayhead(editor.sequence.in);
    });
    addButton(theme::Icon::stepBack, tr("Step Back 1 Frame (Left)"), [this] { editor.stepFrames(-1); });
    playButton = addButton(theme::Icon::play, tr("Play-Stop Toggle (Space)"), [this] { editor.play(); });
    addButton(theme::Icon::stepForward, tr("Step Forward 1 Frame (Right)"), [this] { editor.stepFrames(1); });
    addButton(theme::Icon::goToOut, tr("Go to Out (Shift+O)"), [this] {
        // The out point is exclusive: with out at 100, the last frame inside the range is 99.
        if (editor.sequence.out >= 0)
            editor.setPlayhead(editor.sequence.out - 1);
    });
    addButton(theme::Icon::lift, tr("Lift (;)"), [this] { editor.liftOrExtract(false); });
    addButton(theme::Icon::extract, tr("Extract (')"), [this] { editor.liftOrExtract(true); });
    addButton(theme::Icon::camera, tr("Export Frame (Shift+E)"), [this] { exportFrame(); });
    loopButton = addButton(theme::Icon::loop, tr("Loop Playback (In / Out or the whole sequence)"),
                           [this] { editor.setLoopPlayback(!editor.loopPlayback); });
    safeMarginsButton = addButton(theme::Icon::safeMargins, tr("Safe Margins"), [this] {
        safeMargins = !safeMargins;
        safeMarginsButton->active = safeMargins;
        safeMarginsButton->repaint();
        updateOverlay(true);
        repaint();
    });
    proxiesButton = addButton(theme::Icon::film, tr("Toggle Proxies"),
                              [this] { editor.setProxiesEnabled(!editor.useProxies); });
    multicamButton = addButton(theme::Icon::gridView, tr("Multi-Camera View"), [this] {
        multicamView = !multicamView;
        multicamButton->active = multicamView;
        multicamButton->repaint();
        monitorModeChanged();
    });
    // The notifications tell of changes only, so the starting state of both toggles is read here.
    loopButton->active = editor.loopPlayback;
    proxiesButton->active = editor.useProxies;

    timecode.onChange = [this](std::int64_t frame) { editor.setPlayhead(frame); };
    timecode.setFrame(editor.playhead, frameRate());
}

ProgramMonitor::~ProgramMonitor()
{
    // Closed by hand, because closeFullscreen would also request a new frame from a monitor that
    // is going away.
    if (fullscreen != nullptr) {
        fullscreen->removeFromDesktop();
        fullscreen.reset();
    }
    view->detach();
    // Drops the monitor's own reference; a grid job still running holds another and can finish
    // with it.
    multicamCompositor.reset();
    // The worker joins its thread and drops what is pending before the view and presenter go.
    worker.reset();
    view.reset();
}

// ---------------------------------------------------------------------------------------------------------
// What the base asks

double ProgramMonitor::aspectRatio()
{
    const auto& s = editor.sequence;
    // A sequence without a height falls back to 16:9 instead of dividing by zero. A width of 0
    // gives 0, so renderSize raises the ratio to at least 0.1 before dividing by it.
    return s.height > 0 ? static_cast<double>(s.width) / s.height : 16.0 / 9.0;
}

double ProgramMonitor::durationFrames()
{
    return static_cast<double>(editor.sequence.duration());
}

double ProgramMonitor::playheadFrame() { return static_cast<double>(editor.playhead); }

void ProgramMonitor::seekFrame(double frame)
{
    // Playback stops before the scrub, so the engine does not carry the playhead on from the place
    // the user picked.
    editor.stop();
    // 9.0e18 lies just inside the 64-bit range of about 9.22e18, so the cast is defined for
    // infinities too. NaN passes through std::clamp unchanged and is therefore turned into 0
    // first.
    const double limited = std::clamp(std::isnan(frame) ? 0.0 : frame, -9.0e18, 9.0e18);
    editor.scrubTo(static_cast<std::int64_t>(limited));
}

double ProgramMonitor::inFrame() { return static_cast<double>(editor.sequence.in); }
double ProgramMonitor::outFrame() { return static_cast<double>(editor.sequence.out); }
double ProgramMonitor::frameRate() { return editor.sequence.fps; }

// The toggle alone does not show the grid: without a multi-camera clip under the playhead the
// ordinary picture stays. The answer can thus change with each playhead move.
bool ProgramMonitor::isMulticamGridShown() const
{
    return multicamView && editor.multicamClipAtPlayhead() != nullptr;
}

// The engine also plays the source; that must not count frames or change the play button here.
bool ProgramMonitor::sequencePlays() const { return editor.engine.isPlaying() && !editor.sourcePlaying; }

// The testing flag stands in for a native layer, so the texture path can be taken without one.
bool ProgramMonitor::hasLayer() const { return layerForTesting || view->hasNativeLayer(); }

// A trim preview holds the two-up even during playback. The comparison view holds it only while
// stopped and with a reference frame set, a negative one meaning none.
bool ProgramMonitor::twoUpHolds() const
{
    return editor.trimPreview.active ||
           (editor.comparisonView && editor.referenceFrame >= 0 && !editor.engine.isPlaying());
}

// Shown can briefly run ahead of expected; 10 expected and 11 shown give 0 rather than -1.
std::int32_t ProgramMonitor::droppedFrames() const
{
    return std::max(0, saturatedDifference(expectedFrames, shownFrames));
}

// ---------------------------------------------------------------------------------------------------------
// Overlays and badges

void ProgramMonitor::paintBadges(pelorin::Graphics& g)
{
    // Positions here are the monitor's own; paintFallback and updateOverlay both shift the origin
    // by videoArea before calling.
    const auto v = toFloat(videoArea);
    const float vx = v.x, vy = v.y, vw = v.width, vh = v.height;
    const pelorin::Font bold(10.0f, pelorin::Font::bold);
    g.setFont(bold);

    const bool gpu = compositor->usesGpu();
    std::string rendererText;
    if (!gpu)
        rendererText = tr("Software");
    else if (hasLayer())
        rendererText = "GPU Metal";
    else if (GpuCompositor::apiName() == "Metal")
        rendererText = tr("GPU (readback)");
    else
        rendererText = "GPU OpenGL";
    // 58 px holds the shorter names; a longer one widens the badge leftwards rather than being cut.
    const float badgeWidth = std::max(58.0f, bold.getStringWidth(rendererText) + 8.0f);
    // The right edge stays 6 px inside the video area whatever the width: a text 70 px wide gives
    // a badge of 78 px that grows to the left.
    const Rectangle<float> renderer(vx + vw - 6 - badgeWidth, vy + 6, badgeWidth, 16);
    g.setColour(Colour(0xA0000000));
    g.fillRoundedRectangle(renderer, 3.0f);
    g.setColour(Colour(gpu ? 0xFF5AD17A : 0xFFE0B050));
    g.drawText(rendererText, renderer, pelorin::Justification::centred, false);

    // The count stays readable after playback stops, because expectedFrames keeps its value until
    // the next interval sets it to 0.
    if (editor.showDroppedFrames && (editor.engine.isPlaying() || expectedFrames > 0)) {
        const std::int32_t dropped = droppedFrames();
        const float x = vx + 8, y = vy + vh - 24;
        g.setColour(Colour(0xA0000000));
        g.fillRoundedRectangle(Rectangle<float>(x, y, 104, 16), 3.0f);
        g.setColour(Colour(dropped == 0 ? 0xFF5AD17A : 0xFFE8C020));
        g.fillEllipse(Rectangle<float>(x + 5, y + 4, 8, 8));
        g.setColour(Colour(0xFFC8C8C8));
        g.setFont(pelorin::Font(10.0f, pelorin::Font::plain));
        g.drawText(trFormat("Dropped: {}", dropped), Rectangle<float>(x + 18, y, 84, 16),
                   pelorin::Justification::left | pelorin::Justification::centredVertically, false);
    }

    const VoiceRecorder* recorder = editor.voiceRecorder();
    if (recorder != nullptr && recorder->isRecording()) {
        const float x = vx + 8, y = vy + 6;
        g.setColour(Colour(0xC0000000));
        g.fillRoundedRectangle(Rectangle<float>(x, y, 120, 18), 3.0f);
        g.setColour(Colour(0xFFFF3B30));
        g.fillEllipse(Rectangle<float>(x + 6, y + 5, 8, 8));
        g.setFont(pelorin::Font(10.5f, pelorin::Font::bold));
        g.drawText("REC", Rectangle<float>(x + 18, y, 30, 18),
                   pelorin::Justification::left | pelorin::Justification::centredVertically, false);
        // std::clamp hands NaN back, since its comparisons are all false, so NaN is treated as
        // silence first. A level of 0.5 then fills 31 of the meter's 62 px.
        const float peak = recorder->inputPeak();
        const float level = std::isnan(peak) ? 0.0f : std::clamp(peak, 0.0f, 1.0f);
        g.setColour(Colour(0xFF333333));
        g.fillRect(Rectangle<float>(x + 50, y + 7, 62, 4));
        g.setColour(Colour(level > 0.9f ? 0xFFFF3B30 : 0xFF4CD964));
        g.fillRect(Rectangle<float>(x + 50, y + 7, level * 62, 4));
    }
}

// Describes the overlay's inputs in a text key and redraws the image only if the key differs from
// the last one or force is set. A new input for paintOverlays or paintBadges has to enter the key
// too, or a change of it stays unseen until something else changes. Without a layer the overlays
// are painted directly, and no image is needed.
void ProgramMonitor::updateOverlay(bool force)
{
    if (!hasLayer())
        return;
    const bool playing = editor.engine.isPlaying();
    std::string key = fmt::format("{}x{}|{}|{}|{}|{}|{}|{}", videoArea.width, videoArea.height, playing,
                                  zoomBox.getSelectedId(), compositor->usesGpu(), safeMargins,
                                  editor.isRecordingVoiceover(), droppedFrames());
    // Handle positions are part of the key, so a drag or an animated transform redraws the overlay
    // as they move. With the pen tool they are left out.
    const TransformHandles handles = transformHandles();
    if (handles.valid && editor.tool != static_cast<std::int32_t>(EditTool::pen))
        for (const auto& p : handles.points)
            key += fmt::format("|{},{}", p.x, p.y);
    if (drawingShape)
        key += fmt::format("|shape{},{},{},{},{}", shapeAnchor.x, shapeAnchor.y, shapeCurrent.x, shapeCurrent.y,
                           editor.tool);
    key += maskOverlayKey();
    if (!force && key == overlayKey)
        return;
    overlayKey = std::move(key);
    // The image is made in physical pixels: a 640 by 360 area at scale 2 gives 1280 by 720. The
    // lower limits keep the image at least one pixel in size when the area is empty.
    const double s = std::max(static_cast<double>(view->getContentsScale()), 1.0);
    Image image(Image::ARGB, std::max(1, toInt(std::round(videoArea.width * s))),
                std::max(1, toInt(std::round(videoArea.height * s))));
    {
        // The inner scope ends the drawing context before the image is moved to the presenter.
        pelorin::Graphics g(image);
        const auto scale = static_cast<float>(s);
        // Shift first, then scale: a point 10 px right of the area's left edge becomes 10 and then
        // 20 at scale 2. In the other order the offset would not be scaled along with the point.
        g.addTransform(pelorin::AffineTransform::translation(static_cast<float>(-videoArea.x),
                                                             static_cast<float>(-videoArea.y))
                           .followedBy(pelorin::AffineTransform(scale, 0, 0, 0, scale, 0)));
        paintOverlays(g);
        paintBadges(g);
    }
    {
        std::lock_guard lock(presenter->mutex);
        presenter->overlay = std::move(image);
    }
    view->redraw();
}

// ---------------------------------------------------------------------------------------------------------
// Frames

void ProgramMonitor::applyViewRule()
{
    // The native view shows textures, while the grid and the two-up arrive as composed images that
    // the component paints, so the view has to be hidden for them or it would cover them.
    const bool visible = compositor->usesGpu() && hasLayer() && !isMulticamGridShown() && !twoUpHolds();
    if (view->isVisible() != visible)
        view->setVisible(visible);
}

// Picks the size of the ordinary picture from the monitor's rectangle and decodeScale, raises it
// for a full-screen output, and limits it by the sequence's own size.
pelorin::Point<int> ProgramMonitor::renderSize()
{
    const auto r = videoRect();
    const double s = decodeScale();
    int w = std::max(16, toInt(r.width * s));
    int h = std::max(16, toInt(r.height * s));
    if (fullscreen != nullptr) {
        const double a = std::max(aspectRatio(), 0.1);
        // f is the width of the largest picture of this ratio that fits into twice the window's
        // size. For a 1920 by 1080 window, 16:9 gives 3840 by 2160 and 4:3 gives 2880 by 2160.
        const double f = std::min(2.0 * fullscreen->getWidth(), 2.0 * fullscreen->getHeight() * a);
        w = std::max(w, toInt(f));
        h = std::max(h, toInt(f / a));
    }
    // A picture wider than the sequence would add pixels without detail: a request of 3840 for a
    // 1920 by 1080 sequence becomes 1920 by 1080.
    if (editor.sequence.width < w) {
        w = editor.sequence.width;
        h = editor.sequence.height;
    }
    return {w, h};
}

// Tries the grid first, then the two-up, the render cache, the texture path and last the plain
// render, and posts at most one job. The job gets everything by value or shared pointer, so an
// edit or a playhead move made after the call does not reach it.
void ProgramMonitor::requestFrame()
{
    const auto r = videoRect();
    // Written as a negation so that a NaN width is turned away along with a rectangle too narrow
    // to show anything.
    if (!(r.width >= 4.0f))
        return;
    compositor->setUseProxies(editor.useProxies);
    if (multicamCompositor != nullptr)
        multicamCompositor->setUseProxies(editor.useProxies);
    applyViewRule();
    if (multicamView)
        if (const Clip* clip = editor.multicamClipAtPlayhead()) {
            requestMulticam(*clip);
            return;
        }
    if (twoUpHolds()) {
        requestTwoUp();
        return;
    }

    const auto [w, h] = renderSize();
    // renderSize returns the sequence's own size when that is smaller, so a sequence without a
    // width or height ends here.
    if (w < 1 || h < 1)
        return;
    auto snapshot = editor.sequenceSnapshot();
    auto sequences = editor.sequencesSnapshot();
    const std::int64_t frame = editor.playhead;
    // The job's own reference keeps this compositor alive when renderSettingsChanged puts another
    // in its place before the job has run.
    auto job = compositor;
    auto jobStats = stats;
    // Completions never run once the worker is gone, which the destructor ensures first.
    ProgramMonitor* self = this;

    // The nested sequences come from the same moment as the snapshot and are set before the render
    // that may need them. Only the render itself is timed, and an invalid image counts as blank. w
    // and h are structured bindings, which C++17 cannot capture by plain name, hence the named
    // captures.
    const auto render = [job, snapshot, sequences, frame, w = w, h = h, jobStats]() {
        job->setSequences(sequences);
        const auto t0 = Clock::now();
        Image image = job->render(*snapshot, frame, w, h, pictureRequest);
        const auto t1 = Clock::now();
        jobStats->account(microsBetween(t0, t1), !image.isValid(), *job);
        return image;
    };

    // The cache is used when it holds anything and the frame has a key other than 0; otherwise the
    // request goes on to the branches below.
    std::shared_ptr<RenderCache> cache = editor.renderCache();
    // Each step of a drag is a state nothing has rendered ahead, and finding its key would write out the
    // whole sequence again on every step: the frame after the drag looks it up.
    if (cache != nullptr && cache->size() > 0 && !editor.liveEditActive)
        if (const std::uint64_t key = editor.frameCacheKey(frame); key != 0 && cache->contains(key)) {
            // Decided once, so the job and its completion agree on how the picture travels even if
            // the layer comes or goes in between.
            const bool layer = compositor->usesGpu() && hasLayer();
            // Holding the presenter rather than the output lets the full-screen window close while
            // the job is still running.
            std::shared_ptr<LetterboxPresenter> output = fullscreen != nullptr ? fullscreen->presenter : nullptr;
            auto shared = presenter;
            // A cached file deleted behind our back renders the frame instead of leaving the old one up.
            worker->request(
                [cache, key, layer, output, shared, render]() {
                    Image image = cache->load(key);
                    if (!image.isValid())
                        return render();
                    if (layer) {
                        auto texture = std::make_shared<pelorin::metal::Texture>(pelorin::metal::Texture::fromImage(image));
                        if (output != nullptr)
                            output->setFrame(texture);
                        // This runs on the worker's thread; setFrame takes the presenter's lock
                        // itself.
                        shared->setFrame(texture);
                    }
                    return image;
                },
                [self, frame, layer](Image image) {
                    // An invalid image leaves the counts and lastShownFrame untouched, so the
                    // frame is not taken for shown.
                    if (self == nullptr || !image.isValid())
                        return;
                    if (layer) {
                        // The count comes before lastShownFrame is set, because countShown
                        // compares against the previous value; in the other order each frame would
                        // look like a repeat.
                        self->countShown(frame);
                        self->lastShownFrame = frame;
                        return;
                    }
                    self->installPicture(frame, std::move(image));
                });
            return;
        }

    if (compositor->usesGpu() && hasLayer()) {
        // The GPU hands its picture to the view as a texture; this system has no render-to-texture, so the
        // job counts a blank render and the view keeps its previous texture.
        worker->request(
            [job, sequences, jobStats]() {
                job->setSequences(sequences);
                const auto t0 = Clock::now();
                const auto t1 = Clock::now();
                jobStats->account(microsBetween(t0, t1), true, *job);
                return Image();
            },
            [self, frame](Image) {
                if (self == nullptr)
                    return;
                self->countShown(frame);
                self->lastShownFrame = frame;
            });
        return;
    }

    worker->request(render, [self, frame](Image image) {
        if (self != nullptr)
            self->installPicture(frame, std::move(image));
    });
}

// Counts a picture as shown while the engine plays, or if it is the frame playback stopped on, but
// not for the interval's first frame or a repeat of the last one. An interval starting on 100 that
// moves to 101 and 102 expects 2; the late picture of 100 is passed over, and those of 101 and 102
// make 2 shown.
void ProgramMonitor::countShown(std::int64_t frame)
{
    const bool stoppedOn = frame == stoppedOnFrame;
    const bool startedOn = frame == startedOnFrame;
    // Once a later frame's picture is in, that one has come or will not.
    if (startedOn || (frame == lastExpectedFrame && frame >= 0))
        startedOnFrame = -1;
    if ((editor.engine.isPlaying() || stoppedOn) && !startedOn && frame != lastShownFrame && shownFrames < INT32_MAX)
        ++shownFrames;
    // Cleared after one use, so rendering the same frame again after an edit does not count it
    // twice.
    if (stoppedOn)
        stoppedOnFrame = -1;
}

// Here the output gets an image instead of a texture, so its native view is hidden to let the
// component paint currentFrame.
void ProgramMonitor::feedFullscreen(const Image& image)
{
    if (fullscreen == nullptr)
        return;
    fullscreen->currentFrame = image;
    if (fullscreen->getView().isVisible())
        fullscreen->getView().setVisible(false);
    fullscreen->repaint();
}

void ProgramMonitor::installComposed(bool stillShown, Image image)
{
    // A result of a view the user has left since is dropped; composed pictures are not counted or mirrored.
    if (!stillShown)
        return;
    currentFrame = std::move(image);
    repaintArea(videoArea);
}

void ProgramMonitor::installPicture(std::int64_t frame, Image image)
{
    countShown(frame);
    // Has to come before the move below, which takes the image's contents away.
    feedFullscreen(image);
    currentFrame = std::move(image);
    lastShownFrame = frame;
    repaintArea(videoArea);
    view->repaint();
}

// ---------------------------------------------------------------------------------------------------------
// Two-up and multi-camera

void ProgramMonitor::requestTwoUp()
{
    std::int64_t left = editor.referenceFrame, right = editor.playhead;
    // A trim preview replaces both sides with the frames around the cut; otherwise the reference
    // frame stands left of the playhead's.
    if (editor.trimPreview.active) {
        left = editor.trimPreview.outgoingFrame;
        right = editor.trimPreview.incomingFrame;
    }
    // Copied so that the label and the borders drawn in the job match the trim at the time of the
    // request.
    const Editor::TrimMode trim = editor.trimMode;
    std::string label;
    bool comparison = false;
    if (trim.active) {
        const std::string type = trim.type == 0 ? tr("Roll") : trim.type == 1 ? tr("Ripple: outgoing") : tr("Ripple: incoming");
        label = trFormat("Trim Mode: {}   {:+} frames   (Left / Right: 1 frame, Shift: 5, Shift+T: side, Esc: done)",
                         type, trim.offset);
    } else if (editor.comparisonView) {
        label = tr("Comparison View:  reference  |  current");
        comparison = true;
    }
    const auto r = videoRect();
    const int seqW = std::max(editor.sequence.width, 1), seqH = std::max(editor.sequence.height, 1);
    const int w = std::max(32, std::min(seqW, toInt(2.0 * r.width)));
    // The product is 64 bits wide because a large height times a width can exceed 32. A 1920 by
    // 1080 sequence at w = 1200 gives 675.
    const int h = std::max<int>(18, static_cast<int>(static_cast<std::int64_t>(seqH) * w / seqW));
    auto job = compositor;
    auto snapshot = editor.sequenceSnapshot();
    auto sequences = editor.sequencesSnapshot();
    // Completions never run once the worker is gone, which the destructor ensures first.
    ProgramMonitor* self = this;
    worker->request(
        [job, snapshot, sequences, left, right, w, h, trim, label, comparison]() {
            job->setSequences(sequences);
            Image image(Image::ARGB, w, h);
            pelorin::Graphics g(image);
            g.fillAll(Colour(0xFF000000));
            // Each picture gets half the width and half the height, which keeps the sequence's
            // shape. At 1200 by 675 that is 600 by 337, placed 169 px from the top.
            const int half = w / 2, gHeight = h / 2, top = (h - gHeight) / 2;
            // A negative frame means this side has nothing to show: it stays black and also gets
            // no timecode below.
            if (left >= 0) {
                const Image picture = job->render(*snapshot, left, half, gHeight, pictureRequest);
                if (picture.isValid())
                    g.drawImageAt(picture, 0, top);
            }
            if (right >= 0) {
                const Image picture = job->render(*snapshot, right, half, gHeight, pictureRequest);
                if (picture.isValid())
                    g.drawImageAt(picture, half, top);
            }
            g.setColour(Colour(0xFF2D8CEB));
            g.fillRect(Rectangle<int>(half - 1, top, 2, gHeight));
            // The label sits in the black band above the pictures: at h = 675 it starts at 102 and
            // is 56 px high, so it ends at 158, above the pictures at 169. The limit of 0 keeps it
            // inside a very small image.
            const Rectangle<float> labelBox(0.0f, static_cast<float>(std::max(0, top - h / 10)), static_cast<float>(w),
                                            static_cast<float>(h / 12));
            const pelorin::Font labelFont(static_cast<float>(std::max(11, h / 30)), pelorin::Font::bold);
            if (comparison) {
                g.setFont(labelFont);
                g.setColour(Colour(0xFF9FD0FF));
                g.drawText(label, labelBox, pelorin::Justification::centred, true);
            }
            if (trim.active) {
                g.setColour(Colour(0xFFFFC83C));
                const float thickness = static_cast<float>(std::max(2, h / 180));
                // The border marks the side being trimmed: type 1 frames the left picture alone,
                // type 2 the right alone, and type 0, the roll, both.
                if (trim.type != 2)
                    g.drawRect(Rectangle<float>(0.0f, static_cast<float>(top), static_cast<float>(half - 1),
                                                static_cast<float>(gHeight)), thickness);
                if (trim.type != 1)
                    g.drawRect(Rectangle<float>(static_cast<float>(half + 1), static_cast<float>(top),
                                                static_cast<float>(half - 1), static_cast<float>(gHeight)), thickness);
                g.setFont(labelFont);
                g.setColour(Colour(0xFFFFE08A));
                g.drawText(label, labelBox, pelorin::Justification::centred, true);
            }
            g.setFont(pelorin::Font::monospaced(static_cast<float>(std::max(10, h / 28))));
            g.setColour(Colour(0xFFE0E0E0));
            // Four pixels below the pictures: at h = 675 they end at 506 and the timecodes start
            // at 510.
            const float timecodeY = static_cast<float>((h + gHeight) / 2 + 4);
            if (left >= 0)
                g.drawText(formatTimecode(left, snapshot->fps),
                           Rectangle<float>(0.0f, timecodeY, static_cast<float>(half), static_cast<float>(h / 12)),
                           pelorin::Justification::centred, false);
            if (right >= 0)
                g.drawText(formatTimecode(right, snapshot->fps),
                           Rectangle<float>(static_cast<float>(half), timecodeY, static_cast<float>(half),
                                            static_cast<float>(h / 12)),
                           pelorin::Justification::centred, false);
            return image;
        },
        [self](Image image) { self->installComposed(self->twoUpHolds(), std::move(image)); });
}

// Composes one image with the grid of angles in its left half and the program picture in its right
// half, both rendered in the same job so that they belong to the same playhead position.
void ProgramMonitor::requestMulticam(const Clip& clip)
{
    // If the clip's sequence cannot be found, no job is posted and the picture already up stays.
    const Sequence* nestedLive = editor.findSequence(clip.sequence);
    if (nestedLive == nullptr)
        return;
    const auto r = videoRect();
    const int seqW = std::max(editor.sequence.width, 1), seqH = std::max(editor.sequence.height, 1);
    // The width may reach twice the sequence's, because the program picture gets only half of it:
    // for a 1920 sequence the limit of 3840 leaves 1920 for that half.
    const int w = std::max(64, std::min(2 * seqW, toInt(2.0 * r.width)));
    const int h = std::max<int>(36, static_cast<int>(static_cast<std::int64_t>(seqH) * w / seqW));
    // Made at the first grid and then kept. It renders without the GPU and apart from the main
    // compositor, which draws the program picture in the same job.
    if (multicamCompositor == nullptr)
        multicamCompositor = std::make_shared<AnyCompositor>(editor.mediaPool, false);
    auto job = compositor;
    auto angles = multicamCompositor;
    auto snapshot = editor.sequenceSnapshot();
    auto sequences = editor.sequencesSnapshot();
    // Copied because nestedLive points into the editor's own data, which may change while the job
    // runs; the clip is copied for the same reason.
    auto nested = std::make_shared<const Sequence>(*nestedLive);
    const Clip held = clip;
    const std::int64_t playhead = editor.playhead;
    const bool playing = editor.engine.isPlaying();
    // Completions never run once the worker is gone, which the destructor ensures first.
    ProgramMonitor* self = this;
    worker->request(
        [job, angles, snapshot, sequences, nested, held, playhead, w, h, playing]() {
            job->setSequences(sequences);
            angles->setSequences(sequences);
            Image image(Image::ARGB, w, h);
            pelorin::Graphics g(image);
            g.fillAll(Colour(0xFF000000));
            const int n = static_cast<int>(nested->video.size());
            // Half a frame is added so that the mapping into the nested sequence starts from the
            // middle of the frame, away from the edge where rounding could pick a neighbour.
            const std::int64_t f = nestedFrame(held, *snapshot, *nested, static_cast<double>(playhead) + 0.5);
            // The grid is as near to square as the count allows: 5 angles give a root of 2.24, so
            // 3 columns, and (5 + 2) / 3 = 2 rows. The lower limit of 1 prevents a division by
            // zero when there are no tracks.
            const int cols = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
            const int rows = std::max(1, (n + cols - 1) / cols);
            // Each cell loses 4 px per direction as a gap, 2 on each side; a 200 px cell leaves
            // 196 for its picture.
            const float cellW = static_cast<float>(w / 2) / cols, cellH = static_cast<float>(h) / rows;
            const float innerW = std::max(0.0f, cellW - 4), innerH = std::max(0.0f, cellH - 4);
            const float marginX = (cellW - innerW) / 2, marginY = (cellH - innerH) / 2;
            const float nestedW = static_cast<float>(std::max(nested->width, 1));
            const float nestedH = static_cast<float>(std::max(nested->height, 1));
            for (int i = 0; i < n; ++i) {
                const int col = i % cols, row = i / cols;
                // An angle is one video track, so each round renders a copy with the other tracks
                // muted. The copy is needed because the same nested sequence serves every round.
                Sequence angle = *nested;
                for (std::size_t t = 0; t < angle.video.size(); ++t)
                    angle.video[t].muted = static_cast<int>(t) != i;
                // Fits the nested picture into the cell without distortion: 196 by 100 at 16:9
                // gives min(196, 177.8), so 177.8 by 100, centred below.
                const float fitW = std::min(innerW, innerH * nestedW / nestedH);
                const float fitH = nestedH * fitW / nestedW;
                // The rendered size has a floor of 16 by 9, while the drawing uses the fitted
                // size, so a tiny cell still gets a scaled picture.
                const Image picture = angles->render(angle, f, std::max(16, toInt(fitW)), std::max(9, toInt(fitH)),
                                                     pictureRequest);
                const float x = col * cellW + marginX + (innerW - fitW) / 2;
                const float y = row * cellH + marginY + (innerH - fitH) / 2;
                if (picture.isValid()) {
                    g.setImageResamplingQuality(1);
                    g.drawImage(picture, Rectangle<float>(x, y, fitW, fitH),
                                {0, 0, picture.getWidth(), picture.getHeight()});
                }
                if (i == held.angle) {
                    g.setColour(Colour(playing ? 0xFFE03030 : 0xFFE8C020));
                    g.drawRect(Rectangle<float>(x - 1, y - 1, fitW + 2, fitH + 2), 3.0f);
                }
                g.setColour(Colour(0xFFFFFFFF));
                g.setFont(pelorin::Font(static_cast<float>(std::max(10, h / 30)), pelorin::Font::bold));
                g.drawText(std::to_string(i + 1),
                           Rectangle<float>(x + 6, y + 4, std::max(0.0f, fitW - 12), std::max(0.0f, fitH - 8)),
                           pelorin::Justification::left | pelorin::Justification::top, false);
            }
            const float liveW = static_cast<float>(std::max(snapshot->width, 1));
            const float liveH = static_cast<float>(std::max(snapshot->height, 1));
            // The same fit for the program picture, limited by half the image's width and its full
            // height.
            const float fitW = std::min(static_cast<float>(w / 2), h * liveW / liveH);
            const float fitH = liveH * fitW / liveW;
            const Image program = job->render(*snapshot, playhead, std::max(16, toInt(fitW)), std::max(9, toInt(fitH)),
                                              pictureRequest);
            if (program.isValid()) {
                g.setImageResamplingQuality(1);
                g.drawImage(program,
                            Rectangle<float>(w / 2 + (w / 2 - fitW) / 2, (h - fitH) / 2, fitW, fitH),
                            {0, 0, program.getWidth(), program.getHeight()});
            }
            return image;
        },
        [self](Image image) { self->installComposed(self->isMulticamGridShown(), std::move(image)); });
}

// ---------------------------------------------------------------------------------------------------------
// Layout and listener

void ProgramMonitor::resized()
{
    // The base lays out first, since everything below works from videoArea and videoRect.
    MonitorBase::resized();
    view->setBounds(videoArea);
    const bool gpu = compositor->usesGpu() && hasLayer();
    if (view->isVisible() != gpu)
        view->setVisible(gpu);
    const auto r = videoRect();
    {
        std::lock_guard lock(presenter->mutex);
        // Stored relative to the view: a picture at x = 30 in an area starting at 10 is kept as
        // 20.
        presenter->pictureX = r.x - static_cast<float>(videoArea.x);
        presenter->pictureY = r.y - static_cast<float>(videoArea.y);
        presenter->pictureWidth = r.width;
        presenter->pictureHeight = r.height;
    }
    // The key holds the area's size but not the picture's place, so a layout that only moves
    // things would match the old key and keep the old overlay.
    overlayKey.clear();
    updateOverlay(false);
}

void ProgramMonitor::sequenceChanged()
{
    requestFrame();
    updateOverlay(false);
    repaint();
}

// A selection alters what is drawn over the picture, not the picture, so no frame is requested.
void ProgramMonitor::selectionChanged()
{
    updateOverlay(false);
    repaint();
}

void ProgramMonitor::toolsChanged() { selectionChanged(); }

// Brings the playback counts up to date before requesting the frame, so that they already include
// this move when its picture arrives.
void ProgramMonitor::playheadMoved()
{
    const std::int64_t playhead = editor.playhead;
    // The editor may tell of a start only after its first move: the interval starts where that move began.
    if (sequencePlays() && !wasPlaying) {
        wasPlaying = true;
        startInterval(lastPlayhead >= 0 ? lastPlayhead : playhead);
    }
    // A move while the monitor still counts the playback as running is part of it, also the last one, made
    // when the engine has just halted at the end and the editor has yet to tell of the stop.
    if ((sequencePlays() || wasPlaying) && lastPlayhead >= 0) {
        // A move counts as many frames as it spans, and at least one: from 100 to 103 adds 3,
        // while a loop from 200 back to 50 adds 1.
        expectedFrames = saturatedAdd(expectedFrames, std::max<std::int64_t>(1, playhead - lastPlayhead));
        lastExpectedFrame = playhead;
        if (logEnabled() && pelorin::secondsSinceStart() - intervalTime >= 2.0)
            logPlaybackStats(false);
    }
    // Set after the count above, which needs the previous position.
    lastPlayhead = playhead;
    timecode.setFrame(playhead, frameRate());
    requestFrame();
    updateOverlay(false);
    // Only the ruler and a 6 px rim around it are repainted here; the video area follows when the
    // picture arrives.
    repaintArea(Rectangle<int>{rulerArea.x - 6, rulerArea.y - 6, rulerArea.width + 12, rulerArea.height + 12});
}

void ProgramMonitor::mediaChanged() { requestFrame(); }

// Zeroes the totals that the badge shows for the whole interval, along with the baselines from
// which each log line takes its own share.
void ProgramMonitor::startInterval(std::int64_t from)
{
    expectedFrames = 0;
    shownFrames = 0;
    stoppedOnFrame = -1;
    // The frame the interval starts on was reached before it (the editor can tell of the start after its
    // first move): not expected, so its picture, still on the way, is not counted as shown either.
    startedOnFrame = lastShownFrame != from ? from : -1;
    lastExpectedFrame = -1;
    lastPlayhead = from;
    intervalTime = pelorin::secondsSinceStart();
    expectedBaseline = 0;
    shownBaseline = 0;
    audioBaseline = editor.engine.callbackCount();
    stats->reset();
}

void ProgramMonitor::transportChanged()
{
    // False while the source plays, so the button here keeps its play icon then.
    const bool plays = sequencePlays();
    playButton->icon = plays ? theme::Icon::pause : theme::Icon::play;
    playButton->repaint();
    loopButton->active = editor.loopPlayback;
    loopButton->repaint();
    // Only a frame counted as expected while playing: the playhead can also reach one after the engine
    // halted, which is then neither expected nor shown.
    if (!plays && wasPlaying && editor.playhead != lastShownFrame && editor.playhead == lastExpectedFrame)
        stoppedOnFrame = editor.playhead;
    const bool starts = plays && !wasPlaying;
    // Updated after the checks above, which compare the new state with the previous one.
    wasPlaying = plays;
    // Told again while playing (a rate or loop change, or the editor's own tick after play()), the
    // interval runs on: starting it again would drop the frames counted so far from every line.
    if (starts) {
        startInterval(editor.playhead);
    } else if (!plays && logEnabled() && intervalTime > 0.0) {
        // A stop line is written once per interval: setting intervalTime to 0 makes further
        // notifications while stopped fail the condition.
        logPlaybackStats(true);
        intervalTime = 0.0;
    }
    updateOverlay(false);
}

void ProgramMonitor::renderSettingsChanged()
{
    proxiesButton->active = editor.useProxies;
    proxiesButton->repaint();
    // A new compositor is made instead of changing the old one, which a running job may still be
    // using. The calls below then adapt the view, the overlay and the picture to it.
    compositor = std::make_shared<AnyCompositor>(editor.mediaPool, static_cast<bool>(editor.useGpu));
    resized();
    requestFrame();
    repaint();
}

void ProgramMonitor::monitorModeChanged()
{
    applyViewRule();
    requestFrame();
    repaint();
}

// Writes what happened since the previous line and moves the baselines up. Each exchange reads and
// clears its counter in one step, so a render finishing meanwhile goes into this line or the next
// and is not lost.
void ProgramMonitor::logPlaybackStats(bool stopped)
{
    const double now = pelorin::secondsSinceStart();
    const std::int32_t rendered = stats->rendered.exchange(0);
    const std::int32_t blank = stats->blank.exchange(0);
    const std::int64_t totalMicros = stats->totalMicros.exchange(0);
    const std::int64_t maxMicros = stats->maxMicros.exchange(0);
    // A picture still on the way counts in the next line, with its frame, so that each frame is counted in
    // one line. The stop line has no next one: it counts the frame playback stopped on, and that frame as
    // shown, as the badge does once its picture comes.
    const std::int32_t onTheWay = !stopped && lastExpectedFrame >= 0 && lastShownFrame != lastExpectedFrame ? 1 : 0;
    const std::int32_t counted = saturatedDifference(expectedFrames, onTheWay);
    // With 50 frames expected, the last picture still missing and a baseline of 20, counted is 49
    // and this line reports 29.
    const std::int32_t expected = saturatedDifference(counted, expectedBaseline);
    const std::int32_t stoppedOn = stopped && stoppedOnFrame >= 0 ? 1 : 0;
    const std::int32_t shown = saturatedAdd(saturatedDifference(shownFrames, shownBaseline), stoppedOn);
    const std::uint64_t callbacks = editor.engine.callbackCount();
    // If the engine's counter is below the baseline, the unsigned subtraction would wrap to a huge
    // number, so 0 is reported.
    const std::uint64_t audio = callbacks >= audioBaseline ? callbacks - audioBaseline : 0;
    const double average = rendered > 0 ? static_cast<double>(totalMicros) / rendered / 1000.0 : 0.0;
    const auto r = videoRect();
    writeLogLine(fmt::format(
        "Playback{}: {:.1f} s, frame {}, expected {} shown {} dropped {}, rendered {} (blank {}) avg {:.1f} ms max "
        "{:.1f} ms, {}x{} {}, audio callbacks +{}",
        stopped ? " (stop)" : "", now - intervalTime, editor.playhead, expected, shown,
        std::max(0, saturatedDifference(expected, shown)), rendered, blank, average,
        static_cast<double>(maxMicros) / 1000.0, toInt(r.width), toInt(r.height),
        compositor->usesGpu() ? "GPU" : "CPU", audio));
    std::string readers;
    {
        std::lock_guard lock(stats->mutex);
        readers = std::move(stats->readers);
        // A moved-from string has an unspecified value, so it is emptied explicitly; otherwise the
        // next line could print leftovers.
        stats->readers.clear();
    }
    if (!readers.empty())
        writeLogLine("  readers: " + readers);
    // Asks a coming job for fresh text, which therefore appears with a later line, not this one.
    stats->readersRequested.store(true);
    intervalTime = now;
    // The baseline is counted, not expectedFrames, so a frame left out of this line as still on
    // the way falls into the next.
    expectedBaseline = counted;
    shownBaseline = shownFrames;
    audioBaseline = callbacks;
}

// ---------------------------------------------------------------------------------------------------------
// Export Frame and the full-screen output

void ProgramMonitor::exportFrame()
{
    // Frame and snapshots are taken now: during playback the playhead moves while the dialog is open, and
    // the name must match the picture.
    const std::int64_t frame = editor.playhead;
    auto snapshot = editor.sequenceSnapshot();
    auto sequences = editor.sequencesSnapshot();
    const std::string name = exportFrameName(snapshot->name, frame, snapshot->fps);
    const auto chosen = pelorin::native::showSaveFileDialog(tr("Export Frame"), {{"PNG", {"png"}}}, pelorin::File(), name);
    if (!chosen)
        return;
    const pelorin::File file = *chosen;
    if (const std::optional<std::string> error = outputPathError(file.getPath())) {
        showMessage(this, tr("Export Frame"), *error);
        return;
    }
    const auto refuse = [&] {
        showMessage(this, tr("Export Frame"), trFormat("Could not write the file: {}", file.getPath()));
    };
    // The editor can refuse a target even though its path passed the check above; nothing is
    // rendered then, and the user gets the same message as for a failed write.
    if (editor.refusedWriteTarget(file) != nullptr) {
        refuse();
        return;
    }
    // A compositor of its own keeps the export apart from the one the worker may be rendering with
    // at this moment.
    AnyCompositor renderer(editor.mediaPool, static_cast<bool>(editor.useGpu));
    renderer.setSequences(sequences);
    // Rendered at the sequence's full size, whatever size the monitor has, and finished before the
    // function returns.
    const Image image = renderer.render(*snapshot, frame, snapshot->width, snapshot->height, {1, 1, 0});
    if (!image.isValid() || !pelorin::ImageFileFormat::saveFile(image, file))
        refuse();
}

void ProgramMonitor::openFullscreen(int displayIndex)
{
    closeFullscreen();
    // Raised before the callback captures it. If the first output's Escape arrives after a second
    // has opened, it carries 1 while fullscreenSerial is 2, and the second stays open.
    const std::uint64_t serial = ++fullscreenSerial;
    // Becomes null when the monitor is destroyed, so a close that arrives late finds nothing to
    // act on.
    pelorin::Component::SafePointer monitor(this);
    // The close is posted by the output's Escape: it closes only the output it was made for, not a newer one.
    fullscreen = std::make_unique<FullscreenOutput>(editor, [monitor, serial] {
        auto* self = monitor.as<ProgramMonitor>();
        if (self != nullptr && self->fullscreen != nullptr && self->fullscreenSerial == serial)
            self->closeFullscreen();
    });
    const double a = aspectRatio();
    fullscreen->aspectRatio = a;
    {
        std::lock_guard lock(fullscreen->presenter->mutex);
        fullscreen->presenter->aspectRatio = a;
    }
    const std::vector<pelorin::Display> displays = pelorin::NativeDesktop::getInstance().getDisplays();
    const pelorin::Rectangle<int> area = fullscreenBounds(displays, displayIndex);
    // The window's own title, as its menu item names it; the framework's name would stand there otherwise.
    const int shown = displays.empty() ? 0 : std::clamp(displayIndex, 0, static_cast<int>(displays.size()) - 1);
    const bool main = !displays.empty() && displays[static_cast<std::size_t>(shown)].isMain;
    fullscreen->setName(trFormat("Full Screen Program: Display {}{}", shown + 1, main ? tr(" (main)") : std::string()));
    fullscreen->setBounds(area);
    fullscreen->addToDesktop(0);
    fullscreen->setAlwaysOnTop(true, 1);
    // The window has a peer only once it has been added to the desktop, so this cannot move above
    // that call.
    if (auto* peer = fullscreen->getPeer()) {
        // Asked for outright: a window left to be placed lands centred on the main display, or wherever
        // the window manager likes, and then fills that display instead of the chosen one.
        peer->setScreenPosition({float(area.x), float(area.y)});
        peer->setFullScreen(true);
    }
    fullscreen->setVisible(true);
    fullscreen->grabKeyboardFocus();
    fullscreen->getView().setVisible(compositor->usesGpu() && hasLayer());
    // With an output open, renderSize asks for a larger picture, so the one already up may be too
    // small.
    requestFrame();
}

// Does nothing without an output, so openFullscreen can call it unconditionally. The output is
// released before the new request, which lets renderSize fall back to the monitor's own size.
void ProgramMonitor::closeFullscreen()
{
    if (fullscreen == nullptr)
        return;
    fullscreen->removeFromDesktop();
    fullscreen.reset();
    requestFrame();
}

} // namespace lirvo
