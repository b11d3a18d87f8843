#pragma once

// Real small media for the paint tests: a still picture and a ±0.5 square wave, written into the
// fixture's scratch folder and imported through the media pool as a user's files would be.

#include "ui/timeline/tests/TimelinePanelFixture.h"

#include "pelorin/imageformats/ImageFileFormat.h"
#include "testsupport/PollUntil.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace lirvo::test {

// 16-bit mono PCM.
inline void writeWav(const std::string& path, const std::vector<float>& samples, int rate)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(std::uint32_t(rate));
    u32(std::uint32_t(rate * 2));
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float s : samples)
        u16(std::uint16_t(std::int16_t(std::lround(s * 32767.0f))));
}

class TimelineSceneTest : public TimelinePanelTest {
protected:
    // Imports the file and waits until its sound (if any) is decoded.
    std::int32_t importAndWait(const pelorin::File& file, bool sound)
    {
        std::string error;
        const int id = editor->mediaPool.importFile(file, error);
        EXPECT_GT(id, 0) << error;
        if (sound)
            lirvo::testing::pollUntil([&] { return editor->mediaPool.audio(id) != nullptr; }, std::chrono::seconds(20));
        drain();
        return id;
    }
    // A 4-second ±0.5 square wave at 48 kHz, 100 samples a period.
    std::int32_t squareWave()
    {
        std::vector<float> samples(48000 * 4);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / 50) % 2 ? -0.5f : 0.5f;
        const std::string path = (folder.path() / "square.wav").string();
        writeWav(path, samples, 48000);
        return importAndWait(pelorin::File(path), true);
    }
    // A 64 x 36 still: a horizontal ramp from blue to orange.
    std::int32_t still()
    {
        pelorin::Image image(pelorin::Image::ARGB, 64, 36);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x)
                image.setPixelAt(x, y, pelorin::Colour::fromRGBA(std::uint8_t(40 + 3 * x), std::uint8_t(80 + y),
                                                                 std::uint8_t(220 - 3 * x), 255));
        const pelorin::File file((folder.path() / "still.png").string());
        EXPECT_TRUE(pelorin::ImageFileFormat::saveFile(image, file));
        return importAndWait(file, false);
    }
};

} // namespace lirvo::test
