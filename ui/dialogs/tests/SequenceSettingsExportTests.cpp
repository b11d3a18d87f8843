// The rate the sequence settings store reaches an exported file unrounded, as ffprobe reads it.
#include "ui/dialogs/SequenceSettingsDialog.h"

#include "export/ExportSettings.h"
#include "testsupport/PollUntil.h"
#include "testsupport/Process.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

#include <chrono>
#include <thread>

namespace lirvo::test {
namespace {

TEST_F(EditingDialogTest, AnExportOfA2997SequenceIsWrittenAt30000Over1001)
{
    // A failing version call means the tool cannot be run, and without it there is nothing to
    // measure the file with.
    if (lirvo::testing::runProcess({"ffprobe", "-version"}).exitCode != 0)
        GTEST_SKIP() << "no ffprobe";
    // Starts at a plain 30 fps, so the fractional rate has to come through the dialog.
    editor->setSequenceSettings(editor->sequence.name, 320, 180, 30.0);
    addClip(0, 0, 60);
    showSequenceSettings(*editor, nullptr);
    select(menu(2), 3); // 29.97 fps
    clickOk();
    drain();
    // Ends the test before an export is spent on a wrong rate.
    ASSERT_EQ(editor->sequence.fps, 30000.0 / 1001.0);

    ExportSettings settings;
    settings.path = folder.file("two-seconds.mp4").getPath();
    settings.format = static_cast<std::int32_t>(ExportFormat::h264_mp4);
    settings.width = 320;
    settings.height = 180;
    settings.audio = false;
    settings.useGpu = false;
    settings.endFrame = 60;
    // An empty string means that the export has started.
    ASSERT_EQ(editor->startPanelExport(settings), "");
    // Waits up to 60 seconds; the state check below also catches an export that did not finish in
    // time.
    lirvo::testing::pollUntil([&] { return !editor->isPanelExportRunning(); }, std::chrono::seconds(60));
    drain();
    ASSERT_EQ(editor->panelExport.state, ExportQueueEntry::done) << editor->panelExport.message;
    const auto probe = lirvo::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=r_frame_rate", "-of", "default=noprint_wrappers=1", settings.path});
    // The rate is printed as a fraction, so a rounded one such as 2997/100 is told apart.
    EXPECT_EQ(probe.out, "r_frame_rate=30000/1001\n");
}

} // namespace
} // namespace lirvo::test
