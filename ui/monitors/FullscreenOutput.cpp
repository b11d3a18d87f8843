/*
 * Shows a picture letterboxed on black and passes transport keys to the editor. paint draws
 * currentFrame, while the GPU side goes through a shared presenter: setFrame stores a texture
 * under the mutex and asks the view to redraw, and render takes its own share of it. The window
 * lends the presenter its view pointer and withdraws it before the view is destroyed.
 */
#include "ui/monitors/FullscreenOutput.h"

#include "editor/Editor.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/KeyPress.h"

#include <algorithm>

namespace lirvo {

// Takes the width that the full height would need, limited to the width available, and derives the
// height back from it: 1920 x 1200 at 16:9 gives 1920 x 1080 with y = 60. The aspect divides, so
// it must be above zero.
pelorin::Rectangle<float> letterboxRect(double width, double height, double aspect)
{
    const double fw = std::min(height * aspect, width);
    const double fh = fw / aspect;
    return {static_cast<float>((width - fw) / 2.0), static_cast<float>((height - fh) / 2.0), static_cast<float>(fw),
            static_cast<float>(fh)};
}

void LetterboxPresenter::setFrame(std::shared_ptr<pelorin::metal::Texture> texture)
{
    pelorin::metal::MetalView* target = nullptr;
    {
        std::lock_guard lock(mutex);
        picture = std::move(texture);
        target = view;
    }
    // Called after unlocking, as render locks the same non-recursive mutex.
    if (target != nullptr)
        target->redraw();
}

void LetterboxPresenter::render()
{
    std::shared_ptr<pelorin::metal::Texture> shown;
    {
        std::lock_guard lock(mutex);
        shown = picture;
    }
    // The texture has no pixels to draw here; a port with a layer draws it into the letterbox rectangle.
    if (shown == nullptr || shown->isEmpty())
        return;
    pelorin::metal::MetalRenderer context(*shown);
    pelorin::Graphics g(context);
    g.fillAll(pelorin::Colour(0xFF000000));
}

FullscreenOutput::FullscreenOutput(Editor& e, std::function<void()> close)
    : presenter(std::make_shared<LetterboxPresenter>()), editor(e), onClose(std::move(close)),
      view(std::make_unique<pelorin::metal::MetalView>())
{
    setOpaque(true);
    setWantsKeyboardFocus(true);
    view->setRenderer(presenter.get());
    addChildComponent(*view);
    std::lock_guard lock(presenter->mutex);
    presenter->view = view.get();
}

FullscreenOutput::~FullscreenOutput()
{
    {
        // The presenter is shared and may outlive this window; a later setFrame then finds no view
        // and just stores the picture.
        std::lock_guard lock(presenter->mutex);
        presenter->view = nullptr;
    }
    view.reset();
}

void FullscreenOutput::resized()
{
    view->setBounds(0, 0, getWidth(), getHeight());
}

void FullscreenOutput::paint(pelorin::Graphics& g)
{
    g.fillAll(pelorin::Colour(0xFF000000));
    if (!currentFrame.isValid())
        return;
    g.setImageResamplingQuality(1);
    g.drawImage(currentFrame, letterboxRect(getWidth(), getHeight(), static_cast<float>(aspectRatio)),
                {0, 0, currentFrame.getWidth(), currentFrame.getHeight()});
}

bool FullscreenOutput::keyPressed(const pelorin::KeyPress& key)
{
    switch (key.getKeyCode()) {
    case pelorin::KeyPress::spaceKey: editor.play(); return true;
    case pelorin::KeyPress::leftKey: editor.stepFrames(-1); return true;
    case pelorin::KeyPress::rightKey: editor.stepFrames(1); return true;
    case pelorin::KeyPress::escapeKey:
        // Posted, since closing deletes this window.
        if (onClose)
            pelorin::MessageLoop::instance().callAsync(onClose);
        return true;
    default: return false;
    }
}

} // namespace lirvo
