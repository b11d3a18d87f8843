/*
 * Checks the audio buffer's storage rules: how sizes map to allocated floats, when memory is
 * reused, what survives a resize, and who owns the samples. Tests look at channel addresses and at
 * a count of allocations as well as at the contents, because an unneeded allocation would not show
 * in the samples. Several checks only reach their full strength under a sanitizer, which reports
 * stray writes, leaks and bad frees.
 */
#include "pelorin/audio/AudioBuffer.h"

#include "testsupport/CountingNew.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using pelorin::AudioBuffer;
using pelorin::AudioBufferDouble;

namespace {

// Distance in floats, not bytes. It only has a meaning when both channels lie in one allocation,
// so it suits owning buffers and not views.
std::ptrdiff_t channelDistance(const AudioBuffer& buffer, std::size_t from, std::size_t to)
{
    return buffer.getReadPointer(to) - buffer.getReadPointer(from);
}

// Gives each sample a value that tells its channel and position: with base 1, channel 1 at index
// 49 holds 1 + 1000 + 49 = 1050. Values stay distinct up to 1000 samples per channel.
void fillWithIndexes(AudioBuffer& buffer, float base)
{
    for (std::size_t ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (std::size_t i = 0; i < buffer.getNumSamples(); ++i)
            buffer.getWritePointer(ch)[i] = base + static_cast<float>(ch * 1000 + i);
}

bool allZero(const AudioBuffer& buffer, std::size_t channel)
{
    for (std::size_t i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getReadPointer(channel)[i] != 0.0f)
            return false;
    return true;
}

} // namespace

TEST(AudioBuffer, NewBufferIsEmptyAndOwning)
{
    const AudioBuffer buffer;
    EXPECT_EQ(buffer.getNumChannels(), 0u);
    EXPECT_EQ(buffer.getNumSamples(), 0u);
    EXPECT_EQ(buffer.getAllocatedSamples(), 0u);
    EXPECT_TRUE(buffer.ownsStorage());
    EXPECT_FALSE(buffer.hasBeenCleared());
}

// Each step runs on the buffer the previous steps left behind.
TEST(AudioBuffer, SetSizeSteps)
{
    struct Step {
        std::size_t channels, samples;
        bool keep, clear, avoid;
        std::size_t allocated;     // floats the storage holds afterwards
        std::ptrdiff_t stride;     // channel 1 minus channel 0, when there are two channels
        bool clearAfter;
        bool sameStorage;          // channel 0 did not move
    };
    // The stride is the length rounded up to a multiple of 8 floats, which is 32 bytes: 5 becomes
    // 8, 100 becomes 104, 50 becomes 56. New storage is stride times channels, so 2 * 104 = 208.
    // The third step reuses that storage, so the stride shrinks to 56 while 208 floats stay
    // allocated.
    const Step steps[] = {
        {2, 5, false, false, false, 16, 8, false, false},
        {2, 100, false, true, false, 208, 104, true, false},
        {2, 50, false, false, true, 208, 56, true, true},
        {2, 50, false, false, true, 208, 56, true, true}, // the same size again changes nothing
        {0, 0, false, false, false, 0, 0, false, false},
    };
    AudioBuffer buffer;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        // Taken before the resize, as the old address is what sameStorage compares with. An empty
        // buffer has no channel 0 to ask for.
        const float* before = buffer.getNumChannels() > 0 ? buffer.getReadPointer(0) : nullptr;
        buffer.setSize(s.channels, s.samples, s.keep, s.clear, s.avoid);
        SCOPED_TRACE(i);
        EXPECT_EQ(buffer.getNumChannels(), s.channels);
        EXPECT_EQ(buffer.getNumSamples(), s.samples);
        EXPECT_EQ(buffer.getAllocatedSamples(), s.allocated);
        EXPECT_EQ(buffer.hasBeenCleared(), s.clearAfter);
        if (s.channels == 2) {
            EXPECT_EQ(channelDistance(buffer, 0, 1), s.stride);
        }
        if (s.sameStorage) {
            EXPECT_EQ(buffer.getReadPointer(0), before);
        }
        for (std::size_t ch = 0; s.clearAfter && ch < s.channels; ++ch)
            EXPECT_TRUE(allZero(buffer, ch));
    }
}

