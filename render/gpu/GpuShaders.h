#pragma once

#include "pelorin/native/egl/ShaderLibrary.h"

#include <array>
#include <string>
#include <string_view>

// The one GLSL text of every compositing pass and the process-wide library built from it.
namespace lirvo::gpu {

// The library, whether every entry compiled and linked, and the first failure's text.
struct GpuShaders {
    pelorin::d3d11::ShaderLibrary library;
    bool ok = false;
    std::string errorText;
    double buildMilliseconds = 0.0;
};

inline constexpr std::string_view kVertexEntry = "quadVertex";
// The pixel entries, in the order they are built.
inline constexpr std::array<std::string_view, 22> kPixelEntries = {
    "drawLayer", "solidColour", "downsample", "tintara", "brightnessContrast", "blackWhite", "invertColours",
    "cropEdges", "vignette", "gaussianBlur", "sharpen", "shapeMask", "maskTexture", "chromaKey", "transformFx",
    "curvesLut", "colorWheels", "lut3d", "blendModes", "maskMix", "trackMatte", "colourFx"};

// The source text shared by all entries (without the version line and stage macro the library adds).
std::string_view shaderSource();

// Built on first use for each context of the device, thread-safe; a failure is kept for that context.
const GpuShaders& shaderLibrary();

// Builds a library from `source` as `shaderLibrary` does, for tests of broken texts.
GpuShaders buildShaders(std::string_view source);

} // namespace lirvo::gpu
