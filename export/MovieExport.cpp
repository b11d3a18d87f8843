#include "base/Log.h"
#include "base/ProcessQueries.h"
#include "export/ExportRun.h"
#include "export/ParallelRenderer.h"
#include "export/PassThrough.h"
#include "audio/Mixdown.h"
#include "model/io/Translate.h"
#include "pelorin/core/Random.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/core/ResidentPages.h"
#include "pelorin/platform/core/SystemQueries.h"
#include "render/UnreadableSource.h"
#include "render/gpu/AnyCompositor.h"

#include <cmath>

namespace lirvo::export_detail {

namespace {

// Every source must be read: a frame that cannot be decoded fails the export instead of going out black.
constexpr FrameRequest kExportRequest{1, 1, 0, 1};
// Folder names drawn before giving up on a temporary folder where every name seems taken.
constexpr int kFolderAttempts = 16;
// The sound is mixed into a file of its own before the pictures: its failure is the movie's, not a WAV's.
constexpr const char* kMovieSoundFailure = "Writing the movie's sound failed: {}";

// A folder of the owner's alone in the temporary folder, holding the movie's mixed sound; the sound and
// the folder go when this does, whichever way the export ends.
class MixFolder {
public:
    static std::unique_ptr<MixFolder> create(std::string& error)
    {
        std::string parent = process::temporaryFolder();
        if (parent.empty())
            parent = "/tmp";
        int failure = 0;
        for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
            const std::string path =
                pelorin::File(parent).getChild(fmt::format("lirvo-export-{:016x}", pelorin::Random::forThisThread().next())).getPath();
            failure = pelorin::platform::makeFolder(path, true);
            if (failure == 0)
                return std::unique_ptr<MixFolder>(new MixFolder(path));
            if (!pelorin::platform::errorIsAlreadyExists(failure))
                break;
        }
        error = "cannot create a temporary folder in " + parent + ": " + pelorin::platform::errorText(failure);
        return nullptr;
    }
    ~MixFolder()
    {
        pelorin::platform::removeNonFolder(soundPath);
        pelorin::platform::removeFolder(folder_);
    }
    MixFolder(const MixFolder&) = delete;
    MixFolder& operator=(const MixFolder&) = delete;

    std::string soundPath;

private:
    explicit MixFolder(std::string folder) : folder_(std::move(folder))
    {
        soundPath = pelorin::File(folder_).getChild(fmt::format("lirvo-mix-{}.wav", steadyNanoseconds())).getPath();
    }

    std::string folder_;
};

// What the encoder thread's callbacks share. The done callback lets go of the compositors and the mix
// folder before it ends the export, so nothing of the export touches the media pool after that.
struct MovieState {
    std::shared_ptr<ExportRun> run;
    std::unique_ptr<AnyCompositor> compositor;    // the GPU's, which draws one frame at a time
    std::unique_ptr<ParallelRenderer> parallel;   // else the CPU's, on several threads
    // Where the format takes planes and no worker decodes them: none where it takes only composited pictures.
    std::unique_ptr<PassThrough> passThrough;
    std::unique_ptr<MixFolder> mix;
    std::int64_t passedThrough = 0;
    // Why a frame could not be drawn from its source: the export's whole message, which the writer's
    // own words around it would only bury. The renderer's thread writes it before the done call reads it.
    std::string unreadable;
};

std::string finalText(const std::string& result) { return result == mix::kCancelledWord ? tr("Cancelled") : result; }

} // namespace

pelorin::RenderedMovieOptions movieOptionsFor(const ExportSettings& settings, const Sequence& sequence)
{
    const auto format = static_cast<ExportFormat>(settings.format);
    pelorin::RenderedMovieOptions options;
    options.container = format == ExportFormat::h264_mp4 || format == ExportFormat::hevc_mp4 ? 1 : 0;
    options.soundMode = settings.audio ? 1 : 2;
    options.codec = 0;
    if (format == ExportFormat::hevc_mp4 || format == ExportFormat::hevc10_mov)
        options.codec = 1;
    else if (format == ExportFormat::prores_422)
        options.codec = 2;
    else if (format == ExportFormat::prores_4444)
        options.codec = 3;
    const bool prores = options.codec >= 2;
    const std::int32_t transfer = sequence.colour == Sequence::Colour::hlg ? 1 : sequence.colour == Sequence::Colour::pq ? 2 : 0;
    options.bitDepth = 8;
    options.hdrTransfer = 0;
    if (format == ExportFormat::hevc10_mov) {
        options.bitDepth = 10;
        options.hdrTransfer = transfer;
    } else if (sequence.colour != Sequence::Colour::sdr) {
        options.bitDepth = 10;
        options.hdrTransfer = transfer;
        if (!prores)
            options.codec = 1;
    } else if (prores && sequence.highPrecision) {
        options.bitDepth = 10;
    }
    options.videoBitRate = settings.videoBitrate;
    options.audioBitRate = settings.audioBitrate;
    return options;
}

