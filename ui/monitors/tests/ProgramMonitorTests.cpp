// The program monitor on a real movie: pictures equal to the compositor's, render sizes, the buttons and
// their edits, badges, two-up views, playback statistics, Export Frame and the full-screen output.

#include "ui/monitors/ProgramMonitor.h"

#include "base/Log.h"
#include "base/Translations.h"
#include "media/RenderCache.h"
#include "editor/tests/EditorFixture.h"
#include "pelorin/core/Time.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/x11/FileDialogProvider.h"
#include "pelorin/widgets/AlertWindow.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/PollUntil.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"
#include "ui/dialogs/tests/StubDesktop.h"

#include "ui/monitors/tests/Comparisons.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace lirvo::test {
namespace {

using pelorin::Image;

struct ScriptedChooser : pelorin::x11::FileDialogProvider {
    std::vector<pelorin::x11::FileDialogRequest> asked;
    std::optional<std::string> answer;
    pelorin::x11::FileDialogResult run(const pelorin::x11::FileDialogRequest& request) override
    {
        asked.push_back(request);
        pelorin::x11::FileDialogResult result;
        result.path = answer;
        return result;
    }
};

// A 1920 x 1080, 30 fps sequence holding a 3-second testsrc2 movie on V1; the monitor 652 x 450, so that the
// fitted picture is 640 x 360.
class ProgramMonitorTest : public EditorTest {
protected:
    static void SetUpTestSuite()
    {
        if (!lirvo::testing::programAvailable("ffmpeg"))
            return;
        // One movie per test process: the cases run as processes of their own, side by side.
        moviePath = new std::string((std::filesystem::temp_directory_path()
                                     / ("lirvo-monitor-testsrc2-" + std::to_string(pelorin::platform::currentProcessId()) + ".mp4"))
                                        .string());
        lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=1920x1080:rate=30:duration=3", "-c:v", "libx264", "-pix_fmt",
                                    "yuv420p", *moviePath});
    }
    static void TearDownTestSuite()
    {
        if (moviePath != nullptr)
            std::filesystem::remove(*moviePath);
        delete moviePath;
        moviePath = nullptr;
    }
    void SetUp() override
    {
        EditorTest::SetUp();
        desktop = std::make_unique<lirvo::testing::StubDesktop>();
        editor->useGpu = false;
        monitor = std::make_unique<ProgramMonitor>(*editor);
        monitor->setBounds(0, 0, 652, 450);
        drain();
    }
    void TearDown() override
    {
        pelorin::native::setFileDialogProvider(nullptr);
        pelorin::NativeDesktop::getInstance().setDisplays({});
        monitor.reset();
        desktop.reset();
        EditorTest::TearDown();
    }
    bool placeMovie()
    {
        if (moviePath == nullptr)
            return false;
        std::string error;
        movie = editor->mediaPool.importFile(pelorin::File(*moviePath), error);
        EXPECT_GT(movie, 0) << error;
        drain();
        editor->placeProjectItem(movie, 0, {TrackType::video, 0}, false);
        drain();
        return movie > 0;
    }
    int movie = 0;
    // Drains until the worker delivered the frame at the playhead.
    void waitForFrame()
    {
        if (lirvo::testing::pollUntil(
                [&] { return monitor->getLastShownFrame() == editor->playhead && monitor->getCurrentFrame().isValid(); },
                std::chrono::seconds(30)))
            return;
        ADD_FAILURE() << "no frame for " << editor->playhead;
    }
    void waitFor(const std::function<bool()>& done)
    {
        lirvo::testing::pollUntil(done, std::chrono::seconds(30));
    }
    Image reference(std::int64_t frame, int w, int h)
    {
        AnyCompositor compositor(editor->mediaPool, false);
        compositor.setSequences(editor->sequencesSnapshot());
        return compositor.render(*editor->sequenceSnapshot(), frame, w, h, {0, 1, 0});
    }
    Image paint()
    {
        Image image(Image::ARGB, monitor->getWidth(), monitor->getHeight());
        pelorin::Graphics g(image);
        monitor->paint(g);
        return image;
    }
    // Starts playback from a shown frame, moves the playhead by `frames` in one tick and waits for the
    // picture of that tick.
    void playOneTick(std::int64_t frames)
    {
        waitForFrame();
        editor->play();
        drain();
        editor->playhead += frames;
        monitor->playheadMoved();
        waitFor([&] { return monitor->getShownFrames() >= 1; });
    }
    void tick(double seconds)
    {
        engineClock += seconds;
        now += seconds;
        editor->engine.timerCallback();
        editor->timerCallback();
        drain();
    }

    static inline std::string* moviePath = nullptr;
    std::unique_ptr<lirvo::testing::StubDesktop> desktop;
    std::unique_ptr<ProgramMonitor> monitor;
};

#define NEEDS_MOVIE()                                                                                              \
    if (!placeMovie())                                                                                             \
    GTEST_SKIP() << "needs ffmpeg for the movie"

TEST_F(ProgramMonitorTest, PausedAndScrubbedFramesAreTheCompositorsOwn)
{
    NEEDS_MOVIE();
    // "1/2": the picture rectangle's own size, 640 x 360.
    monitor->getResolutionBox().setSelectedId(2, pelorin::sendNotificationSync);
    for (int i = 0; i < 6; ++i) {
        editor->stepFrames(1);
        waitForFrame();
        ASSERT_TRUE(samePixels(monitor->getCurrentFrame(), reference(editor->playhead, 640, 360))) << editor->playhead;
    }
    for (const double f : {80.0, 12.0, 45.0, 3.0}) {
        monitor->seekFrame(f);
        waitForFrame();
        ASSERT_TRUE(samePixels(monitor->getCurrentFrame(), reference(static_cast<std::int64_t>(f), 640, 360))) << f;
    }
}

