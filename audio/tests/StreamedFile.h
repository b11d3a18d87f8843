/*
 * Makes a white-noise WAV with sox and hands it out in two forms, one that reads from the file
 * through an AudioStream and one that holds the decoded samples. The constructor writes the file
 * and decodes it once; each accessor then builds a new AudioData from the same path, frame count
 * and reference.
 */
#pragma once

#include "media/AudioData.h"
#include "media/AudioStream.h"
#include "media/tests/SoundFiles.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lirvo::testing {

// A 48 kHz stereo noise file of `pages` pages, read both as a stream and whole.
struct StreamedFile {
    static constexpr std::uint64_t kPage = AudioStream::pageFrames;

    ScratchFolder folder;
    std::string path;
    Reference whole;
    std::uint64_t frames;

    explicit StreamedFile(int pages) : frames(static_cast<std::uint64_t>(pages) * kPage)
    {
        path = folder.file("long.wav").getPath();
        // sox takes the length in seconds; the six decimals of std::to_string are off by at most
        // half a microsecond, about 0.024 of a frame.
        const auto made = runProcess({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth",
                                     std::to_string(static_cast<double>(frames) / 48000.0),
                                     "whitenoise", "vol", "0.5"});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        whole = soundfileReference(folder, path);
    }

    std::shared_ptr<AudioData> streamed() const
    {
        auto a = std::make_shared<AudioData>();
        a->sampleRate = 48000;
        a->stream = std::make_shared<AudioStream>(path, frames, 2);
        return a;
    }
    std::shared_ptr<AudioData> inMemory() const
    {
        auto a = std::make_shared<AudioData>();
        a->sampleRate = 48000;
        a->left = whole.left;
        a->right = whole.right;
        return a;
    }
};

} // namespace lirvo::testing
