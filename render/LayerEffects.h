#pragma once

#include "model/records/Clip.h"
#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Image.h"

#include <cstdint>

// The clip's effect chain on a layer picture, before the compositor places it.
namespace lirvo {

// Whether any enabled effect of the clip is a picture effect of the chain: a video effect that is
// neither built in nor drawn only on titles and shapes.
bool hasVideoEffects(const Clip& clip);

// Runs the chain on the layer in place, step by step with the attached masks that limit each step; false
// when the clip has no chain effect or there is no picture. The layer becomes ARGB, and the geometric
// effects put a new picture into the handle, so a caller whose picture is shared passes a copy. `scale`
// is layer pixels per sequence pixel, the unit of blur radii, Transform positions and mask lengths.
// `sequenceRate` is the rate the frame counts at (0: the stabiliser's rate at analysis).
bool applyClipEffects(pelorin::Image& layer, const Clip& clip, std::int64_t clipFrame, double scale,
                      double sequenceRate = 0.0);

// One effect of the chain on an ARGB layer, its parameters read at the clip-relative frame; kinds that
// are not drawn on the CPU chain (built-in, audio, graphics-only, the track matte) leave it as it is.
void applyEffect(pelorin::Image& layer, const Effect& effect, const Clip& clip, std::int64_t clipFrame, double scale,
                 double sequenceRate = 0.0);

// Crop by percentages of the width and height: the cut-off borders become transparent, the size stays.
void cropImage(const pelorin::Image& layer, double left, double top, double right, double bottom);

// Flip 0 mirrors left-right, 1 top-bottom, 2 both; anything else leaves the picture.
void flipImage(const pelorin::Image& layer, double direction);

// Scales by `scalePercent` and rotates by `rotationDegrees` about the centre, moves by the position (layer
// pixels) and redraws at `opacityPercent` into a new transparent picture of the same size.
void transformImage(pelorin::Image& layer, double positionX, double positionY, double scalePercent,
                    double rotationDegrees, double opacityPercent);

// The forward matrix and the opacity `transformImage` draws with, for a width x height layer.
pelorin::AffineTransform transformEffectMatrix(int width, int height, double positionX, double positionY,
                                              double scalePercent, double rotationDegrees);
float transformEffectOpacity(double scalePercent, double opacityPercent);

} // namespace lirvo
