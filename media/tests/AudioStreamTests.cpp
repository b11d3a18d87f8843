#include "media/AudioData.h"
#include "media/tests/SoundFiles.h"

#include "pelorin/core/Random.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace lirvo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kPage = AudioStream::pageFrames;

bool waitFor(const std::function<bool()>& done, double seconds = 10.0)
{
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::size_t pagesInMemory() { return AudioPagePool::instance().pagesInMemory(); }
std::size_t retiredPages() { return AudioPagePool::instance().retiredPages(); }

class AudioStreamTest : public ::testing::Test {
protected:
    // A stereo 8 kHz file of `pages` whole pages.
    std::string sound(const std::string& name, int pages, int channels = 2)
    {
        const std::string seconds = std::to_string(static_cast<double>(pages) * kPage / 8000.0);
        return testing::soxSound(folder, name, {"-b", "16"}, seconds, channels);
    }
    testing::ScratchFolder folder;
};

TEST_F(AudioStreamTest, PagesHoldTheFileAndReadAsSilenceWhenItIsGone)
{
    const std::string path = sound("mono.wav", 2, 1);
    const auto reference = testing::soundfileReference(folder, path);
    {
        AudioStream stream(path, kPage + 1, 1);
        EXPECT_EQ(stream.numPages(), 2u);
        EXPECT_EQ(stream.page(0, 2), nullptr);
        stream.loadPage(1);
        const float* left = stream.page(0, 1);
        const float* right = stream.page(1, 1);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(left[0], reference.left[kPage]);
        EXPECT_EQ(right[0], left[0]) << "mono in both channels";
        stream.loadPage(0);
        EXPECT_TRUE(std::equal(stream.page(0, 0), stream.page(0, 0) + kPage, stream.page(1, 0)));
        EXPECT_TRUE(std::equal(reference.left.begin(), reference.left.begin() + kPage, stream.page(0, 0)));
    }
    pelorin::File(path).remove();
    AudioStream gone(path, kPage, 1);
    gone.loadPage(0);
    ASSERT_NE(gone.page(0, 0), nullptr);
    EXPECT_EQ(std::count(gone.page(0, 0), gone.page(0, 0) + kPage, 0.0f), static_cast<long>(kPage));
}

TEST_F(AudioStreamTest, OwnPagesHoldTheFileAndReuseOnlyTheLeastRecent)
{
    const std::uint64_t frames = 4 * kPage + 100; // a short last page
    const std::string path = sound("own.wav", 5);
    const auto reference = testing::soundfileReference(folder, path);
    AudioStream stream(path, frames, 2);
    StreamPages own(stream);
    const auto holds = [&](const float* samples, const std::vector<float>& channel, std::uint64_t index) {
        const std::uint64_t first = index * kPage, n = std::min(kPage, frames - first);
        return samples != nullptr && std::equal(samples, samples + n, channel.begin() + static_cast<long>(first));
    };
    const float* first = own.page(0, 0);
    for (const std::uint64_t index : {1, 2, 3}) {
        EXPECT_TRUE(holds(own.page(0, index), reference.left, index)) << index;
        EXPECT_TRUE(holds(own.page(1, index), reference.right, index)) << index;
    }
    EXPECT_TRUE(holds(first, reference.left, 0)) << "three other pages leave a page in place";
    // A fourth takes the buffers of the least recent page, 0, which then reads back afresh.
    EXPECT_TRUE(holds(own.page(1, 4), reference.right, 4));
    EXPECT_TRUE(holds(own.page(0, 0), reference.left, 0));
    EXPECT_TRUE(holds(own.page(0, 4), reference.left, 4));
    EXPECT_TRUE(holds(own.page(1, 3), reference.right, 3));
    EXPECT_EQ(own.page(0, 5), nullptr);
    EXPECT_EQ(pagesInMemory(), 0u) << "the pool's pages are not touched";

    const std::string monoPath = sound("own-mono.wav", 1, 1);
    AudioStream mono(monoPath, kPage, 1);
    StreamPages monoPages(mono);
    EXPECT_TRUE(std::equal(monoPages.page(0, 0), monoPages.page(0, 0) + kPage, monoPages.page(1, 0)));
    pelorin::File(monoPath).remove();
    AudioStream gone(monoPath, kPage, 1);
    StreamPages gonePages(gone);
    ASSERT_NE(gonePages.page(0, 0), nullptr);
    EXPECT_EQ(std::count(gonePages.page(0, 0), gonePages.page(0, 0) + kPage, 0.0f), static_cast<long>(kPage));
}

TEST_F(AudioStreamTest, AnAskedPageArrivesWithTheLoadersNextPass)
{
    const std::string path = sound("ask.wav", 4);
    const auto reference = testing::soundfileReference(folder, path);
    AudioStream stream(path, 4 * kPage, 2);
    EXPECT_EQ(stream.page(1, 3), nullptr);
    // Asked again while the first request may still wait: the loader can have finished in between, so
    // either nothing yet or already the right samples.
    if (const float* again = stream.page(1, 3)) {
        EXPECT_TRUE(std::equal(again, again + kPage, reference.right.begin() + 3 * kPage));
    }
    stream.prefetch(2);
    ASSERT_TRUE(waitFor([&] { return stream.isLoaded(3) && stream.isLoaded(2); }));
    const float* right = stream.page(1, 3);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(std::equal(right, right + kPage, reference.right.begin() + 3 * kPage));
    EXPECT_FALSE(stream.isLoaded(0));
}

TEST_F(AudioStreamTest, TheLeastRecentlyUsedPageGoesAndAHeldPageIsNeverReused)
{
    const std::string path = sound("budget.wav", 97, 1);
    auto stream = std::make_unique<AudioStream>(path, 97 * kPage, 1);
    AudioStream::doneReading();
    stream->loadPage(0);
    const float* oldest = stream->page(0, 0);
    ASSERT_NE(oldest, nullptr);
    const std::vector<float> kept(oldest, oldest + kPage);
    for (std::uint64_t p = 1; p < 97; ++p)
        stream->loadPage(p);
    ASSERT_TRUE(waitFor([&] { return !stream->isLoaded(0); }));
    EXPECT_EQ(pagesInMemory(), AudioPagePool::pageBudget);
    for (std::uint64_t p = 1; p < 97; ++p)
        ASSERT_TRUE(stream->isLoaded(p)) << p;
    EXPECT_EQ(retiredPages(), 1u);

    // Held past any fixed grace while other pages come and go and take the spare buffers.
    const std::string otherPath = sound("other.wav", 8, 1);
    AudioStream other(otherPath, 8 * kPage, 1);
    const auto until = Clock::now() + std::chrono::milliseconds(2500);
    for (std::uint64_t round = 0; Clock::now() < until; ++round) {
        other.loadPage(round % 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), oldest)) << "a held page is never reused";
    EXPECT_GE(retiredPages(), 1u);
    AudioStream::doneReading();
    ASSERT_TRUE(waitFor([] { return retiredPages() == 0; }));

    // A stream's pages outlive it while a reader holds one, and go once it is done, though the loader had
    // nothing left to reclaim when the stream went.
    stream->loadPage(0);
    ASSERT_TRUE(waitFor([] { return retiredPages() == 0 && pagesInMemory() == AudioPagePool::pageBudget; }));
    const float* last = stream->page(0, 0);
    ASSERT_NE(last, nullptr);
    stream.reset();
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), last));
    EXPECT_GE(retiredPages(), 1u);
    AudioStream::doneReading();
    ASSERT_TRUE(waitFor([] { return retiredPages() == 0; }));
}

