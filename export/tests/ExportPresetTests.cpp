/*
 * Checks the export format tables, the export presets and the screen capture calls against fixed
 * expectations. The preset tests write JSON text into a scratch folder, load it back through the
 * library and compare whole ExportPreset values; saved files are compared byte for byte with what
 * Python's json module prints. Tests that depend on environment variables change them through a
 * scope object, so later tests in the same process see the former values. The translation table is
 * global state too, and is set and cleared within one test.
 */
#include "audio/CaptureBackend.h"
#include "export/ExportPresets.h"

#include "model/io/Translate.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestIsolation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using lirvo::ExportPreset;
using lirvo::testing::ScratchFolder;
using lirvo::testing::readText;

// Sets an environment variable for the scope; restores what was there.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the callers pass
    // string literals. A null value removes the variable, which is not the same as setting it to
    // an empty string.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old text is copied before the change, because setenv and unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // An empty old_ means the variable did not exist, so it is removed again. Nested scopes on one
    // name unwind in reverse order and end at the first value.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    // A copy would restore the variable a second time, at a moment unrelated to the scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ExportFormats, NamesExtensionsAndThePanelsOrder)
{
    const char* names[] = {"H.264 (.mp4)", "H.264 (.mov)", "HEVC / H.265 (.mp4)", "Apple ProRes 422 (.mov)",
                           "Apple ProRes 4444 (.mov)", "HEVC 10-bit (.mov, for HDR)", "Audio only (.wav)",
                           "Animated GIF (.gif)", "PNG sequence (.png)"};
    const char* extensions[] = {"mp4", "mov", "mp4", "mov", "mov", "mov", "wav", "gif", "png"};
    // The index is the format number that settings and preset files store, so reordering these
    // tables would change the meaning of saved presets.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(lirvo::exportFormatName(i), names[i]);
        EXPECT_EQ(lirvo::exportFormatExtension(i), extensions[i]);
    }
    // Numbers outside 0 to 8 have no name but still count as a movie with the extension mov.
    for (int outside : {9, -1, 1000}) {
        EXPECT_EQ(lirvo::exportFormatName(outside), "");
        EXPECT_EQ(lirvo::exportFormatExtension(outside), "mov");
        EXPECT_TRUE(lirvo::isMovieFormat(outside));
    }
    // The panel's order is not the numeric one: 5, the 10-bit HEVC format, comes before the ProRes
    // formats 3 and 4. With false, only the three formats that are not movies remain.
    EXPECT_EQ(lirvo::exportFormatChoices(true), (std::vector<std::int32_t>{0, 1, 2, 5, 3, 4, 6, 7, 8}));
    EXPECT_EQ(lirvo::exportFormatChoices(false), (std::vector<std::int32_t>{6, 7, 8}));
    const lirvo::ExportSettings defaults;
    EXPECT_EQ(defaults.startFrame, 0);
    EXPECT_EQ(defaults.endFrame, 0);
}

// A table of our own: the names marked for translation change, product names stay.
TEST(ExportPresets, BuiltInsInOrderWithTheMarkedNamesTranslated)
{
    // Two entries are bait: "GIF 480p 15 fps" and "H.264 (.mp4)" have a translation here, yet the
    // expected texts below stay in English, which shows that these names are not looked up.
    static const lirvo::TranslationTable table = {
        {"Match Source - H.264", "Kaynağa Uy - H.264"},
        {"GIF 480p 15 fps", "never translated"},
        {"Animated GIF (.gif)", "Hareketli GIF (.gif)"},
        {"H.264 (.mp4)", "never translated"},
    };
    lirvo::setTranslationTable(&table);
    const auto presets = lirvo::builtInExportPresets();
    const auto gifName = lirvo::exportFormatName(7);
    const auto mp4Name = lirvo::exportFormatName(0);
    // Cleared before the first check, since a failing ASSERT leaves the function at once and the
    // table would stay set for later tests.
    lirvo::setTranslationTable(nullptr);
    EXPECT_EQ(gifName, "Hareketli GIF (.gif)");
    EXPECT_EQ(mp4Name, "H.264 (.mp4)");

    struct Row {
        const char* name;
        int format, width, height;
        double bitrate;
        bool audio;
        int captions;
        double lufs;
    };
    // Width and height 0 stand for the size of the sequence, as fromSettings also writes them.
    const Row rows[] = {
        {"Kaynağa Uy - H.264", 0, 0, 0, 0, true, 0, 0},
        {"YouTube 1080p (H.264, -14 LUFS)", 0, 1920, 1080, 16e6, true, 1, -14},
        {"YouTube 2160p (HEVC)", 2, 3840, 2160, 40e6, true, 1, -14},
        {"Vertical 1080x1920 (Reels / Shorts)", 0, 1080, 1920, 12e6, true, 0, -14},
        {"ProRes 422 Master", 3, 0, 0, 0, true, 2, 0},
        {"HDR HLG (HEVC 10-bit)", 5, 0, 0, 0, true, 2, 0},
        {"Broadcast EBU R128 (ProRes, -23 LUFS)", 3, 1920, 1080, 0, true, 2, -23},
        {"Podcast Audio (WAV, -16 LUFS)", 6, 0, 0, 0, true, 2, -16},
        {"GIF 480p 15 fps", 7, 854, 480, 0, false, 0, 0},
    };
    ASSERT_EQ(presets.size(), std::size(rows));
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const ExportPreset& p = presets[i];
        // The last two values are the same for the nine rows: a GIF rate of 15 and the built-in
        // mark, so rows leave them out.
        EXPECT_EQ(p, (ExportPreset{rows[i].name, rows[i].format, rows[i].width, rows[i].height, rows[i].bitrate,
                                   rows[i].audio, rows[i].captions, rows[i].lufs, 15.0, true}))
            << i;
    }
}

