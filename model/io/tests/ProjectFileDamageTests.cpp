/*
 * Feeds the project reader extreme numbers, overlapping clips and randomly altered files, and
 * checks the sequence it hands back. The first two tests wrap hand-written clips in a small
 * sequence document and compare the repaired frames, ids and tracks with exact values. The last
 * one takes a sequence from EditPropertyRun, writes it as JSON, swaps some numbers, parses the
 * text again and runs more edits on the result. A refused file is acceptable only there;
 * readSequence records one as a failure.
 */
#include "model/edit/tests/EditPropertyRun.h"
#include "model/io/ProjectFileDocument.h"
#include "model/io/ProjectFileSequence.h"
#include "model/io/tests/JsonTextOf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {
namespace {

constexpr std::int64_t kMaxFrame = edit::kMaxFrame;

// A valid sequence object with the given clips on V1.
std::string sequenceWithClips(const std::string& clips)
{
    // The clips are pasted in as they are, so several objects need their own commas between them.
    return R"({"width": 1920, "height": 1080, "fps": 25, "video": [{"id": 1, "clips": [)" + clips +
           R"(]}], "audio": [{"id": 2}]})";
}

Sequence readSequence(const std::string& text)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. The empty Sequence lets the caller go on without dereferencing a missing
    // value.
    projectfile::ReadResult<Sequence> result = testing::readJson(sequenceFromJson, text);
    EXPECT_TRUE(result.ok()) << result.error << "\n" << text;
    return result.ok() ? *result.value : Sequence{};
}

std::size_t clipCount(const Sequence& sequence)
{
    std::size_t count = 0;
    // Looping over pointers avoids copying both track lists into the braced list.
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            count += track.clips.size();
    return count;
}

TEST(ProjectFileDamage, FramesAreHeldToTheRangeTheEditsWorkIn)
{
    // The JSON of one clip and what must be read from it: start and length in frames, the frame of
    // its first key, and the length of its "tin" transition.
    struct Case {
        const char* clip;
        std::int64_t start, dur, key, tin;
    };
    // Start and length are limited together, so that the clip's end stays within kMaxFrame: a
    // start of 100 leaves room for kMaxFrame - 100 frames, and a start past the limit drops to
    // kMaxFrame - 1 to leave room for one. A negative start becomes 0 and a negative length 1,
    // while key frames may be negative down to -kMaxFrame.
    const Case cases[] = {
        {R"({"id": 5, "start": 9223372036854775807, "dur": 9223372036854775807})", kMaxFrame - 1, 1, 0, 0},
        {R"({"id": 5, "start": 100, "dur": 9223372036854775807})", 100, kMaxFrame - 100, 0, 0},
        {R"({"id": 5, "start": -9223372036854775808, "dur": 10})", 0, 10, 0, 0},
        {R"({"id": 5, "start": 0, "dur": -9223372036854775808})", 0, 1, 0, 0},
        {R"({"id": 5, "start": 0, "dur": 50, "effects": [{"type": "Opacity", "params": [{"v": 1, "k": [[9223372036854775807, 1]]}]}]})",
         0, 50, kMaxFrame, 0},
        {R"({"id": 5, "start": 0, "dur": 50, "effects": [{"type": "Opacity", "params": [{"v": 1, "k": [[-9223372036854775808, 1]]}]}]})",
         0, 50, -kMaxFrame, 0},
        // A transition cannot outlast its clip.
        {R"({"id": 5, "start": 0, "dur": 50, "tin": {"type": "Wipe", "dur": 9223372036854775807}})", 0, 50, 0, 50},
        {R"({"id": 5, "start": 0, "dur": 50, "tin": {"type": "Wipe", "dur": 80}})", 0, 50, 0, 50},
    };
    for (const Case& c : cases) {
        const Sequence sequence = readSequence(sequenceWithClips(c.clip));
        ASSERT_EQ(clipCount(sequence), 1u) << c.clip;
        const Clip& clip = sequence.video.at(0).clips.at(0);
        EXPECT_EQ(clip.start, c.start) << c.clip;
        EXPECT_EQ(clip.dur, c.dur) << c.clip;
        EXPECT_EQ(clip.tin.dur, c.tin) << c.clip;
        // Rows with key 0 have no effects in their JSON, so there is no key to look up.
        if (c.key != 0) {
            EXPECT_EQ(clip.effects.at(0).params.at(0).keys.at(0).frame, c.key) << c.clip;
        }
    }

    const Sequence marks = readSequence(R"({"width": 1920, "height": 1080, "fps": 25, "in": 9223372036854775807,
        "out": -9223372036854775808, "markers": [{"frame": -9223372036854775808, "duration": 9223372036854775807}],
        "captions": [{"start": -9223372036854775808, "end": 9223372036854775807, "text": "x"}],
        "video": [{"id": 1}], "audio": [{"id": 2}]})");
    EXPECT_EQ(marks.in, kMaxFrame);
    // The out point has its own lower limit of -1, whereas markers and captions may go down to
    // -kMaxFrame.
    EXPECT_EQ(marks.out, -1);
    EXPECT_EQ(marks.markers.at(0).frame, -kMaxFrame);
    EXPECT_EQ(marks.markers.at(0).duration, kMaxFrame);
    EXPECT_EQ(marks.captions.at(0).start, -kMaxFrame);
    EXPECT_EQ(marks.captions.at(0).end, kMaxFrame);
}

