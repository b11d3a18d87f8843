/*
 * Checks whole project documents in both directions: what the writer puts out and what the reader
 * accepts, repairs, skips or refuses. sampleProject builds the project that is compared with the
 * golden files and handed to Python. The other tests parse short hand-written documents, and most
 * of them look at one group of members. The golden comparison is exact, so a change to
 * sampleProject or to the written format needs matching files in the test data.
 */
#include "model/catalogue/EffectCatalogue.h"
#include "model/io/ProjectFileDocument.h"
#include "pelorin/core/File.h"
#include "pelorin/core/Json.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace lirvo {
namespace {

using pelorin::File;

// Opened in binary so that line ends are compared as stored. A file that cannot be opened gives an
// empty string, which the golden test checks for first.
std::string readGolden(const std::string& name)
{
    std::ifstream in(testing::testdataDir() + "/project/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The name is always taken from the path, so a test cannot set the two to conflicting values.
MediaItem mediaItem(std::int32_t id, std::int32_t kind, const char* path, double duration, double fps, std::int32_t width,
                    std::int32_t height, bool hasVideo, bool hasAudio)
{
    MediaItem item;
    item.id = id;
    item.kind = kind;
    item.path = path;
    item.name = File(path).getFileName();
    item.duration = duration;
    item.fps = fps;
    item.width = width;
    item.height = height;
    item.hasVideo = hasVideo;
    item.hasAudio = hasAudio;
    return item;
}

// A small project that sets at least one member of every optional kind.
Project sampleProject()
{
    Project project;
    MediaItem clipMedia = mediaItem(1, MediaItem::video, "/media/interview.mp4", 12.5, 25.0, 1920, 1080, true, true);
    clipMedia.proxy = "/media/proxies/interview.mp4";
    MediaItem frames = mediaItem(2, MediaItem::image, "/media/frames/shot_%04d.png", 4.0, 24.0, 640, 360, true, false);
    frames.imageSequence = true;
    const MediaItem music = mediaItem(3, MediaItem::audio, "/media/müzik.wav", 30.0, 0.0, 0, 0, false, true);
    project.media = {clipMedia, frames, music};

    Sequence& live = project.sequence;
    // Replaces the whole sequence, so it has to come before the settings below.
    live = makeDefaultSequence();
    live.fps = 25.0;
    live.master = -1.5;
    Clip shot = live.newClip(ClipKind::video);
    shot.media = 1;
    shot.name = "interview.mp4";
    shot.dur = 125;
    shot.srcLen = 12.5;
    // A speed other than 1 and a length of 125 frames, 5 seconds at 25 fps, keep dur distinct from
    // srcLen, which is in the 12.5 seconds of the media.
    shot.speed = 1.5;
    shot.link = 1;
    shot.tin = {TransitionType::crossDissolve, 10, 0, 0};
    // One key without flags and one with, so both written forms of a key occur in the file.
    shot.effects.at(0).params.at(0).keys = {{0, 1.0}, {24, 1.25, false, true, true}};
    Effect curves = makeEffect(EffectType::rgbCurves);
    curves.data = {0.0f, 0.25f, 1.0f};
    shot.effects.push_back(curves);
    // The track receives a copy, so everything about the clip must be set before this line.
    live.video[0].clips.push_back(shot);
    Clip title = live.newClip(ClipKind::text);
    title.start = 130;
    title.dur = 50;
    title.text.text = "Başlık";
    live.video[1].clips.push_back(title);
    Clip nest = live.newClip(ClipKind::nest);
    nest.start = 200;
    nest.dur = 75;
    // Names the stored sequence below, whose id is set to 2. That one holds only a shape, so the
    // nesting ends there.
    nest.sequence = 2;
    live.video[2].clips.push_back(nest);
    live.markers = {{25, "Start", 0xFF29D698, 0, ""}};
    live.captions = {{0, 50, "Hello"}};

    Sequence stored = makeDefaultSequence();
    stored.id = 2;
    stored.name = "Nested";
    stored.colour = Sequence::Colour::pq;
    Clip box = stored.newClip(ClipKind::shape);
    box.dur = 75;
    stored.video[0].clips.push_back(box);
    project.sequences = {stored};

    // An empty bin name is a valid entry and must survive the round trip.
    project.bins = {"Footage", ""};
    // Bins and labels are keyed by media id or subclip id alike: 1 is the interview, 1000000 the
    // subclip added below.
    project.binItems = {{1, "Footage"}, {1000000, "Footage"}};
    project.labels = {{1, 3}, {1000000, 8}};
    project.subclips = {{1000000, 1, "answer", 2.0, 4.5}};
    project.interpretFps = {{1, 23.976}};
    project.sourceMarks = {{1, {1.5, -1.0}}};
    return project;
}

TEST(ProjectFileDocument, GoldenFilesRoundTripByteForByte)
{
    // File to project to file: anything the reader drops or the writer formats differently shows
    // up as changed bytes.
    for (const char* name : {"sample.lirvo", "autosave.lirvo", "minimal.lirvo"}) {
        const std::string golden = readGolden(name);
        ASSERT_FALSE(golden.empty()) << name;
        const projectfile::ReadResult<Project> read = parseProject(golden);
        ASSERT_TRUE(read.ok()) << name << ": " << read.error;
        EXPECT_EQ(projectToJson(*read.value), golden) << name;
    }
    // The second half starts from projects built in code. A round trip alone would miss two
    // members that reader and writer swap in the same way; comparing with known values does not.
    Project autosave = sampleProject();
    autosave.autosaveOf = "/home/user/Projects/film.lirvo";
    autosave.savedAt = 1767225600;
    Project minimal;
    minimal.sequence = makeDefaultSequence();
    const std::pair<const char*, Project> written[] = {
        {"sample.lirvo", sampleProject()}, {"autosave.lirvo", autosave}, {"minimal.lirvo", minimal}};
    for (const auto& [name, project] : written) {
        EXPECT_EQ(projectToJson(project), readGolden(name)) << name;
        // The value is used without asking ok() because the ASSERT in the loop above has already
        // ended the test if one of these files did not parse.
        EXPECT_EQ(*parseProject(readGolden(name)).value, project) << name;
    }
}

// An independent reader takes every file we write, with members in the written order.
TEST(ProjectFileDocument, PythonReadsTheDocumentInMemberOrder)
{
    // autosaveOf stays empty here, yet it is expected in the output: a savedAt other than 0 brings
    // in both members.
    Project autosave = sampleProject();
    autosave.savedAt = 1767225600;
    for (const Project& project : {sampleProject(), autosave}) {
        const std::string path = ::testing::TempDir() + "python-check.lirvo";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before Python opens it.
        std::ofstream(path, std::ios::binary) << projectToJson(project);
        // A Python dict keeps the order of insertion, so the joined keys show the order in the
        // file.
        const testing::ProcessResult run = testing::runProcess(
            {testing::python3(), "-c",
             "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); print(','.join(d.keys()))", path});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string expected = project.savedAt != 0
                                         ? "app,version,autosaveOf,savedAt,media,sequence,sequences,bins,binItems,labels,subclips,interpretFps,sourceMarks\n"
                                         : "app,version,media,sequence,sequences,bins,binItems,labels,subclips,interpretFps,sourceMarks\n";
        EXPECT_EQ(run.out, expected);
    }
}

TEST(ProjectFileDocument, ReaderErrors)
{
    const std::string tracks = R"("video": [{}], "audio": [{}])";
    // Left without its closing brace, so that each use can add members or close it.
    const std::string good = R"({"width": 640, "height": 360, "fps": 25, )" + tracks;
    struct Case {
        std::string document;
        std::string error;
    };
    // The app name must match exactly, in case, spacing and type. A document without a sequence
    // reports its settings, not its tracks, so settings are checked first. One bad entry in
    // "sequences" refuses the project even if the main sequence is good. The last row runs 1 to 2
    // to 3 and back to 2: the loop does not pass through the main sequence, and one of its nests
    // sits on an audio track.
    const Case cases[] = {
        {"", "Could not read JSON: "},
        {R"({"app": "Lirvo",)", "Could not read JSON: "},
        {"[1, 2]", "Not a Lirvo project file"},
        {R"({"version": 1})", "Not a Lirvo project file"},
        {R"({"app": "lirvo"})", "Not a Lirvo project file"},
        {R"({"app": "Lirvo "})", "Not a Lirvo project file"},
        {R"({"app": ["Lirvo"]})", "Not a Lirvo project file"},
        {R"({"app": "Lirvo"})", "Invalid sequence settings"},
        {R"({"app": "Lirvo", "sequence": {"width": 640, "height": 360, "fps": 25}})", "Sequence has no tracks"},
        {R"({"app": "Lirvo", "sequence": )" + good + R"(}, "sequences": [)" + good + R"(}, {"width": 0}]})",
         "Invalid sequence settings"},
        // A nest clip that leads back to its own sequence would make rendering recurse without end.
        {R"({"app": "Lirvo", "sequence": {"id": 1, "width": 640, "height": 360, "fps": 25, "audio": [{}],
             "video": [{"clips": [{"kind": "nest", "sequence": 1}]}]}})",
         "Nested sequences form a cycle"},
        {R"({"app": "Lirvo", "sequence": {"id": 1, "width": 640, "height": 360, "fps": 25, "audio": [{}],
             "video": [{"clips": [{"kind": "nest", "sequence": 2}]}]},
             "sequences": [{"id": 2, "width": 640, "height": 360, "fps": 25, "audio": [{}],
                            "video": [{"clips": [{"kind": "nest", "sequence": 3}]}]},
                           {"id": 3, "width": 640, "height": 360, "fps": 25, "video": [{}],
                            "audio": [{"clips": [{"kind": "nest", "sequence": 2}]}]}]})",
         "Nested sequences form a cycle"},
    };
    for (const Case& c : cases) {
        const projectfile::ReadResult<Project> result = parseProject(c.document);
        EXPECT_FALSE(result.ok()) << c.document;
        // An expected error ending in ": " is only a prefix. The rest comes from the JSON parser,
        // and of that only the mention of a line is checked.
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
            EXPECT_NE(result.error.find("(line "), std::string::npos) << result.error;
        } else {
            EXPECT_EQ(result.error, c.error) << c.document;
        }
    }
}

