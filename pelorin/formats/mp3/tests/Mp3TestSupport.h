/*
 * Runs command-line tools, moves whole files in and out of memory, and brings decoded audio into
 * one form that can be compared: interleaved floats. Samples from our reader pass through
 * readRange, and readAll strings such ranges together; referenceDecode gets the same layout from
 * mpg123. firstDifference then compares the two bit by bit. A reader keeps its decoding position
 * between calls, so the order of reads on one reader is part of what a test exercises.
 */
#pragma once

#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/mp3/Mp3Reader.h"

#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace pelorin::mp3test {

// The fatal assertion leaves only this function. A caller continues after a failed command, though
// the test is already marked as failed.
inline void run(const std::vector<std::string>& argv)
{
    const auto result = lirvo::testing::runProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << argv[0] << " " << argv.back() << ": " << result.err;
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // An unreadable path gives an empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What the reference decoder gives with its own gapless trimming: interleaved floats.
inline std::vector<float> referenceDecode(const std::string& path)
{
    // f32 asks for 32-bit floats and -s sends them to standard output without a WAV header, so the
    // output bytes can be copied straight into the vector.
    const auto result = lirvo::testing::runProcess({"mpg123", "-q", "--gapless", "-e", "f32", "-s", path});
    std::vector<float> samples(result.out.size() / sizeof(float));
    std::memcpy(samples.data(), result.out.data(), samples.size() * sizeof(float));
    return samples;
}

inline std::unique_ptr<AudioFormatReader> openFile(const std::string& path)
{
    AudioFormatManager manager;
    manager.addDefaultFormats();
    auto result = manager.openReader(path);
    // A fatal assertion needs a void function, so failure is recorded here and a null pointer
    // returned; callers assert on that.
    EXPECT_TRUE(result.ok()) << path << ": " << result.error();
    return result.ok() ? result.take() : nullptr;
}

// Frames [start, start + count), interleaved; the reader may deliver fewer at the end.
inline std::vector<float> readRange(AudioFormatReader& reader, std::int64_t start, std::int64_t count)
{
    const auto channels = std::size_t(reader.numChannels);
    // One block holds the channels one after another, each count samples long.
    std::vector<float> planar(std::size_t(count) * channels);
    std::vector<float*> pointers(channels);
    for (std::size_t c = 0; c < channels; ++c)
        pointers[c] = planar.data() + c * std::size_t(count);
    const auto got = reader.readFloat(pointers.data(), start, count);
    // Sized by what was delivered, so a range past the end gives an empty vector.
    std::vector<float> out(std::size_t(got) * channels);
    for (std::int64_t i = 0; i < got; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            out[std::size_t(i) * channels + c] = pointers[c][i];
    return out;
}

inline std::vector<float> readAll(AudioFormatReader& reader)
{
    std::vector<float> all;
    for (std::int64_t at = 0;;) {
        // 10007 is not a multiple of 1152, so the pieces begin at changing places within the MPEG
        // frames.
        const auto piece = readRange(reader, at, 10007);
        if (piece.empty())
            break;
        all.insert(all.end(), piece.begin(), piece.end());
        at += std::int64_t(piece.size()) / reader.numChannels;
    }
    return all;
}

// Index of the first sample that differs in its bits, or -1.
inline std::int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return std::int64_t(i);
    // If one is a prefix of the other, the shorter length is the answer: sizes 4 and 6 give 4.
    return a.size() == b.size() ? -1 : std::int64_t(n);
}

// A thousand random ranges of up to 5,000 frames, each equal to its slice of the sequential pass `all`.
// Every other one starts in the last 20,000 frames, where seeking meets the trimmed end.
inline void expectRandomRangesEqual(AudioFormatReader& reader, const std::vector<float>& all, std::uint32_t seed)
{
    const std::int64_t length = reader.lengthInFrames;
    const auto channels = std::int64_t(reader.numChannels);
    ASSERT_EQ(std::int64_t(all.size()), length * channels);
    std::mt19937 random(seed);
    for (int i = 0; i < 1000; ++i) {
        // With 264600 frames, odd rounds start at 244600 or later.
        const std::int64_t lowest = i % 2 == 0 ? 0 : std::max<std::int64_t>(0, length - 20000);
        const std::int64_t start = std::uniform_int_distribution<std::int64_t>(lowest, length - 1)(random);
        const std::int64_t count = std::uniform_int_distribution<std::int64_t>(1, 5000)(random);
        const auto range = readRange(reader, start, count);
        // A start 100 frames before the end with a count of 5000 must deliver exactly 100.
        const auto expected = std::min(count, length - start);
        ASSERT_EQ(std::int64_t(range.size()), expected * channels) << start;
        const std::vector<float> slice(all.begin() + start * channels, all.begin() + (start + expected) * channels);
        ASSERT_EQ(firstDifference(range, slice), -1) << "at " << start << " count " << count;
    }
}

} // namespace pelorin::mp3test
