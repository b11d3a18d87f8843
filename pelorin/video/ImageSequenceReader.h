#pragma once

#include "pelorin/video/VideoReader.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// How picture files are decoded: the image-file formats register themselves here, so that this library
// does not depend on them. Without a loader every picture is unreadable.
using ImageFileLoader = std::function<Image(const std::string& path, std::string& error)>;
void setImageFileLoader(ImageFileLoader loader);
Image loadImageFile(const std::string& path, std::string& error);

// Splits "shot_0012" into "shot_" and 12: 1 to 12 trailing ASCII digits, else false and the outputs untouched.
bool splitFrameNumber(std::string_view stem, std::string& prefix, std::int64_t& number);

// A folder of numbered pictures read as a movie at a given rate.
class ImageSequenceReader final : public VideoReader {
public:
    // The frame files that belong with `path`, in ascending frame-number order; empty when it is not one.
    static std::vector<std::string> listFrames(const std::string& path);
    static std::unique_ptr<ImageSequenceReader> open(const std::string& path, double rate, std::string& error);

    Image frameAt(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) override;
    Image frameAtExact(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) override
    {
        return frameAt(seconds, maxWidth, maxHeight);
    }

    std::vector<std::string> paths;

private:
    ImageSequenceReader() = default;

    std::int64_t cachedIndex = -1;
    Image cachedFrame;
    Image scaledFrame;
};

} // namespace pelorin