// Only a path that returns to a sequence it is still inside counts as a cycle. Sequence 3 is
// reached twice here, from 1 and from 2, so a check that merely refused sequences seen before
// would fail.
TEST(ProjectFileDocument, NestingWithoutCycleIsAccepted)
{
    // A diamond (1 -> 2, 1 -> 3, 2 -> 3), a nest naming a missing sequence and a non-nest clip whose
    // "sequence" names its own are all fine.
    const std::string document = R"({"app": "Lirvo", "version": 2,
        "sequence": {"id": 1, "width": 640, "height": 360, "fps": 25, "audio": [{}],
            "video": [{"clips": [{"kind": "nest", "sequence": 2}, {"kind": "nest", "sequence": 3, "start": 10},
                                 {"kind": "nest", "sequence": 9, "start": 20}, {"sequence": 1, "start": 30}]}]},
        "sequences": [{"id": 2, "width": 640, "height": 360, "fps": 25, "audio": [{}],
                       "video": [{"clips": [{"kind": "nest", "sequence": 3}]}]},
                      {"id": 3, "width": 640, "height": 360, "fps": 25, "audio": [{}], "video": [{}]}]})";
    const projectfile::ReadResult<Project> result = parseProject(document);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value->sequences.size(), 2u);
}

// The rules of the project-level lists, each list against its own document.
TEST(ProjectFileDocument, ProjectListsSkipBrokenEntries)
{
    // Ends in a comma with the object still open; read adds the members under test and the closing
    // brace. A broken list entry must not refuse the document, so read expects success every time.
    const std::string head = R"({"app": "Lirvo", "sequence": {"width": 64, "height": 64, "fps": 25, "video": [{}], "audio": [{}]}, )";
    auto read = [&](const std::string& members) {
        const projectfile::ReadResult<Project> result = parseProject(head + members + "}");
        EXPECT_TRUE(result.ok()) << result.error;
        return result.ok() ? *result.value : Project{};
    };
    // Label numbers 0 and 9 are out of range, while sampleProject uses 8. An entry must have
    // exactly two elements, so [7] and [8, 2, 1] go as well.
    EXPECT_TRUE(read(R"("labels": [[5, 9], [6, 0], [7], [8, 2, 1]])").labels.empty());
    // For a repeated id the later entry wins.
    EXPECT_EQ(read(R"("labels": [[5, 3], [5, 4]])").labels, (std::map<std::int32_t, std::int32_t>{{5, 4}}));
    // Repeated bin names are kept, and the number 7 is read as the text "7".
    EXPECT_EQ(read(R"("bins": ["A", "", "A", 7], "binItems": [[3, "A"], [3, "B"], ["4", 5]])").bins,
              (std::vector<std::string>{"A", "", "A", "7"}));
    // Conversion works both ways: the id "4" becomes 4 and the name 5 becomes "5".
    EXPECT_EQ(read(R"("binItems": [[3, "A"], [3, "B"], ["4", 5]])").binItems,
              (std::map<std::int32_t, std::string>{{3, "B"}, {4, "5"}}));

    // Each of the first three breaks one rule: an id below 1000000, media 0, and an out point that
    // is not after the in point. The last shows that 1000000 itself is allowed.
    const Project subclips = read(R"("subclips": [
        {"id": 999999, "media": 1, "in": 0, "out": 1}, {"id": 1000001, "media": 0, "in": 0, "out": 1},
        {"id": 1000002, "media": 1, "in": 1, "out": 1}, {"id": 1000000, "media": 1, "name": "ok", "in": 0.0, "out": 0.5}])");
    EXPECT_EQ(subclips.subclips, (std::vector<Subclip>{{1000000, 1, "ok", 0.0, 0.5}}));

    // Refused for being zero, negative, three elements long, too large for a double (1e999), or
    // outside the accepted rates at either end.
    EXPECT_TRUE(read(R"("interpretFps": [[2, 0], [3, -24], [4, 23.976, 1], [5, 1e999], [6, 100000], [7, 1e-9]])").interpretFps.empty());
    EXPECT_EQ(read(R"("interpretFps": [[2, 25]])").interpretFps, (std::map<std::int32_t, double>{{2, 25.0}}));
    // Source marks need three elements: the id and both marks.
    EXPECT_TRUE(read(R"("sourceMarks": [[2, 1.5]])").sourceMarks.empty());
    // Values are taken as they stand: -1 is kept, and so is a first mark of 4 with a second of 2.
    EXPECT_EQ(read(R"("sourceMarks": [[2, -1, -1], [3, 4, 2]])").sourceMarks,
              (std::map<std::int32_t, SourceMarks>{{2, {-1.0, -1.0}}, {3, {4.0, 2.0}}}));
    // A member of the wrong type does not refuse the file; the string and the number leave their
    // lists empty.
    const Project wrongTypes = read(R"("media": "none", "bins": {"a": 1}, "labels": 5)");
    EXPECT_TRUE(wrongTypes.media.empty());
    EXPECT_EQ(wrongTypes.bins, (std::vector<std::string>{""})); // an object's size counts its members
}

