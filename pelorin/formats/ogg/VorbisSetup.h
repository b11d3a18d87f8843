#pragma once

#include "pelorin/formats/AudioMetadata.h"
#include "pelorin/formats/ogg/VorbisCodebook.h"
#include "pelorin/formats/ogg/VorbisFloor.h"
#include "pelorin/formats/ogg/VorbisResidue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {

struct VorbisMapping {
    std::int32_t submaps = 1;
    std::vector<std::pair<std::int32_t, std::int32_t>> couplingSteps; // magnitude, angle
    std::vector<std::int32_t> mux;
    std::vector<std::int32_t> submapFloors;
    std::vector<std::int32_t> submapResidues;
};

struct VorbisMode {
    std::uint8_t blockFlag = 0;
    std::int32_t mapping = 0;
};

// Everything the three header packets of a Vorbis stream say.
struct VorbisSetup {
    // What all codebooks of one setup may expand into, entries and vector values together: a few hundred
    // header bytes can otherwise declare tens of GiB of tables.
    static constexpr std::uint64_t maxCodebookValues = std::uint64_t(1) << 24;

    std::uint8_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int32_t nominalBitrate = 0;
    std::int32_t blockSizes[2] = {0, 0};
    AudioMetadata comments;
    std::string vendor;
    std::vector<VorbisCodebook> codebooks;
    std::vector<VorbisFloor> floors;
    std::vector<VorbisResidue> residues;
    std::vector<VorbisMapping> mappings;
    std::vector<VorbisMode> modes;

    bool parseIdentificationHeader(const std::uint8_t* data, std::size_t size, std::string& error);
    bool parseCommentHeader(const std::uint8_t* data, std::size_t size);
    bool parseSetupHeader(const std::uint8_t* data, std::size_t size, std::string& error);
};

} // namespace pelorin
