#pragma once

#include "pelorin/formats/AudioMetadata.h"
#include "pelorin/platform/core/InputStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelorin {

// The 28-bit number of four bytes holding seven bits each, most significant first.
std::uint32_t decodeSyncsafe(const std::uint8_t* bytes);

// The bytes an ID3v2 tag occupies, from its 10-byte header: header, body and footer.
std::int64_t id3v2TagSize(const std::uint8_t* header);

// ID3 text: an encoding byte (0 Latin-1, 1 UTF-16 with byte order mark, 2 UTF-16 big-endian, 3 UTF-8)
// followed by the text. Gives UTF-8 up to the first terminator, trailing zeros and spaces removed;
// broken UTF-16 surrogates become U+FFFD, so the text is always valid UTF-8.
std::string decodeId3Text(const std::uint8_t* bytes, std::size_t count);

// Reads the ID3v2 tag at `position` into `metadata`; returns the bytes the tag occupies (header and
// footer included), or 0 when none starts there. Bodies past 64 MiB are stepped over unread.
std::int64_t readId3v2Tag(InputStream& stream, std::int64_t position, AudioMetadata& metadata);

// Reads an ID3v1 tag from the last 128 bytes; returns 128 when there is one, else 0. Its fields never
// replace tags already read.
std::int64_t readId3v1Tag(InputStream& stream, AudioMetadata& metadata);

} // namespace pelorin
