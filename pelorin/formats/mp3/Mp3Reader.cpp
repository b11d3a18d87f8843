/*
 * Decodes MPEG audio to float samples with random access. Opening reads the tags, finds the first
 * frame, takes delay and padding from an information frame and, unless the stream is free-format,
 * indexes the offset of each frame. readFloat then serves requests from per-channel fifos,
 * decoding further frames or restarting the decoder some frames early when the wanted position is
 * out of reach. Stream reads go through one shared window or around it. Decoder positions count
 * everything the decoder puts out, while fifo positions count from the first audible sample,
 * startSkip_ later.
 */
#include "pelorin/formats/mp3/Mp3Reader.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/mp3/Id3Tags.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

namespace {

constexpr std::int64_t windowBytes = 65536;
// At most 2 MiB are searched for a frame, so a large file of another kind is given up early.
constexpr std::int64_t searchLimit = 0x200000;
// Up to 64 KiB of damage or foreign data between frames is bridged; beyond that the index ends.
constexpr std::int64_t maxIndexGap = 0x10000;
constexpr std::int64_t frameReadBytes = 16384;
// Layer III frames may use data from earlier frames and overlap with their output, so a restarted
// decoder needs some frames before its samples are right.
constexpr std::int64_t preRollFrames = 10;
// The decoder's own delay: its output lags the encoder's input by this many samples.
constexpr std::int64_t decoderDelay = 529;
constexpr std::int64_t forwardDecodeFrames = 16;
// Bounds the work of one call on a stretch that yields no samples.
constexpr int maxEmptyAttempts = 64;
constexpr int maxId3Tags = 4;

// Where the next free-format frame of the same stream starts in `bytes` (the frame at offset 0), or
// `count` when none follows within them.
std::int64_t freeFormatFrameLength(const std::uint8_t* bytes, std::int64_t count, const MpegFrameHeader& first)
{
    // Starts behind the frame's own header, which would match itself. A bitrate of zero marks free
    // format.
    MpegFrameHeader next;
    for (std::int64_t i = 4; i + 4 <= count; ++i)
        if (bytes[i] == 0xFF && parseMpegFrameHeader(bytes + i, next) && sameMpegStream(next, first) && next.bitrate == 0)
            return i;
    return count;
}

} // namespace

Mp3Reader::Mp3Reader(std::unique_ptr<InputStream> stream) : stream_(std::move(stream)) {}

