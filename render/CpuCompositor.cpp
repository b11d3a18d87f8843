/*
 * Draws one frame of a sequence in software: composite turns the sequence into a render list and
 * drawLayer paints it, one layer after the other, onto a single canvas. For a layer it gets a
 * picture (decoded movie, still, generated text, nested sequence or a copy of the canvas), applies
 * the clip's effects, places it by a transform and blends or masks it in. Nests and track mattes
 * are rendered by child compositors, which share the sequence map and the still cache but hold
 * their own readers. canvas_, colourMode_ and current_ are set by composite before the layers are
 * drawn, and drawLayer and its helpers rely on them. sourceRequests predicts the decodes of a
 * frame without drawing, so its tests have to stay in step with drawLayer.
 */
#include "render/CpuCompositor.h"
#include "render/OpticalFlow.h"

#include "base/Log.h"
#include "model/records/Rounding.h"
#include "render/BlendModes.h"
#include "render/ClipGeometry.h"
#include "render/LumaPlane.h"
#include "render/GeneratedLayer.h"
#include "render/LayerEffects.h"
#include "render/OfflineSlate.h"
#include "render/UnreadableSource.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace lirvo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kOpaqueBlack = 0xFF000000;
// Layers at or below this opacity, without a dip, are not drawn at all.
constexpr float kInvisible = 0.001f;
// Nests draw down to this depth; deeper ones are empty.
constexpr int kMaxNestDepth = 8;
// Track mattes are applied by compositors above this depth only.
constexpr int kMatteDepthLimit = 4;
// Nest children: this many or more are dropped at once.
constexpr std::size_t kMaxNestedChildren = 17;
// Within this share of the sequence's aspect a frame is drawn without bars.
constexpr double kAspectTolerance = 0.005;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One NaN or infinite coefficient is enough to refuse the transform; drawLayer then leaves the
// layer out.
bool isFinite(const pelorin::AffineTransform& t)
{
    return std::isfinite(t.mat00) && std::isfinite(t.mat01) && std::isfinite(t.mat02) && std::isfinite(t.mat10)
        && std::isfinite(t.mat11) && std::isfinite(t.mat12);
}

// An edge of the transition window as an integer pixel, held to the picture's neighbourhood.
int edge(double v) { return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9)); }

// Rounds the window outwards so that partly covered pixels stay in: x 10.4 with width 20.2 gives
// the edges 10 and 31. The sum is taken in double because float loses fractions at large
// coordinates, and edge() limits the values before the cast to int, which is undefined out of
// range.
void reduceToClipRect(pelorin::Graphics& g, const Layer& layer)
{
    if (!layer.hasClipRect())
        return;
    g.reduceClipRegion(pelorin::Rectangle<int>::fromEdges(
        edge(std::floor(layer.clipRect.x)), edge(std::floor(layer.clipRect.y)),
        edge(std::ceil(double(layer.clipRect.x) + layer.clipRect.width)), edge(std::ceil(double(layer.clipRect.y) + layer.clipRect.height))));
}

void fillDip(pelorin::Graphics& g, const Layer& layer, int width, int height)
{
    // Written as a negated comparison so that a NaN amount returns here too.
    if (!(layer.dipAmount > 0.0f))
        return;
    g.setColour(pelorin::Colour(layer.dipColour).withAlpha(std::min(layer.dipAmount, 1.0f)));
    g.fillRect(pelorin::Rectangle<float>{0.0f, 0.0f, float(width), float(height)});
}

// Whether a layer at the clip's own opacity shows at all: not at an opacity that is not finite (from a
// file), nor with a dip that is not a number.
bool isDrawn(float clipOpacity, const Layer& layer)
{
    // The same product that drawLayer uses as its drawing opacity. Both drawLayer and
    // sourceRequests ask this function, so a layer that is not drawn is not decoded ahead either.
    const float e = std::clamp(clipOpacity, 0.0f, 1.0f) * layer.opacity;
    if (!std::isfinite(e) || !std::isfinite(layer.dipAmount))
        return false;
    // A layer faded out completely still counts while it has a dip, because the dip colour is
    // painted apart from the picture.
    return e > kInvisible || layer.dipAmount > 0.0f;
}

