/*
 * Draws a frame of a sequence on the GPU and decides whether the GPU is used at all. A frame runs
 * under one lock: the layers are collected, each becomes a texture, goes through its effects and
 * is placed by a matrix on a shared canvas, which is read back at the end. Nests and track mattes
 * are drawn by child compositors of the same class, which report unreadable sources to the topmost
 * one. After the drawing come the end-of-frame steps that age and trim the caches. The rest
 * compares a test frame with the CPU's, then times both to choose the default.
 */
#include "render/gpu/GpuCompositor.h"

#include "base/Log.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "model/records/Rounding.h"
#include "pelorin/native/egl/Device.h"
#include "render/ClipGeometry.h"
#include "render/CpuCompositor.h"
#include "render/GeneratedLayer.h"
#include "render/LayerEffects.h"
#include "render/LayerKey.h"
#include "render/OfflineSlate.h"
#include "render/SourceReaders.h"
#include "render/UnreadableSource.h"
#include "render/gpu/GpuBlocks.h"
#include "render/gpu/GpuCompositorState.h"
#include "render/gpu/GpuEffectChain.h"
#include "render/gpu/GpuShaders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

namespace lirvo {
namespace {

using gpu::GpuCompositorState;
using gpu::PixelRect;
using gpu::Quad;
using pelorin::d3d11::Texture;

// Layers at or below this opacity, without a dip, are not drawn at all.
constexpr float kInvisible = 0.001f;
// Nests at this depth or deeper draw nothing, as on the CPU.
constexpr int kMaxNestDepth = 9;
// Track mattes are applied by compositors above this depth only.
constexpr int kMatteDepthLimit = 4;
// Nest children: this many or more are dropped at once.
constexpr std::size_t kMaxNestedChildren = 17;
// Cached titles, stills and slates unused for this many frames are dropped.
constexpr std::uint64_t kCacheIdleFrames = 90;
// The self-test: its frame and acceptance, the largest channel difference allowed and the mean.
constexpr std::int64_t kSelfTestFrame = 3;
constexpr double kSelfTestMeanLimit = 3.0;
constexpr int kSelfTestLargestLimit = 80;

// One NaN or infinite entry would spread into the corners computed by quadThrough, so drawLayer
// drops a layer whose matrix fails here.
bool isFinite(const pelorin::AffineTransform& t)
{
    return std::isfinite(t.mat00) && std::isfinite(t.mat01) && std::isfinite(t.mat02) && std::isfinite(t.mat10)
        && std::isfinite(t.mat11) && std::isfinite(t.mat12);
}

// Any colour mode other than SDR gets the half-float target, even when the sequence does not ask
// for high precision itself.
bool wantsHighPrecision(const Sequence& sequence)
{
    return sequence.highPrecision || sequence.colour != Sequence::Colour::sdr;
}

// The texture's corners through the matrix, in device units of a W x H target.
Quad quadThrough(const pelorin::AffineTransform& t, int textureWidth, int textureHeight, int W, int H)
{
    Quad quad;
    // Order: top left, top right, bottom left, bottom right. The texture coordinates below are
    // derived from the index, odd meaning the right edge and two or more the bottom, so the order
    // cannot change alone.
    const float corners[4][2] = {{0.0f, 0.0f}, {float(textureWidth), 0.0f}, {0.0f, float(textureHeight)},
                                 {float(textureWidth), float(textureHeight)}};
    for (std::size_t i = 0; i < 4; ++i) {
        float x = corners[i][0], y = corners[i][1];
        t.transformPoint(x, y);
        // Pixel rows grow downwards and device units upwards, hence the flipped y. On a 1920 x
        // 1080 target the pixel (480, 270) becomes (-0.5, 0.5).
        quad[i] = {2.0f * x / float(W) - 1.0f, 1.0f - 2.0f * y / float(H), i % 2 == 0 ? 0.0f : 1.0f,
                   i < 2 ? 0.0f : 1.0f};
    }
    return quad;
}

// An edge of the transition window as an integer pixel, held to the picture's neighbourhood.
int edge(double v) { return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9)); }

std::array<float, 4> premultiplied(std::uint32_t argb, float alpha)
{
    return {float((argb >> 16) & 0xFF) / 255.0f * alpha, float((argb >> 8) & 0xFF) / 255.0f * alpha,
            float(argb & 0xFF) / 255.0f * alpha, alpha};
}

} // namespace

// One compositor for one depth of nesting. The topmost is entered through render, which takes the
// context lock and reads the pixels back; children are entered through renderInto, already under
// that lock, and their result stays in a texture. Children live from frame to frame so that their
// readers and caches do too.
class GpuCompositor::Impl {
public:
    Impl(MediaPool& pool, int depth, bool transparentStart, std::vector<std::int32_t> chain)
        : pool_(pool), depth_(depth), transparentStart_(transparentStart), chain_(std::move(chain))
    {
        // A retimed clip's in-between frames came from the reader that goes; its texture goes once the
        // clip is left unused, and is reused by the next reader otherwise.
        readers_.onClose([this](int clipId, SourceReaders::Closing why) {
            state_.interpolators().erase(clipId);
            if (why == SourceReaders::Closing::idle)
                state_.dropVideoTexture(clipId);
        });
    }

    bool isUsable() const { return state_.isUsable(); }
    const std::string& errorText() const { return state_.errorText(); }
    void setSequences(std::shared_ptr<const SequenceMap> sequences) { sequences_ = std::move(sequences); }
    // Atomic, so it can be switched while a frame is being drawn. The value is read anew for each
    // clip, so a switch can take effect between two layers of one frame.
    void setUseProxies(bool on) { useProxies_.store(on); }
    std::string statsText() const { return readers_.statsText(); }

