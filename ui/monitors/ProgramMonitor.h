#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/gui/NativeDesktop.h"
#include "render/ClipGeometry.h"
#include "render/Mask.h"
#include "render/gpu/AnyCompositor.h"
#include "ui/monitors/FrameWorker.h"
#include "ui/monitors/FullscreenOutput.h"
#include "ui/monitors/MonitorBase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lirvo {

class Editor;

// The eight grips of a clip's box on the monitor: corners top-left, top-right, bottom-left, bottom-right,
// then the middles of the top, bottom, left and right edges; and the point the box turns about.
struct TransformHandles {
    std::array<pelorin::Point<float>, 8> points {};
    pelorin::Point<float> centre;
    bool valid = false;
};

// The handles of a box in sequence pixels shown at scale s with the picture's top left at the origin.
TransformHandles transformHandlesFor(const ClipFrameBox& box, float s, pelorin::Point<float> origin);

// Makes a corner point smooth (tangents a sixth of its neighbours' distance, or (20, 0) where they
// meet) and a smooth one a corner.
void toggleMaskPointType(std::vector<MaskPoint>& points, int index);

// The sequence at the playhead: rendered on the worker while paused, scrubbing and playing, with the
// transport buttons, badges, Export Frame, the two-up and multi-camera views and a full-screen output.
class ProgramMonitor : public MonitorBase {
public:
    // Draws frames and the overlay image into the GPU view; only reached where the view has a native layer.
    struct Presenter : pelorin::metal::MetalView::Renderer {
        Presenter();
        std::mutex mutex;
        std::shared_ptr<pelorin::metal::Texture> texture;
        pelorin::Image overlay;
        float pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
        bool statsEnabled = false;
        std::int32_t newFrames = 0;
        std::int32_t draws = 0;
        std::int64_t lastReport = 0;
        std::uint64_t frameSerial = 0;
        std::uint64_t lastDrawnSerial = 0;
        // The steady clock in nanoseconds; tests replace it.
        std::function<std::int64_t()> clock;
        // Where the once-a-second line goes; standard error unless a test takes it.
        std::function<void(const std::string&)> report;

        void setFrame(std::shared_ptr<pelorin::metal::Texture> frame);
        void render() override;
    };

    // What the render jobs add up between two statistics lines; shared with the jobs.
    struct RenderStats {
        std::atomic<std::int32_t> rendered {0};
        std::atomic<std::int32_t> blank {0};
        std::atomic<std::int64_t> totalMicros {0};
        std::atomic<std::int64_t> maxMicros {0};
        std::atomic<bool> readersRequested {false};
        std::mutex mutex;
        std::string readers;

        // One render of d microseconds, blank when it produced nothing.
        void account(std::int64_t micros, bool wasBlank, AnyCompositor& compositor);
        void captureReaders(AnyCompositor& compositor);
        void reset();
    };

    explicit ProgramMonitor(Editor& editor);
    ~ProgramMonitor() override;

    void openFullscreen(int displayIndex);
    void closeFullscreen();
    void exportFrame();
    bool isMulticamGridShown() const;

    double aspectRatio() override;
    double durationFrames() override;
    double playheadFrame() override;
    void seekFrame(double frame) override;
    double inFrame() override;
    double outFrame() override;
    double frameRate() override;
    void paintOverlays(pelorin::Graphics& g) override;
    void paintBadges(pelorin::Graphics& g) override;
    void requestFrame() override;
    void videoMouseDown(const pelorin::MouseEvent& e) override;
    void videoMouseDrag(const pelorin::MouseEvent& e) override;
    void videoMouseUp(const pelorin::MouseEvent& e) override;

    // Direct manipulation: the selected clip's handles, valid only while its box can be shown.
    TransformHandles transformHandles();
    // Sequence pixels to the monitor: scale by the picture's share of the sequence, then to its corner.
    pelorin::AffineTransform pictureTransform();
    bool isDrawingShape() const { return drawingShape; }

    // Mask editing: the clip and mask the picture edits, the overlay's part of the cache key, the
    // drawing, and the gestures, which come before direct manipulation.
    enum class MaskDragMode : int { none = 0, point = 1, inTangent = 2, outTangent = 3, move = 4, size = 5, penTangent = 6 };
    struct MaskDrag {
        MaskDragMode mode = MaskDragMode::none;
        std::int32_t clip = 0;
        std::int32_t mask = -1;
        int point = -1;
        int signX = 0, signY = 0;
        MaskState state;
        pelorin::AffineTransform screenTransform;
        pelorin::Point<float> pressPosition;
        int selectedPoint = -1;
    };
    bool maskEditTarget(std::int32_t& clipId, std::int32_t& maskIndex) const;
    std::string maskOverlayKey();
    void paintMaskOverlay(pelorin::Graphics& g);
    bool maskMouseDown(const pelorin::MouseEvent& e);
    bool maskMouseDrag(const pelorin::MouseEvent& e);
    bool maskMouseUp();
    void commitMaskPath(const std::string& name, const MaskPath& path);
    const MaskDrag& getMaskDrag() const { return maskDrag; }

    void resized() override;

