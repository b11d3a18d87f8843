// The export queue: exports lined up and run one after another by the editor's export job.

#include "editor/Editor.h"
#include "base/Log.h"
#include "export/ExportJob.h"
#include "model/io/OutputPath.h"
#include "model/io/Translate.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

namespace lirvo {

namespace {

// The queue's runner over the export job, which renders from the editor's media pool.
class ExportJobRunner final : public ExportRunner {
public:
    explicit ExportJobRunner(MediaPool& media) : job_(media) {}
    void start(std::shared_ptr<const Sequence> sequence,
               std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences, ExportSettings settings,
               Progress progress, Completion completion) override
    {
        job_.start(std::move(sequence), std::move(sequences), std::move(settings), std::move(progress),
                   std::move(completion));
    }
    bool isRunning() const override { return job_.isBusy(); }
    void cancel() override { job_.cancel(); }

private:
    ExportJob job_;
};

// Whether two exports would write the same file: one path, or for picture sequences one folder and stem.
bool sameExportTarget(const ExportSettings& a, const ExportSettings& b)
{
    constexpr auto png = static_cast<std::int32_t>(ExportFormat::png_sequence);
    if (a.format == png && b.format == png) {
        const std::filesystem::path pa(a.path), pb(b.path);
        return pa.parent_path().lexically_normal() == pb.parent_path().lexically_normal() && pa.stem() == pb.stem();
    }
    return std::filesystem::path(a.path).lexically_normal() == std::filesystem::path(b.path).lexically_normal();
}

std::int32_t stateAfter(ExportOutcome outcome)
{
    switch (outcome) {
    case ExportOutcome::finished: return ExportQueueEntry::done;
    case ExportOutcome::cancelled: return ExportQueueEntry::cancelled;
    case ExportOutcome::failed: break;
    }
    return ExportQueueEntry::failed;
}

using SequenceLookup = std::function<const Sequence*(std::int32_t id)>;

// Nests deeper than the renderers draw add no media of their own.
constexpr int kMaxMediaNestDepth = 8;

// Adds the media the tracks of `s` read between `from` and `to` (all of it when `whole`): pictures from the
// video tracks when `pictures`, sound from the audio tracks when `sound`, and everything of a sequence nested
// there, whose own frames the range does not bound.
void addExportMedia(const Sequence& s, std::int64_t from, std::int64_t to, bool whole, bool pictures, bool sound,
                    const SequenceLookup& find, int depth, std::set<std::int32_t>& nestsSeen,
                    std::vector<std::int32_t>& media)
{
    // A hidden video track still counts: another track's matte may read it.
    const auto addTracks = [&](const std::vector<Track>& tracks, bool mixed) {
        const bool anySolo = mixed && std::any_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.solo; });
        for (const Track& track : tracks) {
            // The mix leaves out a muted track, and every track but the soloed ones.
            if (mixed && (track.muted || (anySolo && !track.solo)))
                continue;
            for (std::size_t i = 0; i < track.clips.size(); ++i) {
                const Clip& clip = track.clips[i];
                if (!clip.enabled)
                    continue;
                double first = 0.0, end = 0.0;
                track.clipExtent(i, first, end);
                if (!whole && (end <= double(from) || first >= double(to)))
                    continue;
                if (clip.kind == ClipKind::nest) {
                    const Sequence* nested = find(clip.sequence);
                    if (nested != nullptr && depth < kMaxMediaNestDepth && nestsSeen.insert(clip.sequence).second)
                        addExportMedia(*nested, 0, 0, true, pictures, sound, find, depth + 1, nestsSeen, media);
                } else if (clip.media != 0 && std::find(media.begin(), media.end(), clip.media) == media.end()) {
                    media.push_back(clip.media);
                }
            }
        }
    };
    if (pictures)
        addTracks(s.video, false);
    if (sound)
        addTracks(s.audio, true);
}

// Export sides are bounded so that a frame buffer stays reasonable and encoders accept it.
constexpr std::int32_t kMinExportSide = 2;
constexpr std::int32_t kMaxExportSide = kMaxSequenceSide;

} // namespace

std::unique_ptr<ExportRunner> makeExportJobRunner(MediaPool& media) { return std::make_unique<ExportJobRunner>(media); }

void Editor::setExportRunner(std::unique_ptr<ExportRunner> runner)
{
    exportJob_ = runner ? std::move(runner) : makeExportJobRunner(mediaPool);
}

