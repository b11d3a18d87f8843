// One clip of the timeline: body and name strip, its kind's preview, its Volume or Opacity line, badge,
// name, transitions and outline.
#include "ui/timeline/TimelinePaintSupport.h"
#include "ui/timeline/TimelinePanel.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "model/records/Saturating.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathStrokeType.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lirvo {

using namespace timeline;
using namespace timeline::paint;
using pelorin::Colour;
using pelorin::Graphics;
using pelorin::Rectangle;

namespace {

// Picks the colour from the clip's kind alone. paintClip then applies the media label, the
// disabled look and the selection on top of it, in that order.
Colour baseColour(const Editor& editor, const Clip& clip)
{
    switch (clip.kind) {
    case ClipKind::video: {
        const auto item = editor.mediaPool.find(clip.media);
        // A media id the pool does not hold gets the video colour, because item is tested before
        // its kind is read.
        return Colour(item && item->kind == MediaItem::image ? 0xffb58fd8 : 0xff9285d6);
    }
    case ClipKind::audio: return Colour(0xff3a9a72);
    case ClipKind::text: return Colour(0xffd96f9f);
    case ClipKind::color: return Colour(0xffc79a42);
    case ClipKind::shape: return Colour(0xffd96f9f).withRotatedHue(0.08f);
    // The same angle test puts the "[MC…]" prefix on the name in clipLabel, so colour and prefix
    // change together.
    case ClipKind::nest: return Colour(clip.angle >= 0 ? 0xff4f9e8a : 0xff5d9e4a);
    case ClipKind::adjustment: return Colour(0xff8f7fb8);
    }
    // Reached only when kind holds a value outside the cases above. Such a clip is painted as
    // video.
    return Colour(0xff9285d6);
}

// One hit is enough: an effect that is not built in, or a built-in one with a keyframed parameter.
// A built-in effect with a changed but unkeyed value gives no badge.
bool showsFxBadge(const Clip& clip)
{
    for (const Effect& effect : clip.effects) {
        if (!effectInfo(effect.type).builtIn)
            return true;
        for (const Param& p : effect.params)
            if (!p.keys.empty())
                return true;
    }
    return false;
}

// Builds the strip text as the name, then the speed, then either the hold or the time remap mark.
std::string clipLabel(const Clip& clip)
{
    // Angles count from 0 but are shown from 1, so angle 0 reads "[MC1]". The angle is widened to
    // 64 bits before the 1 is added, which keeps the sum from overflowing a narrower type.
    std::string text = clip.kind == ClipKind::nest && clip.angle >= 0
                           ? fmt::format("[MC{}] {}", std::int64_t(clip.angle) + 1, clip.name)
                           : clip.name;
    // The tolerance hides rounding noise: 1.0000001 counts as normal speed. A speed of 0.5 reads
    // "[50%]", and a reversed clip at normal speed still gets a mark, "[-100%]".
    if (std::abs(clip.speed - 1.0) > 1e-6 || clip.reversed)
        text += fmt::format(" [{:.0f}%]", clip.speed * 100.0 * (clip.reversed ? -1.0 : 1.0));
    // A negative hold means the clip is not held. A held clip shows only the hold mark, even if it
    // also has time remapping switched on.
    const bool held = clip.hold >= 0.0;
    if (held) {
        text += tr(std::string_view(" [Hold]"));
    } else {
        for (const Effect& effect : clip.effects)
            if (effect.type == EffectType::timeRemapping && effect.on) {
                text += tr(std::string_view(" [Time Remap]"));
                // Stops at the first match so that several time remapping effects add the mark
                // once.
                break;
            }
    }
    return text;
}

// The static level of the clip's first Volume effect, held to the parameter's range: a stored value can
// be anything a file held, and the gain of 1e308 dB is infinite.
double waveformGain(const Clip& clip)
{
    const Effect* volume = clip.findEffect(EffectType::volume);
    if (!volume || volume->params.empty())
        return 1.0;
    double db = volume->params.front().value;
    // std::clamp lets NaN through, so a value that is not finite is replaced here. 0 dB gives a
    // gain of 1, the same as having no Volume effect.
    if (!std::isfinite(db))
        db = 0.0;
    const auto& info = effectInfo(EffectType::volume).params.front();
    // Decibels to an amplitude factor: -20 dB gives 0.1 and 6 dB about 2, as far as the
    // parameter's range allows them.
    return std::pow(10.0, std::clamp(db, info.min, info.max) / 20.0);
}

} // namespace

