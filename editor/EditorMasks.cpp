#include "editor/Editor.h"

#include "model/catalogue/EffectCatalogue.h"
#include "render/ClipGeometry.h"
#include "render/Mask.h"
#include "render/list/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

constexpr std::int32_t kBezier = 2;
// A drawn outline is already where the user wants it: a softer edge than the shapes' default.
constexpr double kBezierFeather = 10.0;
// New ellipses and rectangles are never smaller than this a side, in sequence pixels.
constexpr double kMinMaskSide = 16.0;

const char* maskStepName(std::int32_t shape)
{
    return shape == 1 ? "Add Rectangle Mask" : shape == kBezier ? "Add Bezier Mask" : "Add Ellipse Mask";
}

} // namespace

std::int32_t Editor::addMask(std::int32_t clipId, std::int32_t shape, const std::vector<float>& path,
                             std::int32_t limitIndex)
{
    finishMaskDrawing();
    const Clip* clip = sequence.findClip(clipId);
    if (!clip || clip->kind == ClipKind::audio || !isEffectApplicable(EffectType::mask, *clip) || !clipIsUnlocked(clipId))
        return -1;

    Effect mask = makeEffect(EffectType::mask);
    if (mask.params.size() <= maskparam::applyTo)
        return -1;
    const std::int32_t code = shape == 1 || shape == kBezier ? shape : 0;
    mask.params[maskparam::shape].value = code;
    if (code == kBezier) {
        mask.data = path;
        mask.params[maskparam::feather].value = kBezierFeather;
    } else {
        // Only a nested sequence needs the others, whose snapshot costs a copy of the project.
        const FittedSize fitted = fittedClipSize(sequence, *clip, mediaPool,
                                                   clip->kind == ClipKind::nest ? sequencesSnapshot().get() : nullptr);
        mask.params[maskparam::width].value = std::max(kMinMaskSide, std::round(fitted.width * 0.5));
        mask.params[maskparam::height].value = std::max(kMinMaskSide, std::round(fitted.height * 0.5));
        if (clip->kind == ClipKind::text || clip->kind == ClipKind::shape) {
            const pelorin::Rectangle<float> box = textShapeBounds(*clip);
            mask.params[maskparam::centreX].value = std::round(box.x + box.width * 0.5);
            mask.params[maskparam::centreY].value = std::round(box.y + box.height * 0.5);
        }
    }

    const auto& effects = clip->effects;
    auto at = static_cast<std::int32_t>(effects.size());
    if (limitIndex >= 0 && limitIndex < at && !effectInfo(effects[static_cast<std::size_t>(limitIndex)].type).builtIn) {
        at = limitIndex + 1;
        while (at < static_cast<std::int32_t>(effects.size()) && effects[static_cast<std::size_t>(at)].isAttachedMask())
            ++at;
        mask.params[maskparam::applyTo].value = 1.0;
    }
    perform(maskStepName(code), [&](Sequence& s) {
        Clip* target = s.findClip(clipId);
        target->effects.insert(target->effects.begin() + at, std::move(mask));
    });
    selectedMask = MaskSel{clipId, at};
    focusedClip = clipId;
    notifyListeners(&Listener::selectionChanged);
    return at;
}

std::int32_t Editor::activeMaskIndex(std::int32_t clipId) const
{
    const Clip* clip = sequence.findClip(clipId);
    if (!clip)
        return -1;
    const auto isMask = [&](std::int32_t index) {
        return index >= 0 && static_cast<std::size_t>(index) < clip->effects.size()
               && clip->effects[static_cast<std::size_t>(index)].type == EffectType::mask;
    };
    if (selectedMask && selectedMask->clipId == clipId && isMask(selectedMask->effectIndex))
        return selectedMask->effectIndex;
    for (auto i = static_cast<std::int32_t>(clip->effects.size()) - 1; i >= 0; --i)
        if (isMask(i))
            return i;
    return -1;
}

// The motion tracker is not part of this build yet, so no job can start and none ever runs; callers
// learn it from the progress.
void Editor::trackMask(std::int32_t, std::int32_t, bool) {}

double Editor::maskTrackingProgress(std::int32_t) const { return -1.0; }

} // namespace lirvo
