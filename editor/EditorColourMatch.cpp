// Matching a clip's colour to a reference frame of the sequence.

#include "editor/Editor.h"

#include "model/catalogue/EffectCatalogue.h"
#include "render/ColorMatch.h"
#include "render/CpuCompositor.h"

#include <algorithm>

namespace lirvo {
namespace {

// Both pictures are rendered this wide: enough for the channel histograms, cheap on the message thread.
constexpr std::int64_t kMatchWidth = 384;
constexpr std::int64_t kMinMatchHeight = 16;

bool covers(const Clip& clip, std::int64_t frame) { return clip.start <= frame && frame < clip.start + clip.dur; }

// Whether any picture shows at the frame: an enabled visual clip on a shown video track.
bool showsPicture(const Sequence& sequence, std::int64_t frame)
{
    for (const Track& track : sequence.video)
        if (!track.muted)
            for (const Clip& clip : track.clips)
                if (clip.enabled && clip.kind != ClipKind::audio && covers(clip, frame))
                    return true;
    return false;
}

void removeCurves(Clip& clip)
{
    std::erase_if(clip.effects, [](const Effect& e) { return e.type == EffectType::rgbCurves; });
}

} // namespace

void Editor::setReferenceFrame(std::int64_t frame)
{
    referenceFrame = std::max<std::int64_t>(0, frame);
    notifyListeners(&Listener::monitorModeChanged);
}

void Editor::toggleComparisonView()
{
    comparisonView = !comparisonView;
    if (comparisonView && referenceFrame < 0)
        referenceFrame = playhead;
    notifyListeners(&Listener::monitorModeChanged);
}

const Clip* Editor::colourMatchClip() const
{
    if (const Clip* chosen = selectedClip(); chosen && chosen->kind != ClipKind::audio && covers(*chosen, playhead))
        return chosen;
    for (auto track = sequence.video.rbegin(); track != sequence.video.rend(); ++track)
        if (!track->muted)
            for (const Clip& clip : track->clips)
                if (clip.enabled && covers(clip, playhead))
                    return &clip;
    return nullptr;
}

bool Editor::colorMatchToReference()
{
    if (referenceFrame < 0)
        return false;
    const Clip* clip = colourMatchClip();
    // Against an empty (black) reference the curves would crush the clip to black: no match.
    if (!clip || !clipIsUnlocked(clip->id) || !showsPicture(sequence, referenceFrame))
        return false;
    const std::int32_t clipId = clip->id;

    Sequence current = sequence;
    removeCurves(*current.findClip(clipId));
    CpuCompositor compositor(mediaPool);
    compositor.setSequences(sequencesSnapshot());
    const auto width = static_cast<int>(kMatchWidth);
    const auto height = static_cast<int>(
        std::max(kMinMatchHeight, std::int64_t{sequence.height} * kMatchWidth / std::max<std::int64_t>(1, sequence.width)));
    const FrameRequest request{0, 1, 0};
    const pelorin::Image now = compositor.render(current, playhead, width, height, request);
    const pelorin::Image reference = compositor.render(sequence, referenceFrame, width, height, request);
    if (!now.isValid() || !reference.isValid())
        return false;
    const std::vector<float> curves = colorMatchCurves(now, reference).encode();
    perform("Color Match", [&](Sequence& s) {
        Clip* target = s.findClip(clipId);
        removeCurves(*target);
        Effect effect = makeEffect(EffectType::rgbCurves);
        effect.data = curves;
        target->effects.push_back(std::move(effect));
    });
    return true;
}

} // namespace lirvo
