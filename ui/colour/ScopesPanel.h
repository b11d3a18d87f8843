#pragma once

#include "editor/Editor.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/gui/Component.h"
#include "ui/monitors/FrameWorker.h"

#include <functional>
#include <memory>

namespace lirvo {

class AnyCompositor;

// Where the scopes panel draws, shared by its painting and its hit test.
namespace scopes {
// The tab under (x, y), or -1.
int tabAt(float x, float y);
pelorin::Rectangle<float> tabBox(int mode);
// The plot of a panel w x h in that mode; may be empty or negative for a tiny panel.
pelorin::Rectangle<float> plotArea(int mode, float w, float h);
bool captionShown(float panelWidth);
// IRE between two labelled lines of the waveform graticule.
int waveformLabelStep(float plotHeight);
} // namespace scopes

// The waveform, RGB parade, vectorscope or histogram of the frame under the playhead, rendered and
// computed on a worker of its own so that scrubbing never waits for it.
class ScopesPanel : public pelorin::Component, public Editor::Listener {
public:
    explicit ScopesPanel(Editor& editor);
    ~ScopesPanel() override;

    int getMode() const { return mode_; }
    const pelorin::Image& getPicture() const { return image_; }
    // The picture size of the last request, or 0 x 0 before any.
    pelorin::Rectangle<int> lastRequestedSize() const { return lastRequest_; }

    // Runs on the worker just before each render; tests hold jobs or count them with it.
    void setRenderHook(std::function<void()> hook) { renderHook_ = std::move(hook); }
    // Before the first request only: the GPU compositor is preferred unless this turns it off.
    void setPreferGpu(bool prefer) { preferGpu_ = prefer; }
    bool compositorUsesGpu() const;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    void sequenceChanged() override;
    void playheadMoved() override;

private:
    void request();

    Editor& editor_;
    int mode_ = 0;
    std::unique_ptr<FrameWorker> worker_;
    std::shared_ptr<AnyCompositor> compositor_;
    pelorin::Image image_;
    pelorin::Rectangle<int> lastRequest_;
    std::function<void()> renderHook_;
    bool preferGpu_ = true;
};

} // namespace lirvo
