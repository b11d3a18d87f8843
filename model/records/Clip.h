#pragma once

#include "model/catalogue/Effect.h"
#include "model/records/SourceTimeCache.h"
#include "model/records/Transition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lirvo {

// The enumerations below are stored as integers; values outside the lists can arrive from files.

// The project file spells each value as its enumerator's name.
enum class ClipKind : std::int32_t {
    video = 0,
    audio = 1,
    text = 2,       // generated title
    color = 3,      // generated solid colour
    shape = 4,      // generated shape
    nest = 5,       // another sequence used as one clip
    adjustment = 6, // carries effects, has no picture of its own
};

// The mix role of an audio clip.
enum class AudioRole : std::int32_t { none = 0, dialogue = 1, music = 2, sfx = 3, ambience = 4 };

// How a retimed clip makes frames between source frames.
enum class TimeInterpolation : std::int32_t { frameSampling = 0, frameBlending = 1, opticalFlow = 2 };

enum class ShapeType : std::int32_t { rectangle = 0, roundedRectangle = 1, ellipse = 2 };

// The animation presets that Clip::applyGraphicPreset adds.
enum class GraphicPreset : std::int32_t { fadeIn = 0, fadeOut = 1, fadeInAndOut = 2, slideUp = 3, popIn = 4 };

// Colours are ARGB (0xAARRGGBB).
namespace sound {
// The repair controls of a clip's sound, each set by an amount from 0 to 10.
enum class Control : std::int32_t { reduceNoise = 0, reduceRumble = 1, deEss = 2, dynamics = 3, enhanceSpeech = 4 };
} // namespace sound

struct ClipText {
    std::string text = "Title";
    std::string font; // empty = the default typeface
    double size = 96.0;
    std::uint32_t colour = 0xFFFFFFFF;
    bool bold = true;
    bool italic = false;
    std::int32_t align = 1; // 0 left, 1 center, 2 right
    double leading = 1.2;   // line spacing factor
    bool bg = false;        // a box behind the text
    std::uint32_t bgColour = 0xB0000000;
    double stroke = 0.0; // outline width, 0 = none
    std::uint32_t strokeColour = 0xFF000000;
    bool shadow = false;
    std::uint32_t shadowColour = 0xB4000000;
    double shadowDistance = 6.0;
    double shadowAngle = 135.0; // degrees
    double shadowBlur = 8.0;

    bool operator==(const ClipText&) const = default;
};

struct ClipShape {
    ShapeType type = ShapeType::rectangle;
    double w = 600.0;
    double h = 200.0;
    double corner = 32.0; // corner radius of a rounded rectangle
    bool filled = true;
    std::uint32_t fill = 0xFF2D8CEB;
    double stroke = 0.0; // outline width, 0 = none
    std::uint32_t strokeColour = 0xFFFFFFFF;

    bool operator==(const ClipShape&) const = default;
};

// Everything of a clip but its effects: the undo history keeps a clip's effects apart, shared between
// the copies of a clip whose effects did not change.
struct ClipFields {
    std::int32_t id = 0;
    ClipKind kind = ClipKind::video;
    std::int32_t media = 0; // MediaItem id, 0 = none (generated clips)
    std::string name;
    std::int64_t start = 0;
    std::int64_t dur = 0;
    double in = 0.0;    // source seconds shown at the first frame
    double speed = 1.0; // playback rate, 1 = normal
    bool reversed = false;
    double hold = -1.0; // source seconds shown for the whole clip; negative = no hold
    TimeInterpolation interpolation = TimeInterpolation::frameSampling;
    double srcLen = 0.0;   // source length in seconds; 0 or less = no trimming limit
    std::int32_t link = 0; // clips with the same non-zero group move and trim together
    bool enabled = true;
    Transition tin;              // at the clip's start
    Transition tout;             // at the clip's end
    ClipText text;
    ClipShape shape;
    std::int32_t sequence = 0; // the nested sequence's id (nest clips)
    std::int32_t angle = -1;   // multicam angle of a nest clip, -1 = none
    std::uint32_t colour = 0xFF2060C0;
    AudioRole audioType = AudioRole::none;

    // Not part of the clip's value: see SourceTimeCache.
    SourceTimeCache timeCache;

    bool operator==(const ClipFields&) const = default;
};

// One clip on a track. It occupies the sequence frames from `start` up to, not including, start + dur.
// Sequence::newClip gives new clips their id and default effects.
struct Clip : ClipFields {
    std::vector<Effect> effects; // in processing order; masks are effects of the kind "Mask"

    // The source seconds shown or heard at a sequence position (which may have a fraction), honouring
    // holds, speed, reverse and the first "Time Remapping" effect of a video clip.
    double sourceTimeAt(double position, double fps) const;

    // Adds the preset's keys to "Motion" and "Opacity"; existing keys stay, keys on the same frames
    // take the new values. Does nothing when either effect is missing.
    void applyGraphicPreset(GraphicPreset preset, double fps);

    // The first effect of that type, or null; valid until the effect list changes.
    Effect* findEffect(EffectType type);
    const Effect* findEffect(EffectType type) const;
    // The first effect of the kind, appended with the catalogue's defaults when the clip has none.
    Effect& effectOfKind(EffectType type);
    // Turns a repair amount (clamped to 0 … 10) into effects and values; 0 removes what only it needed.
    void applySoundControl(sound::Control control, double amount);
    // 50 or 60 Hz hum removal through the clip's DeNoise; any other value turns it off.
    void setDeHum(int hz);

    bool operator==(const Clip&) const = default;
};

// Whether the user may add the effect to the clip: no built-in effect, only effects of the clip's medium,
// and the graphics-only ones on text and shape clips.
bool isEffectApplicable(EffectType type, const Clip& clip);

} // namespace lirvo
