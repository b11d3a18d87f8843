#pragma once

#include "pelorin/graphics/Image.h"

#include <string>

namespace pelorin {

// Reads picture files by their content. No picture codec is registered yet, so every file that can be
// read is reported as of an unknown format; callers already handle that failure.
class ImageFileFormat {
public:
    // An empty image on failure, with `error` (when given) set to "cannot open file", "unknown image
    // format" or the decoder's reason.
    static Image loadFile(const std::string& path, std::string* error = nullptr);
};

} // namespace pelorin
