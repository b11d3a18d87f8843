/*
 * Checks the export of a sequence to Final Cut Pro 7 XML and the import of such documents, first
 * apart and then together. Export tests build sequences with the fixtures, write them with
 * sequenceToFcpXml and look up elements in the parsed result, or compare the text with a stored
 * document. Import tests wrap small XML fragments and compare the FcpSequence that parseFcpXml
 * returns, including which clips and paths it leaves out. The round trip joins both directions,
 * and xmllint and Python, where installed, give a view that does not depend on the program's own
 * parser. Clip positions are frames, but source positions start as seconds and are converted with
 * the rate of the sequence.
 */
#include "model/edit/EditRules.h"
#include "model/io/FcpXmlExport.h"
#include "model/io/FcpXmlImport.h"
#include "model/records/tests/ClipFixture.h"
#include "pelorin/core/File.h"
#include "pelorin/core/XmlParser.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {
namespace {

using pelorin::XmlElement;

// ---- fixtures ---------------------------------------------------------------------------------------

MediaItem makeMedia(std::int32_t id, std::string path, double fps = 25.0)
{
    MediaItem item;
    item.id = id;
    item.path = std::move(path);
    item.name = "media " + std::to_string(id);
    // Ten seconds are 250 frames at 25 fps and 300 at 30, the numbers that the tests of a file's
    // or clip's duration expect.
    item.duration = 10.0;
    item.fps = fps;
    item.width = 1280;
    item.height = 720;
    item.hasVideo = true;
    item.hasAudio = true;
    return item;
}

Sequence emptySequence(double fps = 25.0)
{
    Sequence sequence;
    sequence.name = "Cut";
    sequence.fps = fps;
    return sequence;
}

Track makeTrack(TrackType kind, std::vector<Clip> clips)
{
    Track track;
    track.kind = kind;
    track.clips = std::move(clips);
    return track;
}

// V1: two clips of media 1; V2: a title and a clip of media 2; A1: the sound of media 1.
Sequence twoTrackSequence()
{
    Sequence sequence = emptySequence();
    Clip first = test::mediaClip(ClipKind::video, 1, 0, 50, 1.0);
    first.name = "Opening";
    Clip title = test::mediaClip(ClipKind::text, 0, 0, 25);
    // The second clip starts on the frame where the first ends, and its source starts at 4 s,
    // which is frame 100 at 25 fps. It keeps the name that the fixture gives, so that the tests
    // see both a named and an unnamed clip.
    sequence.video.push_back(makeTrack(TrackType::video, {first, test::mediaClip(ClipKind::video, 1, 50, 25, 4.0)}));
    sequence.video.push_back(makeTrack(TrackType::video, {title, test::mediaClip(ClipKind::video, 2, 25, 50)}));
    sequence.audio.push_back(makeTrack(TrackType::audio, {test::mediaClip(ClipKind::audio, 1, 0, 75, 1.0)}));
    return sequence;
}

std::vector<MediaItem> twoMedia()
{
    // The space and the ampersand in the path force the exporter to encode it, and the rate of 0
    // stands for media without a frame rate of its own.
    MediaItem second = makeMedia(2, "/media/b & c.mov", 0.0);
    second.hasAudio = false;
    return {makeMedia(1, "/media/a.mov"), second};
}

std::unique_ptr<XmlElement> parse(const std::string& text)
{
    pelorin::XmlParseResult parsed = pelorin::parseXml(text, {});
    // A parse error is reported here, but the helper still returns, because ASSERT cannot be used
    // in a function with a result. Tests that go on to use the root check it for null, or rely on
    // the document having been parsed.
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return std::move(parsed.root);
}

// The element at a "/"-separated path of first children below `from`, or null.
const XmlElement* at(const XmlElement* from, std::string_view path)
{
    // Each round takes one name off the front: "sequence/media" first finds "sequence", then
    // "media". At the last name there is no slash, substr takes the rest and the path becomes
    // empty, which ends the loop. A name that is not found makes the pointer null and ends it too,
    // so callers can ask for deep paths without checking each step.
    while (from != nullptr && !path.empty()) {
        const std::size_t slash = path.find('/');
        from = from->findChild(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return from;
}

std::vector<const XmlElement*> childrenNamed(const XmlElement* parent, std::string_view tag)
{
    std::vector<const XmlElement*> found;
    // A null parent gives an empty list, so the result of at() can be passed straight in. Text
    // nodes, such as the indentation between elements, are passed over before the tag is compared.
    if (parent != nullptr)
        for (const auto& child : parent->getChildren())
            if (!child->isTextNode() && child->getTag() == tag)
                found.push_back(child.get());
    return found;
}

// Every clip item of the document, video tracks first.
std::vector<const XmlElement*> clipItems(const XmlElement& root)
{
    std::vector<const XmlElement*> items;
    // The tests index into this list, so its order counts: tracks in document order, and the items
    // of a track in theirs. Titles and other clips that the exporter leaves out do not take up a
    // place.
    for (const char* kind : {"sequence/media/video", "sequence/media/audio"})
        for (const XmlElement* track : childrenNamed(at(&root, kind), "track"))
            for (const XmlElement* item : childrenNamed(track, "clipitem"))
                items.push_back(item);
    return items;
}

std::string readText(const std::string& path)
{
    const auto bytes = pelorin::File(path).readBytes();
    // A file that cannot be read becomes an empty string. The golden comparison then fails with
    // the whole document as the difference, and the importer reports that it could not read the
    // XML.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// ---- export -----------------------------------------------------------------------------------------

TEST(FcpXmlExport, MatchesTheGoldenDocument)
{
    const std::string text = sequenceToFcpXml(twoTrackSequence(), twoMedia());
    // Compared as text, so even a change in indentation or in the order of elements fails here.
    // The other export tests look up single elements and would not notice it.
    EXPECT_EQ(text, readText(lirvo::testing::testdataDir() + "/fcpxml/export-two-tracks.xml"));
}

TEST(FcpXmlExport, IsWellFormedForXmllint)
{
    if (!lirvo::testing::programAvailable("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    // Names that the writer must escape, bytes that are not UTF-8 and a control character.
    Sequence sequence = twoTrackSequence();
    // XML 1.0 allows no \x01 at all, not even escaped, and \xff can occur nowhere in UTF-8, so
    // escaping alone is not enough for either of them.
    sequence.name = "A <b> & \"c\" \x01 \xff";
    // The sequence "]]>" may not stand unescaped in character data, which makes the ">" matter
    // here, although it is usually harmless.
    sequence.video[0].clips[0].name = "]]> caf\xc3\xa9";
    std::vector<MediaItem> media = twoMedia();
    media[0].name = "x\ty";
    media[0].path = "/m/\xe2\x80\x94 <&>.mov";
    const auto result = lirvo::testing::runProcess({"xmllint", "--noout", "-"}, sequenceToFcpXml(sequence, media));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // xmllint can print a warning and still exit with 0, so its error output has to be empty as
    // well.
    EXPECT_EQ(result.err, "");
}

TEST(FcpXmlExport, SequenceWithoutTracksKeepsItsFrame)
{
    const auto root = parse(sequenceToFcpXml(emptySequence(), {}));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getAttribute("version"), "5");
    // A sequence without tracks must still state its frame format and hold an audio element, since
    // the importer takes the frame size from this place.
    EXPECT_NE(at(root.get(), "sequence/media/video/format/samplecharacteristics"), nullptr);
    EXPECT_NE(at(root.get(), "sequence/media/audio"), nullptr);
    EXPECT_EQ(at(root.get(), "sequence")->getChildText("duration"), "0");
    EXPECT_TRUE(childrenNamed(at(root.get(), "sequence/media/video"), "track").empty());
}

TEST(FcpXmlExport, RateGroups)
{
    struct Case {
        double fps;
        const char* timebase;
        const char* ntsc;
    };
    // The timebase is the rate rounded to a whole number, and ntsc tells whether the true rate
    // lies off it. 24.5 rounds up to 25 and counts as off, while 30.005 is close enough to 30 to
    // be written as FALSE; 23.976, which is 0.024 away from 24, is not.
    const Case cases[] = {
        {29.97, "30", "TRUE"}, {25.0, "25", "FALSE"}, {23.976, "24", "TRUE"},
        {59.94, "60", "TRUE"}, {24.5, "25", "TRUE"},  {30.005, "30", "FALSE"},
    };
    for (const Case& c : cases) {
        const auto root = parse(sequenceToFcpXml(emptySequence(c.fps), {}));
        // The rate is written both for the sequence and for its video format, and the two must
        // agree.
        for (const char* path : {"sequence/rate", "sequence/media/video/format/samplecharacteristics/rate"}) {
            const XmlElement* rate = at(root.get(), path);
            ASSERT_NE(rate, nullptr) << path;
            EXPECT_EQ(rate->getChildText("timebase"), c.timebase) << c.fps << " " << path;
            EXPECT_EQ(rate->getChildText("ntsc"), c.ntsc) << c.fps << " " << path;
        }
    }
}

TEST(FcpXmlExport, SourceRangeOfFastAndReversedClips)
{
    struct Case {
        const char* what;
        double in;
        bool reversed;
    };
    // At 25 fps, 50 frames at speed 2 use 4 s of source: from 2 s forward, or from 6 s back to 2 s.
    for (const Case& c : {Case{"forward", 2.0, false}, Case{"reversed", 6.0, true}}) {
        Sequence sequence = emptySequence();
        Clip clip = test::mediaClip(ClipKind::video, 1, 10, 50, c.in);
        clip.speed = 2.0;
        clip.reversed = c.reversed;
        sequence.video.push_back(makeTrack(TrackType::video, {clip}));
        const auto root = parse(sequenceToFcpXml(sequence, {makeMedia(1, "/a.mov")}));
        const auto items = clipItems(*root);
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0]->getChildText("start"), "10") << c.what;
        EXPECT_EQ(items[0]->getChildText("end"), "60") << c.what;
        // The source range is written in ascending order for both directions. Forward, 2 s x 25 is
        // frame 50, and 100 frames of source lead to 150. Reversed, the clip's in point of 6 s is
        // the upper end, frame 150, and 100 frames back give 50. The place on the timeline, 10 to
        // 60, does not depend on speed.
        EXPECT_EQ(items[0]->getChildText("in"), "50") << c.what;
        EXPECT_EQ(items[0]->getChildText("out"), "150") << c.what;
        EXPECT_EQ(items[0]->getChildText("duration"), "250") << c.what;
    }
}

TEST(FcpXmlExport, OnlyClipsWithKnownMediaAreNumbered)
{
    Sequence sequence = emptySequence();
    Clip disabled = test::mediaClip(ClipKind::video, 1, 100, 10);
    disabled.enabled = false;
    sequence.video.push_back(makeTrack(TrackType::video, {test::mediaClip(ClipKind::video, 1, 0, 10),
                                                          test::mediaClip(ClipKind::video, 9, 10, 10), // no such media
                                                          test::mediaClip(ClipKind::color, 0, 20, 10), disabled}));
    // An audio clip on a video track and a video clip on an audio track are not media of that track.
    sequence.video.push_back(makeTrack(TrackType::video, {test::mediaClip(ClipKind::audio, 1, 0, 10)}));
    sequence.audio.push_back(makeTrack(TrackType::audio, {test::mediaClip(ClipKind::video, 1, 0, 10),
                                                          test::mediaClip(ClipKind::audio, 1, 30, 10)}));
    const auto root = parse(sequenceToFcpXml(sequence, {makeMedia(1, "/a.mov")}));
    const auto items = clipItems(*root);
    ASSERT_EQ(items.size(), 3u);
    // Numbers are given to written items alone, so they have no gaps: the unknown media 9, the
    // color clip and the audio clip on a video track use none up. A disabled clip is written with
    // enabled set to FALSE and does count. The third item, from the audio track, carries on the
    // numbering of the video tracks.
    const char* ids[] = {"clipitem-1", "clipitem-2", "clipitem-3"};
    const char* starts[] = {"0", "100", "30"};
    const char* enabled[] = {"TRUE", "FALSE", "TRUE"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->getAttribute("id"), ids[i]);
        EXPECT_EQ(items[i]->getChildText("start"), starts[i]);
        EXPECT_EQ(items[i]->getChildText("enabled"), enabled[i]);
    }
    EXPECT_EQ(items[0]->findChild("sourcetrack"), nullptr);
    EXPECT_EQ(at(items[2], "sourcetrack")->getChildText("mediatype"), "audio");
    // Empty tracks are still written, so track positions survive.
    EXPECT_EQ(childrenNamed(at(root.get(), "sequence/media/video"), "track").size(), 2u);
}

TEST(FcpXmlExport, MediaIsDescribedOnceInDocumentOrder)
{
    Sequence sequence = emptySequence(30.0);
    sequence.video.push_back(makeTrack(TrackType::video, {test::mediaClip(ClipKind::video, 3, 0, 10)}));
    sequence.video.push_back(makeTrack(TrackType::video, {test::mediaClip(ClipKind::video, 3, 20, 10)}));
    sequence.audio.push_back(makeTrack(TrackType::audio, {test::mediaClip(ClipKind::audio, 3, 0, 10)}));
    // Without a rate of its own the media is described at the sequence's 30 fps, which makes its
    // 10 s last 300 frames.
    MediaItem media = makeMedia(3, "/clips/x.mov", 0.0); // no frame rate of its own
    media.hasVideo = false;
    const auto root = parse(sequenceToFcpXml(sequence, {media}));
    const auto items = clipItems(*root);
    ASSERT_EQ(items.size(), 3u);
    const XmlElement* full = items[0]->findChild("file");
    EXPECT_EQ(full->getAttribute("id"), "file-3");
    // The name comes from the end of the path and not from the item, which is called "media 3".
    EXPECT_EQ(full->getChildText("name"), "x.mov");
    EXPECT_EQ(full->getChildText("pathurl"), "file://localhost/clips/x.mov");
    EXPECT_EQ(at(full, "rate")->getChildText("timebase"), "30");
    EXPECT_EQ(full->getChildText("duration"), "300");
    EXPECT_EQ(at(full, "media/video"), nullptr);
    EXPECT_EQ(at(full, "media/audio")->getChildText("channelcount"), "2");
    // Later uses refer back by id with an empty file element, also from another track or from
    // audio. A reader therefore has to remember the first description, as the importer does with
    // its table of files.
    for (std::size_t i = 1; i < items.size(); ++i) {
        const XmlElement* file = items[i]->findChild("file");
        EXPECT_EQ(file->getAttribute("id"), "file-3");
        EXPECT_TRUE(file->getChildren().empty());
    }
}

TEST(FcpXmlExport, HugeClipValuesDoNotOverflow)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    Sequence sequence = emptySequence();
    // The end would be kMax - 5 + 100, past the largest 64-bit number, and 1e300 s cannot be held
    // as a frame number at all. Both must stop at the maximum, where plain arithmetic would be
    // undefined behaviour.
    Clip far = test::mediaClip(ClipKind::video, 1, kMax - 5, 100, 1e300);
    far.speed = 20.0;
    // The track's last clip is an ordinary one, so only this writer meets the huge values.
    sequence.video.push_back(makeTrack(TrackType::video, {far, test::mediaClip(ClipKind::video, 1, 0, 10)}));
    const auto root = parse(sequenceToFcpXml(sequence, {makeMedia(1, "/a.mov")}));
    const auto items = clipItems(*root);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->getChildText("end"), std::to_string(kMax));
    EXPECT_EQ(items[0]->getChildText("out"), std::to_string(kMax));
}

