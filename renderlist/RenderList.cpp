/*
 * Walks the video tracks in order and makes a Layer for each clip to be drawn, on which the
 * transition at the clip's start and then the one at its end write plain numbers such as opacity,
 * shift and window. A fade-in factor passes from the first step to the second, and either step can
 * drop the clip. A visible caption is built as a text clip and appended last. The other public
 * functions are lookups without state of their own for nested sequences, blend modes and track
 * mattes.
 */
#include "renderlist/RenderList.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Rounding.h"
#include "renderlist/TextLayout.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lirvo {

namespace {

constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
// The caption's own line spacing, a little tighter than a title's.
constexpr double kCaptionLeading = 1.15;
// Caption ids: at most this far below the first one, so they never meet the project's positive ids.
constexpr std::uint64_t kCaptionIdRange = 1000000;
constexpr std::int32_t kFirstCaptionId = -1000;

std::uint64_t fnv1a64(std::string_view bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        // The cast stops a byte above 0x7F from sign-extending where char is signed, which would
        // flip the upper bits and make the hash depend on the platform.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// The centred box of bw x bh in the output.
void setCentredBox(Layer& layer, float w, float h, float bw, float bh)
{
    layer.clipRect.x = (w - bw) / 2.0f;
    layer.clipRect.y = (h - bh) / 2.0f;
    layer.clipRect.width = bw;
    layer.clipRect.height = bh;
}

// A dip lays its colour over the clip by `amount`; in a centred dip each clip is hidden over the half
// of the transition that belongs to the other, and the colour rises twice as fast.
bool applyDip(Layer& layer, TransitionType type, bool centred, bool otherHalf, float amount)
{
    layer.dipColour = type == TransitionType::dipToBlack ? kBlack : kWhite;
    if (centred && otherHalf)
        return false;
    // In a centred dip a clip is drawn for half the progress, so the amount is doubled to reach
    // full colour at the cut: an outgoing clip at 0.25 gets 0.5.
    layer.dipAmount = centred ? 2.0f * amount : amount;
    return true;
}

struct Geometry {
    float w, h, diagonal;
};

// The transition on the clip's start; false when the clip is not drawn.
bool applyIncoming(Layer& layer, float& m, TransitionType type, float p, bool centred, const Geometry& g)
{
    // Cases that fade also store p in m, so that a fade-out on the same clip multiplies with it
    // instead of replacing it: p = 0.5 and o = 0.5 give 0.25. Cases that only move or window the
    // picture leave m at 1.
    switch (type) {
    case TransitionType::none:
        break;
    case TransitionType::dipToBlack:
    case TransitionType::dipToWhite:
        return applyDip(layer, type, centred, p < 0.5f, 1.0f - p);
    case TransitionType::wipe:
        layer.clipRect.x = 0.0f;
        layer.clipRect.y = 0.0f;
        layer.clipRect.width = p * g.w;
        layer.clipRect.height = g.h;
        break;
    case TransitionType::push:
    case TransitionType::slide:
        layer.offsetX = (1.0f - p) * g.w;
        break;
    case TransitionType::crossZoom:
        layer.opacity = p;
        layer.zoom = 1.0f + 1.5f * (1.0f - p);
        m = p;
        break;
    case TransitionType::irisBox:
        // At least one pixel, because a window of zero width or height counts as no window and
        // would show the whole clip.
        setCentredBox(layer, g.w, g.h, std::max(p * g.w, 1.0f), std::max(p * g.h, 1.0f));
        break;
    case TransitionType::filmDissolve:
        layer.opacity = p;
        layer.blendMode = 9;
        m = p;
        break;
    case TransitionType::irisRound:
        // Half the diagonal reaches the corners at p = 1. The floor of 0.5 keeps the radius off 0,
        // which means no iris.
        layer.irisRadius = std::max(p * 0.5f * g.diagonal, 0.5f);
        break;
    case TransitionType::morphCut:
        if (centred) {
            // The layer stays at full opacity here and only carries the progress; without a
            // partner clip the cut becomes a plain fade.
            layer.morphIn = true;
            layer.morphProgress = p;
        } else {
            layer.opacity = p;
            m = p;
        }
        break;
    default: // Cross Dissolve and anything unknown
        layer.opacity = p;
        m = p;
        break;
    }
    return true;
}

// The transition on the clip's end; false when the clip is not drawn.
bool applyOutgoing(Layer& layer, float m, TransitionType type, float o, bool centred, const Geometry& g)
{
    // In most centred transitions the incoming clip does the revealing, so the outgoing one stays
    // whole. If both faded, a quarter of what lies below would show through at the midpoint, 0.5 *
    // 0.5.
    switch (type) {
    case TransitionType::none:
        break;
    case TransitionType::dipToBlack:
    case TransitionType::dipToWhite:
        return applyDip(layer, type, centred, o >= 0.5f, o);
    case TransitionType::wipe:
        if (!centred) {
            layer.clipRect.x = o * g.w;
            layer.clipRect.y = 0.0f;
            layer.clipRect.width = (1.0f - o) * g.w;
            layer.clipRect.height = g.h;
        }
        break;
    case TransitionType::push:
        // Moves in step with the incoming clip so their edges touch: at 0.25 and 1920 wide this
        // one sits at -480 and ends at 1440, where the other begins.
        layer.offsetX = -o * g.w;
        break;
    case TransitionType::slide:
        if (!centred)
            layer.offsetX = -o * g.w;
        break;
    case TransitionType::crossZoom:
        layer.zoom = 1.0f + 1.5f * o;
        if (!centred)
            layer.opacity = (1.0f - o) * m;
        break;
    case TransitionType::irisBox:
        if (!centred)
            setCentredBox(layer, g.w, g.h, std::max((1.0f - o) * g.w, 1.0f), std::max((1.0f - o) * g.h, 1.0f));
        break;
    case TransitionType::filmDissolve:
        if (!centred) {
            layer.opacity = (1.0f - o) * m;
            layer.blendMode = 9;
        }
        break;
    case TransitionType::irisRound:
        if (!centred)
            layer.irisRadius = std::max((1.0f - o) * 0.5f * g.diagonal, 0.5f);
        break;
    case TransitionType::morphCut:
        if (centred)
            layer.morphOut = true;
        else
            layer.opacity = (1.0f - o) * m;
        break;
    default:
        if (!centred)
            layer.opacity = (1.0f - o) * m;
        break;
    }
    return true;
}

} // namespace

RenderList collectLayers(const Sequence& sequence, double time, int width, int height)
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const Geometry g{w, h, std::sqrt(w * w + h * h)};
    RenderList layers;
    for (const Track& track : sequence.video) {
        if (track.muted)
            continue;
        std::array<ActiveClip, 2> active;
        const int count = track.activeClipsAt(time, active);
        for (int i = 0; i < count; ++i) {
            const ActiveClip& entry = active[static_cast<std::size_t>(i)];
            if (entry.clip == nullptr || !entry.clip->enabled)
                continue;
            Layer layer;
            layer.clip = entry.clip;
            float m = 1.0f;
            // Must run before applyOutgoing, which reads m and overwrites the opacity set here.
            if (!applyIncoming(layer, m, entry.inTransition, static_cast<float>(entry.inProgress), entry.inCentred, g))
                continue;
            if (!applyOutgoing(layer, m, entry.outTransition, static_cast<float>(entry.outProgress), entry.outCentred, g))
                continue;
            layers.push_back(std::move(layer));
        }
    }
    if (auto caption = captionClipAt(sequence, floorToInt64(time))) {
        Layer layer;
        layer.holder = std::make_shared<const Clip>(std::move(*caption));
        // The clip lives on the heap, so this pointer stays valid when the layer is moved into the
        // list. Other layers point into the sequence, which must outlive the list.
        layer.clip = layer.holder.get();
        layers.push_back(std::move(layer));
    }
    return layers;
}

