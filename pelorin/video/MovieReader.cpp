/*
 * Answers requests for the picture or the YUV planes at a time in a movie by steering one FFmpeg
 * decoder that reads forward. A request is clamped to the movie, then met by the frame already
 * held, by decoding on, or by a seek that retries from ever earlier starts; picture requests can
 * also be met from frames kept during a step back. Decoding runs one frame ahead, since only the
 * next frame's time tells how long the current one lasts. Position, caches and counters are plain
 * members without a lock, so calls on one reader must not overlap.
 */
#include "pelorin/video/MovieReader.h"

#include "pelorin/core/File.h"
#include "pelorin/core/Logger.h"
#include "pelorin/video/FrameConverters.h"
#include "pelorin/video/Mp4Fragments.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"
#include "pelorin/platform/ffmpeg/VideoDecoder.h"
#include "pelorin/platform/core/SystemQueries.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

// Requests a hair past a frame's time still get that frame, so that n / rate computed in floating point
// lands on frame n.
constexpr double kEpsilon = 1.0e-4;
// A forward jump longer than this seeks instead of decoding through.
constexpr double kFarJump = 2.0;
// Upper bound for one reader: with two usable cores open asks for 2 threads, with sixteen for 4.
constexpr int kDecoderThreads = 4;

// The count goes by path and lives outside the reader, because a failed open destroys the reader
// and with it a member counter such as readErrors_.
bool shouldLogFailure(const std::string& path)
{
    return shouldLogRepeated("video open:" + path, MovieReader::kLoggedFailuresPerPath, 0);
}

using Clock = std::chrono::steady_clock;
// Adds to the total rather than setting it, so the value sums up over calls until statsText resets
// it.
void addElapsedMs(double& total, Clock::time_point since)
{
    total += std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

std::string nameOf(const std::string& path) { return std::string(File::nameOfPath(path)); }

// Only 0 and 2 have a text of their own; 1 and every other value read as BT.709.
const char* matrixText(int matrix)
{
    return matrix == 0 ? ", BT.601" : matrix == 2 ? ", BT.2020" : ", BT.709";
}

} // namespace

MovieReader::MovieReader() = default;
MovieReader::~MovieReader() = default;

const char* MovieReader::modeText() const { return rgbMode_ ? "RGB32 (video processor)" : "software NV12"; }

std::unique_ptr<MovieReader> MovieReader::open(const std::string& path, std::string& error)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<MovieReader> reader(new MovieReader());
    reader->displayName_ = nameOf(path);
    static std::once_flag noDevice;
    std::call_once(noDevice, [] {
        Logger::writeToLog(
            "VideoReader(FFmpeg): no hardware video decoder: software decoding");
    });
    reader->path_ = path;
    reader->threads_ = std::clamp(platform::usableCoreCount(), 1, kDecoderThreads);
    reader->decoder_ = ffmpeg::VideoDecoder::open(path, reader->threads_, error);
    if (!reader->decoder_) {
        if (!ffmpeg::isAvailable()) {
            static std::once_flag unavailable;
            std::call_once(unavailable, [] {
                Logger::writeToLog("VideoReader(FFmpeg): no movie decoding: " + ffmpeg::loadFailure());
            });
        } else if (shouldLogFailure(path))
            Logger::writeToLog("VideoReader(FFmpeg): open '" + reader->displayName_ + "' (" + reader->modeText() +
                               ") failed: " + error);
        return nullptr;
    }
    const auto& facts = reader->decoder_->facts();
    reader->rgbMode_ = !facts.nv12Capable;
    reader->quarterTurns_ = facts.quarterTurns;
    reader->matrix = facts.matrix;
    reader->fullRange = facts.fullRange;
    // The same test that yuvFrameAt makes before it gives planes; the two have to change together.
    reader->givesPlanes = !reader->rgbMode_ && reader->quarterTurns_ == 0;
    // One or three quarter turns lay the frame on its side: coded 1920x1080 with quarterTurns 1 is
    // reported as 1080x1920, while the log line below keeps the coded size.
    const bool swap = (facts.quarterTurns & 1) != 0;
    reader->width = swap ? facts.codedHeight : facts.codedWidth;
    reader->height = swap ? facts.codedWidth : facts.codedHeight;
    reader->hasAudio = facts.hasAudio;
    reader->codec = facts.codec;
    reader->frameRate = snapFrameRate(facts.frameRate);
    // Without a usable rate a frame is taken to last 1/30 s. The value must stay above zero, since
    // clampRequest, the held test and the kept frames all measure with it.
    reader->frameDuration_ = reader->frameRate > 0.0 ? 1.0 / reader->frameRate : 1.0 / 30.0;
    reader->duration = facts.duration;
    // The negated comparison treats NaN as unknown too, like zero and negative values. If the
    // fragments give nothing either, opening fails, because clampRequest would refuse every time
    // in a movie of zero length.
    if (!(reader->duration > 0.0)) {
        reader->duration = video_detail::fragmentedMp4DurationOfFile(File(path));
        Logger::writeToLog(fmt::format("VideoReader(FFmpeg): '{}' reports no duration; from MP4 fragments: {:f} s",
                                       reader->displayName_, reader->duration));
    }
    if (!(reader->duration > 0.0)) {
        error = "Unknown video duration";
        return nullptr;
    }
    Logger::writeToLog(fmt::format("VideoReader(FFmpeg): opened '{}' {} {}x{} {:f} fps {:f} s, rotation {}, audio {}, {}{}{}",
                                   reader->displayName_, reader->codec, facts.codedWidth, facts.codedHeight,
                                   reader->frameRate, reader->duration, reader->quarterTurns_ * 90,
                                   reader->hasAudio ? "yes" : "no", reader->modeText(),
                                   reader->rgbMode_ ? "" : matrixText(facts.matrix),
                                   !reader->rgbMode_ && facts.fullRange ? " full range" : ""));
    return reader;
}

