// Screen recording: the capture back end records a movie, which is imported and laid on free tracks.

#include "editor/Editor.h"
#include "base/Log.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Time.h"

#include <filesystem>
#include <system_error>

namespace lirvo {

namespace {

// The first unlocked track on which no clip ends after `frame`; -1 when there is none.
std::int32_t freeTrackFrom(const std::vector<Track>& tracks, std::int64_t frame)
{
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].locked)
            continue;
        // A clip that starts at 60 and lasts 40 frames ends at 100, so its track is free from
        // frame 100 on. A track without clips is free as well.
        const bool free = std::all_of(tracks[i].clips.begin(), tracks[i].clips.end(),
                                      [frame](const Clip& c) { return c.start + c.dur <= frame; });
        if (free)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

} // namespace

void Editor::setCaptureBackend(std::unique_ptr<CaptureBackend> backend)
{
    // The running recording still needs its back end for the stop and the preview, so the one
    // passed in is dropped.
    if (screenRecording)
        return;
    if (capture_ == nullptr)
        capture_ = std::make_unique<CaptureSlot>();
    capture_->backend = std::move(backend);
}

std::string Editor::defaultCapturePath() const
{
    const pelorin::File folder = captureFolder();
    const std::string stem =
        "Lirvo Capture " + pelorin::Time(secondsSince1970_() * 1000).formatted("%Y-%m-%d %H.%M.%S");
    // Two recordings within one second must not share a name: the first is already in the pool.
    for (int number = 1;; ++number) {
        const std::string name = number == 1 ? stem + ".mov" : fmt::format("{} {}.mov", stem, number);
        const std::string path = folder.getChild(name).getPath();
        std::error_code error;
        // Looks at the link itself and not at its target, so a dangling link also counts as a
        // taken name.
        const bool onDisk = std::filesystem::exists(std::filesystem::symlink_status(path, error));
        const auto media = mediaPool.list();
        // The pool may still name a file that has gone from the disk, so both are asked.
        const bool inPool =
            std::any_of(media.begin(), media.end(), [&](const MediaItem& item) { return item.path == path; });
        if (!onDisk && !inPool)
            return path;
    }
}

std::string Editor::startScreenRecording(pelorin::ScreenRecorder::Options options)
{
    if (screenRecording)
        return tr("A recording is already in progress");
    if (capture_ == nullptr)
        capture_ = std::make_unique<CaptureSlot>();
    if (capture_->backend == nullptr)
        capture_->backend = createCaptureBackend();
    // Playback stops before the playhead is read, so that the start frame comes from a resting
    // position.
    stop();
    if (options.outputFile.empty())
        options.outputFile = defaultCapturePath();

    ScreenRecordingState state;
    state.startFrame = playhead;
    state.path = options.outputFile;
    state.sequenceId = sequence.id;
    const bool wantsSound = options.systemAudio || options.microphone;
    state.videoTrack = freeTrackFrom(sequence.video, state.startFrame);
    // The index -1 also stands for a recording without sound, and finishScreenRecording reads it
    // that way.
    state.audioTrack = wantsSound ? freeTrackFrom(sequence.audio, state.startFrame) : -1;
    // Tracks added for the recording go again when the recorder cannot start.
    Transaction addingTracks(*this);
    if (state.videoTrack < 0 || (wantsSound && state.audioTrack < 0)) {
        perform("Add Track", [&](Sequence& s) {
            if (state.videoTrack < 0) {
                s.addTrack(TrackType::video);
                // The new track is the last one, so its index is the size less one.
                state.videoTrack = static_cast<std::int32_t>(s.video.size()) - 1;
            }
            if (wantsSound && state.audioTrack < 0) {
                s.addTrack(TrackType::audio);
                state.audioTrack = static_cast<std::int32_t>(s.audio.size()) - 1;
            }
        });
    }

    // Set before the start so that an early error has somewhere to go. The report is passed on
    // through the message loop, and the shared flag is read only when the message runs, as the
    // editor may be gone by then.
    capture_->backend->onError = [this, alive = alive_](const std::string& reason) {
        pelorin::MessageLoop::instance().callAsync([this, alive, reason] {
            if (*alive)
                screenRecordingEnded(reason);
        });
    };
    std::string error;
    if (!capture_->backend->start(options, error)) {
        // No recording state is set yet, so an error report still waiting in the message loop
        // finds nothing to stop.
        recordingMessage = error;
        notifyListeners(&Listener::recordingChanged);
        return error;
    }
    addingTracks.commit();
    screenRecording = state;
    // Must be empty from here on: finishScreenRecording takes any text found here as the earlier
    // reason for the end and keeps it.
    recordingMessage.clear();
    notifyListeners(&Listener::recordingChanged);
    return {};
}