std::string Editor::exportTargetRefusal(const ExportSettings& settings)
{
    if (settings.width < kMinExportSide || settings.width > kMaxExportSide || settings.height < kMinExportSide ||
        settings.height > kMaxExportSide)
        return trFormat("Invalid export size {}x{} (use {} to {} pixels a side)", settings.width, settings.height,
                        kMinExportSide, kMaxExportSide);
    const pelorin::File file(settings.path);
    if (std::string refusal = exportWriteRefusal(settings); !refusal.empty())
        return refusal;
    // Two exports writing one file (or one picture stem) at once would leave neither whole.
    const auto busy = [&](const ExportQueueEntry& entry) {
        return (entry.state == ExportQueueEntry::waiting || entry.state == ExportQueueEntry::running) &&
               sameExportTarget(entry.settings, settings);
    };
    if (std::any_of(exportQueue.begin(), exportQueue.end(), busy) ||
        (panelExportJob_->isRunning() && sameExportTarget(panelExport.settings, settings)))
        return trFormat("Another export is writing to {}", settings.path);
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
    return exportMediaRefusal(sequence, nullptr, settings);
}

std::string Editor::exportMediaRefusal(const Sequence& exported, const std::map<std::int32_t, Sequence>* stored,
                                      const ExportSettings& settings)
{
    const bool wav = settings.format == static_cast<std::int32_t>(ExportFormat::wav);
    const bool sound = wav || (settings.audio && isMovieFormat(settings.format));
    const SequenceLookup find = [&](std::int32_t id) -> const Sequence* {
        if (stored != nullptr) {
            const auto it = stored->find(id);
            return it != stored->end() ? &it->second : nullptr;
        }
        if (id == sequence.id)
            return &sequence;
        for (const Sequence& held : sequences)
            if (held.id == id)
                return &held;
        return nullptr;
    };
    std::vector<std::int32_t> media;
    std::set<std::int32_t> nestsSeen{exported.id};
    addExportMedia(exported, settings.startFrame, settings.endFrame, false, !wav, sound, find, 0, nestsSeen, media);
    // What is missing, then what was changed since it was imported: exporting either would put black or
    // garbled frames where the user's pictures were, and call it done.
    std::string missing, changed;
    for (const std::int32_t id : media) {
        // A clip naming no record of the pool reads no file: it draws nothing, in the monitor too.
        const std::optional<MediaItem> item = mediaPool.find(id);
        if (!item)
            continue;
        const MediaPool::FileCheck check = mediaPool.checkFile(id);
        if (check.state == MediaPool::FileState::asImported)
            continue;
        const std::string name = pelorin::File(item->path).getFileName();
        if (check.state == MediaPool::FileState::missing) {
            missing += missing.empty() ? name : ", " + name;
            continue;
        }
        changed += fmt::format("{}{} ({})", changed.empty() ? "" : ", ", name, check.change);
    }
    if (!missing.empty() || !changed.empty())
        logMessage("Export refused: media offline [{}], changed since import [{}]", missing, changed);
    if (!missing.empty())
        return trFormat("Media offline: {}", missing);
    if (!changed.empty())
        return trFormat("Media changed since import: {}. Import the same file again to bring it up to date, or "
                        "replace its footage.",
                        changed);
    return {};
}

std::string Editor::exportWriteRefusal(const ExportSettings& settings) const
{
    // Asked again when a queued entry starts: its folder may have gone while it waited, and no export makes one.
    if (std::optional<std::string> error = outputPathError(settings.path)) {
        logMessage("Export to '{}' refused: {}", settings.path, *error);
        return std::move(*error);
    }
    const pelorin::File output(settings.path);
    const auto refuse = [&](const pelorin::File& file) -> std::string {
        const char* why = refusedWriteTarget(file);
        if (why == nullptr)
            return {};
        logMessage("Export to '{}' refused: {}", file.getPath(), why);
        return trFormat("Could not write file: {}", settings.path);
    };
    if (settings.format != static_cast<std::int32_t>(ExportFormat::png_sequence))
        return refuse(output);
    // A sequence of pictures writes one file a frame beside the named path: each must be safe to replace.
    const std::string stem = std::filesystem::path(settings.path).stem().string();
    const std::int64_t frames = std::max<std::int64_t>(settings.endFrame - settings.startFrame, 0);
    for (std::int64_t number = 1; number <= frames; ++number) {
        const pelorin::File frame = output.getSibling(fmt::format("{}_{:05}.png", stem, number));
        if (!frame.exists())
            continue;
        if (std::string refusal = refuse(frame); !refusal.empty())
            return refusal;
    }
    return {};
}