    // Returns an empty picture when the device is unusable or no target could be had. A source
    // noted as unreadable is thrown after endFrame, and taking the note empties it, so the next
    // frame starts without one.
    pelorin::Image render(const Sequence& sequence, std::int64_t frame, int width, int height)
    {
        if (!state_.isUsable())
            return {};
        // Other compositors' passes wait until this frame is read back: one frame is one piece of work.
        pelorin::d3d11::ContextScope scope(state_.device().contextLock);
        pelorin::Image picture;
        {
            // A requested size of zero or less is drawn as one pixel. The target is held in this
            // inner block, so its handle is gone before endFrame does its accounting.
            const Texture target = state_.acquireTarget(std::max(width, 1), std::max(height, 1),
                                                        wantsHighPrecision(sequence) ? Texture::RGBA16F : Texture::BGRA8);
            if (!target.isEmpty()) {
                renderInto(sequence, frame, target);
                picture = target.readBack();
                ++readBacks_;
            }
        }
        endFrame();
        // Thrown only now, with the frame's work ended in order.
        if (!unreadable_.empty())
            throw UnreadableSource(std::exchange(unreadable_, {}));
        return picture;
    }

    // Whether a clip whose picture cannot be read fails the frame (an export's), for this render and the
    // nests and mattes it draws.
    void setRequireSources(bool on) { requireSources_ = on; }

    // The frame letterboxed into the target: a frame of another aspect gets opaque black bars.
    void renderInto(const Sequence& sequence, std::int64_t frame, const Texture& target)
    {
        // A sequence without a drawable size has no aspect to fit, so the whole target counts as
        // its box and composite just clears it.
        const int W = target.getWidth(), H = target.getHeight();
        const pelorin::Rectangle<int> box =
            drawable(sequence) ? letterboxRect(sequence, W, H) : pelorin::Rectangle<int>{0, 0, W, H};
        // Without bars the layers go straight onto the target and no second texture is needed.
        if (box.width == W && box.height == H) {
            composite(sequence, frame, target);
            return;
        }
        // Layers are placed by the size of the target they are given, so the picture is drawn on a
        // texture of exactly the box's size. Drawn directly on the larger target, they would be
        // measured against the bars too and could spill onto them.
        const Texture inner = state_.acquireTarget(box.width, box.height, target.getFormat());
        composite(sequence, frame, inner);
        state_.clear(target, 0.0f, 0.0f, 0.0f, 1.0f);
        if (inner.isEmpty())
            return;
        // The box in device units: on a target 1920 wide, a box at x 240 and 1440 wide runs from
        // -0.75 to 0.75. The y values are flipped as in quadThrough, and the corners come in the
        // same order.
        const float x0 = 2.0f * float(box.x) / float(W) - 1.0f, x1 = 2.0f * float(box.x + box.width) / float(W) - 1.0f;
        const float y0 = 1.0f - 2.0f * float(box.y) / float(H), y1 = 1.0f - 2.0f * float(box.y + box.height) / float(H);
        const Quad quad = {{{x0, y0, 0.0f, 0.0f}, {x1, y0, 1.0f, 0.0f}, {x0, y1, 0.0f, 1.0f}, {x1, y1, 1.0f, 1.0f}}};
        const gpu::AlphaU u;
        state_.runPass("drawLayer", target, inner, {}, &u, sizeof u, true, quad);
    }

    // Draws the sequence over the whole target, without regard to aspect; renderInto has dealt
    // with that.
    void composite(const Sequence& sequence, std::int64_t frame, const Texture& target)
    {
        state_.setHighPrecision(wantsHighPrecision(sequence));
        colourMode_ = static_cast<int>(sequence.colour);
        // Must be set before any layer is drawn: childFor adds it to the chain of every child, and
        // nestTexture compares nests with it.
        current_ = sequence.id;
        state_.clear(target, 0.0f, 0.0f, 0.0f, transparentStart_ ? 0.0f : 1.0f);
        // A sequence without a drawable size shows only its background: its layers could not be placed.
        if (target.isEmpty() || !drawable(sequence))
            return;
        const int W = target.getWidth(), H = target.getHeight();
        // The middle of the frame: frame 3 is drawn at 3.5. Rounding down gives the frame number
        // back without landing on a boundary, where a small error would pick the neighbour.
        const double t = double(frame) + 0.5;
        const RenderList layers = collectLayers(sequence, t, W, H);
        // When the CPU delivers no picture, drawOnCpu returns false and the layers are drawn one
        // by one after all.
        if (hasMorphCut(layers) && drawOnCpu(sequence, frame, target))
            return;
        const double scale = outputScaleFor(sequence, W);
        // The order of the list matters: each layer goes over what the earlier ones left, and
        // adjustment layers and blend modes read the canvas as it stands at that moment.
        for (const Layer& layer : layers)
            drawLayer(sequence, layer, t, target, scale);
    }

    // Ends the frame for this compositor and, by recursion, for its children. The children come
    // first, because the bytes they still hold afterwards count against this compositor's budget.
    void endFrame()
    {
        std::size_t childBytes = 0;
        for (auto* children : {&nested_, &mattes_})
            for (auto& [key, child] : *children) {
                child->endFrame();
                childBytes += child->heldBytes();
            }
        // A dropped child loses its readers and caches with it; childFor makes a new one when the
        // nest is next drawn.
        if (nested_.size() >= kMaxNestedChildren)
            nested_.clear();
        state_.endFrame(childBytes + cacheBytes());
        const std::uint64_t now = state_.frameCounter();
        readers_.closeIdle(std::int64_t(now));
        // An entry last used at frame 10 is kept up to frame 100 and dropped at 101. Adding to
        // lastUse, instead of subtracting it from the unsigned counter, cannot wrap below zero.
        for (auto* cache : {&graphics_, &stills_, &slates_})
            std::erase_if(*cache, [&](const auto& entry) { return entry.second.lastUse + kCacheIdleFrames < now; });
        // Past the budget, titles go first (redrawn on the CPU at need), then stills, then slates.
        for (auto* cache : {&graphics_, &stills_, &slates_})
            while (state_.heldBytes() + childBytes + cacheBytes() > GpuCompositorState::kByteBudget && !cache->empty())
                cache->erase(std::min_element(cache->begin(), cache->end(), [](const auto& a, const auto& b) {
                    // The entry unused for longest goes first. The total is summed again after
                    // each removal, so trimming stops as soon as the budget is met.
                    return a.second.lastUse < b.second.lastUse;
                }));
    }

