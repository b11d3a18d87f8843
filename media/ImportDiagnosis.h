#pragma once

#include "pelorin/core/File.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lirvo {

// What is known of a file that could not be imported, for the import-error view and the log.
struct ImportFailure {
    std::string path;
    std::string fileName;
    std::string error;       // the importer's reason; empty for an extension that is not importable
    bool extensionSupported = false;
    bool exists = false;
    std::uint64_t size = 0;  // bytes; 0 for anything but a regular file
    std::string detectedType; // the container told by the first bytes; empty when unknown or unread
    std::string videoCodec;   // not probed here: empty
    std::string audioCodec;

    bool operator==(const ImportFailure&) const = default;
};

// The container a file's first bytes announce ("wav", "mp4", "matroska", "png" ...); empty when none.
std::string sniffContainer(std::string_view head);

// Looks at the file without a reader: its size and the first bytes, read only from a regular file so that a
// FIFO or a device cannot block or run on.
ImportFailure diagnoseImport(const pelorin::File& file, const std::string& error, bool extensionSupported);

} // namespace lirvo
