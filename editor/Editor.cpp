#include "editor/Editor.h"
#include "editor/EditorPaths.h"

#include "base/Log.h"
#include "base/UserFolders.h"
#include "model/edit/EditGaps.h"
#include "model/io/Translate.h"
#include "pelorin/core/Time.h"
#include "render/gpu/GpuCompositor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace lirvo {
namespace {

bool hasValue(const char* text) { return text && *text; }

// Whether building the sequence's mix needs the other sequences: only a nest clip refers to one.
bool nestsASequence(const Sequence& sequence)
{
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if (clip.kind == ClipKind::nest)
                    return true;
    return false;
}

} // namespace

Editor::Editor() : Editor(&pelorin::AudioDeviceManager::systemDeviceTypes) {}

Editor::Editor(pelorin::AudioDeviceManager::DeviceTypeFactory audioDeviceTypes)
    : engine(std::move(audioDeviceTypes)), wallClock_([] { return pelorin::secondsSinceStart(); }),
      secondsSince1970_([] { return pelorin::Time::now().wholeSeconds(); })
{
    sequence = makeDefaultSequence();
    const char* folder = std::getenv("LIRVO_AUTOSAVE_DIR");
    // Set but empty counts as unset: an empty folder name would put autosaves in the working folder.
    autosaveFolder = hasValue(folder) ? pelorin::File(folder) : stateDir().getChild("Autosave");
    sequence.name = trFormat("Sequence {:02}", 1);
    mediaPool.addListener(this);
    sessionId = fmt::format("{}-{}", secondsSince1970_(), static_cast<const void*>(this));
    engine.openAudioDevice(false);
    rebuildPlayback();
    scheduleTick();
}

Editor::~Editor()
{
    *alive_ = false;
    stopAnalysisJobs();
    exportJob_->cancel();
    panelExportJob_->cancel();
    if (!keepAutosaveOnExit)
        endSession();
    stopTimer();
    engine.stop();
    mediaPool.removeListener(this);
}

void Editor::addListener(Listener* listener) { listeners_.push_back(listener); }