std::optional<Clip> captionClipAt(const Sequence& sequence, std::int64_t frame)
{
    if (!sequence.captionsVisible)
        return std::nullopt;
    const int index = sequence.captionAt(frame);
    if (index < 0)
        return std::nullopt;
    const Caption& caption = sequence.captions[static_cast<std::size_t>(index)];
    if (caption.text.empty())
        return std::nullopt;
    const CaptionStyle& style = sequence.captionStyle;
    Clip clip;
    // Hashing the text gives a caption the same id on every frame it shows. A remainder of 0 gives
    // -1000, the largest one, 999999, gives -1000999.
    clip.id = -static_cast<std::int32_t>(fnv1a64(caption.text) % kCaptionIdRange) + kFirstCaptionId;
    clip.kind = ClipKind::text;
    clip.start = caption.start;
    clip.dur = caption.end - caption.start;
    // Motion has to come first, since the position is written through effects[0] below.
    clip.effects.push_back(makeEffect(EffectType::motion));
    clip.effects.push_back(makeEffect(EffectType::opacity));
    clip.text.text = caption.text;
    clip.text.size = static_cast<double>(sequence.height) / 1080.0 * style.size;
    clip.text.colour = style.colour;
    clip.text.bold = false;
    clip.text.leading = kCaptionLeading;
    // True when the alpha byte is not zero; a fully transparent background gets no box and no
    // padding.
    clip.text.bg = style.background > 0x00FFFFFFu;
    clip.text.bgColour = style.background;
    // Measured only now, because the box depends on the text, size, leading and background set
    // above.
    const pelorin::Rectangle<float> b = textShapeBounds(clip);
    const double frameHeight = sequence.height;
    // Puts the box's bottom edge the margin above the frame's. With height 1080, margin 0.05 and a
    // box from -40 to 40, the shift is 540 - 54 - 40 = 446, so the box ends at 486, 54 short of
    // the edge.
    clip.effects[0].params.at(1).value =
        frameHeight / 2.0 - style.margin * frameHeight - (static_cast<double>(b.y) + static_cast<double>(b.height));
    return clip;
}