void Editor::stopCapture()
{
    // A recording state without a back end (set from outside, or the back end gone) has nothing to wait
    // for and no file to import: it simply ends.
    if (capture_ == nullptr || capture_->backend == nullptr) {
        screenRecording.reset();
        notifyListeners(&Listener::recordingChanged);
        return;
    }
    // The state stays in place until the back end has answered, because the import needs its path
    // and tracks. The answer goes through the message loop under the same flag as the errors.
    capture_->backend->stop([this, alive = alive_](std::string result) {
        pelorin::MessageLoop::instance().callAsync([this, alive, result = std::move(result)] {
            if (*alive)
                finishScreenRecording(result);
        });
    });
}

void Editor::stopScreenRecording()
{
    if (!screenRecording || screenRecording->stopping)
        return;
    // While this is set, a second stop or a late error does nothing, so the back end is asked to
    // stop only once.
    screenRecording->stopping = true;
    notifyListeners(&Listener::recordingChanged);
    stopCapture();
}

void Editor::screenRecordingEnded(const std::string& reason)
{
    if (!screenRecording || screenRecording->stopping)
        return;
    // Written before the stop, so that this reason wins over whatever result the back end then
    // gives.
    recordingMessage = trFormat("Recording stopped: {}", reason);
    screenRecording->stopping = true;
    notifyListeners(&Listener::recordingChanged);
    stopCapture();
}

void Editor::finishScreenRecording(const std::string& result)
{
    if (!screenRecording)
        return;
    // Copied because the reset on the next line destroys the original, while the path, frame and
    // tracks are needed further down.
    const ScreenRecordingState state = *screenRecording;
    screenRecording.reset();
    // A text here is an error, and nothing is imported. It is shown only when no earlier reason
    // was recorded.
    if (!result.empty()) {
        if (recordingMessage.empty())
            recordingMessage = result;
        notifyListeners(&Listener::recordingChanged);
        return;
    }
    std::string error;
    const std::int32_t mediaId = mediaPool.importFile(pelorin::File(state.path), error);
    if (mediaId == 0) {
        recordingMessage = trFormat("Could not import the recording: {}", error);
        notifyListeners(&Listener::recordingChanged);
        return;
    }
    // The new pool entry alone makes the project unsaved, even when the movie is not placed below.
    if (!modified) {
        modified = true;
        if (onModifiedChanged)
            onModifiedChanged();
    }
    // Made for another sequence: the file is in the pool, but it is not laid over this one.
    if (sequence.id == state.sequenceId) {
        // Without sound the track index is -1; 0 is passed in its place, and the last argument
        // carries the fact that there is none.
        const auto ids = placeMedia(mediaId, 0.0, -1.0, state.startFrame, state.videoTrack,
                                    std::max(state.audioTrack, 0), true, false, state.audioTrack < 0);
        if (!ids.empty())
            setSelection(ids, false);
    }
    const std::string name = pelorin::File(state.path).getFileName();
    // Recognises the text set by screenRecordingEnded, so in each language this translation has to
    // remain the beginning of the one used there.
    if (recordingMessage.starts_with(tr("Recording stopped")))
        recordingMessage += trFormat(" — the part recorded so far was added: {}", name);
    else
        recordingMessage = trFormat("Saved: {}", name);
    notifyListeners(&Listener::recordingChanged);
}

double Editor::screenRecordingSeconds() const
{
    return capture_ != nullptr && capture_->backend != nullptr && screenRecording ? capture_->backend->elapsedSeconds()
                                                                                 : 0.0;
}

pelorin::Image Editor::screenRecordingPreview() const
{
    // Asks for no running recording, unlike the elapsed time above; a back end is enough.
    return capture_ != nullptr && capture_->backend != nullptr ? capture_->backend->previewFrame() : pelorin::Image();
}

} // namespace lirvo