    std::size_t heldBytes() const
    {
        std::size_t bytes = state_.heldBytes() + cacheBytes();
        for (const auto* children : {&nested_, &mattes_})
            for (const auto& [key, child] : *children)
                bytes += child->heldBytes();
        return bytes;
    }

    // A sum of separate peaks, which need not have occurred at the same moment, so the real peak
    // of the whole tree may be lower.
    std::size_t lastFramePeakTargetBytes() const
    {
        std::size_t bytes = state_.lastFramePeakTargetBytes();
        for (const auto* children : {&nested_, &mattes_})
            for (const auto& [key, child] : *children)
                bytes += child->lastFramePeakTargetBytes();
        return bytes;
    }

    // uploads_ and readBacks_ are never reset, so they run from the creation of each compositor. A
    // child that endFrame drops takes its share of the totals away with it.
    GpuCompositor::Counts counts() const
    {
        GpuCompositor::Counts c{uploads_, state_.passesDrawn(), readBacks_, state_.texturesCreated()};
        for (const auto* children : {&nested_, &mattes_})
            for (const auto& [key, child] : *children) {
                const GpuCompositor::Counts more = child->counts();
                c.uploads += more.uploads;
                c.passes += more.passes;
                c.readBacks += more.readBacks;
                c.texturesMade += more.texturesMade;
            }
        return c;
    }

private:
    // An empty texture means that nothing has been drawn for the entry yet or that the last
    // attempt failed; either way the next lookup tries again. lastUse is in units of the state's
    // frame counter, and key is filled for graphics alone.
    struct Cached {
        Texture texture;
        std::string key;
        std::uint64_t lastUse = 0;
    };

    static bool drawable(const Sequence& sequence) { return sequence.width >= 1 && sequence.height >= 1; }

    std::size_t cacheBytes() const
    {
        std::size_t bytes = 0;
        for (const auto* cache : {&graphics_, &stills_, &slates_})
            for (const auto& [key, entry] : *cache)
                bytes += gpu::textureBytes(entry.texture);
        return bytes;
    }

    // Counts an upload only for a valid picture. An invalid one comes back as an empty texture, so
    // callers need just one test.
    Texture upload(const pelorin::Image& picture)
    {
        if (!picture.isValid())
            return {};
        ++uploads_;
        return state_.uploadTexture(picture);
    }

    // A Morph Cut in progress: the CPU draws the whole frame, the picture is laid onto the target.
    bool drawOnCpu(const Sequence& sequence, std::int64_t frame, const Texture& target)
    {
        // Made at the first Morph Cut and then kept, so projects without one never pay for a CPU
        // compositor.
        if (!fallback_)
            fallback_ = std::make_unique<CpuCompositor>(pool_);
        // Handed over on every call, because changes made to this compositor do not reach the
        // fallback by themselves.
        fallback_->setSequences(sequences_);
        fallback_->setUseProxies(useProxies_.load());
        FrameRequest request;
        request.highQuality = 0;
        request.reserved = 1;
        request.keepTransparency = transparentStart_ ? 1 : 0;
        // Asked of the root, since the flag is set on the topmost compositor and not passed down
        // to children.
        request.requireSources = root_->requireSources_ ? 1 : 0;
        Texture picture;
        // Caught here and noted, because an exception passing through would skip the rest of the
        // frame and its endFrame. The topmost render throws it again at the end.
        try {
            picture = upload(fallback_->render(sequence, frame, target.getWidth(), target.getHeight(), request));
        } catch (const UnreadableSource& unreadable) {
            noteUnreadable(unreadable.what());
        }
        if (picture.isEmpty())
            return false;
        const gpu::AlphaU u;
        state_.runPass("drawLayer", target, picture, {}, &u, sizeof u, true);
        return true;
    }

