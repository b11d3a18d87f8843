#pragma once

// What the timeline's benchmarks share: a WAV file for their sound media, and their track layout.

#include "model/records/Sequence.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace lirvo::bench {

template <typename Sample>
void writeWave(const std::string& path, std::uint32_t samples, Sample sample)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(std::uint16_t(std::int16_t(sample(i))));
}

// Four video and four audio tracks, empty.
inline void fourAndFourTracks(Sequence& s)
{
    s.video.clear();
    s.audio.clear();
    for (int i = 0; i < 4; ++i) {
        s.addTrack(TrackType::video);
        s.addTrack(TrackType::audio);
    }
}

} // namespace lirvo::bench
