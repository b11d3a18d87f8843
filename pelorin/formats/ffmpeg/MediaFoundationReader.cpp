/*
 * Reads the audio of MPEG-4 files and ADTS streams through a block decoder, offering random access
 * by frame. open sniffs the container, starts the decoder, and copies its facts and tags into the
 * reader. readFloat serves requests from one buffered block; readNextSample replaces that block
 * when reading runs on, and a seek restarts it elsewhere. Both methods share the buffer's start
 * and length, the pending seek and the end and failure flags, so these must change together.
 */
#include "pelorin/formats/ffmpeg/MediaFoundationReader.h"

#include "pelorin/core/Utf8.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/StubFormats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace pelorin {

namespace {

using Decoder = ffmpeg::ContainerAudioDecoder;

constexpr std::int64_t sniffBytes = 64;
// Bounds the number of empty blocks in a row, so a decoder that never delivers cannot hang the
// reader.
constexpr int maxEmptyAttempts = 1000;

// Raw ADTS frames rather than an MPEG-4 file. A leading ID3v2 tag cannot start an MPEG-4 file, but
// often starts an AAC stream.
bool isAdtsStream(InputStream& stream)
{
    const std::int64_t start = stream.getPosition();
    std::array<std::uint8_t, sniffBytes> bytes{};
    // A failed read may be negative; it counts as no bytes.
    const auto n = std::size_t(std::max<std::int64_t>(stream.read(bytes.data(), sniffBytes), 0));
    // The decoder is opened on the same stream, so the sniffed bytes must be handed back.
    stream.setPosition(start);
    const std::uint8_t* h = bytes.data();
    if (n >= 12 && formats::isId(h + 4, "ftyp"))
        return false;
    if (n >= 8 && formats::isId(h, "caff") && h[4] == 0 && h[5] == 1)
        return false;
    if (n >= 10 && h[0] == 'I' && h[1] == 'D' && h[2] == '3')
        return true;
    // With "ftyp" and "caff" ruled out above, only the ADTS test can still succeed.
    return looksLikeAudioContainer(h, n, false);
}

// "0x" and eight lower-case hexadecimal digits of the 32-bit code.
std::string codeText(int code)
{
    // Eight digits hold any 32-bit value, so to_chars cannot run out of room.
    char digits[8];
    const auto end = std::to_chars(digits, digits + 8, std::uint32_t(code), 16).ptr;
    const auto written = std::size_t(end - digits);
    // to_chars writes no leading zeros: 31 comes out as "1f" and becomes "0x0000001f".
    return "0x" + std::string(8 - written, '0') + std::string(digits, written);
}

std::string failureText(const Decoder::Failure& failure)
{
    const auto withCode = [&failure](const char* text) { return std::string(text) + codeText(failure.code); };
    switch (failure.step) {
    case Decoder::Step::libraries:
        return withCode("loading the libraries failed ");
    case Decoder::Step::byteStream:
        return withCode("no byte stream ");
    case Decoder::Step::openMedia:
        return withCode("cannot open media ");
    case Decoder::Step::audioStream:
        return withCode("no audio stream ");
    case Decoder::Step::allocation:
        return withCode("frame allocation failed ");
    case Decoder::Step::decoder:
        return withCode("no decoder for this format ");
    case Decoder::Step::outputType:
        return withCode("no output type ");
    case Decoder::Step::output:
        return "unsupported decoder output";
    case Decoder::Step::length:
        // Leaves the switch for the text below, which also covers values outside the enumeration.
        break;
    }
    return "unknown length";
}

const char* codecName(Decoder::Codec codec)
{
    switch (codec) {
    case Decoder::Codec::aac:
        return "AAC";
    case Decoder::Codec::mp3:
        return "MP3";
    case Decoder::Codec::ac3:
        return "AC-3";
    case Decoder::Codec::pcm:
    case Decoder::Codec::pcmFloat:
        return "PCM";
    case Decoder::Codec::flac:
        return "FLAC";
    case Decoder::Codec::alac:
        return "ALAC";
    case Decoder::Codec::other:
        break;
    }
    return "audio";
}

// Container texts are meant to be UTF-8 but come from the file: bad bytes become U+FFFD.
std::string validUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // There is no increment because utf8Decode moves `at` forward past what it decoded.
    for (std::size_t at = 0; at < text.size();)
        appendCodePoint(out, utf8Decode(text, at));
    return out;
}

