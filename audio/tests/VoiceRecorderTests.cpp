/*
 * Drives VoiceRecorder the way an audio device would, with start, then push for block after block,
 * then stop, and judges the WAV files from outside with soxi and Python's soundfile. The count
 * that stop returns is held against what was pushed and against the file's own length. The tests
 * also force the awkward cases: a writer that is held back, a thread that cannot be started, a
 * full disk, and a producer faster than the writer. The last one records from a PlaybackEngine on
 * a null device and imports the result.
 */
#include "audio/VoiceRecorder.h"

#include "audio/PlaybackEngine.h"
#include "audio/tests/EngineFixtures.h"
#include "media/MediaPool.h"
#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/RealTimeWatch.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

constexpr int kBlock = 480; // 10 ms at 48 kHz, a device's period

// Asks soxi for one property of a file. Standard error is joined to the answer, so a failure
// appears in the test's message in place of the value.
std::string soxi(const std::string& flag, const std::string& path)
{
    const auto result = testing::runProcess({"soxi", flag, path});
    std::string text = result.out + result.err;
    // Without this the line feed after the answer would make comparisons such as "24" fail.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Input that the test pushes as a device would: each channel a list of samples, or none for a null pointer.
struct Input {
    // Both lists have the same length; `left` alone sets how much is pushed.
    std::vector<float> left, right;
    int channels = 2;
    // Two channels are announced, but the second pointer is null.
    bool nullSecond = false;

    // Pushes the whole input in blocks, the last one shorter if the length is no multiple of
    // `block`: 100000 frames in blocks of 1024 end with one of 672.
    void pushInto(VoiceRecorder& recorder, int block, bool paced) const
    {
        const int frames = static_cast<int>(left.size());
        for (int at = 0; at < frames; at += block) {
            const float* pointers[2] = {left.data() + at, nullSecond ? nullptr : right.data() + at};
            recorder.push(pointers, channels, std::min(block, frames - at));
            // A pause of at least half a millisecond per block gives the writer time to run, yet
            // is up to twenty times shorter than the 10 ms of sound in a block of 480.
            if (paced)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
};

// The two channels take turns drawing from one generator, so they differ and a swap or a mix-up
// would be noticed. Values stay inside ±0.99, clear of the clamping at full scale.
Input noise(int frames, unsigned seed)
{
    Input in;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.99f, 0.99f);
    for (int i = 0; i < frames; ++i) {
        in.left.push_back(value(random));
        in.right.push_back(value(random));
    }
    return in;
}

// The largest difference between the file as soundfile reads it and the frames given (float32 pairs on
// standard input) rounded to 24 bits, halves to even and clamped; or the reason it could not compare.
std::string compareWithFile(const std::string& path, const std::vector<float>& left, const std::vector<float>& right)
{
    // soundfile returns one row per frame, so the expected samples are sent as left, right, left,
    // right. `right` must be at least as long as `left`.
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    // 8388608 is 2 to the 23rd: 0.5 becomes step 4194304, while 1.0 would be 8388608 and is
    // clamped to 8388607. An exact match prints "0.0", as do two empty inputs, and a different
    // frame or channel count prints both shapes.
    const auto result = testing::runPython(
        "import sys, numpy as np, soundfile as sf\n"
        "want = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64).reshape(-1, 2)\n"
        "want = np.clip(np.rint(want * 8388608.0), -8388608, 8388607) / 8388608.0\n"
        "got, rate = sf.read('" + path + "', dtype='float64', always_2d=True)\n"
        "if got.shape != want.shape: print('shape', got.shape, want.shape)\n"
        "else: print(float(np.max(np.abs(got - want))) if len(want) else 0.0)\n",
        testing::rawBytes(interleaved));
    std::string text = result.out + result.err;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

TEST(VoiceRecorder, RecordsTheInputAsTwentyFourBitStereo)
{
    struct Case {
        const char* name;
        int channels;
        bool nullSecond;
    };
    // Mono and a null second channel must give the same result: the left input on both channels of
    // the file.
    const Case cases[] = {{"stereo", 2, false}, {"mono", 1, false}, {"null second channel", 2, true}};
    testing::ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input in = noise(48000, 7);
        in.channels = c.channels;
        in.nullSecond = c.nullSecond;
        const std::string path = folder.file(std::string(c.name) + ".wav").getPath();
        VoiceRecorder recorder;
        // The rate goes into the file's header without any resampling: the 48000 frames pushed are
        // 48000 frames in the file, though it is marked 44100.
        ASSERT_EQ(recorder.start(path, 44100.0), "");
        EXPECT_TRUE(recorder.isRecording());
        in.pushInto(recorder, kBlock, true);
        // Among 48000 values spread evenly up to 0.99, a peak above 0.5 is as good as certain. It
        // is read while the recording still runs.
        EXPECT_GT(recorder.inputPeak(), 0.5f);
        // Starts out non-empty, so that the check below proves that stop cleared it.
        std::string error = "unset";
        EXPECT_EQ(recorder.stop(&error), 48000u);
        EXPECT_EQ(error, "");
        EXPECT_FALSE(recorder.isRecording());
        const std::vector<float>& right = c.channels == 2 && !c.nullSecond ? in.right : in.left;
        EXPECT_EQ(compareWithFile(path, in.left, right), "0.0");
        EXPECT_EQ(soxi("-b", path), "24");
        EXPECT_EQ(soxi("-c", path), "2");
        EXPECT_EQ(soxi("-r", path), "44100");
    }
}

TEST(VoiceRecorder, AStopKeepsEveryFramePushedBeforeIt)
{
    testing::ScratchFolder folder;
    const std::string path = folder.file("burst.wav").getPath();
    VoiceRecorder recorder;
    ASSERT_EQ(recorder.start(path, 48000.0), "");
    // 307200 frames, 6.4 seconds of sound, arrive without a pause. What the writer has not yet
    // taken must fit in the ring and be written out by stop, or the counts below fall short.
    const Input in = noise(300 * 1024, 3);
    in.pushInto(recorder, 1024, false);
    EXPECT_EQ(recorder.stop(), 300u * 1024u);
    EXPECT_EQ(soxi("-s", path), std::to_string(300 * 1024));

    // Started again: a new file, counted from nothing.
    const std::string second = folder.file("again.wav").getPath();
    ASSERT_EQ(recorder.start(second, 48000.0), "");
    in.pushInto(recorder, 1024, false);
    EXPECT_EQ(recorder.stop(), 300u * 1024u);
    EXPECT_EQ(recorder.stop(), 300u * 1024u) << "a second stop changes nothing";
}

TEST(VoiceRecorder, AFullRingDropsTheNewestInputOnly)
{
    testing::ScratchFolder folder;
    const std::string path = folder.file("held.wav").getPath();
    VoiceRecorder recorder;
    ASSERT_EQ(recorder.start(path, 48000.0), "");
    // With the writer held, nothing leaves the ring, so it fills up at a known point.
    recorder.holdWriterForTesting(true);
    // Every sample tells its frame, exactly in 24 bits.
    Input in;
    // Must be more than kRingFrames, or nothing would be dropped, and less than 8388608, so that
    // the values stay below full scale. Frame 3 holds 3 / 8388608, which is step 3 in the file.
    constexpr int kPushed = 1500000;
    for (int i = 0; i < kPushed; ++i) {
        in.left.push_back(static_cast<float>(i) / 8388608.0f);
        in.right.push_back(-static_cast<float>(i) / 8388608.0f);
    }
    in.pushInto(recorder, 1024, false);
    // The writer is let go before stop, so that it can empty the ring into the file.
    recorder.holdWriterForTesting(false);
    EXPECT_EQ(recorder.stop(), VoiceRecorder::kRingFrames);
    // Keeping the first kRingFrames frames is the claim under test: the oldest input survives and
    // what came after the ring was full is lost.
    in.left.resize(VoiceRecorder::kRingFrames);
    in.right.resize(VoiceRecorder::kRingFrames);
    EXPECT_EQ(compareWithFile(path, in.left, in.right), "0.0");
}

TEST(VoiceRecorder, FailuresToStartLeaveItIdle)
{
    testing::ScratchFolder folder;
    const std::string good = folder.file("take.wav").getPath();
    {
        VoiceRecorder recorder;
        ASSERT_EQ(recorder.start(good, 48000.0), "");
        // A refused second start must not disturb the take that is running, so the path still
        // names the first file.
        EXPECT_EQ(recorder.start(folder.file("other.wav").getPath(), 48000.0), "already recording");
        EXPECT_EQ(recorder.path(), good);
        recorder.stop();
    }
    {
        // The folder cannot be made: a file stands where it would go.
        folder.write("plain", "not a folder");
        VoiceRecorder recorder;
        const std::string error = recorder.start(folder.file("plain/take.wav").getPath(), 48000.0);
        // rfind from position 0 tests for a prefix; the rest of the message is left open.
        EXPECT_EQ(error.rfind("Could not open WAV: ", 0), 0u) << error;
        EXPECT_FALSE(recorder.isRecording());
    }
    {
        VoiceRecorder recorder;
        // Stands in for a system that has no thread to give, where std::thread throws this same
        // error. start must catch it and return its text.
        recorder.setThreadStarterForTesting([](std::function<void()>) -> std::thread {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
        const std::string error = recorder.start(folder.file("refused.wav").getPath(), 48000.0);
        EXPECT_EQ(error, std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what());
        EXPECT_FALSE(recorder.isRecording());
        const float silence[kBlock] = {};
        const float* inputs[1] = {silence};
        // Pushing into a recorder that did not start must do no harm and must not count as
        // recorded.
        recorder.push(inputs, 1, kBlock);
        EXPECT_EQ(recorder.stop(), 0u) << "nothing to join, nothing recorded";
        recorder.setThreadStarterForTesting([](std::function<void()> body) { return std::thread(std::move(body)); });
        EXPECT_EQ(recorder.start(folder.file("refused.wav").getPath(), 48000.0), "") << "and it can start afterwards";
    }
}

TEST(VoiceRecorder, AFullDiskIsAWriteErrorAndCountsNothingLost)
{
    testing::ScratchFolder folder;
    const std::filesystem::path link = folder.path() / "full.wav";
    // On Linux /dev/full can be opened but refuses every write for lack of space, so start
    // succeeds and the error comes out at stop.
    std::filesystem::create_symlink("/dev/full", link);
    VoiceRecorder recorder;
    ASSERT_EQ(recorder.start(link.string(), 48000.0), "");
    noise(100000, 5).pushInto(recorder, 1024, false);
    std::string error;
    EXPECT_LT(recorder.stop(&error), 100000u) << "frames the device refused are not counted";
    EXPECT_EQ(error, "write error");
}

TEST(VoiceRecorder, PushingTakesNoLockAndAllocatesNothing)
{
    testing::ScratchFolder folder;
    VoiceRecorder recorder;
    ASSERT_EQ(recorder.start(folder.file("rt.wav").getPath(), 48000.0), "");
    const Input in = noise(1024, 9);
    const float* inputs[2] = {in.left.data(), in.right.data()};
    {
        // Created after start, which opens the file and starts the thread, and gone before stop,
        // so that it covers the pushes alone.
        testing::RealTimeWatch watch;
        for (int i = 0; i < 200; ++i)
            recorder.push(inputs, 2, 1024);
        EXPECT_EQ(watch.allocations(), 0u);
        // Locks are checked where the watch is able to count them; elsewhere the number would say
        // nothing.
        if (testing::RealTimeWatch::countsLocks()) {
            EXPECT_EQ(watch.locks(), 0u);
        }
    }
    EXPECT_EQ(recorder.stop(), 200u * 1024u);
}

TEST(VoiceRecorder, AProducerAtFullSpeedMeetsTheWriter)
{
    testing::ScratchFolder folder;
    const std::string path = folder.file("fast.wav").getPath();
    VoiceRecorder recorder;
    ASSERT_EQ(recorder.start(path, 48000.0), "");
    const Input in = noise(4096, 11);
    std::thread producer([&] {
        const float* inputs[2] = {in.left.data(), in.right.data()};
        // 8192000 frames, nearly three minutes of sound, are pushed as fast as the thread can go.
        // How many are dropped depends on timing, so the checks below give bounds and not a
        // number.
        for (int i = 0; i < 2000; ++i)
            recorder.push(inputs, 2, 4096);
    });
    // The producer is done before stop is called, so no push runs at the same time as stop.
    producer.join();
    const std::uint64_t written = recorder.stop();
    // The ring starts empty, so its first kRingFrames frames find room even if the writer has not
    // yet run at all.
    EXPECT_GE(written, VoiceRecorder::kRingFrames) << "at least a ringful";
    EXPECT_LE(written, 2000u * 4096u);
    EXPECT_EQ(soxi("-s", path), std::to_string(written));
}

TEST(VoiceRecorder, AVoiceOverOnTheNullDevice)
{
    testing::ScratchFolder folder;
    PlaybackEngine engine(testing::nullDeviceTypes);
    ASSERT_EQ(engine.openAudioDevice(true), "");
    const std::string path = (folder.path() / "Voice-over" / "Sequence 01 Voice 01.wav").string();
    VoiceRecorder recorder;
    ASSERT_EQ(recorder.start(path, engine.sampleRate()), "") << "its folder is made";
    // The tap is set after start and taken away before stop, so the engine's thread pushes while
    // the recorder is recording.
    engine.setRecorderTap(&recorder);
    engine.play(1.0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    engine.setRecorderTap(nullptr);
    engine.stop();
    std::string error;
    const std::uint64_t frames = recorder.stop(&error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(soxi("-s", path), std::to_string(frames));
    EXPECT_EQ(frames % kBlock, 0u) << "whole device blocks";
    // A loaded machine may starve the device's thread; it never makes it run ahead of the clock.
    EXPECT_GE(frames, 48000u);
    // Two seconds should give about 96000 frames; anything from one to three seconds' worth is
    // accepted.
    EXPECT_LE(frames, 48000u * 3);

    MediaPool pool;
    std::string importError;
    const int id = pool.importFile(pelorin::File(path), importError);
    ASSERT_GT(id, 0) << importError;
    // The import returns before the sound is decoded, so the test polls, for at most 20 seconds.
    // If time runs out, the checks below decide.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pool.isDecodingAudio(id) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto audio = pool.audio(id);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->numFrames(), frames);
}

} // namespace
} // namespace lirvo