// Every clip survives, and afterwards the sequence keeps what the edits rely on.
TEST(ProjectFileDamage, BrokenTracksAreRepairedKeepingEveryClip)
{
    // Three faults at once: 10, 11 and 12 overlap each other, id 10 occurs twice, and 13 starts
    // before 0 with a transition longer than itself.
    const Sequence sequence = readSequence(sequenceWithClips(
            R"({"id": 10, "start": 0, "dur": 100}, {"id": 11, "start": 50, "dur": 100},)"
            R"({"id": 12, "start": 60, "dur": 10}, {"id": 10, "start": 200, "dur": 10},)"
            R"({"id": 13, "start": -40, "dur": 20, "tout": {"type": "Wipe", "dur": 30}})"));
    EXPECT_EQ(clipCount(sequence), 5u);
    // Checks the sequence as a whole before the exact layout below; nullopt means no fault was
    // found.
    EXPECT_EQ(test::checkSequence(sequence, false), std::nullopt);
    // 13 starts at 0 once held there; of the clips at 0 the one first in the file (10) stays. The others
    // go, frames unchanged, to added tracks: 13 and 11 fit one after the other, 12 overlaps 11.
    ASSERT_EQ(sequence.video.size(), 3u);
    EXPECT_EQ(sequence.video[1].name, "V2");
    const auto idsAndStarts = [](const Track& track) {
        std::vector<std::pair<std::int32_t, std::int64_t>> out;
        for (const Clip& clip : track.clips)
            out.emplace_back(clip.id, clip.start);
        return out;
    };
    using Placed = std::vector<std::pair<std::int32_t, std::int64_t>>;
    // The second 10 starts at 200, after the first ends at 100, so it can stay on this track. Its
    // new id is 14, one above the highest in the file.
    EXPECT_EQ(idsAndStarts(sequence.video[0]), (Placed{{10, 0}, {14, 200}})) << "the repeated 10 got a new id";
    EXPECT_EQ(idsAndStarts(sequence.video[1]), (Placed{{13, 0}, {11, 50}}));
    EXPECT_EQ(idsAndStarts(sequence.video[2]), (Placed{{12, 60}}));
    EXPECT_EQ(sequence.video[1].clips[0].tout.dur, 20) << "no longer than its clip";
}

// Numbers of a written project replaced at random by extremes, repeats and small values, read back, and
// then edited at random: the reader's repairs must leave nothing that an edit can break on.
TEST(ProjectFileDamage, RandomEditsOnMutatedFilesStaySound)
{
    const std::array<std::string_view, 12> replacements{
            "9223372036854775807", "-9223372036854775808", "2147483647", "-2147483648", "0", "-1",
            "1", "3", "7", "1e300", "-1e300", "4611686018427387903"};
    // The file number seeds both the project and its mutation, so the number in a failure message
    // is enough to repeat that case.
    constexpr int kFiles = 60;
    constexpr int kSteps = 150;
    int read = 0;
    for (int file = 0; file < kFiles; ++file) {
        test::EditPropertyRun original(0xDA3A9E00u + static_cast<std::uint64_t>(file));
        ASSERT_EQ(original.run(30), std::nullopt);
        Project project;
        project.sequence = original.sequence();
        std::string text = projectToJson(project);

        // The places of the numbers outside strings.
        std::vector<std::pair<std::size_t, std::size_t>> numbers;
        // Digits inside names and text must stay untouched, so the scan tracks whether it is
        // within a string. It steps over the character after a backslash, as an escaped quote
        // would otherwise seem to end the string.
        bool inString = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                std::size_t end = i + 1;
                // Takes in fraction and exponent too, so a number such as 1.5e-3 is replaced
                // whole.
                while (end < text.size() && std::string_view("0123456789.eE+-").find(text[end]) != std::string_view::npos)
                    ++end;
                numbers.emplace_back(i, end - i);
                // The loop's own ++i then moves to the first character after the number.
                i = end - 1;
            }
        }
        std::mt19937 random(static_cast<unsigned>(file));
        std::shuffle(numbers.begin(), numbers.end(), random);
        // Keeps between 1 and 12 of the shuffled places, or fewer if the text has fewer numbers.
        numbers.resize(std::min<std::size_t>(numbers.size(), 1 + random() % 12));
        // Replaces from the back of the text forward: a replacement of another length shifts only
        // what follows it, so the places still to be done remain correct.
        std::sort(numbers.begin(), numbers.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [at, length] : numbers)
            text.replace(at, length, replacements[random() % replacements.size()]);

        projectfile::ReadResult<Project> parsed = parseProject(text);
        if (!parsed.ok())
            continue; // settings out of bounds are refused, which is sound too
        ++read;
        // Has to come before the edits, both to tell a reader's fault from an edit's and because
        // the next line moves the sequence out of parsed.
        ASSERT_EQ(test::checkSequence(parsed.value->sequence, false), std::nullopt) << "file " << file << " as read";
        test::EditPropertyRun edits(static_cast<std::uint64_t>(file), std::move(parsed.value->sequence));
        const std::optional<std::string> fault = edits.run(kSteps);
        ASSERT_FALSE(fault.has_value()) << "file " << file << ": " << *fault;
    }
    // Without this the test would also pass if the reader refused every file. More than 30 of the
    // 60 must be read.
    EXPECT_GT(read, kFiles / 2) << "most mutations should still read";
}

} // namespace
} // namespace lirvo
