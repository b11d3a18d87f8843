#include "ui/effects/tests/EffectPanelFixture.h"

#include "pelorin/native/x11/FileDialogs.h"
#include "render/CpuCompositor.h"
#include "testsupport/Process.h"
#include "testsupport/ProcessReads.h"
#include "testsupport/PythonJudge.h"
#include "ui/effects/rows/LutRow.h"
#include "ui/project/tests/ScriptedChooser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;

// An identity table of n points per axis.
std::string identityCube(int n)
{
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                text += std::to_string(double(r) / (n - 1)) + " " + std::to_string(double(g) / (n - 1)) + " "
                        + std::to_string(double(b) / (n - 1)) + "\n";
    return text;
}

class LutRowTest : public EffectPanelTest {
protected:
    std::int32_t id = 0;
    ScriptedChooser* chooser = nullptr;

    void SetUp() override
    {
        EffectPanelTest::SetUp();
        auto owned = std::make_unique<ScriptedChooser>();
        chooser = owned.get();
        pelorin::native::setFileDialogProvider(std::move(owned));
        id = videoClip(0, 100, {EffectType::lut});
        select(id);
        // Tall enough to show the LUT below Motion and Opacity.
        show(640, 1000);
    }
    void TearDown() override
    {
        pelorin::native::setFileDialogProvider(nullptr);
        EffectPanelTest::TearDown();
    }
    LutRow& row()
    {
        auto found = rowsOf<LutRow>();
        EXPECT_EQ(found.size(), 1u);
        return *found.front();
    }
    const std::string& storedPath() { return liveClip(id).effects[2].text; }
    void choose(const std::string& path)
    {
        chooser->answers.push_back(path);
        clickIn(row().browse, 20, 10);
    }
};

TEST_F(LutRowTest, SitsBelowItsHeaderAndChoosesThroughTheDialog)
{
    EXPECT_EQ(row().effectIndex, 2);
    EXPECT_EQ(row().rowHeight(), 30);
    EXPECT_EQ(row().status().text, "LUT: (none)");
    EXPECT_EQ(row().status().colour, 0xFF8A8A8Au);

    // "None" on an empty effect changes nothing and records nothing.
    const auto entries = undoCount();
    clickIn(row().none, 20, 10);
    EXPECT_EQ(undoCount(), entries);

    // A cancel records nothing.
    chooser->answers.push_back(std::nullopt);
    clickIn(row().browse, 20, 10);
    EXPECT_EQ(undoCount(), entries);
    ASSERT_EQ(chooser->asked.size(), 1u);
    EXPECT_EQ(chooser->asked[0].title, "Choose LUT");
    ASSERT_EQ(chooser->asked[0].filters.size(), 1u);
    EXPECT_EQ(chooser->asked[0].filters[0].name, "Cube LUT");
    EXPECT_EQ(chooser->asked[0].filters[0].extensions, std::vector<std::string> {"cube"});

    const std::string path = folder.write("a.cube", identityCube(17)).getPath();
    choose(path);
    EXPECT_EQ(storedPath(), path);
    EXPECT_EQ(undoNames().back(), "Set LUT");
    EXPECT_EQ(row().status().text, "LUT: a.cube  (17^3)");
    EXPECT_EQ(row().status().colour, 0xFFC8C8C8u);
    clickIn(row().none, 20, 10);
    EXPECT_EQ(storedPath(), "");
}

