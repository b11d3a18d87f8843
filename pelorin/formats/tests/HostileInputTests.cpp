// Damaged and hostile files: no crash, the readers' own texts, and no buffer sized beyond the file.

#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/aiff/AiffWriter.h"
#include "pelorin/formats/ogg/OggPages.h"
#include "pelorin/formats/ogg/OggVorbisWriter.h"
#include "pelorin/formats/wav/WavWriter.h"

#include "pelorin/formats/ogg/tests/HostileOggFiles.h"
#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

namespace {
// The largest single allocation since the last reset: the hostile files must not make it grow with the
// sizes they claim.
std::atomic<std::size_t> largestAllocation{0};
} // namespace

void* operator new(std::size_t size)
{
    std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// The compiler cannot see that these pair with the replacement above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace pelorin;

namespace {

AudioMetadata richMetadata()
{
    AudioMetadata m;
    m.set("title", "A title");
    m.set("comment", "odd");
    m.set("description", "broadcast");
    m.loops.push_back({10, 90, 0, 0, 0});
    m.cues.push_back({1, 20, "label"});
    m.instrument = AudioMetadata::Instrument{};
    m.wavetableCycle = 64;
    return m;
}

template <typename Writer>
std::vector<std::uint8_t> written(int channels, int bits, bool isFloat)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    {
        Writer writer(std::make_unique<testfiles::MemoryOutput>(bytes),
                      AudioWriterOptions{44100, channels, bits, isFloat, -1, richMetadata()});
        std::vector<float> block(101, 0.5f);
        std::vector<const float*> pointers(std::size_t(channels), block.data());
        EXPECT_TRUE(writer.write(pointers.data(), 101));
    }
    return *bytes;
}

// Opens and reads everything; answers the error text, or "" when it opened.
std::string openAndRead(const AudioFormatManager& manager, std::vector<std::uint8_t> file, const char* hint)
{
    auto r = manager.openReader(testfiles::inputOf(std::move(file)), hint);
    if (!r.ok())
        return r.error();
    auto& reader = *r.value();
    std::vector<float> a(4096), b(4096);
    float* channels[] = {a.data(), b.data()};
    const std::int64_t frames = std::min<std::int64_t>(reader.lengthInFrames, 200000);
    for (std::int64_t start = 0; start < frames; start += 4096)
        reader.read(channels, 2, start, 4096);
    std::vector<std::int32_t> ints(64);
    std::vector<std::int32_t*> intPointers(std::size_t(reader.numChannels), ints.data());
    reader.readInt(intPointers.data(), 0, 1);
    return {};
}

bool isReaderText(const std::string& error)
{
    return error.rfind("WAV: ", 0) == 0 || error.rfind("AIFF: ", 0) == 0 || error.rfind("Ogg: ", 0) == 0
           || error.rfind("Vorbis: ", 0) == 0 || error.rfind("Vorbis setup: ", 0) == 0 || error == "unrecognised audio format";
}

struct Sample {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* hint;
};

std::vector<Sample> samples()
{
    return {
        {"wav 16 stereo", written<WavWriter>(2, 16, false), ".wav"},
        {"wav 24 six", written<WavWriter>(6, 24, false), ".wav"},
        {"wav float", written<WavWriter>(1, 32, true), ".wav"},
        {"aiff 16", written<AiffWriter>(2, 16, false), ".aif"},
        {"aifc float", written<AiffWriter>(1, 64, true), ".aif"},
        {"ogg vorbis stereo", written<OggVorbisWriter>(2, 0, true), ".ogg"},
    };
}

TEST(HostileInput, FilesCutAtEveryByte)
{
    AudioFormatManager manager;
    manager.addDefaultFormats();
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        for (std::size_t n = 0; n <= s.file.size(); ++n) {
            const std::vector<std::uint8_t> cut(s.file.begin(), s.file.begin() + std::ptrdiff_t(n));
            const std::string error = openAndRead(manager, cut, s.hint);
            ASSERT_TRUE(error.empty() || isReaderText(error)) << n << ": " << error;
        }
    }
}

TEST(HostileInput, HugeSizesAndChannelCounts)
{
    AudioFormatManager manager;
    manager.addDefaultFormats();
    for (auto s : samples()) {
        SCOPED_TRACE(s.name);
        // Every chunk size (and the container size) set to 0xFFFFFFFF, one at a time.
        for (std::size_t at = 4; at + 4 <= s.file.size(); at += 2) {
            auto file = s.file;
            if (!std::isalpha(file[at - 4]) && file[at - 4] != ' ' && file[at - 4] != '(')
                continue;
            std::fill_n(file.begin() + std::ptrdiff_t(at), 4, 0xFF);
            largestAllocation = 0;
            const std::string error = openAndRead(manager, file, s.hint);
            ASSERT_TRUE(error.empty() || isReaderText(error)) << at << ": " << error;
        }
    }

    const auto wide = written<WavWriter>(1024, 64, true);
    EXPECT_EQ(openAndRead(manager, wide, ".wav"), "");
    auto tooWide = wide;
    tooWide[58] = 0x01; // 1,025 channels
    tooWide[59] = 0x04;
    EXPECT_EQ(openAndRead(manager, tooWide, ".wav"), "WAV: invalid format");
}