    // Makes the layer's picture, runs its effects, places it and then applies matte, blend mode
    // and dip. Every early return comes before the canvas is first written, so a layer that fails
    // halfway leaves the canvas as the layers below left it.
    void drawLayer(const Sequence& sequence, const Layer& layer, double t, const Texture& canvas, double scale)
    {
        if (layer.clip == nullptr)
            return;
        const Clip& c = *layer.clip;
        const int W = canvas.getWidth(), H = canvas.getHeight();
        // Frames since the clip's start: at t 103.5 a clip starting at 100 is at frame 3.
        const std::int64_t local = floorToInt64(t) - c.start;
        const MotionParams m = motionAt(c, local);
        // The clip's opacity is a percentage, the layer's a factor: 50 percent with a layer
        // opacity of 0.5 gives 0.25. A NaN survives the clamp, so the check below is needed.
        const float o = std::clamp(float(m.opacity / 100.0), 0.0f, 1.0f) * layer.opacity;
        // Not finite opacity (from a file) cannot be drawn with; nor can a dip that is not a number.
        if (!std::isfinite(o) || !std::isfinite(layer.dipAmount))
            return;
        // A layer that is itself invisible must go on while it has a dip, since the dip still
        // covers the canvas.
        if (o <= kInvisible && layer.dipAmount <= 0.0f)
            return;

        Texture picture;
        // The picture's width in sequence units, whatever the size of its texture. Full-frame
        // layers keep the sequence's width; video and nests replace it with their fitted width.
        double fittedWidth = sequence.width;
        switch (c.kind) {
        case ClipKind::video: {
            const FittedSize fitted = fittedClipSize(sequence, c, pool_, sequences_.get());
            fittedWidth = fitted.width;
            const RequestSize r = requestSizeFor(fitted, scale, m);
            const std::optional<MediaItem> item = pool_.find(c.media);
            // Stills are kept as full-size textures and reduced for each frame. An offline still
            // goes the other way, where videoTexture gives it a slate.
            if (item && item->kind == MediaItem::image && !item->offline)
                picture = reduced(stillTexture(c.media), r.width, r.height);
            else
                picture = videoTexture(c, c.sourceTimeAt(t, sequence.fps), r.width, r.height);
            if (picture.isEmpty() && root_->requireSources_)
                noteUnreadable(unreadableSourceText(pool_, c, c.sourceTimeAt(t, sequence.fps)));
            break;
        }
        case ClipKind::text:
        case ClipKind::shape:
            picture = graphicTexture(c, W, H, scale, local);
            break;
        case ClipKind::color:
            picture = state_.acquireTarget(W, H, state_.targetFormat());
            if (!picture.isEmpty()) {
                // Here the alpha is the colour's own top byte, so a half-transparent matte colour
                // stays half transparent.
                const std::array<float, 4> v = premultiplied(c.colour, float(c.colour >> 24) / 255.0f);
                state_.clear(picture, v[0], v[1], v[2], v[3]);
            }
            break;
        case ClipKind::nest:
            picture = nestTexture(sequence, c, t, scale, fittedWidth);
            break;
        case ClipKind::adjustment:
            // The layers below become this layer's picture. It has to be a copy, because the
            // result is drawn back onto the same canvas that was read.
            picture = state_.acquireTarget(W, H, canvas.getFormat());
            state_.copyRegion(picture, canvas, PixelRect{0, 0, W, H});
            break;
        default:
            break;
        }
        if (picture.isEmpty())
            return;
        // The scale passed on is texture pixels per sequence unit: a picture 960 wide for a fitted
        // width of 1920 gives 0.5. The lower bound of 1 keeps a zero width from dividing.
        if (hasVideoEffects(c))
            picture = gpu::applyEffects(state_, picture, c, local,
                                        double(picture.getWidth()) / std::max(fittedWidth, 1.0), sequence.fps);
        if (picture.isEmpty())
            return;
        // The size is taken from the texture as it is after the effects, which may have replaced
        // it.
        const pelorin::AffineTransform T = layerTransform(sequence, m, picture.getWidth(), picture.getHeight(),
                                                          fittedWidth, scale, layer.offsetX, layer.zoom);
        if (!isFinite(T))
            return;
        // A negative mode on the layer means it has none of its own, and the clip's applies. Mode
        // 0 is plain drawing over the canvas.
        const int blend = layer.blendMode >= 0 ? layer.blendMode : blendMode(c);

        std::optional<PixelRect> scissor;
        if (layer.hasClipRect()) {
            const LayerRect& r = layer.clipRect;
            // Rounded outwards so that partly covered pixels are kept, then held to the canvas;
            // the right and bottom edges are exclusive. An x of 10.4 with a width of 20.2 gives
            // columns 10 up to, not including, 31.
            const PixelRect s{std::max(edge(std::floor(r.x)), 0), std::max(edge(std::floor(r.y)), 0),
                              std::min(edge(std::ceil(double(r.x) + r.width)), W),
                              std::min(edge(std::ceil(double(r.y) + r.height)), H)};
            // Nothing of the window lies on the canvas. The dip would be cut by the same window,
            // so the whole layer can be skipped.
            if (s.x0 >= s.x1 || s.y0 >= s.y1)
                return;
            scissor = s;
        }

        Texture matte;
        gpu::MatteU matteBlock;
        // A track matte takes precedence over an iris; the iris is used when there is no matte or
        // the depth limit rules it out. The limit also ends the recursion, as the check against
        // the chain is made for nests and not for mattes.
        if (const std::optional<TrackMatte> track = trackMatteFor(sequence, c, local); track && depth_ < kMatteDepthLimit) {
            // Starts transparent, so that places the matte track leaves undrawn have zero alpha.
            Impl& child = childFor(mattes_, track->track, true);
            child.setUseProxies(useProxies_.load());
            matte = state_.acquireTarget(W, H, Texture::BGRA8);
            if (!matte.isEmpty()) {
                const Sequence only = withOnlyVideoTrack(sequence, track->track);
                // The child adds the half frame again: 3.5 becomes frame 3 here and 3.5 in its
                // composite, so matte and layer show the same moment.
                child.renderInto(only, floorToInt64(t), matte);
            }
            matteBlock.matteLuma = track->useLuma ? 1 : 0;
            matteBlock.matteReverse = track->reverse ? 1 : 0;
        } else if (layer.irisRadius > 0.0f) {
            matte = upload(circleMask(W, H, layer.irisRadius));
        }

        // A matte or blend mode needs the layer by itself, on a transparent surface. Otherwise
        // surface stands for the canvas and the layer is drawn straight onto it.
        const bool separate = blend != 0 || !matte.isEmpty();
        Texture surface = canvas;
        if (separate) {
            surface = state_.acquireTarget(W, H, canvas.getFormat());
            if (surface.isEmpty())
                return;
            state_.clear(surface, 0.0f, 0.0f, 0.0f, 0.0f);
        }
        // Below the threshold the surface is left as it is, and just the dip is drawn.
        if (o > kInvisible) {
            gpu::AlphaU u;
            u.uAlpha = o;
            state_.runPass("drawLayer", surface, picture, {}, &u, sizeof u, true,
                           quadThrough(T, picture.getWidth(), picture.getHeight(), W, H), scissor);
        }
        // Under a matte the dip belongs to the layer and is cut with it; otherwise it covers what the layer
        // left on the canvas, blend included, so a dip to black darkens a Screen or Add layer too.
        if (!matte.isEmpty()) {
            drawDip(surface, layer, scissor);
            // A third texture, since the matte pass reads the surface and cannot write to it at
            // the same time. With a blend mode the result is not laid down here but goes on to the
            // blend step as the new surface.
            const Texture matted = state_.acquireTarget(W, H, canvas.getFormat());
            if (matted.isEmpty())
                return;
            state_.clear(matted, 0.0f, 0.0f, 0.0f, 0.0f);
            state_.runPass("trackMatte", matted, surface, matte, &matteBlock, sizeof matteBlock, false);
            surface = matted;
            if (blend == 0) {
                const gpu::AlphaU u;
                state_.runPass("drawLayer", canvas, surface, {}, &u, sizeof u, true);
            }
        }
        if (blend != 0) {
            // The blend pass needs the canvas as input and writes its result there, so it reads
            // the backdrop from a copy.
            const Texture below = state_.acquireTarget(W, H, canvas.getFormat());
            if (below.isEmpty())
                return;
            state_.copyRegion(below, canvas, PixelRect{0, 0, W, H});
            gpu::BlendU u;
            u.blendMode = blend;
            state_.runPass("blendModes", canvas, below, surface, &u, sizeof u, false);
        }
        if (matte.isEmpty())
            drawDip(canvas, layer, scissor);
    }