// The whole panel with its controls over a movie frame: the picture fills the fitted rectangle, letterbox
// bars above and below it stay black, the safe margins are drawn over it.
TEST_F(ProgramMonitorTest, ThePanelWithItsControlsOverAFrame)
{
    NEEDS_MOVIE();
    editor->setPlayhead(15);
    waitForFrame();
    editor->sequence.in = 10;
    editor->sequence.out = 60;
    monitor->getButtons()[12]->onClick();
    Image image(Image::ARGB, 652, 450);
    {
        pelorin::Graphics g(image);
        monitor->paintEntireComponent(g, false);
    }
    if (const char* out = std::getenv("LIRVO_MONITOR_SNAPSHOT"))
        pelorin::ImageFileFormat::saveFile(image, pelorin::File(out));
    // testsrc2's picture in the video area, the panel's grey outside it.
    int colourful = 0;
    for (int x = 20; x < 630; x += 10) {
        const auto c = image.getPixelAt(x, 100);
        colourful += std::max({c.getRed(), c.getGreen(), c.getBlue()}) - std::min({c.getRed(), c.getGreen(), c.getBlue()}) > 60;
    }
    EXPECT_GT(colourful, 10);
    EXPECT_EQ(image.getPixelAt(2, 2).getARGB(), 0xFF1E1E1Eu);
    // The 90 % safe margin's left edge at 6 + 32.
    const auto margin = image.getPixelAt(38, 186);
    EXPECT_GT(margin.getRed() + margin.getGreen() + margin.getBlue(), 500);
}

TEST_F(ProgramMonitorTest, InTurkishTheTooltipsBadgesAndBoxesAreTranslated)
{
    setLanguage(Language::turkish);
    auto turkish = std::make_unique<ProgramMonitor>(*editor);
    turkish->setBounds(0, 0, 652, 450);
    drain();
    EXPECT_EQ(turkish->getButtons()[0]->getTooltip(), "İşaretçi Ekle (M)");
    EXPECT_EQ(turkish->getButtons()[14]->getTooltip(), "Çoklu Kamera Görünümü");
    EXPECT_EQ(turkish->getZoomBox().getText(), "Sığdır");
    EXPECT_EQ(trFormat("Dropped: {}", 12), "Atlanan: 12");
    Image image(Image::ARGB, 652, 450);
    {
        pelorin::Graphics g(image);
        turkish->paintEntireComponent(g, false);
    }
    if (const char* out = std::getenv("LIRVO_MONITOR_SNAPSHOT_TR"))
        pelorin::ImageFileFormat::saveFile(image, pelorin::File(out));
    turkish.reset();
    setLanguage(Language::english);
}

TEST_F(ProgramMonitorTest, RenderSizeFollowsResolutionFullScreenAndTheSequence)
{
    struct Case {
        int sequenceW, sequenceH, monitorW, resolution;
        bool fullscreen;
        int w, h;
    };
    const Case cases[] = {
        {1920, 1080, 652, 1, false, 1280, 720}, {1920, 1080, 652, 2, false, 640, 360},
        {1920, 1080, 652, 3, false, 320, 180},  {1920, 1080, 652, 1, true, 1920, 1080},
        {1280, 720, 1012, 1, false, 1280, 720},
    };
    pelorin::NativeDesktop::getInstance().setDisplays({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0f, true}});
    for (const Case& c : cases) {
        editor->sequence.width = c.sequenceW;
        editor->sequence.height = c.sequenceH;
        monitor->setBounds(0, 0, c.monitorW, 450 + (c.monitorW - 652));
        monitor->getResolutionBox().setSelectedId(c.resolution, pelorin::sendNotificationSync);
        if (c.fullscreen)
            monitor->openFullscreen(0);
        const auto size = monitor->renderSize();
        EXPECT_EQ(size.x, c.w) << c.sequenceW << " " << c.resolution;
        EXPECT_EQ(size.y, c.h) << c.sequenceW << " " << c.resolution;
        monitor->closeFullscreen();
    }
}

// Random monitor sizes, zooms, resolutions, full-screen outputs and sequence sizes against a model in python
// of the fitted or zoomed picture and the render size taken from it.
TEST_F(ProgramMonitorTest, RandomRenderSizesMatchAModel)
{
    const std::string model = R"(
import sys, numpy as np
f32 = np.float32
levels = [0.25, 0.5, 0.75, 1.0, 1.5, 2.0]
for line in sys.stdin:
    mw, mh, zi, res, fw, fh, sw, sh = map(int, line.split())
    aw, ah = mw - 12, mh - 90
    a = max(sw / sh if sh > 0 else 16 / 9, 0.1)
    if zi > 0:
        width = levels[zi - 1] * 1920.0 * 0.5
        height = width / a
    else:
        width, height = aw, aw / a
        if height > ah:
            height, width = ah, a * ah
    rw, rh = float(f32(width)), float(f32(height))
    s = {1: 2.0, 2: 1.0, 3: 0.5}[res]
    W, H = max(16, int(rw * s)), max(16, int(rh * s))
    if fw > 0:
        f = min(2.0 * fw, 2.0 * fh * a)
        W, H = max(W, int(f)), max(H, int(f / a))
    if sw < W:
        W, H = sw, sh
    print(W, H)
)";
    std::mt19937 random(106);
    std::string cases;
    std::vector<pelorin::Point<int>> sizes;
    for (int i = 0; i < 200; ++i) {
        const int mw = 120 + static_cast<int>(random() % 1800), mh = 140 + static_cast<int>(random() % 1000);
        const int zoom = static_cast<int>(random() % 7), resolution = 1 + static_cast<int>(random() % 3);
        const bool output = random() % 3 == 0;
        const int fw = output ? 320 + static_cast<int>(random() % 3500) : 0;
        const int fh = output ? 240 + static_cast<int>(random() % 2000) : 0;
        const int sw = 16 + static_cast<int>(random() % 4000), sh = 16 + static_cast<int>(random() % 2200);
        editor->sequence.width = sw;
        editor->sequence.height = sh;
        monitor->setBounds(0, 0, mw, mh);
        monitor->getZoomBox().setSelectedId(monitor->getZoomBox().getItemId(zoom), pelorin::sendNotificationSync);
        monitor->getResolutionBox().setSelectedId(resolution, pelorin::sendNotificationSync);
        if (output) {
            pelorin::NativeDesktop::getInstance().setDisplays({{{0, 0, fw, fh}, {0, 0, fw, fh}, 1.0f, true}});
            monitor->openFullscreen(0);
            ASSERT_EQ(monitor->getFullscreen()->getWidth(), fw);
        }
        sizes.push_back(monitor->renderSize());
        monitor->closeFullscreen();
        cases += fmt::format("{} {} {} {} {} {} {} {}\n", mw, mh, zoom, resolution, fw, fh, sw, sh);
    }
    drain();
    const auto judged = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", model}, cases);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    std::istringstream expected(judged.out);
    std::istringstream asked(cases);
    for (const auto& size : sizes) {
        int w = 0, h = 0;
        expected >> w >> h;
        std::string line;
        std::getline(asked, line);
        EXPECT_EQ(size.x, w) << line;
        EXPECT_EQ(size.y, h) << line;
    }
}

