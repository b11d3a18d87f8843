/*
 * Reads ID3v2 and ID3v1 tags from a stream into AudioMetadata, with text converted to UTF-8. An
 * ID3v2 tag is loaded whole, freed of unsynchronisation where needed and walked frame by frame;
 * known identifiers are mapped to metadata keys and their text is decoded by the encoding byte in
 * front of it. Tags that are malformed or too large still report their size, so the caller can
 * step over them. ID3v1 fields fill keys that are still missing, so that tag has to be read after
 * the ID3v2 ones.
 */
#include "pelorin/formats/mp3/Id3Tags.h"

#include "pelorin/core/Utf8.h"
#include "pelorin/formats/Bytes.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace pelorin {

using formats::readBe32;
using formats::trimTrailing;

namespace {

// The four size bytes can claim nearly 256 MiB, so this bounds what one header can make the reader
// allocate.
constexpr std::uint32_t maxBodyBytes = 0x4000000;

struct FrameKey {
    const char* id;
    const char* key;
};

// Four-character identifiers of versions 3 and 4 and three-character ones of version 2, so an identifier
// only ever matches those of its own version.
constexpr std::array<FrameKey, 18> id3FrameKeys = {{
    {"TIT2", "title"}, {"TT2", "title"}, {"TPE1", "artist"}, {"TP1", "artist"}, {"TALB", "album"},
    {"TAL", "album"}, {"TYER", "date"}, {"TDRC", "date"}, {"TYE", "date"}, {"TCON", "genre"}, {"TCO", "genre"},
    {"TRCK", "tracknumber"}, {"TRK", "tracknumber"}, {"TCOP", "copyright"}, {"TSSE", "encoder"},
    {"TENC", "encoder"}, {"COMM", "comment"}, {"COM", "comment"},
}};

// Gives null for an identifier that is not listed, and readFrames then steps over the frame.
const char* keyFor(std::string_view id)
{
    for (const auto& entry : id3FrameKeys)
        if (id == entry.id)
            return entry.key;
    return nullptr;
}

// Latin-1 byte values are the code points themselves, so 0xE9 becomes the two UTF-8 bytes of
// U+00E9. Ends at the first zero or after n bytes.
std::string latin1(const std::uint8_t* p, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n && p[i] != 0; ++i)
        appendCodePoint(out, p[i]);
    return out;
}

// Text taken as UTF-8 is checked like UTF-16 is: a tag never hands invalid UTF-8 on to JSON and the
// interface. Each byte that does not start a well-formed sequence becomes U+FFFD.
std::string validUtf8(const std::uint8_t* p, std::size_t n)
{
    std::string out;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        // The lead byte gives the length. 0xC0 and 0xC1 could only start overlong forms and 0xF5
        // upwards would pass U+10FFFF, so they get length 0, as do stray continuation bytes.
        std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        bool good = length > 0 && i + length <= n;
        for (std::size_t k = 1; good && k < length; ++k)
            good = (p[i + k] & 0xC0) == 0x80;
        if (good && length >= 3) {
            const std::uint8_t second = p[i + 1];
            // Some lead bytes narrow the range of the second: after 0xE0 and 0xF0 a low one would
            // be overlong, after 0xED a high one would be a surrogate, and after 0xF4 a high one
            // would pass U+10FFFF.
            good = !(b == 0xE0 && second < 0xA0) && !(b == 0xED && second > 0x9F) && !(b == 0xF0 && second < 0x90)
                && !(b == 0xF4 && second > 0x8F);
        }
        if (good) {
            out.append(reinterpret_cast<const char*>(p + i), length);
            i += length;
        } else {
            appendCodePoint(out, 0xFFFD);
            // One byte is passed, not the whole expected length, so a good character behind a
            // broken one survives: E2 82 41 gives two replacements and then "A".
            ++i;
        }
    }
    return out;
}

std::string utf16(const std::uint8_t* p, std::size_t n, bool bigEndian)
{
    std::vector<std::uint16_t> units;
    // An odd last byte has no partner and is left out.
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const std::uint16_t unit = bigEndian ? std::uint16_t(p[i] << 8 | p[i + 1]) : std::uint16_t(p[i] | p[i + 1] << 8);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t unit = units[i];
        // A high surrogate counts only with a low one behind it. D83D DE00 gives 0x3D * 1024 +
        // 0x200 + 0x10000 = 0x1F600, and the second unit is then skipped.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            appendCodePoint(out, (unit - 0xD800) * 1024 + (units[i + 1] - 0xDC00) + 0x10000);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendCodePoint(out, 0xFFFD);
        } else {
            appendCodePoint(out, unit);
        }
    }
    return out;
}

