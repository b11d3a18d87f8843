/*
 * Maps sequence positions to source seconds, writes the preset animations as keyframes, and turns
 * simple repair amounts into effect parameters. The work runs through the clip's effect list,
 * where the first effect of a type is the one that is read and written. Preset frames and the
 * speed curve's frames count from the clip's start, not the sequence's. The repair controls share
 * effects: rumble and speech both write one equaliser, noise and hum one DeNoise, so switching one
 * off must keep what the other still needs. Adding or removing an effect can invalidate pointers
 * and references into the list.
 */
#include "model/records/Clip.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Rounding.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

// What the presets change: the opacity, and the position and scale of "Motion".
constexpr std::size_t kOpacityParam = 0;
constexpr std::size_t kPositionYParam = 1;
// The highest "Motion" index used here, so the size check against it covers the vertical position
// as well.
constexpr std::size_t kScaleParam = 2;

// "Slide Up" starts this many pixels below the resting place; "Pop In" overshoots by a tenth.
constexpr double kSlideDistance = 150.0;
constexpr double kPopOvershoot = 1.1;

// Turns a constant into a one-key animation, so that the keys added next join a curve that began
// at the old value. A parameter that already has keys is left as it is.
void keyStaticValueAt(Param& param, std::int64_t frame)
{
    if (!param.animated())
        param.keys.push_back(Keyframe{frame, param.value});
}

void fadeIn(Param& opacity, std::int64_t length)
{
    // Read before any key is written, because the zero at frame 0 would change what the curve
    // gives at `length`.
    const double full = opacity.animated() ? opacity.valueAt(length) : opacity.value;
    keyStaticValueAt(opacity, 0);
    opacity.setValueAt(0, 0.0);
    opacity.setValueAt(length, full);
    // The key surely exists, as the line above has just set it; `findKey` is used without a null
    // check for that reason.
    opacity.findKey(length)->easeIn = true;
}

// Mirror of `fadeIn`: holds the current level at `last - length` and reaches zero at `last`. After
// a fade-in the parameter is already animated, so the level comes from the curve, not from the
// static value.
void fadeOut(Param& opacity, std::int64_t last, std::int64_t length)
{
    const std::int64_t from = last - length;
    const double full = opacity.animated() ? opacity.valueAt(from) : opacity.value;
    keyStaticValueAt(opacity, from);
    opacity.setValueAt(from, full);
    opacity.setValueAt(last, 0.0);
    opacity.findKey(from)->easeOut = true;
}

} // namespace

double Clip::sourceTimeAt(double position, double fps) const
{
    // A hold wins over speed, reverse and remapping.
    if (hold >= 0.0)
        return hold;
    const double elapsed = position - static_cast<double>(start);
    // Reverse counts down from `in`: with in = 10, speed 1 and 25 fps, 50 elapsed frames give 10 -
    // 2 = 8 seconds.
    const double velocity = reversed ? -speed : speed;

    // Only the first "Time Remapping" counts, and only on video clips.
    const Effect* remap = kind == ClipKind::video ? findEffect(EffectType::timeRemapping) : nullptr;
    // A remap that is switched off or has no parameters falls through to the constant-speed
    // formula at the end.
    if (remap != nullptr && remap->on && !remap->params.empty()) {
        const Param& curve = remap->params.front();
        // A constant curve needs no summing: 50 percent simply halves the elapsed time.
        if (!curve.animated())
            return in + (curve.value / 100.0) * (elapsed / fps) * velocity;
        double summed = 0.0;
        // Positions before the clip's start extend backwards at the speed of frame 0.
        if (!(elapsed > 0.0)) { // NaN too: it has no whole frames to sum
            summed = elapsed * curve.valueAt(0) / 100.0;
        } else {
            // The source advances by the curve's percentage for each whole frame, and the fraction of the
            // current frame at the current frame's speed.
            const std::int64_t whole = floorToInt64(elapsed);
            // With 100, 50 and 200 percent at frames 0, 1 and 2, an elapsed 2.5 gives 1 + 0.5 from
            // the whole frames and 2 * 0.5 from the fraction, 2.5 source frames in all.
            summed = timeCache.speedSum(curve, whole)
                   + curve.valueAt(whole) * (elapsed - static_cast<double>(whole)) / 100.0;
        }
        return in + summed / fps * velocity;
    }
    return in + (elapsed / fps) * velocity;
}

