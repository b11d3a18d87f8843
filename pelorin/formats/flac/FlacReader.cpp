#include "pelorin/formats/flac/FlacReader.h"

#include <algorithm>
#include <utility>
#include <cstring>

namespace pelorin {

namespace {

constexpr std::size_t minimumBuffer = 262144;
// The largest frame FLAC can code (8 channels of 65,536 verbatim 33-bit samples) and room for its headers:
// a STREAMINFO claiming more must not make every reader hold a huge window.
constexpr std::size_t largestCodableFrame = 8 * 65536 * 33 / 8 + 65536;
constexpr std::size_t largestGuessedReadAhead = 8388608;
constexpr int windowDoublings = 6;
constexpr int frameAttempts = 4096;
constexpr std::int64_t searchWithoutLength = 1048576;
constexpr std::size_t searchWindow = 65536;
constexpr int interpolationProbes = 40;
constexpr int maxStepsBack = 16;

bool isSyncStart(const std::uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xFE) == 0xF8; }

// The fewest bytes a frame takes: a 6-byte header, a one-byte constant subframe per channel, the CRC-16.
constexpr std::int64_t smallestFrameBytes(std::uint32_t channels) { return 6 + std::int64_t(channels) + 2; }

// The most samples `bytes` of frames could hold, each frame of the largest block size.
std::int64_t mostSamplesIn(std::int64_t bytes, const FlacStreamInfo& info)
{
    const std::int64_t block = info.maxBlockSize != 0 ? info.maxBlockSize : 65535;
    const std::int64_t frames = (std::max<std::int64_t>(bytes, 0) + smallestFrameBytes(info.channels) - 1)
                                / smallestFrameBytes(info.channels);
    return frames * block;
}

} // namespace

FlacReader::FlacReader(std::unique_ptr<InputStream> stream, FlacStreamHeader header)
    : stream_(std::move(stream)), header_(std::move(header)), decoder_(header_.streamInfo)
{
    const FlacStreamInfo& info = header_.streamInfo;
    formatName = "FLAC";
    sampleRate = info.sampleRate;
    numChannels = std::int32_t(info.channels);
    bitsPerSample = std::int32_t(info.bitsPerSample);
    usesFloat = false;
    lossless = true;
    lengthInFrames = std::int64_t(info.totalSamples);
    metadata = header_.metadata;

    streamLength_ = stream_->getLength();
    if (info.maxFrameSize != 0)
        readAhead_ = std::size_t(info.maxFrameSize) + 64;
    else
        readAhead_ = std::min<std::size_t>(std::size_t(info.channels) * ((info.bitsPerSample + 8) / 8)
                                                   * std::max<std::size_t>(info.maxBlockSize, 4096) + 64,
                                           largestGuessedReadAhead);
    readAhead_ = std::min(readAhead_, largestCodableFrame);
    if (streamLength_ >= 0)
        readAhead_ = std::clamp<std::size_t>(std::size_t(std::max<std::int64_t>(streamLength_ - header_.firstFramePosition, 0)),
                                             64, std::max<std::size_t>(readAhead_, 64));

    if (streamLength_ >= 0 && info.totalSamples != 0 && info.sampleRate > 0)
        bitRate = averageBitRate(streamLength_ - header_.firstFramePosition, double(info.totalSamples) / info.sampleRate);
    framePosition_ = header_.firstFramePosition;
    decoder_.setLeftJustified(true);
}

void FlacReader::rewind()
{
    framePosition_ = header_.firstFramePosition;
    nextSample_ = 0;
    frameSampleCount_ = 0;
    atEnd_ = false;
    positionFromHeader_ = false;
    resyncPending_ = false;
    holeStart_ = holeEnd_ = 0;
}

