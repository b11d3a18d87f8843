/*
 * Checks that cuts survive the trip between the editor and other tools: FCP XML out and in, and
 * EDL out. Exports are read by short python scripts with their own parsing, so an error that the
 * exporter and importer share would still show; the tests build the expected text from the live
 * sequence in the line format the script prints. For imports, python writes the document,
 * importFcpXml reads it, and the checks look at editor->sequence, which a successful import
 * replaces, and at the media pool. The remaining tests feed documents that should be refused or
 * cut down, and export targets that must stay untouched.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/FcpXmlExport.h"
#include "model/io/Translate.h"
#include "testsupport/Process.h"
#include "testsupport/ProcessReads.h"
#include "testsupport/TestPaths.h"
#include "testsupport/ThreadCpuClock.h"

#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <sstream>

namespace lirvo::test {
namespace {

// The clip items python's ElementTree finds, one line per item: kind, track, start, end, in, out, path.
constexpr const char* kReadClipItems = R"PY(
import sys, urllib.parse, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
paths = {}
for f in root.iter('file'):
    url = f.findtext('pathurl')
    if url:
        paths[f.get('id')] = urllib.parse.unquote(url[len('file://localhost'):])
media = root.find('sequence/media')
for kind in ('video', 'audio'):
    for n, track in enumerate(media.find(kind).findall('track')):
        for item in track.findall('clipitem'):
            print(kind[0], n, *(item.findtext(k) for k in ('start', 'end', 'in', 'out')),
                  paths[item.find('file').get('id')])
)PY";

// Writes an interchange file of its own: argv 1 the file, argv 2 and 3 the media paths (the second missing).
constexpr const char* kWriteCut = R"PY(
import sys, urllib.parse, xml.etree.ElementTree as ET
out, present, missing = sys.argv[1:4]
x = ET.Element('xmeml', version='5')
s = ET.SubElement(x, 'sequence')
r = ET.SubElement(s, 'rate'); ET.SubElement(r, 'timebase').text = '25'
m = ET.SubElement(s, 'media')
v = ET.SubElement(m, 'video')
f = ET.SubElement(ET.SubElement(v, 'format'), 'samplecharacteristics')
ET.SubElement(f, 'width').text = '1280'; ET.SubElement(f, 'height').text = '720'
a = ET.SubElement(m, 'audio')
def item(track, fid, path, start, end, i, o):
    c = ET.SubElement(track, 'clipitem')
    for k, val in (('start', start), ('end', end), ('in', i), ('out', o)):
        ET.SubElement(c, k).text = str(val)
    fe = ET.SubElement(c, 'file', id=fid)
    if path:
        ET.SubElement(fe, 'pathurl').text = 'file://localhost' + urllib.parse.quote(path)
tracks = [ET.SubElement(v, 'track') for _ in range(4)]
item(tracks[0], 'f1', present, 0, 50, 0, 100)      # speed 2
item(tracks[3], 'f2', missing, 60, 80, 0, 20)      # the fourth track, an offline file
at = ET.SubElement(a, 'track')
item(at, 'f1', None, 0, 50, 0, 100)                # linked to the picture
item(at, 'f1', None, 200, 210, 0, 10)              # alone
ET.ElementTree(x).write(out, xml_declaration=True, encoding='UTF-8')
)PY";

class Interchange : public EditorTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because a skip in SetUp stops the test body but GoogleTest
        // still runs TearDown, which then finds the fixture built.
        EditorTest::SetUp();
        if (!lirvo::testing::programAvailable(lirvo::testing::python3()))
            GTEST_SKIP() << "python3 is not installed";
    }
    pelorin::File media(const std::string& name, MediaItem::Kind kind, double seconds)
    {
        return probedFile(name, probedItem(kind, seconds));
    }
    // Runs the script with -c, so the first argument arrives as sys.argv[1]. A non-zero exit fails
    // the test with python's error text but does not stop it: the output so far is still returned
    // and compared. The arguments are separate argv entries, so a path with a space needs no
    // quoting.
    std::string python(const char* script, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{lirvo::testing::python3(), "-c", script};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto result = lirvo::testing::runProcess(argv);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }
    // A cut at 25 fps: a linked pair of the movie on V1/A1, the sound on A2, a second movie clip later on V1.
    void buildCut()
    {
        // The rate has to be set before clips are placed, since the frame positions below count at
        // 25 fps. The ampersand in the name must be escaped in XML, and the space in "shot
        // one.mov" must be escaped in a URL, so the round trip covers both.
        editor->setSequenceSettings("Cut & Go", 1920, 1080, 25.0);
        const pelorin::File movie = media("shot one.mov", MediaItem::video, 20.0);
        const pelorin::File sound = media("music.wav", MediaItem::audio, 30.0);
        // The ids 1 and 2 used below follow the order of this list in an empty pool. ASSERT leaves
        // just this helper when it fails; the calling test goes on with an empty cut.
        ASSERT_TRUE(editor->importMedia({movie, sound}).empty());
        // Source seconds 2.0 to 6.0 at frame 0: at 25 fps that is a duration of 100 frames with in
        // point 50 and out point 150. The next call puts seconds 10.0 to 12.0 at frame 150, so 50
        // frames with in point 250. The sound starts at frame 25 and has no video track, which -1
        // says.
        editor->placeMedia(1, 2.0, 6.0, 0, 0, 0, true, false, false);
        editor->placeMedia(1, 10.0, 12.0, 150, 0, -1, true, false, true);
        editor->placeMedia(2, 0.0, 4.0, 25, -1, 1, true, true, false);
    }
};

TEST_F(Interchange, ExportedXmlReadsTheSameInOtherTools)
{
    buildCut();
    const pelorin::File xml = folder.file("cut.xml");
    ASSERT_EQ(editor->exportFcpXml(xml), "");
    // An extra check for well-formed XML, made where xmllint is installed; without it the test
    // still relies on python's parser.
    if (lirvo::testing::programAvailable("xmllint")) {
        const auto lint = lirvo::testing::runProcess({"xmllint", "--noout", xml.getPath()});
        EXPECT_EQ(lint.exitCode, 0) << lint.err;
    }
    std::string expected;
    // Builds the text kReadClipItems should print, so field order and loop order must match the
    // script: video before audio, tracks counted from 0, clips in track order. Clip in points are
    // held in seconds and become frames here: 2.0 * 25 = 50, which gives "v 0 0 100 50 150" and
    // the path for the first clip.
    const auto addLines = [&](char kind, const std::vector<Track>& tracks) {
        for (std::size_t n = 0; n < tracks.size(); ++n)
            for (const Clip& clip : tracks[n].clips) {
                const std::int64_t in = std::llround(clip.in * 25.0);
                expected += fmt::format("{} {} {} {} {} {} {}\n", kind, n, clip.start, clip.start + clip.dur, in,
                                        in + clip.dur, editor->mediaPool.find(clip.media)->path);
            }
    };
    addLines('v', editor->sequence.video);
    addLines('a', editor->sequence.audio);
    EXPECT_EQ(python(kReadClipItems, {xml.getPath()}), expected);

    // Read back: the same clips, rate and link pairs, as a new active sequence.
    const Sequence original = editor->sequence;
    // The empty text means that nothing was refused and no media was missing. The copy taken above
    // is needed because this call replaces editor->sequence, which `back` refers to.
    EXPECT_EQ(editor->importFcpXml(xml), "");
    EXPECT_EQ(lastStep(), "Import XML");
    const Sequence& back = editor->sequence;
    EXPECT_NE(back.id, original.id);
    EXPECT_EQ(back.name, "Cut & Go");
    EXPECT_EQ(back.fps, 25.0);
    EXPECT_EQ(editor->mediaPool.list().size(), 2u); // the same paths, the same items
    for (const auto& [mine, theirs] : {std::pair{&original.video, &back.video}, std::pair{&original.audio, &back.audio}})
        for (std::size_t n = 0; n < mine->size(); ++n) {
            // ASSERT rather than EXPECT, because the loop below indexes both clip lists by the
            // same number.
            ASSERT_EQ((*mine)[n].clips.size(), (*theirs)[n].clips.size()) << n;
            for (std::size_t i = 0; i < (*mine)[n].clips.size(); ++i) {
                const Clip& a = (*mine)[n].clips[i];
                const Clip& b = (*theirs)[n].clips[i];
                EXPECT_EQ(a.start, b.start);
                EXPECT_EQ(a.dur, b.dur);
                EXPECT_DOUBLE_EQ(a.in, b.in);
                EXPECT_EQ(a.media, b.media);
                // Link numbers may differ between the two sequences, so only linked or not linked
                // is compared here; the check after the loops shows that the pair shares one
                // number.
                EXPECT_EQ(a.link != 0, b.link != 0) << a.name;
            }
        }
    EXPECT_EQ(back.video[0].clips[0].link, back.audio[0].clips[0].link);
}

// Covers what a file from another tool may contain: a clip played at double speed, empty tracks
// between used ones, a file element that gives just an id already described, and media that does
// not exist.
TEST_F(Interchange, AForeignCutComesInWithItsEdgeCases)
{
    const pelorin::File present = media("a.mov", MediaItem::video, 30.0);
    const std::string missing = (folder.path() / "gone.mov").string();
    const pelorin::File xml = folder.file("cut.xml");
    python(kWriteCut, {xml.getPath(), present.getPath(), missing});
    // Missing media does not stop the import. The text lists the paths that were not found, and
    // the sequence is in place all the same.
    EXPECT_EQ(editor->importFcpXml(xml), std::string(tr("Missing files (offline):")) + "\n" + missing);
    const Sequence& s = editor->sequence;
    // The document has no name element, so the sequence is called after the file, cut.xml.
    EXPECT_EQ(s.name, "cut");
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.fps, 25.0);
    ASSERT_EQ(s.video.size(), 4u);
    EXPECT_TRUE(s.video[1].clips.empty());
    const Clip& fast = s.video[0].clips.at(0);
    // The speed comes from the two ranges: 100 source frames (in 0, out 100) over 50 timeline
    // frames (start 0, end 50) gives 2.0. The duration stays in timeline frames.
    EXPECT_DOUBLE_EQ(fast.speed, 2.0);
    EXPECT_EQ(fast.dur, 50);
    ASSERT_EQ(s.audio[0].clips.size(), 2u);
    // The first audio item has the same file and the same range as the picture and takes its link.
    // The second, at 200 to 210, has no picture beside it and stays at 0.
    EXPECT_NE(fast.link, 0);
    EXPECT_EQ(s.audio[0].clips[0].link, fast.link);
    EXPECT_EQ(s.audio[0].clips[1].link, 0);
    const Clip& offline = s.video[3].clips.at(0);
    const auto item = editor->mediaPool.find(offline.media);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->offline);
    // The length of an absent file cannot be probed, so the offline item stands in with 3600
    // seconds.
    EXPECT_EQ(item->duration, 3600.0);
    EXPECT_EQ(item->name, "gone.mov");

    // Undo takes the sequence away; the media stays.
    editor->undo();
    EXPECT_EQ(editor->sequence.id, 1);
    EXPECT_EQ(editor->findSequence(2), nullptr);
    EXPECT_EQ(editor->mediaPool.list().size(), 2u);
}

TEST_F(Interchange, HostileDocumentsEndQuicklyAndReadNothingElse)
{
    const pelorin::File secret = folder.write("secret.txt", "top secret");
    const std::string fifo = (folder.path() / "pipe.mov").string();
    // Opening a pipe for reading normally waits until something writes to it, so an import that
    // opened this path would hang the test.
    ASSERT_EQ(lirvo::testing::runProcess({"mkfifo", fifo}).exitCode, 0);
    // Replaces the fixture's prober, so that a probe of any path in these documents fails the test
    // and names the file.
    editor->mediaPool.setProber([&](const pelorin::File& file) {
        ADD_FAILURE() << "probed " << file.getPath();
        return MediaProbe{};
    });
    // fmt fills in {secret} and {fifo} before python sees the script, so a literal brace added to
    // it must be doubled. The file id takes the last three letters of the path, which keeps
    // pipe.mov and /dev/zero apart as fmov and fero.
    const std::string script = fmt::format(R"PY(
import sys
kind, out = sys.argv[1:3]
head = '<?xml version="1.0"?>'
def doc(tracks, rate='25', width='1920', body=''):
    return (head + '<xmeml version="5"><sequence><rate><timebase>' + rate + '</timebase></rate><media><video>'
            '<format><samplecharacteristics><width>' + width + '</width><height>1080</height>'
            '</samplecharacteristics></format>' + tracks + '</video></media></sequence></xmeml>')
def item(path):
    return ('<clipitem><start>0</start><end>10</end><in>0</in><out>10</out><file id="f' + path[-3:] + '">'
            '<pathurl>file://localhost' + path + '</pathurl></file></clipitem>')
if kind == 'entity':
    text = ('<?xml version="1.0"?><!DOCTYPE xmeml [<!ENTITY x SYSTEM "file://{secret}">]>'
            '<xmeml version="5"><sequence><name>&x;</name><rate><timebase>25</timebase></rate>'
            '<media><video><track>' + item('{secret}') + '</track></video></media></sequence></xmeml>')
elif kind == 'special':
    text = doc('<track>' + item('{fifo}') + item('/dev/zero') + '</track>')
elif kind == 'tracks':
    text = doc('<track>' + item('/nowhere/a.txt') + '</track>' * 1 + '<track></track>' * 100000)
elif kind == 'rate':
    text = doc('<track/>', rate='99999999999')
elif kind == 'tiny':
    text = doc('<track/>', width='8')
else:
    text = doc('<track/>', width='100000')
open(out, 'w').write(text)
)PY", fmt::arg("secret", secret.getPath()), fmt::arg("fifo", fifo));
    const std::string offline = tr("Missing files (offline):");
    struct Case {
        const char* kind;
        std::string result; // the start of the text; "*" for any text
    };
    // Each kind selects a branch of the script; "size" has none of its own and reaches the final
    // else, with width 100000. "tiny" must stay last, because the width check after the loop looks
    // at the sequence it leaves behind.
    const Case cases[] = {
        {"entity", "*"}, // the declaration is never read: a text, or the name left as written
        {"special", ""},
        {"tracks", offline},
        {"rate", tr("Invalid sequence settings")},
        {"size", tr("Invalid sequence settings")},
        {"tiny", ""}, // comes in at the smallest size a sequence is given
    };
    for (const Case& c : cases) {
        const pelorin::File xml = folder.file(std::string(c.kind) + ".xml");
        python(script.c_str(), {c.kind, xml.getPath()});
        // The document is read, nothing more (neither the pipe nor the device it names), and the work is
        // bounded: this thread's processor time, which a busy machine does not stretch.
        const long long documentBytes = static_cast<long long>(std::filesystem::file_size(xml.getPath()));
        // The count starts after python has written the document and its size is known, so the
        // difference covers the import. The limit is the document's size plus 1 MiB (1 << 20) for
        // reads that have nothing to do with it.
        const long long readBefore = lirvo::testing::processReads().bytes;
        const auto began = lirvo::testing::ThreadCpuClock::now();
        const std::string result = editor->importFcpXml(xml);
        EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - began, std::chrono::seconds(5)) << c.kind;
        EXPECT_LT(lirvo::testing::processReads().bytes - readBefore, documentBytes + (1 << 20)) << c.kind;
        if (c.result != "*") {
            EXPECT_EQ(result.substr(0, c.result.size()), c.result) << c.kind << ": " << result;
        }
        // The prefix comparison above passes for any result when the expected text is empty, so a
        // clean import needs this exact check.
        if (c.result.empty()) {
            EXPECT_EQ(result, "") << c.kind;
        }
        EXPECT_EQ(result.find("top secret"), std::string::npos);
        // The "tracks" document asks for 100001 video tracks; the import must stop at the limit
        // instead of building them all.
        EXPECT_LE(editor->sequence.video.size(), static_cast<std::size_t>(edit::kMaxTracksPerKind)) << c.kind;
        EXPECT_EQ(editor->sequence.name.find("top secret"), std::string::npos);
    }
    // Width 8 from the "tiny" document is raised to the minimum rather than refused.
    EXPECT_EQ(editor->sequence.width, kMinFrameSize);
    // Nothing named above is a media file that may be probed: each is left out or stands in offline.
    for (const MediaItem& item : editor->mediaPool.list())
        EXPECT_TRUE(item.offline) << item.path;
    // The file's type has to be checked before it is opened, or the pipe would block and the
    // device would never end. This message carries the full path, while the one for an absent file
    // carries the name alone.
    EXPECT_EQ(editor->importFcpXml(pelorin::File(fifo)), trFormat("Not a regular file: {}", fifo));
    EXPECT_EQ(editor->importFcpXml(pelorin::File("/dev/zero")), trFormat("Not a regular file: {}", "/dev/zero"));
    EXPECT_EQ(editor->importFcpXml(folder.file("absent.xml")), trFormat("Could not open the file: {}", "absent.xml"));
}

TEST_F(Interchange, EdlHasOneEventPerClipWithItsTimecodes)
{
    buildCut();
    const pelorin::File edl = folder.file("cut.edl");
    ASSERT_EQ(editor->exportEdl(edl), "");
    // Prints channel, source in and out, then record in and out for the lines that match an event.
    // The event number is matched but dropped, and other lines are passed over.
    constexpr const char* kReadEdl = R"PY(
import sys, re
for line in open(sys.argv[1]):
    m = re.match(r'^(\d{3})\s+AX\s+(\S+)\s+C\s+(\S+) (\S+) (\S+) (\S+)$', line.rstrip('\n'))
    if m:
        print(*m.groups()[1:])
)PY";
    std::string expected;
    // Timecode at 25 fps: 90000 frames make an hour and 1500 a minute. Frame 150 becomes
    // 00:00:06:00.
    const auto tc = [](std::int64_t frame) {
        return fmt::format("{:02}:{:02}:{:02}:{:02}", frame / 90000, frame / 1500 % 60, frame / 25 % 60, frame % 25);
    };
    const auto add = [&](const Track& track, const char* channel) {
        for (const Clip& clip : track.clips) {
            const std::int64_t in = std::llround(clip.in * 25.0);
            expected += fmt::format("{} {} {} {} {}\n", channel, tc(in), tc(in + clip.dur), tc(clip.start),
                                    tc(clip.start + clip.dur));
        }
    };
    // Events are expected grouped by track, not sorted by time. The first audio track is written
    // as "A", the second as "A2".
    add(editor->sequence.video[0], "V");
    add(editor->sequence.audio[0], "A");
    add(editor->sequence.audio[1], "A2");
    EXPECT_EQ(python(kReadEdl, {edl.getPath()}), expected);
}

TEST_F(Interchange, ExportsRefuseProtectedPathsAndMissingFolders)
{
    buildCut();
    const pelorin::File project = folder.file("film.lirvo");
    ASSERT_EQ(editor->saveProject(project), "");
    // The bytes are kept to prove that the refused export did not touch the project file. The
    // second refusal uses the path of a media file known to the prober.
    const auto before = project.readBytes();
    EXPECT_EQ(editor->exportFcpXml(project), trFormat("Could not write the file: {}", "film.lirvo"));
    EXPECT_EQ(editor->exportEdl(pelorin::File(probeTable.begin()->first)), trFormat("Could not write the file: {}",
                                                                               pelorin::File(probeTable.begin()->first).getFileName()));
    EXPECT_EQ(project.readBytes(), before);
    EXPECT_EQ(editor->exportEdl(folder.file("no/such/cut.edl")),
              "Could not write file: " + folder.file("no/such/cut.edl").getPath() + " (the folder does not exist)");
    // A refused export must not create the folders that its path lacks.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "no"));
    EXPECT_EQ(editor->importFcpXml(folder.file("absent.xml")), trFormat("Could not open the file: {}", "absent.xml"));
    const pelorin::File junk = folder.write("junk.xml", "<notxmeml/>");
    // A document with the wrong root is refused before any sequence is added, so the count must
    // not move.
    const auto sequences = editor->sequences.size();
    EXPECT_EQ(editor->importFcpXml(junk), tr("not xmeml (Final Cut Pro 7 XML)"));
    EXPECT_EQ(editor->sequences.size(), sequences);
}

} // namespace
} // namespace lirvo::test