void Clip::applyGraphicPreset(GraphicPreset preset, double fps)
{
    Effect* motion = findEffect(EffectType::motion);
    Effect* opacityEffect = findEffect(EffectType::opacity);
    if (motion == nullptr || opacityEffect == nullptr)
        return;
    // A damaged file can leave an effect short of parameters: then there is nothing to animate.
    if (motion->params.size() <= kScaleParam || opacityEffect->params.size() <= kOpacityParam)
        return;
    Param& opacity = opacityEffect->params[kOpacityParam];

    // Half a second, but no more than a third of the clip, and at least one frame.
    std::int64_t length = std::min<std::int64_t>(dur / 3, roundToInt32(fps / 2.0));
    // For 90 frames at 30 fps the length is min(30, 15) = 15; a clip of 2 frames gives 2 / 3 = 0,
    // raised to 1 here.
    if (length < 2)
        length = 1;
    const std::int64_t last = dur < 1 ? 0 : dur - 1;

    switch (preset) {
    case GraphicPreset::fadeIn:
        fadeIn(opacity, length);
        break;
    case GraphicPreset::fadeOut:
        fadeOut(opacity, last, length);
        break;
    // With 90 frames at 30 fps the keys fall on 0 and 15, then on 74 and 89.
    case GraphicPreset::fadeInAndOut:
        fadeIn(opacity, length);
        fadeOut(opacity, last, length);
        break;
    case GraphicPreset::slideUp: {
        Param& y = motion->params[kPositionYParam];
        keyStaticValueAt(y, 0);
        // Taken before frame 0 is overwritten, so it is still the undisturbed resting place. A
        // rest of 540 starts the slide at 690.
        const double rest = y.valueAt(length);
        y.setValueAt(0, rest + kSlideDistance);
        y.setValueAt(length, rest);
        y.findKey(length)->easeIn = true;
        fadeIn(opacity, length);
        break;
    }
    case GraphicPreset::popIn: {
        Param& scale = motion->params[kScaleParam];
        keyStaticValueAt(scale, 0);
        const double rest = scale.valueAt(length);
        scale.setValueAt(0, 0.0);
        // Seven tenths of the way in: length 15 puts the peak at frame 10, so a scale of 100 runs
        // 0, 110, 100. With length 1 the peak lands on the final key's frame, and the resting
        // value written after it replaces it.
        std::int64_t overshootAt = length * 7 / 10;
        if (overshootAt < 2)
            overshootAt = 1;
        scale.setValueAt(overshootAt, kPopOvershoot * rest);
        scale.setValueAt(length, rest);
        scale.findKey(length)->easeIn = true;
        break;
    }
    }
}

Effect* Clip::findEffect(EffectType type)
{
    // Casting the const away is allowed because this overload only runs on a clip that is not
    // const.
    return const_cast<Effect*>(static_cast<const Clip&>(*this).findEffect(type));
}

const Effect* Clip::findEffect(EffectType type) const
{
    for (const Effect& effect : effects)
        if (effect.type == type)
            return &effect;
    return nullptr;
}

bool isEffectApplicable(EffectType type, const Clip& clip)
{
    const EffectInfo& info = effectInfo(type);
    if (info.builtIn)
        return false;
    // Every kind but audio counts as video here, titles, shapes and adjustment clips included.
    if (info.video != (clip.kind != ClipKind::audio))
        return false;
    // Narrower than the graphics-only rule below, which would also admit shapes, so it has to be
    // decided first.
    if (info.type == EffectType::typewriter)
        return clip.kind == ClipKind::text;
    if (info.graphicsOnly)
        return clip.kind == ClipKind::text || clip.kind == ClipKind::shape;
    return true;
}

namespace {

// Parameter positions of the effects the repair controls write, in catalogue order.
enum EqParam { eqLowCut = 0, eqLowGain = 1, eqMidFrequency = 2, eqMidGain = 3, eqMidQ = 4, eqHighGain = 5, eqHighCut = 6 };
enum DeNoiseParam { dnAmount = 0, dnHum = 1 };
// Position 0 is not listed because no control writes it; it keeps the effect's own value.
enum DeEsserParam { deThreshold = 1, deRange = 2 };
enum CompressorParam { cThreshold = 0, cRatio = 1, cAttack = 2, cRelease = 3, cMakeup = 4 };

// A written value replaces any animation of the parameter.
void set(Effect& e, std::size_t index, double value)
{
    // Accepts an effect with too few parameters: the gap up to `index` is filled with default
    // ones.
    if (index >= e.params.size())
        e.params.resize(index + 1);
    e.params[index].keys.clear();
    e.params[index].value = value;
}

// A missing parameter reads as 0, and keys are ignored; callers that care about animation ask
// `animated` too.
double staticValue(const Effect& e, std::size_t index)
{
    return index < e.params.size() ? e.params[index].value : 0.0;
}

bool animated(const Effect& e, std::size_t index)
{
    return index < e.params.size() && e.params[index].animated();
}

void removeAll(std::vector<Effect>& effects, EffectType type)
{
    std::erase_if(effects, [type](const Effect& e) { return e.type == type; });
}

// Mid frequency and Q are not tested, since `enhanceSpeech` writes them even at amount 0 and they
// would keep an otherwise flat equaliser alive.
bool neutralEq(const Effect& e)
{
    for (const std::size_t i : {eqLowCut, eqLowGain, eqMidGain, eqHighGain, eqHighCut})
        if (staticValue(e, i) != 0.0)
            return false;
    return !animated(e, eqLowCut) && !animated(e, eqMidGain);
}

void removeNeutralEqs(std::vector<Effect>& effects)
{
    if (const auto first = std::find_if(effects.begin(), effects.end(),
                                        [](const Effect& e) { return e.type == EffectType::parametricEq; });
        first != effects.end() && neutralEq(*first))
        removeAll(effects, EffectType::parametricEq);
}

// Gives the modes `setDeHum` writes: 1 for 50 Hz, 2 for 60 Hz. The stored number is rounded first,
// so 1.4 counts as 1; anything else, NaN included, means off.
int humMode(const Effect& deNoise)
{
    const double hum = std::round(staticValue(deNoise, dnHum));
    return hum == 1.0 ? 1 : hum == 2.0 ? 2 : 0;
}

} // namespace