pelorin::Image newPicture(int width, int height)
{
    // A size of zero or less becomes one pixel, so callers must take loop bounds from the picture
    // and not from the size they asked for.
    return pelorin::Image(pelorin::Image::ARGB, std::max(width, 1), std::max(height, 1));
}

} // namespace

CpuCompositor::CpuCompositor(MediaPool& pool) : CpuCompositor(pool, 0, {}) {}

// The chain names the sequences being drawn above this compositor, outermost first, and depth
// counts the levels. A root has depth 0 and an empty chain.
CpuCompositor::CpuCompositor(MediaPool& pool, int depth, std::vector<std::int32_t> chain)
    : mediaPool_(pool), depth_(depth), chain_(std::move(chain))
{
    // A retimed clip's blended frames came from the reader that goes.
    readers_.onClose([this](int clipId, SourceReaders::Closing) { interpolators_.erase(clipId); });
}

CpuCompositor::~CpuCompositor() = default;

std::unique_ptr<CpuCompositor> makeCpuCompositor(MediaPool& pool) { return std::make_unique<CpuCompositor>(pool); }

pelorin::Image CpuCompositor::render(const Sequence& sequence, std::int64_t frame, int width, int height,
                                     FrameRequest request)
{
    const auto start = Clock::now();
    pelorin::Image picture = composite(sequence, frame, width, height, request);
    // The time includes nests and mattes, since their children render inside this call; the
    // children also keep counters of their own.
    renderMs_ += millisecondsSince(start);
    ++renderCount_;
    return picture;
}

pelorin::Image CpuCompositor::composite(const Sequence& sequence, std::int64_t frame, int width, int height,
                                        FrameRequest request)
{
    // A sequence without a drawable size shows only its background: its layers could not be placed.
    const bool drawable = sequence.width >= 1 && sequence.height >= 1;
    // Draws the frame at the inner size by calling itself, then centres it between the bars. The
    // inner call goes on to draw once its size is within the aspect tolerance or letterboxRect has
    // nothing more to take off.
    if (const std::optional<pelorin::Rectangle<int>> inner = letterboxed(sequence, width, height)) {
        const pelorin::Image picture = composite(sequence, frame, inner->width, inner->height, request);
        pelorin::Image boxed = newPicture(width, height);
        // The bars and the ground under the inner picture are opaque black even when the request
        // keeps transparency.
        boxed.clear({0, 0, boxed.getWidth(), boxed.getHeight()}, pelorin::Colour(kOpaqueBlack));
        pelorin::Graphics g(boxed);
        g.drawImageAt(picture, (width - inner->width) / 2, (height - inner->height) / 2);
        return boxed;
    }
    // Counted after the letterbox branch, so a frame with bars advances the number once and not
    // twice. Readers are used and closed by this number.
    ++renderNumber_;
    pelorin::Image output = newPicture(width, height);
    if (!request.keepTransparency)
        output.clear({0, 0, output.getWidth(), output.getHeight()}, pelorin::Colour(kOpaqueBlack));
    if (drawable && output.isValid()) {
        pelorin::Graphics g(output);
        g.setImageResamplingQuality(request.highQuality + 1);
        // Adjustment layers copy this picture, and blend modes, mattes and irises write to it
        // directly, past the Graphics object. It points to a local, hence the reset after the
        // loop.
        canvas_ = &output;
        colourMode_ = static_cast<std::int32_t>(sequence.colour);
        current_ = sequence.id;
        // Samples the middle of the frame: frame 10 is drawn at 10.5, and floorToInt64 gives 10
        // back wherever the whole frame number is needed.
        const double t = double(frame) + 0.5;
        const RenderList layers = collectLayers(sequence, t, width, height);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            // A morph needs its outgoing and incoming layers next to each other in the list. Both
            // are drawn alone into transparent pictures, and optical flow makes one picture of
            // them at the incoming layer's progress. A morphOut layer without its partner is drawn
            // like any other.
            if (layers[i].morphOut && i + 1 < layers.size() && layers[i + 1].morphIn) {
                pelorin::Image halves[2];
                for (std::size_t k = 0; k < 2; ++k) {
                    halves[k] = pelorin::Image(pelorin::Image::ARGB, output.getWidth(), output.getHeight());
                    Layer half = layers[i + k];
                    half.morphOut = half.morphIn = false;
                    pelorin::Graphics hg(halves[k]);
                    hg.setImageResamplingQuality(request.highQuality + 1);
                    // While a half is drawn the canvas is that half, so that a blend mode, matte
                    // or adjustment in it does not reach the output.
                    canvas_ = &halves[k];
                    drawLayer(hg, sequence, half, t, width, height, request);
                }
                canvas_ = &output;
                g.drawImageAt(opticalFlowFrame(halves[0], halves[1], layers[i + 1].morphProgress), 0, 0);
                // With the loop's own step this passes over the incoming layer, which would
                // otherwise be drawn a second time.
                ++i;
                continue;
            }
            drawLayer(g, sequence, layers[i], t, width, height, request);
        }
        canvas_ = nullptr;
    }
    evict();
    return output;
}