TEST_F(ProgramMonitorTest, APictureTooNarrowRequestsNothing)
{
    NEEDS_MOVIE();
    monitor->setBounds(0, 0, 15, 450);
    editor->setPlayhead(10);
    for (int i = 0; i < 50; ++i) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(monitor->getLastShownFrame(), 10);
}

TEST_F(ProgramMonitorTest, ACachedFrameIsLoadedAndAMissingFileIsRendered)
{
    NEEDS_MOVIE();
    editor->setPlayhead(20);
    waitForFrame();
    // Put a marked picture into the cache under the frame's key.
    const std::uint64_t key = editor->frameCacheKey(20);
    ASSERT_NE(key, 0u);
    auto cache = editor->renderCache();
    Image marked(Image::ARGB, 64, 36);
    marked.clear({0, 0, 64, 36}, pelorin::Colour(0xFF336699));
    if (!cache->store(key, marked))
        GTEST_SKIP() << "the cache does not take a picture here";
    monitor->getStats().reset();
    editor->setPlayhead(21);
    waitForFrame();
    editor->setPlayhead(20);
    waitForFrame();
    EXPECT_TRUE(samePixels(monitor->getCurrentFrame(), cache->load(key)));
    const int renderedBefore = monitor->getStats().rendered.load();
    EXPECT_EQ(renderedBefore, 1) << "only frame 21 was rendered";

    // The file deleted behind the cache's back: the frame is rendered rather than the old picture kept.
    std::filesystem::remove(cache->fileFor(key));
    editor->setPlayhead(21);
    waitForFrame();
    editor->setPlayhead(20);
    waitForFrame();
    EXPECT_TRUE(samePixels(monitor->getCurrentFrame(), reference(20, 1280, 720)));
}

TEST_F(ProgramMonitorTest, ButtonsInOrderAndWhatTheyDo)
{
    const std::vector<std::string> tooltips {"Add Marker (M)",
                                             "Mark In (I)",
                                             "Mark Out (O)",
                                             "Go to In (Shift+I)",
                                             "Step Back 1 Frame (Left)",
                                             "Play-Stop Toggle (Space)",
                                             "Step Forward 1 Frame (Right)",
                                             "Go to Out (Shift+O)",
                                             "Lift (;)",
                                             "Extract (')",
                                             "Export Frame (Shift+E)",
                                             "Loop Playback (In / Out or the whole sequence)",
                                             "Safe Margins",
                                             "Toggle Proxies",
                                             "Multi-Camera View"};
    const auto& buttons = monitor->getButtons();
    ASSERT_EQ(buttons.size(), tooltips.size());
    for (std::size_t i = 0; i < buttons.size(); ++i)
        EXPECT_EQ(buttons[i]->getTooltip(), tooltips[i]);
    // Fifteen buttons in 652 px start at 326 - 210.
    EXPECT_EQ(buttons[0]->getBounds(), (pelorin::Rectangle<int> {116, 420, 26, 26}));

    addClip(0, 0, 200);
    const auto click = [&](std::size_t i) { buttons[i]->onClick(); drain(); };
    // Unset points: Go to In and Go to Out leave the playhead.
    editor->setPlayhead(40);
    click(3);
    click(7);
    EXPECT_EQ(editor->playhead, 40);

    click(0);
    EXPECT_EQ(editor->undoStack.back().name, "Add Marker");
    editor->setPlayhead(30);
    click(1);
    EXPECT_EQ(editor->sequence.in, 30);
    EXPECT_EQ(editor->undoStack.back().name, "Mark In");
    editor->setPlayhead(100);
    click(2);
    EXPECT_EQ(editor->undoStack.back().name, "Mark Out");
    const std::int64_t out = editor->sequence.out;
    click(3);
    EXPECT_EQ(editor->playhead, 30);
    click(7);
    EXPECT_EQ(editor->playhead, out - 1);
    click(4);
    EXPECT_EQ(editor->playhead, out - 2);
    click(6);
    EXPECT_EQ(editor->playhead, out - 1);
    click(8);
    EXPECT_EQ(editor->undoStack.back().name, "Lift");
    editor->undo();
    click(9);
    EXPECT_EQ(editor->undoStack.back().name, "Extract");

    // Lit states follow the editor and the panel's own switches.
    click(11);
    EXPECT_TRUE(editor->loopPlayback);
    monitor->transportChanged();
    EXPECT_TRUE(buttons[11]->active);
    click(12);
    EXPECT_TRUE(buttons[12]->active);
    EXPECT_TRUE(monitor->getSafeMargins());
    click(14);
    EXPECT_TRUE(buttons[14]->active);
    EXPECT_FALSE(monitor->isMulticamGridShown()) << "no multicam clip under the playhead";
    click(13);
    EXPECT_TRUE(editor->useProxies);
    EXPECT_TRUE(buttons[13]->active);
}

TEST_F(ProgramMonitorTest, OutPointAtHundredGoesTo99)
{
    addClip(0, 0, 200);
    editor->sequence.out = 100; // exclusive
    editor->setPlayhead(0);
    monitor->getButtons()[7]->onClick();
    EXPECT_EQ(editor->playhead, 99);
}

