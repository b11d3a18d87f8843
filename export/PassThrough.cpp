#include "export/PassThrough.h"

#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/video/VideoReader.h"
#include "renderlist/RenderList.h"

#include <algorithm>
#include <cmath>

namespace lirvo::export_detail {

namespace {

// Readers unused for this many frames are closed: a clip passed through again later reopens its own.
constexpr std::int64_t kReaderIdleFrames = 8;
constexpr double kRateTolerance = 1e-6;

// Only the built-in Motion and Opacity, at their defaults: anything else changes the picture.
bool hasOnlyDefaultEffects(const Clip& clip)
{
    return std::all_of(clip.effects.begin(), clip.effects.end(), [](const Effect& effect) {
        return (effect.type == EffectType::motion || effect.type == EffectType::opacity) && effect == makeEffect(effect.type);
    });
}

bool drawsAsItIs(const Layer& layer)
{
    return layer.clip != nullptr && layer.holder == nullptr && layer.opacity == 1.0f && layer.offsetX == 0.0f
        && layer.zoom == 1.0f && layer.blendMode < 0 && layer.irisRadius == 0.0f && !layer.morphOut && !layer.morphIn
        && !layer.hasClipRect() && layer.dipAmount == 0.0f;
}

} // namespace

const Clip* untouchedClipAt(const Sequence& sequence, std::int64_t frame, const MediaPool& media,
                            const ExportSettings& settings)
{
    if (sequence.width < 1 || sequence.height < 1 || sequence.colour != Sequence::Colour::sdr)
        return nullptr;
    // A picture of another shape is letterboxed by the compositor.
    if (std::int64_t(settings.width) * sequence.height != std::int64_t(settings.height) * sequence.width)
        return nullptr;
    for (const Track& track : sequence.video)
        if (!track.effects.empty())
            return nullptr;
    const RenderList layers = collectLayers(sequence, double(frame) + 0.5, sequence.width, sequence.height);
    if (layers.size() != 1 || !drawsAsItIs(layers[0]))
        return nullptr;
    const Clip& clip = *layers[0].clip;
    if (clip.kind != ClipKind::video || !clip.enabled || clip.speed != 1.0 || clip.reversed || clip.hold >= 0.0
        || !hasOnlyDefaultEffects(clip))
        return nullptr;
    const std::optional<MediaItem> item = media.find(clip.media);
    if (!item || item->offline || item->kind != MediaItem::video || item->imageSequence || !item->hasVideo
        || item->bitDepth != 8 || !item->transfer.empty() || item->width != sequence.width
        || item->height != sequence.height || std::abs(pelorin::snapFrameRate(item->fps) - sequence.fps) > kRateTolerance)
        return nullptr;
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
    for (auto it = readers_.begin(); it != readers_.end();)
        it = it->second.lastUsed < frame - kReaderIdleFrames ? readers_.erase(it) : std::next(it);
    const Clip* clip = untouchedClipAt(*sequence_, frame, media_, settings_);
    if (clip == nullptr)
        return {};
    Entry& entry = readers_[clip->id];
    if (!entry.reader) {
        entry.reader = media_.openReader(clip->media, false);
        if (!entry.reader) {
            readers_.erase(clip->id);
            return {};
        }
    }
    entry.lastUsed = frame;
    pelorin::VideoReader& reader = *entry.reader;
    // The source time the compositor would draw, held inside the movie as it holds it.
    const double rate = reader.frameRate > 0.0 ? reader.frameRate : sequence_->fps;
    double t = clip->sourceTimeAt(double(frame) + 0.5, sequence_->fps);
    if (!(t >= 0.0))
        t = 0.0;
    t = std::min(t, std::max(reader.duration - 0.5 / rate, 0.0));
    std::shared_ptr<const pelorin::YuvFrame> planes = reader.yuvFrameAt(t);
    // The output is BT.709 in studio range: other sources take the compositor's conversion.
    if (!planes || planes->matrix != 1 || planes->fullRange || planes->width != sequence_->width
        || planes->height != sequence_->height)
        return {};
    return planes;
}

} // namespace lirvo::export_detail