std::size_t FlacReader::ensureBuffered(std::int64_t p, std::size_t n)
{
    if (streamLength_ >= 0) {
        if (p >= streamLength_)
            return 0;
        n = std::min<std::size_t>(n, std::size_t(streamLength_ - p));
    }
    const std::int64_t bufferEnd = bufferPosition_ + std::int64_t(bufferCount_);
    if (p >= bufferPosition_ && p + std::int64_t(n) <= bufferEnd)
        return n;
    if (buffer_.size() < std::max(n, minimumBuffer))
        buffer_.resize(std::max(n, minimumBuffer));
    std::size_t keep = 0;
    if (p >= bufferPosition_ && p < bufferEnd) {
        keep = std::size_t(bufferEnd - p);
        std::memmove(buffer_.data(), buffer_.data() + (p - bufferPosition_), keep);
    }
    bufferPosition_ = p;
    bufferCount_ = keep;
    if (stream_->setPosition(p + std::int64_t(keep))) {
        const std::int64_t got = stream_->read(buffer_.data() + keep, std::int64_t(buffer_.size() - keep));
        bufferCount_ += std::size_t(std::max<std::int64_t>(got, 0));
    }
    return std::min(n, bufferCount_);
}

FlacReader::Found FlacReader::syncSearch(std::int64_t from, std::int64_t to)
{
    const FlacStreamInfo& info = header_.streamInfo;
    const std::uint32_t nominal = info.minBlockSize == info.maxBlockSize ? info.maxBlockSize : 0;
    FlacFrameHeader candidate;
    for (std::int64_t c = from; c + 16 < to;) {
        const std::size_t n = ensureBuffered(c, searchWindow);
        if (n < 16)
            break;
        const std::uint8_t* window = bufferAt(c);
        for (std::size_t i = 0; i + 17 <= n; ++i) {
            if (!isSyncStart(window + i) || !FlacFrameDecoder::parseHeader(window + i, n - i, info, candidate))
                continue;
            if (nominal != 0)
                return {true, c + std::int64_t(i),
                        std::int64_t(candidate.codedNumber * (candidate.variableBlocking ? 1 : nominal))};
            if (candidate.variableBlocking)
                return {true, c + std::int64_t(i), std::int64_t(candidate.codedNumber)};
        }
        c += std::int64_t(n) - 15;
    }
    return {};
}

void FlacReader::takeFrame(bool silent, bool expectedKnown, std::int64_t expected)
{
    const FlacStreamInfo& info = header_.streamInfo;
    const FlacFrameHeader& h = decoder_.header();
    const std::uint32_t blockSize = h.blockSize;
    const std::uint32_t nominal = info.minBlockSize == info.maxBlockSize ? info.maxBlockSize : blockSize;
    std::int64_t first = nextSample_;
    if (positionFromHeader_ && (h.variableBlocking || nominal > 0))
        first = std::int64_t(h.codedNumber * (h.variableBlocking ? 1 : nominal));
    frameFirstSample_ = first;
    positionFromHeader_ = false;
    holeStart_ = holeEnd_ = 0;
    if (expectedKnown && first > expected) {
        holeStart_ = expected;
        holeEnd_ = first;
    }
    std::uint32_t count = blockSize;
    const auto total = std::int64_t(info.totalSamples);
    if (total != 0 && first + blockSize > total)
        count = first >= total ? 0 : std::uint32_t(total - first);
    // The decoder stores the samples left-justified; its buffers change places with the frame's.
    for (std::uint32_t c = 0; c < info.channels; ++c) {
        auto& samples = channelSamples_[c];
        if (silent) {
            if (samples.size() < count)
                samples.resize(count);
            std::fill_n(samples.data(), count, 0);
            continue;
        }
        decoder_.swapOutput(c, samples);
    }
    frameSampleCount_ = count;
    frameStart_ = framePosition_;
    frameSilent_ = silent;
    framePosition_ += h.frameLength;
    nextSample_ = first + blockSize;
}

