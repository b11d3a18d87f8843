#pragma once

#include "media/MediaPool.h"
#include "model/records/Clip.h"
#include "model/records/Sequence.h"
#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Rectangle.h"
#include "renderlist/RenderList.h"

#include <cstdint>

// Where a clip's picture lands in the frame: fitted into the sequence, then placed by its Motion
// values. Sequence pixels have their origin at the top left with y down, so a positive rotation turns
// clockwise on screen.
namespace lirvo {

// The Motion and Opacity values of a clip at one frame.
struct MotionParams {
    double positionX = 0.0; // offset of the clip's centre from the frame's centre, sequence pixels
    double positionY = 0.0;
    double scale = 100.0;   // percent
    double rotation = 0.0;  // degrees
    double anchorX = 0.0;   // the picture point at the position, from its centre, sequence pixels at scale 100
    double anchorY = 0.0;
    double opacity = 100.0; // percent
};

// The drawn box of a clip, in sequence pixels: the box before rotation and the pivot it turns about.
struct ClipFrameBox {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float centreX = 0.0f, centreY = 0.0f;
    float rotation = 0.0f; // radians

    // Left and top edges inside, right and bottom edges outside.
    bool contains(float px, float py) const;
};

struct FittedSize {
    double width = 0.0;
    double height = 0.0;
};

struct RequestSize {
    int width = 0;
    int height = 0;
};

// Pictures are never asked for below this many pixels a side, nor above the largest a decoder or the
// drawing code is asked to handle.
constexpr double kMinRequestSide = 16.0;
constexpr double kMaxRequestSide = 16384.0;

MotionParams motionAt(const Clip& clip, std::int64_t clipFrame);

// The size the clip's picture takes at scale 100 before Motion: fitted inside the frame, aspect kept.
FittedSize fittedClipSize(const Sequence& sequence, const Clip& clip, const MediaPool& pool, const SequenceMap* sequences);

// The matrix from layer-picture pixels (width x height) to an output d times the sequence size.
pelorin::AffineTransform layerTransform(const Sequence& sequence, const MotionParams& motion, int pictureWidth,
                                        int pictureHeight, double fittedWidth, double outputScale, double offsetX,
                                        double zoom);

// The request for a fitted size shown at the motion's scale into an output `outputScale` times the
// sequence: never decoded larger than shown, never below 16 nor above 16384 pixels a side.
RequestSize requestSizeFor(const FittedSize& fitted, double outputScale, const MotionParams& motion);
RequestSize layerRequestSize(const Sequence& sequence, const Clip& clip, const MediaPool& pool,
                             const MotionParams& motion, int outputWidth, const SequenceMap* sequences);

ClipFrameBox clipFrameBox(const Sequence& sequence, const Clip& clip, const MediaPool& pool, std::int64_t frame);

// From clip coordinates (from the fitted picture's centre, sequence pixels at scale 100) to sequence pixels.
pelorin::AffineTransform clipTransform(const Sequence& sequence, const Clip& clip, std::int64_t frame);

// Where a frame of the sequence's aspect sits inside a picture of width x height.
pelorin::Rectangle<int> letterboxRect(const Sequence& sequence, int width, int height);

// Output pixels per sequence pixel; 0 for a sequence without a usable width.
double outputScaleFor(const Sequence& sequence, int outputWidth);

} // namespace lirvo
