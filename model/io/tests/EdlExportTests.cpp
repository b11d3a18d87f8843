/*
 * Checks the edit decision list that sequenceToEdl writes from a sequence and its media, and the
 * timecodes it is built from. The layout is compared with a stored file, while smaller tests pin
 * the header, the event numbers and the timecode arithmetic. The last test feeds in names with
 * line breaks and control characters and checks each line by its form, because there the structure
 * matters more than the exact text.
 */
#include "model/io/EdlExport.h"

#include "model/records/tests/ClipFixture.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace lirvo {
namespace {

std::string readTestFile(const std::string& name)
{
    // Opened as binary so that line ends are compared as stored. A file that cannot be opened
    // gives an empty string, so the failure shows up in the caller's comparison.
    std::ifstream in(testing::testdataDir() + "/edl/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using test::mediaClip;

Sequence emptySequence(double fps)
{
    Sequence sequence;
    sequence.name = "Cut 1";
    sequence.fps = fps;
    return sequence;
}

TEST(EdlExport, WritesTheColumnLayout)
{
    Sequence sequence = emptySequence(25.0);
    sequence.video.resize(2);
    sequence.audio.resize(3);
    Clip disabled = mediaClip(ClipKind::video, 1, 0, 10, 0.0);
    disabled.enabled = false;
    Clip title = mediaClip(ClipKind::text, 0, 10, 10, 0.0);
    sequence.video[0].clips = {disabled, title, mediaClip(ClipKind::video, 1, 50, 75, 1.0), mediaClip(ClipKind::color, 0, 100, 5, 0.0),
                               mediaClip(ClipKind::video, 2, 125, 75, 1.0, 2.0)};
    sequence.video[1].clips = {mediaClip(ClipKind::video, 1, 0, 10, 0.0)};
    Clip reversed = mediaClip(ClipKind::audio, 1, 50, 75, 4.0);
    reversed.reversed = true;
    sequence.audio[0].clips = {reversed};
    // Media 9 is not in the list passed below, so this clip has no path to draw on and is given a
    // name of its own.
    Clip missingMedia = mediaClip(ClipKind::audio, 9, 0, 30, 0.0, 1.0000005);
    missingMedia.name = "room tone";
    sequence.audio[1].clips = {missingMedia};
    sequence.audio[2].clips = {mediaClip(ClipKind::audio, 1, 0, 10, 0.0)};

    MediaItem a;
    a.id = 1;
    a.path = "/media/shots/a.mov";
    MediaItem b;
    b.id = 2;
    b.path = "/media/takes/Take 1\\b.mp4"; // a backslash is part of the name
    EXPECT_EQ(sequenceToEdl(sequence, {a, b}), readTestFile("three_tracks_25fps.edl"));
}

TEST(EdlExport, WithoutTracksWritesTheHeaderAlone)
{
    EXPECT_EQ(sequenceToEdl(emptySequence(30.0), {}), "TITLE: Cut 1\nFCM: NON-DROP FRAME\n\n");
}

TEST(EdlExport, EventNumbersGrowPastThreeDigits)
{
    Sequence sequence = emptySequence(30.0);
    sequence.video.resize(1);
    // One-frame clips make the record time count along with the events: event 999 is clip 998, and
    // 998 frames at 30 fps are 33 s and 8 frames.
    for (std::int64_t i = 0; i < 1000; ++i)
        sequence.video[0].clips.push_back(mediaClip(ClipKind::video, 0, i, 1, 0.0));
    const std::string edl = sequenceToEdl(sequence, {});
    // The newline at the front ties the number to the start of the line, so 1000 must appear
    // without padding or cut-off digits.
    EXPECT_NE(edl.find("\n999  AX       V     C        00:00:00:00 00:00:00:01 00:00:33:08 00:00:33:09\n"), std::string::npos);
    EXPECT_NE(edl.find("\n1000  AX       V     C        00:00:00:00 00:00:00:01 00:00:33:09 00:00:33:10\n"), std::string::npos);
}

TEST(EdlExport, Timecodes)
{
    struct Case {
        std::int64_t frame;
        double fps;
        const char* text;
    };
    // The rate is rounded to a whole timebase of at least 1, so 23.976 counts 24 frames to the
    // second and 0.4 counts one. Negative frames become zero. With a timebase of 1e300 no full
    // second is ever reached, so the whole number lands in the frame field.
    const Case cases[] = {
        {0, 25, "00:00:00:00"},
        {-5, 25, "00:00:00:00"},
        {30 * 3600 + 30 * 61 + 29, 29.97, "01:01:01:29"}, // counted at 30 without dropping numbers
        {24, 23.976, "00:00:01:00"},
        {3, 0.4, "00:00:03:00"}, // below 0.5 the timebase is 1
        {3, 0.0, "00:00:03:00"},
        {25LL * 3600 * 100, 25, "100:00:00:00"},
        {INT64_MAX - 1, 1e300, "00:00:00:9223372036854775806"}, // no overflow at a huge timebase
    };
    for (const Case& c : cases)
        EXPECT_EQ(edlTimecode(c.frame, c.fps), c.text) << c.frame << " at " << c.fps;
}

// Every line is the header, an event, a comment or empty, and each event has exactly one name line.
TEST(EdlExport, NamesCannotBreakTheEventStructure)
{
    const std::string nasty[] = {
        "two\nlines",
        "carriage\rreturn",
        "crlf\r\n002  AX       V     C        00:00:00:00 00:00:01:00 00:00:00:00 00:00:01:00",
        "tab\tand\x01 bell\x07 and del\x7F",
        "next line\xC2\x85 and line separator\xE2\x80\xA8 paragraph\xE2\x80\xA9.",
    };
    // Three or more digits, a channel padded to five characters, then four timecodes. The third
    // name above imitates such a line, so if its line break survived, the count of events below
    // would be too high.
    const std::regex event(R"(\d{3,}  AX       (V    |A    |A2   ) C        (\d\d:){3}\d\d( (\d\d:){3}\d\d){3})");
    for (const std::string& name : nasty) {
        Sequence sequence = emptySequence(25.0);
        sequence.name = name;
        sequence.video.resize(1);
        sequence.audio.resize(1);
        // Media 7 is not in the list, while media 1 is. The difficult text thus reaches the writer
        // by three routes: the sequence's name, a clip's own name and a media path.
        Clip unnamedMedia = mediaClip(ClipKind::video, 7, 0, 25, 0.0);
        unnamedMedia.name = name;
        sequence.video[0].clips = {unnamedMedia, mediaClip(ClipKind::video, 1, 25, 25, 0.0)};
        sequence.audio[0].clips = {mediaClip(ClipKind::audio, 1, 0, 25, 0.0)};
        MediaItem item;
        item.id = 1;
        item.path = "/media/" + name + ".mov";

        const std::vector<std::string> lines = testing::splitLines(sequenceToEdl(sequence, {item}));
        // Must stop the test, since the next line reads lines[1]. The first three lines are the
        // title, the frame code mode and an empty line, so the loop starts at 3.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "FCM: NON-DROP FRAME");
        int events = 0;
        int names = 0;
        for (std::size_t i = 3; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            EXPECT_TRUE(line.empty() || line.starts_with("* FROM CLIP NAME: ") || line.starts_with("* SOURCE FILE: ")
                        || std::regex_match(line, event))
                << "line " << i << ": " << line;
            events += std::regex_match(line, event) ? 1 : 0;
            names += line.starts_with("* FROM CLIP NAME: ") ? 1 : 0;
        }
        EXPECT_EQ(events, 3) << name;
        EXPECT_EQ(names, 3) << name;
        // The cast matters where char is signed: the bytes of a UTF-8 character such as 0xC2 would
        // be negative there and wrongly count as control characters.
        for (const std::string& line : lines)
            for (const char c : line)
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << name;
    }
}

} // namespace
} // namespace lirvo