TEST_F(LutRowTest, UnreadableFilesKeepTheirPathAndShowTheLoadersReason)
{
    const std::string fifo = (folder.path() / "pipe.cube").string();
    ASSERT_EQ(lirvo::testing::runProcess({"mkfifo", fifo}).exitCode, 0);
    struct Case {
        std::string path;
        std::string shown;
    };
    const std::string missing = (folder.path() / "gone.cube").string();
    const Case cases[] = {
        {folder.write("one.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n").getPath(),
         "LUT: one.cube  - 1D LUTs are not supported (3D .cube only)"},
        {folder.write("bare.cube", "0 0 0\n").getPath(), "LUT: bare.cube  - LUT_3D_SIZE missing"},
        {folder.write("big.cube", "LUT_3D_SIZE 9999\n").getPath(), "LUT: big.cube  - Invalid LUT_3D_SIZE"},
        {missing, "LUT: gone.cube  - could not read file: " + missing},
        {folder.path().string(), "LUT: " + folder.file().getFileName() + "  - could not open file: " + folder.path().string()},
        {fifo, "LUT: pipe.cube  - could not open file: " + fifo},
        {"/dev/zero", "LUT: zero  - could not open file: /dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto began = std::chrono::steady_clock::now();
        const long long before = lirvo::testing::processReads().bytes;
        choose(c.path);
        EXPECT_EQ(storedPath(), c.path);
        EXPECT_EQ(row().status().text, c.shown);
        EXPECT_EQ(row().status().colour, 0xFFE06050u);
        window->frame();
        // A pipe or a device is never read, nor waited on: the paint answers at once.
        EXPECT_LT(lirvo::testing::processReads().bytes - before, 1 << 20);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    }
}

// A paint never waits on a long file: one that its first bytes show to be no table (a NUL among them, or a
// line the parse refuses) answers at once, and a long text that only a whole read can judge is read on
// another thread while the row shows the name alone, then repaints with the answer. The paint itself reads
// no more than the first bytes.
TEST_F(LutRowTest, APaintNeverWaitsOnALongFile)
{
    // Bytes this thread has read, whatever the machine's load and the reading thread do.
    const auto bytesRead = [] {
        std::ifstream io("/proc/thread-self/io");
        for (std::string line; std::getline(io, line);)
            if (line.rfind("rchar: ", 0) == 0)
                return std::stoll(line.substr(7));
        return -1LL;
    };
    struct Case {
        std::string text;
        std::string answer;
        bool settledByTheHead;
    };
    const std::string comments = [] {
        std::string lines;
        while (lines.size() < 3 * 1024 * 1024)
            lines += "# a long remark that is no table at all\n";
        return lines;
    }();
    const std::string table = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    const Case cases[] = {
        {comments, "LUT: long.cube  - LUT_3D_SIZE missing", false},
        {comments + table, "LUT: long.cube  (2^3)", false},
        // Settled by the first bytes, whatever follows.
        {std::string(3 << 20, '\0'), "LUT: long.cube  - not a text file (a NUL byte in line 1)", true},
        {std::string("# by hand") + '\0' + "\n" + comments + table, "LUT: long.cube  - not a text file (a NUL byte in line 1)", true},
        {"LUT_3D_SIZE 2\n0 0 zero\n" + comments, "LUT: long.cube  - malformed line: 0 0 zero", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string path = folder.write("long.cube", c.text).getPath();
        const long long before = bytesRead();
        choose(path);
        window->frame();
        EXPECT_LT(bytesRead() - before, 1LL << 20) << "the paint read the whole file";
        const bool settledByTheHead = c.settledByTheHead;
        EXPECT_EQ(row().status().text, settledByTheHead ? c.answer : "LUT: long.cube");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (row().status().text != c.answer && std::chrono::steady_clock::now() < deadline) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(row().status().text, c.answer);
        // The row asked for a repaint of its own when the answer came.
        bool repainted = settledByTheHead;
        while (!repainted && std::chrono::steady_clock::now() < deadline) {
            drain();
            repainted = !window->frame().isEmpty();
        }
        EXPECT_TRUE(repainted);
    }
}

// Opens of one file by anyone, counted by the kernel from the watch's start. Closes are watched too: the
// kernel merges an event into an unread one just like it, so two opens in a row would read as one.
class OpenCount {
public:
    explicit OpenCount(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watching_ = fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) >= 0;
    }
    ~OpenCount()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;
    bool watching() const { return watching_; }
    int opens()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens_ += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        return opens_;
    }

private:
    int fd_ = -1;
    bool watching_ = false;
    int opens_ = 0;
};