// The duration box reads the sequence's length: nothing for an empty one, not one frame; a scrub over
// the empty ruler stays at the start.
TEST_F(ProgramMonitorTest, TheDurationOfAnEmptySequenceIsZero)
{
    EXPECT_EQ(monitor->durationFrames(), 0.0) << "empty";
    addClip(0, 0, 1);
    EXPECT_EQ(monitor->durationFrames(), 1.0) << "one frame";
    editor->undo();
    EXPECT_EQ(monitor->durationFrames(), 0.0) << "undone";
    const pelorin::Rectangle<int> ruler = monitor->getRulerArea();
    const pelorin::Point<float> at {float(ruler.x + ruler.width * 3 / 4), float(ruler.y + ruler.height / 2)};
    const pelorin::MouseEvent press(at, pelorin::ModifierKeys(pelorin::ModifierKeys::leftButtonModifier), monitor.get(),
                                    monitor.get(), 0.0, at, 0.0, 1, false);
    monitor->mouseDown(press);
    monitor->mouseUp(press);
    EXPECT_EQ(editor->playhead, 0);
}

// The badges, read by their colours: the renderer badge amber for software, the dropped badge's dot.
TEST_F(ProgramMonitorTest, Badges)
{
    // Video area (6, 6, 640, 360): renderer badge (582, 12, 58, 16).
    auto image = paint();
    int amber = 0;
    for (int y = 12; y < 28; ++y)
        for (int x = 582; x < 640; ++x) {
            const auto c = image.getPixelAt(x, y);
            amber += c.getRed() > 150 && c.getGreen() > 100 && c.getBlue() < 110;
        }
    EXPECT_GT(amber, 15) << "\"Software\" in amber";
    // No playback yet: no dropped badge.
    EXPECT_EQ(image.getPixelAt(17, 6 + 360 - 24 + 8).getARGB(), 0xFF000000u);
}

// A painted region against pycairo's drawing of the same shapes there, over black: the largest difference of
// any channel outside the text boxes and the dots, and the largest share by which a dot's ink (the sum of its
// box's channels) differs from cairo's; {-1, -1} when the check cannot run. Shapes are JSON rows of
// ["round", x, y, w, h, radius, argb], ["ellipse", x, y, w, h, argb] (a dot) or ["rect", x, y, w, h, argb].
std::pair<int, double> differenceFromPycairo(const std::string& png, pelorin::Rectangle<int> region,
                                             const std::string& shapes, const std::string& textBoxes)
{
    const std::string script = R"(
import sys, json, math, cairo, numpy as np
from PIL import Image
png, (x, y, w, h), shapes, texts = sys.argv[1], json.loads(sys.argv[2]), json.loads(sys.argv[3]), json.loads(sys.argv[4])
surface = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
cr = cairo.Context(surface)
cr.set_source_rgb(0, 0, 0)
cr.paint()
cr.translate(-x, -y)
dots = []
for s in shapes:
    argb = s[-1]
    cr.set_source_rgba(((argb >> 16) & 255) / 255, ((argb >> 8) & 255) / 255, (argb & 255) / 255, ((argb >> 24) & 255) / 255)
    if s[0] == 'rect':
        cr.rectangle(*s[1:5])
    elif s[0] == 'ellipse':
        cr.save(); cr.translate(s[1] + s[3] / 2, s[2] + s[4] / 2); cr.scale(s[3] / 2, s[4] / 2)
        cr.arc(0, 0, 1, 0, 2 * math.pi); cr.restore()
        dots.append([math.floor(s[1]) - 1, math.floor(s[2]) - 1, math.ceil(s[3]) + 3, math.ceil(s[4]) + 3])
    else:
        bx, by, bw, bh, r = s[1:6]
        cr.new_sub_path()
        cr.arc(bx + bw - r, by + r, r, -math.pi / 2, 0); cr.arc(bx + bw - r, by + bh - r, r, 0, math.pi / 2)
        cr.arc(bx + r, by + bh - r, r, math.pi / 2, math.pi); cr.arc(bx + r, by + r, r, math.pi, 1.5 * math.pi)
        cr.close_path()
    cr.fill()
surface.flush()
ref = np.frombuffer(surface.get_data(), np.uint8).reshape(h, surface.get_stride() // 4, 4)[:, :w, 2::-1].astype(int)
ours = np.asarray(Image.open(png).convert('RGB'), dtype=int)[y:y + h, x:x + w]
keep = np.ones((h, w), bool)
for bx, by, bw, bh in texts + dots:
    keep[max(by - y, 0):max(by - y + bh, 0), max(bx - x, 0):max(bx - x + bw, 0)] = False
ink = 0.0
for bx, by, bw, bh in dots:
    a, b = ours[by - y:by - y + bh, bx - x:bx - x + bw].sum(), ref[by - y:by - y + bh, bx - x:bx - x + bw].sum()
    ink = max(ink, abs(a - b) / max(b, 1))
print(int(np.abs(ours - ref)[keep].max()), ink)
)";
    const auto r = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c", script, png,
         fmt::format("[{},{},{},{}]", region.x, region.y, region.width, region.height), shapes, textBoxes});
    if (r.exitCode != 0)
        return {-1, -1.0};
    std::istringstream in(r.out);
    std::pair<int, double> result {-1, -1.0};
    in >> result.first >> result.second;
    return result;
}

