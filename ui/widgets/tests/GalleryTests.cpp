// The widgets as a user meets them: a gallery window on a private X server, driven by xdotool, read back
// with xwininfo, ImageMagick and tesseract.

#include "ui/widgets/IconButton.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/TimecodeField.h"
#include "ui/widgets/ValueField.h"

#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "pelorin/widgets/TooltipWindow.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace lirvo {
namespace {

using lirvo::testing::runProcess;
using pelorin::Colour;

// Only the initialiser's effect matters: it sets the variable while statics are initialised,
// before a test starts, and replaces a value already in the environment.
[[maybe_unused]] const bool ownTextRasteriser = [] {
    ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1);
    return true;
}();

// All icons at 24 px, ten to a row, white on black: the golden sheet's layout.
struct IconSheet : pelorin::Component {
    void paint(pelorin::Graphics& g) override
    {
        g.fillAll(Colour(0xFF000000));
        g.setFont(pelorin::Font(14.0f, true));
        // Cells are 32 px with a 4 px margin round each icon: icon 13 falls in column 3 of row 1,
        // at x 100, y 36.
        for (int icon = 0; icon < theme::iconCount; ++icon)
            drawIcon(g, theme::Icon(icon), {float(icon % 10 * 32 + 4), float(icon / 10 * 32 + 4), 24, 24},
                     Colour(0xFFFFFFFF));
    }
};

// The window's content. The tests point at the widgets by window coordinates, so a change to the
// bounds here must be matched by the mouse positions and pixel offsets below.
struct Gallery : pelorin::Component {
    ValueField value;
    TimecodeField timecode {14.0f};
    IconButton play {theme::play, "Play", nullptr};
    IconSheet sheet;
    std::vector<std::int64_t> askedFrames;

    Gallery()
    {
        for (pelorin::Component* c : std::initializer_list<pelorin::Component*> {&value, &timecode, &play, &sheet})
            addAndMakeVisible(*c);
        value.setBounds({20, 20, 90, 20});
        value.decimals = 0;
        timecode.setBounds({20, 60, 120, 22});
        // Collects each requested frame, so a test can check both the number and that it was asked
        // for just once.
        timecode.onChange = [this](std::int64_t f) { askedFrames.push_back(f); };
        play.setBounds({20, 100, 24, 24});
        // Ten 32 px columns by eight rows; the golden comparison reads the screen from this same
        // corner.
        sheet.setBounds({160, 20, 320, 256});
    }
    void paint(pelorin::Graphics& g) override { g.fillAll(Colour(0xFF1E1E1E)); }
};

