/*
 * Tests how the project panel starts drags, takes drops, and asks for files or text. Drags are
 * synthesised as mouse moves in a window around a drag container, while drops are handed to the
 * panel as ready-made source details. File dialogs are answered by a scripted provider that
 * records what was asked, and message boxes are looked up through the modal component manager. A
 * box left open would be what the next lookup finds, so the tests end one before they expect
 * another.
 */
#include "ui/project/tests/PanelFixture.h"
#include "ui/project/tests/ScriptedChooser.h"

#include "pelorin/core/Json.h"
#include "pelorin/widgets/AlertWindow.h"
#include "testsupport/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>

namespace lirvo::test {
namespace {

using pelorin::Component;
using pelorin::DragAndDropTarget;

// The panel inside a drag container that notes every drag it starts.
struct DragHost : Component, pelorin::DragAndDropContainer {
    // Descriptions as JSON text in the order the drags began, so a test can compare type and id as
    // one plain string.
    std::vector<std::string> started;
    void dragOperationStarted(const DragAndDropTarget::SourceDetails& details) override
    {
        started.push_back(pelorin::toJson(details.description));
    }
};

class PanelDragTest : public PanelTest {
protected:
    // The panel comes from the base fixture and is put inside the drag container here, because
    // drags are noted by the container around it. The window has the panel's size, so window and
    // panel coordinates agree.
    void SetUp() override
    {
        PanelTest::SetUp();
        video = importAs("video.mov", MediaItem::video, 10.0);
        audio = importAs("sound.wav", MediaItem::audio, 10.0);
        host.addAndMakeVisible(*panel);
        panel->setBounds({0, 0, 800, 600});
        hostWindow = std::make_unique<pelorin::testing::TestWindow>(host, 800, 600);
    }
    // Undoes SetUp in reverse: the window refers to the host, and the host holds the panel as a
    // child, so both links are cut before the base fixture tears down.
    void TearDown() override
    {
        hostWindow.reset();
        host.removeChildComponent(panel.get());
        PanelTest::TearDown();
    }
    // Press on row `row`, move by each offset in turn, release.
    void dragRow(int row, std::initializer_list<float> offsets)
    {
        // Rows begin at y 56 and are 26 high; the extra 13 aims at the middle, so row 1 is pressed
        // at y 95.
        const float y = 56.0f + 26.0f * float(row) + 13.0f;
        hostWindow->move(200, y);
        hostWindow->press(200, y);
        float last = 0;
        for (const float dx : offsets) {
            // Offsets count from the press point, not from the previous move: {2, 6, 20, 40}
            // visits x 202, 206, 220 and 240.
            hostWindow->peer().handleMouseMove(200 + dx, y, pelorin::testing::TestWindow::mods(0x20));
            last = dx;
        }
        hostWindow->release(200 + last, y);
        drain();
    }
    // Builds the details of a drop without any mouse movement, aimed at the middle of `row`. A row
    // number past the last item means empty space: row 20 gives y 589, still inside the 600 high
    // panel.
    DragAndDropTarget::SourceDetails drop(const std::string& type, std::int64_t id, int row, int x = 200)
    {
        DragAndDropTarget::SourceDetails d;
        d.description = pelorin::Var::makeObject({{"type", type}, {"id", id}});
        d.sourceComponent = panel.get();
        d.localPosition = {x, 56 + 26 * row + 13};
        return d;
    }