std::optional<pelorin::Rectangle<int>> CpuCompositor::letterboxed(const Sequence& sequence, int width,
                                                                 int height) const
{
    if (sequence.width < 1 || sequence.height < 1)
        return std::nullopt;
    const double aspect = double(sequence.width) / std::max(double(sequence.height), 1.0);
    // The difference is relative to the sequence's aspect. For 1920x1080, a 1280x719 frame is off
    // by about 0.0014 and fills the frame; a 1000x1000 frame is off by 0.4375 and gets bars.
    if (std::abs(aspect - double(width) / std::max(height, 1)) / aspect < kAspectTolerance)
        return std::nullopt;
    const pelorin::Rectangle<int> inner = letterboxRect(sequence, width, height);
    if (inner.width == width && inner.height == height)
        return std::nullopt;
    return inner;
}

// Shared by sourceRequests and drawLayer on purpose: sourceFrame compares seconds and size for
// exact equality, so a different calculation in either place would make the pictures decoded ahead
// miss.
SourceRequest CpuCompositor::movieRequest(const Sequence& sequence, const Clip& clip, const MotionParams& motion,
                                          double outputScale, double time, double& fittedWidth) const
{
    const FittedSize fitted = fittedClipSize(sequence, clip, mediaPool_, sequences_.get());
    fittedWidth = fitted.width;
    const RequestSize r = requestSizeFor(fitted, outputScale, motion);
    return {&clip, clip.sourceTimeAt(time, sequence.fps), r.width, r.height};
}

// Walks the same render list as composite, at the same letterboxed size, and applies the tests of
// drawLayer and sourceFrame without drawing. `complete` may turn false for a layer that ends up
// invisible, which costs a caller only the shortcut.
std::vector<SourceRequest> CpuCompositor::sourceRequests(const Sequence& sequence, std::int64_t frame, int width,
                                                         int height, bool& complete) const
{
    complete = true;
    if (sequence.width < 1 || sequence.height < 1)
        return {};
    if (const std::optional<pelorin::Rectangle<int>> inner = letterboxed(sequence, width, height))
        return sourceRequests(sequence, frame, inner->width, inner->height, complete);
    std::vector<SourceRequest> requests;
    const double t = double(frame) + 0.5;
    for (const Layer& layer : collectLayers(sequence, t, width, height)) {
        if (layer.clip == nullptr)
            continue;
        const Clip& c = *layer.clip;
        // The depth test is the one drawLayer uses for mattes. A movie clip with a matte still
        // gets its own request below; only the matte track's decodes are absent from the list.
        if (c.kind == ClipKind::nest || (depth_ < kMatteDepthLimit && trackMatteFor(sequence, c, floorToInt64(t) - c.start)))
            complete = false;
        if (c.kind != ClipKind::video)
            continue;
        // A held clip shows a single source time, so it counts as frame-sampled whatever its
        // interpolation says; sourceFrame makes the same choice with mode 0.
        if (c.hold < 0.0 && c.interpolation != TimeInterpolation::frameSampling) {
            complete = false;
            continue;
        }
        const MotionParams m = motionAt(c, floorToInt64(t) - c.start);
        if (!isDrawn(float(m.opacity / 100.0), layer))
            continue;
        // Offline media gives a slate and stills come from the still cache, so neither asks a
        // reader for anything.
        const std::optional<MediaItem> item = mediaPool_.find(c.media);
        if (!item || item->offline || item->kind == MediaItem::image)
            continue;
        double fittedWidth = 0.0;
        requests.push_back(movieRequest(sequence, c, m, outputScaleFor(sequence, width), t, fittedWidth));
    }
    return requests;
}