class GalleryTest : public pelorin::native::X11PeerTest {
protected:
    void SetUp() override
    {
        X11PeerTest::SetUp();
        // A skip in the base class does not stop this function by itself, and no window should be
        // opened after one.
        if (IsSkipped())
            return;
        // GTEST_SKIP returns from SetUp, so a missing tool leaves no window open.
        for (const char* tool : {"xdotool", "xwininfo", "import"})
            if (!testing::programAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        tooltips = std::make_unique<pelorin::TooltipWindow>(nullptr, 700);
        peer = openWindow(gallery, {100, 100, 500, 300});
        ASSERT_NE(peer, nullptr);
        // The window's handle as decimal text, the form in which the tools get it on their command
        // lines.
        window = std::to_string(peer->getNativeView()->getNativeHandle());
    }
    void TearDown() override
    {
        tooltips.reset();
        // TearDown also runs after a skipped or failed SetUp, when the gallery may never have been
        // opened. The base class is torn down last, after the windows are gone.
        if (gallery.isOnDesktop())
            gallery.removeFromDesktop();
        X11PeerTest::TearDown();
    }
    // Its events reach the window some time after it ends: each check below waits for its condition.
    void xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        const auto result = runProcess(arguments);
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs
        // on.
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    Gallery gallery;
    std::unique_ptr<pelorin::TooltipWindow> tooltips;
    pelorin::ComponentPeer* peer = nullptr;
    std::string window;
};

TEST_F(GalleryTest, shiftDragOfTwentyPixelsOnAValueFieldAddsTwoHundred)
{
    xdotool({"mousemove", "--window", window, "40", "30"});
    // Shift goes down before the button and up after it, so the whole drag is made with Shift
    // held. Twenty pixels giving 200 means ten per pixel.
    xdotool({"keydown", "shift", "mousedown", "1"});
    // The double dash ends the options, so a negative distance would not be taken for one.
    xdotool({"mousemove_relative", "--", "20", "0"});
    xdotool({"mouseup", "1", "keyup", "shift"});
    // The outcome of the wait is not checked here; after a timeout the expectations below report
    // the actual value.
    pumpUntil([&] { return !gallery.value.isEditing() && gallery.value.value != 0; });
    EXPECT_EQ(gallery.value.value, 200);
    EXPECT_FALSE(gallery.value.isEditing());
}

// The click, the digits and the Return all come from the X server, as a user types them.
TEST_F(GalleryTest, clickingATimecodeTypingAndReturnAsksForItsFrame)
{
    xdotool({"mousemove", "--window", window, "40", "70", "click", "1"});
    // Asserted, because the lines below use the editor, which has to exist by then.
    ASSERT_TRUE(pumpUntil([&] { return gallery.timecode.isEditing(); }));
    EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), gallery.timecode.getEditor());
    runProcess({"import", "-window", window, (std::filesystem::temp_directory_path() / "lirvo-gallery-editing.png").string()});
    // One BackSpace empties the field only if opening it selected the whole text.
    xdotool({"key", "BackSpace"});
    pumpUntil([&] { return gallery.timecode.getEditor()->getText().empty(); });
    EXPECT_EQ(gallery.timecode.getEditor()->getText(), "") << "the whole timecode was selected";
    xdotool({"type", "--delay", "20", "1:02:03:04"});
    pumpUntil([&] { return gallery.timecode.getEditor()->getText() == "1:02:03:04"; });
    EXPECT_EQ(gallery.timecode.getEditor()->getText(), "1:02:03:04");
    xdotool({"key", "Return"});
    pumpUntil([&] { return !gallery.askedFrames.empty(); });
    // 1:02:03:04 is 3723 seconds and 4 frames; at 30 frames a second that is 3723 * 30 + 4 =
    // 111694. The one-element list also rules out a second request.
    EXPECT_EQ(gallery.askedFrames, (std::vector<std::int64_t> {111694}));
    EXPECT_FALSE(gallery.timecode.isEditing());
}

// Lists the ids of the root window's children, as hexadecimal text, by reading xwininfo's output.
// Comparing two such sets shows which windows have appeared in between.
std::set<std::string> topLevelWindows()
{
    std::set<std::string> ids;
    const auto tree = runProcess({"xwininfo", "-root", "-children"});
    // Child lines are indented and begin with the id; the other lines do not match and are passed
    // over.
    const std::regex id(R"(^\s+(0x[0-9a-f]+) )");
    std::istringstream lines(tree.out);
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_search(line, m, id))
            ids.insert(m[1]);
    return ids;
}