// Paints back to front, so each later step covers the earlier ones: body, strip, preview, value
// line, badge and name, transitions, outline. r is the clip's whole box in panel pixels and may
// reach outside the visible lanes. clipIndex must be valid in track.clips, since it is used
// unchecked here and in transitionSpan.
void TimelinePanel::paintClip(Graphics& g, const Track& track, std::size_t clipIndex, Rectangle<float> r)
{
    const Clip& clip = track.clips[clipIndex];
    Colour colour = baseColour(editor, clip);
    // Only clips with media take a label colour, and label 0 means none is set. The label replaces
    // the kind's colour instead of mixing with it.
    if (clip.kind == ClipKind::video || clip.kind == ClipKind::audio)
        if (const std::int32_t label = editor.labelOf(clip.media); label != 0)
            colour = Colour(labelColour(label)).withMultipliedBrightness(clip.kind == ClipKind::video ? 0.9f : 0.8f);
    // Applied after the label, so a disabled clip looks washed out whether or not it is labelled.
    if (!clip.enabled)
        colour = colour.withMultipliedSaturation(0.2f).withMultipliedBrightness(0.6f);
    const bool selected = editor.selectedClips.count(clip.id) != 0;
    const Colour body = colour.withMultipliedBrightness(selected ? 0.85f : 0.55f);
    const Colour strip = colour.withMultipliedBrightness(selected ? 1.1f : 0.9f);

    // Until restoreState everything is cut to the clip's box, so thumbnails, text and transition
    // boxes can be drawn without measuring them against its edges.
    g.saveState();
    g.reduceClipRegion(pixelCover(r));
    fill(g, r, body);
    // The strip takes 40% of the height up to 16 px: a 30 px clip gets 12, a 60 px clip 16.
    // rubberBand in TimelineGeometry.cpp repeats this formula to start the value line below the
    // strip, so change both together.
    const float s = std::min(0.4f * r.height, 16.0f);
    fill(g, {r.x, r.y, r.width, s}, strip);
    const float u = r.y + s;
    // u is the top of the area under the strip and v its height. The previews below are laid out
    // in these two values.
    const float v = std::max(r.y + r.height - u, 0.0f);

    switch (clip.kind) {
    case ClipKind::video: {
        const pelorin::Image first = editor.mediaPool.thumbnail(clip.media, std::isfinite(clip.in) ? clip.in : 0.0,
                                                                int(v));
        // In 8 px or less no picture is drawn, and the plain body stays.
        if (first.isValid() && v > 8.0f) {
            // Width that keeps the picture's proportions: 160 x 90 in a 48 px high area gives
            // about 85 px. The floor of 1 avoids a division by zero.
            const float t = float(first.getWidth()) * v / float(std::max(first.getHeight(), 1));
            g.drawImage(first, {r.x, u, t, v}, {0, 0, first.getWidth(), first.getHeight()});
            // The closing picture needs room for two and a half, so at least half a picture's
            // width of plain body stays between the two.
            if (r.width > 2.5f * t) {
                // Source time near the clip's end, half a second before it. With 120 frames at 24
                // fps, speed 2 and in at 3 s, this is 5 * 2 + 3 - 0.5 = 12.5 s. A reversed clip
                // runs back from its in point.
                double at = double(clip.dur) / editor.sequence.fps * clip.speed * (clip.reversed ? -1.0 : 1.0)
                            + clip.in - 0.5;
                // A sequence rate of 0 makes the time infinite or NaN. Both become 0, as does a
                // time before the start of the source.
                at = std::isfinite(at) ? std::max(at, 0.0) : 0.0;
                const pelorin::Image last = editor.mediaPool.thumbnail(clip.media, at, int(v));
                if (last.isValid())
                    g.drawImage(last, {r.x + r.width - t, u, t, v}, {0, 0, last.getWidth(), last.getHeight()});
            }
        }
        break;
    }
    case ClipKind::audio: {
        const auto sound = editor.mediaPool.audio(clip.media);
        // The message appears only while there are no peaks to draw. With neither peaks nor a
        // decode under way the area stays empty.
        if (sound && !sound->peakMax.empty()) {
            paintWaveform(g, clip, colour, r, u, v);
        } else if (editor.mediaPool.isDecodingAudio(clip.media)) {
            text(g, tr(std::string_view("Decoding audio...")), {r.x + 4, u, std::max(r.width - 8, 0.0f), v},
                 Colour(0xff8a8a8a), font(10), leftCentred, false);
        }
        break;
    }
    case ClipKind::text: {
        // Without a line break find returns npos, and substr then takes the whole text.
        const std::string line = clip.text.text.substr(0, clip.text.text.find('\n'));
        text(g, line, {r.x + 6, u, std::max(r.width - 12, 0.0f), v}, Colour(0xffffffff).withAlpha(0.8f), font(11),
             leftCentred, true);
        break;
    }
    case ClipKind::color:
        fill(g, {r.x + 2, u + 3, std::min(r.width - 4, 24.0f), std::max(v - 6, 0.0f)}, Colour(clip.colour));
        break;
    case ClipKind::shape: {
        // With 40 px under the strip the box is 64 px wide and 32 high. A narrow clip limits the
        // width to its own less 8 px, which can fall to zero or below, hence the check before
        // drawing.
        const Rectangle<float> box {r.x + 4, u + 4, std::min(1.6f * v, r.width - 8), std::max(v - 8, 0.0f)};
        g.setColour(Colour(clip.shape.fill));
        if (box.width > 0 && box.height > 0) {
            if (clip.shape.type == ShapeType::ellipse)
                g.fillEllipse(box);
            else if (clip.shape.type == ShapeType::roundedRectangle)
                g.fillRoundedRectangle(box, 4.0f);
            else
                g.fillRect(box);
        }
        break;
    }
    case ClipKind::nest: {
        // The icon is a square of at most 18 px and disappears once the area is 4 px high or less.
        const float q = std::min(v - 4, 18.0f);
        if (q > 0)
            icon(g, theme::Icon::gridView, {r.x + 4, u + 2, q, q}, 0xffe8e8e8);
        break;
    }
    default:
        break;
    }

    paintRubberBand(g, clip, r);

    // The badge and the name sit between the transitions' boxes, which would otherwise cover them.
    float left = r.x, right = r.x + r.width;
    // For a transition centred on the cut the span ends half its length into this clip, so only
    // that half pushes the name to the right. The max keeps left from moving before the clip's own
    // start.
    if (clip.tin.inUse())
        left = std::max(left, float(visibleX(xForFrame(double(transitionSpan(track, clipIndex, 0).to)), getWidth())));
    if (clip.tout.inUse())
        right = std::min(right, float(visibleX(xForFrame(double(transitionSpan(track, clipIndex, 1).from)), getWidth())));
    float nameX = left + 4;
    // The badge needs more than 30 px between the transitions. It is 14 px wide and moves the name
    // from 4 px to 22 px after left.
    if (right - left > 30 && showsFxBadge(clip)) {
        g.setColour(Colour(0xfff0d040));
        if (s > 4)
            g.fillRoundedRectangle({left + 4, r.y + 2, 14, s - 4}, 2.0f);
        text(g, "fx", {left + 4, r.y + 1, 14, std::max(s - 2, 0.0f)}, Colour(0xff101010),
             pelorin::Font(9.0f, pelorin::Font::bold | pelorin::Font::italic), pelorin::Justification::centred, false);
        nameX = left + 22;
    }
    text(g, clipLabel(clip), {nameX, r.y, std::max(right - nameX - 4, 0.0f), s}, Colour(0xff101010), font(11),
         leftCentred, true);

    // A transition centred on the cut covers the end of the clip before as well: cut to this clip, it
    // would show half its box and a fragment of its name, so it is drawn whole, over both.
    const bool centredIn = clip.tin.inUse() && transitionSpan(track, clipIndex, 0).centred;
    // A centred one would be cut by the clip region still in force here, so it waits until after
    // restoreState.
    if (clip.tin.inUse() && !centredIn)
        paintTransition(g, track, clipIndex, r, 0, tr(transitionName(clip.tin.type)));
    if (clip.tout.inUse())
        paintTransition(g, track, clipIndex, r, 1, tr(transitionName(clip.tout.type)));

    // Lifts the clip region before the outline and the centred transition are drawn. Both would
    // lose what lies outside the clip's box if this came later.
    g.restoreState();
    g.setColour(Colour(selected ? 0xfff0f0f0 : 0xff0e0e0e));
    g.drawRect(r, selected ? 1.5f : 1.0f);
    if (centredIn)
        paintTransition(g, track, clipIndex, r, 0, tr(transitionName(clip.tin.type)));
}

