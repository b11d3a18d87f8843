// What the rows store, rendered: the picture must show what the user set.
#include "ui/effects/tests/EffectPanelFixture.h"

#include "render/CpuCompositor.h"
#include "testsupport/Process.h"
#include "ui/effects/rows/TextRow.h"
#include "ui/effects/rows/WheelsRow.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;

// Sets values through the rows and then measures the composited picture, so a value that is stored
// but not drawn is noticed.
class RowPictureTest : public EffectPanelTest {
protected:
    // Renders frame 10, which lies inside the clips placed at 0 to 100. Each call makes a new
    // compositor, so two pictures differ by the edits between them and not by anything a
    // compositor kept.
    pelorin::Image frame(int w = 640, int h = 360)
    {
        CpuCompositor compositor(editor->mediaPool);
        return compositor.render(editor->sequence, 10, w, h, FrameRequest {});
    }
    // Averages in the order red, green, blue, each 0 to 255. The image must have at least one
    // pixel, since the sums are divided by the pixel count.
    static std::array<double, 3> channelMeans(const pelorin::Image& image)
    {
        std::array<double, 3> sum {};
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x) {
                const std::uint32_t p = image.getPixelAt(x, y).getARGB();
                sum[0] += (p >> 16) & 0xFF;
                sum[1] += (p >> 8) & 0xFF;
                sum[2] += p & 0xFF;
            }
        const double n = double(image.getWidth()) * image.getHeight();
        return {sum[0] / n, sum[1] / n, sum[2] / n};
    }
    // Counts pixels whose green is above 128, which stands for the letters as long as the title is
    // light on a dark ground.
    static int inked(const pelorin::Image& image)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += ((image.getPixelAt(x, y).getARGB() >> 8) & 0xFF) > 128;
        return count;
    }
    // Dark letters on white, as the reader expects them.
    std::string writeForReading(const pelorin::Image& image)
    {
        const std::string path = (folder.path() / "title.ppm").string();
        std::ofstream out(path, std::ios::binary);
        // Binary PPM: a text header, then three bytes a pixel, row by row. Each channel is
        // inverted, so a white letter at 255 is written as 0. The stream closes on return, before
        // the reader opens the path.
        out << "P6\n" << image.getWidth() << " " << image.getHeight() << "\n255\n";
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x) {
                const std::uint32_t p = image.getPixelAt(x, y).getARGB();
                for (int s : {16, 8, 0})
                    out.put(char(255 - ((p >> s) & 0xFF)));
            }
        return path;
    }
};

TEST_F(RowPictureTest, TypedTitleReadsBackAndBoldInksMore)
{
    const std::int32_t id = videoClip(0, 100, {}, 0, ClipKind::text);
    // Starts from regular weight, so that the later click on Bold switches it on.
    editor->perform("plain", [&](Sequence& s) { s.findClip(id)->text.bold = false; });
    select(id);
    show(640, 720);
    auto& row = *rowsOf<TextRow>().front();
    clickIn(row.textEditor, 20, 20);
    row.textEditor.selectAll();
    for (char c : std::string("HELLO WORLD"))
        window->text(std::string(1, c));
    // Leaving the editor closes the typing session, which puts its entry on the undo list.
    pelorin::Component::clearKeyboardFocus();
    EXPECT_EQ(liveClip(id).text.text, "HELLO WORLD");
    EXPECT_EQ(undoNames().back(), "Edit Text");

    const pelorin::Image plain = frame();
    // The reading is skipped where the program is not installed; mode 7 treats the picture as a
    // single line of text.
    if (lirvo::testing::programAvailable("tesseract")) {
        const std::string read =
            lirvo::testing::runProcess({"tesseract", writeForReading(plain), "-", "--psm", "7"}).out;
        EXPECT_NE(read.find("HELLO WORLD"), std::string::npos) << read;
    }
    clickIn(*rowsOf<TextRow>().front()->bold, 12, 12);
    ASSERT_TRUE(liveClip(id).text.bold);
    const int thin = inked(plain), thick = inked(frame());
    // Bold must ink at least 15 percent more: 1000 pixels in regular weight call for 1150.
    EXPECT_GE(double(thick), 1.15 * thin) << thin << " " << thick;
}

TEST_F(RowPictureTest, MidtoneWheelDirectionsTintGreyRedGreenBlue)
{
    const std::int32_t id = videoClip(0, 100, {EffectType::colorWheels}, 0, ClipKind::color);
    // Equal red, green and blue, so any difference measured below comes from the wheel.
    editor->perform("grey", [&](Sequence& s) { s.findClip(id)->colour = 0xFF808080; });
    select(id);
    show(640, 1300);
    struct Case {
        double hue;
        int strongest;
    };
    // A hue in degrees, and the index of the channel it should make strongest in the averages.
    for (const Case& c : {Case {0, 0}, Case {120, 1}, Case {240, 2}}) {
        SCOPED_TRACE(c.hue);
        auto& row = *rowsOf<WheelsRow>().front();
        const auto centre = row.centre(1);
        const float r = row.wheelSize() / 2 - 6;
        // Hue 0 points up and grows clockwise. At 120 the sine is 0.87 and the cosine -0.5, so the
        // point lies right of the centre and, as y grows downwards, below it.
        const double a = c.hue * 3.14159265358979 / 180.0;
        // On the ring: top, right-below, left-below.
        const auto p = at(row, centre.x + float(r * std::sin(a)), centre.y - float(r * std::cos(a)));
        window->move(p.x, p.y);
        window->press(p.x, p.y);
        window->release(p.x, p.y);
        const auto& params = liveClip(id).effects[2].params;
        // Confirms that the click landed on the wheel's rim, with the hue within a degree and the
        // strength full, before the picture is judged.
        ASSERT_NEAR(params[3].value, c.hue, 1.0);
        ASSERT_NEAR(params[4].value, 100.0, 0.5);
        const auto means = channelMeans(frame(160, 90));
        for (int k = 0; k < 3; ++k) {
            if (k != c.strongest) {
                // A lead of more than 5 levels out of 255 keeps rounding from passing as a tint.
                EXPECT_GT(means[std::size_t(c.strongest)], means[std::size_t(k)] + 5) << k;
            }
        }
    }
}

} // namespace
} // namespace lirvo::test