// Moves forward until the current frame is the last one at or before target. Each read leaves a
// frame pending, and it becomes current if it is not after target or if there is no current frame
// yet. The first frame after a seek is therefore accepted even when it is late, which
// seekAndDecode checks for. With frames at 0, 0.04 and 0.08 s and target 0.05, the first two are
// promoted and 0.08 stays pending. At the end of the stream the last frame is the answer.
bool MovieReader::decodeUpTo(double target)
{
    for (;;) {
        if (nextPending_) {
            if (haveCurrent_ && nextTime_ > target)
                return true;
            // The current frame is about to be replaced, so this is the last moment to convert it.
            // At most 26 pictures are kept, which bounds the memory.
            if (keepFrom_ >= 0.0 && haveCurrent_ && keepFrom_ <= currentTime_ + kEpsilon && kept_.size() <= 25) {
                Image image = convertCurrent(keepSize_);
                if (image.isValid())
                    kept_.emplace_back(currentTime_, std::move(image));
            }
            const auto released = Clock::now();
            decoder_->promote();
            addElapsedMs(stats_.releaseMs, released);
            haveCurrent_ = true;
            currentTime_ = nextTime_;
            // convertCurrent compares only sizes, so a picture left here would be shown for the
            // new frame.
            currentImage_ = Image();
            nextPending_ = false;
            continue;
        }
        if (exhausted_)
            return haveCurrent_;
        // Asked before each read, so that giving up waits for one frame at most. interruptedNow_
        // tells seekAndDecode that this false means given up, not a bad landing.
        if (interrupted()) {
            interruptedNow_ = true;
            return false;
        }
        std::string error;
        double time = 0.0;
        started_ = true;
        const auto reading = Clock::now();
        const auto read = decoder_->readFrame(time, error);
        addElapsedMs(stats_.decoderMs, reading);
        if (read == ffmpeg::VideoDecoder::Read::frame) {
            // The exchange runs first, so the flag is spent on the first frame of a newly opened
            // decoder whether or not its time is stored. A seek clears the flag beforehand, so a
            // landing point cannot pass for the start of the movie.
            if (std::exchange(freshDecoder_, false) && firstFrameTime_ < 0.0)
                firstFrameTime_ = time;
            readUpTo_ = time;
            // Reading again after a seek back gives earlier times, so the maximum is what counts;
            // it becomes the cut if the file ends short.
            latestDecoded_ = std::max(latestDecoded_, time);
            if (decodedTotal_++ == 0)
                Logger::writeToLog(fmt::format("VideoReader(FFmpeg): '{}' first frame at {:f} s ({})", displayName_, time,
                                               modeText()));
            ++stats_.decoded;
            nextPending_ = true;
            nextTime_ = time;
            continue;
        }
        // An error ends reading just as the end of the stream does. The next round of the loop
        // then returns with whatever frame is current, and no more is read until forgetPosition
        // clears the flag.
        exhausted_ = true;
        if (read == ffmpeg::VideoDecoder::Read::error && ++readErrors_ <= kLoggedFailuresPerPath)
            Logger::writeToLog("VideoReader(FFmpeg): '" + displayName_ + "' ReadSample failed (" + error + ")");
        // However the decoder ended (the last packet, cut in two, may fail to decode), a file that holds less
        // than its index names has no more frames to give.
        if (cutAt_ < 0.0 && latestDecoded_ >= 0.0 && decoder_->endedShort()) {
            // Set only once. With the last frame at 12 s and 25 frames a second, isPastTheCut
            // holds from 12.04 s on.
            cutAt_ = latestDecoded_;
            Logger::writeToLog(fmt::format("VideoReader(FFmpeg): '{}' is cut short: no frames after {:f} s of {:f} s",
                                           displayName_, cutAt_, duration));
        }
    }
}