Result<std::unique_ptr<Mp3Reader>> Mp3Reader::open(std::unique_ptr<InputStream> stream)
{
    using OpenResult = Result<std::unique_ptr<Mp3Reader>>;
    if (!stream)
        return OpenResult::failure("MP3: no stream");
    std::unique_ptr<Mp3Reader> reader(new Mp3Reader(std::move(stream)));
    auto& r = *reader;

    AudioMetadata tags;
    // Begins where the stream stands, which need not be its start.
    std::int64_t position = r.stream_->getPosition();
    // Files can carry several ID3v2 tags in a row. A size of zero means that no further one
    // follows.
    for (int i = 0; i < maxId3Tags; ++i) {
        const std::int64_t size = readId3v2Tag(*r.stream_, position, tags);
        if (size == 0)
            break;
        position += size;
    }
    const std::int64_t length = r.stream_->getLength();
    if (length >= 0) {
        r.audioEndKnown_ = true;
        // The ID3v1 tag comes off first, since findAudioEnd looks for its footer directly before
        // it. Reading it after the ID3v2 tags lets those win.
        r.audioEnd_ = length - readId3v1Tag(*r.stream_, tags);
        r.findAudioEnd();
    }
    r.windowFill_ = 0;

    MpegFrameHeader header;
    if (!r.findFrame(position, r.firstFramePos_, header))
        return OpenResult::failure("MP3: no MPEG audio frames found");
    r.firstHeader_ = header;
    r.samplesPerFrame_ = header.samplesPerFrame;
    XingInfo xing;
    // The information frame is parsed only when the whole frame could be read.
    if (header.frameBytes > 0 && r.readWindow(r.firstFramePos_, header.frameBytes) == header.frameBytes) {
        xing = parseXingInfo(r.windowAt(r.firstFramePos_), std::size_t(header.frameBytes), header);
        // This frame holds no audio, so it is kept out of the index, the length and the decoding.
        if (xing.found)
            r.firstFramePos_ += header.frameBytes;
    }
    if (header.frameBytes == 0) {
        // A free-format frame's length is where the next header starts; with it the information frame
        // is found as in any other stream, and the decoder, which cannot tell from one frame, is told.
        const auto freeFrameLength = [&r, &header] {
            // A result equal to the available bytes means that no next header was found, and is
            // turned into 0 for an unknown length.
            const auto available = r.readWindow(r.firstFramePos_, frameReadBytes);
            const auto found = freeFormatFrameLength(r.windowAt(r.firstFramePos_), available, header);
            return found < available ? found : 0;
        };
        auto frameLength = freeFrameLength();
        if (frameLength > 0) {
            xing = parseXingInfo(r.windowAt(r.firstFramePos_), std::size_t(frameLength), header);
            if (xing.found) {
                r.firstFramePos_ += frameLength;
                // Measured again from the first audio frame, whose length can differ from that of
                // the information frame by its padding.
                frameLength = freeFrameLength();
            }
        }
        MpegFrameHeader audioHeader;
        // Header and padding are taken off, which leaves the part that stays the same from frame
        // to frame: 1044 bytes with a padding of 1 give 1039.
        if (frameLength > 0 && parseMpegFrameHeader(r.windowAt(r.firstFramePos_), audioHeader))
            r.freeFormatBytes_ = long(frameLength - 4 - audioHeader.padding);
    }

    r.formatName = "MP3";
    r.sampleRate = header.sampleRate;
    r.numChannels = header.channels;
    r.bitsPerSample = 0;
    r.usesFloat = true;
    r.lossless = false;
    r.metadata = std::move(tags);

    std::int64_t frames = 0;
    if (header.frameBytes > 0) {
        r.buildFrameIndex(r.firstFramePos_);
        // The frames actually found give the length, not the count the information frame claims.
        frames = std::int64_t(r.frameOffsets_.size());
    } else {
        // Without an index that count is all there is. When it is zero the length stays 0, which
        // the decoding below treats as unknown.
        frames = xing.frames;
    }
    std::int64_t samples = frames * r.samplesPerFrame_;
    // With a delay of 576, a padding of 1105 and 100 frames of 1152, playback skips 1105 samples
    // and the length is 115200 - 1681 = 113519. The padding counts as at least the decoder delay,
    // since the length would otherwise pass the last decoded sample.
    if (xing.hasDelay) {
        r.startSkip_ = std::uint64_t(xing.delay + decoderDelay);
        samples = std::max<std::int64_t>(0, samples - (xing.delay + std::max<std::int64_t>(xing.padding, decoderDelay)));
        r.metadata.encoderDelay = xing.delay;
        r.metadata.encoderPadding = xing.padding;
    }
    r.lengthInFrames = samples;
    const double duration = r.sampleRate > 0 ? double(samples) / r.sampleRate : 0.0;
    // Averaged over the audio bytes where the length is known, which also suits variable rates.
    // Otherwise the first header's rate in kbit/s has to do.
    if (duration > 0 && r.audioEndKnown_)
        r.bitRate = averageBitRate(r.audioEnd_ - r.firstFramePos_, duration);
    else
        r.bitRate = std::uint32_t(header.bitrate) * 1000;

    r.fifos_.assign(std::size_t(r.numChannels), {});
    // Room for the largest frame, 1152 samples on two channels.
    r.pcm_.assign(2304, 0.0f);
    // Needs the first header, frame index and start skip from above. Its restart is then cleared
    // from the counter, which so counts later seeks alone.
    r.positionFor(0);
    r.restarts_ = 0;
    return OpenResult::success(std::move(reader));
}

void Mp3Reader::findAudioEnd()
{
    // An APEv2 tag, when there is one, sits between the frames and the ID3v1 tag.
    std::uint8_t footer[32];
    if (audioEnd_ < 32 || !readDirect(audioEnd_ - 32, footer, 32) || std::memcmp(footer, "APETAGEX", 8) != 0)
        return;
    // The stored size covers the items and the footer but not the optional header, which the top
    // flag bit announces: 200 with a header makes 232.
    const std::int64_t size = std::int64_t(formats::readLe32(footer + 12))
                            + ((formats::readLe32(footer + 20) & 0x80000000u) != 0 ? 32 : 0);
    // A size larger than what lies before the tag's end cannot be right and is ignored.
    if (size <= audioEnd_)
        audioEnd_ -= size;
}

bool Mp3Reader::readDirect(std::int64_t position, std::uint8_t* destination, std::int64_t count)
{
    // Marks the window as empty, so findFrame has to read it again before it goes on after a
    // failed look here.
    windowFill_ = 0;
    return stream_->setPosition(position) && readExactly(*stream_, destination, count);
}

