#pragma once

#include "pelorin/core/DeflateBlockWriter.h"
#include "pelorin/platform/core/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pelorin {

// The framing of a deflate stream (an int at the interface; 3 is taken as zlib, anything else as raw).
enum class DeflateFormat : int { raw = 0, zlib = 1, gzip = 2 };

// A streaming deflate compressor (RFC 1951), bare or framed as zlib (RFC 1950) or gzip (RFC 1952). Matches
// are found through hash chains over a 64 KiB window, greedily at levels 1-3 and with one step of lazy
// evaluation from level 4 up; level 0 writes stored blocks. The output does not depend on how the input
// is split across write calls.
class DeflateEncoder {
public:
    // `out` must outlive the encoder. Levels below 0 become 6, above 9 become 9.
    DeflateEncoder(OutputStream& out, int level, int format);
    DeflateEncoder(OutputStream& out, int level, DeflateFormat format)
        : DeflateEncoder(out, level, static_cast<int>(format))
    {
    }
    // Finishes the stream if finish() was not called.
    ~DeflateEncoder();

    DeflateEncoder(const DeflateEncoder&) = delete;
    DeflateEncoder& operator=(const DeflateEncoder&) = delete;

    // False, taking nothing, once finished or failed; otherwise false only when a stream write failed.
    bool write(const void* data, std::size_t count);
    // Ends the stream, writes what is pending and flushes the stream; true unless any stream write has
    // failed. A second call writes nothing and gives the same answer.
    bool finish();

private:
    void writeHeader();
    void parse(bool flush);
    void parseStored();
    int findMatch(std::size_t p, int& distance) const;
    void insert(std::size_t p);
    void greedyStep();
    void lazyStep();
    void endBlockIfFull();
    void writeBlock(bool final);
    void slideWindow();
    void flushOutputIfLarge();

    OutputStream& out_;
    int level_;
    DeflateFormat format_;
    bool headerWritten_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::vector<std::uint8_t> window_;
    std::size_t fill_ = 0;
    std::size_t position_ = 0;
    std::vector<std::int32_t> head_;
    std::vector<std::int32_t> previous_;
    int maxChain_;
    int niceLength_;
    int maxLazy_;
    bool lazy_;
    bool matchAvailable_ = false;
    int previousLength_ = 0;
    int previousDistance_ = 0;
    DeflateBlockWriter blocks_;
    std::uint32_t adler_ = 1;
    std::uint32_t crc_ = 0;
    std::uint64_t totalInput_ = 0;
};

// The whole buffer compressed in memory.
std::vector<std::uint8_t> deflateToBytes(std::span<const std::uint8_t> data, int level, int format);
inline std::vector<std::uint8_t> deflateToBytes(std::span<const std::uint8_t> data, int level, DeflateFormat format)
{
    return deflateToBytes(data, level, static_cast<int>(format));
}

} // namespace pelorin
