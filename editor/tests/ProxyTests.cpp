// Proxies made from real movies, judged by ffprobe and ffmpeg.

#include "EditorFixture.h"
#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"

#include "pelorin/video/MovieWriter.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace lirvo::test {
namespace {

using lirvo::testing::runProcess;

// Runs proxy jobs on movies that ffmpeg makes in the test's own folder. A test imports a movie,
// asks for proxies, waits for the job and then reads the result back with ffprobe, ffmpeg or
// Python.
class ProxyTest : public EditorTest {
protected:
    void SetUp() override
    {
        if (!lirvo::testing::programAvailable("ffmpeg") || !lirvo::testing::programAvailable("ffprobe") ||
            !pelorin::canEncodeMovies())
            GTEST_SKIP() << "needs ffmpeg, ffprobe and the movie writer";
        EditorTest::SetUp();
        // The variable belongs to the whole process, so TearDown removes it again; otherwise later
        // tests would inherit this test's cache folder.
        setenv("LIRVO_CACHE_DIR", (folder.path() / "Cache").string().c_str(), 1);
    }
    void TearDown() override
    {
        EditorTest::TearDown();
        unsetenv("LIRVO_CACHE_DIR");
    }
    // A testsrc movie, imported; its media id.
    // `noise` grains the picture so that an encoder needs the bits it is given.
    std::int32_t importMovie(const std::string& name, const std::string& size, double rate, double seconds,
                             int noise = 0)
    {
        const std::string path = (folder.path() / name).string();
        // The noise filter is in the chain even when noise is 0, where it adds no grain. With
        // allf=t the grain changes from frame to frame, so an encoder cannot simply reuse the
        // previous picture.
        const auto made = runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      fmt::format("testsrc=size={}:rate={}:duration={}", size, rate, seconds), "-vf",
                                      fmt::format("noise=alls={}:allf=t", noise), "-c:v",
                                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::string error;
        const std::int32_t id = editor->mediaPool.importFile(pelorin::File(path), error);
        EXPECT_NE(id, 0) << error;
        drain();
        return id;
    }
    // Ticks until the job has handed everything over and ended.
    void waitForProxies()
    {
        // The deadline turns a stuck job into a failed assertion after two minutes instead of a
        // test that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (editor->proxyJob != nullptr && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            editor->pollProxyJob();
            drain();
        }
        ASSERT_EQ(editor->proxyJob, nullptr);
    }
    // Gives one key=value line per entry, without section headers. Counting frames makes ffprobe
    // decode the movie, so nb_read_frames is what can really be read and not what the header
    // claims.
    static std::string probe(const std::string& path, const std::string& entries)
    {
        const auto result = runProcess({"ffprobe", "-v", "error", "-count_frames", "-show_entries", entries, "-of",
                                        "default=noprint_wrappers=1", path});
        return result.out;
    }
    // A file that cannot be opened gives an empty string, so a caller that compares contents must
    // first check that it got some.
    static std::string bytesOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(ProxyTest, AProxyIsA960WideH264MovieWithoutSoundAtTheSourceRate)
{
    struct Case {
        const char* name;
        const char* size;
        double rate;        // of the movie written
        double probedRate;  // what the pool believes; 0 = none
        std::int32_t height;
        double expectedRate;
    };
    // The height follows the source's shape and ends up even, as yuv420p needs: 1634 x 960 / 3840
    // = 408.5 gives 408, and 542 x 960 / 962 = 540.9 gives 540.
    const Case cases[] = {
        {"hd.mp4", "1920x1080", 30, 30, 540, 30},
        {"scope.mp4", "3840x1634", 25, 25, 408, 25},
        {"narrow.mp4", "962x542", 24, 24, 540, 24},
        {"norate.mp4", "1280x720", 30, 0, 540, 30},
    };
    std::vector<std::int32_t> ids;
    for (const Case& c : cases) {
        ids.push_back(importMovie(c.name, c.size, c.rate, 1.0));
        if (c.probedRate == 0) {
            // Probed again as a file without a rate.
            MediaItem item = *editor->mediaPool.find(ids.back());
            // The item is a copy, so the pool sees the missing rate only when replaceFile probes
            // the file again under the same id. The expected rate of 30 then cannot come from the
            // pool.
            item.fps = 0;
            probeAs(item.path, item);
            std::string error;
            ASSERT_TRUE(editor->mediaPool.replaceFile(item.id, pelorin::File(item.path), error)) << error;
            ASSERT_EQ(editor->mediaPool.find(item.id)->fps, 0.0);
        }
    }
    RecordingListener listener;
    // Added after the imports, so that only the switch and the job are counted. It lives on this
    // function's stack and must be removed before the function ends.
    editor->addListener(&listener);
    editor->setProxiesEnabled(true);
    editor->createProxies(ids);
    waitForProxies();
    editor->removeListener(&listener);
    EXPECT_TRUE(editor->modified);
    EXPECT_EQ(listener.count("render"), 2); // the switch, then the job's end

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // With proxies asked for, playbackPath falls back to the source's own path when there is
        // none, so a path that differs shows that a proxy was set.
        const std::string proxy = editor->mediaPool.playbackPath(ids[i], true);
        ASSERT_NE(proxy, editor->mediaPool.find(ids[i])->path) << c.name;
        EXPECT_EQ(pelorin::File(proxy).getParent().getPath(), (folder.path() / "Cache" / "Proxies").string());
        // The movies last one second, so the frame count equals the rate: 25 fps gives
        // nb_read_frames=25. The whole text is compared, so a sound stream would fail the test
        // through its additional codec_name line.
        EXPECT_EQ(probe(proxy, "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames"),
                  fmt::format("codec_name=h264\nwidth=960\nheight={}\npix_fmt=yuv420p\nr_frame_rate={}/1\n"
                              "nb_read_frames={}\n",
                              c.height, c.expectedRate, static_cast<int>(c.expectedRate)))
            << c.name;
        // ffprobe names the whole container family in one comma-separated list, so the test
        // searches it for mov.
        EXPECT_NE(probe(proxy, "format=format_name").find("mov"), std::string::npos) << c.name;
    }
    // The saved project keeps the proxies.
    const pelorin::File project = folder.file("film.lirvo");
    ASSERT_EQ(editor->saveProject(project), "");
    // The script walks the whole document and prints each proxy path that is not empty, wherever
    // it is stored. The comparison below also fixes the order: paths must appear in the order of
    // import.
    const auto judged = lirvo::testing::runPython(
        "import json\n"
        "def walk(v):\n"
        "    if isinstance(v, dict):\n"
        "        for k, x in v.items():\n"
        "            if k == 'proxy' and x: print(x)\n"
        "            else: walk(x)\n"
        "    elif isinstance(v, list):\n"
        "        for x in v: walk(x)\n"
        "walk(json.load(open('" + project.getPath() + "')))\n");
    std::string expected;
    for (const std::int32_t id : ids)
        expected += editor->mediaPool.find(id)->proxy + "\n";
    EXPECT_EQ(judged.out, expected) << judged.err;
}