bool FlacReader::nextFrame()
{
    if (atEnd_)
        return false;
    const FlacStreamInfo& info = header_.streamInfo;
    if (info.totalSamples != 0 && nextSample_ >= std::int64_t(info.totalSamples)) {
        atEnd_ = true;
        return false;
    }
    const bool expectedKnown = !positionFromHeader_;
    const std::int64_t expected = nextSample_;
    bool searched = false;
    for (int attempt = 0; attempt < frameAttempts; ++attempt) {
        std::size_t window = readAhead_;
        auto outcome = FlacFrameDecoder::invalid;
        const bool mustSearch = std::exchange(resyncPending_, false);
        for (int tryIndex = 0; tryIndex < windowDoublings && !mustSearch; ++tryIndex) {
            const std::size_t n = ensureBuffered(framePosition_, window);
            if (n == 0) {
                atEnd_ = true;
                return false;
            }
            outcome = decoder_.decodeFrame(bufferAt(framePosition_), n);
            if (outcome != FlacFrameDecoder::needMoreBytes)
                break;
            if (n < window || (streamLength_ >= 0 && framePosition_ + std::int64_t(n) >= streamLength_))
                break;
            window *= 2;
        }
        // A damaged frame in its place reads as silence; one reached by searching may be a false sync, and
        // the search goes on (the samples it held become part of the hole).
        if (outcome == FlacFrameDecoder::decoded || (outcome == FlacFrameDecoder::damaged && !searched)) {
            const std::int64_t start = framePosition_;
            takeFrame(outcome == FlacFrameDecoder::damaged, expectedKnown, expected);
            if (outcome == FlacFrameDecoder::damaged) {
                // Damage in the body can move where its decoding ended, past the start of the next frame:
                // that frame is found again by its sync code, searched for from here on.
                framePosition_ = start;
                resyncPending_ = true;
            }
            return frameSampleCount_ > 0;
        }
        const std::int64_t limit = streamLength_ >= 0 ? streamLength_ : framePosition_ + searchWithoutLength;
        const Found found = syncSearch(framePosition_ + 1, limit);
        if (!found.found) {
            atEnd_ = true;
            return false;
        }
        framePosition_ = found.position;
        // The frame found carries its own number: later samples keep their places after a lost frame.
        nextSample_ = found.firstSample;
        positionFromHeader_ = true;
        searched = true;
    }
    atEnd_ = true;
    return false;
}

void FlacReader::seekToSample(std::int64_t t)
{
    atEnd_ = false;
    const FlacStreamInfo& info = header_.streamInfo;
    std::int64_t lowSample = 0;
    std::int64_t lowPosition = header_.firstFramePosition;
    const auto& points = header_.seekPoints;
    if (!points.empty() && std::uint64_t(t) >= points.front().sampleNumber) {
        for (const auto& point : points) {
            if (point.sampleNumber > std::uint64_t(t))
                break;
            lowSample = std::int64_t(point.sampleNumber);
            lowPosition = header_.firstFramePosition + std::int64_t(point.byteOffset);
        }
    }
    if (streamLength_ >= 0 && info.totalSamples != 0) {
        // The fraction is taken between the samples known at both ends of the byte range: against the total
        // alone, every probe after the first would land near the low end and the range would shrink by a
        // twentieth per probe.
        std::int64_t high = streamLength_;
        std::int64_t highSample = std::int64_t(info.totalSamples);
        for (int probe = 0; probe < interpolationProbes && high - lowPosition > std::int64_t(2 * readAhead_ + 4096); ++probe) {
            const double divisor = highSample <= lowSample ? 1.0 : double(highSample - lowSample);
            const double x = std::clamp(double(t - lowSample) / divisor, 0.05, 0.95);
            const auto position = lowPosition + std::int64_t(x * double(high - lowPosition));
            const Found found = syncSearch(position, high);
            if (found.found && found.firstSample <= t) {
                lowSample = found.firstSample;
                lowPosition = found.position;
            } else {
                high = position;
                if (found.found && found.firstSample < highSample)
                    highSample = found.firstSample;
            }
        }
    }
    framePosition_ = lowPosition;
    nextSample_ = lowSample;
    frameSampleCount_ = 0;
    positionFromHeader_ = lowPosition != header_.firstFramePosition;
    holeStart_ = holeEnd_ = 0;
    resyncPending_ = false;
}