// A long file of NUL bytes (1000 MB, sparse here) is no text: its row says so in the warning colour from the
// first bytes, and paints after the first open it no more. A long text that only a whole read can judge is
// opened for its head and for that read alone, however often the row is painted while the read runs.
TEST_F(LutRowTest, RepaintsOpenTheFileNoMoreThanItsAnswerNeeds)
{
    struct Case {
        std::string name;
        std::function<void(int fd)> fill;
        std::string answer;
        std::uint32_t colour;
        int opens;
    };
    const std::string comments = [] {
        std::string lines;
        while (lines.size() < 3 * 1024 * 1024)
            lines += "# a long remark that is no table at all\n";
        return lines + "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    }();
    const Case cases[] = {
        {"zeros.cube", [](int fd) { ASSERT_EQ(::ftruncate(fd, off_t(1000) << 20), 0); },
         "LUT: zeros.cube  - not a text file (a NUL byte in line 1)", 0xFFE06050u, 1},
        {"remarks.cube", [&](int fd) { ASSERT_EQ(::write(fd, comments.data(), comments.size()), ssize_t(comments.size())); },
         "LUT: remarks.cube  (2^3)", 0xFFC8C8C8u, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder.path() / c.name).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        c.fill(fd);
        ::close(fd);
        OpenCount count(path);
        ASSERT_TRUE(count.watching());
        choose(path);
        for (int paint = 0; paint < 200; ++paint) {
            row().repaint();
            window->frame();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (row().status().text != c.answer && std::chrono::steady_clock::now() < deadline) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(row().status().text, c.answer);
        EXPECT_EQ(row().status().colour, c.colour);
        EXPECT_EQ(count.opens(), c.opens);
    }
}

TEST_F(LutRowTest, ALongNameEndsInAnEllipsisBeforeTheButtons)
{
    const std::string path = folder.write(std::string(120, 'n') + ".cube", identityCube(2)).getPath();
    choose(path);
    window->frame();
    const int cw = panel->controlsWidth();
    // Nothing of the text is drawn into the buttons' column.
    const auto browseLeft = at(row().browse, 0, 0);
    const auto rowTop = at(row(), 0, 0);
    const std::uint32_t background = pixel(int(browseLeft.x) - 4, int(rowTop.y) + 2);
    for (int x = 38 + (cw - 196); x < int(browseLeft.x) - 1; ++x)
        for (int y = int(rowTop.y) + 4; y < int(rowTop.y) + 26; ++y)
            ASSERT_EQ(pixel(x, y), background) << x << "," << y;
    EXPECT_TRUE(row().status().text.ends_with("(2^3)"));
}

TEST_F(LutRowTest, AChosenTableColoursTheRenderedFrame)
{
    // python writes a 33-point table that swaps the channels round: out = (g, b, r).
    const std::string path = (folder.path() / "swap.cube").string();
    const auto made = lirvo::testing::runPython(
        "import sys\n"
        "n=33\n"
        "with open(sys.argv[1] if len(sys.argv)>1 else sys.stdin.readline().strip(),'w') as f:\n"
        "  f.write('LUT_3D_SIZE %d\\n'%n)\n"
        "  for b in range(n):\n"
        "    for g in range(n):\n"
        "      for r in range(n):\n"
        "        f.write('%.6f %.6f %.6f\\n'%(g/(n-1),b/(n-1),r/(n-1)))\n",
        path + "\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::int32_t matte = videoClip(200, 100, {EffectType::lut}, 0, ClipKind::color);
    editor->perform("colour", [&](Sequence& s) { s.findClip(matte)->colour = 0xFF8040C0; });
    select(matte);
    show(640, 1000);
    choose(path);
    EXPECT_EQ(row().status().text, "LUT: swap.cube  (33^3)");
    CpuCompositor compositor(editor->mediaPool);
    const pelorin::Image frame = compositor.render(editor->sequence, 210, 64, 36, FrameRequest {});
    const std::uint32_t p = frame.getPixelAt(32, 18).getARGB();
    EXPECT_NEAR(int((p >> 16) & 0xFF), 0x40, 2);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 0xC0, 2);
    EXPECT_NEAR(int(p & 0xFF), 0x80, 2);
}

// The same table applied by ffmpeg's lut3d filter with trilinear interpolation, which is how we sample.
TEST_F(LutRowTest, TheRenderedGradeMatchesFfmpegsLut3d)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    // A grade that bends every channel and mixes them, so interpolation between lattice points shows.
    const std::string cube = (folder.path() / "grade.cube").string();
    const auto made = lirvo::testing::runPython(
        "import sys, math\n"
        "n=33\n"
        "with open(sys.stdin.readline().strip(),'w') as f:\n"
        "  f.write('LUT_3D_SIZE %d\\n'%n)\n"
        "  for b in range(n):\n"
        "    for g in range(n):\n"
        "      for r in range(n):\n"
        "        R,G,B=r/(n-1),g/(n-1),b/(n-1)\n"
        "        o=(0.85*R**0.7+0.15*G, 0.5-0.5*math.cos(math.pi*G)*0.9+0.05*B, 0.7*B**1.6+0.3*R*G)\n"
        "        f.write('%.6f %.6f %.6f\\n'%tuple(min(max(v,0),1) for v in o))\n",
        cube + "\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string png = (folder.path() / "testsrc2.png").string();
    ASSERT_EQ(lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180",
                                          "-frames:v", "1", png})
                  .exitCode,
              0);
    const auto reference = lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-i", png, "-vf",
                                                       "lut3d=file='" + cube + "':interp=trilinear", "-f", "rawvideo",
                                                       "-pix_fmt", "bgra", "-"});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    ASSERT_EQ(reference.out.size(), std::size_t(320 * 180 * 4));

    editor->perform("Still only", [](Sequence& s) {
        s.width = 320;
        s.height = 180;
        for (Track& t : s.video)
            t.clips.clear();
    });
    std::string error;
    const std::int32_t item = editor->mediaPool.importFile(pelorin::File(png), error);
    ASSERT_GT(item, 0) << error;
    drain();
    editor->placeProjectItem(item, 0, {TrackType::video, 0}, false);
    drain();
    ASSERT_FALSE(editor->sequence.video[0].clips.empty());
    const std::int32_t still = editor->sequence.video[0].clips[0].id;
    editor->perform("LUT", [&](Sequence& s) { s.findClip(still)->effects.push_back(makeEffect(EffectType::lut)); });
    select(still);
    show(640, 1000);
    choose(cube);
    ASSERT_EQ(row().status().text, "LUT: grade.cube  (33^3)");
    ASSERT_EQ(liveClip(still).effects.back().params[0].value, 100.0);

    CpuCompositor compositor(editor->mediaPool);
    const pelorin::Image frame = compositor.render(editor->sequence, 1, 320, 180, FrameRequest {});
    ASSERT_TRUE(frame.isValid());
    std::string ours(reference.out.size(), '\0');
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::uint32_t p = frame.getPixelAt(x, y).getARGB();
            std::memcpy(&ours[std::size_t(y * 320 + x) * 4], &p, 4);
        }
    auto psnr = [](const std::string& a, const std::string& b) {
        double squares = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (i % 4 != 3) {
                const double d = double((unsigned char)a[i]) - double((unsigned char)b[i]);
                squares += d * d;
            }
        const double mse = squares / (double(a.size()) * 0.75);
        return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    };
    const double graded = psnr(ours, reference.out);
    std::printf("LUT against ffmpeg lut3d: PSNR %.2f dB\n", graded);
    EXPECT_GE(graded, 40.0);
    // The grade is strong: the picture before it is nowhere near the reference.
    const auto source = lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    ASSERT_EQ(source.out.size(), reference.out.size());
    EXPECT_LT(psnr(source.out, reference.out), 25.0);
}

