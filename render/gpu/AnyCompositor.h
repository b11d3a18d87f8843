#pragma once

#include "media/MediaPool.h"
#include "model/records/Sequence.h"
#include "pelorin/graphics/Image.h"
#include "render/CpuCompositor.h"
#include "render/FrameRequest.h"
#include "render/gpu/GpuCompositor.h"
#include "renderlist/RenderList.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lirvo {

// The one way callers turn a sequence frame into a picture: on the GPU when asked for and available,
// else on the CPU; chosen once, when built. One thread at a time; each caller builds its own.
class AnyCompositor {
public:
    AnyCompositor(MediaPool& pool, bool preferGpu);
    ~AnyCompositor();
    AnyCompositor(const AnyCompositor&) = delete;
    AnyCompositor& operator=(const AnyCompositor&) = delete;

    bool usesGpu() const { return gpu_ != nullptr; }
    // The readers' statistics of the member that draws (the CPU member's timings reset by the call).
    std::string statsText() { return gpu_ != nullptr ? gpu_->statsText() : cpu_->statsText(); }

    // Call before each render or batch of renders: nest clips are resolved through the map.
    void setSequences(std::shared_ptr<const SequenceMap> sequences);
    // May be called from another thread while a render runs.
    void setUseProxies(bool on);

    // A new ARGB picture of width x height; empty when the GPU compositor cannot draw.
    pelorin::Image render(const Sequence& sequence, std::int64_t frame, int width, int height, FrameRequest request);

private:
    std::unique_ptr<GpuCompositor> gpu_;
    std::unique_ptr<CpuCompositor> cpu_;
};

} // namespace lirvo
