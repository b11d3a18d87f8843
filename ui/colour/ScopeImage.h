#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Point.h"

#include <array>
#include <vector>

namespace lirvo {

// Where samples land before they are lit: row 0 is the top.
struct ScopeGrid {
    ScopeGrid(int width, int height, bool withColourSums);

    int width = 0;
    int height = 0;
    std::vector<float> counts;
    std::vector<float> sumR; // empty without colour sums
    std::vector<float> sumG;
    std::vector<float> sumB;
};

// A floating-point picture, three values per pixel; values may exceed 1 until converted.
struct ScopeCanvas {
    ScopeCanvas(int width, int height);

    int width = 0;
    int height = 0;
    std::vector<float> rgb;

    // Adds a box-blurred copy: the soft halo around bright traces.
    void glow(int radius, float amount);
    // Opaque; the empty canvas shows as the plot background 0xFF0B0B0D.
    pelorin::Image toImage() const;
};

enum ScopeMode { kScopeWaveform = 0, kScopeParade = 1, kScopeVectorscope = 2, kScopeHistogram = 3 };

// The picture of a scope of the frame, at least 16 x 16; plain plot background for no frame or an unknown
// mode. Pure: safe on any thread.
pelorin::Image makeScopeImage(int mode, const pelorin::Image& frame, int width, int height);

// Every how many pixels, across and down, a frame of that size is sampled: about 230,000 samples at most.
int scopeSamplingStep(int frameWidth, int frameHeight);

// The luma, red, green and blue histograms of the sampled pixels, 256 bins each; transparent counts as black.
std::array<std::array<float, 256>, 4> scopeHistogramBins(const pelorin::Image& frame);

// A straight colour's place on the vectorscope, 0..1 both ways: neutral at the centre, +Cb right, +Cr up.
pelorin::Point<float> chromaPoint(float r, float g, float b);

// The display colour of the hue in the direction (cb, cr).
pelorin::Colour hueColour(float cb, float cr);

} // namespace lirvo