    void drawDip(const Texture& target, const Layer& layer, std::optional<PixelRect> scissor)
    {
        // Written as a negated comparison so that NaN is turned away together with zero and
        // negative amounts.
        if (!(layer.dipAmount > 0.0f))
            return;
        gpu::ColourU u;
        // The amount becomes the alpha: 0.25 of black is (0, 0, 0, 0.25), and from 1 upwards the
        // canvas is covered entirely.
        u.uColour = premultiplied(layer.dipColour, std::min(layer.dipAmount, 1.0f));
        state_.runPass("solidColour", target, {}, {}, &u, sizeof u, true, gpu::kFullQuad, scissor);
    }

    // Finds the child for a clip or track, or makes it one level deeper. Chain, sequences and root
    // are renewed on each call, because a kept child may since have been reached from another
    // sequence. transparentStart counts at creation only, which suffices because the value is
    // fixed for each map.
    Impl& childFor(std::map<int, std::unique_ptr<Impl>>& children, int key, bool transparentStart)
    {
        auto& child = children[key];
        std::vector<std::int32_t> chain = chain_;
        chain.push_back(current_);
        if (!child)
            child = std::make_unique<Impl>(pool_, depth_ + 1, transparentStart, std::move(chain));
        else
            child->chain_ = std::move(chain);
        child->sequences_ = sequences_;
        child->root_ = root_;
        return *child;
    }

    // If A contains B and B contains A, then while B is drawn the chain holds A and current_ is B;
    // the inner A is found in the chain and refused.
    bool isRenderingUpTheChain(std::int32_t sequenceId) const
    {
        return sequenceId == current_ || std::find(chain_.begin(), chain_.end(), sequenceId) != chain_.end();
    }

    // fittedWidth is written once the nest is accepted; a refused nest returns an empty texture
    // and leaves it alone.
    Texture nestTexture(const Sequence& sequence, const Clip& clip, double t, double scale, double& fittedWidth)
    {
        // The returned pointer may refer to this object, so it has to live until the nest is
        // drawn.
        Sequence scratch;
        const Sequence* nested = nestedSequence(clip, sequences_.get(), scratch);
        // A sequence already being drawn up the chain would only draw itself again, nine levels deep and
        // once more for each such clip at every level.
        if (nested == nullptr || depth_ >= kMaxNestDepth || isRenderingUpTheChain(nested->id))
            return {};
        const FittedSize fitted = fittedClipSize(sequence, clip, pool_, sequences_.get());
        fittedWidth = fitted.width;
        const RequestSize r = requestSizeFor(fitted, scale, motionAt(clip, floorToInt64(t) - clip.start));
        // The smaller ratio keeps the nest's aspect, and the cap of 1 keeps it from being drawn
        // above its own size. A 1920 x 1080 nest asked for at 960 x 540 gets 0.5; asked for at
        // 3840 x 2160 it stays at 1920 x 1080.
        const double ratio = std::min({double(r.width) / nested->width, double(r.height) / nested->height, 1.0});
        const int w = std::max(roundToInt32(ratio * nested->width), 1);
        const int h = std::max(roundToInt32(ratio * nested->height), 1);
        Texture target = state_.acquireTarget(w, h, Texture::BGRA8);
        if (target.isEmpty())
            return {};
        // Inside a matte the nest starts transparent too, as the matte's own canvas does.
        Impl& child = childFor(nested_, clip.id, transparentStart_);
        // Through renderInto and not render: the lock is already held, and the pixels need not
        // leave the GPU.
        child.renderInto(*nested, nestedFrame(clip, sequence, *nested, t), target);
        return target;
    }

    // Media missing from the pool and frames that could not be decoded give an empty texture;
    // offline media gives a slate instead.
    Texture videoTexture(const Clip& clip, double seconds, int width, int height)
    {
        const std::optional<MediaItem> item = pool_.find(clip.media);
        if (!item)
            return {};
        if (item->offline)
            return slateTexture(width, height);
        SourceReaders::Want want;
        want.colourMode = colourMode_;
        want.proxies = useProxies_.load();
        // A clip with a hold of zero or more uses mode 0, whatever interpolation it is set to.
        const int mode = clip.hold >= 0.0 ? 0 : static_cast<int>(clip.interpolation);
        // Captures the clip and mode by reference, so the callback must not be kept beyond this
        // call.
        want.draw = [&](pelorin::VideoReader& reader, double time, int w, int h) {
            return state_.interpolators().sourceFrame(clip.id, reader, time, w, h, mode);
        };
        const SourcePicture got =
            readers_.decode(clip, seconds, width, height, want, std::int64_t(state_.frameCounter()));
        if (!got.picture.isValid())
            return {};
        return uploadVideoFrame(clip.id, got.picture);
    }

