// Markers and captions as a client edits them, and caption files judged by ffmpeg.

#include "ToolFixture.h"

#include "pelorin/core/Utf8.h"

#include "testsupport/PythonJudge.h"
#include "testsupport/TestIsolation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Calls the marker, caption and caption file tools by name with JSON arguments, then compares the
// reply text and the editor's sequence with exact values. The tests work on the editor and the
// temporary folder that come with the fixture. Within a test the calls build on one another, so an
// expected index or refusal holds only for the list that the earlier lines left behind. Times are
// frames at 30 per second, which makes 00:00:01:00 frame 30. Exported files are read back as raw
// bytes and, to judge the format, given to ffmpeg through a Python script.
std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Adds argument builders for caption files and captions to the shared tool fixture, plus a view of
// the caption list that leaves out the texts.
class MarkerToolTest : public ToolTest {
protected:
    // The path goes through the JSON writer instead of being pasted between quotes, so a quote or
    // backslash in it is escaped.
    std::string pathArgs(const std::filesystem::path& path) const
    {
        return pelorin::toJson(Var::makeObject({{"path", Var(path.string())}}));
    }
    std::string caption(std::int64_t start, std::int64_t end, const std::string& text = "c")
    {
        return pelorin::toJson(Var::makeObject({{"start", Var(start)}, {"end", Var(end)}, {"text", Var(text)}}));
    }
    // Start and end pairs in stored order, so one comparison checks both the timing and the
    // sorting.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans() const
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> list;
        for (const Caption& c : editor->sequence.captions)
            list.emplace_back(c.start, c.end);
        return list;
    }
};