// Turns and scales the decoder's current frame, unless the cached picture already has the size
// asked for. Only one size is cached, so requests that alternate between two sizes convert every
// time. A failed conversion leaves an invalid picture, which the size test does not accept, so the
// next call tries again.
Image MovieReader::convertCurrent(const Size& size)
{
    if (currentImage_.isValid() && currentImage_.getWidth() == size.width && currentImage_.getHeight() == size.height)
        return currentImage_;
    ++stats_.converted;
    const auto start = Clock::now();
    const auto& facts = decoder_->facts();
    ffmpeg::VideoDecoder::Yuv420 planes;
    const bool yuv = !rgbMode_ && decoder_->currentYuv420(planes);
    // Both times run from the same start, so convertMs includes planesMs here and the two must not
    // be added up.
    addElapsedMs(stats_.planesMs, start);
    if (yuv && planes.interleaved) {
        currentImage_ = video_detail::imageFromNV12(planes.luma, planes.lumaStride, planes.u, planes.uStride,
                                                    planes.width, planes.height, size.width, size.height,
                                                    quarterTurns_, video_detail::YuvMatrix(facts.matrix),
                                                    facts.fullRange);
    } else if (yuv) {
        // The decoder's own planes, read in place rather than interleaved first.
        currentImage_ = video_detail::imageFromYuv420(planes.luma, planes.lumaStride, planes.u, planes.uStride,
                                                      planes.v, planes.vStride, planes.width, planes.height,
                                                      size.width, size.height, quarterTurns_,
                                                      video_detail::YuvMatrix(facts.matrix), facts.fullRange);
    } else {
        // Taken in RGB mode, and also when the decoder cannot give this frame's planes. The rows
        // are packed at four bytes a pixel, hence the stride of w * 4.
        std::vector<std::uint8_t> bgra;
        int w = 0, h = 0;
        currentImage_ = decoder_->currentBgra(bgra, w, h)
                            ? video_detail::imageFromBGRA(bgra.data(), w, h, std::int64_t(w) * 4, size.width,
                                                          size.height, quarterTurns_)
                            : Image();
    }
    addElapsedMs(stats_.convertMs, start);
    return currentImage_;
}

// Must run before the decoder is moved: a pending frame left over would be promoted as if it came
// from the new place. What has been learnt about the file (firstFrameTime_, latestDecoded_,
// cutAt_) and the kept pictures stay.
void MovieReader::forgetPosition()
{
    haveCurrent_ = false;
    nextPending_ = false;
    exhausted_ = false;
    currentImage_ = Image();
}

bool MovieReader::seekTo(double seconds, double target)
{
    const auto start = Clock::now();
    const bool found = seekAndDecode(seconds, target);
    addElapsedMs(stats_.seekMs, start);
    return found;
}