    DragHost host;
    std::unique_ptr<pelorin::testing::TestWindow> hostWindow;
    std::int32_t video = 0, audio = 0;
};

TEST_F(PanelDragTest, ADragStartsAfterFivePixelsOncePerPress)
{
    // The pointer gets 4.9 pixels from the press at most, just short of the threshold, and the
    // release ends that press without a drag.
    dragRow(1, {3.0f, 4.9f});
    EXPECT_TRUE(host.started.empty());
    // The threshold is passed at the 6 pixel move; the moves to 20 and 40 belong to the same press
    // and must not start a second drag.
    dragRow(1, {2.0f, 6.0f, 20.0f, 40.0f});
    dragRow(0, {10.0f});
    // On empty space nothing is dragged.
    dragRow(10, {10.0f});
    ASSERT_EQ(host.started.size(), 2u);
    EXPECT_EQ(host.started[0], "{\"type\":\"media\",\"id\":" + std::to_string(video) + "}");
    // The description carries the sequence's own positive id with a type beside it. Inside the
    // panel and in the editor's bin table the same sequence is -1, which keeps it apart from media
    // ids.
    EXPECT_EQ(host.started[1], "{\"type\":\"sequence\",\"id\":1}");
}

TEST_F(PanelDragTest, DropsFileItemsIntoTheBinUnderThePointer)
{
    editor->newBin();
    editor->newBin();
    // Rows: 0 [Bin 1], 1 [Bin 2], 2 the sequence, 3 the video, 4 the audio.
    ASSERT_TRUE(panel->isInterestedInDragSource(drop("media", video, 0)));
    panel->itemDragMove(drop("media", video, 1));
    // Hovering a bin row marks it as the target; hovering the video, which is in no bin yet, must
    // take the mark away again.
    EXPECT_EQ(panel->dropTargetRow, 1);
    panel->itemDragMove(drop("media", video, 3));
    EXPECT_EQ(panel->dropTargetRow, -1);

    // The Ctrl selection goes along with the dragged item.
    panel->selection = {audio};
    // The dragged video is not in the selection itself, so this shows that the move covers the
    // dragged item together with the selected ones.
    panel->itemDropped(drop("media", video, 1));
    EXPECT_EQ(editor->binOf(video), "Bin 2");
    EXPECT_EQ(editor->binOf(audio), "Bin 2");
    EXPECT_EQ(panel->dropTargetRow, -1);
    // Emptied so that the following drops move just the item they name.
    panel->selection.clear();

    // Rows now: 0 [Bin 1], 1 [Bin 2], 2 video ^, 3 audio ^, 4 the sequence. Onto a member: its bin.
    panel->itemDropped(drop("sequence", 1, 3));
    // The drop named sequence 1, and the editor files it under the negated id.
    EXPECT_EQ(editor->binOf(-1), "Bin 2");
    EXPECT_EQ(editor->binItems.at(-1), "Bin 2");
    // Onto empty space: out of every bin.
    panel->itemDropped(drop("media", video, 20));
    EXPECT_EQ(editor->binOf(video), "");
    // While searching, no row is a bin's: out again.
    panel->searchField.setText("sound", false);
    // Row 0 was Bin 1 before the search. The audio is still in Bin 2 here, so an empty bin name
    // afterwards proves that the drop took it out.
    panel->itemDropped(drop("media", audio, 0));
    EXPECT_EQ(editor->binOf(audio), "");
}

TEST_F(PanelDragTest, DragsFromOtherComponentsAreRefused)
{
    Component other;
    auto d = drop("media", video, 0);
    // The description is one the panel would accept from itself, so the source component alone
    // decides the refusal.
    d.sourceComponent = &other;
    EXPECT_FALSE(panel->isInterestedInDragSource(d));
    // Here the source is the panel, and the unknown type alone decides.
    d = drop("effect", 0, 0);
    EXPECT_FALSE(panel->isInterestedInDragSource(d));
}

class PanelChooserTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        auto owned = std::make_unique<ScriptedChooser>();
        // Ownership goes to the dialog layer on the next line; the raw pointer is kept so that
        // tests can set answers and read requests.
        chooser = owned.get();
        pelorin::native::setFileDialogProvider(std::move(owned));
        show(800, 600);
    }
    void TearDown() override
    {
        pelorin::native::setFileDialogProvider(nullptr);
        PanelTest::TearDown();
    }
    // Gives the modal box at index 0, or null when nothing is modal or the modal component is not
    // an alert window.
    pelorin::AlertWindow* alert() const
    {
        if (Component::getNumModalComponents() == 0)
            return nullptr;
        return dynamic_cast<pelorin::AlertWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
    }
    ScriptedChooser* chooser = nullptr;
};

