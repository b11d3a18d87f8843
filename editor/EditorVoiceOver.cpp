// Voice-over: the audio input recorded while the sequence plays, placed as a clip where it started.

#include "editor/Editor.h"
#include "base/Log.h"
#include "base/UserFolders.h"
#include "model/edit/EditPlacement.h"
#include "model/io/Translate.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace lirvo {

namespace {

// The names "… Voice 01.wav" to "… Voice 999.wav" are tried first; beyond them numbering simply goes on.
constexpr int kNumberedVoiceNames = 999;

// A sequence name is the user's text: it must not reach outside the folder or hold control characters.
std::string fileNamePart(std::string_view name)
{
    std::string part;
    part.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        part += c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F ? '_' : c;
    }
    if (part == "." || part == "..")
        part = std::string(part.size(), '_');
    return part;
}

} // namespace

pelorin::File Editor::voiceoverFolder() const
{
    if (!projectPath.isEmpty())
        return projectPath.getParent().getChild("Voiceover");
    return videosDir().getChild("Lirvo Voiceover");
}

bool Editor::isRecordingVoiceover() const { return voiceover_ != nullptr && voiceover_->isRecording(); }

std::string Editor::startVoiceover(bool openInput)
{
    if (isRecordingVoiceover())
        return {};
    // The first unlocked audio track, a targeted one before others; a track is added when all are locked.
    const auto pickTrack = [this]() -> std::int32_t {
        for (const bool targetedOnly : {true, false})
            for (std::size_t i = 0; i < sequence.audio.size(); ++i)
                if (!sequence.audio[i].locked && (sequence.audio[i].targeted || !targetedOnly))
                    return static_cast<std::int32_t>(i);
        return -1;
    };
    // A track added for the recording goes again when the recording cannot start.
    Transaction addingTrack(*this);
    if (pickTrack() < 0)
        perform("Add Track", [](Sequence& s) { s.addTrack(TrackType::audio); });
    const std::int32_t track = pickTrack();
    if (track < 0)
        return tr("Could not add an audio track");
    stop();

    const auto backToOutputOnly = [this, openInput] {
        if (openInput)
            engine.openAudioDevice(false);
    };
    if (openInput) {
        if (const std::string error = engine.openAudioDevice(true); !error.empty()) {
            engine.openAudioDevice(false);
            return trFormat("Could not open the microphone: {}", error);
        }
    }

    const pelorin::File folder = voiceoverFolder();
    const std::string stem = fileNamePart(sequence.name);
    std::string path;
    for (int number = 1; path.empty(); ++number) {
        const std::string candidate =
            folder.getChild(fmt::format("{} Voice {:02}.wav", stem, number)).getPath();
        std::error_code error;
        const bool taken = std::filesystem::exists(std::filesystem::symlink_status(candidate, error));
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
            backToOutputOnly();
            return trFormat("Could not open WAV: {}", error.message());
        }
        if (!taken)
            path = candidate;
        if (number > kNumberedVoiceNames * 1000) {
            backToOutputOnly();
            return trFormat("Could not open WAV: {}", candidate);
        }
    }

    if (voiceover_ == nullptr)
        voiceover_ = std::make_unique<VoiceoverSlot>(engine);
    if (const std::string error = voiceover_->recorder().start(path, engine.sampleRate()); !error.empty()) {
        backToOutputOnly();
        return error;
    }
    addingTrack.commit();
    voiceoverTrack = track;
    voiceoverInputOpened = openInput;
    voiceoverSequence_ = sequence.id;
    engine.setRecorderTap(&voiceover_->recorder());
    play();
    // Read after play, which may have moved the playhead (from the last frame to 0, into the loop).
    voiceoverStartFrame = playhead;
    notifyListeners(&Listener::transportChanged);
    return {};
}

std::int32_t Editor::stopVoiceover()
{
    if (!isRecordingVoiceover())
        return 0;
    engine.clearRecorderTap();
    stop();
    std::string error;
    VoiceRecorder& recorder = voiceover_->recorder();
    const std::uint64_t frames = recorder.stop(&error);
    if (voiceoverInputOpened)
        engine.openAudioDevice(false);
    voiceoverInputOpened = false;
    notifyListeners(&Listener::transportChanged);
    if (frames == 0 || !error.empty()) {
        logMessage("Voice-over not placed: {} frames, {}", frames, error);
        return 0;
    }
    std::string importError;
    const std::int32_t mediaId = mediaPool.importFile(pelorin::File(recorder.path()), importError);
    if (mediaId == 0) {
        logMessage("Voice-over '{}' not imported: {}", recorder.path(), importError);
        return 0;
    }
    // Recorded for another sequence: the file stays in the pool, but this sequence gets no clip.
    if (sequence.id != voiceoverSequence_)
        return 0;
    const auto media = mediaPool.find(mediaId);
    if (!media || sequence.audio.empty())
        return 0;
    const std::int32_t track =
        std::min<std::int32_t>(voiceoverTrack, static_cast<std::int32_t>(sequence.audio.size()) - 1);
    std::int32_t clipId = 0;
    perform("Record Voiceover", [&](Sequence& s) {
        Clip clip = s.newClip(ClipKind::audio);
        clip.media = mediaId;
        clip.name = media->name;
        clip.start = voiceoverStartFrame;
        clip.srcLen = media->duration;
        clip.dur = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(media->duration * s.fps)));
        clipId = clip.id;
        edit::overwrite(s, {edit::ClipPlacement{TrackRef{TrackType::audio, track}, std::move(clip)}});
    });
    setSelection({clipId}, false);
    return clipId;
}

void Editor::pollVoiceover()
{
    // Playback that stopped for any reason ends the recording.
    if (isRecordingVoiceover() && !engine.isPlaying())
        stopVoiceover();
}

} // namespace lirvo
