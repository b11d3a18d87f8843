#include "pelorin/formats/ogg/OggVorbisReader.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

namespace {

// First pages of other streams passed over before giving up: more than any real multiplexed file has.
constexpr int maxPagesBeforeVorbis = 64;
// The tail first read for the last granule position; it grows fourfold when that holds none.
constexpr std::int64_t lengthWindow = 65536;
// A seek's bisection stops at this many bytes: a page or two, decoded through faster than bisected.
constexpr std::uint64_t bisectionWindow = 8192;
// Requests this many long blocks ahead of the buffer are reached by decoding on rather than by a seek.
constexpr int decodeAheadLongBlocks = 8;
// More than a page of the lowest rates holds (255 packets of 1,024 frames): the most silence put in place
// of a lost page, and the most frames held back while waiting for the first granule position.
constexpr std::uint64_t maxHeldFrames = std::uint64_t(1) << 18;

// Packets looked through for the first granule position: a page ends at most 255, so this is many pages.
constexpr int maxPacketsBeforeGranule = 4096;

// Vorbis order to the framework's: front left, front right, centre, LFE, rears, sides.
constexpr int channelMaps[9][8] = {
    {},
    {0},
    {0, 1},
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 5, 3, 4},
    {0, 2, 1, 6, 5, 3, 4},
    {0, 2, 1, 7, 5, 6, 3, 4},
};

bool isVorbisFirstPage(const OggPage& page)
{
    return page.body.size() >= 7 && page.body[0] == 1 && std::memcmp(page.body.data() + 1, "vorbis", 6) == 0;
}

} // namespace

int OggVorbisReader::streamChannelFor(int channel, int channels)
{
    return channels >= 1 && channels <= 8 ? channelMaps[channels][channel] : channel;
}

ReaderResult openOggVorbisReader(std::unique_ptr<InputStream> stream)
{
    if (!stream)
        return ReaderResult::failure("Ogg: no stream");
    const std::int64_t start = stream->getPosition();
    OggPage page;
    std::uint32_t serial = 0;
    bool found = false;
    for (int i = 0; i < maxPagesBeforeVorbis && !found; ++i) {
        if (!readOggPage(*stream, page) || !page.firstPage())
            break;
        if (isVorbisFirstPage(page)) {
            serial = page.serial;
            found = true;
        }
    }
    if (!found)
        return ReaderResult::failure("Ogg: no Vorbis stream");

    auto packets = std::make_unique<OggPacketReader>(*stream, serial);
    packets->reset(std::uint64_t(std::max<std::int64_t>(start, 0)));
    auto setup = std::make_unique<VorbisSetup>();
    OggPacket packet;
    std::string error;
    if (!packets->nextPacket(packet) || !setup->parseIdentificationHeader(packet.data.data(), packet.data.size(), error))
        return ReaderResult::failure(error.empty() ? "Vorbis: missing identification header" : error);
    if (!packets->nextPacket(packet) || !setup->parseCommentHeader(packet.data.data(), packet.data.size()))
        return ReaderResult::failure("Vorbis: bad comment header");
    error.clear();
    if (!packets->nextPacket(packet) || !setup->parseSetupHeader(packet.data.data(), packet.data.size(), error))
        return ReaderResult::failure(error.empty() ? "Vorbis: missing setup header" : error);
    const std::uint64_t dataStart = packets->position();
    std::unique_ptr<AudioFormatReader> reader(
            new OggVorbisReader(std::move(stream), std::move(packets), std::move(setup), serial, dataStart));
    return ReaderResult::success(std::move(reader));
}

OggVorbisReader::OggVorbisReader(std::unique_ptr<InputStream> stream, std::unique_ptr<OggPacketReader> packets,
                                 std::unique_ptr<VorbisSetup> setup, std::uint32_t serial, std::uint64_t dataStart)
    : stream_(std::move(stream)), packetReader_(std::move(packets)), setup_(std::move(setup)), serial_(serial),
      dataStart_(dataStart)
{
    decoder_ = std::make_unique<VorbisDecoder>(*setup_);
    formatName = "Ogg Vorbis";
    sampleRate = setup_->sampleRate;
    numChannels = setup_->channels;
    bitsPerSample = 0;
    usesFloat = true;
    lossless = false;
    bitRate = setup_->nominalBitrate > 0 ? std::uint32_t(setup_->nominalBitrate) : 0;
    metadata = setup_->comments;
    streamLength_ = stream_->getLength();
    granuleOffset_ = findGranuleOffset();
    lengthInFrames = computeLength();
    channelBuffers_.resize(setup_->channels);
    rewind();
}

