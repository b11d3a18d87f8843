/*
 * Shows the chosen source item and lets it be marked, stepped through, placed in the sequence or
 * dragged out. A change of item or time leads to requestFrame, which clears the picture, takes a
 * still or slate directly, or queues a decode on the worker. The finished frame comes back into
 * currentFrame and triggers a repaint. Jobs share one open reader in readerBox, guarded by its
 * mutex, while the presenter has a mutex of its own. On destruction the view is unhooked from the
 * presenter first and the worker is joined last.
 */
#include "ui/monitors/SourceMonitor.h"

#include "editor/Editor.h"
#include "media/AudioData.h"
#include "model/io/Translate.h"
#include "pelorin/gui/DragAndDrop.h"
#include "render/OfflineSlate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace lirvo {

using pelorin::Colour;
using pelorin::Image;
using pelorin::Rectangle;

namespace {

// Converts without undefined behaviour, since casting a double beyond the range of int has no
// defined result. The negated test also sends NaN to 0; 639.9 gives 639.
int truncated(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                      : static_cast<int>(v);
}

// Covers items of another kind that carry no picture as well as plain audio.
bool soundOnly(const MediaItem& item) { return item.kind == MediaItem::audio || !item.hasVideo; }

} // namespace

void paintWaveform(pelorin::Graphics& g, const AudioData& sound, Rectangle<float> area, double seconds)
{
    // The shorter list sets the count, so one index is valid in both.
    const std::size_t entries = std::min(sound.peakMax.size(), sound.peakMin.size());
    if (entries == 0)
        return;
    const float gw = std::max(area.width - 20.0f, 0.0f), gh = std::max(area.height - 40.0f, 0.0f);
    const float left = area.x + (area.width - gw) / 2, top = area.y + (area.height - gh) / 2, cy = top + gh / 2;
    // Peaks per column of one unit: 1000 entries over 400 columns give 2.5, so column 0 takes
    // entries 0 and 1 and column 1 takes 2 to 4. The lower limit avoids dividing by zero in a
    // narrow area.
    const double perColumn = static_cast<double>(entries) / std::max(gw, 1.0f);
    g.setColour(Colour(0xFF3A9A72).brighter(0.3f));
    for (int c = 0; c < gw; ++c) {
        const auto first = static_cast<std::size_t>(c * perColumn);
        // Each column takes at least one entry. With 100 entries over 400 columns, columns 0 to 3
        // all show entry 0 instead of leaving gaps.
        const std::size_t last = std::min(std::max(static_cast<std::size_t>((c + 1) * perColumn), first + 1), entries);
        // Starting both at zero ties every bar to the centre line, even where all its peaks lie on
        // one side.
        float hi = 0.0f, lo = 0.0f;
        for (std::size_t i = first; i < last; ++i) {
            hi = std::max(hi, sound.peakMax[i]);
            lo = std::min(lo, sound.peakMin[i]);
        }
        // Silence still draws a line one unit high. With a height of 100, peaks of 0.5 and -0.25
        // give a bar that starts 25 above the centre and is 37.5 tall.
        g.fillRect(Rectangle<float>(left + static_cast<float>(c), cy - hi * gh / 2, 1.0f, std::max((hi - lo) * gh / 2, 1.0f)));
    }
    const double rate = sound.sampleRate;
    const double length = rate > 0.0 ? static_cast<double>(sound.numFrames()) / rate : 0.0;
    // At 2.5 seconds of a 10 second sound in a width of 400, the line stands at 100. The floor of
    // 0.001 avoids a division by zero when the length is unknown.
    const double at = gw * seconds / std::max(length, 0.001);
    g.setColour(Colour(0xFF2D8CEB));
    g.fillRect(Rectangle<float>(left + static_cast<float>(at), top, 1.5f, gh));
}

