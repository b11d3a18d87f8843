/*
 * Splits an Ogg stream into checksummed pages, joins the segments of one serial number into
 * packets, and does the reverse for writing. On reading, nextPacket serves a queue that
 * readNextPage refills, moving position_ past each page it accepts and resynchronising through
 * findOggPage when no valid page starts there. On writing, addPacket collects segments until
 * flushPage sends them through buildOggPage. An unfinished packet outlives its page in partial_
 * when reading, and is marked by continued_ when writing.
 */
#include "pelorin/formats/ogg/OggPages.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/Crc.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pelorin {

namespace {

constexpr std::size_t headerSize = 27;
constexpr std::size_t searchWindow = 8192;
// How far past a bad page the search goes when the stream cannot tell its length.
constexpr std::uint64_t searchWithoutLength = 1048576;

} // namespace

// On success the stream stands just after the page. On failure it has moved, and lacing and body
// may already be overwritten, so callers must set the position again before another try.
bool readOggPage(InputStream& stream, OggPage& page)
{
    const std::int64_t at = stream.getPosition();
    std::array<std::uint8_t, headerSize> header{};
    if (at < 0 || !readExactly(stream, header.data(), headerSize))
        return false;
    if (!formats::isId(header.data(), "OggS") || header[4] != 0)
        return false;
    const std::size_t segments = header[26];
    page.lacing.resize(segments);
    if (segments > 0 && !readExactly(stream, page.lacing.data(), std::int64_t(segments)))
        return false;
    // The body's length is not stored but is the sum of the lacing values, at most 255 * 255 =
    // 65,025 bytes.
    std::size_t bodyLength = 0;
    for (const auto v : page.lacing)
        bodyLength += v;
    page.body.resize(bodyLength);
    if (bodyLength > 0 && !readExactly(stream, page.body.data(), std::int64_t(bodyLength)))
        return false;
    const std::uint32_t stored = formats::readLe32(header.data() + 22);
    // The checksum covers the whole page with its own four bytes taken as zero, so they are
    // cleared once the stored value is read.
    std::memset(header.data() + 22, 0, 4);
    std::uint32_t crc = crc32(header.data(), headerSize);
    crc = crc32(page.lacing.data(), segments, crc);
    crc = crc32(page.body.data(), bodyLength, crc);
    if (crc != stored)
        return false;
    page.headerType = header[5];
    page.granule = std::int64_t(formats::readLe64(header.data() + 6));
    page.serial = formats::readLe32(header.data() + 14);
    page.sequence = formats::readLe32(header.data() + 18);
    page.position = std::uint64_t(at);
    page.size = headerSize + segments + bodyLength;
    return true;
}

bool findOggPage(InputStream& stream, std::uint64_t from, std::uint64_t limit, OggPage& page)
{
    std::vector<std::uint8_t> window(searchWindow);
    while (from < limit) {
        if (!stream.setPosition(std::int64_t(from)))
            return false;
        const std::int64_t got = stream.read(window.data(), std::int64_t(searchWindow));
        if (got < 4)
            return false;
        const auto m = std::size_t(got);
        for (std::size_t i = 0; i + 4 <= m; ++i) {
            if (window[i] != 'O' || !formats::isId(window.data() + i, "OggS"))
                continue;
            // Only the page's start has to lie below the limit; its body may reach past it.
            if (from + i >= limit)
                return false;
            if (stream.setPosition(std::int64_t(from + i)) && readOggPage(stream, page))
                return true;
        }
        // Steps back three bytes so that a capture pattern split between two windows is still
        // found: a full window of 8,192 bytes advances by 8,189.
        from += m - 3;
    }
    return false;
}

void OggPacketReader::reset(std::uint64_t position)
{
    position_ = position;
    queue_.clear();
    partial_.clear();
    partialTooLong_ = false;
    // The new position may fall inside a packet, so the rest of a packet begun on an earlier page
    // is skipped.
    skipContinuation_ = true;
    endOfStream_ = false;
}

void OggPacketReader::appendToPartial(const std::uint8_t* data, std::size_t count)
{
    if (partialTooLong_)
        return;
    if (partial_.size() + count > maxPacketBytes) {
        partial_.clear();
        partial_.shrink_to_fit();
        partialTooLong_ = true;
        return;
    }
    partial_.insert(partial_.end(), data, data + count);
}