// The panel at 640 x 420 on an empty sequence in each badge state, against golden pictures; the badges
// painted at four times the size are read back by tesseract.
TEST_F(ProgramMonitorTest, BadgeGoldensAndTheirTexts)
{
    monitor->setBounds(0, 0, 640, 420);
    drain();
    waitFor([&] { return monitor->getCurrentFrame().isValid(); });
    // The badges' area of the video rectangle (6, 6, 628, 330), painted four times as large.
    const auto readAtFourTimes = [&](pelorin::Rectangle<int> area) {
        Image large(Image::ARGB, area.width * 4, area.height * 4);
        {
            pelorin::Graphics g(large);
            g.addTransform(pelorin::AffineTransform(4, 0, -4.0f * static_cast<float>(area.x), 0, 4,
                                                    -4.0f * static_cast<float>(area.y)));
            monitor->paint(g);
        }
        const std::string png = (folder.path() / "badge.png").string();
        EXPECT_TRUE(pelorin::ImageFileFormat::saveFile(large, pelorin::File(png)));
        return lirvo::testing::runProcess({"tesseract", png, "-", "--psm", "7"}).out;
    };
    // Within 2 of pycairo outside texts and dots; our 8-px dots carry a little less ink at the edge.
    const auto expectShapesOfPycairo = [&](const Image& picture, pelorin::Rectangle<int> region,
                                           const std::string& shapes, const std::string& texts) {
        const std::string png = (folder.path() / "shapes.png").string();
        ASSERT_TRUE(pelorin::ImageFileFormat::saveFile(picture, pelorin::File(png)));
        const auto [difference, dotInk] = differenceFromPycairo(png, region, shapes, texts);
        EXPECT_GE(difference, 0) << "the pycairo check did not run";
        EXPECT_LE(difference, 2);
        EXPECT_LE(dotInk, 0.06);
    };
    const bool tesseract = lirvo::testing::programAvailable("tesseract");
    const pelorin::Rectangle<int> rendererBadge {570, 10, 66, 22}, droppedBadge {10, 310, 112, 24},
        recBadge {10, 10, 128, 26};

    EXPECT_EQ(lirvo::testing::compareWithGolden(paint(), "program-monitor-empty"), "");
    if (tesseract) {
        EXPECT_NE(readAtFourTimes(rendererBadge).find("Software"), std::string::npos);
    }

    monitor->getButtons()[12]->onClick();
    EXPECT_EQ(lirvo::testing::compareWithGolden(paint(), "program-monitor-safe-margins"), "");
    monitor->getButtons()[12]->onClick();

    // Playing: "Dropped: 0" green; twelve frames passed without a picture: "Dropped: 12" yellow.
    editor->play();
    drain();
    EXPECT_EQ(lirvo::testing::compareWithGolden(paint(), "program-monitor-dropped-0"), "");
    editor->playhead += 12;
    monitor->playheadMoved();
    EXPECT_EQ(monitor->droppedFrames(), 12);
    const Image dropped = paint();
    EXPECT_EQ(lirvo::testing::compareWithGolden(dropped, "program-monitor-dropped-12"), "");
    // The badge (14, 312, 104, 16) and its yellow dot; the text box left out.
    expectShapesOfPycairo(dropped, {12, 310, 108, 20},
                          R"([["round",14,312,104,16,3,2684354560],["ellipse",19,316,8,8,4293443616]])",
                          "[[32,312,84,16]]");
    if (tesseract) {
        EXPECT_NE(readAtFourTimes(droppedBadge).find("Dropped: 12"), std::string::npos);
    }
    editor->stop();
    editor->setPlayhead(0);
    drain();

    // Recording a voice-over at an input level of 0.95: "REC" and a red level bar.
    ASSERT_EQ(editor->startVoiceover(false), "");
    std::vector<float> loud(256, 0.95f);
    const float* channels[2] = {loud.data(), loud.data()};
    // The test stands in for the audio thread that feeds the recorder.
    const_cast<VoiceRecorder*>(editor->voiceRecorder())->push(channels, 2, 256);
    EXPECT_FLOAT_EQ(editor->voiceRecorder()->inputPeak(), 0.95f);
    const Image recording = paint();
    EXPECT_EQ(lirvo::testing::compareWithGolden(recording, "program-monitor-rec"), "");
    // The badge (14, 12, 120, 18), its red dot and the level bar, 0.95 of its 62 px red.
    expectShapesOfPycairo(recording, {12, 10, 124, 22},
                          R"([["round",14,12,120,18,3,3221225472],["ellipse",20,17,8,8,4294916912],)"
                          R"(["rect",64,19,62,4,4281545523],["rect",64,19,58.9,4,4294916912]])",
                          "[[32,12,30,18]]");
    if (tesseract) {
        EXPECT_NE(readAtFourTimes(recBadge).find("REC"), std::string::npos);
    }
    editor->stopVoiceover();
    drain();
}

TEST_F(ProgramMonitorTest, TwoUpTrimViewHalvesDividerAndOutlines)
{
    NEEDS_MOVIE();
    addClip(1, 0, 0); // nothing: keeps V2 empty
    editor->trimMode.active = true;
    editor->trimMode.type = 2;
    editor->setTrimPreview({true, 29, 30});
    waitFor([&] { return monitor->getCurrentFrame().isValid() && monitor->getCurrentFrame().getPixelAt(640, 360).getARGB() == 0xFF2D8CEBu; });
    const Image image = monitor->getCurrentFrame();
    ASSERT_EQ(image.getWidth(), 1280);
    ASSERT_EQ(image.getHeight(), 720);
    EXPECT_EQ(image.getPixelAt(639, 360).getARGB(), 0xFF2D8CEBu);
    EXPECT_EQ(image.getPixelAt(640, 360).getARGB(), 0xFF2D8CEBu);
    // Ripple incoming outlines only the right half: its top edge at y 180 from x 641.
    EXPECT_EQ(image.getPixelAt(900, 180).getARGB(), 0xFFFFC83Cu);
    EXPECT_NE(image.getPixelAt(300, 180).getARGB(), 0xFFFFC83Cu);
    // Each half is the compositor's own picture at 640 x 360 (away from the outline and the divider).
    const Image left = reference(29, 640, 360);
    for (int y = 200; y < 500; y += 37)
        for (int x = 10; x < 620; x += 41)
            ASSERT_EQ(image.getPixelAt(x, y).getARGB(), left.getPixelAt(x, y - 180).getARGB()) << x << "," << y;

    // Leaving the view: the next frame is the normal one again.
    editor->trimMode.active = false;
    editor->setTrimPreview({});
    editor->setPlayhead(5);
    waitForFrame();
    EXPECT_EQ(monitor->getCurrentFrame().getWidth(), 1280);
    EXPECT_TRUE(samePixels(monitor->getCurrentFrame(), reference(5, 1280, 720)));
}

