#pragma once

// What one export's worker works on: private to the export job and its two workers.

#include "export/ExportJob.h"
#include "pelorin/core/File.h"
#include "pelorin/video/MovieWriter.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace lirvo::export_detail {

// Set once the finish step of an export has run, so that the job's destructor can wait for it.
struct FinishLatch {
    void open();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool done_ = false;
};

// The caption file beside the output, written to a sibling at the start and moved into place only when
// the export succeeds.
struct Sidecar {
    explicit Sidecar(const pelorin::File& target) : temp(target) {}
    pelorin::TempFile temp;
    bool written = false;
};

// Ends an export once: logs, moves a caption file into place or removes its sibling, and queues the done
// call, so that when the job reads idle nothing of the export is left on disk.
struct FinishStep {
    ExportJob::Done done;
    std::shared_ptr<std::atomic<bool>> busy;
    std::int64_t startNanoseconds = 0;
    std::shared_ptr<Sidecar> sidecar; // null when none was asked for
    std::shared_ptr<FinishLatch> latch;
    // Set when the export was asked to stop: an end without success is then a cancellation.
    std::shared_ptr<const std::atomic<bool>> cancelled;
    bool ran = false; // the worker's thread alone calls it

    void operator()(std::string message);
};

struct ExportRun {
    ExportSettings settings;
    ExportJob::Progress progress;
    std::shared_ptr<const Sequence> sequence;
    MediaPool& media;
    std::shared_ptr<const mix::SequenceMap> sequences;
    std::shared_ptr<std::atomic<bool>> cancelled;
    FinishStep finish;

    // Queues the progress call on the message thread.
    void report(double fraction, std::string text) const;
    // Waits until the media pool has decoded the sound of every clip the mix can hear, or the export is
    // cancelled: a sound still decoding mixes as silence, and a loudness target measured on it is lost.
    void waitForSound() const;
    bool isCancelled() const { return cancelled->load(); }
};

// The worker of the WAV, GIF and PNG-sequence formats.
void runFrameExport(const std::shared_ptr<ExportRun>& run);
// The worker of the movie formats: mixes the sound, then hands the frames to the movie writer.
void runMovieExport(const std::shared_ptr<ExportRun>& run);

// The container, codec, depth, transfer and rates a movie format gets on a sequence; no callbacks.
pelorin::RenderedMovieOptions movieOptionsFor(const ExportSettings& settings, const Sequence& sequence);

std::int64_t steadyNanoseconds();

} // namespace lirvo::export_detail
