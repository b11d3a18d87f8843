/*
 * Converts between the Vorbis comment layout and AudioMetadata: a length-prefixed vendor text, a
 * comment count, then length-prefixed KEY=value texts, with little-endian 32-bit numbers
 * throughout. Reading turns the loop comments into an entry of the loop list instead of tags, and
 * building writes the first loop back as comments. Both directions have to agree on this layout.
 */
#include "pelorin/formats/VorbisComments.h"

#include "pelorin/formats/Bytes.h"

#include <optional>
#include <string_view>

namespace pelorin {

using formats::ByteBuilder;
using formats::readLe32;

bool readVorbisComments(const std::uint8_t* body, std::size_t size, AudioMetadata& metadata, std::string* vendor)
{
    if (size < 4)
        return false;
    const std::uint32_t vendorLength = readLe32(body);
    // Comparing with what remains, rather than adding to the length, cannot overflow; size is at
    // least 4 here.
    if (vendorLength > size - 4)
        return false;
    if (vendor != nullptr)
        vendor->assign(reinterpret_cast<const char*>(body + 4), vendorLength);
    std::size_t pos = 4 + std::size_t(vendorLength);
    if (size - pos < 4)
        return false;
    const std::uint32_t count = readLe32(body + pos);
    pos += 4;

    std::optional<std::uint64_t> loopStart, loopLength, loopEnd;
    for (std::uint32_t i = 0; i < count; ++i) {
        // pos never passes size, so the subtraction cannot wrap. A count too large for the body
        // ends here.
        if (size - pos < 4)
            return false;
        const std::uint32_t length = readLe32(body + pos);
        pos += 4;
        if (length > size - pos)
            return false;
        const std::string_view comment(reinterpret_cast<const char*>(body + pos), length);
        pos += length;
        const auto equals = comment.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = comment.substr(0, equals);
        const std::string_view value = comment.substr(equals + 1);
        // Loop keys never reach the tags. A value that does not parse counts as 0, and a repeated
        // key replaces the earlier one.
        if (AudioMetadata::keysEqual(key, "LOOPSTART"))
            loopStart = formats::parseUnsignedDecimal(value).value_or(0);
        else if (AudioMetadata::keysEqual(key, "LOOPLENGTH"))
            loopLength = formats::parseUnsignedDecimal(value).value_or(0);
        else if (AudioMetadata::keysEqual(key, "LOOPEND"))
            loopEnd = formats::parseUnsignedDecimal(value).value_or(0);
        else
            metadata.set(key, value);
    }
    // LOOPLENGTH wins over LOOPEND: start 100 with length 50 ends at 150. A loop already in the
    // metadata is kept.
    if (loopStart && (loopLength || loopEnd) && metadata.loops.empty()) {
        const std::uint64_t end = loopLength ? *loopStart + *loopLength : *loopEnd;
        // Also rejects a sum that wrapped past 64 bits, since it lands at or below the start.
        if (end > *loopStart)
            metadata.loops.push_back({*loopStart, end, AudioMetadata::forward, 0, 0});
    }
    return true;
}

std::vector<std::uint8_t> buildVorbisComments(const AudioMetadata& metadata, const std::string& vendor)
{
    std::vector<std::string> comments;
    // Two more for the loop comments.
    comments.reserve(metadata.tags().size() + 2);
    for (const auto& [key, value] : metadata.tags()) {
        std::string comment = key;
        for (char& c : comment)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        comments.push_back(comment + "=" + value);
    }
    if (!metadata.loops.empty()) {
        const auto& loop = metadata.loops.front();
        comments.push_back("LOOPSTART=" + std::to_string(loop.start));
        comments.push_back("LOOPLENGTH=" + std::to_string(loop.end - loop.start));
    }
    ByteBuilder out;
    out.le32(static_cast<std::uint32_t>(vendor.size()));
    out.text(vendor);
    out.le32(static_cast<std::uint32_t>(comments.size()));
    for (const auto& comment : comments) {
        out.le32(static_cast<std::uint32_t>(comment.size()));
        out.text(comment);
    }
    return std::move(out.bytes);
}

} // namespace pelorin
