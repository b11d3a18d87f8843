#pragma once

#include "pelorin/formats/AudioMetadata.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin {

// Reads a Vorbis comment body into tags, and its LOOPSTART / LOOPLENGTH / LOOPEND comments into a loop.
// False when the body ends early; the tags read before stay. `vendor`, when given, receives the vendor text.
bool readVorbisComments(const std::uint8_t* body, std::size_t size, AudioMetadata& metadata, std::string* vendor = nullptr);

// One comment per tag with its key in upper case, then the first loop as LOOPSTART and LOOPLENGTH.
std::vector<std::uint8_t> buildVorbisComments(const AudioMetadata& metadata, const std::string& vendor);

} // namespace pelorin
