#pragma once

#include "pelorin/formats/flac/FlacStreamHeader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

struct FlacFrameHeader {
    std::uint32_t blockSize = 0;         // 1 to 65,536
    std::uint32_t channelAssignment = 0; // 0-7: independent; 8 left/side; 9 right/side; 10 mid/side
    std::uint32_t channels = 0;
    std::uint32_t bitsPerSample = 0;
    bool variableBlocking = false;
    std::uint64_t codedNumber = 0; // frame number, or first sample number when variableBlocking
    std::uint32_t headerLength = 0; // sync code through the CRC-8 byte
    std::uint32_t frameLength = 0;  // sync code through the CRC-16 footer
};

// Decodes one frame at a time into 32-bit samples per channel. Its buffers grow to the largest block seen
// and are reused, so decoding allocates nothing once they have grown.
class FlacFrameDecoder {
public:
    enum Outcome : int {
        decoded = 0,
        needMoreBytes = 1, // the frame runs past the bytes offered
        invalid = 2,       // no valid frame starts here
        damaged = 3,       // well formed, but the CRC-16 differs: the header and frameLength hold, the samples do not
    };

    explicit FlacFrameDecoder(const FlacStreamInfo& info) : info_(info) {}

    // Whether a valid frame header starts at `bytes`.
    static bool parseHeader(const std::uint8_t* bytes, std::size_t available, const FlacStreamInfo& info, FlacFrameHeader& header);

    Outcome decodeFrame(const std::uint8_t* bytes, std::size_t available);

    // The last frame parsed; after `decoded`, output(c) holds blockSize samples of channel c (low 32 bits).
    const FlacFrameHeader& header() const { return header_; }
    const std::int32_t* output(std::size_t channel) const { return output_[channel].data(); }
    // Hands channel c's output over in exchange for another buffer (which the next frame reuses).
    void swapOutput(std::size_t channel, std::vector<std::int32_t>& other) { output_[channel].swap(other); }

    // Outputs shifted left to full 32-bit scale (by 32 minus the frame's depth) as they are stored.
    void setLeftJustified(bool on) { leftJustified_ = on; }

    static constexpr std::size_t maxChannels = 8;

private:
    void joinChannels(int shift);
    void joinWideChannels(int shift);

    FlacFrameHeader header_;
    FlacStreamInfo info_;
    // Only for 32-bit stereo with a 33-bit side channel; all else decodes straight into the outputs.
    std::vector<std::int64_t> work_[maxChannels];
    std::vector<std::int32_t> output_[maxChannels];
    bool leftJustified_ = false;
};

} // namespace pelorin
