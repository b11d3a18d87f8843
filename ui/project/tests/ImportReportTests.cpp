/*
 * Checks the import failure report from its text helpers up to the open dialog. ImportFailure
 * records go in; size texts, wrapped card rows, pixel positions and golden pictures come out. The
 * layout tests build ImportErrorView directly, while the dialog tests go through showImportErrors
 * and find the view on the modal stack. Closing and the timed status text take effect over time,
 * so those tests drain messages or wait before they look.
 */
#include "ui/project/ImportReport.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/gui/NativeView.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/PollUntil.h"
#include "ui/dialogs/tests/StubDesktop.h"
#include "pelorin/widgets/DialogWindow.h"
#include "testsupport/GoldenImage.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/widgets/FlatButton.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lirvo {
namespace {

using pelorin::testing::drain;
using Strings = std::vector<std::string>;

// A missing file gets size 0 and any other kind 2048 bytes, which decides whether its card can
// show a size. Detected type, codecs and decoder message stay unset, so a test that wants those
// rows fills them in itself.
ImportFailure failure(ImportFailure::Kind kind, const std::string& path)
{
    ImportFailure f;
    f.kind = kind;
    f.path = path;
    f.size = kind == ImportFailure::missing ? 0 : 2048;
    f.problem = "The file could not be read.";
    f.advice = "Export it again from the program that made it.";
    return f;
}

TEST(ImportReport, SizesReadInBinaryUnits)
{
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // KB has no decimals, MB one and GB two: 1500000 / 1048576 = 1.43 gives "1.4 MB". One byte
    // short of a gigabyte the unit is still MB, so rounding yields "1024.0 MB" and not "1.00 GB".
    const Case cases[] = {{0, "0 B"},
                          {1023, "1023 B"},
                          {1024, "1 KB"},
                          {1500000, "1.4 MB"},
                          {1048576, "1.0 MB"},
                          {1073741824, "1.00 GB"},
                          {1073741823, "1024.0 MB"}};
    for (const Case& c : cases)
        EXPECT_EQ(fileSizeText(c.bytes), c.text) << c.bytes;
}

TEST(ImportReport, RowsWrapAtWordsAndKeepEveryLineBreak)
{
    pelorin::MessageLoop::instance().setMessageThread();
    const pelorin::Font mono = pelorin::Font::monospaced(11.0f);
    ImportCard card;
    // An empty value adds no row, so the decoder message below becomes row 0.
    addCardRow(card, "Empty", "", pelorin::Colour(0xffffffffu), false, mono, 100.0f);
    EXPECT_TRUE(card.rows.empty());
    // At 1000 px only the line breaks split the text. The blank line survives, the double space
    // shrinks to one, and the final break adds no extra line.
    addCardRow(card, "Decoder message", "moov atom\n\nnot  found\n", pelorin::Colour(0xff8a8a8au), true, mono, 1000.0f);
    ASSERT_EQ(card.rows.size(), 1u);
    EXPECT_EQ(card.rows[0].lines, (Strings {"moov atom", "", "not found"}));
    EXPECT_TRUE(card.rows[0].monospace);

    // Wrapped where the next word would pass the width; a word too wide stands alone.
    const float wordWidth = mono.getStringWidth("aaaa bbbb");
    // The width holds nine monospaced characters and one spare pixel, so "cccc" moves to a new
    // line. The twenty d's are wider than that and stay unbroken, pushing "e" onto its own line.
    addCardRow(card, "Problem", "aaaa bbbb cccc dddddddddddddddddddd e", pelorin::Colour(0xffffffffu), false, mono,
               wordWidth + 1.0f);
    EXPECT_EQ(card.rows[1].lines, (Strings {"aaaa bbbb", "cccc", "dddddddddddddddddddd", "e"}));
    // Unlike an empty value, a value of spaces still makes a row, holding one empty line.
    addCardRow(card, "Spaces", "   ", pelorin::Colour(0xffffffffu), false, mono, 100.0f);
    EXPECT_EQ(card.rows[2].lines, (Strings {""}));
}

TEST(ImportReport, TheRemindersListWhatThePoolImports)
{
    // webm is passed in but must not be listed. The nine audio extensions below all appear, so
    // this is not a general limit of six.
    EXPECT_EQ(importableKindsLine("Video", {"mp4", "mov", "m4v", "avi", "mkv", "mts", "webm"}),
              "Video: MP4, MOV, M4V, AVI, MKV, MTS");
    EXPECT_EQ(importableKindsLine("Pictures", {"png", "jpg", "jpeg", "bmp", "gif"}), "Pictures: PNG, JPG, JPEG, BMP, GIF");
    EXPECT_EQ(importableKindsLine("Audio", {"wav", "aif", "aiff", "flac", "ogg", "mp3", "m4a", "aac", "caf"}),
              "Audio: WAV, AIF, AIFF, FLAC, OGG, MP3, M4A, AAC, CAF");
}

TEST(ImportReport, CardsHoldTheRowsThatHaveValuesAndTheViewGrowsWithThem)
{
    pelorin::MessageLoop::instance().setMessageThread();
    ImportFailure gone = failure(ImportFailure::missing, "/shoot/gone.mov");
    ImportFailure odd = failure(ImportFailure::unsupportedType, "/shoot/notes.xyz");
    ImportFailure broken = failure(ImportFailure::notDecodable, "/shoot/broken.mov");
    broken.detectedType = "QuickTime movie";
    broken.videoCodec = "H.264";
    broken.decoderMessage = "line one\n\nline three";

    ImportErrorView one({gone});
    ASSERT_EQ(one.cards->getCards().size(), 1u);
    const ImportCard& first = one.cards->getCards()[0];
    EXPECT_EQ(first.title, "gone.mov");
    Strings labels;
    for (const CardRow& row : first.rows)
        labels.push_back(row.label);
    // A missing file has no size, and no type was detected.
    EXPECT_EQ(labels, (Strings {"Problem", "Folder", "What to do"}));
    // 48 px above the rows, 19 per text line plus 5 per row, and 8 below: 48 + 72 + 8 = 128.
    EXPECT_EQ(first.height, 48 + 3 * (19 + 5) + 8);
    EXPECT_EQ(one.getWidth(), 680);
    // The card's 128 px plus 190 for the rest of the view is 318, just under the minimum of 320.
    EXPECT_EQ(one.getHeight(), 320);
    // The buttons are laid out from the right: OK ends 20 px from the edge (680 - 660), with gaps
    // of 8 px to Show and from Show to Copy.
    EXPECT_EQ(one.okButton->getBounds(), (pelorin::Rectangle<int> {560, 280, 100, 28}));
    EXPECT_EQ(one.showButton->getBounds(), (pelorin::Rectangle<int> {412, 280, 140, 28}));
    EXPECT_EQ(one.copyButton->getBounds(), (pelorin::Rectangle<int> {274, 280, 130, 28}));

    ImportErrorView three({gone, odd, broken});
    const auto& cards = three.cards->getCards();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[1].rows[3].label, "Detected type");
    // With no detected type set, the row is still there and reads "unknown", whereas the missing
    // file's card leaves it out.
    EXPECT_EQ(cards[1].rows[3].lines, (Strings {"unknown"}));
    EXPECT_EQ(cards[2].rows[3].lines, (Strings {"QuickTime movie"}));
    const CardRow& message = cards[2].rows[5];
    EXPECT_EQ(message.label, "Decoder message");
    EXPECT_EQ(message.lines, (Strings {"line one", "", "line three"}));
    // Seven rows at 24 px, and 19 more for each of the message's two further lines, since the 5 px
    // gap counts once per row: 262 in total.
    EXPECT_EQ(cards[2].height, 48 + 7 * 24 + 2 * 19 + 8);
    EXPECT_EQ(cards[1].y, cards[0].height + 10);
    EXPECT_EQ(three.cards->getHeight(), cards[2].y + cards[2].height);
    EXPECT_EQ(three.getHeight(), std::min(640, std::max(320, three.cards->getHeight() + 190)));