    void sequenceChanged() override;
    void selectionChanged() override;
    void playheadMoved() override;
    void mediaChanged() override;
    void toolsChanged() override;
    void transportChanged() override;
    void renderSettingsChanged() override;
    void monitorModeChanged() override;

    void updateOverlay(bool force);
    void logPlaybackStats(bool stopped);

    // What the monitor shows and counts, for tests and the shell.
    FullscreenOutput* getFullscreen() const { return fullscreen.get(); }
    pelorin::metal::MetalView& getView() { return *view; }
    std::int32_t getExpectedFrames() const { return expectedFrames; }
    std::int32_t getShownFrames() const { return shownFrames; }
    std::int32_t droppedFrames() const;
    std::int64_t getLastShownFrame() const { return lastShownFrame; }
    bool getSafeMargins() const { return safeMargins; }
    bool getMulticamView() const { return multicamView; }
    RenderStats& getStats() { return *stats; }
    const std::shared_ptr<Presenter>& getPresenter() const { return presenter; }
    const std::string& getOverlayKey() const { return overlayKey; }
    // The size of the normal picture the next request renders, after the resolution, the full-screen
    // output and the sequence size.
    pelorin::Point<int> renderSize();
    // Stands in for a native layer on the GPU view (tests of the texture path).
    void setNativeLayerForTesting(bool on) { layerForTesting = on; }

private:
    bool hasLayer() const;
    bool twoUpHolds() const;
    bool sequencePlays() const;
    void applyViewRule();
    void requestTwoUp();
    void requestMulticam(const Clip& clip);
    void countShown(std::int64_t frame);
    void feedFullscreen(const pelorin::Image& image);
    void installPicture(std::int64_t frame, pelorin::Image image);
    void installComposed(bool stillShown, pelorin::Image image);
    void startInterval(std::int64_t from);

    std::shared_ptr<Presenter> presenter;
    std::unique_ptr<pelorin::metal::MetalView> view;
    std::unique_ptr<FrameWorker> worker;
    std::shared_ptr<AnyCompositor> compositor;
    std::string overlayKey;
    std::unique_ptr<FullscreenOutput> fullscreen;
    std::uint64_t fullscreenSerial = 0;
    bool safeMargins = false;
    IconButton* loopButton = nullptr;
    IconButton* safeMarginsButton = nullptr;
    IconButton* proxiesButton = nullptr;
    std::int32_t expectedFrames = 0;
    std::int32_t shownFrames = 0;
    std::shared_ptr<RenderStats> stats;
    double intervalTime = 0.0;
    std::int32_t expectedBaseline = 0;
    std::int32_t shownBaseline = 0;
    std::uint64_t audioBaseline = 0;
    std::int64_t lastPlayhead = -1;
    bool multicamView = false;
    IconButton* multicamButton = nullptr;
    std::shared_ptr<AnyCompositor> multicamCompositor;
    IconButton* playButton = nullptr;
    std::int64_t lastShownFrame = -1;
    // The frame playback stopped on while its picture was still on the way: it counts as shown when it
    // arrives, since the stop, not the monitor, kept it from being seen while playing.
    std::int64_t stoppedOnFrame = -1;
    // The newest frame counted as expected: a statistics line leaves it to the next one while its picture
    // is still on the way, so that each frame counts as expected and as shown in the same line.
    std::int64_t lastExpectedFrame = -1;
    // The frame an interval started on while its picture was still on the way: that picture is not counted.
    std::int64_t startedOnFrame = -1;
    bool wasPlaying = false;
    bool layerForTesting = false;

    // Direct manipulation
    bool transformBoxShown() const;
    const Clip* clipUnder(pelorin::Point<float> monitorPoint) const;
    void paintTransformBox(pelorin::Graphics& g);
    void paintShapeBeingDrawn(pelorin::Graphics& g);
    pelorin::Rectangle<float> shapeRectangle() const;
    std::int32_t grabbedClip = 0;
    int dragKind = 0; // 0 none, 1 move, 2 scale, 3 rotation
    double pressPositionX = 0.0, pressPositionY = 0.0;
    pelorin::Point<float> pressPoint;
    pelorin::Point<float> pressCentre;
    pelorin::Point<float> pressVector;
    pelorin::Point<float> handleDirection;
    double pressScale = 100.0, pressRotation = 0.0;
    bool edgeHandle = false;
    bool drawingShape = false;
    pelorin::Point<float> shapeAnchor, shapeCurrent;
    bool shapeSquare = false, shapeFromCentre = false;

    // Mask editing
    int validSelectedPoint(const MaskState& state) const;
    void storeMaskLive(const MaskPath& path);
    MaskDrag maskDrag;
};

// Where the full-screen output goes: the whole of the display at the index, clamped to the list, or a
// 1280 x 720 window at the origin without displays.
pelorin::Rectangle<int> fullscreenBounds(const std::vector<pelorin::Display>& displays, int index);

// The default file name of an exported frame: the sequence name with '/' and control characters made
// '_' (they would point elsewhere or break the name), then the timecode.
std::string exportFrameName(const std::string& sequenceName, std::int64_t frame, double fps);

} // namespace lirvo