// The loader reads without the pool's lock: a stream goes at once while another's pages load from a slow
// disk; and with nothing asked of it the loader sleeps.
TEST_F(AudioStreamTest, StreamsGoWithoutWaitingAndAnIdlePoolSleeps)
{
    const std::string path = sound("slow.wav", 6);
    AudioPagePool::setLoadDelay(std::chrono::milliseconds(100));
    {
        std::vector<std::unique_ptr<AudioStream>> passing;
        for (int i = 0; i < 5; ++i)
            passing.push_back(std::make_unique<AudioStream>(path, 2 * kPage, 2));
        AudioStream loading(path, 6 * kPage, 2);
        for (std::uint64_t p = 0; p < 6; ++p)
            loading.prefetch(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the loader is in its first delay
        double longest = 0;
        for (auto& stream : passing) {
            const auto before = Clock::now();
            stream.reset();
            longest = std::max(longest, std::chrono::duration<double>(Clock::now() - before).count());
        }
        std::printf("longest stream removal while another loads: %.2f ms\n", longest * 1e3);
        EXPECT_LE(longest, 0.010);
        AudioPagePool::setLoadDelay(std::chrono::microseconds(0));
        ASSERT_TRUE(waitFor([&] { return loading.isLoaded(5); }));
    }
    AudioPagePool::setLoadDelay(std::chrono::microseconds(0));
    AudioStream::doneReading();
    ASSERT_TRUE(waitFor([] { return retiredPages() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint64_t before = AudioPagePool::instance().passes();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(AudioPagePool::instance().passes(), before) << "the loader woke with nothing to do";
}

// The audio thread's use: the page under the play position and two ahead, over 20 streams that need more
// pages than the budget. No call may wait for the loader, and each pass leaves the budget kept.
TEST_F(AudioStreamTest, AnAudioThreadNeverWaitsAndTheBudgetHolds)
{
    const std::string path = sound("play.wav", 6);
    const auto reference = testing::soundfileReference(folder, path);
    std::vector<std::unique_ptr<AudioStream>> streams;
    for (int i = 0; i < 20; ++i)
        streams.push_back(std::make_unique<AudioStream>(path, 6 * kPage, 2));

    std::atomic<bool> stop{false};
    std::vector<double> calls;
    calls.reserve(1 << 20);
    std::size_t wrong = 0;
    std::size_t served = 0;
    std::thread audio([&] {
        std::uint64_t tick = 0;
        while (!stop.load()) {
            for (std::size_t s = 0; s < streams.size(); ++s) {
                const std::uint64_t page = (tick / 8 + s) % 6;
                const auto before = Clock::now();
                const float* left = streams[s]->page(0, page);
                const float* right = streams[s]->page(1, page);
                streams[s]->prefetch(page + 1);
                streams[s]->prefetch(page + 2);
                calls.push_back(std::chrono::duration<double>(Clock::now() - before).count());
                if (left != nullptr && right != nullptr) {
                    ++served;
                    const std::uint64_t frame = page * kPage + tick % kPage;
                    wrong += left[tick % kPage] != reference.left[frame] || right[tick % kPage] != reference.right[frame];
                }
            }
            AudioStream::doneReading(); // as the mixer does after each block
            ++tick;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::size_t worst = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end) {
        worst = std::max(worst, pagesInMemory());
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop = true;
    audio.join();
    std::sort(calls.begin(), calls.end());
    const double longest = calls.back();
    std::printf("audio-thread calls: %zu, median %.0f ns, longest %.1f us; pages served %zu; most pages %zu\n",
                calls.size(), calls[calls.size() / 2] * 1e9, longest * 1e6, served, worst);
    EXPECT_LE(worst, AudioPagePool::pageBudget);
    EXPECT_GT(served, 0u);
    EXPECT_EQ(wrong, 0u);
    // A call that waited for a pass would take the pass's disk reads: milliseconds. Scheduling alone can
    // stall a thread for a while on a busy machine, so the bound is generous.
    EXPECT_LT(longest, 0.05);
}

// Readers that load what they need while the loader keeps evicting: no existing frame may read as 0.
TEST_F(AudioStreamTest, ReadsAtTheBudgetNeverMissFrames)
{
    const std::string path = sound("read.wav", 5);
    const auto reference = testing::soundfileReference(folder, path);
    constexpr int kStreams = 30;
    std::vector<std::shared_ptr<AudioData>> sounds;
    for (int i = 0; i < kStreams; ++i) {
        auto data = std::make_shared<AudioData>();
        data->sampleRate = 8000.0;
        data->stream = std::make_shared<AudioStream>(path, 5 * kPage, 2);
        sounds.push_back(std::move(data));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kStreams; ++i)
        readers.emplace_back([&, i] {
            auto random = pelorin::Random::fromSeed(static_cast<std::uint64_t>(i) + 1);
            std::vector<float> left, right;
            for (int n = 0; n < 25; ++n) {
                const std::uint64_t start = random.next() % (5 * kPage);
                const std::uint64_t count = 1 + random.next() % (2 * kPage);
                left.resize(count);
                right.resize(count);
                sounds[static_cast<std::size_t>(i)]->readFrames(start, count, left.data(), right.data());
                for (std::uint64_t j = 0; j < count; ++j) {
                    const std::uint64_t frame = start + j;
                    const bool inside = frame < reference.left.size();
                    if (left[j] != (inside ? reference.left[frame] : 0.0f)
                        || right[j] != (inside ? reference.right[frame] : 0.0f)) {
                        mismatches.fetch_add(1);
                        break;
                    }
                }
            }
        });
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    sounds.clear();
    EXPECT_EQ(pagesInMemory(), 0u);
}

// Streams made and dropped while the loader loads their pages and an audio thread reads others: under the
// thread and address checkers this is where a load that outlives its stream, or a page freed under a
// reader, would show.
TEST_F(AudioStreamTest, StreamsComeAndGoWhileOthersAreReadAndLoaded)
{
    const std::string path = sound("churn.wav", 3);
    const auto reference = testing::soundfileReference(folder, path);
    std::vector<std::unique_ptr<AudioStream>> kept;
    for (int i = 0; i < 40; ++i)
        kept.push_back(std::make_unique<AudioStream>(path, 3 * kPage, 2));

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> wrong{0};
    std::atomic<std::size_t> served{0};
    std::thread audio([&] {
        for (std::uint64_t tick = 0; !stop.load(); ++tick) {
            for (std::size_t s = 0; s < kept.size(); ++s) {
                const std::uint64_t page = (tick + s) % 3;
                const float* left = kept[s]->page(0, page);
                const float* right = kept[s]->page(1, page);
                kept[s]->prefetch((page + 1) % 3);
                if (left == nullptr || right == nullptr)
                    continue;
                served.fetch_add(1);
                const std::uint64_t at = (tick * 7919) % kPage;
                wrong.fetch_add(left[at] != reference.left[page * kPage + at] || right[at] != reference.right[page * kPage + at]);
            }
            AudioStream::doneReading();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    auto random = pelorin::Random::fromSeed(93);
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    for (int round = 0; Clock::now() < end; ++round) {
        auto passing = std::make_unique<AudioStream>(path, 3 * kPage, 2);
        for (std::uint64_t p = 0; p < 3; ++p)
            passing->prefetch(p);
        if (round % 3 == 0)
            passing->loadPage(random.next() % 3);
        std::this_thread::sleep_for(std::chrono::microseconds(random.next() % 2000));
        passing.reset();
    }
    stop = true;
    audio.join();
    EXPECT_GT(served.load(), 0u);
    EXPECT_EQ(wrong.load(), 0u);
    AudioStream::doneReading();
    kept.clear();
    ASSERT_TRUE(waitFor([] { return retiredPages() == 0; }));
    EXPECT_EQ(pagesInMemory(), 0u);
}

} // namespace
} // namespace lirvo
