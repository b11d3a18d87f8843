/*
 * Turns input bytes into a raw, zlib or gzip deflate stream. write copies input into a sliding
 * window and parses it only when the window is full, so the caller's splits do not affect the
 * matches; finish parses the rest, ends the last block and adds the checksum trailer. The parse
 * looks up earlier positions through hash heads and chains and hands literals and matches to the
 * block writer, whose output buffer also takes the header and trailer. A failed stream write sets
 * failed_, which nothing resets, so write then refuses further input.
 */
#include "pelorin/core/DeflateEncoder.h"

#include "pelorin/core/Checksums.h"
#include "pelorin/core/DeflateTables.h"
#include "pelorin/core/MemoryOutputStream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace pelorin {

namespace {

// 64 KiB of window that slides by 32 KiB: deflate reaches 32 KiB back, and the other half is room to
// fill before the next slide.
constexpr std::size_t kWindowSize = 65536;
constexpr std::size_t kSlide = 32768;
using deflate::kMaxDistance;

// 15-bit hash of three bytes; the chain table is indexed by the window position's low 15 bits.
constexpr std::size_t kHashSize = 32768;
constexpr std::size_t kChainMask = 0x7FFF;

using deflate::equalBytes;
using deflate::kMaxMatch;
using deflate::kMinMatch;

// A parse that does not flush stops this far from the end of the window: the longest match plus the
// three bytes of a hash, plus one for the lazy step, so that a match never depends on input not yet seen.
constexpr std::size_t kLookahead = 262;

// A block ends after this many symbols (the writer reserves 16384) or this many input bytes.
constexpr std::size_t kMaxBlockSymbols = 16382;
constexpr std::size_t kMaxBlockBytes = 1048576;

// A stored block carries at most 65535 bytes.
constexpr std::size_t kMaxStoredBlock = 65535;

// Output leaves the encoder in pieces of at least this many bytes.
constexpr std::size_t kOutputFlushSize = 65536;

// maxChain bounds how many earlier positions one search visits, niceLength is the match length
// that ends a search at once, and maxLazy is the pending match length from which the lazy parse
// stops looking for a better one. The greedy levels do not use maxLazy.
struct LevelParameters {
    int maxChain;
    int niceLength;
    int maxLazy;
};

constexpr std::array<LevelParameters, 10> kLevels = {{
    {0, 0, 0},
    {4, 8, 0},
    {8, 16, 0},
    {16, 32, 0},
    {16, 16, 4},
    {32, 32, 16},
    {64, 128, 16},
    {128, 128, 32},
    {256, 258, 128},
    {4096, 258, 258},
}};

// The lazy parse starts at this level.
constexpr int kFirstLazyLevel = 4;

int clampLevel(int level)
{
    if (level < 0)
        return 6;
    return std::min(level, 9);
}

DeflateFormat normaliseFormat(int format)
{
    if (format == 3)
        return DeflateFormat::zlib;
    return format == 1 || format == 2 ? static_cast<DeflateFormat>(format) : DeflateFormat::raw;
}

// The two zlib header bytes, read as one big-endian number, must be a multiple of 31, so these
// values fit only after 0x78: 0x789C is 30876, or 31 * 996. The top two bits give the level class,
// 0 to 3.
std::uint8_t zlibFlags(int level)
{
    if (level <= 1)
        return 0x01;
    if (level <= 5)
        return 0x5E;
    if (level == 6)
        return 0x9C;
    return 0xDA;
}

// gzip's XFL: 2 for the slowest compression, 4 for the fastest.
std::uint8_t gzipExtraFlags(int level)
{
    if (level == 9)
        return 2;
    return level <= 1 ? 4 : 0;
}

} // namespace

// Members are initialised in declaration order, so level_ must stay declared before the members
// that index kLevels with it; clampLevel keeps that index within 0 to 9.
DeflateEncoder::DeflateEncoder(OutputStream& out, int level, int format)
    : out_(out),
      level_(clampLevel(level)),
      format_(normaliseFormat(format)),
      window_(kWindowSize),
      head_(kHashSize, 0),
      previous_(kHashSize, 0),
      maxChain_(kLevels[static_cast<std::size_t>(level_)].maxChain),
      niceLength_(kLevels[static_cast<std::size_t>(level_)].niceLength),
      maxLazy_(kLevels[static_cast<std::size_t>(level_)].maxLazy),
      lazy_(level_ >= kFirstLazyLevel)
{
}

DeflateEncoder::~DeflateEncoder()
{
    finish();
}

