#include "editor/Editor.h"
#include "editor/EditorPaths.h"

#include "base/Log.h"
#include "base/UserFolders.h"
#include "model/io/GivenFile.h"
#include "model/io/ProjectFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace lirvo {
namespace {

// FNV-1a with its usual prime, started from this program's own value (not the common offset basis), so
// that autosave names are this program's alone.
constexpr std::uint64_t kAutosaveHashStart = 0x14650fb0739d0383ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// The stem of a never-saved project's autosave: "Adsız" ("untitled"), kept as these bytes in every language.
constexpr const char* kUntitledStem = "Ads\xC4\xB1z";
constexpr float kMeterDecay = 0.85f;
// The tick's own period, and the longest single wait for an autosave (a timer counts in int milliseconds).
constexpr int kTickMs = 16;
constexpr int kLongestWaitMs = 3'600'000;

double safeFps(const Sequence& sequence) { return sequence.fps > 0.0 ? sequence.fps : 30.0; }

} // namespace

std::uint64_t autosaveHash(std::string_view key)
{
    std::uint64_t hash = kAutosaveHashStart;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

pelorin::File Editor::autosavePath() const
{
    const std::string key = projectPath.isEmpty() ? sessionId : projectPath.getPath();
    const std::string stem = projectPath.isEmpty() ? std::string(kUntitledStem) : fileStem(projectPath);
    return autosaveFolder.getChild(fmt::format("{}-{:016x}.lirvo", stem, autosaveHash(key)));
}

void Editor::endSession()
{
    const pelorin::File path = autosavePath();
    // Only this run's own pair: another run's work in the same slot (a crashed run of the same project,
    // or another instance that has it open) is not this run's to delete.
    if (!autosaveSlotIsOurs(path))
        return;
    path.remove();
    pidFileOf(path).remove();
}

void Editor::setWallClockForTesting(WallClock clock) { wallClock_ = std::move(clock); }

void Editor::setWallTimeForTesting(std::function<std::int64_t()> secondsSince1970)
{
    secondsSince1970_ = std::move(secondsSince1970);
}

bool Editor::autosave()
{
    if (!modified || changeCount == autosavedChangeCount)
        return false;
    Project project = buildProject(true);
    project.autosaveOf = projectPath.getPath();
    project.savedAt = secondsSince1970_();
    autosaveFolder.createFolders();
    const pelorin::File path = autosavePath();
    int failure = 0;
    if (const std::optional<std::string> error = writeProjectFile(path, project, &failure)) {
        logMessage("Autosave to '{}' failed: {}", path.getPath(), *error);
        if (onAutosaveFailed)
            onAutosaveFailed(failure != 0 ? writeFailureReason(failure) : *error);
        return false;
    }
    const std::string pid = std::to_string(currentProcessId());
    pidFileOf(path).replaceContents(pid.data(), pid.size());
    autosavedChangeCount = changeCount;
    return true;
}

std::string Editor::whyAutosavesCannotBeWritten() const
{
    autosaveFolder.createFolders(); // a folder that cannot be made shows in the probe's reason
    // One byte, so that a full disk fails here and not only at the first autosave; the temporary file
    // goes with `probe`, never renamed.
    pelorin::TempFile probe(autosaveFolder.getChild(".write-test-" + sessionId));
    const char byte = '\n';
    errno = 0;
    if (!probe.write(&byte, 1))
        return writeFailureReason(errno);
    return {};
}

void Editor::timerCallback()
{
    const double fps = safeFps(sequence);

    if (autosaveSeconds > 0.0) {
        const double now = wallClock_();
        if (lastAutosaveTime == 0.0)
            lastAutosaveTime = now;
        if (now - lastAutosaveTime >= autosaveSeconds && !liveEditActive) {
            lastAutosaveTime = now;
            autosave();
        }
    }

    engine.decayMeters(kMeterDecay);

    const bool playing = engine.isPlaying();
    if (sourcePlaying) {
        sourceTime = engine.position();
        notifyListeners(&Listener::sourceChanged);
        if (!playing)
            stop();
    } else if (playing || wasPlaying_ || playToFrame >= 0) {
        std::int64_t frame = sequence.frameAtSeconds(engine.position());
        // A ranged run also ends here when the engine has already halted at its end (the stop frame, or
        // the sequence's end): its playhead still goes where the run says.
        if (playToFrame >= 0 && frame >= playToFrame) {
            // Read before stop(), which clears it.
            const std::int64_t returnTo = returnToFrame;
            stop();
            frame = returnTo >= 0 ? returnTo : (frame < 2 ? 0 : frame - 1);
            engine.setPosition(static_cast<double>(frame) / fps);
        }
        if (frame != playhead) {
            playhead = frame;
            notifyListeners(&Listener::playheadMoved);
        }
    }
    if (playing != wasPlaying_)
        notifyListeners(&Listener::transportChanged);
    wasPlaying_ = playing;

    if (!analysisJobs.empty())
        pollAnalyses();
    pollProxyJob();
    pollRenderJob();
    pollVoiceover();
    scheduleTick();
}

bool Editor::tickWanted() const
{
    return engine.isPlaying() || wasPlaying_ || sourcePlaying || playToFrame >= 0 || !analysisJobs.empty()
           || proxyJob != nullptr || renderCacheJob != nullptr || isRecordingVoiceover() || engine.metersShowing();
}

void Editor::stopTimer()
{
    tickStopped_ = true;
    pelorin::Timer::stopTimer();
}

void Editor::keepTicking()
{
    // Cheap enough for every change: a running fast tick is left alone.
    if (isTimerRunning() && (getTimerInterval() == kTickMs || !tickWanted()))
        return;
    scheduleTick();
}

void Editor::scheduleTick()
{
    if (tickStopped_)
        return;
    int interval = 0;
    if (tickWanted()) {
        interval = kTickMs;
    } else if (autosaveSeconds > 0.0 && modified && changeCount != autosavedChangeCount) {
        const double now = wallClock_();
        if (lastAutosaveTime == 0.0)
            lastAutosaveTime = now;
        const double wait = autosaveSeconds - (now - lastAutosaveTime);
        interval = static_cast<int>(std::clamp(std::ceil(wait * 1000.0), double(kTickMs), double(kLongestWaitMs)));
    }
    if (interval == 0)
        pelorin::Timer::stopTimer();
    else if (getTimerInterval() != interval)
        startTimer(interval);
}

} // namespace lirvo
