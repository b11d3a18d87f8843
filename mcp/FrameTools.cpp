// render_frame: one frame of the active sequence, rendered as an export renders it, as a picture.

#include "editor/Editor.h"
#include "mcp/FrameRendering.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "model/records/Timecode.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "render/gpu/AnyCompositor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

constexpr int kMinWidth = 64;
// The largest side a client may ask for: a UHD frame, which bounds the memory and time of one call.
constexpr int kMaxSide = 3840;
constexpr int kMinSide = 2;

bool isKnownFormat(const std::string& format) { return format == "png" || format == "jpeg" || format == "jpg"; }

ToolResult renderFrameTool(Editor& editor, const Var& args)
{
    const std::int64_t frame = frameArg(args, "frame", editor.sequence.fps, editor.playhead);
    // Limited, not refused, also past 32 bits: the caption says the size rendered.
    const auto width = static_cast<std::int32_t>(std::clamp<double>(numberArg(args, "width", 960), kMinWidth, kMaxSide));
    const std::string format = stringArg(args, "format", "jpeg");
    // Refused before rendering: a picture no encoder can write is not worth the render.
    if (!isKnownFormat(format))
        throw ToolError("No encoder for " + format);
    const pelorin::Image image = renderFrame(editor, frame, width);
    ToolResult result;
    result.addImage(encodeImage(image, format), format == "png" ? "image/png" : "image/jpeg");
    result.addText(fmt::format("Frame {} ({}) of \"{}\", {}x{}", frame, formatTimecode(frame, editor.sequence.fps),
                               editor.sequence.name, image.getWidth(), image.getHeight()));
    return result;
}

} // namespace

FrameSize frameSize(std::int32_t sequenceWidth, std::int32_t sequenceHeight, std::int32_t requestedWidth)
{
    const int w = std::clamp(requestedWidth, kMinWidth, kMaxSide);
    const double divisor = sequenceWidth < 2 ? 1.0 : static_cast<double>(sequenceWidth);
    const double shape = static_cast<double>(std::max(sequenceHeight, 0)) / divisor;
    const double h = std::round(shape * w);
    if (h <= kMaxSide)
        return {w, std::max(static_cast<int>(h), kMinSide)};
    // A tall sequence: the height is the longer side and takes the limit.
    return {std::max(static_cast<int>(std::round(kMaxSide / shape)), kMinSide), kMaxSide};
}

pelorin::Image renderFrame(Editor& editor, std::int64_t frame, std::int32_t width)
{
    const FrameSize size = frameSize(editor.sequence.width, editor.sequence.height, width);
    AnyCompositor compositor(editor.mediaPool, editor.useGpu);
    compositor.setSequences(editor.sequencesSnapshot());
    return compositor.render(editor.sequence, frame, size.width, size.height, FrameRequest{1, 1, 0});
}

std::vector<std::uint8_t> encodeImage(const pelorin::Image& image, const std::string& format)
{
    if (!isKnownFormat(format))
        throw ToolError("No encoder for " + format);
    const pelorin::ImageFileFormat* encoder = pelorin::ImageFileFormat::findForExtension(format == "png" ? "png" : "jpg");
    if (encoder == nullptr)
        throw ToolError("No encoder for " + format);
    std::vector<std::uint8_t> bytes = encoder->encodeImage(image);
    if (bytes.empty())
        throw ToolError("Could not encode the frame");
    return bytes;
}

void registerFrameTools(ToolRegistrar& r)
{
    r.addTool("render_frame", "Render frame",
              "Render one frame of the active sequence exactly as the Program monitor / export would (all tracks, "
              "effects, titles, captions) and return it as an image.",
              R"({"type":"object","properties":{"frame":)" + frameSchema("frame to render; default: playhead") +
                  R"(,"width":{"type":"integer","minimum":64,"maximum":3840,"default":960},"format":{"type":"string","enum":["png","jpeg"],"default":"jpeg"}},"additionalProperties":false})",
              true, false, r.bind(renderFrameTool), {}, {"width"});
}

} // namespace lirvo::mcp