bool MovieReader::seekAndDecode(double seconds, double target)
{
    ++stats_.seeks;
    // Containers without an index (MPEG-TS) may land after the key frame that the target needs, and the
    // decoder then gives nothing or a later frame: start earlier, then from the start, at last reopened.
    // Even a seek to the start may land late there, so a frame after the target is taken only when it is
    // the first frame of the movie.
    for (const double back : {0.0, 1.0, 3.0, 7.0, seconds}) {
        // For 20 s the starts tried are 20, 19, 17, 13 and 0. For 5 s they are 5, 4, 2 and 0,
        // where the fourth is clamped to 0 and ends the loop.
        const double from = std::max(0.0, seconds - back);
        forgetPosition();
        std::string error;
        freshDecoder_ = false;
        readUpTo_ = -1.0;
        status_ = "seek";
        if (decoder_->seek(from, error)) {
            // A frame after the target passes only when the seek went to 0 and a fresh decoder has
            // already shown where the movie begins. While firstFrameTime_ is unknown, such a
            // landing leads on to the reopening, which finds it out.
            if (decodeUpTo(target) && (currentTime_ <= target || (from <= 0.0 && firstFrameTime_ >= 0.0 &&
                                                                  currentTime_ <= firstFrameTime_ + kEpsilon)))
                return true;
            // Given up on: not a landing too late, so no earlier start is tried.
            if (interruptedNow_)
                return false;
        } else if (++readErrors_ <= kLoggedFailuresPerPath) {
            Logger::writeToLog("VideoReader(FFmpeg): '" + displayName_ + "' seek failed: " + error);
        }
        if (from <= 0.0)
            break;
    }
    forgetPosition();
    std::string error;
    // Opened before the old decoder is given up, so decoder_ is never left null. If this fails,
    // exhausted_ keeps decodeUpTo from reading the old one until a later seek clears it.
    auto reopened = ffmpeg::VideoDecoder::open(path_, threads_, error);
    if (!reopened) {
        if (++readErrors_ <= kLoggedFailuresPerPath)
            Logger::writeToLog("VideoReader(FFmpeg): '" + displayName_ + "' reopen failed: " + error);
        exhausted_ = true;
        return false;
    }
    decoder_ = std::move(reopened);
    freshDecoder_ = true;
    readUpTo_ = -1.0;
    status_ = "reopen + decode from start";
    // Reading begins at the start of the movie, so a first frame after the target is accepted
    // without a further check.
    return decodeUpTo(target);
}

bool MovieReader::clampRequest(double& seconds)
{
    // The last frame stays on screen for one frame duration past the end.
    if (seconds >= duration && seconds < duration + frameDuration_)
        seconds = std::max(0.0, duration - frameDuration_ / 2);
    // The negated comparison refuses NaN as well. In a 10 s movie at 25 frames a second, 10.03 is
    // served as 9.98, while 10.05 and -0.01 are refused.
    if (!(seconds >= 0.0) || seconds >= duration) {
        if (++outOfRange_ <= kLoggedFailuresPerPath)
            Logger::writeToLog(fmt::format("VideoReader(FFmpeg): '{}' frame at {:f} s outside 0..{:f} s", displayName_,
                                           seconds, duration));
        return false;
    }
    return true;
}

// Chooses between held, reading on and seeking by the same conditions as serve, but neither uses
// nor fills the kept pictures. Both work on the same decoder position, so calls for planes and for
// pictures can follow each other.
bool MovieReader::moveTo(double seconds)
{
    const double target = seconds + kEpsilon;
    // A pending frame's real time tells how long the current one lasts, which suits uneven
    // spacing. Without one, as at the end of the stream, the nominal frame duration has to do.
    const bool held = haveCurrent_ && currentTime_ <= target &&
                      (nextPending_ ? nextTime_ > target : currentTime_ + frameDuration_ > seconds);
    status_ = held ? "held" : "continue";
    if (held)
        return true;
    const bool fresh = !started_ && seconds < kFarJump;
    const bool ahead = haveCurrent_ && !exhausted_ && currentTime_ <= target && seconds < currentTime_ + kFarJump;
    if (!fresh && !ahead) {
        kept_.clear();
        // Aims one frame early, so that a landing slightly late can still be at or before the
        // wanted frame.
        return seekTo(std::max(0.0, seconds - frameDuration_), target);
    }
    return decodeUpTo(target) && haveCurrent_;
}