    // Writes into the clip's existing texture while the size stays the same, which saves making
    // one for each frame. A new size or a refused write replaces it. Counts the upload itself, as
    // it does not go through upload.
    Texture uploadVideoFrame(int clipId, const pelorin::Image& picture)
    {
        Texture& held = state_.videoTexture(clipId);
        ++uploads_;
        if (!held.isEmpty() && held.getWidth() == picture.getWidth() && held.getHeight() == picture.getHeight()
            && held.upload(picture))
            return held;
        held = state_.uploadTexture(picture);
        return held;
    }

    // Every cache lookup must end here: an entry without a fresh stamp would be dropped by
    // endFrame even though it is in use.
    Texture& touch(Cached& entry)
    {
        entry.lastUse = state_.frameCounter();
        return entry.texture;
    }

    Texture stillTexture(int mediaId)
    {
        Cached& entry = stills_[mediaId];
        if (entry.texture.isEmpty()) {
            const std::shared_ptr<const pelorin::Image> still = pool_.image(mediaId);
            if (still && still->isValid())
                entry.texture = upload(*still);
        }
        return touch(entry);
    }

    // Drawn at the size asked for, as the CPU draws it, so the lettering matches.
    Texture slateTexture(int width, int height)
    {
        // Width in the upper 32 bits, height in the lower. The unsigned cast keeps a negative
        // height from spreading its sign over the width.
        Cached& entry = slates_[(std::int64_t(width) << 32) | std::uint32_t(height)];
        if (entry.texture.isEmpty())
            entry.texture = upload(offlineSlate(width, height));
        return touch(entry);
    }

    // One texture for each clip, drawn again when the key changes. An animated title therefore
    // replaces its own entry instead of filling the cache with one for each frame.
    Texture graphicTexture(const Clip& clip, int W, int H, double scale, std::int64_t local)
    {
        Cached& entry = graphics_[clip.id];
        std::string key = generatedLayerCacheKey(clip, local, W, H, scale);
        if (entry.texture.isEmpty() || entry.key != key) {
            entry.texture = upload(renderGeneratedLayer(clip, W, H, scale, local));
            entry.key = std::move(key);
        }
        return touch(entry);
    }

    // A still reduced to fit the request, never enlarged: the Motion matrix scales it afterwards.
    Texture reduced(const Texture& still, int width, int height)
    {
        if (still.isEmpty())
            return {};
        const int tw = still.getWidth(), th = still.getHeight();
        // A 4000 x 3000 still asked for at 1000 x 1000 takes the smaller ratio, 0.25, and becomes
        // 1000 x 750.
        const double ratio = std::min({double(width) / tw, double(height) / th, 1.0});
        const int dw = std::max(roundToInt32(ratio * tw), 1), dh = std::max(roundToInt32(ratio * th), 1);
        // Half the reduction, rounded up, from 1 to 4: a reduction by 4 takes 2 taps, an unreduced
        // still 1, and from 8 upwards the limit holds. With more taps the footprint is one target
        // pixel in texture coordinates.
        const int taps = std::clamp(int(std::ceil(std::max(double(tw) / dw, double(th) / dh) * 0.5)), 1, 4);
        const Texture target = state_.acquireTarget(dw, dh, state_.targetFormat());
        if (target.isEmpty())
            return {};
        state_.clear(target, 0.0f, 0.0f, 0.0f, 0.0f);
        gpu::DownU u;
        if (taps >= 2) {
            u.dFootprint[0] = 1.0f / float(dw);
            u.dFootprint[1] = 1.0f / float(dh);
        }
        u.dTaps = taps;
        state_.runPass("downsample", target, still, {}, &u, sizeof u, false);
        return target;
    }

    MediaPool& pool_;
    GpuCompositorState state_;
    // Declared after state_ and so destroyed before it: the closing callback set in the
    // constructor reaches into state_.
    SourceReaders readers_{pool_}; // by clip, used at the frame counter
    std::shared_ptr<const SequenceMap> sequences_;
    std::atomic<bool> useProxies_{false};
    int depth_ = 0;
    // Matte compositors, and the nests inside them, start from a transparent canvas.
    bool transparentStart_ = false;
    // The compositor whose render this one draws for (itself at the top): where a picture that could not
    // be read is noted, to fail the frame once it has ended.
    Impl* root_ = this;
    bool requireSources_ = false;
    // The first note of the frame. Like requireSources_, it has meaning on the root alone.
    std::string unreadable_;

    void noteUnreadable(std::string text)
    {
        // The first unreadable source wins and later ones are dropped. An empty text is no
        // failure, so it does not fail the frame.
        if (!text.empty() && root_->unreadable_.empty())
            root_->unreadable_ = std::move(text);
    }

    // The ids of the sequences being drawn by the compositors above this one, and of the one it draws.
    std::vector<std::int32_t> chain_;
    std::int32_t current_ = 0;
    int colourMode_ = 0;
    // By clip id; mattes_ below is by track index.
    std::map<int, std::unique_ptr<Impl>> nested_;
    std::map<int, std::unique_ptr<Impl>> mattes_;
    std::unique_ptr<CpuCompositor> fallback_;
    std::map<std::int64_t, Cached> graphics_; // by clip id, with the content key it was drawn for
    std::map<std::int64_t, Cached> stills_;   // by media id
    std::map<std::int64_t, Cached> slates_; // by size
    std::uint64_t uploads_ = 0;
    std::uint64_t readBacks_ = 0;
};

GpuCompositor::GpuCompositor(MediaPool& pool) : impl_(std::make_unique<Impl>(pool, 0, false, std::vector<std::int32_t>{})) {}

// Defined here, where Impl is complete, as the unique_ptr must be able to destroy it.
GpuCompositor::~GpuCompositor() = default;