TEST(ProjectFileDocument, MediaEntries)
{
    const std::string document = R"({"app": "Lirvo",
        "sequence": {"width": 64, "height": 64, "fps": 25, "video": [{}], "audio": [{}]},
        "media": [{"id": 4, "kind": "image", "imageSequence": true, "sequenceFps": 12, "fps": 30},
                  {"id": 5, "kind": "audio", "fps": 30},
                  {"id": "6", "kind": "Audio"},
                  {"id": 6, "kind": "video", "hasVideo": false, "hasAudio": "yes"}]})";
    const projectfile::ReadResult<Project> result = parseProject(document);
    ASSERT_TRUE(result.ok()) << result.error;
    // Refers into result, which therefore has to stay alive and unchanged for the checks below.
    const std::vector<MediaItem>& media = result.value->media;
    // The last two entries end up with the same id, 6, and both are kept.
    ASSERT_EQ(media.size(), 4u);
    // For an image sequence, "sequenceFps" takes precedence over "fps".
    EXPECT_EQ(media[0].fps, 12.0);
    EXPECT_TRUE(media[0].imageSequence);
    EXPECT_TRUE(media[0].hasVideo);
    EXPECT_EQ(media[1].kind, MediaItem::audio);
    // Without a "hasVideo" member the kind decides: false for audio, true for the image above.
    EXPECT_FALSE(media[1].hasVideo);
    EXPECT_EQ(media[1].fps, 30.0);
    EXPECT_EQ(media[2].id, 6);
    // Kind names are matched by case, so "Audio" falls back to video, and hasVideo follows that
    // kind.
    EXPECT_EQ(media[2].kind, MediaItem::video);
    EXPECT_TRUE(media[2].hasVideo);
    // A member that is present overrides what the kind implies; the string "yes" counts as true.
    EXPECT_FALSE(media[3].hasVideo);
    EXPECT_TRUE(media[3].hasAudio);

    // A kind without a name, here 7, is written as "video".
    const MediaItem unknownKind = mediaItem(9, 7, "/x", 1.0, 0.0, 0, 0, true, false);
    Project project;
    project.media = {unknownKind};
    EXPECT_NE(projectToJson(project).find(R"("kind": "video")"), std::string::npos);

    // A backslash in a file name survives the file: escaped in JSON, one name on the way back.
    Project named = *result.value;
    // The C++ literal holds a single backslash. It is part of the name: only the slash separates
    // folders, so the name is "Take 1\2.mov".
    named.media = {mediaItem(3, MediaItem::video, "/m/Take 1\\2.mov", 1.0, 25.0, 64, 64, true, false)};
    EXPECT_EQ(named.media[0].name, "Take 1\\2.mov");
    const std::string saved = projectToJson(named);
    // In this raw string both backslashes are real characters, the escaped form that JSON
    // requires.
    EXPECT_NE(saved.find(R"("/m/Take 1\\2.mov")"), std::string::npos) << saved;
    const projectfile::ReadResult<Project> back = parseProject(saved);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value->media.at(0).path, "/m/Take 1\\2.mov");
    EXPECT_EQ(back.value->media.at(0).name, "Take 1\\2.mov");
}

} // namespace
} // namespace lirvo