// Runs after the layers are drawn, when no reference from childFor is in use any more. Clearing
// the nests also drops their readers and their own children; the next render that needs one makes
// it anew. Matte children are not dropped here.
void CpuCompositor::evict()
{
    readers_.closeIdle(renderNumber_);
    if (nested_.size() >= kMaxNestedChildren)
        nested_.clear();
}

// The key is a clip id for nests and a track for mattes. The chain is renewed on each call because
// a kept child may now be reached while another sequence is current: a root drawing sequence 1
// gives its child {1}, and that child drawing 2 gives its own {1, 2}.
CpuCompositor& CpuCompositor::childFor(std::map<int, std::unique_ptr<CpuCompositor>>& children, int key)
{
    auto& child = children[key];
    std::vector<std::int32_t> chain = chain_;
    chain.push_back(current_);
    // Plain new, since std::make_unique cannot reach the private constructor.
    if (!child)
        child.reset(new CpuCompositor(mediaPool_, depth_ + 1, std::move(chain)));
    else
        child->chain_ = std::move(chain);
    child->sequences_ = sequences_;
    child->stills_ = stills_;
    return *child;
}

bool CpuCompositor::isRenderingUpTheChain(std::int32_t sequenceId) const
{
    return sequenceId == current_ || std::find(chain_.begin(), chain_.end(), sequenceId) != chain_.end();
}

// Renders the nested sequence with a child compositor. A compositor at depth 8 still makes a child
// at depth 9, whose own nests then come out empty. An empty result makes drawLayer skip the layer.
pelorin::Image CpuCompositor::nestPicture(const Sequence& sequence, const Clip& clip, double time, double outputScale,
                                          double& fittedWidth, FrameRequest request)
{
    Sequence scratch;
    const Sequence* nested = nestedSequence(clip, sequences_.get(), scratch);
    // A sequence that is already being drawn up the chain would only draw itself again, nine levels
    // deep and once more for each such clip at every level.
    if (nested == nullptr || depth_ > kMaxNestDepth || isRenderingUpTheChain(nested->id))
        return {};
    const FittedSize fitted = fittedClipSize(sequence, clip, mediaPool_, sequences_.get());
    fittedWidth = fitted.width;
    const RequestSize request2 = requestSizeFor(fitted, outputScale, motionAt(clip, floorToInt64(time) - clip.start));
    // The largest size that fits the request in the nest's own aspect, but not above its real
    // size; the layer transform does any enlarging. A 1920x1080 nest asked for at 960x600 gives
    // min(0.5, 0.556, 1) = 0.5, so 960x540.
    const double y = std::min({double(request2.width) / nested->width, double(request2.height) / nested->height, 1.0});
    const int w = std::max(roundToInt32(y * nested->width), 1), h = std::max(roundToInt32(y * nested->height), 1);
    CpuCompositor& child = childFor(nested_, clip.id);
    return child.render(*nested, nestedFrame(clip, sequence, *nested, time), w, h, request);
}