TEST(FcpXmlExport, FileUrlEncoding)
{
    // Letters, digits, slash and "-_.~" stay as they are, and other bytes are written as percent
    // codes. The é is two bytes in UTF-8 and so gives %C3%A9. A Windows path has no leading slash,
    // so its drive letter follows the host name directly.
    const std::pair<const char*, const char*> cases[] = {
        {"/Volumes/Media/clip.mov", "file://localhost/Volumes/Media/clip.mov"},
        {"C:\\My Media\\a.mov", "file://localhostC%3A%5CMy%20Media%5Ca.mov"},
        {"/a-b_c~d.e", "file://localhost/a-b_c~d.e"},
        {"/caf\xc3\xa9 #1?&%.mov", "file://localhost/caf%C3%A9%20%231%3F%26%25.mov"},
        {"", "file://localhost"},
    };
    for (const auto& [path, url] : cases) {
        EXPECT_EQ(fileUrl(path), url) << path;
        // Decoding must undo encoding for each path in the table, even the empty one and the one
        // with a percent sign of its own.
        EXPECT_EQ(urlToPath(fileUrl(path)), path) << path;
    }
}

// ---- import -----------------------------------------------------------------------------------------

std::string wrapSequence(std::string_view inside)
{
    // No rate is given, so the importer uses its default of 30 fps unless the fragment brings its
    // own.
    return "<xmeml version=\"5\"><sequence>" + std::string(inside) + "</sequence></xmeml>";
}