std::shared_ptr<const YuvFrame> MovieReader::yuvFrameAt(double seconds)
{
    if (rgbMode_ || quarterTurns_ != 0 || !clampRequest(seconds) || isPastTheCut(seconds))
        return {};
    ++stats_.requests;
    interruptedNow_ = false;
    lastRequest_ = seconds;
    // The cut is tested again after moving, because this very decoding may have found it.
    if (!moveTo(seconds) || isPastTheCut(seconds))
        return {};
    const auto start = Clock::now();
    ffmpeg::VideoDecoder::Yuv420 planes;
    if (!decoder_->currentYuv420(planes))
        return {};
    auto frame = std::make_shared<YuvFrame>();
    const auto& facts = decoder_->facts();
    frame->width = planes.width;
    frame->height = planes.height;
    frame->matrix = facts.matrix;
    frame->fullRange = facts.fullRange;
    // Planar 4:2:0 is handed on in the decoder's own buffers, held: the encoder reads them where they lie.
    if (!planes.interleaved && planes.lumaStride > 0 && planes.uStride > 0 && planes.vStride > 0
        && (frame->holder = decoder_->holdCurrent())) {
        frame->planes[0] = planes.luma;
        frame->planes[1] = planes.u;
        frame->planes[2] = planes.v;
        frame->strides[0] = planes.lumaStride;
        frame->strides[1] = planes.uStride;
        frame->strides[2] = planes.vStride;
        ++stats_.handedOn;
        addElapsedMs(stats_.convertMs, start);
        return frame;
    }
    // Reached for interleaved chroma, for strides that are not positive and when the decoder
    // cannot hold its frame. packInBytes takes no size, so width and height have to be set before
    // it.
    ++stats_.converted;
    frame->packInBytes();
    const std::size_t w = std::size_t(planes.width), cw = std::size_t(frame->chromaWidth());
    const int ch = frame->chromaHeight();
    auto* out = const_cast<std::uint8_t*>(frame->planes[0]);
    // Copied row by row, because the source stride may be wider than the picture or negative, and
    // need not match the frame's own.
    for (int y = 0; y < planes.height; ++y, out += frame->strides[0])
        std::memcpy(out, planes.luma + y * planes.lumaStride, w);
    auto* cb = const_cast<std::uint8_t*>(frame->planes[1]);
    auto* cr = const_cast<std::uint8_t*>(frame->planes[2]);
    for (int y = 0; y < ch; ++y, cb += frame->strides[1], cr += frame->strides[2]) {
        const std::uint8_t* u = planes.u + y * planes.uStride;
        const std::uint8_t* v = planes.v + y * planes.vStride;
        // Interleaved chroma alternates the two components, so every second byte is taken: u0 v0
        // u1 v1 becomes u0 u1 in one plane and v0 v1 in the other.
        if (planes.interleaved) {
            for (std::size_t x = 0; x < cw; ++x) {
                cb[x] = u[2 * x];
                cr[x] = v[2 * x];
            }
        } else {
            std::memcpy(cb, u, cw);
            std::memcpy(cr, v, cw);
        }
    }
    addElapsedMs(stats_.convertMs, start);
    return frame;
}