TEST_F(ProxyTest, ProxyMatchesAScaledSourceAtItsBitRate)
{
    const std::int32_t id = importMovie("long.mp4", "1920x1080", 30, 5.0, 6);
    editor->createProxies({id});
    waitForProxies();
    const std::string proxy = editor->mediaPool.find(id)->proxy;
    ASSERT_FALSE(proxy.empty());
    const std::string rate = probe(proxy, "format=bit_rate");
    double bitsPerSecond = 0;
    // For bit_rate=6000000 this points at the 6. Without an equals sign, npos + 1 wraps to 0, the
    // parse fails and the rate stays 0, which the check below rejects.
    const char* digits = rate.c_str() + rate.find('=') + 1;
    std::from_chars(digits, rate.c_str() + rate.size(), bitsPerSecond);
    // Accepts 4.8 to 7.2 Mbit/s, since an encoder only comes near its target on a clip of five
    // seconds.
    EXPECT_NEAR(bitsPerSecond, 6e6, 1.2e6);
    // The source is scaled to the proxy's size because psnr compares pictures of equal size. The
    // filter reports its average in the log, hence the info level and the search in err rather
    // than out.
    const auto compared =
        runProcess({"ffmpeg", "-v", "info", "-i", proxy, "-i", (folder.path() / "long.mp4").string(), "-lavfi",
                    "[1:v]scale=960:540[ref];[0:v][ref]psnr", "-f", "null", "-"});
    const std::size_t at = compared.err.find("average:");
    ASSERT_NE(at, std::string::npos) << compared.err;
    double psnr = 0;
    // Skips the 8 characters of "average:" to reach the number.
    std::from_chars(compared.err.c_str() + at + 8, compared.err.c_str() + compared.err.size(), psnr);
    EXPECT_GE(psnr, 35.0);
}