std::int64_t FlacReader::readInt(std::int32_t* const* channels, std::int64_t start, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const FlacStreamInfo& info = header_.streamInfo;
    const std::int64_t farAhead = 4 * std::int64_t(std::max<std::uint32_t>(info.maxBlockSize, 4096));
    std::int64_t done = 0;
    std::int64_t lastSeek = -1;
    bool rewound = false;
    int stepsBack = 0;
    bool steppedBack = false;
    const auto inFrame = [&](std::int64_t h) {
        return frameSampleCount_ > 0 && h >= frameFirstSample_ && h < frameFirstSample_ + frameSampleCount_;
    };
    const auto inHole = [&](std::int64_t h) { return frameSampleCount_ > 0 && h >= holeStart_ && h < holeEnd_; };
    while (done < count) {
        const std::int64_t h = start + done;
        if (inFrame(h) || inHole(h)) {
            const bool hole = !inFrame(h);
            const std::int64_t end = hole ? holeEnd_ : frameFirstSample_ + frameSampleCount_;
            const std::int64_t m = std::min(end - h, count - done);
            for (std::uint32_t c = 0; c < info.channels; ++c) {
                if (channels[c] == nullptr)
                    continue;
                if (hole)
                    std::fill_n(channels[c] + done, m, 0);
                else
                    std::memcpy(channels[c] + done, channelSamples_[c].data() + (h - frameFirstSample_),
                                std::size_t(m) * sizeof(std::int32_t));
            }
            done += m;
            continue;
        }
        if (atEnd_ && frameSampleCount_ > 0 && h >= nextSample_ && h >= frameFirstSample_ + frameSampleCount_)
            break;
        bool sought = std::exchange(steppedBack, false);
        if (h != lastSeek && (h < nextSample_ || h >= nextSample_ + farAhead)) {
            seekToSample(h);
            lastSeek = h;
            sought = positionFromHeader_;
        }
        const std::int64_t landing = framePosition_;
        const std::int64_t landingSample = nextSample_;
        const bool decoded = nextFrame();
        // A seek lands on a frame found by its sync code. Unless that frame decodes cleanly where it was found
        // and holds the sample, the pass from the first frame may read this part differently (a damaged frame
        // right after a good one reads as silence in its place; one found by searching is stepped over), and
        // the same range would read differently depending on the reads before it. From a frame that does
        // decode cleanly, decoding forward reads as that pass does: the seek steps back a frame at a time to
        // find one, and decodes from the first frame when there is none near.
        if (sought && (!decoded || frameSilent_ || frameStart_ != landing || h < frameFirstSample_)) {
            if (stepsBack < maxStepsBack && landingSample > 0) {
                ++stepsBack;
                seekToSample(landingSample - 1);
                steppedBack = positionFromHeader_;
                continue;
            }
            if (rewound)
                break;
            rewind();
            rewound = true;
            continue;
        }
        if (!decoded)
            break;
        if (h >= frameFirstSample_ || inHole(h))
            continue;
        // Decoding forward passed the sample: decode forward from the first frame, once.
        if (rewound)
            break;
        rewind();
        rewound = true;
    }
    return done;
}

Result<std::unique_ptr<FlacReader>> openFlacReader(std::unique_ptr<InputStream> stream)
{
    using OpenResult = Result<std::unique_ptr<FlacReader>>;
    if (!stream)
        return OpenResult::failure("FLAC: no stream");
    auto header = parseFlacStream(*stream);
    if (!header)
        return OpenResult::failure(header.error());
    auto reader = std::make_unique<FlacReader>(std::move(stream), header.take());
    // A total the frames could not hold (a header with nothing after it claiming 2^36 samples) is not
    // believed: the frames are counted instead.
    if (reader->streamLength_ >= 0
        && reader->lengthInFrames > mostSamplesIn(reader->streamLength_ - reader->header_.firstFramePosition,
                                                  reader->header_.streamInfo)) {
        reader->header_.streamInfo.totalSamples = 0;
        reader->lengthInFrames = 0;
    }
    if (reader->lengthInFrames == 0) {
        std::int64_t length = 0;
        while (reader->nextFrame())
            length = reader->frameFirstSample() + reader->frameSampleCount();
        reader->rewind();
        reader->lengthInFrames = length;
    }
    return OpenResult::success(std::move(reader));
}

} // namespace pelorin