Image MovieReader::serve(double seconds, std::int32_t maxWidth, std::int32_t maxHeight)
{
    if (!clampRequest(seconds) || isPastTheCut(seconds))
        return {};
    ++stats_.requests;
    interruptedNow_ = false;
    // Read before lastRequest_ is overwritten, since the step-back test below compares the two.
    const double previous = lastRequest_;
    lastRequest_ = seconds;
    const double target = seconds + kEpsilon;
    const Size size = fitSize(maxWidth, maxHeight);

    const bool held = haveCurrent_ && currentTime_ <= target &&
                      (nextPending_ ? nextTime_ > target : currentTime_ + frameDuration_ > seconds);
    status_ = held ? "held" : "continue";
    // Serving a kept picture leaves the decoder where it stands, so a run of steps back costs one
    // seek. Pictures of another size are of no use and are passed over.
    if (!held && keepSize_ == size)
        for (const auto& [time, image] : kept_)
            if (time <= target && seconds < time + frameDuration_ - kEpsilon) {
                ++stats_.keptServed;
                return image;
            }

    // Right after opening the decoder stands at the start, so a target near it is reached by reading on.
    const bool fresh = !started_ && seconds < kFarJump;
    // With the current frame at 10 s, a request for 11.9 s reads through and one for 12.5 s seeks.
    // Once the stream has ended nothing more can be read, so only a seek leads on.
    const bool ahead = haveCurrent_ && !exhausted_ && currentTime_ <= target && seconds < currentTime_ + kFarJump;
    if (!held && !fresh && !ahead) {
        kept_.clear();
        keepFrom_ = -1.0;
        // A step of a few frames back at a moderate size: keep what is decoded on the way for the next steps.
        if (keepAllowed_ && previous >= 0.0 && seconds < previous && previous - seconds <= 4 * frameDuration_ &&
            std::int64_t(size.width) * size.height <= 1280 * 720) {
            // At 25 frames a second, a step from 10 s back to 9.96 s keeps the frames decoded from
            // 9.0 s on.
            keepFrom_ = seconds - 24 * frameDuration_;
            keepSize_ = size;
        }
        const bool found = seekTo(std::max(0.0, seconds - frameDuration_), target);
        // Keeping ends with this seek; otherwise forward playback would convert frames it only
        // passes.
        keepFrom_ = -1.0;
        return found && !isPastTheCut(seconds) ? convertCurrent(size) : Image();
    }
    // The first frame after opening or a seek may lie a little after the target; it is still the one shown.
    if (!held && (!decodeUpTo(target) || isPastTheCut(seconds)))
        return {};
    return haveCurrent_ ? convertCurrent(size) : Image();
}

Image MovieReader::frameAt(double seconds, std::int32_t maxWidth, std::int32_t maxHeight)
{
    const auto start = Clock::now();
    // Noted before serve changes them, so that the slow-frame line can tell where the request
    // began.
    const int decodedBefore = decodedTotal_;
    const double had = haveCurrent_ ? currentTime_ : -1.0;
    const double readBefore = readUpTo_;
    Image image = serve(seconds, maxWidth, maxHeight);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    stats_.frameAtMs += elapsed;
    // Requests over a quarter of a second are logged, at most 20 for one reader.
    if (elapsed > 250.0 && ++slowFrames_ <= 20)
        Logger::writeToLog(fmt::format("VideoReader(FFmpeg): '{}' slow frame at {:f} s: {} ms, {}, decoded {} frames (had "
                                       "{:f} s, read up to {:f} s, now {:f} s, {})",
                                       displayName_, seconds, std::llround(elapsed), status_,
                                       decodedTotal_ - decodedBefore, had, readBefore,
                                       haveCurrent_ ? currentTime_ : -1.0, modeText()));
    return image;
}

// Pictures kept earlier may still be served here, and a seek still drops them; only the filling is
// switched off.
Image MovieReader::frameAtExact(double seconds, std::int32_t maxWidth, std::int32_t maxHeight)
{
    // A one-off request never starts keeping frames.
    keepAllowed_ = false;
    Image image = frameAt(seconds, maxWidth, maxHeight);
    keepAllowed_ = true;
    return image;
}

// Taking the counters also resets them. Requests for planes count among the requests, but their
// time is not in the frameAt figure.
std::string MovieReader::statsText()
{
    const Stats s = std::exchange(stats_, Stats{});
    if (s.requests == 0)
        return {};
    // Planes are read from the decoder's frame where a hardware reader would lock its surface; nothing
    // here is scaled on or held by a GPU.
    return fmt::format("{} requests ({:.1f} ms in frameAt), decoded {}, seeks {} ({:.1f} ms), decoder {:.1f} ms, "
                       "convert {:.1f} ms (surface lock {:.1f} ms, scaled on GPU 0), kept frames served {}, "
                       "releasing frames {:.1f} ms, converted {} (GPU surfaces 0), handed on {} ({})",
                       s.requests, s.frameAtMs, s.decoded, s.seeks, s.seekMs, s.decoderMs, s.convertMs, s.planesMs,
                       s.keptServed, s.releaseMs, s.converted, s.handedOn, modeText());
}

} // namespace pelorin