TEST_F(ProxyTest, OnlyWideVideoGetsAProxy)
{
    struct Case {
        const char* name;
        std::int32_t kind;
        std::int32_t width;
        bool online;
        bool eligible;
    };
    // The limit is checked on both sides: 960 is already proxy size and gets no job, 961 does. The
    // other rows are wide enough and fail on their kind or on being offline.
    const Case cases[] = {
        {"exactly 960 wide", MediaItem::video, 960, true, false},
        {"961 wide", MediaItem::video, 961, true, true},
        {"audio", MediaItem::audio, 1920, true, false},
        {"picture", MediaItem::image, 1920, true, false},
        {"offline", MediaItem::video, 1920, false, false},
    };
    for (const Case& c : cases) {
        MediaItem item = probedItem(c.kind, 1.0);
        item.width = c.width;
        item.height = 1080;
        const pelorin::File file = c.online ? probedFile(std::string(c.name) + ".mov", item) : pelorin::File();
        std::int32_t id = 0;
        if (c.online) {
            std::string error;
            id = editor->mediaPool.importFile(file, error);
        } else {
            // An offline item has no file to import, so it is put into the pool directly with the
            // same width and height.
            id = addMedia(c.kind, 1.0, 25.0, true, c.width, 1080);
        }
        ASSERT_NE(id, 0) << c.name;
        editor->createProxies({id});
        // createProxies starts no job at all when nothing in the request qualifies, so the pointer
        // alone tells whether the item was accepted.
        EXPECT_EQ(editor->proxyJob != nullptr, c.eligible) << c.name;
        // The file is no movie: the encode fails silently and no proxy is set.
        waitForProxies();
        EXPECT_TRUE(editor->mediaPool.find(id)->proxy.empty()) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Cache" / "Proxies" / "exactly 960 wide_1_Proxy.mov"));
}

TEST_F(ProxyTest, TheProxyNameTellsSourcesApart)
{
    const std::int32_t a = importMovie("A.mp4", "1280x720", 30, 0.2);
    std::filesystem::create_directories(folder.path() / "other");
    std::filesystem::copy_file(folder.path() / "A.mp4", folder.path() / "other" / "A.mp4");
    MediaItem item = *editor->mediaPool.find(a);
    const std::string name = proxyFileName(item);
    EXPECT_TRUE(name.starts_with(fmt::format("A_{}_", a))) << name;
    EXPECT_TRUE(name.ends_with("_Proxy.mov")) << name;
    // Between the prefix and the 10 characters of "_Proxy.mov" stand 16 more that depend on the
    // source. For id 1 that makes 4 + 16 + 10 = 30.
    EXPECT_EQ(name.size(), fmt::format("A_{}_", a).size() + 16 + 10);
    // Another project's media 1 with a source of the same stem: another name.
    MediaItem other = item;
    // Id, stem and contents are those of the first source; the path is what the test changes.
    other.path = (folder.path() / "other" / "A.mp4").string();
    EXPECT_NE(proxyFileName(other), name);
    // The same source rewritten: another name, so the old proxy never shows the new footage.
    std::filesystem::resize_file(item.path, std::filesystem::file_size(item.path) + 1);
    EXPECT_NE(proxyFileName(item), name);
}

TEST_F(ProxyTest, ASecondRequestWhileAJobRunsIsDroppedAndQuittingKeepsTheOldProxy)
{
    const std::int32_t id = importMovie("clip.mp4", "1920x1080", 30, 4.0);
    editor->createProxies({id});
    waitForProxies();
    const std::string proxy = editor->mediaPool.find(id)->proxy;
    const std::string old = bytesOf(proxy);
    ASSERT_FALSE(old.empty());

    editor->createProxies({id});
    // Kept as a bare pointer to recognise the job: the same address after the second request means
    // that it was not replaced. It must not be used after the editor is reset.
    ProxyJob* running = editor->proxyJob.get();
    ASSERT_NE(running, nullptr);
    editor->createProxies({id});
    EXPECT_EQ(editor->proxyJob.get(), running);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for real progress, so that the editor is destroyed while the encoder is at work and
    // not before it has started.
    while (running->progress() <= 0.0f && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Quitting mid-encode joins the worker and its encoder, and the old proxy stays whole.
    editor.reset();
    EXPECT_EQ(bytesOf(proxy), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(pelorin::File(proxy).getParent().getPath()))
        names.push_back(entry.path().filename().string());
    // The finished proxy must be the only file in the folder, so an interrupted encode may leave
    // no partial output behind.
    EXPECT_EQ(names, std::vector<std::string>{pelorin::File(proxy).getFileName()});
}

TEST_F(ProxyTest, TheFolderFollowsTheProject)
{
    EXPECT_EQ(editor->proxiesFolder().getPath(), (folder.path() / "Cache" / "Proxies").string());
    // Only the path is set and nothing is saved: the folder is worked out from the project path,
    // and from the cache folder while there is none.
    editor->projectPath = folder.file("work/film.lirvo");
    EXPECT_EQ(editor->proxiesFolder().getPath(), (folder.path() / "work" / "Proxies").string());
    RecordingListener listener;
    editor->addListener(&listener);
    editor->setProxiesEnabled(false);
    // Repeating the same value still notifies, which is why two calls give two render events.
    editor->setProxiesEnabled(false);
    editor->removeListener(&listener);
    EXPECT_EQ(listener.count("render"), 2);
}

TEST_F(ProxyTest, AReaderThatThrowsEndsTheJobNotTheProgram)
{
    const std::int32_t id = importFaultyMovie(true);
    // Builds the job without the editor, so its state can be read directly. An exception that left
    // the worker thread would end the whole program; the job has to catch it, still become done
    // and report no result.
    ProxyJob job({ProxyItem{id, (folder.path() / "faulty.proxy.mp4").string(), 25.0, 2.0, 960, 540}}, editor->mediaPool);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!job.isDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(job.isDone());
    EXPECT_TRUE(job.takeResults().empty());
}

} // namespace
} // namespace lirvo::test