// Works in three stages: get the picture for the clip's kind, apply its effects, then place it.
// Placing goes straight to the target or canvas, or through a picture of its own when a matte or
// iris has to cut it first.
void CpuCompositor::drawLayer(pelorin::Graphics& target, const Sequence& sequence, const Layer& layer, double time,
                              int width, int height, FrameRequest request)
{
    if (layer.clip == nullptr)
        return;
    const Clip& c = *layer.clip;
    const std::int64_t n = floorToInt64(time) - c.start;
    const MotionParams m = motionAt(c, n);
    const double d = outputScaleFor(sequence, width);
    if (!isDrawn(float(m.opacity / 100.0), layer))
        return;
    const float e = std::clamp(float(m.opacity / 100.0), 0.0f, 1.0f) * layer.opacity;

    pelorin::Image p;
    // The width the picture stands for in sequence units; movies and nests replace it with their
    // fitted width. Together with the picture's real width it gives the effects their scale: a
    // 960-pixel picture for a width of 1920 gives 0.5.
    double fw = sequence.width;
    switch (c.kind) {
    case ClipKind::video: {
        const SourceRequest r = movieRequest(sequence, c, m, d, time, fw);
        const auto start = Clock::now();
        p = sourceFrame(c, r.seconds, r.width, r.height, request.highQuality != 0);
        sourceFrameMs_ += millisecondsSince(start);
        // An empty picture alone is no error: it throws only when the request insists on sources
        // and unreadableSourceText has something to report. Otherwise the layer is left out.
        if (!p.isValid() && request.requireSources != 0)
            if (std::string unreadable = unreadableSourceText(mediaPool_, c, r.seconds); !unreadable.empty())
                throw UnreadableSource(unreadable);
        break;
    }
    case ClipKind::text:
    case ClipKind::shape:
        p = renderGeneratedLayer(c, width, height, d, n);
        break;
    case ClipKind::color:
        p = newPicture(width, height);
        p.clear({0, 0, p.getWidth(), p.getHeight()}, pelorin::Colour(c.colour));
        break;
    case ClipKind::nest:
        p = nestPicture(sequence, c, time, d, fw, request);
        break;
    case ClipKind::adjustment:
        // Takes what the layers below have drawn so far; the effects then change this copy, which
        // is laid back over the canvas at the layer's opacity.
        if (canvas_ != nullptr)
            p = canvas_->createCopy();
        break;
    default:
        break;
    }
    // Leaves before the dip as well, so a layer without a picture does not paint its dip colour.
    if (!p.isValid())
        return;

    if (hasVideoEffects(c)) {
        if (c.kind == ClipKind::video)
            p = p.createCopy(); // the cached source frame stays as decoded
        applyClipEffects(p, c, n, double(p.getWidth()) / std::max(fw, 1.0), sequence.fps);
    }
    const pelorin::AffineTransform T = layerTransform(sequence, m, p.getWidth(), p.getHeight(), fw, d, layer.offsetX, layer.zoom);
    if (!isFinite(T))
        return;
    const int blend = layer.blendMode >= 0 ? layer.blendMode : blendMode(c);
    const std::optional<TrackMatte> matte = trackMatteFor(sequence, c, n);
    const int quality = request.highQuality + 1;

    // Compositors at depths 0 to 3 apply mattes, which bounds how far matte tracks can render one
    // another. When a layer has both a matte and an iris, the matte is used and the iris ignored.
    const bool mattePath = matte && canvas_ != nullptr && depth_ < kMatteDepthLimit;
    const bool irisPath = !mattePath && layer.irisRadius > 0.0f && canvas_ != nullptr;
    if (!mattePath && !irisPath) {
        target.saveState();
        reduceToClipRect(target, layer);
        if (e > kInvisible) {
            // A blend mode needs the layer as a separate picture to combine with the canvas. That
            // step bypasses the target and its clip region, so the clip is applied again while
            // drawing into the separate picture.
            if (blend != 0 && canvas_ != nullptr) {
                const pelorin::Image drawn(pelorin::Image::ARGB, std::max(width, 1), std::max(height, 1));
                {
                    pelorin::Graphics g(drawn);
                    reduceToClipRect(g, layer);
                    g.setImageResamplingQuality(quality);
                    g.setOpacity(e);
                    g.drawImageTransformed(p, T);
                }
                compositeWithBlendMode(*canvas_, drawn, blend);
            } else {
                target.setOpacity(e);
                target.drawImageTransformed(p, T);
                target.setOpacity(1.0f);
            }
        }
        // Outside the opacity test, so the dip shows even when the picture has faded out. Here it
        // is painted normally over the result; on the masked path below it becomes part of the
        // layer and is cut and blended with it.
        fillDip(target, layer, width, height);
        target.restoreState();
        return;
    }

    pelorin::Image q;
    if (mattePath) {
        CpuCompositor& child = childFor(mattes_, matte->track);
        child.setUseProxies(usesProxies());
        FrameRequest matteRequest = request;
        // Without transparency the matte track would lie on opaque black, and its alpha would be
        // full everywhere and cut nothing.
        matteRequest.keepTransparency = 1;
        q = child.render(withOnlyVideoTrack(sequence, matte->track), floorToInt64(time), width, height, matteRequest);
    } else {
        q = circleMask(width, height, layer.irisRadius);
    }
    // Picture, clip rectangle and dip are all settled in this layer-sized copy first, so that the
    // mask cuts the finished layer and the canvas below stays untouched.
    const pelorin::Image l(pelorin::Image::ARGB, std::max(width, 1), std::max(height, 1));
    {
        pelorin::Graphics g(l);
        reduceToClipRect(g, layer);
        g.setImageResamplingQuality(quality);
        if (e > kInvisible) {
            g.setOpacity(e);
            g.drawImageTransformed(p, T);
        }
        fillDip(g, layer, width, height);
    }
    // The short circuit matters: on the iris path `matte` may be empty and must not be
    // dereferenced.
    applyMatte(l, q, mattePath && matte->useLuma, mattePath && matte->reverse);
    if (blend != 0)
        compositeWithBlendMode(*canvas_, l, blend);
    else
        target.drawImageAt(l, 0, 0);
}