TEST(AudioBuffer, KeepingContentCopiesTheOverlapAndZeroesTheRest)
{
    AudioBuffer buffer;
    buffer.setSize(2, 80);
    fillWithIndexes(buffer, 1.0f);
    // Shorter but with one more channel: channels 0 and 1 keep their first 50 samples, and channel
    // 2 has no old content, so it must read as zero. Zeroing a part does not count as clearing the
    // buffer, so the flag stays false.
    buffer.setSize(3, 50, true, false, false);
    EXPECT_FALSE(buffer.hasBeenCleared());
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < 50; ++i)
            ASSERT_EQ(buffer.getReadPointer(ch)[i], 1.0f + static_cast<float>(ch * 1000 + i)) << ch << " " << i;
    EXPECT_TRUE(allZero(buffer, 2));

    // Growing keeps the old samples and zeroes the new ones.
    buffer.setSize(3, 70, true, false, true);
    // Written by the first fill, this sample has come through two resizes, each of which changed
    // the stride and so moved channel 1.
    EXPECT_EQ(buffer.getReadPointer(1)[49], 1.0f + 1049.0f);
    for (std::size_t i = 50; i < 70; ++i)
        EXPECT_EQ(buffer.getReadPointer(0)[i], 0.0f);
}

TEST(AudioBuffer, RepeatingTheSizeKeepsTheClearFlag)
{
    AudioBuffer buffer;
    buffer.setSize(2, 64);
    buffer.getWritePointer(0)[0] = 3.0f;
    buffer.setSize(2, 64, false, true, false); // the same size: nothing happens, not even clearing
    EXPECT_FALSE(buffer.hasBeenCleared());
    EXPECT_EQ(buffer.getReadPointer(0)[0], 3.0f);
    buffer.clear();
    EXPECT_TRUE(buffer.hasBeenCleared());
    EXPECT_EQ(buffer.getReadPointer(0)[0], 0.0f);
    // Asking for a write pointer is enough to drop the flag, with nothing written. The buffer
    // cannot see what is done through the pointer, so it has to assume the worst.
    buffer.getWritePointer(1);
    EXPECT_FALSE(buffer.hasBeenCleared());
}

TEST(AudioBuffer, EveryChannelStartsOn32Bytes)
{
    for (std::size_t channels = 1; channels <= 9; ++channels) {
        AudioBuffer floats;
        AudioBufferDouble doubles;
        for (std::size_t samples = 0; samples <= 1025; ++samples) {
            floats.setSize(channels, samples);
            // Asks to reuse storage where it can, so the alignment is also checked for channels
            // laid out again inside an older allocation. For doubles, 32 bytes are 4 samples.
            doubles.setSize(channels, samples, false, false, true);
            // Without samples there is no address to check, and samples - 1 below would wrap
            // around to a huge index.
            if (samples == 0)
                continue;
            for (std::size_t ch = 0; ch < channels; ++ch) {
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(floats.getReadPointer(ch)) % 32, 0u)
                    << channels << " x " << samples << " channel " << ch;
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(doubles.getReadPointer(ch)) % 32, 0u)
                    << channels << " x " << samples << " channel " << ch;
            }
            // Writing the last sample of the last channel stays inside the storage (ASan).
            floats.getWritePointer(channels - 1)[samples - 1] = 1.0f;
            doubles.getWritePointer(channels - 1)[samples - 1] = 1.0;
        }
    }
}

TEST(AudioBuffer, ShrinkingAndRegrowingInPlaceAllocateNothing)
{
    AudioBuffer buffer;
    buffer.setSize(4, 1024);
    // Every size fits into 4 x 1024. Going back to the full size after smaller ones shows that the
    // buffer remembers its capacity and not just its last size.
    const std::pair<std::size_t, std::size_t> sizes[] = {{4, 512}, {2, 1024}, {4, 1024}, {1, 7}, {3, 1000}, {4, 1024}};
    const std::size_t before = lirvo::testing::allocationCount();
    for (const auto& [channels, samples] : sizes)
        buffer.setSize(channels, samples, false, true, true);
    EXPECT_EQ(lirvo::testing::allocationCount(), before);
    EXPECT_EQ(buffer.getAllocatedSamples(), 4u * 1024u);

    // More channels than the table holds, or kept content, need new storage.
    buffer.setSize(5, 8, false, false, true);
    // 5 x 8 takes 40 floats and would fit easily into the 4096 held, so it is the fifth channel
    // that forces the allocation.
    EXPECT_GT(lirvo::testing::allocationCount(), before);
    const std::size_t afterGrow = lirvo::testing::allocationCount();
    // This one would fit too. Keeping content needs the old and the new layout side by side, so it
    // allocates even when reuse is asked for.
    buffer.setSize(5, 4, true, false, true);
    EXPECT_GT(lirvo::testing::allocationCount(), afterGrow);
}

