#pragma once

#include "pelorin/formats/ogg/VorbisCodebook.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pelorin {

// A residue configuration of the setup header (type 0, 1 or 2), with the work vectors its decoding reuses.
struct VorbisResidue {
    std::int32_t type = 0;
    std::int32_t begin = 0;
    std::int32_t end = 0;
    std::int32_t partitionSize = 0;
    std::int32_t classifications = 0;
    std::int32_t classbook = 0;
    std::vector<std::array<std::int32_t, 8>> books;
    std::vector<float> interleaved;
    std::vector<std::int32_t> classMatrix;

    bool parse(VorbisBitReader& reader, const std::vector<VorbisCodebook>& codebooks);
    // Adds the decoded residue to the (zeroed) spectra of one submap's channels.
    void decode(VorbisBitReader& reader, const std::vector<VorbisCodebook>& codebooks, float* const* spectra,
                const bool* doNotDecode, int channels, int length);
    void decodePartitions(VorbisBitReader& reader, const std::vector<VorbisCodebook>& codebooks, float* const* vectors,
                          const bool* doNotDecode, int channels, int length, int style);
};

} // namespace pelorin