// GoogleTest builds a new fixture for each test, so no preset file carries over from one test to
// the next.
struct PresetFile : ::testing::Test {
    ScratchFolder folder;
    pelorin::File file = folder.file("Export Presets.json");

    std::vector<ExportPreset> load(const std::string& text)
    {
        // The stream is a temporary that is destroyed at the end of this statement, so the text is
        // flushed and the file closed before the loader opens it.
        std::ofstream(file.getPath(), std::ios::binary) << text;
        return lirvo::loadExportPresets(file);
    }
};

TEST_F(PresetFile, ReadsLenientlyAndBoundsEveryValue)
{
    struct Case {
        const char* text;
        std::vector<ExportPreset> expected;
    };
    // What an entry with nothing but a name loads as. The cases below state only how they differ
    // from it.
    const ExportPreset plain{"A", 0, 0, 0, 0, true, 0, 0, 15, false};
    const auto with = [&](auto change) {
        ExportPreset p = plain;
        change(p);
        return p;
    };
    // Text that is not a JSON array gives no presets, and an entry without a usable name is
    // dropped while its neighbours stay. Numbers are clamped: format 12 becomes 8 and -4 becomes
    // 0, captions 9 becomes 2, width 1000000000 becomes 8192, gifFps 100 becomes 50 and 0.2
    // becomes 1. Numeric strings are accepted, 720.9 is cut to 720, and an infinite bitrate or
    // lufs falls back to 0. Duplicate names are kept here, in file order.
    const Case cases[] = {
        {R"({"name": "A"})", {}}, // an object at the top
        {"[", {}},
        {"", {}},
        {R"([{"name": "A"}, {"format": 3}, {"name": ""}, 5, "x"])", {plain}},
        {R"([{"name": "A", "format": 12, "captions": -3}])", {with([](ExportPreset& p) { p.format = 8; })}},
        {R"([{"name": "A", "format": -4, "captions": 9}])", {with([](ExportPreset& p) { p.captions = 2; })}},
        {R"([{"name": "A", "width": 1000000000, "height": -5}])", {with([](ExportPreset& p) { p.width = 8192; })}},
        {R"([{"name": "A", "width": "1280", "height": 720.9, "audio": false}])",
         {with([](ExportPreset& p) { p.width = 1280, p.height = 720, p.audio = false; })}},
        {R"([{"name": "A", "bitrate": -5, "lufs": "-14", "gifFps": 100}])",
         {with([](ExportPreset& p) { p.lufs = -14, p.gifFps = 50; })}},
        {R"([{"name": "A", "bitrate": 1e999, "lufs": -1e999, "gifFps": 0.2}])", {with([](ExportPreset& p) { p.gifFps = 1; })}},
        {R"([{"name": "A", "bitrate": 8e6, "gifFps": 12.5}])", {with([](ExportPreset& p) { p.bitrate = 8e6, p.gifFps = 12.5; })}},
        {R"([{"name": "B"}, {"name": "A"}, {"name": "B", "format": 6}])",
         {with([](ExportPreset& p) { p.name = "B"; }), plain, with([](ExportPreset& p) { p.name = "B", p.format = 6; })}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(load(c.text), c.expected) << c.text;

    EXPECT_TRUE(lirvo::loadExportPresets(folder.file("missing.json")).empty());
    // Longer than any presets file: not read at all.
    std::string huge = R"([{"name": "A"})";
    // With the closing bracket this is valid JSON holding one preset, 15 bytes over the limit, so
    // an empty result can only come from the size check.
    huge.append(lirvo::kMaxPresetsFileBytes, ' ');
    EXPECT_TRUE(load(huge + "]").empty());
}

TEST_F(PresetFile, SavedFileIsPythonsIndentedJsonOfTheUserPresetsOnly)
{
    // The built-ins go in first to show that saving filters them out; only the two presets added
    // below may reach the file.
    std::vector<ExportPreset> presets = lirvo::builtInExportPresets();
    presets.push_back({"Mein Preset ✓ \"quoted\"", 7, 640, 360, 0, false, 1, -16, 12.5, false});
    presets.push_back({"Second", 0, 0, 0, 16e6, true, 0, 0, 15, false});
    const pelorin::File nested = folder.file("deep/er/Export Presets.json");
    ASSERT_TRUE(lirvo::saveExportPresets(presets, nested));
    const std::string saved = readText(nested);
    const auto python = lirvo::testing::runPython(R"(
import json, sys
presets = [
  {"name": "Mein Preset \u2713 \"quoted\"", "format": 7, "width": 640, "height": 360, "bitrate": 0.0, "audio": False,
   "captions": 1, "lufs": -16.0, "gifFps": 12.5},
  {"name": "Second", "format": 0, "width": 0, "height": 0, "bitrate": 16000000.0, "audio": True,
   "captions": 0, "lufs": 0.0, "gifFps": 15.0},
]
sys.stdout.buffer.write(json.dumps(presets, indent=2, ensure_ascii=False).encode())
)");
    ASSERT_EQ(python.exitCode, 0) << python.err;
    // An exact match fixes key order, indentation, the unescaped check mark and whole floats
    // written with ".0", as in 16000000.0.
    EXPECT_EQ(saved, python.out);
    EXPECT_EQ(lirvo::loadExportPresets(nested), std::vector<ExportPreset>(presets.end() - 2, presets.end()));

    // Numbers as a float's text reads them back, whatever their size.
    std::vector<ExportPreset> numbers;
    // These sit on the edges of Python's float notation: 1e16 prints as 1e+16 and 1e-5 as 1e-05,
    // while 0.0001 stays decimal. The smallest and largest doubles and negative zero are included,
    // and lufs takes the negated value.
    const double values[] = {1e16, 1.5e16, 1e-5, 0.0001, 123456789.125, -0.0, 5e-324, 1.7976931348623157e308, 3.0};
    for (const double v : values)
        numbers.push_back({"n", 0, 0, 0, v, true, 0, -v, 15, false});
    const pelorin::File numberFile = folder.file("numbers.json");
    ASSERT_TRUE(lirvo::saveExportPresets(numbers, numberFile));
    // Python parses the saved file and prints it again; the text stays the same only if the saved
    // numbers are already in Python's own form.
    const auto reread = lirvo::testing::runPython("import json, sys\nsys.stdout.buffer.write(json.dumps(json.load(open('" +
                                                  numberFile.getPath() + "')), indent=2, ensure_ascii=False).encode())");
    EXPECT_EQ(reread.out, readText(numberFile));

    // Saving an empty list succeeds and replaces the two presets written above.
    ASSERT_TRUE(lirvo::saveExportPresets({}, nested));
    EXPECT_EQ(readText(nested), "[]");
}

TEST_F(PresetFile, AFailedSaveKeepsTheFileThatWasThere)
{
    lirvo::testing::SmallTmpfs full(folder.path() / "small", "16k");
    if (!full.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const pelorin::File small = folder.file("small/Export Presets.json");
    ASSERT_TRUE(lirvo::saveExportPresets({{"Keep", 0, 0, 0, 0, true, 0, 0, 15, false}}, small));
    const std::string before = readText(small);
    // 400 names of 100 characters are at least 40,000 bytes, which cannot fit on the 16 KiB disk,
    // so the write has to fail partway.
    std::vector<ExportPreset> many(400, ExportPreset{std::string(100, 'x'), 0, 0, 0, 0, true, 0, 0, 15, false});
    EXPECT_FALSE(lirvo::saveExportPresets(many, small));
    EXPECT_EQ(readText(small), before);
    EXPECT_EQ(lirvo::loadExportPresets(small).size(), 1u);
}

TEST_F(PresetFile, UserPresetsReplaceTheirNamesakesAndComeAfterTheBuiltIns)
{
    const ScopedEnv env("LIRVO_PRESETS_FILE", file.getPath().c_str());
    EXPECT_EQ(lirvo::exportPresetsPath(), file);
    // Called only to write the file that the variable points to; the returned presets are not
    // needed.
    load(R"([{"name": "ProRes 422 Master", "format": 4}, {"name": "Mine"}, {"name": "Mine", "format": 7}])");
    const auto all = lirvo::allExportPresets();
    // Nine built-ins less the replaced ProRes one make 8, at indices 0 to 7. The two user names
    // follow: "Mine" occurs twice in the file but once here, with the later entry's format 7.
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[7].name, "GIF 480p 15 fps");
    EXPECT_EQ(all[8].name, "ProRes 422 Master");
    EXPECT_EQ(all[8].format, 4);
    EXPECT_FALSE(all[8].builtIn);
    EXPECT_EQ(all[9].name, "Mine");
    EXPECT_EQ(all[9].format, 7);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const ExportPreset& p) { return p.name == "ProRes 422 Master"; }), 1);

    // An empty variable counts as unset, so the default path is used. This scope ends before the
    // outer one, which then puts back the original value.
    const ScopedEnv empty("LIRVO_PRESETS_FILE", "");
    EXPECT_EQ(lirvo::exportPresetsPath().getFileName(), "Export Presets.json");
    EXPECT_NE(lirvo::exportPresetsPath(), file);
}

