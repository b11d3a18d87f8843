#pragma once

#include "media/MediaPool.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Sound files for the synchronisation tests: one spoken "scene" (espeak-ng reading seeded nonsense words)
// recorded by two devices: the reference at 48 kHz with pink noise, the other at 44.1 kHz, high-passed,
// 5 dB down and with white noise, each starting at its own point of the scene.
namespace lirvo::testing {

inline bool run(const std::vector<std::string>& argv)
{
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << argv.front() << ": " << result.err;
    return result.exitCode == 0;
}

inline std::string number(double value) { return std::to_string(value); }

class SoundScenes {
public:
    // A scene of about `words` seeded nonsense words, as a 22.05 kHz WAV.
    std::string scene(const std::string& name, int words, unsigned seed) const
    {
        static const char* syllables[] = {"ka", "lo", "mi", "ne", "tu", "ra", "shi", "po", "da", "ve",
                                          "zu", "gor", "fen", "bal", "tik", "mor", "sa", "bre"};
        std::mt19937 random(seed);
        std::string text;
        for (int i = 0; i < words; ++i) {
            const int parts = 1 + static_cast<int>(random() % 3);
            for (int p = 0; p < parts; ++p)
                text += syllables[random() % (sizeof syllables / sizeof *syllables)];
            text += random() % 5 == 0 ? ". " : " ";
        }
        const std::string path = (folder.path() / (name + ".wav")).string();
        folder.write(name + ".txt", text);
        run({"espeak-ng", "-w", path, "-f", (folder.path() / (name + ".txt")).string()});
        return path;
    }

    // The scene as the reference device hears it: `lead` seconds of room before it, `length` seconds in
    // all.
    std::string referenceDevice(const std::string& scene, const std::string& name, double lead, double length) const
    {
        const std::string voice = file(name + "-voice.wav"), noise = file(name + "-noise.wav"), out = file(name + ".wav");
        run({"sox", scene, "-r", "48000", "-c", "1", "-b", "16", voice, "pad", number(lead), "0", "trim", "0", number(length)});
        run({"sox", "-R", "-n", "-r", "48000", "-c", "1", "-b", "16", noise, "synth", number(length), "pinknoise", "vol", "0.02"});
        run({"sox", "-m", voice, noise, out});
        return out;
    }

    std::string otherDevice(const std::string& scene, const std::string& name, double lead, double length) const
    {
        const std::string voice = file(name + "-voice.wav"), noise = file(name + "-noise.wav"), out = file(name + ".wav");
        run({"sox", scene, "-r", "44100", "-c", "2", "-b", "16", voice, "pad", number(lead), "0", "highpass", "300",
             "gain", "-5", "trim", "0", number(length)});
        run({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", noise, "synth", number(length), "whitenoise", "vol", "0.01"});
        run({"sox", "-m", voice, noise, out});
        return out;
    }

    std::string file(const std::string& name) const { return (folder.path() / name).string(); }

    ScratchFolder folder;
};

// A media pool on the real readers, with the message loop run until its sound is decoded.
class DecodedPool {
public:
    DecodedPool()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        pool = std::make_unique<MediaPool>();
    }
    ~DecodedPool()
    {
        pool.reset();
        drain();
    }

    int import(const std::string& path)
    {
        std::string error;
        const int id = pool->importFile(pelorin::File(path), error);
        EXPECT_GT(id, 0) << error;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (id > 0 && pool->isDecodingAudio(id) && std::chrono::steady_clock::now() < end) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        drain();
        EXPECT_TRUE(pool->audio(id)) << path;
        return id;
    }

    static void drain()
    {
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
    }

    std::unique_ptr<MediaPool> pool;
};

} // namespace lirvo::testing
