/*
 * Checks the ID3v2 and ID3v1 readers and the ID3 text decoder against tags assembled byte by byte
 * in memory. The helpers nest: encoded text goes into a frame, frames are joined into a body, and
 * the body is wrapped in a tag that is read back from a memory stream. Tests that break a rule on
 * purpose write the bytes by hand or patch a built tag, since the helpers fill in matching sizes.
 * The returned size matters as much as the fields, as it tells how many bytes the tag takes up.
 */
#include "pelorin/formats/mp3/Id3Tags.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::testfiles;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Seven bits go into each byte, highest first, so the top bit stays clear: 257 becomes 00 00 02
// 01. Only the low 28 bits of `v` survive.
Bytes syncsafe(std::uint32_t v)
{
    return {std::uint8_t(v >> 21 & 0x7F), std::uint8_t(v >> 14 & 0x7F), std::uint8_t(v >> 7 & 0x7F), std::uint8_t(v & 0x7F)};
}

// A frame of version 3 or 4 (10-byte header) or of version 2 (6-byte header).
Bytes frame(int major, std::string_view id, const Bytes& data)
{
    FileBuilder f;
    f.text(id);
    const auto n = std::uint32_t(data.size());
    // Version 2 has a three-byte size and no flags. Version 4 writes its size syncsafe, the others
    // as plain big-endian, and both add two zero flag bytes.
    if (major == 2)
        f.bytes({std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    else if (major == 4)
        f.bytes(syncsafe(n)).zeros(2);
    else
        f.be32(n).zeros(2);
    return f.bytes(data).done();
}

// The size field is syncsafe in every version and leaves out the ten header bytes. The tests set
// flag 0x80 for unsynchronisation, 0x40 for an extended header and 0x10 for a footer.
Bytes tag(int major, const Bytes& body, std::uint8_t flags = 0)
{
    FileBuilder f;
    f.text("ID3").bytes({std::uint8_t(major), 0, flags}).bytes(syncsafe(std::uint32_t(body.size()))).bytes(body);
    return f.done();
}

// Puts the encoding byte in front: 0 is Latin-1, 1 is UTF-16 with a byte order mark, 2 is
// big-endian UTF-16 and 3 is UTF-8.
Bytes text(std::uint8_t encoding, const Bytes& bytes)
{
    Bytes out{encoding};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Reads a tag at position 0 into fresh metadata, so whatever comes back was set by this tag.
AudioMetadata readTag(const Bytes& file, std::int64_t* size = nullptr)
{
    AudioMetadata m;
    MemoryInput in(file);
    const auto n = readId3v2Tag(in, 0, m);
    if (size != nullptr)
        *size = n;
    return m;
}

std::string decode(const Bytes& b) { return decodeId3Text(b.data(), b.size()); }

bool validUtf8(const std::string& s)
{
    // Checked by the independent decoder in the interop tests too; here enough to spot a bare surrogate.
    for (std::size_t i = 0; i < s.size(); ++i) {
        // ED followed by A0 or more would encode a surrogate, and bytes from F5 up do not occur in
        // UTF-8. Stray continuation bytes and cut sequences are not looked for.
        const auto b = std::uint8_t(s[i]);
        if (b == 0xED && i + 1 < s.size() && std::uint8_t(s[i + 1]) >= 0xA0)
            return false;
        if (b >= 0xF5)
            return false;
    }
    return true;
}

} // namespace

// The surrogate pair D83D DE00 joins to U+1F600, four bytes in UTF-8. The empty case lacks even
// the encoding byte.
TEST(Id3Text, DecodesEachEncoding)
{
    const struct {
        const char* name;
        Bytes bytes;
        std::string expected;
    } cases[] = {
        {"UTF-16 with little-endian mark", text(1, {0xFF, 0xFE, 'A', 0, 'B', 0}), "AB"},
        {"UTF-16 with big-endian mark", text(1, {0xFE, 0xFF, 0, 'A', 0, 'B'}), "AB"},
        {"UTF-16 without mark is little-endian", text(1, {'A', 0, 'B', 0}), "AB"},
        {"UTF-16 big-endian", text(2, {0, 'A', 0, 'B'}), "AB"},
        {"unknown encoding as UTF-16 little-endian", text(9, {'A', 0}), "A"},
        {"Latin-1", text(0, {0xE9}), "\xC3\xA9"},
        {"UTF-8 as it is", text(3, {0xE2, 0x82, 0xAC}), "\xE2\x82\xAC"},
        {"first of several values", text(0, {'a', 0, 'b'}), "a"},
        {"trailing spaces", text(0, {'a', ' ', ' '}), "a"},
        {"surrogate pair", text(2, {0xD8, 0x3D, 0xDE, 0x00}), "\xF0\x9F\x98\x80"},
        {"odd last byte ignored", text(2, {0, 'A', 0}), "A"},
        {"empty", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.bytes), c.expected) << c.name;
}

// A broken surrogate uses up only its own two bytes, so the letter after it survives. In UTF-8
// each bad byte gets its own replacement: FF C0 80 gives three.
TEST(Id3Text, BrokenSurrogatesAndUtf8BecomeReplacementCharacters)
{
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        Bytes bytes;
        std::string expected;
    } cases[] = {
        {"high surrogate then a letter", text(2, {0xD8, 0x3D, 0, 'A'}), replacement + "A"},
        {"high surrogate at the end", text(2, {0, 'A', 0xD8, 0x3D}), "A" + replacement},
        {"lone low surrogate", text(2, {0xDC, 0x00, 0, 'B'}), replacement + "B"},
        {"two high surrogates", text(2, {0xDB, 0xFF, 0xDB, 0xFF}), replacement + replacement},
        {"invalid UTF-8 bytes", text(3, {'a', 0xFF, 0xC0, 0x80, 'b'}), "a" + replacement + replacement + replacement + "b"},
        {"UTF-8 encoded surrogate", text(3, {0xED, 0xA0, 0x80}), replacement + replacement + replacement},
    };
    for (const auto& c : cases) {
        const auto s = decode(c.bytes);
        EXPECT_EQ(s, c.expected) << c.name;
        EXPECT_TRUE(validUtf8(s)) << c.name;
    }
}

TEST(Id3v2, ReadsTextFramesOfEachVersion)
{
    // Versions 0 and 1 are built with the version 3 frame layout and must read the same way.
    for (int major : {0, 1, 2, 3, 4}) {
        const bool v2 = major == 2;
        Bytes body = frame(major, v2 ? "TT2" : "TIT2", text(0, {'T'}));
        const Bytes artist = frame(major, v2 ? "TP1" : "TPE1", text(3, {'A', 'r'}));
        const Bytes genre = frame(major, v2 ? "TCO" : "TCON", text(0, {'(', '1', '3', ')'}));
        const Bytes track = frame(major, v2 ? "TRK" : "TRCK", text(0, {'3', '/', '9'}));
        // User-defined text has no field of its own, so five frames yield four tags.
        const Bytes other = frame(major, v2 ? "TXX" : "TXXX", text(0, {'x'}));
        for (const auto* part : {&artist, &genre, &track, &other})
            body.insert(body.end(), part->begin(), part->end());
        // The zeros must end the frame walk without adding a tag, yet they still count towards the
        // tag's size.
        body.resize(body.size() + 20); // padding
        std::int64_t size = 0;
        const auto m = readTag(tag(major, body), &size);
        EXPECT_EQ(size, std::int64_t(body.size()) + 10) << major;
        EXPECT_EQ(m.get("title"), "T") << major;
        EXPECT_EQ(m.get("artist"), "Ar") << major;
        // The genre number is kept as written, not turned into a name.
        EXPECT_EQ(m.get("genre"), "(13)") << major;
        EXPECT_EQ(m.get("tracknumber"), "3/9") << major;
        EXPECT_EQ(m.tags().size(), 4u) << major;
    }
}

TEST(Id3v2, HeaderRulesAndSizes)
{
    EXPECT_EQ(readTag(tag(5, frame(3, "TIT2", text(0, {'T'})))).tags().size(), 0u);
    // Starting at -1 shows that the 0 checked below came from the call.
    std::int64_t size = -1;
    readTag(tag(5, {}), &size);
    EXPECT_EQ(size, 0);

    // Footer adds ten bytes.
    readTag(tag(4, frame(4, "TIT2", text(0, {'T'})), 0x10), &size);
    EXPECT_EQ(size, 10 + 12 + 10); // header, one 12-byte frame, footer

    // A body past 64 MiB is stepped over unread.
    Bytes huge = {'I', 'D', '3', 3, 0, 0};
    // This is one byte over 64 MiB. A valid title frame follows, so empty tags show that the body
    // was skipped, and the size must come from the header since the stream is far shorter.
    const auto s = syncsafe(0x4000001);
    huge.insert(huge.end(), s.begin(), s.end());
    const auto frameBytes = frame(3, "TIT2", text(0, {'T'}));
    huge.insert(huge.end(), frameBytes.begin(), frameBytes.end());
    const auto m = readTag(huge, &size);
    EXPECT_EQ(size, 0x4000001 + 10);
    EXPECT_TRUE(m.tags().empty());

    // A body cut short: its size, no tags.
    auto cut = tag(3, frameBytes);
    // With a single byte missing, even the frame that is there is not used.
    cut.resize(cut.size() - 1);
    EXPECT_TRUE(readTag(cut, &size).tags().empty());
    EXPECT_EQ(size, std::int64_t(frameBytes.size()) + 10);

    // Not a tag, or not even ten bytes.
    EXPECT_EQ(readTag(bytesOf("ID3\x03"), &size).tags().size(), 0u);
    EXPECT_EQ(size, 0);
}

TEST(Id3v2, FrameSizesBySyncsafeOrBigEndian)
{
    // 00 00 02 01 is 257 bytes in version 4 and 513 in version 3.
    Bytes data = text(0, Bytes(256, 'v'));
    // One encoding byte and 256 letters, matching 2 * 128 + 1.
    ASSERT_EQ(data.size(), 257u);
    Bytes v4 = {'T', 'I', 'T', '2', 0, 0, 2, 1, 0, 0};
    v4.insert(v4.end(), data.begin(), data.end());
    EXPECT_EQ(readTag(tag(4, v4)).get("title"), std::string(256, 'v'));
    // In version 3 the same frame would run past the body: the walk stops.
    EXPECT_EQ(readTag(tag(3, v4)).get("title"), "");
    // One encoding byte and 512 letters make the 513 bytes that version 3 reads from the same size
    // field, as 2 * 256 + 1.
    data = text(0, Bytes(512, 'w'));
    Bytes v3 = {'T', 'I', 'T', '2', 0, 0, 2, 1, 0, 0};
    v3.insert(v3.end(), data.begin(), data.end());
    EXPECT_EQ(readTag(tag(3, v3)).get("title"), std::string(512, 'w'));
}

TEST(Id3v2, UnsynchronisationOnlyUndoneBeforeVersion4)
{
    // Latin-1 keeps every byte, so the text shows whether the zero was removed.
    Bytes v3 = frame(3, "TIT2", {0, 'a', 0xFF, 0x00, 0xE0});
    // The frame size counts the bytes after resynchronisation.
    v3[7] = 4;
    // Undoing the scheme turns FF 00 E0 into FF E0, and Latin-1 decoding then gives two characters
    // of two UTF-8 bytes each.
    EXPECT_EQ(readTag(tag(3, v3, 0x80)).get("title"), "a\xC3\xBF\xC3\xA0");
    const Bytes v4 = frame(4, "TIT2", {0, 'a', 0xFF, 0x00, 0xE0});
    // In version 4 the zero stays and ends the Latin-1 text.
    EXPECT_EQ(readTag(tag(4, v4, 0x80)).get("title"), "a\xC3\xBF");
}

TEST(Id3v2, ExtendedHeaderIsSkipped)
{
    const Bytes title = frame(3, "TIT2", text(0, {'T'}));
    // The version 3 size leaves out its own four bytes, so a size of 6 means ten bytes to skip.
    Bytes v3 = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    v3.insert(v3.end(), title.begin(), title.end());
    EXPECT_EQ(readTag(tag(3, v3, 0x40)).get("title"), "T");
    // The version 4 size counts the whole extended header, so the same 6 means six bytes in all.
    // Mixing up the two rules would start the frame walk in the wrong place.
    Bytes v4 = {0, 0, 0, 6, 1, 0};
    const Bytes title4 = frame(4, "TIT2", text(0, {'T'}));
    v4.insert(v4.end(), title4.begin(), title4.end());
    EXPECT_EQ(readTag(tag(4, v4, 0x40)).get("title"), "T");
}

TEST(Id3v2, CommentsAndLaterFramesWin)
{
    // A comment frame holds the encoding, a three-letter language, a description ended by zero,
    // then the text. Only "hi" is kept.
    Bytes body = frame(3, "COMM", {0, 'e', 'n', 'g', 'd', 0, 'h', 'i'});
    auto add = [&](const Bytes& b) { body.insert(body.end(), b.begin(), b.end()); };
    // Both frames map to the date, so the one later in the body replaces the first.
    add(frame(3, "TYER", text(0, {'1', '9', '9', '9'})));
    add(frame(3, "TDRC", text(0, {'2', '0', '0', '1'})));
    auto m = readTag(tag(3, body));
    EXPECT_EQ(m.get("comment"), "hi");
    EXPECT_EQ(m.get("date"), "2001");

    // UTF-16 description ended by a zero pair, then the text with its own mark.
    const Bytes utf16 = {1, 'e', 'n', 'g', 0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 'o', 0, 'k', 0};
    EXPECT_EQ(readTag(tag(3, frame(3, "COMM", utf16))).get("comment"), "ok");

    // In turn these lack a description, the zero that ends it, and any text after it. None may
    // leave even an empty comment behind.
    for (const Bytes& ignored : {Bytes{0, 'e', 'n', 'g'}, Bytes{0, 'e', 'n', 'g', 'd'}, Bytes{0, 'e', 'n', 'g', 'd', 0}})
        EXPECT_FALSE(readTag(tag(3, frame(3, "COMM", ignored))).has("comment"));
}

TEST(Id3v1, ReadsFieldsWithoutReplacingId3v2)
{
    // Zero fill leaves the album field empty, so it must not be set. The zero at byte 125 is also
    // what marks byte 126 as a track number.
    Bytes v1(128, 0);
    std::memcpy(v1.data(), "TAG", 3);
    std::memcpy(v1.data() + 3, "Title   ", 8);
    std::memcpy(v1.data() + 33, "Artist", 6);
    std::memcpy(v1.data() + 93, "1987", 4);
    std::memcpy(v1.data() + 97, "\xE9t\xE9", 3);
    v1[126] = 7;
    // The bytes in front show that the tag is looked for 128 bytes before the end of the stream,
    // not at its start.
    Bytes file(50, 0xAA);
    file.insert(file.end(), v1.begin(), v1.end());

    AudioMetadata m;
    MemoryInput in(file);
    EXPECT_EQ(readId3v1Tag(in, m), 128);
    EXPECT_EQ(m.get("title"), "Title");
    EXPECT_EQ(m.get("artist"), "Artist");
    EXPECT_FALSE(m.has("album"));
    EXPECT_EQ(m.get("date"), "1987");
    // The old tag's text is read as Latin-1, so each E9 becomes C3 A9.
    EXPECT_EQ(m.get("comment"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(m.get("tracknumber"), "7");

    // Fields that are already set win, and only gaps are filled. This lets the ID3v1 tag be read
    // after the ID3v2 tag without losing the earlier values.
    AudioMetadata earlier;
    earlier.set("title", "From v2");
    earlier.set("tracknumber", "2");
    MemoryInput again(file);
    readId3v1Tag(again, earlier);
    EXPECT_EQ(earlier.get("title"), "From v2");
    EXPECT_EQ(earlier.get("tracknumber"), "2");
    EXPECT_EQ(earlier.get("artist"), "Artist");

    // A 127-byte stream, a stream of unknown length, and one without "TAG" hold no tag.
    AudioMetadata none;
    MemoryInput shortIn(Bytes(v1.begin() + 1, v1.end()));
    EXPECT_EQ(readId3v1Tag(shortIn, none), 0);
    MemoryInput unknown(file, false);
    EXPECT_EQ(readId3v1Tag(unknown, none), 0);
    Bytes noTag = file;
    // Offset 50 is the first byte after the filler, the "T" of "TAG".
    noTag[50] = 'X';
    MemoryInput plain(noTag);
    EXPECT_EQ(readId3v1Tag(plain, none), 0);
    // All three attempts share one metadata object, so this shows that none of them wrote a field.
    EXPECT_TRUE(none.tags().empty());
}
