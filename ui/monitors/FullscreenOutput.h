#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/gui/Component.h"
#include "pelorin/native/metal/MetalRenderer.h"
#include "pelorin/native/metal/MetalView.h"

#include <functional>
#include <memory>
#include <mutex>

namespace lirvo {

class Editor;

// The rectangle a picture of aspect ratio a takes in a width x height area: as large as fits, centred.
pelorin::Rectangle<float> letterboxRect(double width, double height, double aspect);

// Draws the latest picture letterboxed into a GPU view. Without a native layer it is never asked to draw;
// it then only keeps the picture and the shape.
struct LetterboxPresenter : pelorin::metal::MetalView::Renderer {
    std::mutex mutex;
    std::shared_ptr<pelorin::metal::Texture> picture;
    pelorin::metal::MetalView* view = nullptr;
    double aspectRatio = 16.0 / 9.0;

    void setFrame(std::shared_ptr<pelorin::metal::Texture> texture);
    void render() override;
};

// The program picture over a whole display, letterboxed on black, with the transport keys.
class FullscreenOutput : public pelorin::Component {
public:
    FullscreenOutput(Editor& editor, std::function<void()> onClose);
    ~FullscreenOutput() override;

    std::shared_ptr<LetterboxPresenter> presenter;
    double aspectRatio = 16.0 / 9.0;
    pelorin::Image currentFrame;

    pelorin::metal::MetalView& getView() { return *view; }
    void resized() override;
    void paint(pelorin::Graphics& g) override;
    bool keyPressed(const pelorin::KeyPress& key) override;

private:
    Editor& editor;
    std::function<void()> onClose;
    std::unique_ptr<pelorin::metal::MetalView> view;
};

} // namespace lirvo
