// The mixer's meters end to end: a sox sine played through the null device's audio thread, polled by the
// mixer and painted; then the editor's tick lets them fall.

#include "ui/audio/MixerPanel.h"

#include "editor/tests/EditorFixture.h"
#include "editor/tests/SoxTone.h"
#include "pelorin/audio/NullDevice.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/Process.h"

#include <cmath>

namespace lirvo::test {
namespace {

TEST(MixerMeters, ASinePlayedOnTheNullDeviceLightsTrackAndMaster)
{
    if (!lirvo::testing::programAvailable("sox"))
        GTEST_SKIP() << "sox is missing";
    pelorin::MessageLoop::instance().setMessageThread();
    const lirvo::testing::ScratchFolder folder;
    Editor editor([] {
        pelorin::AudioDeviceManager::DeviceTypes types;
        types.push_back(std::make_unique<pelorin::NullDeviceType>());
        return types;
    });
    editor.stopTimer();
    std::string error;
    // -6.02 dBFS: a peak of one half.
    ASSERT_GT(placeSoxTone(editor, folder.file("sine.wav").getPath(), {"vol", "0.5"}, error), 0) << error;

    MixerPanel panel(editor);
    panel.stopTimer();
    const int h = 420, length = h - 132;
    pelorin::testing::TestWindow window(panel, 500, h);
    window.frame();
    editor.play();
    ASSERT_TRUE(pumpMessagesUntil([&] { return editor.engine.peakLeft() > 0.45f && editor.engine.trackPeak(0) > 0.45f; }, 10))
        << "the audio thread raised no peak";
    editor.stop();
    panel.timerCallback();
    const auto& levels = panel.shownLevels();
    EXPECT_NEAR(levels[0].first, 0.5f, 0.01f);
    EXPECT_NEAR(levels[mixer::masterSlot].first, 0.5f, 0.01f);
    window.frame();
    // The bar's top at p(-6.02) of the travel, within a pixel, and green.
    const int n = int(editor.sequence.audio.size());
    for (const int strip : {0, n}) {
        const int x = mixer::stripX(strip) + 59;
        const double top = 94 + length - mixer::faderPosition(20 * std::log10(double(levels[0].first))) * length;
        int barTop = -1;
        for (int y = 94; y < 94 + length && barTop < 0; ++y)
            if (window.image().getPixelAt(x, y).getARGB() == 0xff3fbf5fu)
                barTop = y;
        EXPECT_NEAR(barTop, top, 1.0) << strip;
    }

    // After the stop the editor's 16 ms tick multiplies the held peaks by 0.85.
    const float held = editor.engine.peakLeft();
    editor.timerCallback();
    EXPECT_NEAR(editor.engine.peakLeft(), held * 0.85f, 1e-6f);
    editor.timerCallback();
    EXPECT_NEAR(editor.engine.peakLeft(), held * 0.85f * 0.85f, 1e-6f);
    panel.timerCallback();
    EXPECT_NEAR(panel.shownLevels()[mixer::masterSlot].first, held * 0.85f * 0.85f, 1e-6f);

    // Fallen to silence, the meters show exactly that and rest until playback starts again.
    for (int i = 0; i < 200 && editor.engine.metersShowing(); ++i)
        editor.timerCallback();
    ASSERT_FALSE(editor.engine.metersShowing());
    panel.transportChanged();
    ASSERT_TRUE(panel.isTimerRunning());
    panel.timerCallback();
    EXPECT_EQ(panel.shownLevels()[mixer::masterSlot], (MixerPanel::Level {0.0f, 0.0f}));
    EXPECT_EQ(panel.shownLevels()[0], (MixerPanel::Level {0.0f, 0.0f}));
    EXPECT_FALSE(panel.isTimerRunning());
    editor.play();
    EXPECT_TRUE(panel.isTimerRunning());
    editor.stop();
}

} // namespace
} // namespace lirvo::test
