#pragma once

#include "pelorin/native/metal/MetalView.h"
#include "pelorin/video/VideoReader.h"
#include "render/gpu/AnyCompositor.h"
#include "ui/monitors/FrameWorker.h"
#include "ui/monitors/FullscreenOutput.h"
#include "ui/monitors/MonitorBase.h"

#include <memory>
#include <mutex>
#include <string>

namespace lirvo {

class Editor;
struct AudioData;

// A sound's peaks as one bar a column across the area, inset 10 px at the sides and 20 at top and
// bottom, with the playhead at `seconds`.
void paintWaveform(pelorin::Graphics& g, const AudioData& sound, pelorin::Rectangle<float> area, double seconds);

// One media item before it is edited in: scrubbed, played, marked, inserted or overwritten at the
// playhead, or dragged onto the timeline. The source's state lives in the Editor; this shows it.
class SourceMonitor : public MonitorBase {
public:
    // The open reader the decode jobs share, so scrubbing one file does not reopen it. Jobs alone touch
    // it, under the mutex.
    struct ReaderBox {
        std::mutex mutex;
        std::string path;
        std::unique_ptr<pelorin::VideoReader> reader;
        int opens = 0;   // readers opened, for the tests and the benchmarks
        int decodes = 0; // frames asked of a reader
        int interrupted = 0; // of those, given up for a newer position
        double decodeSeconds = 0; // time spent in those, for the benchmarks
    };

    explicit SourceMonitor(Editor& editor);
    ~SourceMonitor() override;

    double aspectRatio() override;
    double durationFrames() override;
    double playheadFrame() override;
    void seekFrame(double frame) override;
    double inFrame() override;
    double outFrame() override;
    double frameRate() override;
    void requestFrame() override;
    void videoMouseDrag(const pelorin::MouseEvent& e) override;
    void videoMouseUp(const pelorin::MouseEvent& e) override;

    void paint(pelorin::Graphics& g) override;
    void resized() override;

    void sourceChanged() override;
    void mediaChanged() override;
    void transportChanged() override;
    void renderSettingsChanged() override;

    // The decode size for the picture rectangle and the resolution box, at least 16 a side.
    pelorin::Point<int> decodeSize();
    const std::shared_ptr<ReaderBox>& getReaderBox() const { return readerBox; }
    pelorin::metal::MetalView& getView() { return *view; }
    // Decode jobs handed to the worker so far.
    int getJobsRequested() const { return jobsRequested; }

private:
    bool showsGpuView() const;

    std::unique_ptr<FrameWorker> worker;
    std::shared_ptr<LetterboxPresenter> presenter;
    std::unique_ptr<pelorin::metal::MetalView> view;
    std::shared_ptr<AnyCompositor> compositor;
    std::shared_ptr<ReaderBox> readerBox;
    std::int32_t lastMediaId = -1;
    bool dragStarted = false;
    IconButton* playButton = nullptr;
    int jobsRequested = 0;
};

} // namespace lirvo