void GpuCompositor::setSequences(std::shared_ptr<const SequenceMap> sequences) { impl_->setSequences(std::move(sequences)); }

void GpuCompositor::setUseProxies(bool on) { impl_->setUseProxies(on); }

// Of the request, requireSources is the one field that is used. It is set again on each call, so
// it does not carry over from an earlier frame.
pelorin::Image GpuCompositor::render(const Sequence& sequence, std::int64_t frame, int width, int height,
                                     FrameRequest request)
{
    impl_->setRequireSources(request.requireSources != 0);
    return impl_->render(sequence, frame, width, height);
}

std::string GpuCompositor::statsText() const { return impl_->statsText(); }

GpuCompositor::Counts GpuCompositor::counts() const { return impl_->counts(); }

std::size_t GpuCompositor::heldBytes() const { return impl_->heldBytes(); }

std::size_t GpuCompositor::lastFramePeakTargetBytes() const { return impl_->lastFramePeakTargetBytes(); }

// The self-test runs at the first call and its result holds for the rest of the process, so that
// call is slow and later ones cost nothing.
bool GpuCompositor::isAvailable()
{
    static const bool available = runGpuSelfTest();
    return available;
}

std::string GpuCompositor::apiName() { return "OpenGL 3.3"; }

std::string GpuCompositor::deviceName() { return pelorin::d3d11::Device::name(); }

// Without two pictures of the expected size nothing is compared, and the verdict stays not passed
// with compared false.
SelfTestVerdict judgeSelfTestPictures(const pelorin::Image& cpu, const pelorin::Image& gpu)
{
    SelfTestVerdict verdict;
    if (!gpu.isValid() || gpu.getWidth() != kSelfTestWidth || gpu.getHeight() != kSelfTestHeight || !cpu.isValid()
        || cpu.getWidth() != kSelfTestWidth || cpu.getHeight() != kSelfTestHeight) {
        verdict.note = "the GPU returned no picture";
        return verdict;
    }
    verdict.compared = true;
    const pelorin::BitmapData a = cpu.getBitmapData(), b = gpu.getBitmapData();
    std::int64_t sum = 0;
    for (int y = 0; y < kSelfTestHeight; ++y)
        for (int x = 0; x < kSelfTestWidth; ++x) {
            const std::uint32_t p = a.getPixelARGB(x, y), q = b.getPixelARGB(x, y);
            // Shifts 0, 8 and 16 are blue, green and red; alpha is left out, which is why the mean
            // divides by three channels.
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
                verdict.largest = std::max(verdict.largest, d);
                sum += d;
            }
        }
    verdict.mean = double(sum) / double(kSelfTestWidth * kSelfTestHeight * 3);
    // Both limits must hold. The mean finds a slight error over the whole picture, the largest
    // difference a strong one in a few pixels that the mean would hide.
    verdict.passed = verdict.mean <= kSelfTestMeanLimit && verdict.largest <= kSelfTestLargestLimit;
    if (!verdict.passed)
        verdict.note = fmt::format("GPU picture differs from the CPU (mean {:.2f}, max {})", verdict.mean, verdict.largest);
    return verdict;
}

namespace {

// A name the effect does not have changes nothing. The loop is bounded by both lists, as it reads
// the names from one and writes the values to the other.
void setParam(Effect& effect, std::string_view name, double value)
{
    const EffectInfo& info = effectInfo(effect.type);
    for (std::size_t i = 0; i < info.params.size() && i < effect.params.size(); ++i)
        if (info.params[i].name == name)
            effect.params[i].value = value;
}

Effect effectWith(EffectType type, std::initializer_list<std::pair<std::string_view, double>> values)
{
    Effect effect = makeEffect(type);
    for (const auto& [name, value] : values)
        setParam(effect, name, value);
    return effect;
}

Clip makeSelfTestClip(Sequence& sequence, std::uint32_t colour, std::vector<Effect> effects, int blend, double scale,
                      double positionX)
{
    Clip clip;
    // Each clip needs its own id, because the compositors keep textures and children by clip id.
    clip.id = sequence.nextId++;
    clip.kind = ClipKind::color;
    clip.start = 0;
    clip.dur = 30;
    clip.colour = colour;
    clip.effects = {effectWith(EffectType::motion, {{"Scale", scale}, {"Position X", positionX}}),
                    effectWith(EffectType::opacity, {{"Blend Mode", double(blend)}})};
    for (Effect& effect : effects)
        clip.effects.push_back(std::move(effect));
    return clip;
}

// Two clips over each other with the effects the passes are most often asked for.
Sequence selfTestSequence()
{
    Sequence sequence = makeDefaultSequence();
    sequence.addTrack(TrackType::video);
    Clip a = makeSelfTestClip(sequence, 0xFF3060A0,
                              {effectWith(EffectType::tintaraColor, {{"Exposure", 0.4}, {"Contrast", 30.0}, {"Temperature", 25.0}}),
                               effectWith(EffectType::vignette, {{"Amount", 60.0}})},
                              0, 100.0, 0.0);
    // At 60 percent scale and moved aside, the upper clip leaves part of the lower one in view, so
    // blended and unblended areas are both compared.
    Clip b = makeSelfTestClip(sequence, 0xFFE08030,
                              {effectWith(EffectType::mask, {{"Width", 900.0}, {"Height", 500.0}, {"Feather", 60.0}}),
                               effectWith(EffectType::gaussianBlur, {{"Blurriness", 30.0}})},
                              2, 60.0, 200.0);
    edit::overwrite(sequence, {{TrackRef{TrackType::video, 0}, std::move(a)}, {TrackRef{TrackType::video, 1}, std::move(b)}});
    return sequence;
}

constexpr FrameRequest kSelfTestRequest{0, 1, 0};
// Best of this many timed frames on each side, after one that warms caches and shaders up.
constexpr int kTimedFrames = 3;

// The steady clock does not jump when the system time is set. Nanoseconds divided by a million
// keep the fraction of a millisecond.
double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) / 1e6;
}

