#pragma once

#include "pelorin/formats/ogg/VorbisFloor.h"
#include "pelorin/formats/ogg/VorbisImdct.h"
#include "pelorin/formats/ogg/VorbisSetup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

// Decodes the audio packets of one Vorbis stream, in order, to float samples.
class VorbisDecoder {
public:
    // The setup must outlive the decoder; decoding writes its residues' work vectors.
    explicit VorbisDecoder(VorbisSetup& setup);

    // The number of samples per channel now finished in `output`: from the centre of the previous block
    // to the centre of this one, 0 after construction or reset and for packets that are refused.
    int decodePacket(const std::uint8_t* data, std::size_t size);
    const std::vector<float>& output(int channel) const { return output_[std::size_t(channel)]; }
    // The block size an audio packet declares, without decoding it; 0 for a packet that is not one.
    int blockSizeOf(const std::uint8_t* data, std::size_t size) const;
    void reset() { hasPrevious_ = false; }

    void applyWindow(int n, bool previousLong, bool nextLong, bool longBlock, float* samples) const;

private:
    // The mode an audio packet names in its first bits; null for a packet that is not an audio packet.
    const VorbisMode* readMode(VorbisBitReader& reader, std::size_t size) const;

    VorbisSetup& setup_;
    VorbisImdct imdct_[2];
    std::vector<std::vector<float>> spectrum_;
    std::vector<std::vector<float>> block_;
    std::vector<std::vector<float>> overlap_;
    std::vector<std::vector<float>> output_;
    std::vector<VorbisChannelFloor> channelFloors_;
    std::vector<float> windows_[2];
    bool hasPrevious_ = false;
    std::int32_t previousBlockSize_ = 0;
    std::int32_t modeBits_ = 0;
};

} // namespace pelorin