TEST_F(GalleryTest, restingOnAnIconButtonOpensAReadableTooltip)
{
    if (!testing::programAvailable("tesseract"))
        GTEST_SKIP() << "tesseract is not installed";
    // Taken before the pointer moves, so that the tooltip stands out as a new id.
    const std::set<std::string> before = topLevelWindows();
    xdotool({"mousemove", "--window", window, "32", "112"});
    std::string tip;
    const auto tipShown = [&] {
        // A window can exist before it is mapped, so a new id counts only once xwininfo reports it
        // viewable. Windows that were there at the start are ignored.
        for (const std::string& id : topLevelWindows())
            if (!before.contains(id) && runProcess({"xwininfo", "-id", id}).out.find("IsViewable") != std::string::npos)
                tip = id;
        return !tip.empty();
    };
    ASSERT_TRUE(pumpUntil(tipShown, 10000)) << "no tooltip window appeared";
    // Painted: the tooltip's window is one of ours.
    ASSERT_TRUE(pumpUntil([&] {
        // Finds the peer with the tooltip's handle, turning the hexadecimal id into a number
        // first. Waiting for a painted frame keeps the picture below from being taken of an empty
        // window.
        for (int i = 0; i < pelorin::ComponentPeer::getNumPeers(); ++i)
            if (auto* p = pelorin::ComponentPeer::getPeer(i);
                p->getNativeView() != nullptr && p->getNativeView()->getNativeHandle() == std::stoul(tip, nullptr, 16))
                return p->getFrameCount() > 0;
        return false;
    }));
    const std::string picture = (std::filesystem::temp_directory_path() / "lirvo-gallery-tooltip.png").string();
    // A shell is needed for the pipe, and its exit code is that of convert, the last command.
    // Scaling to four times the size gives the text recognition larger letters to work with.
    const auto grabbed = runProcess({"sh", "-c", "import -window " + tip + " png:- | convert png:- -scale 400% " + picture});
    ASSERT_EQ(grabbed.exitCode, 0) << grabbed.err << runProcess({"xwininfo", "-id", tip}).out;
    // Page mode 7 treats the picture as a single line of text. The check then looks for the word
    // anywhere in the result, so stray characters around it do no harm.
    const auto read = runProcess({"tesseract", picture, "-", "--psm", "7"});
    EXPECT_NE(read.out.find("Play"), std::string::npos) << read.out << read.err;
}

TEST_F(GalleryTest, theIconSheetOnScreenEqualsTheHeadlessGolden)
{
    runProcess({"import", "-window", window, (std::filesystem::temp_directory_path() / "lirvo-gallery.png").string()});
    const auto shown = pelorin::native::grab(peer->getNativeView()->getNativeHandle(), 500, 300);
    // The index arithmetic below needs exactly 500 pixels to a line and 300 lines.
    ASSERT_EQ(shown.size(), 500u * 300u);
    const pelorin::Image golden =
        pelorin::ImageFileFormat::loadFile(pelorin::File(testing::testdataDir() + "/golden/ui-icon-sheet-24.png"), nullptr);
    ASSERT_TRUE(golden.isValid());
    int worst = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; ++x) {
            // The golden's pixels over the sheet's black background.
            const Colour g = golden.getPixelAt(x, y);
            // The sheet's corner lies at 160, 20 in the window, so its first pixel has index 20 *
            // 500 + 160 = 10160.
            const std::uint32_t rgb = shown[std::size_t((y + 20) * 500 + x + 160)];
            // Blue comes first because it is the lowest byte of the grabbed pixel, and the loop
            // shifts 8 bits further per channel. Over black, a channel of 200 at alpha 128 gives
            // 200 * 128 / 255 = 100.
            const int expected[] {g.getBlue() * g.getAlpha() / 255, g.getGreen() * g.getAlpha() / 255,
                                  g.getRed() * g.getAlpha() / 255};
            for (int channel = 0; channel < 3; ++channel)
                worst = std::max(worst, std::abs(int((rgb >> (8 * channel)) & 0xFF) - expected[channel]));
        }
    // Allows a difference of one level per channel, which rounding in the blend can cause. Keeping
    // only the largest difference gives a single failure instead of one per pixel.
    EXPECT_LE(worst, 1) << runProcess({"xwininfo", "-id", window}).out;
    // Kept for a person to look at.
    runProcess({"import", "-window", window, (std::filesystem::temp_directory_path() / "lirvo-gallery.png").string()});
}

} // namespace
} // namespace lirvo
