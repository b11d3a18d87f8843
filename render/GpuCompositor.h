#pragma once

#include "media/MediaPool.h"
#include "model/records/Sequence.h"
#include "pelorin/graphics/Image.h"
#include "render/list/RenderList.h"

#include <cstdint>
#include <memory>

namespace lirvo {

// The shared GPU compositor. Until it exists every frame is composited on the CPU.
class GpuCompositor {
public:
    // Whether the compositor could be made and passed its self-test.
    static bool isAvailable() { return false; }

    explicit GpuCompositor(MediaPool&) {}
    void setSequences(std::shared_ptr<const SequenceMap>) {}
    void setUseProxies(bool) {}
    // Without a device nothing can be drawn: an empty picture.
    pelorin::Image render(const Sequence&, std::int64_t, int, int) { return {}; }
};

} // namespace lirvo