void Editor::addExportJob(const ExportSettings& settings, const std::string& label)
{
    ExportQueueEntry entry;
    entry.label = !label.empty() ? label
                                 : fmt::format("{} -> {}", sequence.name, pelorin::File(settings.path).getFileName());
    entry.settings = settings;
    entry.number = nextExportNumber++;
    // Frozen as the job renders it, so that the job shares it rather than copying it again.
    entry.sequence = exportSnapshot(sequence, settings);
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
    for (;; ++index) {
        while (index < exportQueue.size() && exportQueue[index].state != ExportQueueEntry::waiting)
            ++index;
        if (index == exportQueue.size())
            return;
        // Checked again at the start: the file may have become precious, or a source gone, while the entry
        // waited.
        const ExportQueueEntry& next = exportQueue[index];
        std::string refusal = exportWriteRefusal(next.settings);
        if (refusal.empty() && next.sequence != nullptr)
            refusal = exportMediaRefusal(*next.sequence, next.sequences.get(), next.settings);
        if (refusal.empty())
            break;
        exportQueue[index].state = ExportQueueEntry::failed;
        exportQueue[index].message = std::move(refusal);
        notifyListeners(&Listener::exportQueueChanged);
        if (exportJob_->isRunning()) // a listener queued an export, which started
            return;
    }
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
    auto completion = [this, index, alive = alive_](ExportOutcome outcome, const std::string& error) {
        if (!*alive)
            return;
        if (index < exportQueue.size()) {
            ExportQueueEntry& finished = exportQueue[index];
            if (finished.state == ExportQueueEntry::running)
                finished.state = stateAfter(outcome);
            if (outcome == ExportOutcome::finished) {
                finished.progress = 1.0;
                finished.message = tr("Completed");
            } else {
                finished.message = error;
            }
        }
        notifyListeners(&Listener::exportQueueChanged);
        // The job reports its end once it is free: the next entry starts now, not a turn of the message
        // loop later.
        startNextExport();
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

namespace lirvo {

std::string Editor::startPanelExport(const ExportSettings& settings)
{
    if (panelExportJob_->isRunning())
        return {};
    if (!panelExport.label.empty()) {
        earlierPanelExports.push_back(std::move(panelExport));
        earlierPanelExports.back().sequence.reset();
        earlierPanelExports.back().sequences.reset();
    }
    panelExport = ExportQueueEntry();
    panelExport.label = fmt::format("{} -> {}", sequence.name, pelorin::File(settings.path).getFileName());
    panelExport.settings = settings;
    panelExport.number = nextExportNumber++;
    if (std::string refusal = exportTargetRefusal(settings); !refusal.empty()) {
        panelExport.state = ExportQueueEntry::failed;
        panelExport.message = refusal;
        notifyListeners(&Listener::panelExportChanged);
        return refusal;
    }
    panelExport.sequence = exportSnapshot(sequence, settings);
    panelExport.sequences = sequencesSnapshot();
    panelExport.state = ExportQueueEntry::running;
    // Each start makes a fresh generation: a report of an earlier export never touches a later record.
    const std::uint64_t generation = ++panelExportGeneration_;
    auto progress = [this, generation, alive = alive_](double fraction, const std::string& text) {
        if (!*alive || generation != panelExportGeneration_)
            return;
        panelExport.progress = fraction;
        panelExport.message = text;
        notifyListeners(&Listener::panelExportChanged);
    };
    auto completion = [this, generation, alive = alive_](ExportOutcome outcome, const std::string& error) {
        if (!*alive || generation != panelExportGeneration_)
            return;
        panelExport.state = stateAfter(outcome);
        if (outcome == ExportOutcome::finished) {
            panelExport.progress = 1.0;
            panelExport.message = tr("Completed");
        } else {
            panelExport.message = error;
        }
        notifyListeners(&Listener::panelExportChanged);
    };
    panelExportJob_->start(panelExport.sequence, panelExport.sequences, panelExport.settings, std::move(progress),
                           std::move(completion));
    notifyListeners(&Listener::panelExportChanged);
    return {};
}

bool Editor::isExportQueueRunning() const { return exportJob_->isRunning(); }

bool Editor::isPanelExportRunning() const { return panelExportJob_->isRunning(); }

void Editor::cancelPanelExport()
{
    if (panelExportJob_->isRunning())
        panelExportJob_->cancel();
}

} // namespace lirvo
