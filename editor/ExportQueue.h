#pragma once

#include "export/ExportOutcome.h"
#include "export/ExportSettings.h"
#include "model/records/Sequence.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace lirvo {

// One queued export, frozen when it was queued: later edits do not change what it renders.
struct ExportQueueEntry {
    enum State : std::int32_t { waiting = 0, running = 1, done = 2, failed = 3, cancelled = 4 };

    std::string label;
    ExportSettings settings;
    std::shared_ptr<const Sequence> sequence;
    std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences;
    std::int32_t state = waiting;
    double progress = 0.0;
    std::string message;
    // The export's number in the session, queued or direct, from 0: what names it while the lists around it
    // change (an entry removed before it, a direct export listed after the queue).
    std::int64_t number = -1;
};

// What the queue asks of the job that writes one export. The job reports on the message thread, clears
// its running flag before it reports the end (the queue starts the next export from inside that report),
// and reports how the export ended with the message (a cancellation with the translated "Cancelled").
// It writes beside the output and renames the finished file over it, so a failed export leaves the old
// file as it was.
class ExportRunner {
public:
    using Progress = std::function<void(double fraction, const std::string& text)>;
    using Completion = std::function<void(ExportOutcome outcome, const std::string& error)>;

    virtual ~ExportRunner() = default;
    virtual void start(std::shared_ptr<const Sequence> sequence,
                       std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences, ExportSettings settings,
                       Progress progress, Completion completion) = 0;
    virtual bool isRunning() const = 0;
    virtual void cancel() = 0;
};

class MediaPool;

// The export job, rendering from the media pool; it must outlive the runner.
std::unique_ptr<ExportRunner> makeExportJobRunner(MediaPool& media);

} // namespace lirvo
