#pragma once

#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lirvo {
class Editor;
}

namespace lirvo::mcp {

// The picture's width is held to 64 … 3840 and its height follows the sequence's shape; when that makes
// the height the longer side past 3840, both shrink to keep the shape. Neither side is below 2.
struct FrameSize {
    int width = 0;
    int height = 0;
};
FrameSize frameSize(std::int32_t sequenceWidth, std::int32_t sequenceHeight, std::int32_t requestedWidth);

// The active sequence's frame as exported: every track, effect, title and caption.
pelorin::Image renderFrame(Editor& editor, std::int64_t frame, std::int32_t width);

// The picture as "png", "jpeg" or "jpg" file bytes. ToolError "No encoder for " + the format for any
// other text, and "Could not encode the frame" when the encoder gives nothing.
std::vector<std::uint8_t> encodeImage(const pelorin::Image& image, const std::string& format);

} // namespace lirvo::mcp