void DeflateEncoder::writeHeader()
{
    if (headerWritten_)
        return;
    headerWritten_ = true;
    std::vector<std::uint8_t>& output = blocks_.output();
    if (format_ == DeflateFormat::zlib) {
        output.push_back(0x78);
        output.push_back(zlibFlags(level_));
    } else if (format_ == DeflateFormat::gzip) {
        // Magic, deflate, no flags, no modification time, XFL, OS unknown.
        const std::uint8_t header[10] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, gzipExtraFlags(level_), 0xFF};
        output.insert(output.end(), header, header + 10);
    }
}

bool DeflateEncoder::write(const void* data, std::size_t count)
{
    if (finished_ || failed_)
        return false;
    writeHeader();
    if (format_ == DeflateFormat::gzip)
        crc_ = ~crc32Update(~crc_, data, count);
    else if (format_ == DeflateFormat::zlib)
        adler_ = adler32Update(adler_, data, count);
    totalInput_ += count;

    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const std::size_t n = std::min(count, kWindowSize - fill_);
        std::memcpy(window_.data() + fill_, bytes, n);
        fill_ += n;
        bytes += n;
        count -= n;
        if (fill_ == kWindowSize) {
            // A full window is parsed to 65274 or slightly past it, so the slide leaves position_
            // at 32506 or more and the byte before it, which the lazy parse may still owe, stays
            // in the window.
            parse(false);
            if (position_ >= kSlide)
                slideWindow();
        }
    }
    flushOutputIfLarge();
    return !failed_;
}

bool DeflateEncoder::finish()
{
    if (finished_)
        return !failed_;
    finished_ = true;
    // An input without any write call still gets its header here.
    writeHeader();
    parse(true);
    writeBlock(true);
    // The trailer starts on a byte boundary, so the pending bits must be out before its bytes are
    // appended.
    blocks_.finishBits();
    std::vector<std::uint8_t>& output = blocks_.output();
    if (format_ == DeflateFormat::zlib) {
        for (int shift = 24; shift >= 0; shift -= 8)
            output.push_back(static_cast<std::uint8_t>(adler_ >> shift));
    } else if (format_ == DeflateFormat::gzip) {
        // gzip stores the input size modulo 2^32, low byte first, while the zlib checksum above
        // goes high byte first.
        const auto size = static_cast<std::uint32_t>(totalInput_);
        for (int shift = 0; shift < 32; shift += 8)
            output.push_back(static_cast<std::uint8_t>(crc_ >> shift));
        for (int shift = 0; shift < 32; shift += 8)
            output.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    if (!output.empty() && !blocks_.flushOutput(out_))
        failed_ = true;
    out_.flush();
    return !failed_;
}

void DeflateEncoder::flushOutputIfLarge()
{
    if (blocks_.output().size() >= kOutputFlushSize && !blocks_.flushOutput(out_))
        failed_ = true;
}

void DeflateEncoder::writeBlock(bool final)
{
    if (!blocks_.writeBlock(final, level_ == 0, out_))
        failed_ = true;
}

// Table entries are positions plus one, with 0 for none. Entry 32769 (position 32768) becomes 1,
// while 32768 (position 32767) has left the window and becomes 0. The slide equals the chain
// table's size, so each position keeps its slot.
void DeflateEncoder::slideWindow()
{
    std::memmove(window_.data(), window_.data() + kSlide, fill_ - kSlide);
    fill_ -= kSlide;
    position_ -= kSlide;
    constexpr auto slide = static_cast<std::int32_t>(kSlide);
    for (std::int32_t& v : head_)
        v = v > slide ? v - slide : 0;
    for (std::int32_t& v : previous_)
        v = v > slide ? v - slide : 0;
}

void DeflateEncoder::parseStored()
{
    while (position_ < fill_) {
        // A full window of 65536 bytes completes one block and leaves one byte in the next. The
        // room left is never 0 here, because a full block is written at once.
        const std::size_t n = std::min(kMaxStoredBlock - blocks_.blockByteCount(), fill_ - position_);
        blocks_.addStoredBytes(window_.data() + position_, n);
        position_ += n;
        if (blocks_.blockByteCount() == kMaxStoredBlock)
            writeBlock(false);
    }
}

void DeflateEncoder::parse(bool flush)
{
    if (level_ == 0) {
        parseStored();
        return;
    }
    const std::size_t limit = flush ? fill_ : (fill_ < kLookahead ? 0 : fill_ - kLookahead);
    while (position_ < limit) {
        if (lazy_)
            lazyStep();
        else
            greedyStep();
        endBlockIfFull();
    }
    // The last byte can only be a literal: a pending match of three bytes would reach past the end
    // of the input, so the loop has already written any real one.
    if (flush && matchAvailable_) {
        blocks_.addLiteral(window_[position_ - 1]);
        matchAvailable_ = false;
        previousLength_ = 0;
    }
}

void DeflateEncoder::endBlockIfFull()
{
    if (blocks_.symbolCount() > kMaxBlockSymbols || blocks_.blockByteCount() >= kMaxBlockBytes)
        writeBlock(false);
}

// Puts p at the head of its hash chain. The last two positions of the input have no three bytes to
// hash and are left out.
void DeflateEncoder::insert(std::size_t p)
{
    if (p + 2 >= fill_)
        return;
    const std::uint8_t* w = window_.data() + p;
    const std::size_t hash = ((static_cast<std::size_t>(w[0]) & 0x1F) << 10) ^ (static_cast<std::size_t>(w[1]) << 5) ^ w[2];
    previous_[p & kChainMask] = head_[hash];
    head_[hash] = static_cast<std::int32_t>(p + 1);
}

// Walks the chain from the newest position to the oldest and takes only strictly longer matches,
// so the nearest of equal length wins, which tends to cost fewer distance bits. `distance` is left
// alone when nothing is found.
int DeflateEncoder::findMatch(std::size_t p, int& distance) const
{
    if (p + kMinMatch > fill_)
        return 0;
    const std::uint8_t* w = window_.data();
    const std::size_t hash = ((static_cast<std::size_t>(w[p]) & 0x1F) << 10) ^ (static_cast<std::size_t>(w[p + 1]) << 5) ^ w[p + 2];
    std::int32_t n = head_[hash];
    const int max = static_cast<int>(std::min<std::size_t>(fill_ - p, kMaxMatch));
    int best = 2;
    int chain = maxChain_;
    const std::uint8_t* here = w + p;
    while (n != 0 && chain > 0) {
        const auto c = static_cast<std::size_t>(n - 1);
        if (c >= p || p - c > kMaxDistance)
            break;
        const std::uint8_t* there = w + c;
        // A longer match must also agree at index `best`, so that byte is tested first to reject
        // most candidates cheaply. It stays in range because the loop ends once best reaches max.
        if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
            const int length = equalBytes(there, here, 2, max);
            if (length > best) {
                distance = static_cast<int>(p - c);
                if (length >= niceLength_) {
                    best = length;
                    break;
                }
                best = length;
                if (best == max)
                    break;
            }
        }
        --chain;
        n = previous_[c & kChainMask];
    }
    return best >= kMinMatch ? best : 0;
}

