#pragma once

#include "pelorin/core/File.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lirvo {

// Far above any real project or caption file; a larger one is refused before a byte of it is read.
inline constexpr std::uint64_t kMaxProjectFileBytes = 256ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxCaptionFileBytes = 64ull * 1024 * 1024;

struct GivenFileText {
    std::optional<std::string> text;
    std::string error;      // when there is no text
    bool startOnly = false; // the text is the start alone, refused by `plausibleStart`
};

// Why a file that a user or an agent named is not read at all: "Not a regular file: …" for a FIFO, device or
// socket, "File too large: … (more than N MB)" above `maxBytes`; nothing for a file that may be read (or is
// missing, or a folder: the caller's own message says it cannot be opened).
std::optional<std::string> givenFileRefusal(const pelorin::File& file, std::uint64_t maxBytes);

// Why the system refused a write, for the end of a message: the user's words (translated) for what a
// user can mend (permission, a full disk, a read-only disk, a missing folder), else the system's own text.
std::string writeFailureReason(int errorNumber);

// The whole text of a file that a user or an agent named, for a parser. What is not a regular file (a
// FIFO would block the caller for good, a device would never end) is refused before it is opened, as is
// a file above `maxBytes`; `cannotOpen` is the message for the rest ("{}" takes the path). When given,
// `plausibleStart` judges the first 4 KiB: a file that cannot be what its parser reads stops there, and
// the text is that start alone, for the parser's own message about its first bad byte.
GivenFileText readGivenFile(const pelorin::File& file, std::uint64_t maxBytes, const char* cannotOpen,
                            const std::function<bool(std::string_view start)>& plausibleStart = {});

} // namespace lirvo
