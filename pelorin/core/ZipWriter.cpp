/*
 * Writes a ZIP archive in one forward pass, never seeking back. Adding only queues entries;
 * writing loads each one and, if asked, compresses it in memory first, so that its checksum and
 * sizes are known before its local header goes out. The central directory grows in memory
 * alongside and follows the last entry, then come the end records. A running byte offset links
 * them, counted from the first byte written here, so it must grow by exactly what is written.
 */
#include "pelorin/core/ZipWriter.h"

#include "pelorin/core/Checksums.h"
#include "pelorin/core/DeflateEncoder.h"
#include "pelorin/core/Utf8.h"

#include <algorithm>
#include <optional>

namespace pelorin {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;

// Version needed: 2.0 for deflate, 4.5 for ZIP64. Made by: 4.5 on UNIX (high byte 3).
constexpr std::uint16_t kVersionDeflate = 20;
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kVersionMadeBy = 0x032D;

// General purpose bit 11: the name is UTF-8.
constexpr std::uint16_t kFlagUtf8 = 0x0800;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;

// A regular file with rw-r--r-- in the high 16 bits (the UNIX mode).
constexpr std::uint32_t kExternalAttributes = 0x81A40000;

constexpr std::uint16_t kZip64ExtraId = 0x0001;

// Above these the 32-bit and 16-bit fields hold their "see ZIP64" markers instead.
constexpr std::uint64_t kMax32 = 0xFFFFFFFE;
// Compared with >= where kMax32 is compared with >; both keep the marker itself out of a plain
// field, so 65534 entries fit and 65535 need ZIP64.
constexpr std::uint64_t kMaxEntries16 = 0xFFFF;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint16_t kMarker16 = 0xFFFF;

// The name length is a 16-bit field.
constexpr std::size_t kMaxNameLength = 0xFFFF;

// DOS dates start in 1980; earlier times are written as 1 January 1980, 00:00.
constexpr int kDosEpochYear = 1980;
constexpr std::uint16_t kDosEpochDate = 0x0021;

// Low byte first, as ZIP requires. Higher bits are cut without notice, so the caller keeps the
// value in range.
void put16(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    put32(out, value & 0xFFFFFFFF);
    put32(out, value >> 32);
}

struct DosDateTime {
    std::uint16_t date = kDosEpochDate;
    std::uint16_t time = 0;
};

// Seconds are halved to fit five bits. 15 March 2024, 13:45:31 gives the date 44 << 9 | 3 << 5 |
// 15 = 22639 and the time 13 << 11 | 45 << 5 | 15 = 28079, which reads back as 13:45:30.
DosDateTime dosDateTime(Time time)
{
    DosDateTime dos;
    const int year = time.getYear(true);
    if (year < kDosEpochYear)
        return dos;
    const auto month = static_cast<unsigned>(time.getMonth(true) + 1);
    const auto day = static_cast<unsigned>(time.getDayOfMonth(true));
    dos.date = static_cast<std::uint16_t>((static_cast<unsigned>(year - kDosEpochYear) << 9) | (month << 5) | day);
    dos.time = static_cast<std::uint16_t>((static_cast<unsigned>(time.getHours(true)) << 11) |
                                          (static_cast<unsigned>(time.getMinutes(true)) << 5) |
                                          (static_cast<unsigned>(time.getSeconds(true)) / 2));
    return dos;
}

// What the local and the central header of one entry share.
struct EntryFields {
    std::uint16_t method;
    DosDateTime dos;
    std::uint32_t crc;
    std::uint64_t compressedSize;
    std::uint64_t uncompressedSize;
    std::uint64_t offset;
    // A single large value sets this, and then both sizes, and in the central header the offset
    // too, move into the ZIP64 extra field.
    bool zip64;
};

void putCommonFields(std::vector<std::uint8_t>& out, const EntryFields& e, std::size_t nameLength, std::size_t extraLength)
{
    put16(out, e.zip64 ? kVersionZip64 : kVersionDeflate);
    put16(out, kFlagUtf8);
    put16(out, e.method);
    put16(out, e.dos.time);
    put16(out, e.dos.date);
    put32(out, e.crc);
    put32(out, e.zip64 ? kMarker32 : e.compressedSize);
    put32(out, e.zip64 ? kMarker32 : e.uncompressedSize);
    put16(out, nameLength);
    put16(out, extraLength);
}

std::vector<std::uint8_t> localHeader(const EntryFields& e, const std::string& name)
{
    std::vector<std::uint8_t> out;
    put32(out, kLocalHeaderSignature);
    // 20 is the extra field in full: 2 bytes of id, 2 of length and two 8-byte sizes. The length
    // written inside it, 16, leaves out the first 4.
    putCommonFields(out, e, name.size(), e.zip64 ? 20 : 0);
    out.insert(out.end(), name.begin(), name.end());
    if (e.zip64) {
        put16(out, kZip64ExtraId);
        put16(out, 16);
        put64(out, e.uncompressedSize);
        put64(out, e.compressedSize);
    }
    return out;
}

void appendCentralHeader(std::vector<std::uint8_t>& out, const EntryFields& e, const std::string& name)
{
    put32(out, kCentralHeaderSignature);
    put16(out, kVersionMadeBy);
    // The extra field is 8 bytes longer than the local one, for the offset: 4 + 3 * 8 = 28.
    putCommonFields(out, e, name.size(), e.zip64 ? 28 : 0);
    put16(out, 0); // comment length
    put16(out, 0); // disk number start
    put16(out, 0); // internal attributes
    put32(out, kExternalAttributes);
    put32(out, e.zip64 ? kMarker32 : e.offset);
    out.insert(out.end(), name.begin(), name.end());
    if (e.zip64) {
        put16(out, kZip64ExtraId);
        put16(out, 24);
        put64(out, e.uncompressedSize);
        put64(out, e.compressedSize);
        put64(out, e.offset);
    }
}

std::vector<std::uint8_t> endRecords(std::uint64_t entries, std::uint64_t directoryOffset, std::uint64_t directorySize)
{
    std::vector<std::uint8_t> out;
    // The directory's size needs the ZIP64 record as much as its offset does: a 32-bit size field
    // would otherwise be cut.
    const bool zip64 = entries >= kMaxEntries16 || directoryOffset > kMax32 || directorySize > kMax32;
    if (zip64) {
        put32(out, kZip64EndSignature);
        put64(out, 44); // size of the rest of the record
        put16(out, kVersionZip64);
        put16(out, kVersionZip64);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries);
        put64(out, entries);
        put64(out, directorySize);
        put64(out, directoryOffset);

        put32(out, kZip64LocatorSignature);
        put32(out, 0);
        // The ZIP64 record starts right where the directory ends, and this is how the locator
        // points to it.
        put64(out, directoryOffset + directorySize);
        put32(out, 1);
    }
    put32(out, kEndSignature);
    put16(out, 0);
    put16(out, 0);
    // One value too large for its field turns all four into markers, so a reader takes them
    // together from the ZIP64 record.
    put16(out, zip64 ? kMarker16 : entries);
    put16(out, zip64 ? kMarker16 : entries);
    put32(out, zip64 ? kMarker32 : directorySize);
    put32(out, zip64 ? kMarker32 : directoryOffset);
    put16(out, 0); // comment length
    return out;
}

