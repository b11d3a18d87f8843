/*
 * Builds either the GPU or the CPU compositor and forwards calls to it; the constructor fills
 * exactly one of the two pointers and no call swaps them, so a null gpu_ means that cpu_ is set.
 */
#include "render/gpu/AnyCompositor.h"

namespace lirvo {

AnyCompositor::AnyCompositor(MediaPool& pool, bool preferGpu)
{
    if (preferGpu && GpuCompositor::isAvailable())
        gpu_ = std::make_unique<GpuCompositor>(pool);
    else
        cpu_ = makeCpuCompositor(pool);
}

AnyCompositor::~AnyCompositor()
{
    cpu_.reset();
    gpu_.reset();
}

void AnyCompositor::setSequences(std::shared_ptr<const SequenceMap> sequences)
{
    if (gpu_)
        gpu_->setSequences(std::move(sequences));
    else
        cpu_->setSequences(std::move(sequences));
}

void AnyCompositor::setUseProxies(bool on)
{
    if (gpu_)
        gpu_->setUseProxies(on);
    else
        cpu_->setUseProxies(on);
}

pelorin::Image AnyCompositor::render(const Sequence& sequence, std::int64_t frame, int width, int height,
                                     FrameRequest request)
{
    // An empty picture from the GPU goes back to the caller as it is; cpu_ is null here, so
    // nothing can take over.
    if (gpu_)
        return gpu_->render(sequence, frame, width, height, request);
    return cpu_->render(sequence, frame, width, height, request);
}

} // namespace lirvo
