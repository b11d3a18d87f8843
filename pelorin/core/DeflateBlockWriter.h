#pragma once

#include "pelorin/platform/core/OutputStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

// Collects one deflate block of literals and matches with the input bytes it covers, then writes it as
// whichever of a dynamic-Huffman, fixed-Huffman or stored block is smallest. It also owns the bit writer
// and the output bytes of the whole stream, which the encoder empties into its stream.
class DeflateBlockWriter {
public:
    // Literal/length symbols 0..285 and distance codes 0..29 (RFC 1951, 3.2.5).
    static constexpr int kLiteralLengthSymbols = 286;
    static constexpr int kDistanceCodes = 30;

    DeflateBlockWriter();

    void addLiteral(std::uint8_t byte);
    // The caller appends the bytes the match repeats with addBlockBytes.
    void addMatch(int length, int distance);
    void addBlockBytes(const std::uint8_t* bytes, std::size_t count);
    // Input for a stored-only block: bytes without symbols.
    void addStoredBytes(const std::uint8_t* bytes, std::size_t count) { addBlockBytes(bytes, count); }

    std::size_t symbolCount() const { return symbols_.size(); }
    std::size_t blockByteCount() const { return blockBytes_.size(); }

    // Encodes and clears the current block; moves the output to `out` once it holds 64 KiB or more.
    // False when that stream write failed.
    bool writeBlock(bool final, bool storedOnly, OutputStream& out);
    void writeStoredBlocks(bool final);
    // Pads the pending bits with zeros up to the next byte boundary.
    void finishBits();

    // The finished output bytes; the encoder adds its header and trailer here too.
    std::vector<std::uint8_t>& output() { return output_; }
    // Writes the output to `out` and empties it (whether or not the write succeeded).
    bool flushOutput(OutputStream& out);

private:
    struct Symbol {
        std::uint16_t value;    // the literal byte, or the match length
        std::uint16_t distance; // 0 for a literal
    };

    void putBits(std::uint32_t value, int count)
    {
        bitBuffer_ |= static_cast<std::uint64_t>(value) << bitCount_;
        bitCount_ += count;
        if (bitCount_ >= 32)
            drainBits();
    }
    void drainBits();
    void writeBlockOfSymbols(bool final);
    void clearBlock();

    std::vector<Symbol> symbols_;
    std::vector<std::uint8_t> blockBytes_;
    std::array<std::uint32_t, kLiteralLengthSymbols> literalCounts_{};
    std::array<std::uint32_t, kDistanceCodes> distanceCounts_{};
    // Pending output bits, the oldest in the least significant position. Whole bytes are moved out in
    // groups, so the count may reach 31 between calls; every block and finishBits ends with it below 8.
    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
    std::vector<std::uint8_t> output_;
};

// Length-limited Huffman code lengths for `n` symbols with the given counts (0 for unused symbols).
void buildCodeLengths(const std::uint32_t* counts, int n, int limit, std::uint8_t* lengths);

// The canonical codes of RFC 1951 (3.2.2) for these lengths, bit-reversed for an LSB-first bit writer.
void assignCanonicalCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes);

} // namespace pelorin