// Draws one bar per pixel column. Two neighbouring column edges become source times and then peak
// block numbers; the lowest and highest peaks between them, scaled by the Volume gain, give the
// bar's ends around the centre line. u and v are the top and height of the area under the strip.
void TimelinePanel::paintWaveform(Graphics& g, const Clip& clip, Colour colour, Rectangle<float> r, float u, float v)
{
    const auto sound = editor.mediaPool.audio(clip.media);
    if (!sound || sound->sampleRate <= 0.0)
        return;
    const auto& lows = sound->peakMin;
    const auto& highs = sound->peakMax;
    // The shorter list sets the limit, so one index is valid in both.
    const std::size_t blocks = std::min(lows.size(), highs.size());
    const double rate = sound->sampleRate;
    const double gain = waveformGain(clip);
    const float centre = u + v / 2;
    // Full scale reaches 45% of the height each way, which leaves 5% free above and below.
    const float amplitude = 0.45f * v;
    const double fps = editor.sequence.fps;
    g.setColour(colour.brighter(0.35f));
    // Only the columns inside the lanes, each reading just the blocks under it.
    const double from = std::max(double(headerWidth), double(r.x));
    const double to = std::min(double(getWidth()), double(r.x) + r.width);
    // Timeline frame to peak block: source time times sample rate, divided by the samples in a
    // block. The result stays a double because a far-off frame can give a number too large for an
    // integer. Times before the source, and ones that are not finite, give block 0.
    auto blockAt = [&](double frame) -> double {
        const double t = clip.sourceTimeAt(frame, fps);
        const double b = t * rate / double(AudioData::peakFrames);
        return std::isfinite(b) ? std::floor(std::max(b, 0.0)) : 0.0;
    };
    // Each column's end block is carried over as the start of the next one, so an edge is computed
    // once and both neighbours agree on it.
    double next = blockAt(frameAtX(from));
    // Neighbouring columns of the same extent are filled as one box: at a fractional x each pixel would
    // otherwise be blended twice, by the two columns that share it.
    Rectangle<float> run;
    const auto flush = [&] {
        if (run.width > 0)
            g.fillRect(run);
    };
    for (double x = from; x < to; x += 1.0) {
        const double i = next;
        next = blockAt(frameAtX(x + 1.0));
        // Zoomed in, several columns fall within one block. Reading at least one block keeps them
        // from coming out empty.
        const double j = std::max(next, i + 1);
        float lo = 0.0f, hi = 0.0f;
        // The comparison happens in double, before the cast to size_t, which is undefined for
        // values out of range. Columns past the last block keep 0 for both peaks.
        if (i < double(blocks)) {
            const auto first = std::size_t(i);
            const auto last = std::size_t(std::min(j, double(blocks)));
            for (std::size_t k = first; k < last; ++k) {
                // Because lo and hi start at 0, the bar always touches the centre line, even if
                // all its samples lie on one side.
                lo = std::min(lo, lows[k]);
                hi = std::max(hi, highs[k]);
            }
        }
        // A boosted peak is cut flat at full scale: 0.8 with a gain of 2 gives 1.6, drawn as 1.
        const float top = std::min(float(hi * gain), 1.0f);
        const float bottom = std::max(float(lo * gain), -1.0f);
        // With v 40 the amplitude is 18, so peaks of 0.5 and -0.25 start 9 px above the centre and
        // are 13.5 px high. The 1 px minimum draws silence as a thin line.
        const Rectangle<float> column {float(x), centre - top * amplitude, 1.0f, std::max((top - bottom) * amplitude, 1.0f)};
        if (run.width > 0 && column.y == run.y && column.height == run.height && column.x == run.x + run.width) {
            run.width += 1.0f;
        } else {
            flush();
            run = column;
        }
    }
    // The last run has no following column to trigger its drawing, so it is drawn here.
    flush();
}