std::int64_t OggVorbisReader::findGranuleOffset()
{
    // The packets before the first granule position, counted by their block sizes alone: the first
    // yields nothing, each later one the distance between its centre and the previous one's.
    packetReader_->reset(dataStart_);
    std::int64_t counted = 0;
    int previous = 0;
    OggPacket packet;
    for (int packets = 0; packets < maxPacketsBeforeGranule && packetReader_->nextPacket(packet); ++packets) {
        const int n = decoder_->blockSizeOf(packet.data.data(), packet.data.size());
        if (n > 0) {
            if (previous > 0)
                counted += previous / 4 + n / 4;
            previous = n;
        }
        if (packet.granule >= 0)
            // A stream of one page is placed by its end alone.
            return packet.endOfStream ? 0 : std::max<std::int64_t>(packet.granule - counted, 0);
        if (counted > std::int64_t(maxHeldFrames))
            break;
    }
    return 0;
}

// The frame a granule position stands for, or -1 for none.
std::int64_t OggVorbisReader::framePosition(std::int64_t granule) const
{
    return granule < 0 ? -1 : std::max<std::int64_t>(granule - granuleOffset_, 0);
}

std::int64_t OggVorbisReader::computeLength()
{
    const std::int64_t length = streamLength_;
    if (length < 0)
        return 0;
    for (std::int64_t window = lengthWindow;; window *= 4) {
        const std::uint64_t from = window < length ? std::uint64_t(length - window) : dataStart_;
        std::int64_t best = -1;
        // The granules of the last three pages that carry one, the newest last.
        std::int64_t recent[3] = {-1, -1, -1};
        OggPage page;
        for (std::uint64_t p = from; findOggPage(*stream_, p, std::uint64_t(length), page); p = page.position + page.size)
            if (page.serial == serial_ && page.granule >= 0) {
                best = std::max(best, page.granule);
                recent[0] = recent[1];
                recent[1] = recent[2];
                recent[2] = page.granule;
            }
        if (best >= 0 || from <= dataStart_) {
            endGuard_ = framePosition(recent[0]);
            return std::max<std::int64_t>(framePosition(best), 0);
        }
    }
}

void OggVorbisReader::rewind()
{
    packetReader_->reset(dataStart_);
    decoder_->reset();
    bufferSkip_ = bufferCount_ = bufferStart_ = sinceGranule_ = 0;
    positionKnown_ = true;
    atStart_ = true;
    granulesPlace_ = false;
    endOfStream_ = false;
}

void OggVorbisReader::dropFront(std::uint64_t count)
{
    const std::uint64_t d = std::min(count, bufferCount_);
    bufferSkip_ += d;
    bufferCount_ -= d;
    if (bufferCount_ == 0)
        bufferSkip_ = 0;
}

bool OggVorbisReader::decodeNextPacket()
{
    for (;;) {
        if (endOfStream_)
            return bufferCount_ > 0;
        if (!packetReader_->nextPacket(packet_)) {
            endOfStream_ = true;
            return false;
        }
        const int n = decoder_->decodePacket(packet_.data.data(), packet_.data.size());
        if (n > 0) {
            for (std::size_t c = 0; c < channelBuffers_.size(); ++c) {
                auto& buffer = channelBuffers_[c];
                if (bufferSkip_ > 0)
                    std::memmove(buffer.data(), buffer.data() + bufferSkip_, std::size_t(bufferCount_) * sizeof(float));
                if (buffer.size() < bufferCount_ + std::uint64_t(n))
                    buffer.resize(std::size_t(bufferCount_) + std::size_t(n));
                std::copy_n(decoder_->output(int(c)).begin(), n, buffer.begin() + std::ptrdiff_t(bufferCount_));
            }
            bufferSkip_ = 0;
            bufferCount_ += std::uint64_t(n);
            sinceGranule_ += std::uint64_t(n);
        }
        const std::int64_t g = framePosition(packet_.granule);
        const bool e = packet_.endOfStream;
        auto trimEnd = [&] {
            if (!e)
                return;
            const auto granule = std::uint64_t(g);
            if (bufferStart_ + bufferCount_ > granule)
                bufferCount_ = granule >= bufferStart_ ? granule - bufferStart_ : 0;
            endOfStream_ = true;
        };
        if (g >= 0 && positionKnown_) {
            if (atStart_ && bufferStart_ + bufferCount_ > std::uint64_t(g) && !e) {
                dropFront(bufferStart_ + bufferCount_ - std::uint64_t(g));
                bufferStart_ = std::uint64_t(g) - bufferCount_;
                atStart_ = false;
                granulesPlace_ = true;
            } else {
                // A first granule that still counts more than was decoded (the packets before it were
                // not what their block sizes said): the later granules cannot place the samples.
                if (atStart_)
                    granulesPlace_ = bufferStart_ + bufferCount_ == std::uint64_t(g);
                else if (granulesPlace_ && std::uint64_t(g) > bufferStart_ + bufferCount_)
                    fillLostPackets(std::uint64_t(g) - (bufferStart_ + bufferCount_));
                atStart_ = false;
                trimEnd();
            }
        } else if (g >= 0) {
            if (std::uint64_t(g) < bufferCount_)
                dropFront(bufferCount_ - std::uint64_t(g));
            bufferStart_ = std::uint64_t(g) - bufferCount_;
            positionKnown_ = true;
            atStart_ = false;
            granulesPlace_ = true;
            trimEnd();
        } else if (e) {
            endOfStream_ = true;
        }
        if (g >= 0)
            sinceGranule_ = 0;
        if (n > 0 && positionKnown_) {
            if (!atStart_)
                return true;
            // Samples before the first granule position may still be trimmed away: they are held back
            // until it comes, as long as a page could plausibly hold them.
            if (bufferCount_ >= maxHeldFrames) {
                atStart_ = false;
                return true;
            }
        }
        if (endOfStream_)
            return bufferCount_ > 0;
    }
}

