#pragma once

#include "pelorin/core/File.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace lirvo {

// One file the import could not add, explained for the import-error view: what it is, what went wrong
// and what to do, the sentences already in the user's language.
struct ImportFailure {
    enum Kind : std::int32_t {
        missing = 0,         // not there, or its disk or network folder cannot be reached
        unsupportedType = 1, // not a type the program imports
        notDecodable = 2,    // an importable type that failed to open or decode
        empty = 3,           // 0 bytes
    };

    Kind kind = notDecodable;
    std::string path;
    std::uint64_t size = 0;   // 0 for a missing file
    std::string detectedType; // the content's container name; empty when not recognised or not probed
    std::string videoCodec;   // display names of the sample-entry codes found
    std::string audioCodec;
    std::string decoderMessage; // the importer's reason; empty for a type that is not importable
    std::string problem;
    std::string advice;
    bool extensionMismatch = false; // the name's extension does not fit the content

    bool operator==(const ImportFailure&) const = default;
};

// Looks at the file itself; `typeSupported` is whether the import found its extension importable and
// tried it, failing with `decoderMessage`.
ImportFailure diagnoseImport(const pelorin::File& file, const std::string& decoderMessage, bool typeSupported);

// The plain-text report behind "Copy Details": one block per file, an empty line between blocks.
std::string importFailureDetails(const std::vector<ImportFailure>& failures);

} // namespace lirvo