// Takes in one page of this serial number. True does not promise a packet, as the page may hold
// only the middle of one.
bool OggPacketReader::readNextPage()
{
    for (;;) {
        if (endOfStream_)
            return false;
        if (!stream_.setPosition(std::int64_t(position_)))
            return false;
        if (!readOggPage(stream_, page_)) {
            const std::int64_t length = stream_.getLength();
            const std::uint64_t limit = length >= 0 ? std::uint64_t(length) : position_ + searchWithoutLength;
            // Starts one byte on, since position_ itself has just failed.
            if (!findOggPage(stream_, position_ + 1, limit, page_))
                return false;
        }
        position_ = page_.position + page_.size;
        if (page_.serial != serial_)
            continue;
        // A page that starts afresh means the rest of any unfinished packet will not come, so what
        // was gathered is dropped.
        if (!page_.continued()) {
            partial_.clear();
            partialTooLong_ = false;
        }
        // A page's granule position belongs to the last packet that ends on it. With lacing 255,
        // 10, 20, 255 the packets are 265 and 20 bytes long, last is 2, so the second gets the
        // granule, and the final 255 bytes wait in partial_.
        int last = -1;
        for (std::size_t i = 0; i < page_.lacing.size(); ++i)
            if (page_.lacing[i] < 255)
                last = int(i);
        bool skipping = page_.continued() && skipContinuation_;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < page_.lacing.size(); ++i) {
            const std::size_t v = page_.lacing[i];
            if (skipping) {
                offset += v;
                if (v < 255) {
                    partial_.clear();
                    skipping = false;
                }
                continue;
            }
            appendToPartial(page_.body.data() + offset, v);
            offset += v;
            if (v < 255) {
                if (!partialTooLong_) {
                    OggPacket packet;
                    packet.data = std::move(partial_);
                    packet.granule = int(i) == last ? page_.granule : -1;
                    packet.endOfStream = int(i) == last && page_.lastPage();
                    packet.beginOfStream = page_.firstPage();
                    queue_.push_back(std::move(packet));
                }
                partial_ = {};
                partialTooLong_ = false;
            }
        }
        // Still true when the whole page was the middle of the skipped packet; skipping then goes
        // on into the next page.
        skipContinuation_ = skipping;
        if (page_.lastPage())
            endOfStream_ = true;
        return true;
    }
}

// The queue is looked at before the end of the stream, so packets of the last page are still
// handed out after endOfStream_ is set.
bool OggPacketReader::nextPacket(OggPacket& packet)
{
    while (queue_.empty())
        if (!readNextPage())
            return false;
    packet = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

// Expects at most 255 lacing values, as their count is stored in one byte, and a bodyLength equal
// to their sum. The checksum is taken over zeros at offset 22 and then written there, low byte
// first.
std::vector<std::uint8_t> buildOggPage(std::uint8_t headerType, std::int64_t granule, std::uint32_t serial,
                                       std::uint32_t sequence, const std::vector<std::uint8_t>& lacing,
                                       const std::uint8_t* body, std::size_t bodyLength)
{
    formats::ByteBuilder b;
    b.bytes.reserve(headerSize + lacing.size() + bodyLength);
    b.text("OggS");
    b.u8(0);
    b.u8(headerType);
    b.le64(std::uint64_t(granule));
    b.le32(serial);
    b.le32(sequence);
    b.le32(0);
    b.u8(std::uint32_t(lacing.size()));
    b.bytes.insert(b.bytes.end(), lacing.begin(), lacing.end());
    if (bodyLength > 0)
        b.bytes.insert(b.bytes.end(), body, body + bodyLength);
    const std::uint32_t crc = crc32(b.bytes.data(), b.bytes.size());
    b.bytes[22] = std::uint8_t(crc);
    b.bytes[23] = std::uint8_t(crc >> 8);
    b.bytes[24] = std::uint8_t(crc >> 16);
    b.bytes[25] = std::uint8_t(crc >> 24);
    return std::move(b.bytes);
}

bool OggPageWriter::flushPage(bool endOfStream)
{
    const auto type = std::uint8_t((firstPage_ ? 2 : 0) | (continued_ ? 1 : 0) | (endOfStream ? 4 : 0));
    const auto page = buildOggPage(type, granule_, serial_, sequence_, lacing_, body_.data(), body_.size());
    ++sequence_;
    firstPage_ = false;
    lacing_.clear();
    body_.clear();
    // A page on which no packet ends carries -1, so the granule must not survive into the next
    // page.
    granule_ = -1;
    continued_ = false;
    bytesWritten_ += page.size();
    return stream_.write(page.data(), std::int64_t(page.size()));
}

bool OggPageWriter::addPacket(const std::uint8_t* data, std::size_t length, std::int64_t granule, bool flush, bool endOfStream)
{
    bool ok = true;
    std::size_t placed = 0;
    for (;;) {
        // Tested before a segment is added, so a page filled exactly by a packet's end goes out
        // with the next packet. continued_ is set after flushPage, which clears it.
        if (lacing_.size() == 255) {
            ok &= flushPage(false);
            continued_ = placed > 0;
        }
        const std::size_t remaining = length - placed;
        const std::size_t s = std::min<std::size_t>(remaining, 255);
        lacing_.push_back(std::uint8_t(s));
        body_.insert(body_.end(), data + placed, data + placed + s);
        placed += s;
        // A packet ends with a value below 255, so 600 bytes give 255, 255, 90, while 255 bytes
        // give 255 and 0.
        if (remaining < 255)
            break;
    }
    // Set only now, so that pages sent in the loop above do not carry the granule of a packet that
    // ends later.
    granule_ = granule;
    // A full page is not sent while it would end at granule 0: past the headers, readers take such a page
    // for a broken stream (the first audio packet of a loud, wide stream fills a page by itself). The
    // next packet ends it instead.
    const bool full = body_.size() >= maxBodyBytes && granule_ != 0;
    if (flush || endOfStream || full)
        ok &= flushPage(endOfStream);
    return ok;
}

// Sends what is pending, then a page without segments that carries only the end flag and the final
// granule.
bool OggPageWriter::finishStream(std::int64_t granule)
{
    if (!lacing_.empty() && !flushPage(false))
        return false;
    granule_ = granule;
    return flushPage(true);
}

} // namespace pelorin