// Removes the 0x00 that unsynchronisation put after every 0xFF.
std::vector<std::uint8_t> resynchronised(const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> out;
    out.reserve(body.size());
    // Looks at the original bytes, not at the output, so FF 00 00 loses one zero and keeps the
    // other.
    for (std::size_t i = 0; i < body.size(); ++i)
        if (!(body[i] == 0 && i > 0 && body[i - 1] == 0xFF))
            out.push_back(body[i]);
    return out;
}

// The comment text behind the language and the description.
std::string commentText(const std::uint8_t* data, std::size_t size)
{
    // One encoding byte and three language bytes come first, so up to four bytes leave no room for
    // text.
    if (size <= 4)
        return {};
    const std::uint8_t encoding = data[0];
    std::size_t pos = 4;
    if (encoding == 1 || encoding == 2) {
        // Moves by whole units, so two zero bytes belonging to neighbouring characters, as in 01
        // 00 00 41, are not taken for the terminator.
        while (pos + 1 < size && !(data[pos] == 0 && data[pos + 1] == 0))
            pos += 2;
        pos += 2;
    } else {
        while (pos < size && data[pos] != 0)
            ++pos;
        pos += 1;
    }
    // Reached when the description has no terminator or nothing follows it.
    if (pos >= size)
        return {};
    std::vector<std::uint8_t> text(data + pos, data + size);
    // The comment shares the encoding of its description, so the encoding byte is put in front
    // again to give decodeId3Text the layout it expects.
    text.insert(text.begin(), encoding);
    return decodeId3Text(text.data(), text.size());
}

// Walks the frames from start to the first padding byte, or to a frame that does not fit. Frames
// read before that point keep their effect.
void readFrames(const std::vector<std::uint8_t>& body, std::size_t start, int major, AudioMetadata& metadata)
{
    const bool version2 = major == 2;
    // Version 2 has three identifier and three size bytes; later versions have four of each and
    // two flag bytes.
    const std::size_t headerBytes = version2 ? 6 : 10;
    std::size_t pos = start;
    while (pos + headerBytes <= body.size()) {
        const std::uint8_t* h = body.data() + pos;
        // An identifier cannot begin with zero, so this is the padding behind the last frame.
        if (h[0] == 0)
            break;
        // The size field differs by version: the bytes 00 00 02 01 mean 257 in version 4, with
        // seven bits each, but 513 in version 3.
        std::size_t size = 0;
        if (version2)
            size = std::size_t(h[3]) << 16 | std::size_t(h[4]) << 8 | h[5];
        else if (major == 4)
            size = decodeSyncsafe(h + 4);
        else
            size = readBe32(h + 4);
        const std::size_t dataStart = pos + headerBytes;
        // The loop condition keeps dataStart within the body, so the subtraction cannot wrap,
        // while adding a huge size to dataStart could.
        if (size > body.size() - dataStart)
            break;
        const std::string_view id(reinterpret_cast<const char*>(h), version2 ? 3 : 4);
        if (const char* key = keyFor(id)) {
            const std::uint8_t* data = body.data() + dataStart;
            const bool comment = id == "COMM" || id == "COM";
            const std::string text = comment ? commentText(data, size) : decodeId3Text(data, size);
            // A frame without text sets nothing, so it cannot blank a key that already has a
            // value.
            if (!text.empty())
                metadata.set(key, text);
        }
        // Moves on by at least the frame header, so even frames of size zero bring the loop to its
        // end.
        pos = dataStart + size;
    }
}

} // namespace

std::uint32_t decodeSyncsafe(const std::uint8_t* b)
{
    // The top bit of each byte is dropped, not checked.
    return std::uint32_t(b[0] & 0x7F) << 21 | std::uint32_t(b[1] & 0x7F) << 14 | std::uint32_t(b[2] & 0x7F) << 7
         | std::uint32_t(b[3] & 0x7F);
}

std::int64_t id3v2TagSize(const std::uint8_t* header)
{
    // The stored size leaves out the 10-byte header and the footer, which flag 0x10 announces: a
    // stored 257 with a footer occupies 277 bytes.
    return 10 + std::int64_t(decodeSyncsafe(header + 6)) + ((header[5] & 0x10) != 0 ? 10 : 0);
}

