/*
 * Helpers for comparing the reader with the flac command-line tool on real files. referenceDecode
 * runs the tool and loads its output, readRange and readSequentially get the same samples from the
 * reader, and firstDifference compares the two. Both sides use interleaved samples,
 * right-justified to the stored depth, so they can be compared directly.
 */
#pragma once

#include "pelorin/core/File.h"
#include "pelorin/core/FileInputStream.h"
#include "pelorin/formats/flac/FlacReader.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::flactest {

inline std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    // A file that cannot be read gives an empty vector, the same as an empty file.
    return File(path).readBytes().value_or(std::vector<std::uint8_t>{});
}

inline bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failed close counts too, because buffered
    // bytes may only reach the disk then.
    return std::fclose(f) == 0 && ok;
}

// Runs a tool and fails the test when it does not succeed.
inline void run(const std::vector<std::string>& argv)
{
    const auto r = lirvo::testing::runProcess(argv);
    // A fatal assertion returns from this function only, so the calling test goes on unless it
    // checks for the failure.
    ASSERT_EQ(r.exitCode, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << r.err;
}

// Interleaved samples of a raw little-endian signed file of `bytesPerSample` bytes per sample.
inline std::vector<std::int32_t> rawSamples(const std::string& path, int bytesPerSample)
{
    const auto bytes = fileBytes(path);
    // Bytes after the last whole sample are dropped by the division.
    std::vector<std::int32_t> out(bytes.size() / std::size_t(bytesPerSample));
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint32_t v = 0;
        for (int b = 0; b < bytesPerSample; ++b)
            v |= std::uint32_t(bytes[i * std::size_t(bytesPerSample) + std::size_t(b)]) << (8 * b);
        const int unused = 32 - 8 * bytesPerSample;
        // Moves the sample's sign bit to bit 31 and back down to extend it: the 24-bit 0xFFFFFF
        // becomes 0xFFFFFF00 and then -1.
        out[i] = std::int32_t(v << unused) >> unused;
    }
    return out;
}

// `flac -d` of a file as interleaved, right-justified samples. Depths other than 8, 16, 24 and 32 come only as
// WAV, left-justified in whole bytes.
inline std::vector<std::int32_t> referenceDecode(const std::string& flacPath, int bitsPerSample)
{
    const bool raw = bitsPerSample % 8 == 0;
    const std::string out = flacPath + (raw ? ".ref.raw" : ".ref.wav");
    std::vector<std::string> argv = {"flac", "-d", "-s", "-f"};
    if (raw)
        argv.insert(argv.end(), {"--force-raw-format", "--endian=little", "--sign=signed"});
    argv.insert(argv.end(), {"-o", out, flacPath});
    lirvo::testing::runProcess(argv);
    const int bytes = (bitsPerSample + 7) / 8;
    if (raw)
        return rawSamples(out, bytes);
    const auto wav = fileBytes(out);
    // Walks the chunks after the 12-byte RIFF header. Odd-sized chunks carry a padding byte: one
    // of 40 bytes at 12 puts the next at 60, one of 41 bytes at 62.
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | std::uint32_t(wav[at + 7]) << 24;
        if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            const std::string body = out + ".data";
            std::FILE* f = std::fopen(body.c_str(), "wb");
            std::fwrite(wav.data() + at + 8, 1, std::min<std::size_t>(size, wav.size() - at - 8), f);
            std::fclose(f);
            auto samples = rawSamples(body, bytes);
            for (auto& v : samples) {
                if (bytes == 1) // 8-bit WAV samples are unsigned
                    v = std::int8_t(std::uint8_t(v) ^ 0x80);
                // Drops the fill bits below the sample: at 12 bits in two bytes the shift is 4, so
                // 0x7FF0 becomes 2047.
                v >>= 8 * bytes - bitsPerSample;
            }
            return samples;
        }
        at += 8 + size + (size % 2);
    }
    return {};
}

// A failed open is reported here but also returns null, so the caller must check before using the
// reader.
inline std::unique_ptr<FlacReader> openFile(const std::string& path)
{
    auto stream = std::make_unique<FileInputStream>(path);
    auto result = openFlacReader(std::move(stream));
    EXPECT_TRUE(result.ok()) << path << ": " << result.error();
    return result.ok() ? result.take() : nullptr;
}

// Frames [start, start + count) through readInt, interleaved and right-justified to the stored depth.
inline std::vector<std::int32_t> readRange(AudioFormatReader& reader, std::int64_t start, std::int64_t count)
{
    const auto channels = std::size_t(reader.numChannels);
    std::vector<std::int32_t> planar(std::size_t(count) * channels);
    std::vector<std::int32_t*> pointers;
    for (std::size_t c = 0; c < channels; ++c)
        pointers.push_back(planar.data() + c * std::size_t(count));
    const std::int64_t got = reader.readInt(pointers.data(), start, count);
    // Callers must ask for a range inside the stream, as a short read fails the test.
    EXPECT_EQ(got, count);
    std::vector<std::int32_t> out(planar.size());
    // readInt gives left-justified samples, so 16-bit audio is shifted down by 16, keeping the
    // sign.
    const int shift = 32 - reader.bitsPerSample;
    for (std::size_t i = 0; i < std::size_t(count); ++i)
        for (std::size_t c = 0; c < channels; ++c)
            out[i * channels + c] = planar[c * std::size_t(count) + i] >> shift;
    return out;
}

// The whole stream read front to back in uneven pieces.
inline std::vector<std::int32_t> readSequentially(AudioFormatReader& reader)
{
    std::vector<std::int32_t> all;
    for (std::int64_t at = 0; at < reader.lengthInFrames;) {
        // An odd piece length makes later pieces start inside frames: 30000 frames are read as
        // 10007, 10007 and 9986.
        const std::int64_t n = std::min<std::int64_t>(10007, reader.lengthInFrames - at);
        const auto piece = readRange(reader, at, n);
        all.insert(all.end(), piece.begin(), piece.end());
        at += n;
    }
    return all;
}

// Index of the first differing sample, or -1.
inline std::int64_t firstDifference(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return std::int64_t(i);
    // When one vector is the start of the other, the shorter length is returned: sizes 5 and 7
    // give 5.
    return a.size() == b.size() ? -1 : std::int64_t(n);
}

} // namespace pelorin::flactest
