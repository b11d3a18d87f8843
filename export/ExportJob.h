#pragma once

#include "export/ExportSettings.h"
#include "audio/MixSnapshot.h"
#include "export/ExportOutcome.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace lirvo {

class MediaPool;

namespace export_detail {
struct FinishLatch;
} // namespace export_detail

// Runs one export at a time on a thread of its own. Progress and the final message reach the owner on
// the message thread with the outcome; the final message is empty on success, tr("Cancelled") after a
// cancel, else the error. The job copies what it needs, so the project may change while it runs.
class ExportJob {
public:
    using Progress = std::function<void(double fraction, const std::string& text)>;
    using Done = std::function<void(ExportOutcome outcome, const std::string& message)>;

    explicit ExportJob(MediaPool& media);
    // Cancels the running export and waits until it has ended, the movie writer's encoding included, so
    // nothing renders from the media pool after the job is gone. The final message is still queued.
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    // Ignored, without any callback, while an export runs. Message thread.
    void start(const Sequence& sequence, std::shared_ptr<const mix::SequenceMap> sequences, ExportSettings settings,
               Progress progress, Done done);
    // The same on a snapshot that nothing changes any more: shared as it is when it is already as
    // `exportSnapshot` makes it, else copied.
    void start(std::shared_ptr<const Sequence> sequence, std::shared_ptr<const mix::SequenceMap> sequences,
               ExportSettings settings, Progress progress, Done done);
    bool isBusy() const { return busy_->load(); }
    // The running export stops at its next check.
    void cancel() { cancelled_->store(true); }

private:
    MediaPool& media_;
    // Shared with the worker and the movie writer's thread, which may outlive a call of start.
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::shared_ptr<std::atomic<bool>> busy_;
    std::shared_ptr<export_detail::FinishLatch> latch_; // of the latest export
    std::thread worker_;
};

// The sequence as an export of these settings renders it: captions hidden unless they are burnt in.
std::shared_ptr<const Sequence> exportSnapshot(const Sequence& sequence, const ExportSettings& settings);

namespace export_detail {
// For tests: makes creating the worker thread fail as when the system has no threads to give.
void failThreadStartsForTesting(bool fail);
} // namespace export_detail

} // namespace lirvo