// Samples the effect's first parameter every 2 px across the visible part of the clip and strokes
// the result as one path. On top come the value box during a drag and then a dot for each keyframe
// in view.
void TimelinePanel::paintRubberBand(Graphics& g, const Clip& clip, Rectangle<float> r)
{
    const RubberBandTarget target = findRubberBandEffect(clip);
    if (target.effect < 0 || clip.effects[std::size_t(target.effect)].params.empty())
        return;
    const RubberBand band = rubberBand(r, target);
    if (!band.usable())
        return;
    const Param& param = clip.effects[std::size_t(target.effect)].params.front();
    const double left = std::max(double(headerWidth), double(r.x));
    const double right = std::min(double(getWidth()), double(r.x) + r.width);
    // Last frame counted from the clip's start, never below 0, so the clamp below has a valid
    // range even for an empty clip.
    const std::int64_t lastFrame = std::max<std::int64_t>(saturatingSub(clip.dur, 1), 0);
    // Timeline frame to a frame within the clip. For a clip at 100 that lasts 50 frames, 120.7
    // gives 20 and 400 gives 49. A frame that is not finite gives 0.
    auto clamped = [&](double frame) {
        const double f = std::floor(frame) - double(clip.start);
        return std::int64_t(std::clamp(std::isfinite(f) ? f : 0.0, 0.0, double(lastFrame)));
    };
    auto inClip = [&](double x) { return clamped(frameAtX(x)); };
    pelorin::Path line;
    bool started = false;
    // A level stretch is one segment: the points between its ends would only make the stroke longer to cut.
    float levelX = 0, levelY = 0;
    bool level = false;
    for (double x = left; x <= right; x += 2.0) {
        const float y = float(band.yForValue(param.valueAt(inClip(x))));
        if (!started) {
            line.startNewSubPath(float(x), y);
            levelY = y;
        } else if (y == levelY) {
            // Only remembers how far the level stretch has come. Its end point is added once the
            // value changes or the loop finishes.
            levelX = float(x);
            level = true;
        } else {
            // Closes the stretch at its last level sample first. Without this point the line would
            // slope from where the stretch began: heights 10, 10, 10, 20 must stay flat up to the
            // third sample.
            if (level)
                line.lineTo(levelX, levelY);
            line.lineTo(float(x), y);
            levelY = y;
            level = false;
        }
        started = true;
    }
    // A line that ends level still has its last stretch pending. For a parameter without keyframes
    // this is the whole line.
    if (level)
        line.lineTo(levelX, levelY);
    const Colour lineColour = Colour(0xffe8cf4a).withAlpha(0.9f);
    g.setColour(lineColour);
    if (started)
        g.strokePath(line, pelorin::PathStrokeType(1.2f));

    if ((drag.mode == rubberLineDrag || drag.mode == rubberKeyDrag) && drag.rubber.clip == clip.id) {
        // The value is read at the frame where the press began, not under the pointer, so the box
        // follows that one point while its value changes.
        const std::int64_t pressed = clamped(drag.pressFrame);
        const double value = param.valueAt(pressed);
        const std::string label = clip.kind == ClipKind::audio ? fmt::format("Volume {:+.1f} dB", value)
                                                               : fmt::format("Opacity {:.0f}%", value);
        const double lo = left;
        // Leaves room for the 88 px box before the right edge. In a narrower clip hi falls back to
        // left, because std::clamp needs its upper bound not to be below the lower.
        const double hi = std::max(right - 90.0, left);
        const double px = xForFrame(std::floor(drag.pressFrame)) + 8.0;
        const float bx = float(std::clamp(std::isfinite(px) ? px : lo, lo, hi));
        // The box sits 16 px above the line and is then kept inside the clip. The lower limit is
        // applied first, so in a clip under 14 px high the top edge wins.
        float by = float(band.yForValue(value)) - 16.0f;
        by = std::max(std::min(by, r.y + r.height - 14.0f), r.y);
        g.setColour(Colour(0xe0101010));
        g.fillRoundedRectangle({bx, by, 88, 14}, 3.0f);
        text(g, label, {bx, by, 88, 14}, Colour(0xffe8cf4a), font(10), pelorin::Justification::centred, false);
        // The value box left another colour set, and the dots need the yellow again.
        g.setColour(Colour(0xffe8cf4a));
    }
    for (const Keyframe& key : param.keys) {
        const double x = xForFrame(double(clip.start) + double(key.frame));
        // Written as a negated range so that a NaN position, which fails both comparisons, is
        // skipped too. The 4 px margin is wider than the dot's radius of 3, so a dot partly in
        // view is still drawn.
        if (!(x >= left - 4.0 && x <= right + 4.0))
            continue; // outside the clip's visible part, where the dot would be cut away
        const double y = band.yForValue(key.value);
        g.fillEllipse({float(x) - 3, float(y) - 3, 6, 6});
    }
}

