/*
 * Reads the whole file only to choose between two error texts; the returned image is always empty.
 */
#include "pelorin/formats/ImageFileFormat.h"

#include "pelorin/core/File.h"

namespace pelorin {

Image ImageFileFormat::loadFile(const std::string& path, std::string* error)
{
    const auto bytes = File(path).readBytes();
    if (error != nullptr)
        *error = bytes ? "unknown image format" : "cannot open file";
    return {};
}

} // namespace pelorin
