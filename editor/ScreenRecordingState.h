#pragma once

#include "audio/CaptureBackend.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lirvo {

// A screen recording from its start until its file is handled.
struct ScreenRecordingState {
    std::int64_t startFrame = 0;
    std::int32_t videoTrack = 0;
    std::int32_t audioTrack = -1; // -1: no sound was asked for
    std::string path;
    bool stopping = false;
    std::int32_t sequenceId = 0; // the sequence it is placed into
};

// The editor's capture back end. A recording still running when the editor goes is stopped without
// a completion, so nothing reaches the editor afterwards.
class CaptureSlot {
public:
    CaptureSlot() = default;
    ~CaptureSlot()
    {
        if (backend != nullptr && backend->isRecording())
            backend->stop({});
    }
    CaptureSlot(const CaptureSlot&) = delete;
    CaptureSlot& operator=(const CaptureSlot&) = delete;

    std::unique_ptr<CaptureBackend> backend;
};

} // namespace lirvo
