/*
 * Takes one export from its settings to a single outcome message. start() freezes the sequence,
 * writes any caption file to a temporary sibling and launches a worker thread that renders a movie
 * or frames. An exception or a failed thread start ends in FinishStep, which decides the outcome,
 * queues the callback on the message loop and then opens the latch. The busy and cancelled flags
 * are held by shared pointers, so the worker and queued callbacks can outlive the call. The
 * destructor cancels, joins and waits on the latch, in that order.
 */
#include "export/ExportJob.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "base/Log.h"
#include "export/ExportRun.h"
#include "media/MediaPool.h"
#include "model/io/CaptionFiles.h"
#include "model/io/Translate.h"
#include "pelorin/core/Logger.h"
#include "pelorin/core/MessageLoop.h"
#include "render/UnreadableSource.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace lirvo {

namespace export_detail {

namespace {
std::atomic<bool> threadStartsFail{false};
} // namespace

void failThreadStartsForTesting(bool fail) { threadStartsFail = fail; }

std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FinishLatch::open()
{
    const std::lock_guard guard(mutex_);
    done_ = true;
    opened_.notify_all();
}

void FinishLatch::wait()
{
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return done_; });
}

void FinishStep::operator()(std::string message)
{
    if (ran)
        return; // an error thrown after the end was already told
    ran = true;
    // An empty message means the render succeeded, and only then is the caption file moved into
    // place. If it cannot be, the message is filled before the outcome is chosen, so the export no
    // longer counts as finished.
    if (message.empty() && sidecar != nullptr && !(sidecar->written && sidecar->temp.replaceTarget()))
        message = trFormat("Could not write file: {}", sidecar->temp.getTarget().getPath());
    // The worker may still hold the run for a while after this; an unused sibling goes now.
    sidecar.reset();
    const double elapsed = static_cast<double>(steadyNanoseconds() - startNanoseconds) / 1e9;
    // Success is tested first: a cancel that comes after the render has ended well still reports
    // finished, while an error after a cancel reports cancelled.
    const ExportOutcome outcome = message.empty()                          ? ExportOutcome::finished
                                  : cancelled != nullptr && cancelled->load() ? ExportOutcome::cancelled
                                                                              : ExportOutcome::failed;
    const char* status = outcome == ExportOutcome::finished    ? "finished"
                         : outcome == ExportOutcome::cancelled ? "cancelled"
                                                               : "FAILED";
    logMessage("Export {} after {:.1f} s{}{}", status, elapsed, message.empty() ? "" : ": ", message);
    // The callback holds its own copies, so it does not need the job to exist. Busy is cleared
    // before `done` runs, so `done` may start the next export.
    pelorin::MessageLoop::instance().callAsync([done = done, busy = busy, outcome, message = std::move(message)] {
        busy->store(false);
        if (done)
            done(outcome, message);
    });
    // Opened after the message is queued, so whoever waits knows it is in the queue, though
    // perhaps not delivered.
    if (latch != nullptr)
        latch->open();
}