TEST(HostileInput, ClaimedSizesNeverSizeABuffer)
{
    AudioFormatManager manager;
    manager.addDefaultFormats();
    // A metadata chunk claiming just under 64 MiB (WAV) or 16 MiB (AIFF) in a file of a few hundred bytes.
    for (auto s : samples()) {
        SCOPED_TRACE(s.name);
        // Ogg has no such chunks: its claimed sizes are the lacing values and the setup's codebooks, below.
        if (s.hint == std::string(".ogg"))
            continue;
        auto file = s.file;
        const bool wav = s.hint == std::string(".wav");
        const std::uint32_t claimed = wav ? 0x3FFFFF0u : 0xFFFFF0u;
        const std::string marker = wav ? "LIST" : "MARK";
        const auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end()) - file.begin();
        ASSERT_LT(std::size_t(at), file.size());
        for (int i = 0; i < 4; ++i)
            file[std::size_t(at) + 4 + std::size_t(i)] = std::uint8_t(wav ? claimed >> (8 * i) : claimed >> (24 - 8 * i));
        largestAllocation = 0;
        auto r = manager.openReader(testfiles::inputOf(file), s.hint);
        EXPECT_LT(largestAllocation.load(), 1u << 20) << (r.ok() ? "opened" : r.error());
    }
}

TEST(HostileInput, FixedSeedByteMutations)
{
    AudioFormatManager manager;
    manager.addDefaultFormats();
    std::mt19937 random(20261226);
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        for (int round = 0; round < 1500; ++round) {
            auto file = s.file;
            const int changes = 1 + int(random() % 8);
            for (int c = 0; c < changes; ++c) {
                const std::size_t at = random() % file.size();
                file[at] = random() % 4 == 0 ? 0xFF : std::uint8_t(random());
            }
            const std::string error = openAndRead(manager, file, s.hint);
            ASSERT_TRUE(error.empty() || isReaderText(error)) << round << ": " << error;
        }
    }
}

TEST(HostileInput, MutatedOggPagesWithMatchingChecksums)
{
    // The mutations above mostly stop at the page checksum; here the checksums are made right again, so the
    // damage reaches the headers, codebooks, floors and residues.
    AudioFormatManager manager;
    manager.addDefaultFormats();
    const auto original = written<OggVorbisWriter>(2, 0, true);
    std::mt19937 random(20261227);
    largestAllocation = 0;
    for (int round = 0; round < 3000; ++round) {
        auto file = original;
        const int changes = 1 + int(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = random() % file.size();
            file[at] = random() % 2 == 0 ? std::uint8_t(file[at] ^ (1u << (random() % 8))) : std::uint8_t(random());
        }
        oggtest::rechecksumPages(file);
        const std::string error = openAndRead(manager, file, ".ogg");
        ASSERT_TRUE(error.empty() || isReaderText(error)) << round << ": " << error;
    }
    // The setup's budget of expanded codebook values is the most any of them may hold.
    EXPECT_LT(largestAllocation.load(), std::size_t(128) << 20);
}

TEST(HostileInput, VorbisSetupDeclaringHugeCodebooks)
{
    // A real file whose setup header is replaced by one declaring 256 huge codebooks.
    const auto file = written<OggVorbisWriter>(1, 0, true);
    testfiles::MemoryInput in(file);
    OggPage first;
    OggPage second;
    ASSERT_TRUE(readOggPage(in, first));
    ASSERT_TRUE(readOggPage(in, second));
    const auto setup = oggtest::hugeCodebookSetup();
    // The comment packet as it was, then the new setup packet.
    std::size_t commentSize = 0;
    while (second.lacing[commentSize] == 255)
        ++commentSize;
    commentSize = commentSize * 255 + second.lacing[commentSize];
    std::vector<std::uint8_t> body(second.body.begin(), second.body.begin() + std::ptrdiff_t(commentSize));
    body.insert(body.end(), setup.begin(), setup.end());
    std::vector<std::uint8_t> lacing(commentSize / 255, 255);
    lacing.push_back(std::uint8_t(commentSize % 255));
    lacing.insert(lacing.end(), setup.size() / 255, 255);
    lacing.push_back(std::uint8_t(setup.size() % 255));
    auto hostile = std::vector<std::uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(first.size));
    const auto page = buildOggPage(0, 0, second.serial, 1, lacing, body.data(), body.size());
    hostile.insert(hostile.end(), page.begin(), page.end());

    AudioFormatManager manager;
    manager.addDefaultFormats();
    largestAllocation = 0;
    EXPECT_EQ(openAndRead(manager, hostile, ".ogg"), "Vorbis setup: bad codebook");
    // One book of that size is allowed; its code tables are the largest thing held.
    EXPECT_LT(largestAllocation.load(), std::size_t(128) << 20);
}

} // namespace

