#pragma once

#include "pelorin/platform/core/InputStream.h"
#include "pelorin/platform/core/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace pelorin {

// One Ogg page as read from a stream.
struct OggPage {
    std::uint8_t headerType = 0;
    std::int64_t granule = -1;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::vector<std::uint8_t> lacing;
    std::vector<std::uint8_t> body;
    std::uint64_t position = 0;
    std::uint64_t size = 0;

    bool continued() const { return (headerType & 1) != 0; }
    bool firstPage() const { return (headerType & 2) != 0; }
    bool lastPage() const { return (headerType & 4) != 0; }
};

struct OggPacket {
    std::vector<std::uint8_t> data;
    std::int64_t granule = -1;
    bool endOfStream = false;
    bool beginOfStream = false;
};

// Reads and verifies the page at the stream's current position.
bool readOggPage(InputStream& stream, OggPage& page);
// The first valid page that starts in [from, limit); the stream then stands just after it.
bool findOggPage(InputStream& stream, std::uint64_t from, std::uint64_t limit, OggPage& page);

// The packets of one logical stream, rebuilt from its pages; pages of other streams are passed over.
class OggPacketReader {
public:
    // Nothing real comes near this: a packet growing past it is damage or an attack, and is dropped.
    static constexpr std::size_t maxPacketBytes = 16u << 20;

    OggPacketReader(InputStream& stream, std::uint32_t serial) : stream_(stream), serial_(serial) {}

    void reset(std::uint64_t position);
    bool readNextPage();
    bool nextPacket(OggPacket& packet);
    std::uint64_t position() const { return position_; }

private:
    void appendToPartial(const std::uint8_t* data, std::size_t count);

    InputStream& stream_;
    std::uint32_t serial_;
    std::uint64_t position_ = 0;
    std::deque<OggPacket> queue_;
    std::vector<std::uint8_t> partial_;
    bool skipContinuation_ = false;
    // The packet being assembled passed maxPacketBytes: its remaining segments are thrown away.
    bool partialTooLong_ = false;
    bool endOfStream_ = false;
    OggPage page_;
};

std::vector<std::uint8_t> buildOggPage(std::uint8_t headerType, std::int64_t granule, std::uint32_t serial,
                                       std::uint32_t sequence, const std::vector<std::uint8_t>& lacing,
                                       const std::uint8_t* body, std::size_t bodyLength);

// Packs the packets of one logical stream into pages.
class OggPageWriter {
public:
    static constexpr std::uint64_t maxBodyBytes = 4096;

    OggPageWriter(OutputStream& stream, std::uint32_t serial) : stream_(stream), serial_(serial) {}

    bool addPacket(const std::uint8_t* data, std::size_t length, std::int64_t granule, bool flush, bool endOfStream);
    bool flushPage(bool endOfStream);
    bool finishStream(std::int64_t granule);
    std::uint64_t bytesWritten() const { return bytesWritten_; }

private:
    OutputStream& stream_;
    std::uint32_t serial_;
    std::uint32_t sequence_ = 0;
    std::vector<std::uint8_t> lacing_;
    std::vector<std::uint8_t> body_;
    std::int64_t granule_ = -1;
    bool continued_ = false;
    bool firstPage_ = true;
    std::uint64_t bytesWritten_ = 0;
};

} // namespace pelorin