// The self-test frame at the sequence's full size on both compositors: a small frame would measure
// the GPU's fixed costs (submission, read-back latency) rather than its drawing.
CompositorTimes timeSelfTestFrame()
{
    MediaPool pool;
    const Sequence sequence = selfTestSequence();
    CpuCompositor cpu(pool);
    GpuCompositor gpu(pool);
    const auto best = [&](const std::function<void()>& draw) {
        // The warm-up draw, left untimed. Taking the fastest of the rest discards frames held up
        // by other work on the machine.
        draw();
        double fastest = 1e300;
        for (int i = 0; i < kTimedFrames; ++i) {
            const auto start = std::chrono::steady_clock::now();
            draw();
            fastest = std::min(fastest, millisecondsSince(start));
        }
        return fastest;
    };
    CompositorTimes times;
    times.cpuMs = best([&] { cpu.render(sequence, kSelfTestFrame, sequence.width, sequence.height, kSelfTestRequest); });
    // render returns the pixels in memory, so the read-back is part of the GPU's time, as it is in
    // real use.
    times.gpuMs = best([&] { gpu.render(sequence, kSelfTestFrame, sequence.width, sequence.height, kSelfTestRequest); });
    return times;
}

// Independent of the locale, and defined for negative char values, unlike std::tolower.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

} // namespace

// Searches within the name, since these Mesa renderers usually report more text around theirs, in
// varying case.
bool isSoftwareRasteriser(std::string_view renderer)
{
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
    for (const std::string_view name : {"llvmpipe", "softpipe", "swrast"})
        if (lower.find(name) != std::string::npos)
            return true;
    return false;
}

// Goes from cheap to costly: timeFrame is called only when there is a usable GPU that is not a
// software rasteriser, so no test frames are drawn for a choice already made.
CompositorChoice chooseDefaultCompositor(bool gpuUsable, const std::string& device,
                                         const std::function<CompositorTimes()>& timeFrame)
{
    if (!gpuUsable)
        return {false, "no usable GPU compositor"};
    if (isSoftwareRasteriser(device))
        return {false, fmt::format("the OpenGL device '{}' is a software rasteriser", device)};
    const CompositorTimes times = timeFrame();
    const std::string measured = fmt::format("{:.1f} ms on the CPU, {:.1f} ms on the GPU for a test frame", times.cpuMs,
                                             times.gpuMs);
    // Strictly less, so equal times go to the GPU.
    if (times.cpuMs < times.gpuMs)
        return {false, "the CPU compositor is faster: " + measured};
    return {true, fmt::format("the OpenGL device '{}' is faster: {}", device, measured)};
}

// Decided and logged once for the process. A device that was not chosen is offered for release
// straight away, which has an effect on software rasterisers alone.
bool GpuCompositor::isDefaultChoice()
{
    static const bool chosen = [] {
        const CompositorChoice choice = chooseDefaultCompositor(isAvailable(), deviceName(), timeSelfTestFrame);
        logMessage("Compositor: {} by default - {}", choice.gpu ? "GPU" : "CPU", choice.reason);
        if (!choice.gpu)
            releaseSoftwareDevice();
        return choice.gpu;
    }();
    return chosen;
}

void GpuCompositor::releaseSoftwareDevice()
{
    // Nothing draws on the device until someone asks for the GPU; on a software rasteriser its context
    // keeps a rasteriser thread for every core.
    if (isSoftwareRasteriser(deviceName()))
        pelorin::d3d11::Device::releaseWhenUnused();
}

// The device is checked first, because the shader library passed to the other overload needs one.
bool runGpuSelfTest()
{
    if (pelorin::d3d11::Device::get() == nullptr) {
        logMessage("GPU (OpenGL): no OpenGL hardware device - CPU rendering");
        return false;
    }
    return runGpuSelfTest(gpu::shaderLibrary());
}

// The shaders are just asked whether they were built; the drawing itself goes through a compositor
// of its own. Any failure is logged and returned as false, which leaves rendering to the CPU.
bool runGpuSelfTest(const gpu::GpuShaders& shaders)
{
    // The device was there: a library is only built on one.
    if (!shaders.ok) {
        logMessage("GPU (OpenGL): shaders failed - CPU rendering: {}", shaders.errorText);
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string note;
    bool passed = false;
    {
        // Declared before the compositor, so it outlives it. Both are gone when the time is taken,
        // so the logged milliseconds include taking them down.
        MediaPool pool;
        const Sequence sequence = selfTestSequence();
        const pelorin::Image cpu =
            CpuCompositor(pool).render(sequence, kSelfTestFrame, kSelfTestWidth, kSelfTestHeight, kSelfTestRequest);
        // Impl is used directly because the self-test needs isUsable and errorText.
        GpuCompositor::Impl gpu(pool, 0, false, {});
        if (!gpu.isUsable()) {
            note = gpu.errorText();
        } else {
            const SelfTestVerdict verdict =
                judgeSelfTestPictures(cpu, gpu.render(sequence, kSelfTestFrame, kSelfTestWidth, kSelfTestHeight));
            if (verdict.compared)
                logMessage("GPU (OpenGL) self-test: mean difference {:.2f}, max {} (CPU vs GPU, {}x{})", verdict.mean,
                           verdict.largest, kSelfTestWidth, kSelfTestHeight);
            passed = verdict.passed;
            note = verdict.note;
        }
    }
    const double ms = millisecondsSince(start);
    // The note is printed on failure only; on success both trailing fields are empty.
    logMessage("GPU (OpenGL) on '{}': {} ({:.0f} ms){}{}", GpuCompositor::deviceName(),
               passed ? "enabled" : "NOT used - CPU rendering", ms, passed ? "" : ": ", passed ? std::string() : note);
    return passed;
}

} // namespace lirvo
