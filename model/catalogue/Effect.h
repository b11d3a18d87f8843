#pragma once

#include "model/catalogue/Param.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lirvo {

// The id of an effect kind. The numbers are stored in project files and sent to agents; the catalogue
// (EffectCatalogue.h) gives each its names and parameters. Other values can arrive from files and are
// carried along unchanged.
enum class EffectType : std::int32_t {
    motion = 0,
    opacity = 1,
    volume = 2,
    tintaraColor = 3,
    gaussianBlur = 4,
    blackAndWhite = 5,
    crop = 6,
    invert = 7,
    brightnessContrast = 8,
    vignette = 9,
    sharpen = 10,
    gain = 11,
    parametricEq = 12,
    dynamics = 13,
    deNoise = 14,
    deEsser = 15,
    hardLimiter = 16,
    timeRemapping = 17,
    mask = 18,
    chromaKey = 19,
    transform = 20,
    stabilizer = 21,
    rgbCurves = 22,
    colorWheels = 23,
    lut = 24,
    dropShadow = 25,
    outerGlow = 26,
    outline = 27,
    gradientFill = 28,
    typewriter = 29,
    trackMatteKey = 30,
    posterize = 31,
    tint = 32,
    flip = 33,
    reverb = 34,
    delay = 35,
    chorusFlanger = 36,
    phaser = 37,
    saturation = 38,
    noiseGate = 39,
};

// One effect instance on a clip, a track or a bus.
struct Effect {
    EffectType type = EffectType::motion;
    bool on = true;
    std::vector<Param> params; // one per descriptor of the kind, in the catalogue's order
    std::vector<float> data;   // curve points, mask path points, stabiliser results
    std::string text;          // e.g. the path of a LUT file

    // A Mask whose "Apply To" is "Previous Effect": it limits the effect above it instead of the clip.
    // The static value decides, so that the attachment cannot change along the clip.
    bool isAttachedMask() const
    {
        return type == EffectType::mask && params.size() >= 13 && params[12].value >= 0.5;
    }

    bool operator==(const Effect&) const = default;
};

} // namespace lirvo