void Editor::removeListener(Listener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Editor::notifyListeners(ListenerSlot slot)
{
    // Held back until the open transaction ends, when the project is in its final state.
    if (transactionDepth_ > 0) {
        if (std::find(transaction_.notices.begin(), transaction_.notices.end(), slot) == transaction_.notices.end())
            transaction_.notices.push_back(slot);
        return;
    }
    // Whatever starts playback, a job or a change says so here: the tick wakes for it.
    keepTicking();
    if (listeners_.empty())
        return;
    // A listener added by a callback waits for the next pass; one removed by a callback is not called
    // again, since it may already be gone.
    const auto pass = listeners_;
    for (Listener* listener : pass)
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
            (listener->*slot)();
}

void Editor::changed(bool rebuild)
{
    ++changeCount;
    sequenceSnapshotCache_.reset();
    sequencesSnapshotCache_.reset();
    if (transactionDepth_ > 0) {
        transaction_.changed = true;
        transaction_.rebuild = transaction_.rebuild || rebuild;
        return;
    }
    tidyAfterChange();
    if (rebuild)
        rebuildPlayback();
    if (!modified) {
        modified = true;
        if (onModifiedChanged)
            onModifiedChanged();
    }
    notifyListeners(&Listener::sequenceChanged);
}

void Editor::tidyAfterChange()
{
    if (trimMode.active && !liveEditActive) {
        const Clip* outgoing = sequence.findClip(trimMode.outgoing);
        const Clip* incoming = sequence.findClip(trimMode.incoming);
        if (!outgoing || !incoming || outgoing->start + outgoing->dur != incoming->start) {
            trimMode = {};
            if (trimPreview != TrimPreview{}) {
                trimPreview = {};
                notifyListeners(&Listener::monitorModeChanged);
            }
        }
    }
    if (selectedGap) {
        const auto gap = edit::gapAt(sequence, selectedGap->track, selectedGap->start);
        if (!gap || gap->first != selectedGap->start || gap->second != selectedGap->end)
            selectedGap.reset();
    }
    if (selectedTransition && !findTransition(*selectedTransition))
        selectedTransition.reset();

    // The selected caption is an index: an edit that adds or removes captions before it (an agent's,
    // an undo) would move it onto another caption, so it follows its caption by start, end and text.
    if (selectedCaption >= 0) {
        const auto index = static_cast<std::size_t>(selectedCaption);
        const Caption* was = index < captionsSeen_.size() ? &captionsSeen_[index] : nullptr;
        if (!was) {
            if (index >= sequence.captions.size())
                selectedCaption = -1;
        } else if (index >= sequence.captions.size() || sequence.captions[index] != *was) {
            const auto it = std::find(sequence.captions.begin(), sequence.captions.end(), *was);
            selectedCaption = it == sequence.captions.end() ? -1 : it - sequence.captions.begin();
        }
    }
    if (captionsSeen_ != sequence.captions)
        captionsSeen_ = sequence.captions;

    for (auto it = selectedClips.begin(); it != selectedClips.end();)
        it = sequence.findClip(*it) ? std::next(it) : selectedClips.erase(it);
}

void Editor::setModified(bool value)
{
    // Changes outside the sequences (bins, labels, imports ...) set this without `changed`; they must make
    // an autosave due all the same, or a crash would lose them.
    if (value) {
        // Not a change of the live sequence: the undo mirror still holds it.
        if (mirrorCount_ == changeCount)
            ++mirrorCount_;
        ++changeCount;
    }
    if (value == modified)
        return;
    modified = value;
    if (onModifiedChanged)
        onModifiedChanged();
}

void Editor::rebuildPlayback()
{
    const double fps = playbackFps();
    const auto [loopStart, loopEnd] = loopRangeSeconds();
    engine.setLoopRange(loopStart, loopEnd);
    if (sourcePlaying)
        return;
    // The other sequences are copied only when a nest clip needs them.
    const auto nested = nestsASequence(sequence) ? sequencesSnapshot() : nullptr;
    engine.setMixSnapshot(mix::buildMixSnapshot(sequence, mediaPool, nested.get(), engine.sampleRate()));
    engine.setStopTime(static_cast<double>(std::max<std::int64_t>(sequence.duration(), 1)) / fps);
}

std::shared_ptr<const Sequence> Editor::sequenceSnapshot()
{
    if (!sequenceSnapshotCache_)
        sequenceSnapshotCache_ = std::make_shared<const Sequence>(sequence);
    return sequenceSnapshotCache_;
}

std::shared_ptr<const std::map<std::int32_t, Sequence>> Editor::sequencesSnapshot()
{
    if (!sequencesSnapshotCache_) {
        auto all = std::make_shared<std::map<std::int32_t, Sequence>>();
        for (const Sequence& stored : sequences)
            all->emplace(stored.id, stored);
        (*all)[sequence.id] = sequence;
        sequencesSnapshotCache_ = std::move(all);
    }
    return sequencesSnapshotCache_;
}

std::optional<Transition> Editor::findTransition(const TransitionSel& selection) const
{
    const Clip* clip = sequence.findClip(selection.clipId);
    if (!clip)
        return std::nullopt;
    const Transition& transition = selection.edge == 0 ? clip->tin : clip->tout;
    if (transition.type == TransitionType::none || transition.dur <= 0)
        return std::nullopt;
    return transition;
}

void Editor::setSelectedGap(std::optional<GapSelection> gap)
{
    selectedGap = gap;
    if (gap) {
        // One thing is selected for a delete: a caption left selected would be deleted instead.
        selectedClips.clear();
        selectedTransition.reset();
        selectedCaption = -1;
    }
    notifyListeners(&Listener::selectionChanged);
}

void Editor::setSelectedTransition(std::optional<TransitionSel> selection)
{
    if (selection && !findTransition(*selection))
        selection.reset();
    if (selection == selectedTransition && (!selection || (selectedClips.empty() && selectedCaption < 0)))
        return;
    selectedTransition = selection;
    if (selection) {
        selectedClips.clear();
        selectedGap.reset();
        selectedCaption = -1;
    }
    notifyListeners(&Listener::selectionChanged);
}

void Editor::setTrimPreview(const TrimPreview& preview)
{
    if (preview == trimPreview)
        return;
    trimPreview = preview;
    notifyListeners(&Listener::monitorModeChanged);
}

bool Editor::gpuAvailable() { return GpuCompositor::isAvailable(); }

bool Editor::gpuByDefault() { return GpuCompositor::isDefaultChoice(); }

bool Editor::gpuFor(std::optional<bool> preference)
{
    return preference ? *preference && gpuAvailable() : gpuByDefault();
}

GpuChoice::operator bool() const
{
    std::int8_t state = state_.load(std::memory_order_relaxed);
    if (state == kUnsettled) {
        // A racing set wins over the default: only an unsettled flag takes the availability.
        std::int8_t expected = kUnsettled;
        state_.compare_exchange_strong(expected, GpuCompositor::isDefaultChoice() ? kOn : kOff, std::memory_order_relaxed);
        state = state_.load(std::memory_order_relaxed);
    }
    return state == kOn;
}

pelorin::File Editor::generatedMediaFolder() const
{
    const char* folder = std::getenv("LIRVO_GENERATED_DIR");
    if (hasValue(folder))
        return pelorin::File(folder);
    if (!projectPath.isEmpty())
        return projectPath.getParent().getChild(fileStem(projectPath) + " Generated");
    return videosDir().getChild("Lirvo Generated");
}

void Editor::mediaChanged(int /*mediaId*/)
{
    rebuildPlayback();
    sequenceSnapshotCache_.reset();
    notifyListeners(&Listener::mediaChanged);
    notifyListeners(&Listener::sequenceChanged);
}

void Editor::mediaUpdated(int /*mediaId*/) { notifyListeners(&Listener::mediaUpdated); }

void Editor::stop()
{
    const bool wasPlaying = engine.isPlaying();
    engine.stop();
    if (playToFrame >= 0) // a ranged run moved the engine's end to its stop frame
        engine.setStopTime(static_cast<double>(std::max<std::int64_t>(sequence.duration(), 1)) / playbackFps());
    playToFrame = -1;
    returnToFrame = -1;
    if (wasPlaying)
        logMessage("Stop at frame {}", playhead);
    if (sourcePlaying) {
        sourcePlaying = false;
        rebuildPlayback();
        engine.setPosition(static_cast<double>(playhead) / playbackFps());
    }
    if (wasPlaying)
        notifyListeners(&Listener::transportChanged);
}

} // namespace lirvo