void runMovieExport(const std::shared_ptr<ExportRun>& run)
{
    const ExportSettings& s = run->settings;
    // What the program freed before (the start-up checks, imports) goes back before the frames need room.
    pelorin::platform::returnFreedMemoryPromptly();
    auto state = std::make_shared<MovieState>();
    state->run = run;
    if (s.audio) {
        std::string error;
        state->mix = MixFolder::create(error);
        if (state->mix == nullptr) {
            run->finish(trFormat(kMovieSoundFailure, error));
            return;
        }
        run->report(0.0, tr("Mixing audio..."));
        run->waitForSound();
        const std::string result = mix::mixdownToWav(*run->sequence, run->media, s.startFrame, s.endFrame,
                                                     state->mix->soundPath, run->sequences.get(), run->cancelled.get(),
                                                     {}, s.lufs, s.peakCeiling, kMovieSoundFailure);
        if (!result.empty()) {
            state->mix.reset();
            run->finish(finalText(result));
            return;
        }
    }

    pelorin::RenderedMovieOptions options = movieOptionsFor(s, *run->sequence);
    const std::int64_t total = std::max<std::int64_t>(s.endFrame - s.startFrame, 1);
    options.progress = [run, total](double x) {
        run->report(x, trFormat("Frame {} / {}", std::llround(x * static_cast<double>(total)), total));
    };
    options.cancelled = [cancelled = run->cancelled] { return cancelled->load(); };

    const double fps = run->sequence->fps;
    const double duration = static_cast<double>(s.endFrame - s.startFrame) / fps;
    state->compositor = std::make_unique<AnyCompositor>(run->media, s.useGpu);
    state->compositor->setSequences(run->sequences);
    const bool passes = PassThrough::suits(s, *run->sequence);
    if (state->compositor->usesGpu()) {
        logMessage("Export: GPU compositor");
    } else {
        state->compositor.reset();
        ParallelRenderer::Job job;
        job.sequence = run->sequence;
        job.sequences = run->sequences;
        job.firstFrame = s.startFrame;
        job.count = total;
        job.width = s.width;
        job.height = s.height;
        const pelorin::VideoReader::Size source =
            ParallelRenderer::largestMovie(*run->sequence, run->sequences.get(), run->media);
        job.workers = ParallelRenderer::workersFor(pelorin::platform::usableCoreCount(), s.width, s.height,
                                                   source.width, source.height);
        job.request = kExportRequest;
        job.cancelled = run->cancelled;
        // The workers decode the frames that pass through too, from the readers the compositing uses.
        if (passes)
            job.passes = [&media = run->media, sequence = run->sequence, s](std::int64_t frame) {
                return untouchedClipAt(*sequence, frame, media, s);
            };
        state->parallel = std::make_unique<ParallelRenderer>(run->media, std::move(job));
        // The threads decode the frames that pass through too: how many they composited is said at the end.
        logMessage("Export: CPU compositor on {} threads", state->parallel->workerCount());
    }
    if (passes) {
        if (state->parallel == nullptr || state->parallel->workerCount() == 0)
            state->passThrough = std::make_unique<PassThrough>(run->media, run->sequence, s);
        options.planes = [state](std::int64_t index, double) -> std::shared_ptr<const pelorin::YuvFrame> {
            std::shared_ptr<const pelorin::YuvFrame> planes;
            if (state->passThrough != nullptr)
                planes = state->passThrough->planesAt(state->run->settings.startFrame + index);
            else if (state->parallel != nullptr)
                planes = state->parallel->planesAt(index);
            if (planes)
                ++state->passedThrough;
            return planes;
        };
    }
    const std::string soundPath = s.audio ? state->mix->soundPath : std::string();

    auto render = [state](std::int64_t index, double) {
        const ExportSettings& settings = state->run->settings;
        try {
            if (state->parallel != nullptr)
                return state->parallel->take(index);
            if (state->compositor == nullptr)
                return pelorin::Image();
            return state->compositor->render(*state->run->sequence, settings.startFrame + index, settings.width,
                                             settings.height, kExportRequest);
        } catch (const UnreadableSource& unreadable) {
            state->unreadable = unreadable.what();
            throw;
        }
    };
    auto done = [state](std::string result) {
        if (PassThrough::suits(state->run->settings, *state->run->sequence))
            logMessage("Export: {} of {} frames passed through without compositing", state->passedThrough,
                       state->run->settings.endFrame - state->run->settings.startFrame);
        if (state->parallel != nullptr) {
            logMessage("Export: {} frames composited on {} threads", state->parallel->composited(),
                       state->parallel->workerCount());
            logMessage("Export: {} source pictures decoded once for the compositing threads, {} by a compositor itself",
                       state->parallel->decodedAhead(), state->parallel->decodedByCompositors());
        }
        state->passThrough.reset();
        state->parallel.reset();
        state->compositor.reset();
        state->mix.reset();
        state->run->finish(state->unreadable.empty() ? finalText(result) : state->unreadable);
    };
    pelorin::writeRenderedMovie(s.width, s.height, fps, duration, std::move(render), soundPath, s.path,
                                std::move(options), std::move(done));
}

} // namespace lirvo::export_detail