std::string entryName(std::string_view name)
{
    return replaceCodePoint(name, '\\', '/');
}

} // namespace

void ZipWriter::addFile(const File& file, int compressionLevel, std::string_view name)
{
    entries_.push_back({file, {}, compressionLevel, entryName(name), file.getLastWriteTime()});
}

void ZipWriter::addData(std::vector<std::uint8_t> bytes, int compressionLevel, std::string_view name, Time time)
{
    // The empty File marks the entry as in-memory for writeTo.
    entries_.push_back({File(), std::move(bytes), compressionLevel, entryName(name), time});
}

void ZipWriter::addData(std::span<const std::uint8_t> bytes, int compressionLevel, std::string_view name, Time time)
{
    addData(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), compressionLevel, name, time);
}

bool ZipWriter::writeTo(OutputStream& out, double* progress) const
{
    // Refused before anything is written: a longer name cannot be recorded, and cutting it would
    // corrupt the archive.
    for (const Entry& entry : entries_)
        if (entry.name.size() > kMaxNameLength)
            return false;

    std::vector<std::uint8_t> directory;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        // Declared inside the loop, so the content of only one file at a time is held. The
        // reference below points into it, or to the entry's own bytes, without a copy.
        std::optional<std::vector<std::uint8_t>> fileContent;
        if (!entry.file.isEmpty()) {
            fileContent = entry.file.readBytes();
            if (!fileContent)
                return false;
        }
        const std::vector<std::uint8_t>& content = fileContent ? *fileContent : entry.bytes;

        EntryFields fields{};
        // CRC-32 starts from all ones and is inverted at the end; it covers the uncompressed
        // content, whichever method is chosen below.
        fields.crc = ~crc32Update(0xFFFFFFFFu, content.data(), content.size());
        std::vector<std::uint8_t> compressed;
        const std::vector<std::uint8_t>* data = &content;
        fields.method = kMethodStored;
        if (entry.compressionLevel != 0 && !content.empty()) {
            compressed = deflateToBytes(content, entry.compressionLevel, DeflateFormat::raw);
            // A tie stays stored: deflated data must be strictly smaller to be used. The data
            // pointer then names one of two buffers that both last until the writes below.
            if (compressed.size() < content.size()) {
                data = &compressed;
                fields.method = kMethodDeflate;
            }
        }
        fields.dos = dosDateTime(entry.time);
        fields.uncompressedSize = content.size();
        fields.compressedSize = data->size();
        fields.offset = offset;
        // offset is where this entry's local header starts. 4294967294 still fits the plain field;
        // 4294967295 is the marker and needs ZIP64.
        fields.zip64 = content.size() > kMax32 || data->size() > kMax32 || offset > kMax32;

        const std::vector<std::uint8_t> header = localHeader(fields, entry.name);
        if (!out.write(header.data(), header.size()) || !out.write(data->data(), data->size()))
            return false;
        appendCentralHeader(directory, fields, entry.name);
        // A stored 5-byte entry named "a.txt" adds 30 + 5 bytes of header and 5 of data, so the
        // next one starts 40 further on.
        offset += header.size() + data->size();
        // Reaches 1 with the last entry, before the directory is written, and stays untouched when
        // there are no entries.
        if (progress != nullptr)
            *progress = static_cast<double>(i + 1) / static_cast<double>(std::max<std::size_t>(1, entries_.size()));
    }

    if (!out.write(directory.data(), directory.size()))
        return false;
    // offset now stands just past the last entry's data, which is where the directory begins.
    const std::vector<std::uint8_t> end = endRecords(entries_.size(), offset, directory.size());
    const bool ok = out.write(end.data(), end.size());
    if (ok)
        out.flush();
    return ok;
}

} // namespace pelorin