bool hasMorphCut(const RenderList& layers)
{
    return std::any_of(layers.begin(), layers.end(), [](const Layer& l) { return l.morphIn; });
}

const Sequence* nestedSequence(const Clip& clip, const SequenceMap* sequences, Sequence& scratch)
{
    if (clip.kind != ClipKind::nest || sequences == nullptr)
        return nullptr;
    const auto it = sequences->find(clip.sequence);
    if (it == sequences->end())
        return nullptr;
    if (clip.angle < 0)
        return &it->second;
    // Overwrites whatever an earlier call left in scratch, so a pointer returned from that call
    // now sees this sequence. The loop also unmutes the chosen track, and an angle past the last
    // track mutes them all.
    scratch = it->second;
    for (std::size_t i = 0; i < scratch.video.size(); ++i)
        scratch.video[i].muted = static_cast<std::int64_t>(i) != clip.angle;
    return &scratch;
}

std::int64_t nestedFrame(const Clip& clip, const Sequence& parent, const Sequence& nested, double time)
{
    const double seconds = clip.sourceTimeAt(time, parent.fps);
    // The small addition keeps a product such as 47.9999999 from flooring to 47 instead of 48.
    // Times before the start show frame 0.
    return std::max<std::int64_t>(floorToInt64(seconds * nested.fps + 1e-6), 0);
}

int blendMode(const Clip& clip)
{
    const Effect* opacity = clip.findEffect(EffectType::opacity);
    if (opacity == nullptr || !opacity->on || opacity->params.size() < 2)
        return 0;
    // NaN is turned away before the clamp, which would pass it on to an undefined conversion to
    // int. Infinities are limited like other values: 2.6 gives 3, 20 gives 8.
    const double rounded = std::round(opacity->params[1].value);
    if (std::isnan(rounded))
        return 0;
    return static_cast<int>(std::clamp(rounded, 0.0, 8.0));
}

std::optional<TrackMatte> trackMatteFor(const Sequence& sequence, const Clip& clip, std::int64_t clipFrame)
{
    const Effect* key = clip.findEffect(EffectType::trackMatteKey);
    if (key == nullptr || !key->on || key->params.size() <= 2)
        return std::nullopt;
    // Only the track number is read at the frame; the two switches use their static values. The
    // range test below is written so that NaN fails it too.
    const double number = std::round(key->params[0].valueAt(clipFrame));
    // Counted from 1 in the parameter; 0 means none.
    if (!(number >= 1.0 && number <= static_cast<double>(sequence.video.size())))
        return std::nullopt;
    TrackMatte matte;
    matte.track = static_cast<int>(number) - 1;
    const Track& track = sequence.video[static_cast<std::size_t>(matte.track)];
    // A clip cannot be matted by the track it sits on. Comparing ids rather than addresses also
    // recognises a copy of the clip.
    if (std::any_of(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return c.id == clip.id; }))
        return std::nullopt;
    matte.useLuma = key->params[1].value >= 0.5;
    matte.reverse = key->params[2].value >= 0.5;
    return matte;
}

Sequence withOnlyVideoTrack(const Sequence& sequence, int track)
{
    Sequence copy = sequence;
    for (std::size_t i = 0; i < copy.video.size(); ++i)
        copy.video[i].muted = static_cast<std::int64_t>(i) != track;
    copy.captionsVisible = false;
    return copy;
}

} // namespace lirvo