std::string clipTrack(std::string_view clipItems)
{
    return wrapSequence("<media><video><track>" + std::string(clipItems) + "</track></video></media>");
}

FcpSequence parsed(const std::string& text)
{
    auto result = parseFcpXml(text);
    EXPECT_TRUE(result.ok()) << result.error << "\n" << text;
    // After a failure the caller gets an empty sequence instead of dereferencing a missing value,
    // and its own checks on tracks and clips then fail in the normal way.
    return result.value.value_or(FcpSequence{});
}

TEST(FcpXmlImport, RefusedDocuments)
{
    // Each error is compared as a beginning. Where it ends in ": ", the parser's own message has
    // to follow, which is checked by length because its wording is not fixed here. Tag names are
    // matched with their case, so XMEML is refused, and the word "sequence" as the text of a name
    // does not count as a sequence.
    const std::pair<std::string, std::string> cases[] = {
        {"", "could not read XML: "},
        {"<xmeml><sequence>", "could not read XML: "},
        {"<fcpxml version=\"1.9\"><sequence><media/></sequence></fcpxml>", "not xmeml (Final Cut Pro 7 XML)"},
        {"<XMEML><sequence><media/></sequence></XMEML>", "not xmeml (Final Cut Pro 7 XML)"},
        {"<xmeml><project><name>sequence</name></project></xmeml>", "no sequence in XML"},
        {wrapSequence("<name>x</name>"), "sequence has no media"},
        {wrapSequence("<rate><timebase>0</timebase></rate><media/>"), "sequence timebase is 0 or below"},
        {wrapSequence("<rate><timebase> -25</timebase><ntsc>TRUE</ntsc></rate><media/>"),
         "sequence timebase is 0 or below"},
        // Outside the bounds a project file holds, so a project made from the import would not open again.
        {wrapSequence("<rate><timebase>1073741824</timebase></rate><media/>"), "Invalid sequence settings"},
        {wrapSequence("<rate><timebase>1001</timebase></rate><media/>"), "Invalid sequence settings"},
        {wrapSequence("<media><video><format><samplecharacteristics><width>1073741824</width>"
                      "<height>1073741824</height></samplecharacteristics></format></video></media>"),
         "Invalid sequence settings"},
        {wrapSequence("<media><video><format><samplecharacteristics><width>1920</width><height>0</height>"
                      "</samplecharacteristics></format></video></media>"),
         "Invalid sequence settings"},
    };
    for (const auto& [text, error] : cases) {
        const auto result = parseFcpXml(text);
        EXPECT_FALSE(result.ok()) << text;
        EXPECT_TRUE(result.error.starts_with(error)) << text << " -> " << result.error;
        if (error.ends_with(": ")) {
            EXPECT_GT(result.error.size(), error.size()) << "the reader's message is missing";
        }
    }
}