// Draws one transition box: edge 0 is the clip's start, any other value its end. The horizontal
// extent comes from transitionSpan and only the vertical one from r, so a centred box reaches over
// the previous clip when no clip region cuts it.
void TimelinePanel::paintTransition(Graphics& g, const Track& track, std::size_t clipIndex, Rectangle<float> r,
                                    int edge, const std::string& name)
{
    const Clip& clip = track.clips[clipIndex];
    const TransitionSpan span = transitionSpan(track, clipIndex, edge);
    const double a = visibleX(xForFrame(double(span.from)), getWidth());
    const double b = visibleX(xForFrame(double(span.to)), getWidth());
    // Taking the smaller end and the absolute distance keeps the box's width from going negative,
    // whichever way round the span is.
    const float x0 = float(std::min(a, b));
    const float q = float(std::abs(b - a));
    // The edges are compared by whether they are 0, so every nonzero number means the same end.
    const bool selected = editor.selectedTransition && editor.selectedTransition->clipId == clip.id
                          && (editor.selectedTransition->edge == 0) == (edge == 0);
    const Colour colour = selected ? Colour(0xff5a6fbf).brighter(0.35f) : Colour(0xff5a6fbf);
    fill(g, {x0, r.y, q, r.height}, colour.withAlpha(0.88f));
    g.setColour(Colour(0x80ffffff));
    g.drawLine(x0, r.y + r.height, x0 + q, r.y, 1.0f);
    g.setColour(Colour(selected ? 0xfff0f0f0 : 0x80ffffff));
    g.drawRect({x0, r.y, q, r.height}, selected ? 2.0f : 1.0f);
    // The name whole or not at all: a cut fragment of it reads as another word.
    if (q > 40 && font(9).getStringWidth(name) <= q - 6)
        text(g, name, {x0 + 3, r.y + 2, std::max(q - 6, 0.0f), std::max(r.height - 4, 0.0f)}, Colour(0xffffffff),
             font(9), pelorin::Justification::bottom | pelorin::Justification::left, false);
}

} // namespace lirvo