// The dialog runs the message loop: a rebuild may delete the row and move the effect meanwhile.
struct RebuildingChooser : ScriptedChooser {
    std::function<void()> during;
    pelorin::x11::FileDialogResult run(const pelorin::x11::FileDialogRequest& request) override
    {
        if (during)
            during();
        return ScriptedChooser::run(request);
    }
};

TEST_F(LutRowTest, AChoiceAfterTheRowIsGoneWritesOnlyWhereTheLutStillIs)
{
    auto owned = std::make_unique<RebuildingChooser>();
    RebuildingChooser* rebuilding = owned.get();
    pelorin::native::setFileDialogProvider(std::move(owned));
    const std::string path = folder.write("b.cube", identityCube(2)).getPath();

    // Another effect lands at the LUT's index: nothing is written into it.
    rebuilding->answers.push_back(path);
    rebuilding->during = [&] {
        editor->perform("Insert", [&](Sequence& s) {
            auto& fx = s.findClip(id)->effects;
            fx.insert(fx.begin() + 2, makeEffect(EffectType::gaussianBlur));
        });
        drain();
    };
    clickIn(row().browse, 20, 10);
    EXPECT_EQ(undoNames().back(), "Insert") << "nothing written, nothing recorded";
    EXPECT_EQ(liveClip(id).effects[2].text, "");
    EXPECT_EQ(liveClip(id).effects[3].text, "");

    // The row was rebuilt away, the LUT still at its index: the choice lands.
    rebuilding->answers.push_back(path);
    rebuilding->during = [&] {
        select(id);
        drain();
    };
    for (auto* r : rowsOf<LutRow>())
        if (r->effectIndex == 3)
            clickIn(r->browse, 20, 10);
    EXPECT_EQ(liveClip(id).effects[3].text, path);
}

} // namespace
} // namespace lirvo::test