TEST(ExportPresetFromSettings, KeepsTheSequenceSizeAsZero)
{
    lirvo::ExportSettings s;
    s.format = 2;
    s.videoBitrate = 24e6;
    s.audio = false;
    s.captions = 1;
    s.lufs = -23;
    s.gifFps = 10;
    s.width = 1920;
    s.height = 1080;
    // 1920x1080 equals the sequence size and is stored as 0x0; against a 1280x720 sequence the
    // same settings keep their numbers.
    EXPECT_EQ(ExportPreset::fromSettings(s, "Same", 1920, 1080), (ExportPreset{"Same", 2, 0, 0, 24e6, false, 1, -23, 10, false}));
    EXPECT_EQ(ExportPreset::fromSettings(s, "Other", 1280, 720), (ExportPreset{"Other", 2, 1920, 1080, 24e6, false, 1, -23, 10, false}));
}

TEST(ScreenCapture, EveryRequestIsAnsweredAtOnceAsUnavailable)
{
    auto backend = lirvo::createCaptureBackend();
    int errors = 0;
    // A refused start reports through its error argument alone, so this counter must stay at 0.
    backend->onError = [&](const std::string&) { ++errors; };
    std::string error;
    EXPECT_FALSE(backend->start(pelorin::ScreenRecorder::Options{}, error));
    EXPECT_EQ(error, "screen recording is not available on this platform");
    EXPECT_EQ(errors, 0);
    std::vector<std::string> completions;
    // The result is checked right after the call, so the completion has to run before stop
    // returns.
    backend->stop([&](std::string result) { completions.push_back(std::move(result)); });
    EXPECT_EQ(completions, std::vector<std::string>{"not recording"});
    backend->stop({}); // an empty completion is simply not called
    EXPECT_FALSE(backend->isRecording());
    EXPECT_EQ(backend->elapsedSeconds(), 0.0);
    EXPECT_FALSE(backend->previewFrame().isValid());

    bool listed = false;
    pelorin::ScreenRecorder::listSources([&](std::vector<pelorin::ScreenCaptureSource> sources, std::string text) {
        listed = true;
        EXPECT_TRUE(sources.empty());
        EXPECT_EQ(text, "screen recording is not available on this platform");
    });
    EXPECT_TRUE(listed) << "the list arrives before listSources returns";
    bool still = false;
    pelorin::ScreenRecorder::captureStill({}, 640, [&](pelorin::Image image, std::string text) {
        still = true;
        EXPECT_FALSE(image.isValid());
        EXPECT_EQ(text, "screen recording is not available on this platform");
    });
    EXPECT_TRUE(still);
    EXPECT_FALSE(pelorin::ScreenRecorder::isAvailable());
}

TEST(ScreenCapture, CaptureFolderComesFromTheEnvironmentOrTheVideosFolder)
{
    {
        const ScopedEnv env("LIRVO_CAPTURE_DIR", "/srv/caps/ü");
        EXPECT_EQ(lirvo::captureFolder().getPath(), "/srv/caps/ü");
    }
    const ScopedEnv home("HOME", "/home/someone");
    // Removed so that a videos folder configured on the machine cannot replace the one under HOME.
    const ScopedEnv videos("XDG_VIDEOS_DIR", nullptr);
    // An empty and a missing variable lead to the same default. The cast gives both list elements
    // one type; a bare nullptr would not compile here.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        const ScopedEnv env("LIRVO_CAPTURE_DIR", value);
        EXPECT_EQ(lirvo::captureFolder().getPath(), "/home/someone/Videos/Lirvo Captures");
    }
}

} // namespace
