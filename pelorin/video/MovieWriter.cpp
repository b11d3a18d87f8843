/*
 * Encodes a movie on a thread of its own and reports through a completion, whose empty text means
 * success. The request is checked and adjusted on the calling thread, then packed into a job for
 * the encoder thread, which has frames rendered through a callback, writes a temporary file and
 * puts it in the target's place. Refusals and a failed thread start are reported before the call
 * returns, later outcomes from the encoder thread. The renderer and callbacks are used after the
 * call has returned, so what they refer to must live until the completion.
 */
#include "pelorin/video/MovieWriter.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "pelorin/core/File.h"
#include "pelorin/core/Logger.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"
#include "pelorin/platform/ffmpeg/MovieEncoder.h"
#include "pelorin/platform/core/LargeBuffers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace pelorin {
namespace {

using EncoderBufferSource = std::function<bool(std::int64_t, double, VideoFrame&)>;

// Atomic because it may be set on one thread while a movie is started on another.
std::atomic<bool> threadStartsFail{false};

// Loads the libraries once and says so in the log once.
bool loadFfmpeg()
{
    // The initializer of a local static runs once even when threads arrive together, and its
    // result stays: libraries missing at the first call count as missing until the program ends.
    static const bool loaded = [] {
        if (!ffmpeg::isAvailable()) {
            Logger::writeToLog("MovieWriter: " + ffmpeg::loadFailure() + ": no export");
            return false;
        }
        Logger::writeToLog("MovieWriter: FFmpeg " + ffmpeg::versionText() + ", H.264 " +
                           (ffmpeg::hasEncoderNamed("libx264") ? "libx264" : "other") + ", HEVC " +
                           (ffmpeg::hasEncoderNamed("libx265") ? "libx265" : "other"));
        return true;
    }();
    return loaded;
}

// Owns what the encoder thread needs after the starting call has returned. startEncoder fills it
// by position, so the order of the members and of that list must agree.
struct EncodeJob {
    std::int32_t width = 2;
    std::int32_t height = 2;
    double frameRate = 30.0;
    double duration = 0.0;
    MovieFrameRenderer renderer;
    std::string soundPath;
    std::string outputPath;
    RenderedMovieOptions options;
    MovieCompletion completion;
};

// The movie goes into the target's temporary sibling, so that a failed or cancelled run leaves what
// was at the path before.
std::string encodeInto(const EncodeJob& job, TempFile& temp)
{
    // Creating the sibling exclusively claims its name against other writes to the same path.
    errno = 0;
    if (!temp.write(nullptr, 0)) {
        // A failure that left errno at zero is reported as EIO. FFmpeg writes system errors as
        // negated errno values, hence the minus.
        const int reason = errno != 0 ? errno : EIO;
        return "Cannot write " + job.outputPath + ": " + ffmpeg::errorText(-reason);
    }
    ffmpeg::EncoderRequest request;
    request.width = job.width;
    request.height = job.height;
    request.frameRate = job.frameRate;
    request.duration = job.duration;
    request.soundPath = job.soundPath;
    request.outputPath = job.outputPath;
    request.writePath = temp.getFile().getPath();
    request.container = job.options.container;
    request.soundMode = job.options.soundMode;
    request.codec = job.options.codec;
    request.videoBitRate = job.options.videoBitRate;
    request.bitDepth = job.options.bitDepth;
    request.hdrTransfer = job.options.hdrTransfer;
    request.audioBitRate = job.options.audioBitRate;
    request.progress = job.options.progress;
    request.cancelled = job.options.cancelled;
    request.log = [](const std::string& line) { Logger::writeToLog(line); };
    // Holds the job by reference, which works because encoderThread keeps the job until encodeInto
    // has returned. Planes are tried first; a null frame falls through to the renderer for the
    // same index, and an invalid image leaves the picture untouched.
    request.render = [&](std::int64_t index, double seconds, ffmpeg::EncoderPicture& picture) {
        if (job.options.planes) {
            if (std::shared_ptr<const YuvFrame> frame = job.options.planes(index, seconds)) {
                picture = {};
                picture.width = frame->width;
                picture.height = frame->height;
                for (int plane = 0; plane < 3; ++plane) {
                    picture.planes[plane] = frame->planes[plane];
                    picture.planeStrides[plane] = frame->strides[plane];
                }
                picture.matrix = frame->matrix;
                picture.fullRange = frame->fullRange;
                // The planes point into the frame's buffers, so the picture has to hold the frame.
                // The move comes last, after the fields have been read.
                picture.keep = std::move(frame);
                return;
            }
        }
        Image image = job.renderer(index, seconds);
        if (!image.isValid())
            return;
        // Pixels of the image's own carry the padding the encoder's converter reads; pixels that live
        // elsewhere are copied into such.
        static_assert(platform::kBufferPadding >= ffmpeg::kLentPadding);
        if (image.getFormat() != Image::ARGB)
            image = image.convertedToFormat(Image::ARGB);
        else if (image.getData()->owner)
            image = image.createCopy();
        // Taken after the conversion or copy, which gives the image other pixels, and before the
        // image is moved from.
        const BitmapData pixels = image.getBitmapData();
        // The handle shares the pixels: the picture holds them while the encoder converts it.
        picture = {pixels.data, pixels.width, pixels.height, pixels.lineStride, std::make_shared<Image>(std::move(image))};
    };
    return ffmpeg::encodeMovie(request);
}

void callCompletion(const MovieCompletion& completion, std::string text)
{
    // An exception that leaves the function of a std::thread ends the program, so it stops here.
    try {
        completion(std::move(text));
    } catch (...) {
        // Nothing on this thread could take it further; the caller's own code threw.
        Logger::writeToLog("MovieWriter: the completion threw");
    }
}

void encoderThread(EncodeJob* raw)
{
    // Takes over the pointer from startEncoder. The completion and the path are taken out of the
    // job, because both are needed after it is let go.
    std::unique_ptr<EncodeJob> job(raw);
    MovieCompletion completion = std::move(job->completion);
    std::string result;
    try {
        const std::string path = job->outputPath;
        TempFile temp{File(path)};
        try {
            result = encodeInto(*job, temp);
        } catch (const std::exception& e) {
            result = std::string("Rendering the movie failed: ") + e.what();
        } catch (...) {
            result = "Rendering the movie failed";
        }
        // The file is closed; what the caller lent (renderer, callbacks) is let go before it hears back.
        job.reset();
        // Only an empty result lets the temporary file replace the target. Either way temp is
        // destroyed before the completion is called.
        if (result.empty() && !temp.replaceTarget())
            result = "Finishing the movie failed: cannot replace " + path;
    } catch (const std::exception& e) {
        result = std::string("Rendering the movie failed: ") + e.what();
    }
    // Matters when creating temp threw and the reset above was not reached; otherwise the pointer
    // is already null and nothing happens.
    job.reset();
    callCompletion(completion, std::move(result));
}

void startEncoder(std::int32_t width, std::int32_t height, double frameRate, double duration,
                  MovieFrameRenderer renderer, EncoderBufferSource /*source*/, std::string soundPath,
                  std::string outputPath, RenderedMovieOptions options, MovieCompletion completion)
{
    if (!loadFfmpeg()) {
        completion("FFmpeg's libraries were not found next to the program");
        return;
    }
    if (!renderer) {
        completion("Encoding into encoder buffers is not supported on this platform");
        return;
    }
    // Mode 2 means no sound, so a path given with it is dropped.
    if (options.soundMode == 2)
        soundPath.clear();
    auto* job = new EncodeJob{width,         height, frameRate, duration, std::move(renderer), std::move(soundPath),
                              std::move(outputPath), std::move(options), std::move(completion)};
    try {
        if (threadStartsFail)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        // Once started, the thread owns the job. It is detached, so the completion is the only
        // sign that it has finished.
        pelorin::startThread([job] { encoderThread(job); }).detach();
    } catch (const std::system_error& e) {
        // The thread never ran, so the job is still ours and the caller must still hear the outcome.
        std::unique_ptr<EncodeJob> back(job);
        MovieCompletion told = std::move(back->completion);
        back.reset();
        told(std::string("Cannot start the movie encoder: ") + e.what());
    }
}

// Rounds odd sizes up and keeps the result within 2 to 8192: 1081 gives 1082, -5 gives 2 and 9000
// gives 8192. The sum is done in 64 bits, as adding 1 to the largest 32-bit value would overflow.
std::int32_t evenSize(std::int32_t value)
{
    std::int64_t size = value;
    if (size % 2 != 0)
        ++size;
    return std::int32_t(std::clamp<std::int64_t>(size < 3 ? 2 : size, 2, 8192));
}

void startRendered(std::int32_t width, std::int32_t height, double frameRate, double duration,
                   MovieFrameRenderer renderer, EncoderBufferSource source, std::string soundPath,
                   std::string outputPath, RenderedMovieOptions options, MovieCompletion completion)
{
    // Calling an empty std::function throws, so a missing completion becomes one that does nothing
    // and the code below need not check.
    if (!completion)
        completion = [](std::string) {};
    if (!isMovieWriterAvailable()) {
        completion("Encoding video is not supported on this platform yet");
        return;
    }
    // The negated comparison refuses a NaN duration too. An unusable frame rate is replaced by 30
    // below, but a duration has no such default.
    if (!(duration > 0.0) || (!renderer && !source)) {
        completion("Nothing to write");
        return;
    }
    width = evenSize(width);
    height = evenSize(height);
    // Container 1 is never passed on with sound mode 0. Mode 1 takes its place and needs a sound
    // file just the same.
    if (options.soundMode == 0 && options.container == 1)
        options.soundMode = 1;
    if (options.soundMode != 2 && soundPath.empty()) {
        completion("No audio file for the sound");
        return;
    }
    options.audioBitRate = std::clamp(options.audioBitRate, 32000, 320000);
    if (!(frameRate > 0.0))
        frameRate = 30.0;
    startEncoder(width, height, frameRate, duration, std::move(renderer), std::move(source), std::move(soundPath),
                 std::move(outputPath), std::move(options), std::move(completion));
}

} // namespace

void writeRenderedMovie(std::int32_t width, std::int32_t height, double frameRate, double duration,
                        MovieFrameRenderer renderer, std::string soundPath, std::string outputPath,
                        RenderedMovieOptions options, MovieCompletion completion)
{
    // The completion may still be empty here, since startRendered has not yet replaced it.
    if (!renderer) {
        if (completion)
            completion("Nothing to write");
        return;
    }
    startRendered(width, height, frameRate, duration, std::move(renderer), {}, std::move(soundPath),
                  std::move(outputPath), std::move(options), std::move(completion));
}

// The libraries must be loaded before their encoders are asked about. startRendered requires this
// for every export, so H.264 must be present whatever codec the options name.
bool isMovieWriterAvailable() { return loadFfmpeg() && ffmpeg::hasH264Encoder(); }

namespace movie_detail {
// Applies to every later start until called with false.
void failThreadStartsForTesting(bool fail) { threadStartsFail = fail; }
} // namespace movie_detail

} // namespace pelorin