TEST(FcpXmlImport, NeverReadsTheDocumentTypeOrExternalEntities)
{
    const std::string secret = ::testing::TempDir() + "fcp-secret.txt";
    // The file really exists, so a parser that followed the reference could read it, and the name
    // would then contain its text. The entity called name needs no file, and shows whether
    // declarations inside the document are used.
    ASSERT_TRUE(pelorin::File(secret).replaceContents("SECRET", 6));
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE xmeml SYSTEM \"file://" + secret
                             + "\" [\n<!ENTITY leak SYSTEM \"file://" + secret
                             + "\">\n<!ENTITY name \"expanded\">\n]>\n<xmeml><sequence><name>&leak;&name;</name>"
                               "<media/></sequence></xmeml>";
    const auto result = parseFcpXml(text);
    ASSERT_TRUE(result.ok()) << result.error;
    // The declarations are skipped unread, so the references stay as written.
    EXPECT_EQ(result.value->name, "&leak;&name;");
    // Written to the shared temporary folder and not to a scratch folder, so the test removes it
    // itself.
    pelorin::File(secret).remove();
}

TEST(FcpXmlImport, FindsTheNearestSequence)
{
    // On each level the direct children are looked at first, and the search goes down into them,
    // in order, when none is a sequence. In the third case the first of two siblings wins.
    const std::pair<const char*, const char*> cases[] = {
        {"<xmeml><project><children><sequence><name>deep</name><media/></sequence></children></project></xmeml>",
         "deep"},
        // A direct child wins over one inside an earlier sibling's subtree.
        {"<xmeml><project><children><sequence><name>deep</name><media/></sequence></children></project>"
         "<sequence><name>top</name><media/></sequence></xmeml>",
         "top"},
        {"<xmeml><sequence><name>first</name><media/></sequence><sequence><name>second</name></sequence></xmeml>",
         "first"},
        // Depth first: the first sibling's subtree is searched before the second's.
        {"<xmeml><a><b><sequence><name>in a</name><media/></sequence></b></a>"
         "<c><sequence><name>in c</name><media/></sequence></c></xmeml>",
         "in a"},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(parsed(text).name, name) << text;
}

TEST(FcpXmlImport, RatesAndFrameSize)
{
    struct Case {
        const char* inside;
        double fps;
        std::int32_t width;
        std::int32_t height;
    };
    // The ntsc value has to be exactly TRUE, which turns 30 into 30000/1001; "true" leaves it at
    // 30. Numbers are read from the front, so " +25fps" is 25 and "576i" is 576. Text without a
    // number, or with one too large, leaves the defaults of 30 fps and 1920 x 1080.
    const Case cases[] = {
        {"<media/>", 30.0, 1920, 1080},
        {"<rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate><media/>", 30000.0 / 1001.0, 1920, 1080},
        {"<rate><timebase>30</timebase><ntsc>true</ntsc></rate><media/>", 30.0, 1920, 1080},
        {"<rate><timebase>fast</timebase></rate><media/>", 30.0, 1920, 1080},
        {"<rate><timebase> +25fps</timebase></rate><media/>", 25.0, 1920, 1080},
        {"<rate><timebase>99999999999999999999</timebase></rate><media/>", 30.0, 1920, 1080},
        {"<rate/><media><video><format><samplecharacteristics><width>720</width><height>576i</height>"
         "</samplecharacteristics></format></video></media>",
         30.0, 720, 576},
        // A size beyond 32 bits is as unreadable as text.
        {"<media><video><format><samplecharacteristics><width>4294968016</width><height></height>"
         "</samplecharacteristics></format></video></media>",
         30.0, 1920, 1080},
    };
    for (const Case& c : cases) {
        const FcpSequence sequence = parsed(wrapSequence(c.inside));
        EXPECT_DOUBLE_EQ(sequence.fps, c.fps) << c.inside;
        EXPECT_EQ(sequence.width, c.width) << c.inside;
        EXPECT_EQ(sequence.height, c.height) << c.inside;
    }
}

TEST(FcpXmlImport, ClipPlacement)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string fields;
        bool kept;
        std::int64_t start, end, in, out;
    };
    // A start or end of -1, or one left out, is worked out from the source range: end 100 with in
    // 10 and out 60 gives start 50, and start 20 with a length of 30 gives end 50. With both
    // unknown there is nothing to start from, and the clip is dropped. So are clips of no or
    // negative length, and one whose start would come out at 10 - 30 = -20. The bound kMaxFrame
    // itself is still accepted.
    const Case cases[] = {
        {"<start>-1</start><end>100</end><in>10</in><out>60</out>", true, 50, 100, 10, 60},
        {"<start>20</start><end>-1</end><in>0</in><out>30</out>", true, 20, 50, 0, 30},
        {"<end>100</end><in>10</in><out>60</out>", true, 50, 100, 10, 60},
        {"<start>-1</start><end>-1</end><in>0</in><out>30</out>", false, 0, 0, 0, 0},
        {"<start>5</start><end>5</end>", false, 0, 0, 0, 0},
        {"<start>9</start><end>4</end>", false, 0, 0, 0, 0},
        {"<start>-1</start><end>10</end><in>0</in><out>30</out>", false, 0, 0, 0, 0},
        {"<start>3 frames</start><end>+8</end><in>x</in>", true, 3, 8, 0, 0},
        // Ranges whose completion would leave the 64-bit range are dropped, not wrapped.
        {"<start>-1</start><end>10</end><in>" + std::to_string(kMin) + "</in><out>1</out>", false, 0, 0, 0, 0},
        {"<start>" + std::to_string(kMax) + "</start><end>-1</end><in>0</in><out>2</out>", false, 0, 0, 0, 0},
        // Frames past the range the edits work in would overflow them once placed.
        {"<start>0</start><end>" + std::to_string(kMax) + "</end>", false, 0, 0, 0, 0},
        {"<start>0</start><end>" + std::to_string(edit::kMaxFrame) + "</end>", true, 0, edit::kMaxFrame, 0, 0},
        {"<start>0</start><end>10</end><in>" + std::to_string(kMin) + "</in><out>1</out>", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const FcpSequence sequence =
            parsed(clipTrack("<clipitem><name>n</name>" + c.fields + "<file id=\"f\"/></clipitem>"));
        // The track stays even when its clip is dropped, so the tracks after it keep their
        // positions.
        ASSERT_EQ(sequence.tracks.size(), 1u) << c.fields;
        const auto& clips = sequence.tracks[0].clips;
        ASSERT_EQ(clips.size(), c.kept ? 1u : 0u) << c.fields;
        if (c.kept) {
            EXPECT_EQ(clips[0], (FcpClip{"f", "n", c.start, c.end, c.in, c.out, true})) << c.fields;
        }
    }
}

