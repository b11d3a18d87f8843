#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace lirvo {

// What a file's content says it is, whatever its name: all empty when nothing was recognised.
struct ContainerProbe {
    std::string name;      // "MPEG-4 (MP4)", "WAV audio" ...
    std::string videoCode; // four-character code of an ISO / QuickTime video sample entry, or empty
    std::string audioCode;
    std::string extension; // the content's usual extension, lower-case without the dot; empty for text

    bool operator==(const ContainerProbe&) const = default;
};

// Reads 64 bytes for the magic numbers, one byte at offset 188 for transport streams and, for ISO and
// QuickTime files, at most two 4 MiB windows for the sample descriptions. Only regular files are read,
// so a FIFO or a device cannot block or run on.
ContainerProbe probeContainer(const std::string& path);

// The display name of a sample-entry code ("hvc1" is "H.265 / HEVC"); an unknown code comes back as it is.
std::string codecName(std::string_view code);

// Fills the codes from the sample descriptions found in the first and, when still needed, the last 4 MiB.
void scanCodecs(std::istream& in, std::uint64_t size, std::string& videoCode, std::string& audioCode);

} // namespace lirvo