std::string decodeId3Text(const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0)
        return {};
    const std::uint8_t encoding = bytes[0];
    const std::uint8_t* p = bytes + 1;
    std::size_t n = count - 1;
    std::string text;
    if (encoding == 0) {
        text = latin1(p, n);
    } else if (encoding == 3) {
        // The text ends at the first zero, so whatever follows it is neither checked nor replaced.
        const void* zero = std::memchr(p, 0, n);
        text = validUtf8(p, zero != nullptr ? std::size_t(static_cast<const std::uint8_t*>(zero) - p) : n);
    } else if (encoding == 1) {
        // Without a byte order mark the text is read as little-endian.
        bool bigEndian = false;
        if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
            bigEndian = p[0] == 0xFE;
            p += 2;
            n -= 2;
        }
        text = utf16(p, n, bigEndian);
    } else {
        // Encoding 2 is big-endian without a mark. An unknown encoding value also lands here and
        // is read as little-endian.
        text = utf16(p, n, encoding == 2);
    }
    // The length is given explicitly because the set itself contains a zero, at which a plain
    // literal would end.
    return trimTrailing(std::move(text), std::string_view("\0 ", 2));
}

std::int64_t readId3v2Tag(InputStream& stream, std::int64_t position, AudioMetadata& metadata)
{
    std::uint8_t header[10];
    if (!stream.setPosition(position) || !readExactly(stream, header, 10))
        return 0;
    // Versions from 5 on count as no tag, so the caller does not step over them.
    if (!(header[0] == 'I' && header[1] == 'D' && header[2] == '3') || header[3] >= 5)
        return 0;
    const int major = header[3];
    const std::uint8_t flags = header[5];
    const std::uint32_t bodySize = decodeSyncsafe(header + 6);
    const std::int64_t tagSize = id3v2TagSize(header);
    // A body the stream cannot hold is not allocated: its read would come up short anyway.
    const std::int64_t length = stream.getLength();
    // The size is returned although nothing was read, so the caller still finds the audio behind
    // the tag. A negative length means the stream cannot tell, and then the limit alone applies.
    if (bodySize > maxBodyBytes || (length >= 0 && position + 10 + std::int64_t(bodySize) > length))
        return tagSize;
    std::vector<std::uint8_t> body(bodySize);
    if (!readExactly(stream, body.data(), bodySize))
        return tagSize;
    // Has to come before the walk, since the inserted zeros would shift frame boundaries and the
    // extended header.
    if ((flags & 0x80) != 0 && major < 4)
        body = resynchronised(body);
    std::size_t start = 0;
    if (major > 2 && (flags & 0x40) != 0) {
        // Version 4 counts the four size bytes in the extended header's size and version 3 does
        // not, so a stored 6 starts the frames at 6 or at 10.
        if (body.size() >= 4)
            start = major == 4 ? decodeSyncsafe(body.data()) : std::size_t(readBe32(body.data())) + 4;
    }
    // An extended header that claims the whole body or more leaves no frames to read.
    if (start < body.size())
        readFrames(body, start, major, metadata);
    return tagSize;
}

std::int64_t readId3v1Tag(InputStream& stream, AudioMetadata& metadata)
{
    const std::int64_t length = stream.getLength();
    std::uint8_t tag[128];
    // The first test also catches a negative, unknown length.
    if (length < 128 || !stream.setPosition(length - 128) || !readExactly(stream, tag, 128))
        return 0;
    if (!(tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G'))
        return 0;
    // The comment is cut to 28 bytes, which ends it at 125, because the two bytes from there may
    // hold a zero and a track number.
    const struct {
        std::size_t offset;
        std::size_t size;
        const char* key;
    } fields[] = {{3, 30, "title"}, {33, 30, "artist"}, {63, 30, "album"}, {93, 4, "date"}, {97, 28, "comment"}};
    for (const auto& field : fields) {
        const std::string text = trimTrailing(latin1(tag + field.offset, field.size), " ");
        if (!text.empty() && !metadata.has(field.key))
            metadata.set(field.key, text);
    }
    // A zero at 125 marks 126 as the track number. A track of zero means none.
    if (tag[125] == 0 && tag[126] != 0 && !metadata.has("tracknumber"))
        metadata.set("tracknumber", std::to_string(tag[126]));
    return 128;
}

} // namespace pelorin