TEST(FcpXmlImport, EnabledAndFileElements)
{
    // Nothing but the exact word FALSE disables a clip. A clip with an empty file element is kept
    // with an empty id, while one without any file element is dropped, which leaves three of the
    // four. An empty pathurl adds nothing to the table of files, although the clip keeps its id.
    const FcpSequence sequence = parsed(clipTrack(
        "<clipitem><enabled>false</enabled><start>0</start><end>1</end><file id=\"f\"/></clipitem>"
        "<clipitem><enabled>FALSE</enabled><start>1</start><end>2</end><file/></clipitem>"
        "<clipitem><start>2</start><end>3</end></clipitem>"
        "<clipitem><start>3</start><end>4</end><file id=\"g\"><pathurl></pathurl></file></clipitem>"));
    ASSERT_EQ(sequence.tracks.size(), 1u);
    const auto& clips = sequence.tracks[0].clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_TRUE(clips[0].enabled);
    EXPECT_FALSE(clips[1].enabled);
    EXPECT_EQ(clips[1].fileId, "");
    EXPECT_EQ(clips[2].fileId, "g");
    EXPECT_TRUE(sequence.files.empty());
}

TEST(FcpXmlImport, ForeignDocument)
{
    const auto result = parseFcpXml(readText(lirvo::testing::testdataDir() + "/fcpxml/foreign-ntsc.xml"));
    ASSERT_TRUE(result.ok()) << result.error;
    const FcpSequence& sequence = *result.value;
    EXPECT_EQ(sequence.name, "Interview cut");
    EXPECT_DOUBLE_EQ(sequence.fps, 30000.0 / 1001.0);
    EXPECT_EQ(sequence.width, 1280);
    EXPECT_EQ(sequence.height, 720);
    // Tracks come as one list with video first, and the audio flag tells them apart. The second
    // track holds no clips and is kept, so the audio track stays in third place.
    ASSERT_EQ(sequence.tracks.size(), 3u);
    EXPECT_FALSE(sequence.tracks[0].audio);
    EXPECT_FALSE(sequence.tracks[1].audio);
    EXPECT_TRUE(sequence.tracks[2].audio);
    EXPECT_EQ(sequence.tracks[0].clips,
              (std::vector<FcpClip>{{"cam-a", "Wide", 0, 120, 30, 150, true},
                                    {"cam-a", "Wide again", 120, 300, 400, 580, false}}));
    EXPECT_TRUE(sequence.tracks[1].clips.empty());
    EXPECT_EQ(sequence.tracks[2].clips, (std::vector<FcpClip>{{"lav", "Lav", 0, 300, 0, 300, true}}));
    // Two clips share "cam-a", yet the table holds it once; clips refer to a path by id. The space
    // in the first path shows that it was decoded.
    EXPECT_EQ(sequence.files, (std::map<std::string, std::string>{{"cam-a", "/Volumes/Media/wide shot.mov"},
                                                                   {"lav", "/Volumes/Media/lav.wav"}}));
}