TEST_F(PanelChooserTest, ImportAsksForMediaAndACancelChangesNothing)
{
    // An empty optional stands for a cancelled dialog.
    chooser->answers = {std::nullopt};
    panel->importMediaDialog();
    ASSERT_EQ(chooser->asked.size(), 1u);
    const auto& request = chooser->asked[0];
    EXPECT_EQ(request.title, "Import");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "Media");
    EXPECT_EQ(request.filters[0].extensions,
              (std::vector<std::string> {"mp4", "mov", "m4v", "avi", "mkv", "mts", "wav", "aif", "aiff",
                                         "flac", "ogg", "mp3", "m4a", "aac", "caf", "png", "jpg", "jpeg", "bmp",
                                         "gif"}));
    EXPECT_TRUE(request.initialFolder.empty());
    EXPECT_TRUE(editor->mediaPool.list().empty());

    // A chosen file is imported; one that fails opens the report.
    const pelorin::File file = probedFile("clip.mov", probedItem(MediaItem::video, 3.0));
    chooser->answers = {file.getPath()};
    panel->importMediaDialog();
    EXPECT_EQ(editor->mediaPool.list().size(), 1u);
    chooser->answers = {folder.path().string() + "/nothing.mov"};
    panel->importMediaDialog();
    // The path was never written to the folder, so the import fails. The successful import before
    // it must have opened nothing, or the count would be 2.
    EXPECT_EQ(Component::getNumModalComponents(), 1);
}

TEST_F(PanelChooserTest, ImageSequencesAndRelinksSayWhyTheyFailed)
{
    chooser->answers = {std::nullopt};
    panel->importImageSequenceDialog();
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].title, "Import Image Sequence (select one image of the sequence)");
    ASSERT_EQ(chooser->asked[0].filters.size(), 1u);
    EXPECT_EQ(chooser->asked[0].filters[0].name, "Images");
    EXPECT_EQ(chooser->asked[0].filters[0].extensions, (std::vector<std::string> {"png", "jpg", "jpeg", "bmp", "gif"}));
    // A cancel is not a failure, so no message may appear.
    EXPECT_EQ(alert(), nullptr);

    chooser->answers = {folder.path().string() + "/frame_0001.png"};
    panel->importImageSequenceDialog();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getTitle(), "Import Image Sequence");
    EXPECT_FALSE(alert()->getMessage().empty());
    pelorin::testing::endAllModalStates();

    MediaItem gone = probedItem(MediaItem::video, 4.0);
    gone.name = "Missing.mov";
    // The other file is written just to make the folder exist: the relink dialog should open in
    // the missing file's folder.
    const pelorin::File day2 = folder.write("day 2/other.mov", "x").getParent();
    gone.path = day2.getPath() + "/Missing.mov";
    const std::int32_t id = editor->mediaPool.insert(gone);
    chooser->answers = {std::nullopt};
    panel->linkMediaDialog(id);
    EXPECT_EQ(chooser->asked.back().title, "Link Media: Missing.mov");
    EXPECT_EQ(chooser->asked.back().initialFolder, day2.getPath());
    EXPECT_TRUE(chooser->asked.back().filters.empty());
    EXPECT_EQ(alert(), nullptr);

    chooser->answers = {folder.path().string() + "/elsewhere.mov"};
    panel->linkMediaDialog(id);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getTitle(), "Link Media");
    // Searching backwards from position 0 can match at the very start only, so this checks the
    // prefix and leaves the reason after it free.
    EXPECT_EQ(alert()->getMessage().rfind("Couldn't link: ", 0), 0u) << alert()->getMessage();
    EXPECT_TRUE(editor->mediaPool.find(id)->offline);
}

TEST_F(PanelChooserTest, DoubleClicksRenameBinsOpenItemsOrImport)
{
    const std::int32_t clip = importAs("clip.mov", MediaItem::video, 10.0);
    editor->newSequence();
    editor->activateSequence(1);
    editor->newBin();
    // Rows: 0 [Bin 1], 1 sequence 1 (open), 2 sequence 2, 3 the clip.
    const auto doubleClick = [this](int row) {
        const float y = 56.0f + 26.0f * float(row) + 13.0f;
        window->click(200, y);
        window->press(200, y, 0, 0, 2);
        window->release(200, y);
        drain();
    };
    doubleClick(0);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getTitle(), "Rename Bin");
    EXPECT_EQ(alert()->getTextEditor("name")->getText(), "Bin 1");
    pelorin::testing::endAllModalStates();

    doubleClick(2);
    EXPECT_EQ(editor->sequence.id, 2);
    doubleClick(3);
    EXPECT_EQ(editor->sourceMedia, clip);
    EXPECT_TRUE(chooser->asked.empty());
    chooser->answers = {std::nullopt};
    // Row 12 lies at y 381, below the last item, so this is a double click on empty space.
    doubleClick(12);
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].title, "Import");
}