TEST(AudioBuffer, ViewFreesNoChannelItDoesNotOwn)
{
    std::vector<float> left(300, 0.5f);
    std::vector<float> right(300, -0.5f);
    float* channels[] = {left.data(), right.data()};
    {
        AudioBuffer view(channels, 2, 300);
        EXPECT_FALSE(view.ownsStorage());
        EXPECT_EQ(view.getWritePointer(1), right.data());
        view.getWritePointer(0)[299] = 2.0f;
    } // destroying the view must leave the vectors' memory alone (ASan reports a bad free otherwise)
    EXPECT_EQ(left[299], 2.0f);

    AudioBuffer view(channels, 2, 300);
    // The size is the one the view already has, so an early return for an unchanged size must not
    // apply to a view. The write below shows that the caller's vector is out of reach afterwards.
    view.setSize(2, 300, false, false, true); // a view always gets storage of its own
    EXPECT_TRUE(view.ownsStorage());
    EXPECT_NE(view.getReadPointer(0), left.data());
    view.getWritePointer(0)[0] = 9.0f;
    EXPECT_EQ(left[0], 0.5f);
}

// An audio thread re-points one view at every block: after the first, no allocation, and an owning buffer
// that becomes a view gives its storage back (ASan reports a leak otherwise).
TEST(AudioBuffer, ReferringAgainReusesTheTable)
{
    std::vector<float> a(64, 1.0f), b(64, 2.0f), c(64, 3.0f);
    AudioBuffer view;
    // Gives the buffer storage of its own first, so that the switch to a view has something to
    // release.
    view.setSize(2, 512, false, true);
    float* first[] = {a.data(), b.data()};
    view.referTo(first, 2, 64);
    EXPECT_FALSE(view.ownsStorage());
    // Allocated samples count owned storage only, so a view reports 0 whatever length it shows.
    EXPECT_EQ(view.getAllocatedSamples(), 0u);
    EXPECT_FALSE(view.hasBeenCleared());

    const std::size_t before = lirvo::testing::allocationCount();
    // Starts 8 floats into c, which leaves 64 - 8 = 56 samples to refer to. A view takes any
    // address, with no alignment asked for.
    float* second[] = {c.data() + 8, a.data()};
    view.referTo(second, 2, 56);
    float* one[] = {b.data()};
    view.referTo(one, 1, 64);
    EXPECT_EQ(lirvo::testing::allocationCount(), before);
    EXPECT_EQ(view.getNumChannels(), 1u);
    EXPECT_EQ(view.getReadPointer(0), b.data());

    // A wider view needs a larger table.
    float* three[] = {a.data(), b.data(), c.data()};
    view.referTo(three, 3, 64);
    EXPECT_GT(lirvo::testing::allocationCount(), before);
    EXPECT_EQ(view.getReadPointer(2), c.data());
    // Clearing a view writes through to the memory it refers to, so the vectors themselves become
    // zero.
    view.clear();
    EXPECT_EQ(c[63], 0.0f);
    EXPECT_EQ(a[0], 0.0f);
}

TEST(AudioBuffer, MovingHandsOverTheStorage)
{
    AudioBuffer a;
    a.setSize(2, 16);
    const float* storage = a.getReadPointer(0);
    // The pointer stays the same, so the samples are handed over and not copied. The source is
    // left as an empty buffer that can be used again, which the assignment back into it relies on.
    AudioBuffer b(std::move(a));
    EXPECT_EQ(b.getReadPointer(0), storage);
    EXPECT_EQ(a.getNumChannels(), 0u);
    a = std::move(b);
    EXPECT_EQ(a.getReadPointer(0), storage);
}
