#pragma once

#include "audio/PlaybackEngine.h"
#include "audio/VoiceRecorder.h"

#include <memory>

namespace lirvo {

// The editor's voice-over recorder, made on first use. It is never stopped or destroyed while the audio
// thread may still push into it: the engine's tap is cleared, and every block holding it ended, first.
class VoiceoverSlot {
public:
    explicit VoiceoverSlot(PlaybackEngine& engine) : engine_(engine) {}
    ~VoiceoverSlot()
    {
        engine_.clearRecorderTap();
        if (recorder_ != nullptr && recorder_->isRecording())
            recorder_->stop();
    }
    VoiceoverSlot(const VoiceoverSlot&) = delete;
    VoiceoverSlot& operator=(const VoiceoverSlot&) = delete;

    VoiceRecorder& recorder()
    {
        if (recorder_ == nullptr)
            recorder_ = std::make_unique<VoiceRecorder>();
        return *recorder_;
    }
    // Null until the recorder was first used.
    const VoiceRecorder* existing() const { return recorder_.get(); }
    bool isRecording() const { return recorder_ != nullptr && recorder_->isRecording(); }

private:
    PlaybackEngine& engine_;
    std::unique_ptr<VoiceRecorder> recorder_;
};

} // namespace lirvo
