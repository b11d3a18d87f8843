#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"

#include <functional>
#include <vector>

namespace pelorin {
class ComponentPeer;
}

namespace pelorin::native {

// Paints a peer's dirty areas in software into a picture kept between frames and hands the changed
// device pixels on to be presented.
class SoftwarePeerRenderer {
public:
    // Receives the kept picture and the device rectangles that changed this frame.
    using Present = std::function<void(const Image&, const std::vector<Rectangle<int>>&)>;
    // Gives the picture's memory for a device size (the window's shared segment, so that presenting needs
    // no copy); an invalid image, or none given, makes the renderer keep its own.
    using Allocate = std::function<Image(int width, int height)>;

    // One frame: nothing when nothing is dirty; the whole window after a size or scale change, or when
    // allocate hands out other memory than the picture's.
    void paint(ComponentPeer& peer, float scale, const Present& present, const Allocate& allocate = {});
    const Image& getImage() const { return image_; }

private:
    Image image_;
    float scale_ = 0.0f;
};

} // namespace pelorin::native
