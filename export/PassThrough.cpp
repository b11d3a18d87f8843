/*
 * Decides, frame by frame, whether an export can hand the decoder's YUV planes straight to the
 * encoder, and fetches them. `untouchedClipAt` rejects a frame at the first sign that compositing
 * would change it; `passedPlanes` then decodes the clip it returned. `PassThrough` runs both steps
 * with readers of its own, while a caller with shared readers can use the two functions directly.
 * An empty result at either step means the frame has to be composited.
 */
#include "export/PassThrough.h"

#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/video/VideoReader.h"
#include "renderlist/RenderList.h"

#include <algorithm>
#include <cmath>

namespace lirvo::export_detail {

namespace {

constexpr double kRateTolerance = 1e-6;

// Only the built-in Motion and Opacity, at their defaults: anything else changes the picture.
bool hasOnlyDefaultEffects(const Clip& clip)
{
    // A clip with no effects passes too, since `all_of` is true for an empty list.
    return std::all_of(clip.effects.begin(), clip.effects.end(), [](const Effect& effect) {
        return (effect.type == EffectType::motion || effect.type == EffectType::opacity) && effect == makeEffect(effect.type);
    });
}

// The output is BT.709 in studio range: other sources take the compositor's conversion.
bool isOutputColour(const MediaItem& item) { return item.matrix == 1 && !item.fullRange; }

bool drawsAsItIs(const Layer& layer)
{
    // The null test comes first, and `untouchedClipAt` relies on it when it dereferences the
    // layer's clip.
    return layer.clip != nullptr && layer.holder == nullptr && layer.opacity == 1.0f && layer.offsetX == 0.0f
        && layer.zoom == 1.0f && layer.blendMode < 0 && layer.irisRadius == 0.0f && !layer.morphOut && !layer.morphIn
        && !layer.hasClipRect() && layer.dipAmount == 0.0f;
}

} // namespace

const Clip* untouchedClipAt(const Sequence& sequence, std::int64_t frame, const MediaPool& media,
                            const ExportSettings& settings)
{
    // Without the size test a 0 x 0 sequence would pass the shape check below, as both products
    // would be 0.
    if (sequence.width < 1 || sequence.height < 1 || sequence.colour != Sequence::Colour::sdr)
        return nullptr;
    // A picture of another shape is letterboxed by the compositor.
    if (std::int64_t(settings.width) * sequence.height != std::int64_t(settings.height) * sequence.width)
        return nullptr;
    for (const Track& track : sequence.video)
        if (!track.effects.empty())
            return nullptr;
    // Samples the middle of the frame, as `passedPlanes` does, so that the clip chosen and the
    // source time decoded belong to the same instant: frame 10 is looked up at 10.5, which is 0.35
    // s at 30 fps.
    const RenderList layers = collectLayers(sequence, double(frame) + 0.5, sequence.width, sequence.height);
    // No layer is a gap; two or more need blending.
    if (layers.size() != 1 || !drawsAsItIs(layers[0]))
        return nullptr;
    const Clip& clip = *layers[0].clip;
    if (clip.kind != ClipKind::video || !clip.enabled || clip.speed != 1.0 || clip.reversed || clip.hold >= 0.0
        || !hasOnlyDefaultEffects(clip))
        return nullptr;
    const std::optional<MediaItem> item = media.find(clip.media);
    if (!item || item->offline || item->kind != MediaItem::video || item->imageSequence || !item->hasVideo
        || item->bitDepth != 8 || !item->transfer.empty() || !item->yuvPlanes || !isOutputColour(*item)
        || item->width != sequence.width
        || item->height != sequence.height || std::abs(pelorin::snapFrameRate(item->fps) - sequence.fps) > kRateTolerance)
        return nullptr;
    // Refers to the clip the layer pointed at, not to the local list, which ends here.
    return &clip;
}

PassThrough::PassThrough(MediaPool& media, std::shared_ptr<const Sequence> sequence, ExportSettings settings)
    : media_(media), sequence_(std::move(sequence)), settings_(std::move(settings))
{
}

bool PassThrough::suits(const ExportSettings& settings, const Sequence& sequence)
{
    // The alpha-carrying format keeps the compositor's picture; every other movie format takes 4:2:0 planes.
    return isMovieFormat(settings.format) && settings.format != static_cast<std::int32_t>(ExportFormat::prores_4444)
        && sequence.colour == Sequence::Colour::sdr;
}

std::shared_ptr<const pelorin::YuvFrame> PassThrough::planesAt(std::int64_t frame)
{
    // Runs before the clip test, so that readers also age over frames that are composited.
    readers_.closeIdle(frame);
    const Clip* clip = untouchedClipAt(*sequence_, frame, media_, settings_);
    if (clip == nullptr)
        return {};
    return passedPlanes(readers_, *clip, *sequence_, frame, frame);
}

std::shared_ptr<const pelorin::YuvFrame> passedPlanes(SourceReaders& readers, const Clip& clip, const Sequence& sequence,
                                                      std::int64_t frame, std::int64_t now)
{
    SourceReaders::Want want;
    want.planes = true;
    want.picture = false;
    const SourcePicture got = readers.decode(clip, clip.sourceTimeAt(double(frame) + 0.5, sequence.fps), sequence.width,
                                             sequence.height, want, now);
    // The caller composites the frame when this returns nothing.
    if (!got.planes || got.planes->width != sequence.width || got.planes->height != sequence.height)
        return {};
    return got.planes;
}

} // namespace lirvo::export_detail
