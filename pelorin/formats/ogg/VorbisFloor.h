#pragma once

#include "pelorin/formats/ogg/VorbisCodebook.h"

#include <cstdint>
#include <vector>

namespace pelorin {

// One channel's floor as read from an audio packet.
struct VorbisChannelFloor {
    bool used = false;
    std::vector<std::int32_t> y;
    std::int32_t amplitude = 0;
    std::vector<float> coefficients;
};

// A floor configuration of the setup header (type 0 or 1).
struct VorbisFloor {
    std::int32_t type = 1;
    // Type 0
    std::int32_t order = 0;
    std::int32_t rate = 0;
    std::int32_t barkMapSize = 0;
    std::int32_t amplitudeBits = 0;
    std::int32_t amplitudeOffset = 0;
    std::vector<std::int32_t> books;
    // Type 1
    std::vector<std::int32_t> partitionClasses;
    std::int32_t classDimensions[16] = {};
    std::int32_t classSubclasses[16] = {};
    std::int32_t classMasterbooks[16] = {};
    std::int32_t subclassBooks[16][8] = {};
    std::int32_t multiplier = 1;
    std::vector<std::int32_t> xList;
    std::vector<std::int32_t> sortedOrder;
    std::vector<std::int32_t> lowNeighbour;
    std::vector<std::int32_t> highNeighbour;

    static constexpr std::size_t maxPosts = 65;

    bool parse(VorbisBitReader& reader, int codebookCount);
    // Sorts the posts of `xList` and finds their neighbours; false when two posts share an X.
    bool preparePosts();
    void decode(VorbisBitReader& reader, const std::vector<VorbisCodebook>& codebooks, VorbisChannelFloor& channel) const;
    void applyCurve(const VorbisChannelFloor& channel, float* spectrum, int half) const;

private:
    void applyCurve0(const VorbisChannelFloor& channel, float* spectrum, int half) const;
    void applyCurve1(const VorbisChannelFloor& channel, float* spectrum, int half) const;
};

} // namespace pelorin