    // Twelve cards of 262 px with 10 px gaps come to 3254 px, far past the 640 px maximum.
    ImportErrorView many(std::vector<ImportFailure>(12, broken));
    EXPECT_EQ(many.getHeight(), 640);
}

TEST(ImportReport, OneFileAndSeveralFilesHaveTheirHeadlines)
{
    pelorin::MessageLoop::instance().setMessageThread();
    ImportFailure broken = failure(ImportFailure::notDecodable, "/home/me/Videos/broken.mov");
    // failure() gave this record 2048 bytes, so size and kind are changed together to describe an
    // empty file.
    broken.size = 0;
    broken.kind = ImportFailure::empty;
    broken.problem = "The file is empty (0 bytes).";
    broken.decoderMessage = "no media data\n\nmoov atom not found";
    ImportErrorView one({broken});
    pelorin::testing::TestWindow window(one, one.getWidth(), one.getHeight());
    window.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), "ui/project/import-report-one"), "");

    ImportFailure odd = failure(ImportFailure::unsupportedType, "/home/me/Documents/notes.xyz");
    ImportErrorView two({broken, odd, failure(ImportFailure::missing, "/mnt/share/gone.mov")});
    pelorin::testing::TestWindow second(two, two.getWidth(), two.getHeight());
    second.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(second.image(), "ui/project/import-report-three"), "");
}

