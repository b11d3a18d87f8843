#pragma once

#include "pelorin/formats/AudioMetadata.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorin {

// One entry of an AIFF "MARK" chunk.
struct AiffMarker {
    std::uint16_t identifier = 0;
    std::uint32_t position = 0;
    std::string name;
};

// The complete markers of a "MARK" chunk, in chunk order.
std::vector<AiffMarker> readAiffMarkers(const std::uint8_t* data, std::size_t size);

// An "INST" chunk: the instrument, and the sustain and release loops through the markers.
void readAiffInstrument(const std::uint8_t* data, std::size_t size, const std::vector<AiffMarker>& markers,
                        AudioMetadata& metadata);

// "NAME", "AUTH", "(c) " and "ANNO" become tags; other identifiers are ignored. `id` points at four bytes.
void readAiffTextChunk(const std::uint8_t* id, const std::uint8_t* data, std::size_t size, AudioMetadata& metadata);

// "MARK", "INST" and the text chunks, complete with pad bytes; chunks without content are left out.
std::vector<std::uint8_t> buildAiffMetadataChunks(const AudioMetadata& metadata);

} // namespace pelorin