SourceMonitor::SourceMonitor(Editor& e)
    : MonitorBase(e), worker(std::make_unique<FrameWorker>()), presenter(std::make_shared<LetterboxPresenter>()),
      view(std::make_unique<pelorin::metal::MetalView>()),
      compositor(std::make_shared<AnyCompositor>(e.mediaPool, static_cast<bool>(e.useGpu))),
      readerBox(std::make_shared<ReaderBox>())
{
    view->setRenderer(presenter.get());
    {
        // The presenter holds a plain pointer to the view, set here and cleared in the destructor
        // under the same mutex.
        std::lock_guard lock(presenter->mutex);
        presenter->view = view.get();
    }
    // Whether the view has a native layer decides how the picture is shown, so a change of
    // attachment asks for the frame again.
    view->onAttachedChanged = [this](bool) {
        requestFrame();
        repaint();
    };
    view->paintFallback = [this](pelorin::Graphics& g) {
        g.fillAll(Colour(0xFF000000));
        if (!currentFrame.isValid())
            return;
        // paintFrame works in the monitor's coordinates, while this view starts at the corner of
        // videoArea, so the origin is shifted back by that corner.
        g.addTransform(pelorin::AffineTransform::translation(static_cast<float>(-videoArea.x),
                                                             static_cast<float>(-videoArea.y)));
        paintFrame(g);
    };
    addChildComponent(*view, 0);

    addButton(theme::Icon::markIn, tr("Mark In (I)"), [this] { editor.markSourceIn(); });
    addButton(theme::Icon::markOut, tr("Mark Out (O)"), [this] { editor.markSourceOut(); });
    addButton(theme::Icon::goToIn, tr("Go to In (Shift+I)"), [this] {
        // A negative mark means that none is set, and the button then does nothing.
        if (editor.sourceIn >= 0.0)
            editor.setSourceTime(editor.sourceIn);
    });
    addButton(theme::Icon::stepBack, tr("Step Back 1 Frame (Left)"),
              [this] { editor.setSourceTime(editor.sourceTime - 1.0 / frameRate()); });
    playButton = addButton(theme::Icon::play, tr("Play-Stop Toggle (Space)"), [this] { editor.playSource(); });
    addButton(theme::Icon::stepForward, tr("Step Forward 1 Frame (Right)"),
              [this] { editor.setSourceTime(editor.sourceTime + 1.0 / frameRate()); });
    addButton(theme::Icon::goToOut, tr("Go to Out (Shift+O)"), [this] {
        if (editor.sourceOut >= 0.0)
            editor.setSourceTime(editor.sourceOut);
    });
    addButton(theme::Icon::insert, tr("Insert (,)"), [this] { editor.placeSource(false); });
    addButton(theme::Icon::overwrite, tr("Overwrite (.)"), [this] { editor.placeSource(true); });

    timecode.onChange = [this](std::int64_t frame) {
        editor.setSourceTime(static_cast<double>(frame) / frameRate());
    };
    timecode.setFrame(0, frameRate());
}

SourceMonitor::~SourceMonitor()
{
    {
        // The pointer is cleared before the view goes, under the lock, so code holding the
        // presenter's mutex sees either a live view or null.
        std::lock_guard lock(presenter->mutex);
        presenter->view = nullptr;
    }
    view->detach();
    // A running job holds its own share of the box and the compositor, so letting go here is safe.
    readerBox.reset();
    compositor.reset();
    view.reset();
    presenter.reset();
    // Joins the thread; a running job's completion never runs, a pending one never starts.
    worker.reset();
}

// ---------------------------------------------------------------------------------------------------------
// Timing

double SourceMonitor::frameRate()
{
    const auto item = editor.mediaPool.find(editor.sourceMedia);
    if (item && item->fps > 0.0)
        return item->fps;
    // An item without a rate of its own takes the sequence's, and 30 stands in if that has none
    // either. The result is above zero on every path, so callers can divide by it.
    return editor.sequence.fps > 0.0 ? editor.sequence.fps : 30.0;
}

double SourceMonitor::aspectRatio()
{
    const auto item = editor.mediaPool.find(editor.sourceMedia);
    if (item && item->width > 0 && item->height > 0)
        return static_cast<double>(item->width) / item->height;
    return 16.0 / 9.0;
}

double SourceMonitor::durationFrames()
{
    const auto item = editor.mediaPool.find(editor.sourceMedia);
    // Nothing shown lasts nothing: the duration box reads zero, not one frame.
    if (!item)
        return 0.0;
    // A still has no length of its own and takes the editor's setting: 5 seconds at 25 frames per
    // second give 125 frames.
    const double seconds = item->kind == MediaItem::image ? editor.stillSeconds : item->duration;
    return std::isfinite(seconds) ? std::max(seconds, 0.0) * frameRate() : 0.0;
}

double SourceMonitor::playheadFrame() { return editor.sourceTime * frameRate(); }

void SourceMonitor::seekFrame(double frame) { editor.setSourceTime(frame / frameRate()); }

// The unset mark is passed on as exactly -1 rather than multiplied by the rate.
double SourceMonitor::inFrame() { return editor.sourceIn < 0.0 ? -1.0 : editor.sourceIn * frameRate(); }

double SourceMonitor::outFrame() { return editor.sourceOut < 0.0 ? -1.0 : editor.sourceOut * frameRate(); }