pelorin::Image CpuCompositor::sourceFrame(const Clip& clip, double seconds, int width, int height, bool highQuality)
{
    const std::optional<MediaItem> item = mediaPool_.find(clip.media);
    if (!item)
        return {};
    if (item->offline)
        return offlineSlate(width, height);
    if (item->kind == MediaItem::image) {
        // The sequence id is part of the key because the cache is shared with nests and other
        // compositors that draw different sequences.
        return stills_->find({current_, clip.id}, clip.media, width, height, [&]() -> StillCache::Made {
            // A still drawn smaller is held here at that size: the pool need not keep the whole picture too
            // (by the size its header gave, as good a guess as any before the decode).
            const bool rescales = width < item->width && height < item->height;
            const std::shared_ptr<const pelorin::Image> picture = mediaPool_.image(clip.media, !rescales);
            if (!picture || !picture->isValid())
                return {};
            const int pw = picture->getWidth(), ph = picture->getHeight();
            // Decided again from the decoded size, since the header's size was only a guess. A
            // still is reduced only if the request is smaller in both directions; otherwise it is
            // kept whole.
            if (!(width < pw && height < ph))
                return {*picture, pw, ph, false}; // the drawing matrix scales it
            // The smaller ratio keeps the aspect: a 4000x3000 still wanted within 800x800 gives
            // min(0.2, 0.267) = 0.2, so 800x600.
            const double f = std::min(double(width) / pw, double(height) / ph);
            return {picture->rescaled(std::max(roundToInt32(pw * f), 1), std::max(roundToInt32(ph * f), 1),
                                      highQuality ? 3 : 1),
                    pw, ph, true};
        });
    }

    // Only an exact match is taken, down to the last bit of the time. A miss is counted and then
    // decoded in the usual way, so the picture is still right, just slower.
    if (decoded_ != nullptr) {
        for (const DecodedSource& source : *decoded_)
            if (source.clipId == clip.id && source.seconds == seconds && source.width == width && source.height == height)
                return source.picture;
        ++undecodedRequests_;
    }
    SourceReaders::Want want;
    want.colourMode = colourMode_;
    want.proxies = usesProxies();
    const int mode = clip.hold >= 0.0 ? 0 : static_cast<int>(clip.interpolation);
    want.draw = [&](pelorin::VideoReader& reader, double t, int w, int h) {
        return interpolators_.sourceFrame(clip.id, reader, t, w, h, mode);
    };
    return readers_.decode(clip, seconds, width, height, want, renderNumber_).picture;
}