void OggVorbisReader::fillLostPackets(std::uint64_t gap)
{
    // Silence in place of the packets of a lost page, so that what follows stays at its granule
    // position; a gap beyond any real page is left alone rather than held in memory.
    if (gap > maxHeldFrames)
        return;
    const std::uint64_t after = std::min(sinceGranule_, bufferCount_);
    const std::uint64_t at = bufferSkip_ + bufferCount_ - after;
    for (auto& buffer : channelBuffers_) {
        buffer.resize(std::max<std::size_t>(buffer.size(), std::size_t(bufferSkip_ + bufferCount_ + gap)));
        const auto first = buffer.begin() + std::ptrdiff_t(at);
        std::move_backward(first, first + std::ptrdiff_t(after), first + std::ptrdiff_t(after + gap));
        std::fill_n(first, gap, 0.0F);
    }
    bufferCount_ += gap;
}

void OggVorbisReader::seek(std::int64_t target)
{
    const std::int64_t back = 2 * std::int64_t(setup_->blockSizes[1]);
    if (target < back || streamLength_ < 0) {
        rewind();
        return;
    }
    // The first granule met after a seek places what was decoded before it; one on the last page cannot,
    // as that page's end is trimmed. Decoding therefore starts before the last three pages that carry
    // one (the first of them may only end a packet whose start is skipped).
    const std::int64_t goal = std::min(target - back, endGuard_ - 1);
    if (goal < 0) {
        rewind();
        return;
    }
    std::uint64_t lo = dataStart_;
    std::uint64_t hi = std::uint64_t(streamLength_);
    OggPage page;
    while (hi > lo && hi - lo > bisectionWindow) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        for (std::uint64_t p = mid;;) {
            if (!findOggPage(*stream_, p, hi, page)) {
                hi = mid;
                break;
            }
            if (page.serial == serial_ && page.granule >= 0) {
                if (framePosition(page.granule) > goal)
                    hi = mid;
                else
                    lo = page.position;
                break;
            }
            p = page.position + page.size;
        }
    }
    if (lo > dataStart_ && findOggPage(*stream_, lo, std::uint64_t(streamLength_), page))
        lo = page.position + page.size;
    if (lo > dataStart_) {
        packetReader_->reset(lo);
        decoder_->reset();
        bufferSkip_ = bufferCount_ = sinceGranule_ = 0;
        positionKnown_ = false;
        atStart_ = false;
        endOfStream_ = false;
    } else {
        rewind();
    }
}

std::int64_t OggVorbisReader::readFloat(float* const* channels, std::int64_t start, std::int64_t count)
{
    if (count <= 0 || start < 0)
        return 0;
    const auto ahead = std::uint64_t(decodeAheadLongBlocks) * std::uint64_t(setup_->blockSizes[1]);
    std::int64_t done = 0;
    while (done < count) {
        const auto c = std::uint64_t(start + done);
        if (positionKnown_ && bufferCount_ > 0 && c >= bufferStart_ && c < bufferStart_ + bufferCount_) {
            const std::uint64_t offset = c - bufferStart_;
            const auto n = std::int64_t(std::min<std::uint64_t>(bufferCount_ - offset, std::uint64_t(count - done)));
            for (int i = 0; i < numChannels; ++i)
                if (channels[i] != nullptr) {
                    const auto& buffer = channelBuffers_[std::size_t(streamChannelFor(i, numChannels))];
                    std::copy_n(buffer.begin() + std::ptrdiff_t(bufferSkip_ + offset), n, channels[i] + done);
                }
            const std::uint64_t used = offset + std::uint64_t(n);
            const std::uint64_t d = std::min(bufferCount_, used);
            dropFront(d);
            bufferStart_ += d;
            done += n;
            continue;
        }
        if (!positionKnown_ || c < bufferStart_ || c >= bufferStart_ + bufferCount_ + ahead)
            seek(std::int64_t(c));
        for (;;) {
            if (positionKnown_) {
                if (c >= bufferStart_ && c < bufferStart_ + bufferCount_)
                    break;
                if (c >= bufferStart_ + bufferCount_) {
                    bufferStart_ += bufferCount_;
                    bufferSkip_ = bufferCount_ = 0;
                } else {
                    rewind();
                }
            }
            if (!decodeNextPacket())
                return done;
        }
    }
    return done;
}

} // namespace pelorin
