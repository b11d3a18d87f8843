#pragma once

#include "pelorin/formats/AudioFormatWriter.h"
#include "pelorin/platform/core/OutputStream.h"
#include "pelorin/formats/ogg/OggPages.h"
#include "pelorin/formats/ogg/VorbisEncoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin {

// Writes one Ogg logical stream of Vorbis: the identification header alone on the first page, the comment
// and setup headers after it, then the audio; finishing rewrites the first page with the measured bit rate.
class OggVorbisWriter final : public AudioFormatWriter {
public:
    OggVorbisWriter(std::unique_ptr<OutputStream> stream, const AudioWriterOptions& options);
    ~OggVorbisWriter() override;

    bool writeFloat(const float* const* channels, std::int64_t count) override;

    // 1 to 8 channels at 8 to 192 kHz.
    static bool acceptsOptions(const AudioWriterOptions& options);
    static constexpr const char* vendor = "Pelorin Vorbis encoder";

    // The framework channel stored as stream channel `channel` of a stream of `channels`.
    static int frameworkChannelFor(int channel, int channels);
    std::uint32_t serial() const { return serial_; }

protected:
    bool finalize() override;

private:
    bool drainPackets(bool last);

    std::unique_ptr<OutputStream> stream_;
    std::unique_ptr<VorbisEncoder> encoder_;
    std::unique_ptr<OggPageWriter> pageWriter_;
    std::vector<std::uint8_t> heldPacket_;
    std::int64_t heldGranule_ = 0;
    bool hasHeldPacket_ = false;
    std::int32_t quality_ = 5;
    std::uint64_t streamStart_ = 0;
    std::uint64_t headerBytes_ = 0;
    std::uint32_t serial_ = 0;
    std::uint32_t audioPacketsWritten_ = 0;
    VorbisEncoder::Packet packet_;
};

} // namespace pelorin