// The grid at 1280 x 720 for a 640 x 360 picture: four angles in 2 x 2 cells of 320 x 360 on the left half,
// the current angle outlined, the program output on the right half.
TEST_F(ProgramMonitorTest, MultiCameraGridOfFourAngles)
{
    NEEDS_MOVIE();
    const std::int32_t nested = editor->createMulticam({movie, movie, movie, movie});
    ASSERT_GT(nested, 0);
    editor->insertSequence(nested, 0, {TrackType::video, 1}, false);
    drain();
    ASSERT_NE(editor->multicamClipAtPlayhead(), nullptr);
    monitor->getButtons()[14]->onClick();
    EXPECT_TRUE(monitor->isMulticamGridShown());
    waitFor([&] { return monitor->getCurrentFrame().isValid() && monitor->getCurrentFrame().getPixelAt(320, 2).getARGB() == 0xFF000000u && monitor->getCurrentFrame().getWidth() == 1280 && monitor->getCurrentFrame().getPixelAt(100, 100).getARGB() != 0xFF000000u; });
    const Image image = monitor->getCurrentFrame();
    ASSERT_EQ(image.getWidth(), 1280);
    ASSERT_EQ(image.getHeight(), 720);
    // Cell 0: inner 316 x 356, the fitted 316 x 177.75 picture centred at y 91.1; its outline 3 px wide,
    // yellow while stopped.
    if (const char* out = std::getenv("LIRVO_MULTICAM_SNAPSHOT"))
        pelorin::ImageFileFormat::saveFile(image, pelorin::File(out));
    const int angle = editor->multicamClipAtPlayhead()->angle;
    const int outlineX = angle % 2 == 0 ? 1 : 321, outlineY = angle / 2 == 0 ? 91 : 451;
    EXPECT_EQ(image.getPixelAt(outlineX + 100, outlineY).getARGB(), 0xFFE8C020u) << angle;
    // Between the cells' pictures: black; the right half holds the program picture 640 x 360 at y 180.
    EXPECT_EQ(image.getPixelAt(320, 10).getARGB(), 0xFF000000u);
    EXPECT_EQ(image.getPixelAt(960, 100).getARGB(), 0xFF000000u);
    EXPECT_NE(image.getPixelAt(960, 360).getARGB(), 0xFF000000u);
    // Switching the view off: the normal picture at the next request.
    monitor->getButtons()[14]->onClick();
    waitFor([&] { return monitor->getCurrentFrame().getPixelAt(960, 100).getARGB() != 0xFF000000u; });
    EXPECT_FALSE(monitor->isMulticamGridShown());
}

TEST_F(ProgramMonitorTest, ComparisonIsHiddenWhilePlaying)
{
    NEEDS_MOVIE();
    editor->referenceFrame = 10;
    editor->comparisonView = true;
    editor->play();
    drain();
    tick(0.1);
    waitForFrame();
    EXPECT_EQ(monitor->getCurrentFrame().getHeight(), 720) << "a normal picture, 1280 x 720";
    editor->stop();
    drain();
    editor->setPlayhead(editor->playhead + 1);
    waitFor([&] { return monitor->getCurrentFrame().getHeight() == 720 && monitor->getCurrentFrame().getPixelAt(640, 360).getARGB() == 0xFF2D8CEBu; });
    EXPECT_EQ(monitor->getCurrentFrame().getPixelAt(640, 360).getARGB(), 0xFF2D8CEBu) << "the two-up divider once stopped";
}

// The statistics with the engine and the seconds clock in the test's hands.
TEST_F(ProgramMonitorTest, PlaybackStatisticsAndTheirLogLine)
{
    NEEDS_MOVIE();
    const pelorin::File log((folder.path() / "stats.log").string());
    initLog(log);
    static double seconds;
    seconds = 10.0;
    pelorin::setSecondsSinceStartSource([] { return seconds; });
    // Three frames a tick, one delivered.
    playOneTick(3);
    EXPECT_EQ(monitor->getExpectedFrames(), 3);
    EXPECT_EQ(monitor->getShownFrames(), 1);
    EXPECT_EQ(monitor->droppedFrames(), 2);
    // The dropped badge: a yellow dot at (vx + 13, vy + vh - 16).
    EXPECT_EQ(paint().getPixelAt(6 + 8 + 9, 6 + 360 - 24 + 8).getARGB(), 0xFFE8C020u);

    seconds = 11.4;
    editor->stop();
    drain();
    pelorin::setSecondsSinceStartSource(nullptr);
    closeLog();
    std::ifstream in(log.getPath());
    std::stringstream text;
    text << in.rdbuf();
    const std::regex line(R"(Playback \(stop\): 1\.4 s, frame \d+, expected 3 shown 1 dropped 2, rendered \d+ \(blank 0\) avg [0-9.]+ ms max [0-9.]+ ms, 640x360 CPU, audio callbacks \+0)");
    EXPECT_TRUE(std::regex_search(text.str(), line)) << text.str();
}

