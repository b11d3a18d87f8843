#pragma once

#include "media/MediaPool.h"
#include "model/records/Sequence.h"
#include "pelorin/graphics/Image.h"
#include "render/FrameRequest.h"
#include "renderlist/RenderList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lirvo {

// Renders sequence frames with GPU passes on the shared device, drawing what the CPU compositor draws.
// Each caller owns its own; all share the one device and shader library. One thread at a time; only the
// use-proxies flag may be set from elsewhere while it renders.
class GpuCompositor {
public:
    // Whether the device exists and its self-test drew the CPU's picture: decided by the first call from
    // any thread (concurrent first callers wait) and kept for the process.
    static bool isAvailable();
    // Whether frames go to the GPU when the user has not chosen: it is available, it is not a rasteriser
    // on the processor, and it drew a timed frame no slower than the CPU did. Decided and logged once.
    static bool isDefaultChoice();
    // For when the CPU compositor was chosen: on a software rasteriser the device's context and the
    // driver's threads end until a GPU compositor asks for them again. The default choice does it itself.
    static void releaseSoftwareDevice();
    static std::string apiName();
    // The GL renderer's name; empty without a device.
    static std::string deviceName();

    explicit GpuCompositor(MediaPool& pool);
    ~GpuCompositor();
    GpuCompositor(const GpuCompositor&) = delete;
    GpuCompositor& operator=(const GpuCompositor&) = delete;

    void setSequences(std::shared_ptr<const SequenceMap> sequences);
    void setUseProxies(bool on);

    // The frame at width x height; empty without a device or shaders, or when no target could be made.
    // The request is taken and not read: quality and transparency have no meaning on this path.
    pelorin::Image render(const Sequence& sequence, std::int64_t frame, int width, int height,
                          FrameRequest request = {});

    // The open readers' own statistics.
    std::string statsText() const;

    // What the frames so far cost: textures uploaded from pictures, passes drawn and pictures read back.
    struct Counts {
        std::uint64_t uploads = 0;
        std::uint64_t passes = 0;
        std::uint64_t readBacks = 0;
        std::uint64_t texturesMade = 0; // targets and sampled textures created
    };
    Counts counts() const;
    // Bytes of textures this compositor and its children hold now (between frames: what stays).
    std::size_t heldBytes() const;
    // The most bytes of targets the last frame held at once (its children's peaks added: a bound).
    std::size_t lastFramePeakTargetBytes() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The self-test's comparison of its two pictures: blue, green and red bytes only.
struct SelfTestVerdict {
    bool passed = false;
    bool compared = false; // both pictures had the test's size
    double mean = 0.0;
    int largest = 0;
    std::string note; // why it failed; empty when it passed
};
inline constexpr int kSelfTestWidth = 192;
inline constexpr int kSelfTestHeight = 108;
SelfTestVerdict judgeSelfTestPictures(const pelorin::Image& cpu, const pelorin::Image& gpu);

// Whether a GL renderer string names a rasteriser that runs on the processor: there the same passes cost
// more than the CPU compositor's own loops.
bool isSoftwareRasteriser(std::string_view renderer);

// One frame's cost on each compositor, in milliseconds.
struct CompositorTimes {
    double cpuMs = 0.0;
    double gpuMs = 0.0;
};
struct CompositorChoice {
    bool gpu = false;
    std::string reason; // for the log
};
// The default compositor: `timeFrame` is only called where the device alone does not decide.
CompositorChoice chooseDefaultCompositor(bool gpuUsable, const std::string& device,
                                         const std::function<CompositorTimes()>& timeFrame);

namespace gpu {
struct GpuShaders;
}

// Renders the self-test sequence on both compositors, logs the outcome and says whether the GPU may be
// used. `isAvailable` runs it once; tests may run it again, or judge a shader library of their own (one
// that failed to build) in place of the process's.
bool runGpuSelfTest();
bool runGpuSelfTest(const gpu::GpuShaders& shaders);

} // namespace lirvo