// ---------------------------------------------------------------------------------------------------------
// Frames

// Without a native layer the view would only cover the panel's own picture and texts with its fallback.
bool SourceMonitor::showsGpuView() const { return compositor->usesGpu() && view->hasNativeLayer(); }

// Decodes at the size shown rather than the file's full size, with at least 16 each way so that a
// collapsed panel still asks for a usable picture.
pelorin::Point<int> SourceMonitor::decodeSize()
{
    const auto r = videoRect();
    const double s = decodeScale();
    return {std::max(16, truncated(r.width * s)), std::max(16, truncated(r.height * s))};
}

void SourceMonitor::requestFrame()
{
    const auto item = editor.mediaPool.find(editor.sourceMedia);
    if (!item || soundOnly(*item)) {
        // The old picture lives in two places, here and in the presenter, and both are cleared so
        // that a sound does not stand over the last video frame.
        currentFrame = Image();
        {
            std::lock_guard lock(presenter->mutex);
            presenter->picture.reset();
        }
        view->setVisible(false);
        repaint();
        return;
    }
    const auto [w, h] = decodeSize();
    compositor->setUseProxies(editor.useProxies);
    if (showsGpuView()) {
        if (!view->isVisible())
            view->setVisible(true);
        std::lock_guard lock(presenter->mutex);
        presenter->aspectRatio = aspectRatio();
    }
    if (item->kind == MediaItem::image) {
        // Stills come from the pool and need no decode job. If the pool has none to give, the
        // current picture stays.
        if (const auto picture = editor.mediaPool.image(item->id))
            currentFrame = *picture;
        repaint();
        return;
    }
    const bool proxies = editor.useProxies;
    const std::string path = editor.mediaPool.playbackPath(item->id, proxies);
    if (item->offline || editor.mediaPool.isOffline(item->id)) {
        currentFrame = offlineSlate(w, h);
        repaint();
        return;
    }
    auto box = readerBox;
    // Copied now, so the job decodes the position that was asked for even if the editor's time
    // moves on while it waits.
    const double seconds = editor.sourceTime;
    const MediaPool* pool = &editor.mediaPool;
    const std::int32_t mediaId = item->id;
    ++jobsRequested;
    // Completions never run once the worker is gone, which the destructor ensures before the rest goes.
    SourceMonitor* self = this;
    // The worker outlives every job it runs: its destructor waits for the running one.
    const FrameWorker* frames = worker.get();
    worker->request(
        [box, path, seconds, w = w, h = h, pool, mediaId, proxies, frames]() {
            // Held for the whole decode, since the reader is shared between jobs.
            std::lock_guard lock(box->mutex);
            // The reader is kept while the path stays the same, so scrubbing through one file
            // opens it once. After a failed opening it is null, and the next job tries again.
            if (box->path != path || box->reader == nullptr) {
                box->reader = pool->openReader(mediaId, proxies);
                box->path = path;
                ++box->opens;
            }
            if (box->reader == nullptr)
                return Image();
            ++box->decodes;
            // A long seek for a position the user has already left only delays the one they stopped on.
            struct Interruptible {
                pelorin::VideoReader& reader;
                // Clears the callback on every way out, exceptions included. The reader outlives
                // this job in the box and must not keep a callback that belongs to it.
                ~Interruptible() { reader.setInterruption(nullptr); }
            } interruptible {*box->reader};
            box->reader->setInterruption([frames] { return frames->runningJobOvertaken(); });
            const auto t0 = std::chrono::steady_clock::now();
            Image frame = box->reader->frameAt(seconds, w, h);
            box->decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // An empty frame counts as interrupted only when a newer request overtook this one;
            // otherwise the decode simply gave nothing.
            if (!frame.isValid() && frames->runningJobOvertaken())
                ++box->interrupted;
            return frame;
        },
        [self, mediaId](Image image) {
            // A late frame of the item shown before is dropped.
            if (image.isValid() && self->editor.sourceMedia == mediaId)
                self->currentFrame = std::move(image);
            // Repaints even if the frame was dropped. An invalid one leaves the earlier picture in
            // place, so an interrupted seek does not blank the monitor.
            self->repaint();
        });
}

// ---------------------------------------------------------------------------------------------------------
// Painting