// Makes up to count bytes at position available through windowAt and returns how many there are,
// cut at the end of the audio. A later call may refill or move the buffer, so pointers into it do
// not outlast that call.
std::int64_t Mp3Reader::readWindow(std::int64_t position, std::int64_t count)
{
    if (position >= audioEnd_ || position < 0)
        return 0;
    count = std::min(count, audioEnd_ - position);
    if (position >= windowStart_ && position + count <= windowStart_ + windowFill_)
        return count;
    // The buffer grows for a large request and is not shrunk again.
    if (std::int64_t(window_.size()) < std::max(count, windowBytes))
        window_.resize(std::size_t(std::max(count, windowBytes)));
    windowFill_ = 0;
    if (!stream_->setPosition(position))
        return 0;
    windowStart_ = position;
    // Fills the whole window and not just the request, so the small reads that follow are served
    // from memory.
    const std::int64_t want = std::min(audioEnd_ - position, std::int64_t(window_.size()));
    // A stream may deliver less than asked, so reading goes on until the window is full or the
    // stream gives nothing.
    while (windowFill_ < want) {
        const auto n = stream_->read(window_.data() + windowFill_, want - windowFill_);
        if (n <= 0)
            break;
        windowFill_ += n;
    }
    return std::min(count, windowFill_);
}

// Finds the first header at or after start that is followed by a matching one a frame length
// later. This keeps chance patterns in tags or damaged data from being taken for a frame.
bool Mp3Reader::findFrame(std::int64_t start, std::int64_t& found, MpegFrameHeader& header)
{
    const std::int64_t limit = std::min(audioEnd_, start + searchLimit);
    if (start + 4 > limit)
        return false;
    std::int64_t position = start;
    for (;;) {
        std::int64_t available = readWindow(position, windowBytes);
        if (available < 4)
            return false;
        for (std::int64_t i = 0; i + 4 <= available; ++i) {
            const std::int64_t candidate = position + i;
            // A frame must start within the search range, whatever the last window holds beyond it.
            if (candidate + 4 > limit)
                return false;
            MpegFrameHeader h;
            if (windowAt(position)[i] != 0xFF || !parseMpegFrameHeader(windowAt(position) + i, h))
                continue;
            // A free-format frame gives no length to check, and a last frame has no room for a
            // header behind it, so both are accepted unconfirmed.
            bool accepted = h.frameBytes == 0 || candidate + h.frameBytes + 4 > audioEnd_;
            if (!accepted) {
                const std::int64_t next = candidate + h.frameBytes;
                std::uint8_t bytes[4];
                MpegFrameHeader following;
                if (next + 4 <= windowStart_ + windowFill_) {
                    std::memcpy(bytes, windowAt(next), 4);
                    accepted = parseMpegFrameHeader(bytes, following) && sameMpegStream(following, h);
                } else {
                    // The next header lies outside the window and is read directly, which keeps
                    // the window from moving away from the search position for each candidate.
                    accepted = readDirect(next, bytes, 4) && parseMpegFrameHeader(bytes, following)
                            && sameMpegStream(following, h);
                    if (!accepted) {
                        // The direct read emptied the window, so it is filled again. It may come
                        // back shorter, and i must still lie within it.
                        available = readWindow(position, windowBytes);
                        if (i + 4 > available)
                            return false;
                    }
                }
            }
            if (accepted) {
                found = candidate;
                header = h;
                return true;
            }
        }
        if (position + available + 1 > limit)
            return false;
        // Keeps three bytes for a header that straddles two windows. With 65536 bytes the last
        // candidate was at 65532, and the next window starts at 65533.
        position += available - 3;
    }
}

// Records one offset for each frame found, so entry k starts at decoder sample k *
// samplesPerFrame_. positionFor relies on this to seek without decoding from the start.
void Mp3Reader::buildFrameIndex(std::int64_t firstFrame)
{
    frameOffsets_.clear();
    std::int64_t position = firstFrame;
    while (position + 4 <= audioEnd_) {
        // Through the window: one small read per frame would cost a call into the stream each.
        if (readWindow(position, 4) < 4)
            break;
        MpegFrameHeader h;
        if (parseMpegFrameHeader(windowAt(position), h) && sameMpegStream(h, firstHeader_) && h.frameBytes > 0) {
            frameOffsets_.push_back(position);
            position += h.frameBytes;
            continue;
        }
        std::int64_t found = 0;
        // The search starts one byte on, as the current position has just failed. A gap that is
        // too wide or a frame of another stream ends the index, and what was found before stays
        // playable.
        if (!findFrame(position + 1, found, h) || found - position > maxIndexGap || !sameMpegStream(h, firstHeader_))
            break;
        position = found;
    }
}

