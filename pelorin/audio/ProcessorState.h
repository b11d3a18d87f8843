#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

class AudioProcessor;

// A processor's parameter values as a compact binary block keyed by parameter id:
// "PLMS", version 1, the entries (id length, id bytes, normalised value as a float), then opaque extra bytes.
// Every integer is an unsigned 32-bit little-endian number.
std::vector<std::uint8_t> writeState(const AudioProcessor& processor, const std::vector<std::uint8_t>& extra);

// Parses the whole block before applying anything: on false nothing changed. On success every parameter
// not named in the block is back at its default, and `extra` (when given) receives the extra bytes.
bool readState(AudioProcessor& processor, const void* data, std::size_t size, std::vector<std::uint8_t>* extra);

} // namespace pelorin
