#pragma once

#include "pelorin/formats/AudioMetadata.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

// Reads one RIFF metadata chunk (LIST INFO and adtl, bext, smpl, inst, cue, clm) into `metadata`. Other
// identifiers, and chunks too short for their fixed part, are ignored. `id` points at four bytes.
void readRiffMetadataChunk(const std::uint8_t* id, const std::uint8_t* data, std::size_t size, AudioMetadata& metadata);

// The complete metadata chunks, with pad bytes, that carry `metadata` in a WAV file; empty when none apply.
std::vector<std::uint8_t> buildRiffMetadataChunks(const AudioMetadata& metadata, double sampleRate);

} // namespace pelorin
