#pragma once

#include "media/MediaPool.h"
#include "model/records/Sequence.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"
#include "render/ClipGeometry.h"
#include "render/FrameInterpolator.h"
#include "render/FrameRequest.h"
#include "render/SourceReaders.h"
#include "render/StillCache.h"
#include "renderlist/RenderList.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {

// A movie clip's source picture as a render asks its reader for it: the time in the source, before it is
// held inside the movie, and the largest size wanted.
struct SourceRequest {
    const Clip* clip = nullptr;
    double seconds = 0.0;
    int width = 0;
    int height = 0;
};

// A source picture decoded outside the compositor for one request.
struct DecodedSource {
    std::int32_t clipId = 0;
    double seconds = 0.0;
    int width = 0;
    int height = 0;
    pelorin::Image picture;
};

// Renders sequence frames into ARGB pictures with the framework's software drawing. It keeps readers,
// rescaled stills and child compositors (for nests and matte tracks) between frames. One thread at a
// time; only the use-proxies flag may be set from elsewhere while it renders.
class CpuCompositor {
public:
    explicit CpuCompositor(MediaPool& pool);
    ~CpuCompositor();
    CpuCompositor(const CpuCompositor&) = delete;
    CpuCompositor& operator=(const CpuCompositor&) = delete;

    // The frame at width x height, timed into the statistics.
    pelorin::Image render(const Sequence& sequence, std::int64_t frame, int width, int height, FrameRequest request);
    // The frame itself.
    pelorin::Image composite(const Sequence& sequence, std::int64_t frame, int width, int height, FrameRequest request);
    // One layer onto `target`, whose picture is the canvas during a composite.
    void drawLayer(pelorin::Graphics& target, const Sequence& sequence, const Layer& layer, double time, int width,
                   int height, FrameRequest request);
    // The clip's picture at `seconds` of its source, fitted into width x height; empty when there is
    // nothing to show. Offline media gives the slate.
    pelorin::Image sourceFrame(const Clip& clip, double seconds, int width, int height, bool highQuality);

    // The frame-sampled movie pictures a render of the frame asks its own readers for, in drawing order.
    // `complete` says whether they are all it decodes: nests, mattes and clips blended between source
    // frames decode in ways a list of pictures does not hold.
    std::vector<SourceRequest> sourceRequests(const Sequence& sequence, std::int64_t frame, int width, int height,
                                              bool& complete) const;
    // Pictures the next renders take in place of decoding, where one matches a request exactly; null for
    // none. They must stay until the renders are done.
    void setDecodedSources(const std::vector<DecodedSource>* sources) { decoded_ = sources; }
    // Requests made while decoded sources were set that none of them matched.
    std::int64_t undecodedRequests() const { return undecodedRequests_; }

    // The sequences nest clips are resolved through; none resolves no nest.
    void setSequences(std::shared_ptr<const SequenceMap> sequences) { sequences_ = std::move(sequences); }
    void setUseProxies(bool on) { useProxies_.store(on); }
    bool usesProxies() const { return useProxies_.load(); }

    // The readers' own statistics and the timings since the last call, which it resets.
    std::string statsText();

    // The rescaled stills' cache, the compositor's own until it is given one to share with the others
    // that draw the same sequence; its nests and mattes use the same.
    void setStillCache(std::shared_ptr<StillCache> cache) { stills_ = std::move(cache); }
    // Bytes held by rescaled stills, and how many are kept.
    std::size_t stillBytes() const { return stills_->bytes(); }
    std::size_t stillCount() const { return stills_->count(); }
    std::size_t readerCount() const { return readers_.size(); }

private:

    CpuCompositor(MediaPool& pool, int depth, std::vector<std::int32_t> chain);
    // The smaller picture a frame of another aspect is drawn into before the bars go round it, if any.
    std::optional<pelorin::Rectangle<int>> letterboxed(const Sequence& sequence, int width, int height) const;
    // What a layer's movie picture is asked for, and the width its picture is fitted to.
    SourceRequest movieRequest(const Sequence& sequence, const Clip& clip, const MotionParams& motion,
                               double outputScale, double time, double& fittedWidth) const;
    CpuCompositor& childFor(std::map<int, std::unique_ptr<CpuCompositor>>& children, int key);
    void evict();
    // Whether a nest of that sequence would draw a sequence that is already being drawn further up.
    bool isRenderingUpTheChain(std::int32_t sequenceId) const;
    pelorin::Image nestPicture(const Sequence& sequence, const Clip& clip, double time, double outputScale,
                               double& fittedWidth, FrameRequest request);

    double renderMs_ = 0.0;
    double sourceFrameMs_ = 0.0;
    std::int32_t renderCount_ = 0;
    pelorin::Image* canvas_ = nullptr;
    std::int32_t colourMode_ = 0;
    MediaPool& mediaPool_;
    std::atomic<bool> useProxies_{false};
    SourceReaders readers_{mediaPool_};
    FrameInterpolator interpolators_;
    std::shared_ptr<StillCache> stills_ = std::make_shared<StillCache>();
    std::shared_ptr<const SequenceMap> sequences_;
    std::map<int, std::unique_ptr<CpuCompositor>> nested_;
    std::map<int, std::unique_ptr<CpuCompositor>> mattes_;
    std::int32_t depth_ = 0;
    std::int64_t renderNumber_ = 0;
    // The ids of the sequences being drawn by the compositors above this one, and of the one it draws.
    std::vector<std::int32_t> chain_;
    std::int32_t current_ = 0;
    const std::vector<DecodedSource>* decoded_ = nullptr;
    std::int64_t undecodedRequests_ = 0;
};

std::unique_ptr<CpuCompositor> makeCpuCompositor(MediaPool& pool);

// The layer keeps, per pixel, the share that the matte's alpha (or luminance) gives, reversed on request.
// Pictures of different sizes leave the layer as it is.
void applyMatte(const pelorin::Image& layer, const pelorin::Image& matte, bool useLuma, bool reverse);

// A white disc of the radius about the picture's centre with a one-pixel soft edge.
pelorin::Image circleMask(int width, int height, float radius);

} // namespace lirvo