void DeflateEncoder::greedyStep()
{
    const std::size_t p = position_;
    int distance = 0;
    const int length = findMatch(p, distance);
    // Must follow findMatch: inserted first, p would head its own chain and end the search at
    // once, and it would overwrite the slot of the position 32768 back.
    insert(p);
    if (length < kMinMatch) {
        blocks_.addLiteral(window_[p]);
        position_ = p + 1;
        return;
    }
    blocks_.addMatch(length, distance);
    blocks_.addBlockBytes(window_.data() + p, static_cast<std::size_t>(length));
    for (std::size_t q = p + 1; q < p + static_cast<std::size_t>(length); ++q)
        insert(q);
    position_ = p + static_cast<std::size_t>(length);
}

// Decides about the byte before p, whose match, if any, is pending in previousLength_. That match
// is written unless p starts a longer one; otherwise the earlier byte becomes a literal and p
// becomes the pending one.
void DeflateEncoder::lazyStep()
{
    const std::size_t p = position_;
    int distance = 0;
    int current = 0;
    // A skipped search leaves current at 0, so a pending match of maxLazy_ or more is always taken
    // below.
    if (previousLength_ < maxLazy_)
        current = findMatch(p, distance);
    insert(p);
    if (previousLength_ >= kMinMatch && current <= previousLength_) {
        const auto length = static_cast<std::size_t>(previousLength_);
        blocks_.addMatch(previousLength_, previousDistance_);
        blocks_.addBlockBytes(window_.data() + p - 1, length);
        // The match began at p - 1, and that position and p are already in the chains. With p =
        // 101 and length 5 it covers 100 to 104, so 102 to 104 are added and parsing resumes at
        // 105.
        for (std::size_t q = p + 1; q <= p + length - 2; ++q)
            insert(q);
        position_ = p - 1 + length;
        matchAvailable_ = false;
        previousLength_ = 0;
        return;
    }
    if (matchAvailable_)
        blocks_.addLiteral(window_[p - 1]);
    else
        matchAvailable_ = true;
    previousLength_ = current;
    previousDistance_ = distance;
    position_ = p + 1;
}

std::vector<std::uint8_t> deflateToBytes(std::span<const std::uint8_t> data, int level, int format)
{
    std::vector<std::uint8_t> bytes;
    {
        // Declared before the encoder so that it is destroyed after it: the encoder's destructor
        // calls finish, which holds a reference to this stream.
        MemoryOutputStream stream(bytes, false);
        DeflateEncoder encoder(stream, level, format);
        encoder.write(data.data(), data.size());
        encoder.finish();
    }
    return bytes;
}

} // namespace pelorin