TEST_F(MarkerToolTest, MarkersAreAddedAtThePlayheadAndFoundByIndexAfterSorting)
{
    editor->playhead = 77;
    EXPECT_EQ(ok("add_marker"), R"({"index":0,"frame":77})");
    // The fields run frame, name, colour, duration, comment. With no arguments the marker takes
    // the playhead's frame, an opaque default colour, and empty texts.
    EXPECT_EQ(editor->sequence.markers[0], (Marker{77, "", 0xFF3CB371, 0, ""}));
    EXPECT_EQ(lastStep(), "Add Marker");
    const std::string named = R"({"at":"00:00:01:00","name":"Cue","comment":"x","duration_frames":12,"colour":"#FF0000FF"})";
    // Frame 30 sorts before the marker at 77, so the new one gets index 0 and pushes the older one
    // to index 1.
    EXPECT_EQ(ok("add_marker", named), R"({"index":0,"frame":30})");
    EXPECT_EQ(ok("add_marker", named), R"({"index":1,"frame":30})") << "the later of two equal markers";
    // Eight hex digits are read with alpha first: #FF0000FF becomes 0xFF0000FF, an opaque blue.
    EXPECT_EQ(editor->sequence.markers[1], (Marker{30, "Cue", 0xFF0000FF, 12, "x"}));
    // Frames are held to what a sequence can have; a length below 0 is none a marker can have.
    EXPECT_EQ(refused("add_marker", R"({"at":-5,"duration_frames":-3})"),
              "duration_frames: expected an integer from 0 to 2147483647, got -3");
    // The refused call above stored nothing. This one is clamped from -5 to frame 0, which leaves
    // the list at 0, 30, 30, 77.
    EXPECT_EQ(ok("add_marker", R"({"at":-5,"duration_frames":0})"), R"({"index":0,"frame":0})");
    EXPECT_EQ(editor->sequence.markers[0].duration, 0);

    // Moving a marker past its neighbour moves its index.
    EXPECT_EQ(ok("update_marker", R"({"index":0,"at":100,"name":"Moved"})"), "Updated marker");
    EXPECT_EQ(lastStep(), "Edit Marker");
    // The move to 100 turns 0, 30, 30, 77 into 30, 30, 77, 100. The index is looked up again in
    // the timeline, because the reply to update_marker does not give it.
    const Var markers = okJson("get_timeline").get("markers");
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_EQ(markers.at(3).get("name").toString(), "Moved");
    EXPECT_EQ(markers.at(3).get("frame").toInt(), 100);
    // A field left out of the arguments keeps its value: here only the comment is given, and frame
    // 100 and the name Moved must survive.
    ok("update_marker", R"({"index":3,"comment":"kept frame"})");
    EXPECT_EQ(editor->sequence.markers[3].frame, 100);
    EXPECT_EQ(editor->sequence.markers[3].name, "Moved");

    // With four markers, index 4 passes the range check and fails in the lookup, while -1 in the
    // next call is already refused as a number. The two cases therefore have different messages.
    EXPECT_EQ(refused("update_marker", R"({"index":4,"name":"n"})"), "index: No marker with that index");
    EXPECT_EQ(refused("update_marker", R"({"index":-1})"), "index: expected an integer from 0 to 2147483647, got -1");
    // A valid name beside a bad colour does not rescue the call; the refusal names the colour
    // argument.
    EXPECT_EQ(refused("update_marker", R"({"index":0,"name":"n","colour":"#12"})"),
              R"(colour: Invalid colour "#12" (use #RRGGBB or #AARRGGBB))");
    EXPECT_EQ(refused("update_marker", R"({"index":0,"at":"soon"})"), frameRefusal("at", R"("soon")"));
    EXPECT_EQ(refused("add_marker", R"({"colour":"blue"})"), R"(colour: Invalid colour "blue" (use #RRGGBB or #AARRGGBB))");
    EXPECT_EQ(refused("add_marker", R"({"colour":"#GGHHII"})"), R"(colour: Invalid colour "#GGHHII" (use #RRGGBB or #AARRGGBB))");

    EXPECT_EQ(refused("delete_marker", R"({"index":4})"), "index: No marker with that index");
    // Removes one of the two markers at frame 30, which leaves 30, 77, 100. The next update
    // therefore moves the remaining one from 30 to 0.
    EXPECT_EQ(ok("delete_marker", R"({"index":0})"), "Deleted marker");
    EXPECT_EQ(lastStep(), "Delete Marker");
    EXPECT_EQ(editor->sequence.markers.size(), 3u);
    // A marker before the start is held at frame 0, whether added or moved there.
    ok("update_marker", R"({"index":0,"at":-20})");
    EXPECT_EQ(editor->sequence.markers[0].frame, 0);
}

TEST_F(MarkerToolTest, CaptionsNeverOverlapAndStaySortedByStart)
{
    EXPECT_EQ(ok("add_caption", caption(150, 200)), R"({"index":0})");
    EXPECT_EQ(lastStep(), "Add Caption");
    // The end frame does not belong to the caption, so 100..150 fits exactly before 150..200. It
    // sorts first and takes index 0.
    EXPECT_EQ(ok("add_caption", caption(100, 150)), R"({"index":0})") << "touching is allowed";
    // One frame more reaches into 150..200, but the range also covers 100..150, and the refusal
    // names the earlier of the two.
    EXPECT_EQ(refused("add_caption", caption(100, 151)), "Overlaps the caption at 100..150");
    EXPECT_EQ(refused("add_caption", caption(140, 151)), "Overlaps the caption at 100..150");
    EXPECT_EQ(refused("add_caption", caption(199, 260)), "Overlaps the caption at 150..200");
    // An empty range is refused like a reversed one: the end must be greater than the start, not
    // equal to it.
    EXPECT_EQ(refused("add_caption", caption(300, 300)), "end: expected more than start (300), got 300");
    EXPECT_EQ(refused("add_caption", caption(300, 200)), "end: expected more than start (300), got 200");
    EXPECT_EQ(refused("add_caption", R"({"start":"x","end":5,"text":""})"), frameRefusal("start", R"("x")"));
    // Before frame 0 a caption would never be shown nor written to SRT or VTT.
    EXPECT_EQ(refused("add_caption", caption(-100, -50)), "start must be 0 or later (frames of the sequence)");
    // Starting at -1 is enough for a refusal even though most of the range lies after frame 0.
    // Markers differ here, since they are clamped to 0.
    EXPECT_EQ(refused("add_caption", caption(-1, 50)), "start must be 0 or later (frames of the sequence)");
    // Timecodes work as caption limits too: ten and eleven seconds are frames 300 and 330. Inside
    // the raw string, \n is a JSON escape, so the stored text has two lines.
    EXPECT_EQ(ok("add_caption", R"({"start":"00:00:10:00","end":"00:00:11:00","text":"Tom & Jerry\nsecond line"})"),
              R"({"index":2})");

    // Text alone keeps the timing and needs no room beyond its own.
    EXPECT_EQ(ok("update_caption", R"({"index":1,"text":"new"})"), "Updated caption");
    EXPECT_EQ(lastStep(), "Edit Caption");
    EXPECT_EQ(editor->sequence.captions[1], (Caption{150, 200, "new"}));
    // The kept end makes this 120..200, which runs into 100..150. The caption's own old range does
    // not count as an overlap.
    EXPECT_EQ(refused("update_caption", R"({"index":1,"start":120})"), "Overlaps the caption at 100..150");
    // One point given is ordered against the one the caption keeps, and the refusal names it.
    EXPECT_EQ(refused("update_caption", R"({"index":1,"end":150})"), "end: expected after the caption's start (150), got 150");
    EXPECT_EQ(refused("update_caption", R"({"index":1,"start":250})"), "start: expected before the caption's end (200), got 250");
    EXPECT_EQ(refused("update_caption", R"({"index":3,"text":"n"})"), "index: No caption with that index");
    EXPECT_EQ(refused("update_caption", R"({"index":1,"start":-10})"), "start must be 0 or later (frames of the sequence)");
    // A move past a neighbour re-sorts the list.
    ok("update_caption", R"({"index":0,"start":400,"end":450})");
    // The caption that was 100..150 has moved from first to last place, so index 2 in the deletion
    // below means 400..450.
    EXPECT_EQ(spans(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{150, 200}, {300, 330}, {400, 450}}));

    EXPECT_EQ(refused("delete_caption", R"({"index":3})"), "index: No caption with that index");
    // Selects the caption about to be deleted. The selection is an index, so it has to become -1
    // instead of pointing past the shortened list.
    editor->selectedCaption = 2;
    EXPECT_EQ(ok("delete_caption", R"({"index":2})"), "Deleted caption");
    EXPECT_EQ(lastStep(), "Delete Caption");
    EXPECT_EQ(editor->selectedCaption, -1);
}

// Our files as ffmpeg reads them: the same cue times to the millisecond and the same texts, whichever
// format the extension picks; and a file ffmpeg wrote comes back in, beside the captions it leaves alone.
TEST_F(MarkerToolTest, CaptionFilesAgreeWithFfmpeg)
{
    if (!testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // The frame numbers are chosen for their milliseconds: 45 / 30 s is 1500, 46 / 30 s is 1533.3
    // and written as 1533, and 3601 s plus 7 frames is 3601233. The last cue also makes the hours
    // field non-zero.
    ok("add_caption", caption(0, 45, "Fish & Chips"));
    ok("add_caption", caption(46, 100, "first line\nsecond line"));
    ok("add_caption", caption(3601 * 30 + 7, 3602 * 30, "an hour in"));
    const std::filesystem::path srt = folder.path() / "out.srt";
    // The upper-case extension checks that the format choice ignores case.
    const std::filesystem::path vtt = folder.path() / "out.VTT";
    const std::filesystem::path plain = folder.path() / "out";
    for (const auto& path : {srt, vtt, plain})
        EXPECT_EQ(ok("export_captions", pathArgs(path)), "Wrote " + path.string());
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(slurp(vtt).rfind("WEBVTT", 0), 0u);
    EXPECT_EQ(slurp(plain), slurp(srt)) << "no extension writes SubRip";

    // ffmpeg turns both files into SubRip on its standard output, and the script compares the
    // parsed cues with one expected list. The file without extension is not passed, because its
    // bytes were just shown to equal the .srt file.
    const testing::ProcessResult run = testing::runProcess(
        {testing::python3(), "-c", R"PY(
import re, subprocess, sys
def cues(text):
    out = []
    for block in re.split(r"\n\s*\n", text.strip()):
        lines = block.strip().split("\n")
        m = re.match(r"(\d+):(\d\d):(\d\d)[,.](\d{3}) --> (\d+):(\d\d):(\d\d)[,.](\d{3})", lines[1])
        ms = lambda h, mi, s, f: ((int(h) * 60 + int(mi)) * 60 + int(s)) * 1000 + int(f)
        out.append((ms(*m.groups()[:4]), ms(*m.groups()[4:]), "\n".join(lines[2:])))
    return out
expected = [(0, 1500, "Fish & Chips"), (1533, 3333, "first line\nsecond line"), (3601233, 3602000, "an hour in")]
for path in sys.argv[1:]:
    read = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "srt", "-"], capture_output=True, text=True, check=True)
    got = cues(read.stdout)
    if got != expected:
        print(path, got)
        sys.exit(1)
print("ok")
)PY",
         srt.string(), vtt.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

    // ffmpeg's own SubRip, over a sequence with captions before, between and on its cues.
    const std::filesystem::path source = folder.path() / "source.vtt";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before ffmpeg starts.
    std::ofstream(source) << "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nalpha & omega\n\n"
                             "00:00:05.000 --> 00:00:06.500\ntwo\nlines\n";
    const std::filesystem::path written = folder.path() / "ffmpeg.srt";
    ASSERT_EQ(testing::runProcess({"ffmpeg", "-v", "error", "-y", "-i", source.string(), written.string()}).exitCode, 0);
    // Prepares one caption of each kind: 0..20 and 90..120 are clear of the incoming cues, while
    // 45..60 lies inside the first cue, which is 1 s to 2 s or 30..60.
    editor->perform("Reset", [](Sequence& s) { s.captions = {{0, 20, "before"}, {45, 60, "on the first"}, {90, 120, "between"}}; });
    // The count is that of the whole list afterwards, two kept and two imported. The caption at
    // 45..60 gave way to the cue that covers it, and 5 s to 6.5 s became 150..195.
    EXPECT_EQ(ok("import_captions", pathArgs(written)), "4 caption(s)");
    EXPECT_EQ(lastStep(), "Import Captions");
    EXPECT_EQ(editor->sequence.captions,
              (std::vector<Caption>{{0, 20, "before"}, {30, 60, "alpha & omega"}, {90, 120, "between"}, {150, 195, "two\nlines"}}));
    EXPECT_EQ(refused("import_captions", pathArgs(folder.path() / "missing.srt")),
              "could not open file: " + (folder.path() / "missing.srt").string());
}

// A client names the path: export_captions replaces a caption file, and refuses anything else that is
// there already; a write that fails leaves the old file whole.
TEST_F(MarkerToolTest, ExportCaptionsReplacesOnlyCaptionFiles)
{
    ok("add_caption", caption(0, 30, "hello"));
    // Stands for content that is not captions, so a later comparison shows whether the file was
    // overwritten.
    const std::string project = "{\"project\":true}";
    // One target file: whether it is there before the export, and whether the export is expected
    // to write it.
    struct Case {
        const char* name;
        bool existing;
        bool written;
    };
    // For a file that exists the extension decides, in either case of letters, and not the
    // content: old.SRT is replaced although it holds no captions. A leading dot makes no
    // extension, so .profile is refused. A path that is still free is accepted with another
    // extension or with none.
    const Case cases[] = {
        {"keep.lirvo", true, false}, {".profile", true, false}, {"notes.txt", true, false},
        {"old.SRT", true, true},     {"old.vtt", true, true},   {"new.txt", false, true},
        {"new", false, true},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = folder.path() / c.name;
        if (c.existing)
            std::ofstream(path) << project;
        const Var result = callTool("export_captions", pathArgs(path));
        EXPECT_EQ(result.get("isError").toBool(), !c.written) << c.name;
        EXPECT_EQ(textOf(result), (c.written ? "Wrote " : "Could not write the file: ") + path.string()) << c.name;
        // One check for both outcomes: a refused file must still hold the old content, and a
        // written one must not.
        EXPECT_EQ(slurp(path) == project, !c.written) << c.name;
    }
    // The name has a caption extension, so the extension rule would let it pass; being a folder
    // has to be noticed separately.
    std::filesystem::create_directories(folder.path() / "folder.srt");
    EXPECT_EQ(fails("export_captions", pathArgs(folder.path() / "folder.srt")),
              R"(path: it names a folder, not a file: ")" + (folder.path() / "folder.srt").string() + "\"");
    EXPECT_EQ(fails("export_captions", pathArgs("/dev/null")), "Could not write the file: /dev/null");

    const std::filesystem::path mountPoint = folder.path() / "small";
    // Mounting can be impossible for the user running the tests. The checks above have run by
    // then, so only the full disk part is skipped.
    const testing::SmallTmpfs tmpfs(mountPoint, "64k");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::filesystem::path old = mountPoint / "old.srt";
    std::ofstream(old) << "1\n00:00:00,000 --> 00:00:01,000\nold\n";
    const std::string before = slurp(old);
    // The 52 characters of text alone come to 208,000 bytes for 4000 captions, more than three
    // times the 65,536 bytes of the disk, so the export must run out of space.
    editor->perform("Many", [](Sequence& s) {
        for (std::int64_t i = 0; i < 4000; ++i)
            s.captions.push_back({i * 10, i * 10 + 5, "a caption long enough to fill the small disk quickly"});
    });
    EXPECT_EQ(fails("export_captions", pathArgs(old)), "Could not write the file: " + old.string() + " (no space left on the disk)");
    // Equal bytes mean that the failed export neither truncated the old file nor left part of the
    // new one in it.
    EXPECT_EQ(slurp(old), before);
}

// Malformed UTF-8 in an argument is replaced where the message comes in: nothing malformed is stored,
// saved into the project or echoed in a reply, which strict clients could not read.
TEST_F(MarkerToolTest, MalformedUtf8InAnArgumentIsStoredReplaced)
{
    // The bytes 0xFF and 0xFE cannot occur in UTF-8. Each becomes its own U+FFFD, encoded as EF BF
    // BD, so two bad bytes give six bytes in the stored name.
    const std::string reply = ok("add_marker", "{\"name\":\"bad \xff\xfe\"}");
    ASSERT_EQ(editor->sequence.markers.size(), 1u);
    EXPECT_EQ(editor->sequence.markers[0].name, "bad \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(pelorin::isValidUtf8(reply));
}

} // namespace
} // namespace lirvo::test
