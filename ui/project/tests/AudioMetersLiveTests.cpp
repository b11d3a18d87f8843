// The output meters end to end: a sox tone played on the scripted sound card's own thread, with the
// editor's 16 ms peak decay running between its blocks, read by the meters' tick and painted.
#include "ui/project/AudioMeters.h"

#include "editor/tests/SoxTone.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/ScriptedAudioDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace lirvo::test {
namespace {

TEST(AudioMetersLive, AToneAtMinusSixDecibelsPutsTheBarTopBetweenItsDecayedAndFullPeak)
{
    if (!lirvo::testing::programAvailable("sox"))
        GTEST_SKIP() << "sox is missing";
    pelorin::MessageLoop::instance().setMessageThread();
    const lirvo::testing::ScratchFolder folder;
    setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
    constexpr float full = 0.501187f; // -6 dBFS
    Editor editor(lirvo::testing::scriptedAudio(std::make_shared<lirvo::testing::AudioScript>()));
    std::string error;
    ASSERT_GT(placeSoxTone(editor, folder.file("tone.wav").getPath(), {"gain", "-6"}, error), 0) << error;

    AudioMeters meters(editor);
    meters.stopTimer();
    pelorin::testing::TestWindow window(meters, 48, 300);
    window.frame();
    // Looped, so that a run slowed down by a loaded machine never plays past the 4-second tone's end.
    editor.loopPlayback = true;
    editor.play();
    ASSERT_TRUE(pumpMessagesUntil([&] { return editor.engine.peakLeft() > 0.4f; }, 10)) << "the audio thread raised no peak";

    const AudioMeters::Geometry m = AudioMeters::geometry(48, 300);
    const pelorin::Rectangle<float> bar = m.bar(0);
    const int x = static_cast<int>(bar.x + bar.width / 2.0f);
    const auto topOf = [&](float level) { return m.bottom() - AudioMeters::fraction(level) * static_cast<float>(m.meterHeight); };
    // The editor's tick runs on the message loop every 16 ms and multiplies the held peak by 0.85; the
    // sound card's next block raises it back. A loaded machine can hold that thread back for more than a
    // tick, so each reading waits (without running the loop, so without a decay) for a whole block to
    // have been played since: the reading then lies between 0.85 of the full peak and the full peak.
    for (int tick = 0; tick < 20; ++tick) {
        pumpMessagesUntil([] { return false; }, 0.033);
        const std::uint64_t blocks = editor.engine.callbackCount();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (editor.engine.callbackCount() < blocks + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        meters.timerCallback();
        EXPECT_GE(meters.left().level, 0.85f * full * 0.999f) << tick;
        EXPECT_LE(meters.left().level, full * 1.001f) << tick;
    }
    editor.stop();
    window.frame();
    // The bar's first pixel from the top (warm gradient colours, not the grey peak line over its top edge)
    // lies between the two bounds.
    int barTop = -1;
    for (int y = m.y0; y < m.y0 + m.meterHeight && barTop < 0; ++y) {
        const std::uint32_t p = window.image().getPixelAt(x, y).getARGB();
        if (((p >> 16) & 0xff) > 0x80 && (p & 0xff) < 0x60)
            barTop = y;
    }
    ASSERT_GE(barTop, 0);
    EXPECT_GE(barTop, std::floor(topOf(full)) - 1.0f);
    EXPECT_LE(barTop, std::ceil(topOf(0.85f * full)) + 2.0f); // the 1.5 px peak line may cover the very top
}

} // namespace
} // namespace lirvo::test
