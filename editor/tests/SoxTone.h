#pragma once

#include "editor/Editor.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/Process.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace lirvo::test {

// Runs the message loop until the condition holds or the time is up; answers the condition.
template <typename Done>
bool pumpMessagesUntil(Done done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pelorin::MessageLoop::instance().drain();
    }
    return done();
}

// Writes a 4 s stereo 1 kHz sine with sox at the level its effect gives (e.g. {"vol", "0.5"}), imports it,
// waits for its sound and places 3 s of it on the first audio track. The media id, or 0 with the reason.
inline std::int32_t placeSoxTone(Editor& editor, const std::string& wav, const std::vector<std::string>& level, std::string& error)
{
    std::vector<std::string> argv = {"sox", "-n", "-r", "48000", "-c", "2", "-b", "24", wav, "synth", "4", "sine", "1000"};
    argv.insert(argv.end(), level.begin(), level.end());
    const auto made = lirvo::testing::runProcess(argv);
    if (made.exitCode != 0) {
        error = made.err;
        return 0;
    }
    const std::int32_t media = editor.mediaPool.importFile(pelorin::File(wav), error);
    if (media <= 0)
        return 0;
    if (!pumpMessagesUntil([&] { return !editor.mediaPool.isDecodingAudio(media); }, 30)) {
        error = "the sound was not decoded in time";
        return 0;
    }
    editor.perform("Place", [&](Sequence& s) {
        Clip c = s.newClip(ClipKind::audio);
        c.media = media;
        c.dur = std::int64_t(3 * editor.playbackFps());
        edit::placeClip(s, TrackRef {TrackType::audio, 0}, std::move(c));
    });
    return media;
}

} // namespace lirvo::test