Effect& Clip::effectOfKind(EffectType type)
{
    if (Effect* found = findEffect(type))
        return *found;
    // May move the whole list, so references to other effects must not be kept across this call.
    effects.push_back(makeEffect(type));
    return effects.back();
}

void Clip::applySoundControl(sound::Control control, double amount)
{
    // NaN is handled apart because `std::clamp` would pass it through.
    const double n = std::isnan(amount) ? 0.0 : std::clamp(amount, 0.0, 10.0);
    switch (control) {
    case sound::Control::reduceNoise:
        if (n > 0) {
            set(effectOfKind(EffectType::deNoise), dnAmount, 10 * n);
        } else if (Effect* dn = findEffect(EffectType::deNoise); dn != nullptr && humMode(*dn) != 0) {
            set(*dn, dnAmount, 0); // the de-hum still needs it
        } else {
            removeAll(effects, EffectType::deNoise);
        }
        break;
    case sound::Control::reduceRumble:
        // Amount 5 cuts below 90; the smallest amounts start just above 40.
        if (n > 0) {
            set(effectOfKind(EffectType::parametricEq), eqLowCut, 10 * n + 40);
        } else if (Effect* eq = findEffect(EffectType::parametricEq)) {
            set(*eq, eqLowCut, 0);
            // The equaliser may still carry a speech boost or other settings, so it goes only when
            // flat. `eq` may dangle afterwards.
            removeNeutralEqs(effects);
        }
        break;
    case sound::Control::deEss:
        // Amount 5 gives a threshold of -35 and a range of 9.
        if (n > 0) {
            Effect& e = effectOfKind(EffectType::deEsser);
            set(e, deThreshold, -20 - 3 * n);
            set(e, deRange, 3 + 1.2 * n);
        } else {
            removeAll(effects, EffectType::deEsser);
        }
        break;
    case sound::Control::dynamics:
        // Amount 5 gives a threshold of -22, a ratio of 3.25 and a makeup of 4; attack and release
        // stay the same at any amount.
        if (n > 0) {
            Effect& e = effectOfKind(EffectType::dynamics);
            set(e, cThreshold, -12 - 2 * n);
            set(e, cRatio, 1.5 + 0.35 * n);
            set(e, cAttack, 10);
            set(e, cRelease, 150);
            set(e, cMakeup, 0.8 * n);
        } else {
            removeAll(effects, EffectType::dynamics);
        }
        break;
    case sound::Control::enhanceSpeech:
        // At amount 0 an existing equaliser still has its mid gain reset, but none is created just
        // to be removed again.
        if (n > 0 || findEffect(EffectType::parametricEq) != nullptr) {
            Effect& e = effectOfKind(EffectType::parametricEq);
            set(e, eqMidFrequency, 3000);
            set(e, eqMidGain, 0.6 * n);
            set(e, eqMidQ, 0.8);
            removeNeutralEqs(effects);
        }
        break;
    }
}

void Clip::setDeHum(int hz)
{
    const int mode = hz == 50 ? 1 : hz == 60 ? 2 : 0;
    if (mode != 0) {
        Effect* dn = findEffect(EffectType::deNoise);
        if (dn == nullptr) {
            effects.push_back(makeEffect(EffectType::deNoise));
            dn = &effects.back();
            set(*dn, dnAmount, 0); // hum removal alone, not the default noise reduction
        }
        set(*dn, dnHum, mode);
        return;
    }
    Effect* dn = findEffect(EffectType::deNoise);
    if (dn == nullptr)
        return;
    // DeNoise stays if it still reduces noise, by a positive amount or by keys; then only its hum
    // mode is cleared.
    if (staticValue(*dn, dnAmount) <= 0 && !animated(*dn, dnAmount))
        removeAll(effects, EffectType::deNoise);
    else
        set(*dn, dnHum, 0);
}

} // namespace lirvo