// A track number as the number alone ("3/12" gives "3"); none for 0.
std::string trackNumber(std::string_view text)
{
    // Without a slash find gives npos, and substr then keeps the whole text.
    text = text.substr(0, text.find('/'));
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only a parsed zero is dropped, so "0/12" gives none. Text that does not start with a digit,
    // such as "A3", is kept as it stands.
    if (error == std::errc() && end != text.data() && number == 0)
        return {};
    return std::string(text);
}

} // namespace

MediaFoundationReader::MediaFoundationReader(std::unique_ptr<InputStream> stream) : stream_(std::move(stream))
{
}

MediaFoundationReader::~MediaFoundationReader() = default;

Result<std::unique_ptr<MediaFoundationReader>> MediaFoundationReader::open(std::unique_ptr<InputStream> stream)
{
    using OpenResult = Result<std::unique_ptr<MediaFoundationReader>>;
    const std::string prefix = "FFmpeg: ";
    if (!stream)
        return OpenResult::failure(prefix + "no stream");
    // Must come before the stream moves into the reader, and it decides both the container passed
    // to the decoder and the format name.
    const bool adts = isAdtsStream(*stream);
    const std::int64_t length = stream->getLength();
    if (length <= 0)
        return OpenResult::failure(prefix + "the stream's length must be known");
    // The reader owns the stream before the decoder opens on it, so the stream object stays in
    // place while the decoder works.
    std::unique_ptr<MediaFoundationReader> reader(new MediaFoundationReader(std::move(stream)));
    Decoder::Failure failure;
    reader->decoder_ =
        Decoder::open(*reader->stream_, adts ? Decoder::Container::adts : Decoder::Container::mpeg4, failure);
    if (!reader->decoder_)
        return OpenResult::failure(prefix + failureText(failure));

    const auto& facts = reader->decoder_->facts();
    reader->formatName = std::string(adts ? "ADTS " : "MPEG-4 ") + codecName(facts.codec);
    reader->sampleRate = facts.sampleRate;
    reader->numChannels = facts.channels;
    // Limited to what the 32-bit field can hold.
    reader->bitRate = std::uint32_t(std::min<std::int64_t>(facts.bitRate, UINT32_MAX));
    const bool lossless = facts.codec == Decoder::Codec::pcm || facts.codec == Decoder::Codec::pcmFloat ||
                          facts.codec == Decoder::Codec::alac || facts.codec == Decoder::Codec::flac;
    reader->lossless = lossless;
    reader->usesFloat = facts.codec == Decoder::Codec::pcmFloat;
    // Lossy codecs have no sample size of their own, so they report 0.
    reader->bitsPerSample = lossless ? std::max(facts.bitsPerSample, 0) : 0;
    // Without a mask from the container, mono gets one speaker bit and stereo two; for more
    // channels the layout stays unknown as 0.
    reader->channelMask = facts.channelMask != 0 ? facts.channelMask
                          : facts.channels == 1  ? 4u
                          : facts.channels == 2  ? 3u
                                                 : 0u;
    reader->lengthInFrames = facts.lengthInFrames;
    // Needs the open decoder, whose facts hold the tags.
    reader->readProperties();
    return OpenResult::success(std::move(reader));
}

void MediaFoundationReader::readProperties()
{
    // The container's names for the common tags, in the order they are stored.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> keys{{
        {"title", "title"},
        {"artist", "artist"},
        {"album", "album"},
        {"genre", "genre"},
        {"track", "tracknumber"},
        {"date", "date"},
        {"comment", "comment"},
        {"copyright", "copyright"},
        {"composer", "composer"},
    }};
    const auto& tags = decoder_->facts().tags;
    for (const auto& [from, to] : keys) {
        // Comparing sizes first avoids lowering the case of keys that cannot match. When a key
        // occurs twice, the first one counts.
        const auto found = std::find_if(tags.begin(), tags.end(), [from = from](const auto& tag) {
            return tag.first.size() == from.size() && toLowerCase(tag.first) == from;
        });
        if (found == tags.end())
            continue;
        const std::string value = validUtf8(to == "tracknumber" ? trackNumber(found->second) : found->second);
        if (!value.empty())
            metadata.set(to, value);
    }
}