TEST(FcpXmlImport, UrlToPath)
{
    // Percent codes that are cut short or not hexadecimal stay as text, as in "%zz", "%2" and a
    // lone "%", and a plus sign is not a space. The scheme is matched in lower case, and localhost
    // is the one host name removed; any other stays at the front of the path.
    const std::pair<const char*, const char*> cases[] = {
        {"file://localhost/Volumes/Media/a%20b.mov", "/Volumes/Media/a b.mov"},
        {"file:///C:/x%zz.mov", "/C:/x%zz.mov"},
        {"file://localhostC%3A%5CMedia%5Ca.mov", "C:\\Media\\a.mov"},
        {"FILE://localhost/a", "FILE://localhost/a"},
        {"file://host/share/a", "host/share/a"},
        {"/plain/a+b%2", "/plain/a+b%2"},
        {"%e2%80%94%", "\xe2\x80\x94%"},
        {"file://", ""},
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ(urlToPath(url), path) << url;
}

// A fresh folder per test, removed afterwards.
class FcpXmlImportPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        // createFolders returns an error if there is one, so an empty result means success. A
        // failed ASSERT in SetUp keeps the test body from running on a half-made folder.
        ASSERT_FALSE(folder_.getChild("folder").createFolders().has_value());
        ASSERT_TRUE(folder_.getChild("media.mov").replaceContents("x", 1));
    }
    // Has to be declared before folder_, because members are initialised in order of declaration
    // and folder_ is taken from it.
    lirvo::testing::ScratchFolder scratch_;
    pelorin::File folder_ = scratch_.file();
};