void ExportRun::waitForSound() const
{
    std::vector<std::int32_t> ids;
    const auto collect = [&ids](const Sequence& s) {
        for (const Track& track : s.audio)
            for (const Clip& clip : track.clips)
                if (clip.media != 0)
                    ids.push_back(clip.media);
    };
    collect(*sequence);
    if (sequences != nullptr)
        for (const auto& [id, nested] : *sequences)
            collect(nested);
    // An id listed twice costs little, as its second wait is normally over at once, and a cancel
    // ends the remaining waits.
    for (const std::int32_t id : ids)
        while (media.isDecodingAudio(id) && !isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void ExportRun::report(double fraction, std::string text) const
{
    pelorin::MessageLoop::instance().callAsync([progress = progress, fraction, text = std::move(text)] {
        if (progress)
            progress(fraction, text);
    });
}

} // namespace export_detail

namespace {

// The caption file of an output: its extension replaced by ".srt", or ".srt" added.
pelorin::File sidecarPathFor(const std::string& output)
{
    std::filesystem::path path(output);
    path.replace_extension(".srt");
    return pelorin::File(path.string());
}

} // namespace

ExportJob::ExportJob(MediaPool& media)
    : media_(media), cancelled_(std::make_shared<std::atomic<bool>>(false)),
      busy_(std::make_shared<std::atomic<bool>>(false))
{
}

ExportJob::~ExportJob()
{
    // The flag comes first so the worker can stop early. Joining is not enough, as the movie
    // writer's thread may still be encoding; the latch covers that, and it is also opened when the
    // worker could not be started.
    cancelled_->store(true);
    if (worker_.joinable())
        worker_.join();
    if (latch_ != nullptr)
        latch_->wait();
}

std::shared_ptr<const Sequence> exportSnapshot(const Sequence& sequence, const ExportSettings& settings)
{
    auto copy = std::make_shared<Sequence>(sequence);
    // Only the visibility changes; the captions stay in the copy, since the sidecar is written
    // from them.
    if (settings.captions != std::int32_t(CaptionsMode::burn_in))
        copy->captionsVisible = false;
    return copy;
}

void ExportJob::start(const Sequence& sequence, std::shared_ptr<const mix::SequenceMap> sequences,
                      ExportSettings settings, Progress progress, Done done)
{
    if (busy_->load())
        return;
    std::shared_ptr<const Sequence> copy = exportSnapshot(sequence, settings);
    start(std::move(copy), std::move(sequences), std::move(settings), std::move(progress), std::move(done));
}

void ExportJob::start(std::shared_ptr<const Sequence> sequence, std::shared_ptr<const mix::SequenceMap> sequences,
                      ExportSettings settings, Progress progress, Done done)
{
    using namespace export_detail;
    if (busy_->load() || sequence == nullptr)
        return;
    if (settings.captions != std::int32_t(CaptionsMode::burn_in) && sequence->captionsVisible)
        sequence = exportSnapshot(*sequence, settings);
    // The flag is shared with the export before, whose outcome is already decided once busy is
    // false.
    cancelled_->store(false);
    busy_->store(true);

    std::shared_ptr<Sidecar> sidecar;
    if (settings.captions == std::int32_t(CaptionsMode::sidecar) && !sequence->captions.empty()) {
        sidecar = std::make_shared<Sidecar>(sidecarPathFor(settings.path));
        // The negative offset makes times count from the first exported frame: with startFrame
        // 120, a caption at frame 150 lands at 30.
        const std::string text = captionsToSrt(sequence->captions, sequence->fps, -settings.startFrame);
        sidecar->written = sidecar->temp.write(text.data(), text.size());
    }

    logMessage("Export start: {} -> '{}' {}x{} frames {}..{}", exportFormatName(settings.format),
               pelorin::File(settings.path).getFileName(), settings.width, settings.height, settings.startFrame,
               settings.endFrame);

    latch_ = std::make_shared<FinishLatch>();
    FinishStep finish{std::move(done), busy_, steadyNanoseconds(), std::move(sidecar), latch_, cancelled_};
    // The worker before may have sent its final message and not returned yet, and assigning to a
    // joinable std::thread terminates the program.
    if (worker_.joinable())
        worker_.join();

    const bool movie = isMovieFormat(settings.format);
    auto run = std::make_shared<ExportRun>(ExportRun{std::move(settings), std::move(progress), std::move(sequence), media_,
                                                     std::move(sequences), cancelled_, std::move(finish)});
    try {
        if (threadStartsFail)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        worker_ = pelorin::startThread([run, movie] {
            // Whatever the render throws ends this export, not the program.
            try {
                movie ? runMovieExport(run) : runFrameExport(run);
            } catch (const UnreadableSource& unreadable) {
                run->finish(unreadable.what()); // names the file and the frame: nothing to add
            } catch (const std::exception& error) {
                pelorin::logCaughtException("Export");
                run->finish(trFormat("Error: {}", error.what()));
            } catch (...) {
                pelorin::logCaughtException("Export");
                run->finish(tr("Error"));
            }
        });
    } catch (const std::system_error& error) {
        // No worker exists, so the export is ended from here; that gets busy cleared and lets the
        // destructor's wait return.
        run->finish(trFormat("Could not start the export: {}", error.what()));
    }
}

} // namespace lirvo
