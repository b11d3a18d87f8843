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

    // One frame: nothing when nothing is dirty; the whole window after a size or scale change.
    void paint(ComponentPeer& peer, float scale, const Present& present);
    const Image& getImage() const { return image_; }

private:
    Image image_;
    float scale_ = 0.0f;
};

} // namespace pelorin::native
