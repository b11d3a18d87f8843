/*
 * Feeds float audio to a VorbisEncoder and stores the packets it returns as Ogg pages. The
 * constructor sends the three header packets, writeFloat() submits samples in chunks and drains
 * the finished packets after each, and finalize() ends the encoder, sends the last packet and
 * overwrites the first page. One packet is held back between calls, so heldPacket_, heldGranule_
 * and hasHeldPacket_ have to change together. When the stream or the options are refused there is
 * no encoder, and writeFloat() and finalize() return false.
 */
#include "pelorin/formats/ogg/OggVorbisWriter.h"

#include "pelorin/formats/ogg/OggVorbisReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin {

namespace {

constexpr std::int64_t encoderChunk = 8192;

double roundedRate(double rate) { return std::round(rate); }

} // namespace

int OggVorbisWriter::frameworkChannelFor(int channel, int channels)
{
    // The inverse of the reader's order.
    for (int i = 0; i < channels; ++i)
        if (OggVorbisReader::streamChannelFor(i, channels) == channel)
            return i;
    return channel;
}

bool OggVorbisWriter::acceptsOptions(const AudioWriterOptions& options)
{
    // Rounded as the constructor rounds it, so 7999.6 counts as 8000 and is accepted.
    const double rate = roundedRate(options.sampleRate);
    return options.numChannels >= 1 && options.numChannels <= 8 && rate >= 8000 && rate <= 192000;
}

OggVorbisWriter::OggVorbisWriter(std::unique_ptr<OutputStream> stream, const AudioWriterOptions& options)
    : AudioFormatWriter(options), stream_(std::move(stream))
{
    quality_ = options.qualityIndex < 0 ? 5 : std::min(options.qualityIndex, 10);
    qualityIndex = quality_;
    usesFloat = true;
    if (!stream_ || !acceptsOptions(options)) {
        failed = true;
        return;
    }
    const auto rate = std::uint32_t(roundedRate(sampleRate));
    encoder_ = std::make_unique<VorbisEncoder>(numChannels, std::int32_t(rate), quality_);
    // Computed from the options alone, so it can be reproduced; the first page rewritten in
    // finalize() must carry the same number as the other pages.
    serial_ = (rate * 0x9E3779B1u) ^ (std::uint32_t(numChannels) << 24) ^ std::uint32_t(quality_) ^ 0x50655672u;
    pageWriter_ = std::make_unique<OggPageWriter>(*stream_, serial_);
    streamStart_ = std::uint64_t(std::max<std::int64_t>(stream_->getPosition(), 0));
    const auto identification = encoder_->identificationHeader(encoder_->nominalBitrate());
    const auto comments = encoder_->commentHeader(metadata, vendor);
    const auto setup = encoder_->setupHeader();
    bool ok = pageWriter_->addPacket(identification.data(), identification.size(), 0, true, false);
    ok &= pageWriter_->addPacket(comments.data(), comments.size(), 0, false, false);
    ok &= pageWriter_->addPacket(setup.data(), setup.size(), 0, true, false);
    // Taken once the three headers are out, so that finalize() can leave them out of the average
    // bit rate.
    headerBytes_ = pageWriter_->bytesWritten();
    if (!ok)
        failed = true;
}

// Finishing has to happen here: in the base destructor this class's finalize() and its members
// would already be gone.
OggVorbisWriter::~OggVorbisWriter() { finish(); }

bool OggVorbisWriter::drainPackets(bool last)
{
    bool ok = true;
    while (encoder_->nextPacket(packet_)) {
        if (hasHeldPacket_) {
            // Each packet waits for the next one, so that the last can be sent with the end-of-stream flag.
            ++audioPacketsWritten_;
            ok &= pageWriter_->addPacket(heldPacket_.data(), heldPacket_.size(), heldGranule_, false, false);
            heldPacket_.swap(packet_.bytes);
        } else {
            heldPacket_ = std::move(packet_.bytes);
            hasHeldPacket_ = true;
        }
        // The granule goes with the bytes now held, not with the packet just sent.
        heldGranule_ = packet_.granule;
    }
    if (last) {
        if (hasHeldPacket_) {
            ok &= pageWriter_->addPacket(heldPacket_.data(), heldPacket_.size(), heldGranule_, true, true);
            heldPacket_ = {};
            hasHeldPacket_ = false;
        } else {
            // Without any audio packet there is nothing to carry the end-of-stream flag, so the
            // page writer closes the stream itself.
            ok &= pageWriter_->finishStream(0);
        }
    }
    return ok;
}

bool OggVorbisWriter::writeFloat(const float* const* channels, std::int64_t count)
{
    if (failed || !encoder_)
        return false;
    std::vector<const float*> ordered(static_cast<std::size_t>(numChannels));
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = std::min(encoderChunk, count - done);
        for (int i = 0; i < numChannels; ++i)
            ordered[std::size_t(i)] = channels[frameworkChannelFor(i, numChannels)] + done;
        encoder_->submit(ordered.data(), std::size_t(n));
        if (!drainPackets(false))
            return false;
        done += n;
    }
    return true;
}

bool OggVorbisWriter::finalize()
{
    if (!encoder_ || !stream_)
        return false;
    encoder_->finish();
    bool ok = drainPackets(true);
    const std::int64_t frames = encoder_->totalFrames();
    if (ok && frames > 0) {
        const std::int64_t end = stream_->getPosition();
        const double seconds = double(frames) / roundedRate(sampleRate);
        // Audio bytes only: 40,000 bytes over 2 seconds give 160,000 bits per second.
        const double average = std::round(double(pageWriter_->bytesWritten() - headerBytes_) * 8 / seconds);
        const auto bitrate = average <= double(std::numeric_limits<std::int32_t>::max()) ? std::int32_t(average) : 0;
        const auto identification = encoder_->identificationHeader(bitrate);
        // One lacing value is enough because the header is 30 bytes, below the 255 at which a
        // second would be needed. The new page is therefore as long as the old one and replaces it
        // in place.
        const std::vector<std::uint8_t> lacing = {std::uint8_t(identification.size())};
        const auto page = buildOggPage(2, 0, serial_, 0, lacing, identification.data(), identification.size());
        // A stream that cannot seek keeps the nominal bit rate and still counts as a success;
        // after a rewrite the position must return to the end.
        if (stream_->setPosition(std::int64_t(streamStart_)))
            ok = stream_->write(page.data(), std::int64_t(page.size())) && stream_->setPosition(end);
    }
    return stream_->flush() && ok;
}

} // namespace pelorin