class ImportDialogTest : public lirvo::testing::DesktopTest {
protected:
    // Null when nothing is modal, and also when the modal component is not a dialog window or
    // holds another kind of content.
    static ImportErrorView* openView()
    {
        if (pelorin::Component::getNumModalComponents() == 0)
            return nullptr;
        auto* window = dynamic_cast<pelorin::DialogWindow*>(
            pelorin::ModalComponentManager::getInstance().getModalComponent(0));
        return window != nullptr ? dynamic_cast<ImportErrorView*>(window->getContentComponent()) : nullptr;
    }
    // The condition is never true, so the poll lasts for the full time given.
    static void waitMs(int ms)
    {
        lirvo::testing::pollUntil([] { return false; }, std::chrono::milliseconds(ms));
    }
};

TEST_F(ImportDialogTest, OnlyAFailureOpensTheReportAndOkEndsIt)
{
    showImportErrors(nullptr, {});
    EXPECT_EQ(pelorin::Component::getNumModalComponents(), 0);
    showImportErrors(nullptr, {failure(ImportFailure::missing, "/a/b.mov")});
    ImportErrorView* view = openView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getTopLevelComponent()->getName(), "Import");
    // Taken while the view still exists: it reads null once the view is deleted, when the raw
    // pointer may no longer be used.
    pelorin::Component::SafePointer watched(view);
    view->okButton->onClick();
    drain();
    EXPECT_EQ(watched.getComponent(), nullptr);
}

TEST_F(ImportDialogTest, CopiedShowsForASecondAndAHalfAndClosingEarlyIsSafe)
{
    showImportErrors(nullptr, {failure(ImportFailure::missing, "/a/b.mov")});
    ImportErrorView* view = openView();
    ASSERT_NE(view, nullptr);
    view->copyButton->onClick();
    EXPECT_EQ(view->status, "Copied");
    // The two waits straddle the 1500 ms limit: the status must still stand at 1000 ms and be gone
    // by 1700 ms.
    waitMs(1000);
    EXPECT_EQ(view->status, "Copied");
    waitMs(700);
    EXPECT_EQ(view->status, "");

    // Closed a second after copying: the clearing finds no view and does nothing.
    view->copyButton->onClick();
    waitMs(1000);
    // The dialog closes about 500 ms before the clearing is due, and the last wait runs about 200
    // ms past it. A callback that kept a raw view pointer would touch a deleted view there.
    pelorin::Component::SafePointer watched(view);
    closeParentDialog(view, dialogApplied);
    drain();
    EXPECT_EQ(watched.getComponent(), nullptr);
    waitMs(700);
}

} // namespace
} // namespace lirvo