TEST(InterpretedFps, TypedRatesAreReadTheSameUnderATurkishLocale)
{
    // This locale writes decimals with a comma, so a parser that follows the locale would stop at
    // the dot and read "29.97" as 29.
    const lirvo::testing::CommaLocale turkish("tr_TR");
    struct Case {
        const char* text;
        // Zero and no value differ: empty text and "0" are accepted as 0, while an empty optional
        // means the text was refused. The upper limit is inclusive: 1000 passes, 1000.5 does not.
        std::optional<double> fps;
    };
    const Case cases[] = {
        {"", 0.0}, {"0", 0.0}, {"24,5", 24.5}, {"1000", 1000.0}, {" 29.97fps", 29.97}, {"29.97", 29.97},
        {"1000.5", std::nullopt}, {"-3", std::nullopt}, {"abc", std::nullopt}, {"nan", std::nullopt},
        {"inf", std::nullopt}, {"1e400", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseInterpretedFps(c.text), c.fps);
    }
    std::setlocale(LC_ALL, "C");
}

TEST_F(PanelChooserTest, TheTextDialogsApplyOnOkOnly)
{
    const std::int32_t id = importAs("clip.mov", MediaItem::video, 10.0);
    // Types into the open box and presses a key. The box's title tells which field it has, and the
    // drain lets the box's result be handled before the caller checks the editor.
    const auto answer = [this](const std::string& text, int key) {
        ASSERT_NE(alert(), nullptr);
        pelorin::TextEditor* field = alert()->getTextEditor(alert()->getTitle() == "Interpret Footage" ? "fps" : "name");
        ASSERT_NE(field, nullptr);
        field->setText(text, false);
        window->key(key);
        drain();
    };
    panel->interpretFootageDialog(id);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getTextEditor("fps")->getText(), "");
    answer("24,5", pelorin::KeyPress::returnKey);
    EXPECT_EQ(editor->interpretedFps(id), 24.5);
    panel->interpretFootageDialog(id);
    // The dialog shows the stored rate with three decimals and a dot, although it was typed as
    // "24,5".
    EXPECT_EQ(alert()->getTextEditor("fps")->getText(), "24.500");
    answer("abc", pelorin::KeyPress::returnKey);
    // Text that cannot be read as a rate leaves the earlier rate in place, as Escape does below.
    EXPECT_EQ(editor->interpretedFps(id), 24.5);
    panel->interpretFootageDialog(id);
    answer("30", pelorin::KeyPress::escapeKey);
    EXPECT_EQ(editor->interpretedFps(id), 24.5);
    panel->interpretFootageDialog(id);
    // Confirming an empty field removes the rate, so the editor has no value afterwards rather
    // than 0.
    answer("", pelorin::KeyPress::returnKey);
    EXPECT_FALSE(editor->interpretedFps(id).has_value());

    editor->newBin();
    panel->renameBinDialog("Bin 1");
    EXPECT_EQ(alert()->getTextEditor("name")->getText(), "Bin 1");
    answer("Selects", pelorin::KeyPress::returnKey);
    EXPECT_EQ(editor->bins, (std::vector<std::string> {"Selects"}));

    // Confirmed after the panel is gone: nothing happens, and the box still goes.
    panel->renameBinDialog("Selects");
    ASSERT_NE(alert(), nullptr);
    alert()->getTextEditor("name")->setText("Late", false);
    pelorin::Component* box = alert();
    // The window shows the panel, so it goes first. The box has to outlive both, and its callback
    // must notice that the panel is gone.
    window.reset();
    panel.reset();
    // With the panel's window gone, the box needs a window of its own to receive the key.
    pelorin::testing::TestWindow orphan(*box, 400, 300);
    orphan.key(pelorin::KeyPress::returnKey);
    drain();
    EXPECT_EQ(editor->bins, (std::vector<std::string> {"Selects"}));
}

} // namespace
} // namespace lirvo::test
