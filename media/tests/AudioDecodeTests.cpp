#include "media/tests/PoolFixture.h"
#include "media/tests/SoundFiles.h"

#include "base/Log.h"
#include "pelorin/core/Random.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"
#include "testsupport/Process.h"

#include <algorithm>
#include <limits>

namespace lirvo {
namespace {

using testing::drainUntil;

class AudioDecode : public testing::LoggedPoolTest {
protected:
    std::shared_ptr<AudioData> importAndDecode(const std::string& path)
    {
        const int id = import(path);
        EXPECT_GT(id, 0) << lastError;
        EXPECT_TRUE(drainUntil([&] { return !pool->isDecodingAudio(id); }));
        return pool->audio(id);
    }
};

TEST_F(AudioDecode, SamplesAndPeaksEqualSoundfileAndNumpy)
{
    const struct {
        const char* name;
        std::vector<std::string> sox;
        int channels;
    } cases[] = {
        {"u8.wav", {"-b", "8", "-e", "unsigned-integer"}, 2},
        {"s16-mono.wav", {"-b", "16"}, 1},
        {"s24.wav", {"-b", "24"}, 2},
        {"f32.wav", {"-b", "32", "-e", "floating-point"}, 2},
        {"s16.aiff", {"-b", "16"}, 1},
        {"s24.aif", {"-b", "24"}, 2},
        {"s8-mono.aiff", {"-b", "8"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testing::soxSound(folder, c.name, c.sox, "1.1", c.channels);
        const auto reference = testing::soundfileReference(folder, path);
        listener.heard.clear();
        const int id = import(path);
        ASSERT_GT(id, 0) << lastError;
        ASSERT_TRUE(drainUntil([&] { return listener.changed().size() == 2; }));
        EXPECT_EQ(listener.changed(), (std::vector<int>{id, id})) << "once for the import, once for the sound";
        EXPECT_FALSE(listener.offMessageThread);
        const auto audio = pool->audio(id);
        ASSERT_TRUE(audio);
        EXPECT_FALSE(audio->stream);
        EXPECT_EQ(audio->sampleRate, 8000.0);
        EXPECT_EQ(audio->left, reference.left);
        EXPECT_EQ(audio->right, reference.right);
        EXPECT_EQ(audio->peakMin, reference.peakMin);
        EXPECT_EQ(audio->peakMax, reference.peakMax);
        EXPECT_EQ(audio->peakMin.size(), (8800u + 255) / 256);
        EXPECT_DOUBLE_EQ(pool->find(id)->duration, 1.1);
    }
    EXPECT_TRUE(logged("Import audio 's24.wav': 8000 Hz, 2 ch, 1.10 s"));
    EXPECT_TRUE(logged("Audio decoded 's16.aiff': 8000 Hz, 1.10 s\n"));
}

TEST_F(AudioDecode, SoundPastTheThresholdIsStreamedAndReadsAsTheFile)
{
    const std::string atLimit = testing::soxSound(folder, "limit.wav", {"-b", "16"}, "120", 1);
    const auto kept = importAndDecode(atLimit);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->stream) << "exactly 120 s stays in memory";
    EXPECT_EQ(kept->numFrames(), 960000u);

    const std::string longer = testing::soxSound(folder, "long.wav", {"-b", "16"}, "121", 2);
    const auto reference = testing::soundfileReference(folder, longer);
    const auto streamed = importAndDecode(longer);
    ASSERT_TRUE(streamed);
    ASSERT_TRUE(streamed->stream);
    EXPECT_TRUE(streamed->left.empty());
    EXPECT_EQ(streamed->numFrames(), 968000u);
    EXPECT_EQ(streamed->peakMin, reference.peakMin);
    EXPECT_EQ(streamed->peakMax, reference.peakMax);
    EXPECT_TRUE(logged("Audio decoded 'long.wav': 8000 Hz, 121.00 s (streamed)"));

    auto random = pelorin::Random::fromSeed(7);
    std::vector<float> left, right;
    for (int i = 0; i < 40; ++i) {
        const auto start = random.next() % 970000;
        const auto count = random.next() % (i % 4 == 0 ? 200000 : 3000);
        left.assign(count, -9.0f);
        right.assign(count, -9.0f);
        streamed->readFrames(start, count, left.data(), right.data());
        for (std::uint64_t j = 0; j < count; ++j) {
            const std::uint64_t frame = start + j;
            const float wantLeft = frame < reference.left.size() ? reference.left[frame] : 0.0f;
            const float wantRight = frame < reference.right.size() ? reference.right[frame] : 0.0f;
            ASSERT_EQ(left[j], wantLeft) << "frame " << frame;
            ASSERT_EQ(right[j], wantRight) << "frame " << frame;
        }
    }
}

TEST_F(AudioDecode, AJobFillsOnlyTheEntryItWasStartedFor)
{
    // A long file decodes while its id is given to another file; the long file's sound must not land there.
    const std::string slow = testing::soxSound(folder, "slow.wav", {"-b", "16", "-r", "48000"}, "100", 2);
    const std::string quick = testing::soxSound(folder, "quick.wav", {"-b", "16"}, "0.1", 1);
    const struct {
        const char* how;
        std::function<int(int)> change; // gives the id that should end with the quick file's sound, or 0
    } cases[] = {
        {"replaced", [&](int id) {
             std::string error;
             EXPECT_TRUE(pool->replaceFile(id, pelorin::File(quick), error)) << error;
             return id;
         }},
        {"cleared and opened again", [&](int) {
             pool->clear();
             return import(quick, 1);
         }},
        {"removed", [&](int id) {
             pool->remove(id);
             return 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        pool->clear();
        testing::drainMessages();
        listener.heard.clear();
        closeLog();
        initLog(logFile());
        const int id = import(slow);
        const int target = c.change(id);
        ASSERT_TRUE(drainUntil([&] { return logged("Audio decoded 'slow.wav'"); }));
        // The slow job has stored what it may; let its notification through too.
        ASSERT_TRUE(drainUntil([&] { return target == 0 || !pool->isDecodingAudio(target); }));
        testing::drainMessages();
        if (target == 0) {
            EXPECT_FALSE(pool->find(id));
            EXPECT_EQ(listener.changed(), (std::vector<int>{id, id})) << "the import and the removal, nothing after";
            continue;
        }
        const auto audio = pool->audio(target);
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->numFrames(), 800u) << "the sound of the file now under the id";
        EXPECT_EQ(pool->find(target)->path, quick);
    }
}

TEST_F(AudioDecode, MoviesAndM4aFilesGetTheirSoundThroughTheFormatManager)
{
    if (!testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    pool->setReaders(MediaReaders::system()); // the real movie reader probes them
    for (const char* name : {"talk.mp4", "talk.mov", "voice.m4a"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.file(name).getPath();
        const bool movie = std::string_view(name).ends_with(".m4a") == false;
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=2:r=48000"};
        if (movie)
            argv.insert(argv.end(), {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=2", "-c:v", "libx264"});
        argv.insert(argv.end(), {"-c:a", "aac", path});
        ASSERT_EQ(testing::runProcess(argv).exitCode, 0);
        const int id = import(path);
        ASSERT_GT(id, 0) << lastError;
        ASSERT_TRUE(drainUntil([&] { return !pool->isDecodingAudio(id); }));
        const auto audio = pool->audio(id);
        if (!pelorin::ffmpeg::isAvailable()) {
            EXPECT_FALSE(audio);
            continue;
        }
        ASSERT_TRUE(audio) << "the decode job found a reader";
        EXPECT_EQ(audio->sampleRate, 48000.0);
        EXPECT_EQ(audio->numFrames(), 96000u);
        const auto loudest = *std::max_element(audio->left.begin(), audio->left.end());
        EXPECT_GT(loudest, 0.1f) << "sound, not silence";
        EXPECT_EQ(audio->left, audio->right) << "one channel into both";
        EXPECT_TRUE(pool->find(id)->hasAudio);
    }
}

TEST_F(AudioDecode, SoundThatCannotBeReadLeavesAudioItemsSilentAndMoviesMute)
{
    const std::string junk = file("junk.wav", "RIFF....not really");
    pool->setProber([&](const pelorin::File& f) {
        MediaProbe probe;
        probe.item.emplace();
        probe.item->path = f.getPath();
        probe.item->kind = f.getPath() == junk ? MediaItem::audio : MediaItem::video;
        probe.item->hasAudio = true;
        probe.decodeAudio = true;
        return probe;
    });
    const std::string movie = file("talk.mov", "not a movie either");
    for (const auto& [path, keepsSound] : {std::pair{junk, true}, std::pair{movie, false}}) {
        const int id = import(path);
        ASSERT_TRUE(drainUntil([&] { return !pool->isDecodingAudio(id); }));
        EXPECT_FALSE(pool->audio(id));
        EXPECT_EQ(pool->find(id)->hasAudio, keepsSound) << path;
    }
    EXPECT_TRUE(logged("Audio decode FAILED 'junk.wav': no audio reader for this file (clip will be silent)"));
}

// A reader whose header promises `claimed` frames at `rate` but whose data ends after `delivered`.
class LyingReader final : public pelorin::AudioFormatReader {
public:
    LyingReader(std::int64_t claimed, double rate, std::int64_t delivered, int channels) : delivered_(delivered)
    {
        lengthInFrames = claimed;
        sampleRate = rate;
        numChannels = channels;
    }
    std::int64_t readFloat(float* const* channels, std::int64_t start, std::int64_t count) override
    {
        const std::int64_t n = std::clamp<std::int64_t>(delivered_ - start, 0, count);
        for (int c = 0; c < numChannels; ++c)
            if (channels[c] != nullptr)
                for (std::int64_t i = 0; i < n; ++i)
                    channels[c][i] = c == 0 ? 0.5f : -0.25f;
        return n;
    }

private:
    std::int64_t delivered_;
};

TEST(AudioDecodeHeaders, TheLengthIsWhatTheReaderDeliversWhateverTheHeaderSays)
{
    const struct {
        const char* what;
        std::int64_t claimed;
        double rate;
        std::int64_t delivered;
        int channels;
        bool streamed;
    } cases[] = {
        {"2^36 frames claimed", std::int64_t(1) << 36, 48000.0, 100000, 2, true},
        {"a 4 GHz rate", 1000000, 4e9, 1000, 1, false},
        {"no length given, 250 s delivered", 0, 8000.0, 2000000, 1, true},
        {"no length given, 1 s delivered", 0, 8000.0, 8000, 2, false},
        {"empty", 1000, 48000.0, 0, 2, false},
    };
    const std::atomic<bool> going{true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LyingReader reader(c.claimed, c.rate, c.delivered, c.channels);
        const auto data = decodeAudioReader(reader, "/nowhere.wav", 120.0, going);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->numFrames(), static_cast<std::uint64_t>(c.delivered));
        EXPECT_EQ(static_cast<bool>(data->stream), c.streamed);
        EXPECT_EQ(data->peakMin.size(), static_cast<std::size_t>((c.delivered + 255) / 256));
        if (c.delivered > 0) {
            EXPECT_EQ(data->peakMax.back(), 0.5f);
            EXPECT_EQ(data->peakMin.back(), c.channels == 1 ? 0.0f : -0.25f) << "mono is copied to both";
        }
        if (!c.streamed) {
            EXPECT_EQ(data->right.size(), data->left.size());
        }
    }
    const std::atomic<bool> stopping{false};
    LyingReader reader(1000, 8000.0, 1000, 2);
    EXPECT_FALSE(decodeAudioReader(reader, "/nowhere.wav", 120.0, stopping)) << "a pool going away keeps nothing";
}

TEST(AudioDataLayout, PagesPeaksAndReadsOfInMemorySound)
{
    AudioData data;
    data.left.assign(1000, 0.15f);
    data.right.assign(1000, 0.1f);
    data.left[300] = -0.5f;
    data.right[999] = 0.9f;
    data.computePeaks();
    EXPECT_EQ(data.peakMin, (std::vector<float>{0.0f, -0.5f, 0.0f, 0.0f})) << "a quiet bucket clamps through 0";
    EXPECT_EQ(data.peakMax, (std::vector<float>{0.15f, 0.15f, 0.15f, 0.9f})) << "the last covers 232 frames";

    AudioData page;
    page.left.resize(65536);
    page.right.resize(65536);
    for (std::size_t i = 0; i < page.left.size(); ++i) {
        page.left[i] = static_cast<float>(i);
        page.right[i] = -static_cast<float>(i);
    }
    EXPECT_EQ(page.pagePointer(0, 0), page.left.data());
    EXPECT_EQ(page.pagePointer(1, 0), page.right.data());
    EXPECT_EQ(page.pagePointer(0, 1), nullptr);
    EXPECT_EQ(page.pagePointer(0, std::numeric_limits<std::uint64_t>::max()), nullptr);
    float l[12], r[12];
    page.readFrames(65530, 12, l, r);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(l[i], i < 6 ? static_cast<float>(65530 + i) : 0.0f) << i;
        EXPECT_EQ(r[i], i < 6 ? -static_cast<float>(65530 + i) : 0.0f) << i;
    }
    page.readFrames(std::numeric_limits<std::uint64_t>::max() - 3, 12, l, r);
    EXPECT_EQ(std::count(l, l + 12, 0.0f), 12) << "no start wraps round to the first frames";
}

} // namespace
} // namespace lirvo