// Replaces the buffer with the next block that has frames. False means nothing was delivered, and
// either endOfStream_ or readFailed_ then says why.
bool MediaFoundationReader::readNextSample()
{
    const auto channels = std::size_t(numChannels);
    for (int attempt = 0; attempt < maxEmptyAttempts; ++attempt) {
        Decoder::Block block;
        const auto read = decoder_->next(block);
        if (read == Decoder::Read::error) {
            readFailed_ = true;
            return false;
        }
        if (read == Decoder::Read::end) {
            endOfStream_ = true;
            return false;
        }
        if (block.frames <= 0)
            continue;
        // Where the next block belongs if nothing was lost; computed before bufferFrames_ is
        // overwritten.
        const std::int64_t expected = bufferStart_ + bufferFrames_;
        // Points at the decoder's own planes; nothing is copied unless silence has to be inserted.
        planes_ = block.channels;
        bufferFrames_ = block.frames;
        if (seekPending_) {
            // After a seek the time stamp places the block. It is held at or before the target,
            // because readFloat gives up on a buffer that starts later: target 48000 with a block
            // at 48500 starts at 48000. A block without a usable time counts as frame 0.
            bufferStart_ = block.timed && block.firstFrame > 0 ? std::min(block.firstFrame, seekTarget_) : 0;
            seekPending_ = false;
            return true;
        }
        bufferStart_ = expected;
        // A block the decoder dropped (damaged data) leaves a gap in the time stamps: silence keeps
        // the later samples where seeking finds them. Jumps of more than a second are not believed.
        const std::int64_t gap = block.timed ? block.firstFrame - expected : 0;
        // Small differences are taken as rounding. With 1024-frame blocks at 44100 Hz, a gap of
        // 1024 exceeds 512 and is filled, while 300 or 50000 is ignored, as is a negative gap.
        if (gap > std::max<std::int64_t>(64, block.frames / 2) && gap <= std::int64_t(sampleRate)) {
            const auto total = std::size_t(gap + block.frames);
            // Each plane holds the silence, then the block. With gap and block both 1024, channel
            // c starts at c * 2048 and its samples 1024 later.
            gapBuffer_.assign(total * channels, 0.0f);
            gapPlanes_.resize(channels);
            for (std::size_t c = 0; c < channels; ++c) {
                std::copy_n(block.channels[c], block.frames,
                            gapBuffer_.begin() + std::ptrdiff_t(c * total + std::size_t(gap)));
                gapPlanes_[c] = gapBuffer_.data() + c * total;
            }
            planes_ = gapPlanes_.data();
            bufferFrames_ = std::int64_t(total);
        }
        return true;
    }
    // Too many empty blocks count as a failure, not as the end of the stream.
    readFailed_ = true;
    return false;
}

// Each pass takes one of three ways: copy from the buffer, decode on when the position is exactly
// its end, or seek. The result is the number of frames delivered, which falls short of count at
// the end or on failure.
std::int64_t MediaFoundationReader::readFloat(float* const* destinations, std::int64_t start, std::int64_t count)
{
    if (count <= 0 || start < 0 || numChannels < 1)
        return 0;
    const auto channels = std::size_t(numChannels);
    std::int64_t done = 0;
    while (done < count && !readFailed_) {
        const std::int64_t c = start + done;
        const std::int64_t end = bufferStart_ + bufferFrames_;
        if (bufferStart_ <= c && c < end) {
            // A request may span blocks: with frames 0 to 1023 buffered, 100 frames from 1000 take
            // 24 here and the other 76 after the next block.
            const std::int64_t n = std::min(end - c, count - done);
            // A null destination skips that channel.
            for (std::size_t i = 0; i < channels; ++i)
                if (destinations[i] != nullptr)
                    std::copy_n(planes_[i] + (c - bufferStart_), n, destinations[i] + done);
            done += n;
            continue;
        }
        if (c == end) {
            // Once the end was seen, reading there again stops without asking the decoder.
            if (endOfStream_ || !readNextSample())
                break;
            continue;
        }
        // Anywhere else: back far enough that the decoder has settled when it reaches the start.
        const auto preroll = std::int64_t(std::floor(sampleRate * 0.05));
        ++seeks_;
        // At 48000 Hz the distance is 2400 frames: frame 10000 seeks to 7600, and anything below
        // 2400 seeks to 0.
        if (!decoder_->seek(c < preroll ? 0 : c - preroll)) {
            readFailed_ = true;
            break;
        }
        // An empty buffer at c makes the loop below decode at least one block. The seek flags must
        // be set before it, since the first block uses them to find its place.
        bufferFrames_ = 0;
        bufferStart_ = c;
        endOfStream_ = false;
        seekPending_ = true;
        seekTarget_ = c;
        // Decodes through the preroll, dropping blocks that end at or before c.
        while (bufferStart_ + bufferFrames_ <= c)
            if (!readNextSample())
                break;
        // The end or an error came before c was reached. Stopping here keeps the outer loop from
        // seeking to the same place again.
        if (readFailed_ || c < bufferStart_ || c >= bufferStart_ + bufferFrames_)
            break;
    }
    return done;
}

} // namespace pelorin