// Playback one frame a tick, every picture shown before the next: the lines and the badge count the frames
// alike, and each frame played is expected in exactly one line, the one whose period it falls on the edge
// of included (a line is written before its frame's picture is asked for), so that the lines add up to the
// frames played. The engine halts at the sequence's end or at a ranged run's stop, or the user stops while
// the last picture is still on the way. The seconds clock moves with the frames: the periodic line comes
// after 2 s. The editor's own tick tells of the start once more, after the first move.
TEST_F(ProgramMonitorTest, APlaybackThatLostNothingCountsEveryFramePlayedOnce)
{
    NEEDS_MOVIE();
    const pelorin::File log((folder.path() / "stats.log").string());
    static double seconds;
    seconds = 10.0;
    pelorin::setSecondsSinceStartSource([] { return seconds; });
    struct Case {
        const char* what;
        bool ranged;
        int stopAfterTicks; // 0: until the engine halts
        std::int64_t played;
        int lines;
    };
    const Case cases[] = {
        {"to the end", false, 0, 90, 2},
        {"a ranged run", true, 0, 39, 1},
        {"stopped while a picture is on the way", false, 75, 75, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.remove();
        initLog(log);
        editor->setPlayhead(0);
        waitForFrame();
        editor->sequence.in = c.ranged ? 0 : -1;
        editor->sequence.out = c.ranged ? 40 : -1;
        if (c.ranged)
            editor->playInToOut();
        else
            editor->play();
        drain();
        for (int i = 0; i < 200 && (editor->engine.isPlaying() || editor->playToFrame >= 0); ++i) {
            seconds += 1.0 / 30.0;
            tick(1.0 / 30.0);
            if (i + 1 == c.stopAfterTicks) {
                editor->stop();
                drain();
                break;
            }
            waitFor([&] { return monitor->getLastShownFrame() == editor->playhead; });
        }
        tick(1.0 / 30.0);
        waitFor([&] { return monitor->getLastShownFrame() == editor->playhead; });
        closeLog();
        std::ifstream in(log.getPath());
        std::stringstream text;
        text << in.rdbuf();
        const std::string lines = text.str();
        const std::regex counts(R"(Playback( \(stop\))?: .*, expected (\d+) shown (\d+) dropped (\d+))");
        int all = 0, stopLines = 0;
        std::int64_t expected = 0;
        for (auto it = std::sregex_iterator(lines.begin(), lines.end(), counts); it != std::sregex_iterator(); ++it) {
            const std::smatch& m = *it;
            ++all;
            stopLines += m[1].matched ? 1 : 0;
            expected += std::stoll(m[2].str());
            EXPECT_EQ(m[2].str(), m[3].str()) << m[0];
            EXPECT_EQ(m[4].str(), "0") << m[0];
        }
        EXPECT_EQ(all, c.lines) << lines;
        EXPECT_EQ(stopLines, 1) << lines;
        EXPECT_EQ(expected, c.played) << lines;
        EXPECT_EQ(monitor->getExpectedFrames(), monitor->getShownFrames());
        EXPECT_EQ(monitor->droppedFrames(), 0);
    }
    pelorin::setSecondsSinceStartSource(nullptr);
}

TEST_F(ProgramMonitorTest, SaturatingCountersAndABackwardJump)
{
    editor->playhead = 10;
    editor->play();
    drain();
    editor->playhead = 5; // a loop restart
    monitor->playheadMoved();
    EXPECT_EQ(monitor->getExpectedFrames(), 1);
    editor->playhead = std::numeric_limits<std::int64_t>::max();
    monitor->playheadMoved();
    EXPECT_EQ(monitor->getExpectedFrames(), std::numeric_limits<std::int32_t>::max());
    editor->playhead = 0;
    editor->stop();
    drain();
}

TEST(ExportFrameNameTest, NamesAreSafeAndCarryTheTimecode)
{
    struct Case {
        std::string name;
        std::int64_t frame;
        std::string expected;
    };
    const Case cases[] = {
        {"Sequence 01", 35, "Sequence 01 00:00:01:05.png"},
        {"a/b", 0, "a_b 00:00:00:00.png"},
        {"../up", 0, ".._up 00:00:00:00.png"},
        {"tab\there\n", 0, "tab_here_ 00:00:00:00.png"},
        {"x:y", 0, "x:y 00:00:00:00.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exportFrameName(c.name, c.frame, 30.0), c.expected);
}

TEST_F(ProgramMonitorTest, ExportFrameWritesTheSequenceSizeOrSaysWhy)
{
    NEEDS_MOVIE();
    auto owned = std::make_unique<ScriptedChooser>();
    ScriptedChooser* chooser = owned.get();
    pelorin::native::setFileDialogProvider(std::move(owned));
    editor->setPlayhead(35);
    drain();

    // Cancel: nothing written.
    monitor->exportFrame();
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].title, "Export Frame");
    EXPECT_EQ(chooser->asked[0].defaultName, "Sequence 01 00:00:01:05.png");
    ASSERT_EQ(chooser->asked[0].filters.size(), 1u);
    EXPECT_EQ(pelorin::Component::getNumModalComponents(), 0);

    const std::string path = (folder.path() / "frame.png").string();
    chooser->answer = path;
    monitor->exportFrame();
    const Image written = pelorin::ImageFileFormat::loadFile(pelorin::File(path), nullptr);
    ASSERT_TRUE(written.isValid());
    EXPECT_EQ(written.getWidth(), 1920);
    EXPECT_EQ(written.getHeight(), 1080);

    // The movie itself is never replaced.
    chooser->answer = *moviePath;
    monitor->exportFrame();
    ASSERT_EQ(pelorin::Component::getNumModalComponents(), 1);
    auto* alert = dynamic_cast<pelorin::AlertWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getMessage(), "Could not write the file: " + *moviePath);
    pelorin::testing::endAllModalStates();
    drain();

    // A folder that cannot be written.
    chooser->answer = "/proc/lirvo-no-such/frame.png";
    monitor->exportFrame();
    ASSERT_EQ(pelorin::Component::getNumModalComponents(), 1);
    pelorin::testing::endAllModalStates();
}