void Mp3Reader::emptyFifos()
{
    for (auto& fifo : fifos_)
        fifo.clear();
    fifoOffset_ = 0;
    fifoCount_ = 0;
}

// Moves the start without erasing; appendSamples removes the used samples later. The clamp lets a
// position before or behind the held range do no harm, and start plus count stays the same.
void Mp3Reader::consumeBefore(std::int64_t frame)
{
    const std::int64_t used = std::clamp<std::int64_t>(frame - fifoStart_, 0, fifoCount_);
    fifoOffset_ += used;
    fifoCount_ -= used;
    fifoStart_ += used;
}

// Restarts the decoder ahead of target. With a skip of 1105 and frames of 1152, target 44100 lies
// in frame 45205 / 1152 = 39, so decoding starts at frame 29, decoder position 33408 and audible
// position 32303.
void Mp3Reader::positionFor(std::int64_t target)
{
    ++restarts_;
    decoder_.reset(long(firstHeader_.sampleRate), firstHeader_.channels, freeFormatBytes_);
    endOfStream_ = false;
    emptyFifos();
    // There is no index to seek with, so a free-format stream is decoded again from its first
    // frame.
    if (firstHeader_.frameBytes == 0) {
        streamPos_ = firstFramePos_;
        decodedPos_ = 0;
        fifoStart_ = 0;
        return;
    }
    std::int64_t k = (target + std::int64_t(startSkip_)) / samplesPerFrame_ - preRollFrames;
    // The upper bound is one past the last frame, so a target behind the end makes the next decode
    // report the end of the stream.
    k = std::clamp<std::int64_t>(k, 0, std::int64_t(frameOffsets_.size()));
    nextFrame_ = std::size_t(k);
    decodedPos_ = k * samplesPerFrame_;
    fifoStart_ = std::max<std::int64_t>(decodedPos_ - std::int64_t(startSkip_), 0);
}

bool Mp3Reader::decodeNextFrame()
{
    if (endOfStream_)
        return false;
    return firstHeader_.frameBytes > 0 ? decodeIndexedFrame() : decodeUnindexedFrame();
}

bool Mp3Reader::decodeIndexedFrame()
{
    if (nextFrame_ >= frameOffsets_.size()) {
        endOfStream_ = true;
        return false;
    }
    const std::int64_t position = frameOffsets_[nextFrame_];
    const std::int64_t available = readWindow(position, frameReadBytes);
    int samples = 0;
    MpegFrameHeader h;
    // The channel count has to match because appendSamples takes the samples apart by the number
    // of fifos. A frame that differs is replaced by silence.
    if (available >= 4 && parseMpegFrameHeader(windowAt(position), h) && h.channels == numChannels) {
        // A last frame cut off by the end of the audio is handed over with the bytes there are.
        const auto bytes = std::size_t(std::min<std::int64_t>(available, h.frameBytes));
        samples = decoder_.decodeFrame(windowAt(position), bytes, pcm_.data(), pcm_.size());
    }
    // Anything but a whole frame of samples counts as a frame of silence, so the timeline never shifts.
    appendSamples(samples == samplesPerFrame_ ? pcm_.data() : nullptr, samplesPerFrame_, decodedPos_);
    decodedPos_ += samplesPerFrame_;
    ++nextFrame_;
    return true;
}

bool Mp3Reader::decodeUnindexedFrame()
{
    for (int attempt = 0; attempt < maxEmptyAttempts; ++attempt) {
        const std::int64_t available = readWindow(streamPos_, frameReadBytes);
        if (available < 4)
            break;
        const std::uint8_t* bytes = windowAt(streamPos_);
        std::int64_t skipped = 0;
        MpegFrameHeader h;
        // Steps over bytes until a header of this stream appears.
        while (skipped + 4 <= available
               && !(bytes[skipped] == 0xFF && parseMpegFrameHeader(bytes + skipped, h) && sameMpegStream(h, firstHeader_)))
            ++skipped;
        // The step of at least one byte guarantees progress.
        if (skipped + 4 > available) {
            // No frame starts here: step over the bytes, keeping three in case a header straddles them.
            streamPos_ += std::max<std::int64_t>(available - 3, 1);
            continue;
        }
        const std::int64_t rest = available - skipped;
        // A free-format frame runs to the next matching header, or takes all that is left when
        // none follows.
        const std::int64_t frameLength =
            h.frameBytes > 0 ? std::min<std::int64_t>(h.frameBytes, rest) : freeFormatFrameLength(bytes + skipped, rest, h);
        const int samples = decoder_.decodeFrame(bytes + skipped, std::size_t(frameLength), pcm_.data(), pcm_.size());
        streamPos_ += skipped + frameLength;
        // A frame without samples is passed over and takes no time on the timeline. The loop then
        // tries the next one, up to the attempt limit.
        if (samples > 0) {
            appendSamples(pcm_.data(), samples, decodedPos_);
            decodedPos_ += samples;
            return true;
        }
    }
    endOfStream_ = true;
    return false;
}