TEST_F(FcpXmlImportPaths, OnlyRegularFilesOrMissingOnesEnterTheTable)
{
    const std::string base = fileUrl(folder_.getPath());
    struct Case {
        std::string url;
        bool kept;
    };
    // The code %00 decodes to a null byte, at which a system call would stop reading the path and
    // open media.mov instead of the name given. A missing file is accepted, but what does exist
    // must be a regular file, which rules out the folder and the device.
    const Case cases[] = {
        {base + "/media.mov", true},
        {base + "/missing.mov", true}, // listed as offline by the editor
        {base + "/media.mov%00.txt", false},
        {base + "/folder", false},
        {"file:///dev/null", false},
        {"file:///dev", false},
    };
    for (const Case& c : cases) {
        const FcpSequence sequence = parsed(clipTrack("<clipitem><start>0</start><end>1</end><file id=\"f\"><pathurl>"
                                                      + c.url + "</pathurl></file></clipitem>"));
        EXPECT_EQ(sequence.files.count("f"), c.kept ? 1u : 0u) << c.url;
        ASSERT_EQ(sequence.tracks.at(0).clips.size(), 1u) << c.url; // the clip stays, without a path
    }
    // The length is passed because the literal would otherwise end at its null byte, and the test
    // would check plain "/tmp".
    EXPECT_FALSE(isImportableFcpPath(std::string("/tmp\0/x", 7)));
}

TEST_F(FcpXmlImportPaths, LaterPathForAnIdReplacesEarlier)
{
    const std::string base = fileUrl(folder_.getPath());
    const FcpSequence sequence = parsed(clipTrack(
        "<clipitem><start>0</start><end>1</end><file id=\"f\"><pathurl>" + base + "/one.mov</pathurl></file></clipitem>"
        "<clipitem><start>1</start><end>2</end><file id=\"f\"><pathurl>" + base + "/two.mov</pathurl></file></clipitem>"
        "<clipitem><start>2</start><end>3</end><file id=\"f\"><pathurl>" + base + "/folder</pathurl></file></clipitem>"));
    // The second path replaces the first. The third names a folder and is refused, which must
    // leave the earlier entry standing and not clear it.
    EXPECT_EQ(sequence.files, (std::map<std::string, std::string>{{"f", folder_.getPath() + "/two.mov"}}));
}

