#include "model/edit/tests/EditPropertyRun.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

// Enough runs to reach every primitive many times from many shapes of sequence, and still only a few
// seconds under the sanitizers.
constexpr int kRuns = 40;
constexpr int kStepsPerRun = 400;

TEST(EditProperty, RandomEditsKeepEverySequenceSound)
{
    for (int run = 0; run < kRuns; ++run) {
        EditPropertyRun edits(0x5EED0000u + static_cast<std::uint64_t>(run));
        const std::optional<std::string> fault = edits.run(kStepsPerRun);
        ASSERT_FALSE(fault.has_value()) << "seed run " << run << ": " << *fault;
    }
}

// The checker itself must see the faults it is there to catch.
TEST(EditProperty, CheckerFindsBrokenSequences)
{
    const auto broken = [](auto&& breakIt) {
        Sequence s = makeDefaultSequence();
        for (int i = 0; i < 2; ++i) {
            Clip c = s.newClip(ClipKind::video);
            c.start = i * 50;
            c.dur = 40;
            c.srcLen = 10.0;
            s.video[0].clips.push_back(std::move(c));
        }
        breakIt(s);
        return checkSequence(s).has_value();
    };
    EXPECT_FALSE(broken([](Sequence&) {}));
    EXPECT_TRUE(broken([](Sequence& s) { s.video[0].clips[1].start = 30; }));
    EXPECT_TRUE(broken([](Sequence& s) { std::swap(s.video[0].clips[0], s.video[0].clips[1]); }));
    EXPECT_TRUE(broken([](Sequence& s) { s.video[0].clips[0].dur = 0; }));
    EXPECT_TRUE(broken([](Sequence& s) { s.video[0].clips[1].id = s.video[0].clips[0].id; }));
    EXPECT_TRUE(broken([](Sequence& s) { s.video[0].clips[1].id = s.video[2].id; }));
    EXPECT_TRUE(broken([](Sequence& s) { s.video[0].clips[0].tin.dur = 41; }));
    EXPECT_TRUE(broken([](Sequence& s) { s.video[0].clips[0].in = 9.0; }));
    EXPECT_TRUE(broken([](Sequence& s) { s.video[0].clips[0].reversed = true; }));
    EXPECT_TRUE(broken([](Sequence& s) { s.video[0].clips[0].speed = 25.0; }));
}

} // namespace
} // namespace lirvo::test