TEST_F(ProgramMonitorTest, FullScreenDisplaysKeysAndClosing)
{
    // The stub desktop puts every window at (0, 0), so the display choice is read from its rule.
    const std::vector<pelorin::Display> two {{{0, 0, 960, 1080}, {0, 0, 960, 1080}, 1.0f, true},
                                             {{960, 0, 960, 1080}, {960, 0, 960, 1080}, 1.0f, false}};
    EXPECT_EQ(fullscreenBounds(two, 5), (pelorin::Rectangle<int> {960, 0, 960, 1080}));
    EXPECT_EQ(fullscreenBounds(two, -1), (pelorin::Rectangle<int> {0, 0, 960, 1080}));
    EXPECT_EQ(fullscreenBounds({}, 0), (pelorin::Rectangle<int> {0, 0, 1280, 720}));
    pelorin::NativeDesktop::getInstance().setDisplays(two);
    monitor->openFullscreen(1);
    ASSERT_NE(monitor->getFullscreen(), nullptr);
    EXPECT_EQ(monitor->getFullscreen()->getWidth(), 960);
    EXPECT_TRUE(monitor->getFullscreen()->isOnDesktop());

    // Before any frame the output is black.
    Image black(Image::ARGB, 960, 1080);
    {
        pelorin::Graphics g(black);
        monitor->getFullscreen()->paint(g);
    }
    EXPECT_EQ(black.getPixelAt(480, 540).getARGB(), 0xFF000000u);

    // An Escape posted by an old output does not close the one opened after it.
    monitor->getFullscreen()->keyPressed(pelorin::KeyPress(pelorin::KeyPress::escapeKey));
    monitor->openFullscreen(1);
    drain();
    ASSERT_NE(monitor->getFullscreen(), nullptr);
    monitor->getFullscreen()->keyPressed(pelorin::KeyPress(pelorin::KeyPress::escapeKey, pelorin::ModifierKeys(1), 0));
    drain();
    EXPECT_EQ(monitor->getFullscreen(), nullptr);

    // Keys with modifiers act as without.
    FullscreenOutput output(*editor, {});
    EXPECT_TRUE(output.keyPressed(pelorin::KeyPress(pelorin::KeyPress::escapeKey)));
    EXPECT_TRUE(output.keyPressed(pelorin::KeyPress(pelorin::KeyPress::rightKey, pelorin::ModifierKeys(2), 0)));
    EXPECT_EQ(editor->playhead, 1);
    EXPECT_FALSE(output.keyPressed(pelorin::KeyPress('a')));
}

// Frames reach an open output (rendered at twice its size, at most the sequence's) and, once it is
// closed, the monitor asks for its own picture again.
TEST_F(ProgramMonitorTest, FramesReachTheOutputAndClosingRequestsAFrame)
{
    NEEDS_MOVIE();
    pelorin::NativeDesktop::getInstance().setDisplays({{{0, 0, 960, 540}, {0, 0, 960, 540}, 1.0f, true}});
    monitor->openFullscreen(0);
    editor->setPlayhead(12);
    waitForFrame();
    ASSERT_NE(monitor->getFullscreen(), nullptr);
    EXPECT_TRUE(samePixels(monitor->getFullscreen()->currentFrame, reference(12, 1920, 1080)));
    Image shown(Image::ARGB, 960, 540);
    {
        pelorin::Graphics g(shown);
        monitor->getFullscreen()->paint(g);
    }
    EXPECT_NE(shown.getPixelAt(100, 270).getARGB(), 0xFF000000u);

    monitor->getFullscreen()->keyPressed(pelorin::KeyPress(pelorin::KeyPress::escapeKey));
    drain();
    EXPECT_EQ(monitor->getFullscreen(), nullptr);
    waitFor([&] { return monitor->getCurrentFrame().getWidth() == 1280; });
    EXPECT_TRUE(samePixels(monitor->getCurrentFrame(), reference(12, 1280, 720)));
}

// The presenter's once-a-second line, reached only where a native layer draws: its counts and its pace.
TEST(PresenterTest, AtMostOneStatisticsLineASecond)
{
    ProgramMonitor::Presenter presenter;
    std::int64_t now = 5'000'000'000;
    std::vector<std::string> lines;
    presenter.statsEnabled = true;
    presenter.clock = [&] { return now; };
    presenter.lastReport = now;
    presenter.report = [&](const std::string& line) { lines.push_back(line); };
    for (int i = 0; i < 10; ++i) {
        if (i % 2 == 0)
            presenter.setFrame(std::make_shared<pelorin::metal::Texture>());
        now += 150'000'000;
        presenter.render();
    }
    // The seventh draw (1.05 s) reports: four new frames in seven draws; the next three stay silent.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "presenter: 4 yeni kare / 7 cizim (1 sn)");
}

// While playing without losses the badge reads a green 0, and stays after the stop while frames were counted.
TEST_F(ProgramMonitorTest, TheDroppedBadgeIsGreenWithoutLosses)
{
    NEEDS_MOVIE();
    playOneTick(1);
    editor->stop();
    drain();
    EXPECT_EQ(monitor->droppedFrames(), 0);
    EXPECT_EQ(paint().getPixelAt(6 + 8 + 9, 6 + 360 - 24 + 8).getARGB(), 0xFF5AD17Au);
    // With the preference off the badge goes and the picture shows there.
    const auto before = paint().getPixelAt(6 + 8 + 60, 6 + 360 - 24 + 8).getARGB();
    editor->showDroppedFrames = false;
    EXPECT_NE(paint().getPixelAt(6 + 8 + 60, 6 + 360 - 24 + 8).getARGB(), before);
}

// Stopping while the last frame's picture is still being made: it counts as shown when it comes, so a
// playback that lost nothing reads 0; a picture for another position, made while stopped, does not count.
TEST_F(ProgramMonitorTest, TheFramePlaybackStoppedOnCountsWhenItArrivesAfterTheStop)
{
    NEEDS_MOVIE();
    waitForFrame();
    editor->play();
    drain();
    editor->playhead += 1;
    monitor->playheadMoved();
    editor->stop(); // before the frame's completion can run on this thread
    drain();
    waitFor([&] { return monitor->getShownFrames() >= 1; });
    EXPECT_EQ(monitor->getExpectedFrames(), 1);
    EXPECT_EQ(monitor->getShownFrames(), 1);
    EXPECT_EQ(monitor->droppedFrames(), 0);

    const std::int64_t next = editor->playhead + 5;
    editor->setPlayhead(next);
    waitFor([&] { return monitor->getLastShownFrame() == next; });
    EXPECT_EQ(monitor->getShownFrames(), 1);
}

TEST(LetterboxTest, Rectangles)
{
    struct Case {
        double w, h, a;
        pelorin::Rectangle<float> expected;
    };
    const Case cases[] = {
        {1024, 768, 16.0 / 9.0, {0, 96, 1024, 576}},
        {1920, 1080, 9.0 / 16.0, {656.25f, 0, 607.5f, 1080}},
        {1920, 1080, 16.0 / 9.0, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        expectNearRect(letterboxRect(c.w, c.h, c.a), c.expected);
    }
}

} // namespace
} // namespace lirvo::test