// Puts decoded samples on the audible timeline. With a skip of 1105, a first frame of 1152 starts
// at -1105, so 1105 samples are dropped and 47 are kept from position 0.
void Mp3Reader::appendSamples(const float* source, std::int64_t count, std::int64_t decoderPosition)
{
    std::int64_t r = decoderPosition - std::int64_t(startSkip_);
    std::int64_t dropped = 0;
    if (r < 0) {
        dropped = std::min(-r, count);
        r = 0;
    }
    count -= dropped;
    // Cuts the padding off the end. A length of 0 is unknown and cuts nothing.
    if (lengthInFrames > 0 && lengthInFrames - r <= count)
        count = std::max<std::int64_t>(lengthInFrames - r, 0);
    if (count < 1)
        return;
    // An empty fifo takes its start from the new samples. Otherwise they have to follow directly
    // on those held, as frames decoded in order do.
    if (fifoCount_ == 0) {
        emptyFifos();
        fifoStart_ = r;
    }
    const std::size_t stride = fifos_.size();
    for (std::size_t c = 0; c < stride; ++c) {
        auto& fifo = fifos_[c];
        // Samples already read are removed here, once per frame. The offset is common to the
        // channels, so it is reset after the loop.
        fifo.erase(fifo.begin(), fifo.begin() + fifoOffset_);
        const std::size_t at = fifo.size();
        fifo.resize(at + std::size_t(count));
        float* out = fifo.data() + at;
        // A null source stands for silence of the same length.
        if (source == nullptr) {
            std::fill(out, out + count, 0.0f);
            continue;
        }
        // The source is interleaved, so dropped counts sample frames and is multiplied by the
        // channel count.
        const float* in = source + std::size_t(dropped) * stride + c;
        for (std::int64_t j = 0; j < count; ++j)
            out[j] = in[std::size_t(j) * stride];
    }
    fifoOffset_ = 0;
    fifoCount_ += count;
}

// Returns how many frames were delivered, which is fewer than asked at the end of the stream. Each
// turn of the loop copies what the fifos hold or decodes until they hold the next position.
std::int64_t Mp3Reader::readFloat(float* const* channels, std::int64_t start, std::int64_t count)
{
    if (count <= 0 || start < 0)
        return 0;
    const auto holds = [this](std::int64_t e) { return fifoCount_ > 0 && fifoStart_ <= e && e < fifoStart_ + fifoCount_; };
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t e = start + done;
        if (lengthInFrames > 0 && e >= lengthInFrames)
            return done;
        if (holds(e)) {
            const std::int64_t m = std::min(fifoStart_ + fifoCount_ - e, count - done);
            const std::int64_t from = fifoOffset_ + (e - fifoStart_);
            // A null channel pointer is skipped, but its samples are used up along with the
            // others.
            for (std::size_t c = 0; c < fifos_.size(); ++c)
                if (channels[c] != nullptr)
                    std::memcpy(channels[c] + done, fifos_[c].data() + from, std::size_t(m) * sizeof(float));
            consumeBefore(e + m);
            done += m;
            continue;
        }
        // With empty fifos the next sample to be decoded is the reference; otherwise it is the
        // range held. Positions before the range need a restart, because used samples are not
        // kept.
        std::int64_t lo = std::max<std::int64_t>(decodedPos_ - std::int64_t(startSkip_), 0);
        std::int64_t hi = lo;
        if (fifoCount_ > 0) {
            lo = fifoStart_;
            hi = fifoStart_ + fifoCount_;
        }
        // Reading on by fewer than 16 frames decodes through instead of seeking.
        if (e < lo || e >= hi + forwardDecodeFrames * samplesPerFrame_)
            positionFor(e);
        while (!holds(e)) {
            // What is held ends before the wanted position, so it is thrown away. Pre-roll frames
            // and passages decoded through thus do not pile up.
            if (fifoCount_ > 0 && e >= fifoStart_ + fifoCount_)
                emptyFifos();
            // The stream ended before the wanted position, so the frames copied so far are the
            // result.
            if (!decodeNextFrame())
                return done;
        }
    }
    return done;
}

} // namespace pelorin
