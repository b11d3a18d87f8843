/*
 * Checks the reading and writing of SubRip and WebVTT captions, from single timestamps up to whole
 * files. Most tests hand text to parseCaptions or captions to captionsToSrt and captionsToVtt, and
 * compare the result with literal values. Others chain the two directions: what a writer produces
 * goes back through the reader and must give the same captions, apart from what SubRip cannot
 * express. The last test puts ffmpeg between writer and reader, so that a mistake shared by both
 * would still show. Caption positions are frames, so each expected number depends on the rate
 * passed beside it.
 */
#include "model/io/CaptionFiles.h"

#include "pelorin/core/File.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {
namespace {

using Captions = std::vector<Caption>;

// What our reader makes of a file we wrote, at 30 fps; a read error fails the test.
Captions readBack(const std::string& text)
{
    // ASSERT macros need a function returning void, so this helper uses EXPECT and hands back an
    // empty list on failure, which then also fails the caller's comparison.
    const CaptionsResult result = parseCaptions(text, 30.0);
    EXPECT_TRUE(result.ok()) << result.error;
    return result.value.value_or(Captions{});
}

TEST(CaptionFiles, ReadsTimestamps)
{
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // The last part is always read as the digits of a decimal fraction, whatever separator
    // precedes it: 1:02:03:04 is 3600 + 120 + 3 s and .04, not four frames or four milliseconds.
    // Two parts or five are refused, as are empty parts, signs and trailing text. The largest
    // number a part may hold is 2147483647; one more is refused.
    const Case cases[] = {
        {"00:01:02,500", 62.5},
        {"00:01:02.500", 62.5},
        {"01:02.500", 62.5},
        {"00:00:01.5", 1.5},
        {"1:02:03:04", 3723.04},
        {"00:00:01", 0.01}, // three parts are minutes, seconds and a fraction
        {"00:00:00:002147483647", 0.002147483647}, // leading zeros count as fraction digits only
                {"00:00:00:2147483648", std::nullopt},
        {"2147483648:00:00", std::nullopt},
        {"00:00", std::nullopt},
        {"00:00:00:00:00", std::nullopt},
        {"00::00.000", std::nullopt},
        {"00:00:00.", std::nullopt},
        {"", std::nullopt},
        {"00:00:01,000 x", std::nullopt},
        {"-00:00:01,000", std::nullopt},
        {"00:00:0١.000", std::nullopt}, // only ASCII digits
    };
    for (const Case& c : cases) {
        const std::optional<double> seconds = parseCaptionTime(c.text);
        // Must be an ASSERT: past this line, a result on one side means that both can be
        // dereferenced.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text;
        if (seconds) {
            EXPECT_DOUBLE_EQ(*seconds, *c.seconds) << c.text;
        }
    }
}

TEST(CaptionFiles, WritesTimestamps)
{
    struct Case {
        std::int64_t frame;
        double fps;
        char separator;
        const char* text;
    };
    // Times are rounded to the nearest millisecond: 29 frames at 30 fps are 966.67 ms and give
    // 967, while 1 frame at 29.97 is 33.37 ms and gives 033. Frames before zero are written as
    // zero, and hours grow past two digits when needed.
    const Case cases[] = {
        {37, 25, ',', "00:00:01,480"},
        {1, 29.97, ',', "00:00:00,033"},
        {45, 30, '.', "00:00:01.500"},
        {0, 30, ',', "00:00:00,000"},
        {-20, 30, ',', "00:00:00,000"},
        {30LL * 3600 * 100 + 3, 30, '.', "100:00:00.100"},
        {30LL * 3661 + 29, 30, ',', "01:01:01,967"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatCaptionTime(c.frame, c.fps, c.separator), c.text) << c.frame << " at " << c.fps;
}

TEST(CaptionFiles, ParsesCaptions)
{
    // An empty caption list marks a case that must fail, so a new case that expects success needs
    // at least one caption.
    struct Case {
        const char* what;
        std::string text;
        Captions captions; // empty: `error` expected
        std::string error;
    };
    // At 30 fps one second is 30 frames, so 00:00:01,000 becomes 30. In the out-of-order case the
    // cues are sorted by start and each is cut where the next begins: a (30 to 270) ends at 150, c
    // shares its start with d and keeps the minimum of one frame, 150 to 151, and d stays 150 to
    // 210. Without a blank line between blocks, the number of the next cue is taken as text, hence
    // "A\n2". Error messages count lines from 1, with header and blank lines included.
    const Case cases[] = {
        {"srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nA\nB\n\n",
         {{30, 60, "Hello"}, {90, 120, "A\nB"}}, ""},
        {"crlf reads as lf", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n", {{30, 60, "Hello"}}, ""},
        {"last block without an empty line", "1\n00:00:01,000 --> 00:00:02,000\nHello", {{30, 60, "Hello"}}, ""},
        {"vtt with header, identifiers, settings and notes",
         "WEBVTT - title\n\nNOTE a note\nmore\n\ncue-1\n00:01.000 --> 00:02.000 align:start line:0\n<v Bob>Hi</v>\n\n",
         {{30, 60, "Hi"}}, ""},
        {"end equal to start is one frame", "00:00:01,000 --> 00:00:01,000\nx\n", {{30, 31, "x"}}, ""},
        {"markup removed; an unclosed < takes the rest", "00:00:01,000 --> 00:00:02,000\n<i>Hello</i> world\na < b\n",
         {{30, 60, "Hello world\na"}}, ""},
        {"lines blank once markup is gone are left out", "00:00:01,000 --> 00:00:02,000\n<i> </i>\nA\n\r<b></b>\n",
         {{30, 60, "A"}}, ""},
        {"a cue blank once markup is gone is no cue",
         "00:00:01,000 --> 00:00:02,000\n<i> </i>\n\n00:00:03,000 --> 00:00:04,000\nB\n", {{90, 120, "B"}}, ""},
        {"only blank cues", "WEBVTT\n\n00:01.000 --> 00:02.000\n<c> \t</c>\n", {}, "no captions found"},
        {"srt entities are text", "00:00:01,000 --> 00:00:02,000\nA &amp; B\n", {{30, 60, "A &amp; B"}}, ""},
        {"vtt entities decoded after markup", "WEBVTT\n\n00:01.000 --> 00:02.000\n&lt;i&gt; &amp;amp; &amp x\n",
         {{30, 60, "<i> &amp; &amp x"}}, ""},
        {"blocks without a blank line between them",
         "1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
         {{30, 60, "A\n2"}, {90, 120, "B"}}, ""},
        {"out of order, overlapping, same start",
         "00:00:05,000 --> 00:00:06,000\nc\n\n00:00:01,000 --> 00:00:09,000\na\n\n00:00:05,000 --> 00:00:07,000\nd\n",
         {{30, 150, "a"}, {150, 151, "c"}, {150, 210, "d"}}, ""},
        {"a caption without text yields nothing", "00:00:01,000 --> 00:00:02,000\n\n00:00:03,000 --> 00:00:04,000\nB\n",
         {{90, 120, "B"}}, ""},
        {"only empty captions", "1\n00:00:01,000 --> 00:00:02,000\n\n", {}, "no captions found"},
        {"empty file", "", {}, "no captions found"},
        {"a text line holding the arrow", "1\n00:00:01,000 --> 00:00:02,000\nHello\nthis --> that\n", {},
         "line 4: could not read timestamp"},
        {"bad end time", "WEBVTT\n\n00:01.000 --> soon\nx\n", {}, "line 3: could not read timestamp"},
    };
    for (const Case& c : cases) {
        const CaptionsResult result = parseCaptions(c.text, 30.0);
        if (c.captions.empty()) {
            EXPECT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error, c.error) << c.what;
        } else {
            // Stops here on failure, because the next line dereferences the value.
            ASSERT_TRUE(result.ok()) << c.what << ": " << result.error;
            EXPECT_EQ(*result.value, c.captions) << c.what;
        }
    }
}

TEST(CaptionFiles, ReadsFiles)
{
    // The expected text holds no carriage return and no stray bytes before the first cue. At 25
    // fps, frames 25 to 50 are seconds 1 to 2, and frame 88 is 3.52 s.
    const CaptionsResult read = readCaptionsFile(pelorin::File(testing::testdataDir() + "/captions/bom_crlf.srt"), 25.0);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(*read.value, (Captions{{25, 50, "Hello world"}, {88, 100, "Two\nlines"}}));

    const std::string missing = testing::testdataDir() + "/captions/missing.srt";
    EXPECT_EQ(readCaptionsFile(pelorin::File(missing), 25.0).error, "could not open file: " + missing);
    // A folder in place of a file must give the same message as a missing file, not an empty
    // result.
    EXPECT_EQ(readCaptionsFile(pelorin::File(testing::testdataDir() + "/captions"), 25.0).error,
              "could not open file: " + testing::testdataDir() + "/captions");
}

TEST(CaptionFiles, WritesBothFormatsWithOffset)
{
    // The offset of -25 frames moves the first caption to -15..-5, wholly before zero, so it is
    // left out and the numbering starts with the next. That one becomes -5..15 and is cut to
    // 0..15, which is 0.6 s at 25 fps. The third lands on 25..50, seconds 1 to 2.
    const Captions captions = {{10, 20, "gone"}, {20, 40, "spans zero"}, {50, 75, "one\ntwo"}};
    EXPECT_EQ(captionsToSrt(captions, 25.0, -25),
              "1\n00:00:00,000 --> 00:00:00,600\nspans zero\n\n2\n00:00:01,000 --> 00:00:02,000\none\ntwo\n\n");
    EXPECT_EQ(captionsToVtt(captions, 25.0, -25),
              "WEBVTT\n\n00:00:00.000 --> 00:00:00.600\nspans zero\n\n00:00:01.000 --> 00:00:02.000\none\ntwo\n\n");
    // Without captions a WebVTT file still needs its header, while a SubRip file is simply empty.
    EXPECT_EQ(captionsToVtt({}, 25.0, 0), "WEBVTT\n\n");
    EXPECT_EQ(captionsToSrt({}, 25.0, 0), "");
}

// Text that would otherwise end a cue early or read as a timing line must leave every other cue whole.
TEST(CaptionFiles, CueTextCannotBreakTheStructure)
{
    // Blank lines inside the text would end the cue, so the writers drop them, including one made
    // of a space, a tab and a carriage return.
    const Captions captions = {{30, 60, "a --> b\n\nafter a blank line\n \t\r\nlast"}, {90, 120, "next"}};
    const Captions expected = {{30, 60, "a --> b\nafter a blank line\nlast"}, {90, 120, "next"}};

    const std::string srt = captionsToSrt(captions, 30.0, 0);
    EXPECT_EQ(srt, "1\n00:00:01,000 --> 00:00:02,000\na -- > b\nafter a blank line\nlast\n\n"
                   "2\n00:00:03,000 --> 00:00:04,000\nnext\n\n");
    // SubRip has no escape for the arrow, so the space put into it stays after reading. The WebVTT
    // text below writes it as an entity and gets the original back.
    EXPECT_EQ(readBack(srt), (Captions{{30, 60, "a -- > b\nafter a blank line\nlast"}, {90, 120, "next"}}));

    const std::string vtt = captionsToVtt(captions, 30.0, 0);
    EXPECT_EQ(vtt, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\na --&gt; b\nafter a blank line\nlast\n\n"
                   "00:00:03.000 --> 00:00:04.000\nnext\n\n");
    EXPECT_EQ(readBack(vtt), expected);
}

TEST(CaptionFiles, VttEscapesRoundTrip)
{
    // The literal "&amp;" is the hard part: its ampersand must be escaped again to "&amp;amp;", so
    // that decoding once gives back the text as typed.
    const Captions captions = {{30, 60, "Tom & Jerry <3\n<i>not markup</i> &amp; x > y"}};
    const std::string vtt = captionsToVtt(captions, 30.0, 0);
    EXPECT_EQ(vtt, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nTom &amp; Jerry &lt;3\n"
                   "&lt;i&gt;not markup&lt;/i&gt; &amp;amp; x &gt; y\n\n");
    EXPECT_EQ(readBack(vtt), captions);
}

// Whatever the reader accepts from a file, the writer of its format writes so that it reads back the same.
// (SubRip has no escapes, so text such as a literal "<i>" from a WebVTT file cannot cross over.)
TEST(CaptionFiles, WhatIsReadIsWrittenSoThatItReadsBackTheSame)
{
    const char* files[] = {
        "1\n00:00:01,000 --> 00:00:02,000\n<i> </i>\n\n2\n00:00:03,000 --> 00:00:04,000\n<b>Kept</b>  \n <i> </i>\n",
        "00:00:01,000 --> 00:00:02,000\n\r<u></u>\nx < y\n\n00:00:02,500 --> 00:00:05,000\nA &amp; B\n",
        "WEBVTT\n\n00:01.000 --> 00:02.000\n<v Ann> </v>\n\n00:03.000 --> 00:04.000\n&lt;i&gt; &nbsp;\n<c>two</c>\n",
        "WEBVTT\n\n00:00:01.000 --> 00:00:09.000\nlong\n\n00:00:05.000 --> 00:00:06.000\n <i>inner</i> \n",
    };
    for (const std::string file : files) {
        // The first reading already removes markup and overlaps, so the round trip is measured
        // against its captions and not against the file's text. In the last file "long" is cut
        // from 270 to 150, where "inner" starts.
        const CaptionsResult first = parseCaptions(file, 30.0);
        ASSERT_TRUE(first.ok()) << first.error << "\n" << file;
        const bool vtt = file.starts_with("WEBVTT");
        const std::string written = vtt ? captionsToVtt(*first.value, 30.0, 0) : captionsToSrt(*first.value, 30.0, 0);
        EXPECT_EQ(readBack(written), *first.value) << file << "\nwritten as\n" << written;
    }
}

// The milliseconds of every timing line in a file, in order.
std::vector<std::int64_t> timingMilliseconds(const std::string& text)
{
    std::vector<std::int64_t> times;
    for (const std::string& line : testing::splitLines(text)) {
        // Searched with its spaces, five characters in all, which is why the end time begins at
        // arrow + 5.
        const std::size_t arrow = line.find(" --> ");
        if (arrow == std::string::npos)
            continue;
        for (const std::string& part : {line.substr(0, arrow), line.substr(arrow + 5)}) {
            // Cutting at the first space removes cue settings that may follow the end time. A time
            // that cannot be read becomes -1, so the lists still line up and the comparison shows
            // where they differ.
            const std::optional<double> seconds = parseCaptionTime(part.substr(0, part.find(' ')));
            times.push_back(seconds ? std::llround(*seconds * 1000.0) : -1);
        }
    }
    return times;
}

// ffmpeg as the outside judge: it reads our files with the same times and text, and we read what it
// writes from them. The texts avoid "<" because ffmpeg writes it unescaped.
TEST(CaptionFiles, FfmpegAgrees)
{
    if (!testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const double fps = 29.97;
    // Frame 215784 at 29.97 fps is exactly 7200 s, so the hour field is used as well. The short
    // captions test rounding: frame 1 is written as 33 ms, which is 0.989 frames and must round
    // back to 1.
    const Captions captions = {{1, 45, "Tom & Jerry"}, {45, 100, "two\nlines > one"}, {2000, 215784, "ünïcödé"}};
    const testing::ScratchFolder scratch;
    const std::string folder = scratch.path().string();

    struct Conversion {
        const char* ours;
        const char* theirs;
    };
    for (const Conversion conversion : {Conversion{"ours.vtt", "theirs.srt"}, Conversion{"ours.srt", "theirs.vtt"},
                                        Conversion{"ours.vtt", "theirs.vtt"}, Conversion{"ours.srt", "theirs.srt"}}) {
        const std::string ours = folder + "/" + conversion.ours;
        const std::string theirs = folder + "/" + conversion.theirs;
        const std::string written = std::string(conversion.ours).ends_with(".vtt") ? captionsToVtt(captions, fps, 0)
                                                                                   : captionsToSrt(captions, fps, 0);
        ASSERT_TRUE(pelorin::File(ours).replaceContents(written.data(), written.size()));
        // The same output names come up twice among the four conversions, so -y is needed for
        // ffmpeg to overwrite them. It chooses the output format by the file extension.
        const testing::ProcessResult run = testing::runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", ours, theirs});
        ASSERT_EQ(run.exitCode, 0) << run.err;

        const std::optional<std::vector<std::uint8_t>> bytes = pelorin::File(theirs).readBytes();
        ASSERT_TRUE(bytes.has_value());
        const std::string text(bytes->begin(), bytes->end());
        // Compared in milliseconds before any conversion to frames, since rounding to frames could
        // hide a small shift in time.
        EXPECT_EQ(timingMilliseconds(text), timingMilliseconds(written)) << conversion.ours << " -> " << conversion.theirs;
        const CaptionsResult read = readCaptionsFile(pelorin::File(theirs), fps);
        ASSERT_TRUE(read.ok()) << read.error;
        EXPECT_EQ(*read.value, captions) << conversion.ours << " -> " << conversion.theirs << "\n" << text;
    }
}

} // namespace
} // namespace lirvo
