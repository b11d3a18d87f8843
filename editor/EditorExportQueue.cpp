// The export queue: exports lined up and run one after another by the editor's export job.

#include "editor/Editor.h"
#include "app/base/Log.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"

#include <utility>

namespace lirvo {

namespace {

// Movie encoding is not built yet: the job ends every export with the text the export panel shows then.
class UnsupportedExportRunner final : public ExportRunner {
public:
    void start(std::shared_ptr<const Sequence>, std::shared_ptr<const std::map<std::int32_t, Sequence>>,
               ExportSettings, Progress, Completion completion) override
    {
        running_->store(true);
        // Reported on a later turn, as a real job would: never from inside the call that started it.
        pelorin::MessageLoop::instance().callAsync([running = running_, completion = std::move(completion)] {
            running->store(false);
            completion(tr("Encoding video is not supported on this platform yet"));
        });
    }
    bool isRunning() const override { return running_->load(); }
    void cancel() override {}

private:
    // Shared with the posted report, which may outlive the job.
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

// Export sides are bounded so that a frame buffer stays reasonable and encoders accept it.
constexpr std::int32_t kMinExportSide = 2;
constexpr std::int32_t kMaxExportSide = 8192;

} // namespace

std::unique_ptr<ExportRunner> makeUnsupportedExportRunner() { return std::make_unique<UnsupportedExportRunner>(); }

void Editor::setExportRunner(std::unique_ptr<ExportRunner> runner)
{
    exportJob_ = runner ? std::move(runner) : makeUnsupportedExportRunner();
}

std::string Editor::exportTargetRefusal(const ExportSettings& settings) const
{
    if (settings.width < kMinExportSide || settings.width > kMaxExportSide || settings.height < kMinExportSide ||
        settings.height > kMaxExportSide)
        return trFormat("Invalid export size {}x{} (use {} to {} pixels a side)", settings.width, settings.height,
                        kMinExportSide, kMaxExportSide);
    const pelorin::File file(settings.path);
    if (const char* why = refusedWriteTarget(file)) {
        logMessage("Export to '{}' refused: {}", settings.path, why);
        return trFormat("Could not write the file: {}", settings.path);
    }
    // An existing file is replaced only by a file of the same kind: a typo must not cost a document.
    if (file.exists() && settings.format != static_cast<std::int32_t>(ExportFormat::png_sequence)) {
        if (!file.isRegularFile())
            return trFormat("The output is not a regular file: {}", settings.path);
        const std::string extension = lowerExtension(settings.path);
        std::string wanted(1, '.');
        wanted += exportFormatExtension(settings.format);
        if (extension != wanted)
            return trFormat("Will not replace {}: it is not a {} file", settings.path, wanted);
    }
    return {};
}

void Editor::addExportJob(const ExportSettings& settings, const std::string& label)
{
    ExportQueueEntry entry;
    entry.label = !label.empty() ? label
                                 : fmt::format("{} -> {}", sequence.name, pelorin::File(settings.path).getFileName());
    entry.settings = settings;
    entry.sequence = std::make_shared<const Sequence>(sequence);
    entry.sequences = sequencesSnapshot();
    exportQueue.push_back(std::move(entry));
    notifyListeners(&Listener::exportQueueChanged);
    startNextExport();
}

void Editor::startNextExport()
{
    if (exportJob_->isRunning())
        return;
    std::size_t index = 0;
    while (index < exportQueue.size() && exportQueue[index].state != ExportQueueEntry::waiting)
        ++index;
    if (index == exportQueue.size())
        return;
    ExportQueueEntry& entry = exportQueue[index];
    entry.state = ExportQueueEntry::running;
    // The old output stays until the job renames a complete new file over it.
    auto progress = [this, index, alive = alive_](double fraction, const std::string& text) {
        if (!*alive || index >= exportQueue.size())
            return;
        exportQueue[index].progress = fraction;
        exportQueue[index].message = text;
        notifyListeners(&Listener::exportQueueChanged);
    };
    auto completion = [this, index, alive = alive_](const std::string& error) {
        if (!*alive)
            return;
        if (index < exportQueue.size()) {
            ExportQueueEntry& finished = exportQueue[index];
            if (finished.state == ExportQueueEntry::running)
                finished.state = error.empty()              ? ExportQueueEntry::done
                                 : error == tr("Cancelled") ? ExportQueueEntry::cancelled
                                                            : ExportQueueEntry::failed;
            if (error.empty()) {
                finished.progress = 1.0;
                finished.message = tr("Completed");
            } else {
                finished.message = error;
            }
        }
        notifyListeners(&Listener::exportQueueChanged);
        pelorin::MessageLoop::instance().callAsync([this, alive] {
            if (*alive)
                startNextExport();
        });
    };
    exportJob_->start(entry.sequence, entry.sequences, entry.settings, std::move(progress), std::move(completion));
    notifyListeners(&Listener::exportQueueChanged);
}

void Editor::removeExportJob(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= exportQueue.size())
        return;
    ExportQueueEntry& entry = exportQueue[static_cast<std::size_t>(index)];
    if (entry.state == ExportQueueEntry::waiting) {
        exportQueue.erase(exportQueue.begin() + index);
    } else if (entry.state == ExportQueueEntry::running) {
        entry.state = ExportQueueEntry::cancelled;
        exportJob_->cancel();
    }
    notifyListeners(&Listener::exportQueueChanged);
}

void Editor::clearFinishedExports()
{
    if (exportJob_->isRunning())
        return;
    std::erase_if(exportQueue, [](const ExportQueueEntry& e) { return e.state != ExportQueueEntry::waiting; });
    notifyListeners(&Listener::exportQueueChanged);
}

} // namespace lirvo