// Timings restart after they are reported, but the count of undecoded requests keeps running. The
// source-frame part covers this compositor's own clips; time spent on sources inside nests is seen
// only in the render total.
std::string CpuCompositor::statsText()
{
    std::string text = readers_.statsText();
    if (renderCount_ > 0) {
        text += fmt::format("{}CPU compositor: {} renders {:.1f} ms, of which source frames {:.1f} ms",
                            text.empty() ? "" : "; ", renderCount_, renderMs_, sourceFrameMs_);
        renderMs_ = 0.0;
        sourceFrameMs_ = 0.0;
        renderCount_ = 0;
    }
    return text;
}

// Scales all four channels by the matte's share, which keeps a premultiplied pixel premultiplied.
// The layer is const only as a handle: its pixels are changed in place. A layer that is not ARGB
// is also left as it is, since the loop works on four-byte words.
void applyMatte(const pelorin::Image& layer, const pelorin::Image& matte, bool useLuma, bool reverse)
{
    if (!layer.isValid() || !matte.isValid() || layer.getWidth() != matte.getWidth()
        || layer.getHeight() != matte.getHeight() || layer.getFormat() != pelorin::Image::ARGB)
        return;
    const pelorin::BitmapData l = layer.getBitmapDataForWriting();
    const pelorin::BitmapData q = matte.getBitmapData();
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) {
            const std::uint32_t mp = q.getPixelARGB(x, y);
            float f = 0.0f;
            if (useLuma)
                f = bt709Luma(float((mp >> 16) & 0xFF), float((mp >> 8) & 0xFF), float(mp & 0xFF)) / 255.0f;
            else
                f = float(mp >> 24) / 255.0f;
            if (reverse)
                f = 1.0f - f;
            if (f >= 1.0f)
                continue;
            std::uint8_t* p = l.getPixelPointer(x, y);
            const std::uint32_t v = pelorin::loadWord(p);
            std::uint32_t out = 0;
            // Scales the word byte by byte, so the channel order does not matter. With a share of
            // 0.5, 0xFF804020 becomes 0x80402010, as 127.5 rounds up to 128. The lower limit on f
            // keeps a negative share from wrapping in the unsigned cast.
            for (int shift = 0; shift < 32; shift += 8)
                out |= std::uint32_t(std::lround(float((v >> shift) & 0xFF) * std::max(f, 0.0f))) << shift;
            pelorin::storeWord(p, out);
        }
}

pelorin::Image circleMask(int width, int height, float radius)
{
    pelorin::Image mask = newPicture(width, height);
    if (!mask.isValid())
        return mask;
    const pelorin::BitmapData d = mask.getBitmapDataForWriting();
    const float cx = float(width) / 2.0f, cy = float(height) / 2.0f;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            // Measured from the pixel's centre to the middle of the picture. For a radius of 10, a
            // distance of 9.5 gives 1, 10 gives 0.5 and 10.5 gives 0.
            const float a = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            // The multiplication copies the byte into all four channels, which is premultiplied
            // white: a coverage of 0.5 gives 128 and so 0x80808080. Alpha and colour therefore
            // agree for applyMatte.
            pelorin::storeWord(d.getPixelPointer(x, y), std::uint32_t(std::lround(255.0f * a)) * 0x01010101u);
        }
    return mask;
}

} // namespace lirvo
