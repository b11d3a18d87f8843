#pragma once

#include "model/records/Clip.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Which clips a frame shows, bottom first, with the transitions running on them worked out into a few
// numbers that every compositor applies alike, and the small per-clip lookups they share.
namespace lirvo {

// The project's sequences by id, as the editor hands them out; resolves nest clips.
using SequenceMap = std::map<std::int32_t, Sequence>;

// A window in output pixels.
struct LayerRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// One entry of the render list.
struct Layer {
    const Clip* clip = nullptr;          // into the sequence, or into `holder`
    std::shared_ptr<const Clip> holder;  // a clip made for this render (the caption)
    float opacity = 1.0f;                // factor on the clip's own opacity
    float offsetX = 0.0f;                // shift in output pixels
    float zoom = 1.0f;                   // extra scale about the output centre
    std::int32_t blendMode = -1;         // replaces the clip's own when not negative; 9 = linear-light mix
    float irisRadius = 0.0f;             // circular window around the output centre, output pixels; 0 = none
    bool morphOut = false;
    bool morphIn = false;
    float morphProgress = 0.0f; // on the incoming half
    // Window in output pixels outside which nothing is drawn; none when width or height is not positive.
    LayerRect clipRect;
    std::uint32_t dipColour = 0; // ARGB
    float dipAmount = 0.0f;      // 0 = no dip

    bool hasClipRect() const { return clipRect.width > 0.0f && clipRect.height > 0.0f; }
};

using RenderList = std::vector<Layer>;

struct TrackMatte {
    int track = 0;        // 0-based video track
    bool useLuma = false; // the matte's luminance instead of its alpha
    bool reverse = false; // one minus the matte value

    bool operator==(const TrackMatte&) const = default;
};

// The layers visible at `time` (sequence frames; compositors pass the middle of a frame), bottom first,
// for an output of width x height pixels; the caption, when one shows, on top.
RenderList collectLayers(const Sequence& sequence, double time, int width, int height);

// The caption showing at the frame as a text clip, or none.
std::optional<Clip> captionClipAt(const Sequence& sequence, std::int64_t frame);

bool hasMorphCut(const RenderList& layers);

// The sequence a nest clip shows, or null: the map's own, or for a multicam angle `scratch` filled with
// a copy in which only that angle's track is drawn.
const Sequence* nestedSequence(const Clip& clip, const SequenceMap* sequences, Sequence& scratch);

// The nested sequence's frame that a nest clip shows at parent time `time`.
std::int64_t nestedFrame(const Clip& clip, const Sequence& parent, const Sequence& nested, double time);

// The clip's own blend mode, 0 (Normal) to 8 (Soft Light), from the Opacity effect's static value.
int blendMode(const Clip& clip);

// The matte a Track Matte Key on the clip names at `clipFrame`, or none.
std::optional<TrackMatte> trackMatteFor(const Sequence& sequence, const Clip& clip, std::int64_t clipFrame);

// The copy that draws only that video track (even when muted), without captions.
Sequence withOnlyVideoTrack(const Sequence& sequence, int track);

} // namespace lirvo