// ---- round trip -------------------------------------------------------------------------------------

TEST(FcpXmlRoundTrip, KeepsClipsPlacementRatesAndPaths)
{
    struct Case {
        double fps;
        double expectedFps;
    };
    // 29.97 does not come back exactly: it is written as timebase 30 with ntsc, which the reader
    // turns into 30000/1001, about 29.97003.
    for (const Case& c : {Case{25.0, 25.0}, Case{29.97, 30000.0 / 1001.0}, Case{24.0, 24.0}}) {
        Sequence sequence = twoTrackSequence();
        sequence.fps = c.fps;
        sequence.width = 3840;
        sequence.height = 2160;
        std::vector<MediaItem> media = twoMedia();
        media[0].path = "/media/caf\xc3\xa9 100%.mov";
        const auto result = parseFcpXml(sequenceToFcpXml(sequence, media));
        ASSERT_TRUE(result.ok()) << result.error;
        const FcpSequence& read = *result.value;
        EXPECT_NEAR(read.fps, c.expectedFps, 1e-9);
        EXPECT_EQ(read.name, sequence.name);
        EXPECT_EQ(read.width, 3840);
        EXPECT_EQ(read.height, 2160);
        // The importer knows the media by the ids the exporter made from their numbers, and each
        // path must survive encoding, here with an accent, a space and a percent sign.
        EXPECT_EQ(read.files, (std::map<std::string, std::string>{{"file-1", media[0].path},
                                                                   {"file-2", media[1].path}}));
        ASSERT_EQ(read.tracks.size(), 3u);
        // Source positions are seconds in the project, so their frame numbers change with the
        // rate, while start and end stay the same. 4 s is frame 100 at 25 fps, 96 at 24 and,
        // rounded from 119.88, 120 at 29.97.
        const auto frames = [&](double seconds) { return static_cast<std::int64_t>(std::round(seconds * c.fps)); };
        // The title from the second track is missing here, because it has no media and is not
        // exported. The sixth value of each clip is filled in by the loop below.
        const std::vector<std::vector<FcpClip>> expected = {
            {{"file-1", "Opening", 0, 50, frames(1.0), 0, true},
             {"file-1", "media 1", 50, 75, frames(4.0), 0, true}},
            {{"file-2", "media 2", 25, 75, 0, 50, true}},
            {{"file-1", "media 1", 0, 75, frames(1.0), 0, true}},
        };
        for (std::size_t t = 0; t < expected.size(); ++t) {
            ASSERT_EQ(read.tracks[t].clips.size(), expected[t].size()) << t;
            EXPECT_EQ(read.tracks[t].audio, t == 2);
            for (std::size_t i = 0; i < expected[t].size(); ++i) {
                FcpClip want = expected[t][i];
                // These clips play at normal speed, so the source range is as long as the clip on
                // the timeline: in 25 with 50 frames gives out 75.
                want.out = want.in + (want.end - want.start);
                EXPECT_EQ(read.tracks[t].clips[i], want) << c.fps << " track " << t << " clip " << i;
            }
        }
    }
}

TEST(FcpXmlRoundTrip, AnIndependentReaderSeesTheSameClipItems)
{
    if (!lirvo::testing::programAvailable(lirvo::testing::python3()))
        GTEST_SKIP() << "python3 is not installed";
    // Prints one line per clip item, with "-" where the file element has no path. That is the case
    // for the later uses of media already described, as for items 2 and 4 below.
    const std::string script = R"(import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.buffer.read())
for item in root.iter('clipitem'):
    f = item.find('file')
    print(item.get('id'), item.findtext('start'), item.findtext('end'), item.findtext('in'),
          item.findtext('out'), f.get('id'), f.findtext('pathurl') or '-')
)";
    // The document goes in through standard input as bytes, so that Python applies the encoding
    // the document itself declares.
    const auto result = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script},
                                                   sequenceToFcpXml(twoTrackSequence(), twoMedia()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(lirvo::testing::splitLines(result.out),
              (std::vector<std::string>{"clipitem-1 0 50 25 75 file-1 file://localhost/media/a.mov",
                                        "clipitem-2 50 75 100 125 file-1 -",
                                        "clipitem-3 25 75 0 50 file-2 file://localhost/media/b%20%26%20c.mov",
                                        "clipitem-4 0 75 25 100 file-1 -"}));
}

} // namespace
} // namespace lirvo
