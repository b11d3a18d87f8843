#pragma once

#include "pelorin/formats/AudioFormat.h"
#include "pelorin/formats/ogg/OggPages.h"
#include "pelorin/formats/ogg/VorbisDecoder.h"
#include "pelorin/formats/ogg/VorbisSetup.h"

#include <memory>
#include <vector>

namespace pelorin {

// Opens the first Vorbis logical stream of an Ogg file. The stream is consumed in every case.
ReaderResult openOggVorbisReader(std::unique_ptr<InputStream> stream);

// Decoded samples of an Ogg Vorbis stream, placed on the time line by the granule positions and delivered
// in the framework's channel order.
class OggVorbisReader final : public AudioFormatReader {
public:
    std::int64_t readFloat(float* const* channels, std::int64_t start, std::int64_t count) override;

    // The stream channel delivered as output channel `channel` of a stream of `channels`.
    static int streamChannelFor(int channel, int channels);

private:
    friend ReaderResult openOggVorbisReader(std::unique_ptr<InputStream> stream);
    OggVorbisReader(std::unique_ptr<InputStream> stream, std::unique_ptr<OggPacketReader> packets,
                    std::unique_ptr<VorbisSetup> setup, std::uint32_t serial, std::uint64_t dataStart);

    std::int64_t findGranuleOffset();
    std::int64_t computeLength();
    std::int64_t framePosition(std::int64_t granule) const;
    void rewind();
    bool decodeNextPacket();
    void seek(std::int64_t target);
    void dropFront(std::uint64_t count);
    void fillLostPackets(std::uint64_t gap);

    std::unique_ptr<InputStream> stream_;
    std::unique_ptr<OggPacketReader> packetReader_;
    std::unique_ptr<VorbisSetup> setup_;
    std::unique_ptr<VorbisDecoder> decoder_;
    std::uint32_t serial_;
    std::uint64_t dataStart_;
    std::int64_t streamLength_ = -1;
    // The granule position of frame 0: above 0 for a stream cut out of a longer one, whose granule
    // positions go on counting from where it was cut.
    std::int64_t granuleOffset_ = 0;
    // The frame of the third granule position from the end, or -1: seeks aim before it.
    std::int64_t endGuard_ = -1;
    std::vector<std::vector<float>> channelBuffers_;
    std::uint64_t bufferSkip_ = 0;
    std::uint64_t bufferCount_ = 0;
    std::uint64_t bufferStart_ = 0;
    bool positionKnown_ = false;
    bool atStart_ = false;
    bool endOfStream_ = false;
    // Frames decoded since the last packet that carried a granule position.
    std::uint64_t sinceGranule_ = 0;
    // The granule positions count the decoded frames, so a jump in them means lost packets.
    bool granulesPlace_ = false;
    OggPacket packet_;
};

} // namespace pelorin
