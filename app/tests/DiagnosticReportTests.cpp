/*
 * Tests the diagnostic report as text and as a zip archive. The fixture points the program's paths
 * into a scratch folder, opens a log there and creates an editor, and the tests then fill the log
 * folder or the project before they write a report. Python and unzip read the archives back, so
 * the zip format is judged by readers other than the program's own. The tests cover the exact
 * wording, which files are chosen and in what order, the absence of keys and tokens, and failed
 * writes.
 */
#include "app/DiagnosticReport.h"

#include "base/BuildInfo.h"
#include "base/Log.h"
#include "app/tests/ShellTestSupport.h"
#include "editor/Editor.h"
#include "mcp/McpService.h"
#include "pelorin/core/MessageLoop.h"
#include "render/gpu/GpuCompositor.h"
#include "media/tests/FakeProber.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/stat.h>

namespace lirvo {
namespace {

using ::testing::HasSubstr;

class DiagnosticReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variables have to be set before initLog and the editor, so that both start out with
        // the scratch paths.
        env.set("HOME", home.path().string());
        env.set("XDG_CONFIG_HOME", std::nullopt);
        env.set("LIRVO_LOG_FILE", (home.path() / "logs" / "Lirvo.log").string());
        env.set("LIRVO_AUTOSAVE_DIR", (home.path() / "Autosave").string());
        env.set("LIRVO_MCP_PORT_FILE", (home.path() / "mcp-port").string());
        initLog();
        pelorin::MessageLoop::instance().setMessageThread();
        editor = std::make_unique<Editor>();
        editor->stopTimer();
    }
    void TearDown() override
    {
        // The editor goes first, while the log is still open for anything it writes on its way
        // out.
        editor.reset();
        closeLog();
    }
    // Builds the media description that the fake prober hands out. Only video gets a frame rate,
    // and audio has no picture size; a still image keeps the h264 codec name and the full size,
    // which the expected lines below repeat.
    MediaItem item(std::int32_t kind, const char* path, bool audio, bool offline)
    {
        MediaItem m;
        m.kind = kind;
        m.path = path;
        m.name = path;
        m.codec = kind == MediaItem::audio ? "pcm_s16le" : "h264";
        m.width = kind == MediaItem::audio ? 0 : 1920;
        m.height = kind == MediaItem::audio ? 0 : 1080;
        m.fps = kind == MediaItem::video ? 29.97 : 0.0;
        m.duration = 12.345;
        m.hasAudio = audio;
        m.offline = offline;
        return m;
    }
    // The archive's entries in order, each with its size, as python's zipfile reads them.
    std::string pythonListing(const pelorin::File& zip)
    {
        // testzip reads every entry and checks its checksum. A damaged entry fails the assertion,
        // which shows up here as a non-zero exit code.
        const auto listed = testing::runProcess({testing::python3(), "-c", R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist(): print(i.filename, i.file_size)
)", zip.getPath()});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        return listed.out;
    }

    // Members are destroyed in reverse order, so the folder outlives the environment settings that
    // point into it and the editor.
    testing::ScratchFolder home;
    testing::ScopedEnvironment env;
    std::unique_ptr<Editor> editor;
};

TEST_F(DiagnosticReportTest, TheReportTextNamesBuildSetUpProjectAndMedia)
{
    const std::string head = "Lirvo diagnostic report\n=======================\n\n" + systemSummary()
        // No sound card here: the editor plays on the null device, which is no device to the user.
        + "Audio: Null output @ 48000 Hz (NO DEVICE: playback runs on the wall clock, no sound)\n"
        // An editor whose user has not chosen draws where the machine's default puts it.
        + "Render engine: " + (GpuCompositor::isDefaultChoice() ? "GPU" : "CPU") + " (GPU available: "
        + (GpuCompositor::isAvailable() ? "yes" : "no") + ")\n"
        + "\nProject: (unsaved)\n";
    // With an empty project the whole text is compared, so an added or reordered line fails here.
    EXPECT_EQ(diagnosticReportText(*editor),
              head + "Sequence 'Sequence 01': 1920x1080 30.000 fps, 3 video / 3 audio tracks, duration 0 frames, playhead 0\n"
                     "Clips: 0\n\nMedia:\n\nLog: Lirvo.log\n");

    // The prober answers from this table, so none of these paths has to exist on disk.
    editor->mediaPool.setProber(testing::fakeProber({{"/films/a b/shot.mov", item(MediaItem::video, "/films/a b/shot.mov", true, false)},
                                                     {"/films/voice.wav", item(MediaItem::audio, "/films/voice.wav", true, false)},
                                                     {"/films/still.png", item(MediaItem::image, "/films/still.png", false, false)}}));
    std::string error;
    for (const char* path : {"/films/a b/shot.mov", "/films/voice.wav", "/films/still.png"})
        ASSERT_NE(editor->mediaPool.importFile(pelorin::File(path), error), 0) << error;
    // Inserted directly, because the offline file is not in the prober's table.
    editor->mediaPool.insert(item(MediaItem::video, "/gone/lost.mp4", false, true));
    // The clips cover frames 0 to 40 and 40 to 80, which is where the duration of 80 below comes
    // from.
    editor->perform("Place", [](Sequence& s) {
        for (int i = 0; i < 2; ++i) {
            Clip clip = s.newClip(ClipKind::video);
            clip.start = i * 40;
            clip.dur = 40;
            s.video[0].clips.push_back(clip);
        }
    });
    editor->playhead = 17;
    editor->projectPath = pelorin::File("/projects/secret folder/Film.lirvo");
    const std::string text = diagnosticReportText(*editor);
    EXPECT_THAT(text, HasSubstr("\nProject: Film.lirvo\n"));
    EXPECT_THAT(text, HasSubstr("duration 80 frames, playhead 17\nClips: 2\n"));
    // Items are numbered in the order they were added. The 12.345 s appear with two decimals as
    // 12.35, frame rates have three, and names lose their folders although the items were given
    // full paths.
    EXPECT_THAT(text, HasSubstr("\nMedia:\n"
                                "  #1 video 'shot.mov': h264 1920x1080 29.970 fps 12.35 s, audio true\n"
                                "  #2 audio 'voice.wav': pcm_s16le 0x0 0.000 fps 12.35 s, audio true\n"
                                "  #3 image 'still.png': h264 1920x1080 0.000 fps 12.35 s, audio false\n"
                                "  #4 video 'lost.mp4': h264 1920x1080 29.970 fps 12.35 s, audio false, OFFLINE\n"
                                "\nLog: Lirvo.log\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("secret folder"))) << "files are named without their folders";
}

TEST_F(DiagnosticReportTest, TheArchiveHoldsTheLogsAndTheNewestThreeDumps)
{
    const std::filesystem::path logs = home.path() / "logs";
    home.write("logs/Lirvo-previous.log", "previous run\n");
    // Five dumps, their times in the order a, c, e, b, d (newest last).
    const char* dumps[] = {"a.dmp", "c.dmp", "e.dmp", "b.dmp", "d.dmp"};
    for (int i = 0; i < 5; ++i) {
        home.write(std::string("logs/") + dumps[i], std::string("dump ") + dumps[i]);
        // Access and modification times are set 100 s apart, because files written in quick
        // succession could otherwise share a time and leave the order open.
        const timespec times[2] = {{1000000 + i * 100, 0}, {1000000 + i * 100, 0}};
        ::utimensat(AT_FDCWD, (logs / dumps[i]).c_str(), times, 0);
    }
    home.write("logs/stderr.txt", "err\n");
    home.write("logs/crash.txt", "crash\n");
    // The next entries look like dumps but must stay out: an upper-case ending, a folder and a
    // symbolic link to a file outside the log folder.
    home.write("logs/UPPER.DMP", "no");
    std::filesystem::create_directory(logs / "folder.dmp");
    home.write("outside.dmp", "linked");
    std::filesystem::create_symlink(home.path() / "outside.dmp", logs / "link.dmp");
    // Makes crash.txt older than all the dumps, to show that a text file is kept whatever its age.
    const timespec old[2] = {{10, 0}, {10, 0}};
    ::utimensat(AT_FDCWD, (logs / "crash.txt").c_str(), old, 0);

    const pelorin::File zip = home.file("out/report.zip");
    std::filesystem::create_directories(home.path() / "out");
    ASSERT_EQ(writeDiagnosticReport(*editor, zip), "");
    const std::string listing = pythonListing(zip);
    std::vector<std::string> names;
    for (const std::string& line : testing::splitLines(listing))
        names.push_back(line.substr(0, line.find(' ')));
    // After the report and the two logs, the rest runs from newest to oldest: stderr.txt was
    // written just now, then come d, b and e, and crash.txt is last. The dumps c and a fall
    // outside the newest three, and the text files do not count towards that limit.
    EXPECT_EQ(names, (std::vector<std::string> {"report.txt", "Lirvo.log", "Lirvo-previous.log", "stderr.txt", "d.dmp",
                                                "b.dmp", "e.dmp", "crash.txt"}))
        << listing;
    EXPECT_EQ(testing::runProcess({"unzip", "-tq", zip.getPath()}).exitCode, 0);
    EXPECT_EQ(testing::runProcess({"unzip", "-p", zip.getPath(), "report.txt"}).out, diagnosticReportText(*editor));
    EXPECT_EQ(testing::runProcess({"unzip", "-p", zip.getPath(), "d.dmp"}).out, "dump d.dmp");
    EXPECT_EQ(testing::runProcess({"unzip", "-p", zip.getPath(), "Lirvo-previous.log"}).out, "previous run\n");
    // The archived log already holds the line about this report, so it was written before the log
    // was copied.
    EXPECT_THAT(testing::runProcess({"unzip", "-p", zip.getPath(), "Lirvo.log"}).out, HasSubstr("Diagnostic report saved"));
}

TEST_F(DiagnosticReportTest, NoSecretReachesTheArchive)
{
    const std::string sentinel = "sentinel-5f3a9c0d";
    env.set("OPENAI_API_KEY", sentinel + "-openai");
    env.set("ANTHROPIC_API_KEY", sentinel + "-anthropic");
    home.write(".config/lirvo/ai.json", "{\"apiKey\": \"" + sentinel + "-ai\"}");
    McpService service({});
    ASSERT_TRUE(service.startHttp(0));
    const std::string url = service.url();
    const std::string token = url.substr(url.find("token=") + 6);
    // An empty token would be found in any text and a very short one could turn up by chance, so
    // the search below needs a long one.
    ASSERT_GE(token.size(), 16u);
    editor->mcpAddress = url;
    writeLogLine("Startup check 'MCP server': ok - port 1");
    // A crash that leaves a dump beside the log, with the secrets in its environment.
    const auto crashed = testing::runProcess({LIRVO_CRASH_PROBE, "null-write", (home.path() / "logs" / "probe.log").string()},
                                             {},
                                             {"OPENAI_API_KEY=" + sentinel + "-child", "LIRVO_MCP_TOKEN=" + token,
                                              "ASAN_OPTIONS=handle_segv=0:detect_leaks=0"});
    EXPECT_NE(crashed.exitCode, 0);

    const pelorin::File zip = home.file("report.zip");
    ASSERT_EQ(writeDiagnosticReport(*editor, zip), "");
    // Without a dump in the archive, the searches below would say nothing about dumps.
    EXPECT_THAT(pythonListing(zip), HasSubstr(".dmp")) << "the crash left a dump to check";
    // Without an entry name, unzip prints all entries unpacked, one after another. Searching the
    // zip file itself could miss a text hidden by compression.
    const std::string everything = testing::runProcess({"unzip", "-p", zip.getPath()}).out;
    EXPECT_FALSE(everything.empty());
    EXPECT_EQ(everything.find(sentinel), std::string::npos);
    EXPECT_EQ(everything.find(token), std::string::npos);
    EXPECT_THAT(environmentText(*editor), ::testing::Not(HasSubstr("API_KEY")));
    service.stop();
}

TEST_F(DiagnosticReportTest, AFailedWriteSaysSoAndLeavesTheOlderReportWhole)
{
    // The lowered file-size limit holds for the whole process, so the body runs only where
    // runInOwnProcess returns true.
    if (!testing::runInOwnProcess())
        return;
    const pelorin::File nowhere = home.file("missing/folder/report.zip");
    // A missing target folder is reported as an error and is not created.
    EXPECT_EQ(writeDiagnosticReport(*editor, nowhere), "Could not write the file: " + nowhere.getPath());
    EXPECT_FALSE(nowhere.exists());

    const pelorin::File zip = home.file("report.zip");
    ASSERT_EQ(writeDiagnosticReport(*editor, zip), "");
    const auto before = zip.readBytes();
    // Random bytes do not compress: this archive cannot fit under the lowered file-size limit.
    std::string noise(1 << 20, '\0');
    std::uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    home.write("logs/big.dmp", noise);
    std::string error;
    {
        // The limit ends with this scope, before the results are compared. At 4096 bytes it is far
        // below the megabyte of noise, so the write breaks off partway.
        const testing::LoweredFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        error = writeDiagnosticReport(*editor, zip);
    }
    EXPECT_EQ(error, "Could not write the file: " + zip.getPath()) << "a cut archive must not read as success";
    // The earlier archive must survive byte for byte, so a failed attempt may not touch the file
    // already at that path.
    EXPECT_EQ(zip.readBytes(), before);
}

} // namespace
} // namespace lirvo