void SourceMonitor::paint(pelorin::Graphics& g)
{
    MonitorBase::paint(g);
    const auto item = editor.mediaPool.find(editor.sourceMedia);
    const auto v = toFloat(videoArea);
    if (!item) {
        g.setFont(pelorin::Font(12.0f, pelorin::Font::plain));
        g.setColour(Colour(0xFF8A8A8A));
        g.drawText(tr("Double-click a clip in the Project panel"), v, pelorin::Justification::centred, false);
        return;
    }
    g.saveState();
    g.reduceClipRegion(videoArea);
    if (soundOnly(*item))
        if (const auto sound = editor.mediaPool.audio(item->id); sound != nullptr)
            paintWaveform(g, *sound, v, editor.sourceTime);
    // The name stands on a dark plate: grey straight on the picture could not be read over light parts.
    const pelorin::Font font(11.0f, pelorin::Font::plain);
    g.setFont(font);
    const float room = std::max(v.width - 12, 0.0f);
    // The plate fits the name but stops 4 short of the right edge: in a width of 200, room is 188
    // and the plate at most 192, starting at 4. A longer name is cut to fit.
    const Rectangle<float> plate(v.x + 4, v.y + 4, std::min(font.getStringWidth(item->name) + 9.0f, room + 4), 16);
    g.setColour(Colour(0xC0000000));
    g.fillRoundedRectangle(plate, 3.0f);
    g.setColour(Colour(0xFFC8C8C8));
    g.drawText(item->name, Rectangle<float>(v.x + 8, v.y + 4, std::max(plate.width - 5, 0.0f), 16),
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    g.restoreState();
}

// ---------------------------------------------------------------------------------------------------------
// Layout, listener and the drag-out

void SourceMonitor::resized()
{
    MonitorBase::resized();
    view->setBounds(videoArea);
    const bool shown = showsGpuView() && editor.mediaPool.find(editor.sourceMedia).has_value();
    if (view->isVisible() != shown)
        view->setVisible(shown);
}

void SourceMonitor::sourceChanged()
{
    // Seconds times rate can land just under a whole frame, such as 28.9999999, and floor would
    // then show frame 28. The small addition brings it back to 29.
    timecode.setFrame(static_cast<std::int64_t>(std::floor(playheadFrame() + 0.000001)), frameRate());
    // Only a new item drops the picture at once. Within the same item the old frame stays until
    // the next arrives, which avoids flicker while scrubbing.
    if (editor.sourceMedia != lastMediaId) {
        lastMediaId = editor.sourceMedia;
        currentFrame = Image();
    }
    requestFrame();
    repaint();
}

void SourceMonitor::mediaChanged()
{
    if (!editor.mediaPool.find(editor.sourceMedia))
        currentFrame = Image();
    repaint();
}

void SourceMonitor::transportChanged()
{
    playButton->icon = editor.sourcePlaying ? theme::Icon::pause : theme::Icon::play;
    playButton->repaint();
}

void SourceMonitor::renderSettingsChanged()
{
    // The choice of GPU is made when the compositor is built, so a new one is needed. It must be
    // in place before resized, which asks it whether to show the view. A running job keeps its own
    // reader.
    compositor = std::make_shared<AnyCompositor>(editor.mediaPool, static_cast<bool>(editor.useGpu));
    resized();
    requestFrame();
}

void SourceMonitor::videoMouseDrag(const pelorin::MouseEvent& e)
{
    // A press becomes a drag only after 6 units of movement, and dragStarted keeps further moves
    // from starting a second one until the button is released.
    if (dragStarted || e.getDistanceFromDragStart() < 6 || editor.sourceMedia == 0)
        return;
    // A removed item would send the timeline a drag naming nothing.
    if (!editor.mediaPool.find(editor.sourceMedia))
        return;
    auto* container = pelorin::DragAndDropContainer::findParentDragContainerFor(this);
    if (container == nullptr)
        return;
    dragStarted = true;
    pelorin::Var description = pelorin::Var::object();
    description.set("type", pelorin::Var("media"));
    description.set("id", pelorin::Var(static_cast<int>(editor.sourceMedia)));
    description.set("fromSource", pelorin::Var(true));
    Image picture;
    if (currentFrame.isValid()) {
        // Scales the picture to a width of 160 in proportion: 1920 by 1080 gives a height of 90.
        // The product is taken in 64 bits so it cannot overflow, and a very flat picture keeps a
        // height of at least 1.
        const int height = std::max(1, static_cast<int>(static_cast<std::int64_t>(currentFrame.getHeight()) * 160 /
                                                        std::max(currentFrame.getWidth(), 1)));
        picture = currentFrame.rescaled(160, height, 3);
    }
    container->startDragging(description, this, picture);
}

void SourceMonitor::videoMouseUp(const pelorin::MouseEvent&) { dragStarted = false; }

} // namespace lirvo
