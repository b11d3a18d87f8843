/*
 * Supplies in-memory streams and small builders, so format tests need no files on disk. Builders
 * put chunk bodies together, riffFile wraps them in a container, and inputOf turns the bytes into
 * a stream that a reader can own. On the writing side, MemoryOutput puts its bytes in a vector
 * that the test also holds, and can imitate a full disk or a very large file.
 */
#pragma once

#include "pelorin/formats/Bytes.h"
#include "pelorin/platform/core/InputStream.h"
#include "pelorin/platform/core/OutputStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::testfiles {

// A stream over bytes in memory.
class MemoryInput final : public InputStream {
public:
    explicit MemoryInput(std::vector<std::uint8_t> bytes, bool lengthKnown = true)
        : bytes_(std::move(bytes)), lengthKnown_(lengthKnown) {}
    std::int64_t read(void* destination, std::int64_t count) override
    {
        // Reads are cut to what is left, and a negative count becomes 0: with 5 bytes, position 3
        // and a count of 10, the result is 2.
        const auto n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, std::int64_t(bytes_.size()) - position_));
        if (n > 0)
            std::memcpy(destination, bytes_.data() + position_, std::size_t(n));
        position_ += n;
        return n;
    }
    bool setPosition(std::int64_t p) override
    {
        if (p < 0 || p > std::int64_t(bytes_.size()))
            return false;
        position_ = p;
        return true;
    }
    std::int64_t getPosition() override { return position_; }
    // A length of -1 stands for a stream that cannot tell its size; reads and seeks still stop at
    // the real end.
    std::int64_t getLength() override { return lengthKnown_ ? std::int64_t(bytes_.size()) : -1; }

private:
    std::vector<std::uint8_t> bytes_;
    bool lengthKnown_;
    std::int64_t position_ = 0;
};

// Collects written bytes; the vector is shared so a test can look after the writer is gone. Past
// `keepLimit` bytes only the position moves, so a writer can be driven past 4 GiB without the memory.
class MemoryOutput final : public OutputStream {
public:
    explicit MemoryOutput(std::shared_ptr<std::vector<std::uint8_t>> target, std::int64_t keepLimit = INT64_MAX)
        : bytes_(std::move(target)), keepLimit_(keepLimit) {}
    bool write(const void* source, std::int64_t count) override
    {
        // A write over the limit fails whole and stores nothing. With a limit of 10 and the
        // position at 8, two bytes pass and three fail. A negative limit turns the check off.
        if (failAfter_ >= 0 && position_ + count > failAfter_)
            return false;
        const auto* p = static_cast<const std::uint8_t*>(source);
        for (std::int64_t i = 0; i < count; ++i, ++position_) {
            // With a keepLimit of 4, position 2 and five bytes to write, two are stored and the
            // position then jumps by the remaining three to 7.
            if (position_ >= keepLimit_) {
                position_ += count - i;
                break;
            }
            if (position_ >= std::int64_t(bytes_->size()))
                bytes_->resize(std::size_t(position_) + 1);
            (*bytes_)[std::size_t(position_)] = p[i];
        }
        // The furthest position is tracked apart from the vector, whose size stops at keepLimit.
        // Seeking back to patch a header leaves it unchanged, so the writer can return to the end
        // afterwards.
        end_ = std::max(end_, position_);
        return true;
    }
    bool setPosition(std::int64_t p) override
    {
        if (p < 0 || p > end_)
            return false;
        position_ = p;
        return true;
    }
    std::int64_t getPosition() override { return position_; }
    bool flush() override { return true; }
    // Writes that would pass this many bytes fail.
    void failAfter(std::int64_t bytes) { failAfter_ = bytes; }

private:
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
    std::int64_t keepLimit_;
    std::int64_t position_ = 0;
    std::int64_t end_ = 0;
    std::int64_t failAfter_ = -1;
};

inline std::unique_ptr<InputStream> inputOf(std::vector<std::uint8_t> bytes, bool lengthKnown = true)
{
    return std::make_unique<MemoryInput>(std::move(bytes), lengthKnown);
}

// Builds test files chunk by chunk.
struct FileBuilder {
    formats::ByteBuilder b;
    // Each call returns the builder itself, so fields can be chained in file order.
    FileBuilder& text(std::string_view s) { b.text(s); return *this; }
    FileBuilder& le16(std::uint32_t v) { b.le16(v); return *this; }
    FileBuilder& le32(std::uint32_t v) { b.le32(v); return *this; }
    FileBuilder& le64(std::uint64_t v) { b.le64(v); return *this; }
    FileBuilder& be16(std::uint32_t v) { b.be16(v); return *this; }
    FileBuilder& be32(std::uint32_t v) { b.be32(v); return *this; }
    FileBuilder& bytes(const std::vector<std::uint8_t>& v) { b.append(v); return *this; }
    FileBuilder& zeros(std::size_t n) { b.zeros(n); return *this; }
    std::vector<std::uint8_t> done() const { return b.bytes; }
};

// The body of a plain 16-byte fmt chunk.
inline std::vector<std::uint8_t> fmtBody(std::uint32_t code, std::uint32_t channels, std::uint32_t rate,
                                         std::uint32_t blockAlign, std::uint32_t bits)
{
    FileBuilder f;
    // The second 32-bit field is the byte rate: 44100 frames of 4 bytes give 176400.
    f.le16(code).le16(channels).le32(rate).le32(rate * blockAlign).le16(blockAlign).le16(bits);
    return f.done();
}

// The array parameter takes a literal of exactly four characters plus its terminator; another
// length does not compile.
inline std::vector<std::uint8_t> chunkLe(const char (&id)[5], const std::vector<std::uint8_t>& body)
{
    formats::ByteBuilder b;
    b.chunkLe(id, body);
    return b.bytes;
}

// A RIFF WAVE file of the given chunks; the RIFF size counts them.
inline std::vector<std::uint8_t> riffFile(const std::vector<std::vector<std::uint8_t>>& chunks, const char (&id)[5] = "RIFF")
{
    std::vector<std::uint8_t> body;
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    FileBuilder f;
    // The added 4 counts the "WAVE" tag, which lies inside the RIFF size, while the id and the
    // size field do not: a single 24-byte chunk gives 28. The view drops the terminator of the id.
    f.text(std::string_view(id, 4)).le32(std::uint32_t(body.size() + 4)).text("WAVE").bytes(body);
    return f.done();
}

inline std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

} // namespace pelorin::testfiles
