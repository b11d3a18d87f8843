/*
 * Builds ZIP archives with ZipWriter and judges them by what independent readers, or a few fields
 * read straight from the bytes, say about them. Entries are queued with addData or addFile, and
 * writeTo then sends the complete archive to a stream, either a file that Python, unzip and bsdtar
 * open or a buffer that endRecordOf takes apart. Each external reader runs as its own process, so
 * an archive file has to be finished before one is started. The remaining tests cover the ZIP64
 * threshold, failing input and output, and writing after existing bytes.
 */
#include "pelorin/core/ZipWriter.h"

#include "pelorin/core/FileOutputStream.h"
#include "pelorin/core/MemoryOutputStream.h"
#include "pelorin/core/tests/ByteFiles.h"
#include "testsupport/ScratchFolder.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::programAvailable;
using lirvo::testing::python3;
using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using lirvo::testing::splitLines;
using testfiles::Bytes;
using testfiles::randomBytes;
using testfiles::readPrefix;
using testfiles::hexBytes;
using testfiles::writeFile;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// 2024-05-17 13:45:31 UTC: an odd second, which DOS time halves.
constexpr Time kSomeTime(1715953531000);

// The false tells the stream to start afresh rather than append. The flush comes before the return
// so that out holds everything written when it is handed back.
Bytes archiveOf(const ZipWriter& zip)
{
    Bytes out;
    MemoryOutputStream stream(out, false);
    EXPECT_TRUE(zip.writeTo(stream, nullptr));
    stream.flush();
    return out;
}

// ZIP fields are little-endian: the bytes 50 4B 05 06 read as 0x06054B50. The top byte is cast
// first because shifting an int of 0x80 or more by 24 would reach the sign bit. The caller must
// make sure that four bytes exist at this position.
std::uint32_t read32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t read16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

// One line per entry as python's zipfile sees it, after it has checked every CRC (testzip).
constexpr const char* kPythonListing = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    print('testzip', bad)
    for i in z.infolist():
        print(i.filename.encode('utf-8').hex(), i.compress_type, '%08x' % i.CRC, i.compress_size, i.file_size,
              '%d-%d-%d %d:%d:%d' % i.date_time, '%08x' % i.external_attr, i.create_version, i.create_system,
              i.extract_version, '%04x' % i.flag_bits, z.read(i).hex())
)PY";

// Gives the date and time as the Python listing prints them, without leading zeros. DOS dates
// begin in 1980, so earlier times are expected as its first moment. Seconds are stored halved: 31
// / 2 * 2 is 30.
std::string dosTimeText(Time time)
{
    if (time.getYear(true) < 1980)
        return "1980-1-1 0:0:0";
    return std::to_string(time.getYear(true)) + "-" + std::to_string(time.getMonth(true) + 1) + "-" +
           std::to_string(time.getDayOfMonth(true)) + " " + std::to_string(time.getHours(true)) + ":" +
           std::to_string(time.getMinutes(true)) + ":" + std::to_string(time.getSeconds(true) / 2 * 2);
}

// Keeps empty fields, which matters for an entry without content: its line ends in a space, and
// the empty piece after it is the 13th field.
std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t space; (space = line.find(' ', start)) != std::string::npos; start = space + 1)
        parts.push_back(line.substr(start, space - start));
    parts.push_back(line.substr(start));
    return parts;
}

TEST(ZipWriter, IndependentReadersAgreeOnEveryEntry)
{
    const ScratchFolder scratch;
    const auto& folder = scratch.path();
    const Bytes text = readPrefix("/usr/share/common-licenses/GPL-3", 200'000);
    const Bytes noise = randomBytes(5000, 1);
    const auto onDisk = folder / "log.txt";
    writeFile(onDisk, bytesOf("line one\nline two\nline two\nline two\n"));
    const auto fileTime = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1600000000)));
    // addFile is given no time, so the entry's time has to come from the file. Setting it makes it
    // predictable: 1600000000 seconds here is 1600000000000 milliseconds in the expected list.
    std::filesystem::last_write_time(onDisk, fileTime);

    struct Expected {
        std::string name;
        int method;
        Bytes content;
        Time time;
    };
    ZipWriter zip;
    std::vector<Expected> expected;
    const auto add = [&](Bytes content, int level, std::string_view name, std::string stored, int method, Time time) {
        // Must come before the push_back, which moves content away and leaves nothing to add.
        zip.addData(content, level, name, time);
        expected.push_back({std::move(stored), method, std::move(content), time});
    };
    add(text, 9, "report.txt", "report.txt", 8, kSomeTime);
    // Method 0 means stored and 8 deflated. An entry is stored whenever deflating does not make it
    // smaller, which is also the case for one without content.
    add({}, 9, "empty", "empty", 0, kSomeTime);
    add(noise, 9, "noise.bin", "noise.bin", 0, kSomeTime);            // deflate cannot make it shorter
    add(bytesOf("ab"), 6, "tiny", "tiny", 0, kSomeTime);               // nor this
    add(text, 0, "stored.txt", "stored.txt", 0, kSomeTime);            // level 0 never tries
    // Backslashes become the "/" that ZIP uses between folders. Time(0) is in 1970, and the next
    // entry's time lies before that, so both test the limit at 1980.
    add(bytesOf("x"), 9, "logs\\crash\\dump.txt", "logs/crash/dump.txt", 0, Time(0));
    add(bytesOf("caf\xC3\xA9"), 1, "Caf\xC3\xA9/na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC.txt",
        "Caf\xC3\xA9/na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC.txt", 0, Time(-5'000'000'000'000));
    add(bytesOf("?"), 9, "bad\xFFname", "bad\xEF\xBF\xBDname", 0, kSomeTime);
    zip.addFile(File(onDisk.string()), 9, "logs/log.txt");
    expected.push_back({"logs/log.txt", 8, readPrefix(onDisk, 1000), Time(1600000000000)});

    const auto archive = folder / "report.zip";
    {
        // The inner block closes the stream before any other program opens the archive.
        FileOutputStream stream(File(archive.string()));
        double progress = 0;
        ASSERT_TRUE(zip.writeTo(stream, &progress));
        EXPECT_EQ(progress, 1.0);
        ASSERT_TRUE(stream.close());
    }

    const auto python = runProcess({python3(), "-c", kPythonListing, archive.string()});
    ASSERT_EQ(python.exitCode, 0) << python.err;
    const auto lines = splitLines(python.out);
    // The listing has one more line than there are entries: the testzip result, where "None" means
    // that no entry failed its CRC check.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines[0], "testzip None");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const std::vector<std::string> fields = splitFields(lines[i + 1]);
        ASSERT_EQ(fields.size(), 13u) << lines[i + 1];
        EXPECT_EQ(fields[0], hexBytes(e.name));
        EXPECT_EQ(fields[1], std::to_string(e.method)) << e.name;
        if (e.content.empty()) {
            EXPECT_EQ(fields[2], "00000000");
        }
        // Stored data must be exactly as long as the content, and deflated data strictly shorter,
        // or storing it would have been the right choice.
        if (e.method == 0)
            EXPECT_EQ(fields[3], fields[4]) << e.name;
        else
            EXPECT_LT(std::stoul(fields[3]), e.content.size()) << e.name;
        EXPECT_EQ(fields[4], std::to_string(e.content.size())) << e.name;
        EXPECT_EQ(fields[5] + " " + fields[6], dosTimeText(e.time)) << e.name;
        // A regular rw-r--r-- file; made by 4.5 on UNIX; needs 2.0; UTF-8 name.
        EXPECT_EQ(fields[7], "81a40000");
        // 0800 is flag bit 11, which marks the name as UTF-8. It is expected for plain ASCII names
        // such as "tiny" as well.
        EXPECT_EQ(fields[8] + " " + fields[9] + " " + fields[10] + " " + fields[11], "45 3 20 0800") << e.name;
        EXPECT_EQ(fields[12], hexBytes(std::string(e.content.begin(), e.content.end()))) << e.name;
    }

    if (programAvailable("unzip")) {
        const auto unzip = runProcess({"unzip", "-t", archive.string()});
        EXPECT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;
    }
    if (programAvailable("bsdtar")) {
        const auto bsdtar = runProcess({"bsdtar", "-tf", archive.string()});
        EXPECT_EQ(bsdtar.exitCode, 0) << bsdtar.err;
        std::vector<std::string> names;
        for (const Expected& e : expected)
            names.push_back(e.name);
        EXPECT_EQ(splitLines(bsdtar.out), names);
        const auto verbose = runProcess({"bsdtar", "-tvf", archive.string()});
        EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
        EXPECT_NE(verbose.out.find("-rw-r--r--"), std::string::npos) << verbose.out;
    }
}

TEST(ZipWriter, AnArchiveWithoutEntriesIsTheEndRecordAlone)
{
    // With no entries all counts, sizes and offsets are zero, so the signature is all that is set
    // in the 22 bytes.
    const Bytes archive = archiveOf(ZipWriter());
    Bytes expected(22, 0);
    expected[0] = 0x50;
    expected[1] = 0x4B;
    expected[2] = 0x05;
    expected[3] = 0x06;
    EXPECT_EQ(archive, expected);
}

// The end of an archive: whether the ZIP64 record and locator precede the end record, and what the end
// record's count, size and offset fields hold.
struct EndRecord {
    bool zip64;
    std::uint16_t entries;
    std::uint32_t directorySize;
    std::uint32_t directoryOffset;
};

EndRecord endRecordOf(const Bytes& archive)
{
    // The end record is 22 bytes long when no archive comment follows, so it is found by counting
    // back from the end. The archive must have at least that many bytes, or the subtraction wraps
    // round.
    const std::size_t end = archive.size() - 22;
    EXPECT_EQ(read32(archive, end), 0x06054B50u);
    // The locator takes 20 bytes and the ZIP64 record 56, so an archive with both has at least 98
    // bytes. Testing the size first keeps the read at end - 20 inside the buffer.
    const bool zip64 = archive.size() >= 22 + 20 + 56 && read32(archive, end - 20) == 0x07064B50u;
    if (zip64) {
        const std::size_t record = end - 20 - 56;
        EXPECT_EQ(read32(archive, record), 0x06064B50u);
        // The locator points at the record.
        EXPECT_EQ(read32(archive, end - 20 + 8), record);
    }
    return {zip64, read16(archive, end + 10), read32(archive, end + 12), read32(archive, end + 16)};
}

// Name and content are both the index in decimal, so a reader can check each entry without a
// separate list. Level 0 stores the data as it is.
ZipWriter manyEntries(std::size_t count)
{
    ZipWriter zip;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = std::to_string(i);
        zip.addData(bytesOf(name), 0, name, kSomeTime);
    }
    return zip;
}

TEST(ZipWriter, Zip64EndRecordsFromTheEntryCountOn)
{
    // 65535 is 0xFFFF, the value that sends readers to the ZIP64 record, so it cannot serve as a
    // count and 65534 is the last one without it. From there on the size and offset fields carry
    // their markers too, although the real values would fit.
    const EndRecord below = endRecordOf(archiveOf(manyEntries(65534)));
    EXPECT_FALSE(below.zip64);
    EXPECT_EQ(below.entries, 65534);
    const EndRecord at = endRecordOf(archiveOf(manyEntries(65535)));
    EXPECT_TRUE(at.zip64);
    EXPECT_EQ(at.entries, 0xFFFF);
    EXPECT_EQ(at.directorySize, 0xFFFFFFFFu);
    EXPECT_EQ(at.directoryOffset, 0xFFFFFFFFu);
}

TEST(ZipWriter, Zip64ArchiveOfManyEntriesReadsBack)
{
    // More entries than 16 bits can count: a reader that used the low 16 bits alone would find
    // 100.
    constexpr std::size_t kCount = 65536 + 100;
    const ScratchFolder scratch;
    const auto& folder = scratch.path();
    const auto archive = folder / "many.zip";
    writeFile(archive, archiveOf(manyEntries(kCount)));

    const auto python = runProcess({python3(), "-c",
                                    "import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                    "    names = z.namelist()\n"
                                    "    ok = all(z.read(n) == n.encode() for n in names)\n"
                                    "    print(len(names), names == [str(i) for i in range(len(names))], ok, z.testzip())\n",
                                    archive.string()});
    ASSERT_EQ(python.exitCode, 0) << python.err;
    EXPECT_EQ(python.out, std::to_string(kCount) + " True True None\n");

    if (programAvailable("unzip")) {
        const auto unzip = runProcess({"unzip", "-l", archive.string()});
        ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
        const auto lines = splitLines(unzip.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(std::to_string(kCount) + " files"), std::string::npos) << lines.back();
    }
}

TEST(ZipWriter, FailuresAnswerFalse)
{
    struct FailingStream final : OutputStream {
        // The first failAfter writes succeed and the later ones fail: with 3, the fourth call
        // returns false. flush succeeds, so the failure can come from a write alone.
        bool write(const void*, std::int64_t) override { return ++writes > failAfter ? false : true; }
        bool flush() override { return true; }
        std::int64_t getPosition() override { return 0; }
        bool setPosition(std::int64_t) override { return false; }
        int writes = 0;
        int failAfter = 0;
    };
    ZipWriter one;
    one.addData(bytesOf("hello"), 9, "a.txt", kSomeTime);
    // Local header, data, directory, end records: a failure at each of them.
    for (int failAfter = 0; failAfter < 4; ++failAfter) {
        FailingStream stream;
        stream.failAfter = failAfter;
        EXPECT_FALSE(one.writeTo(stream, nullptr)) << failAfter;
    }

    const ScratchFolder scratch;
    const auto& folder = scratch.path();
    ZipWriter missing;
    missing.addData(bytesOf("first"), 9, "first.txt", kSomeTime);
    // Adding a file that does not exist reports nothing; the failure shows in writeTo, here after
    // a valid first entry.
    missing.addFile(File((folder / "absent.log").string()), 9, "absent.log");
    Bytes out;
    MemoryOutputStream stream(out, false);
    EXPECT_FALSE(missing.writeTo(stream, nullptr));

    ZipWriter folderEntry;
    folderEntry.addFile(File(folder.string()), 9, "folder");
    Bytes ignored;
    MemoryOutputStream ignoredStream(ignored, false);
    EXPECT_FALSE(folderEntry.writeTo(ignoredStream, nullptr));

    // A name too long for its 16-bit field is refused before anything is written.
    ZipWriter longName;
    longName.addData(bytesOf("x"), 0, "ok", kSomeTime);
    // The field holds at most 65535, so this name is one byte too long. The valid entry before it
    // shows that all names are checked before the first byte goes out.
    longName.addData(bytesOf("x"), 0, std::string(65536, 'n'), kSomeTime);
    Bytes nothing;
    MemoryOutputStream nothingStream(nothing, false);
    EXPECT_FALSE(longName.writeTo(nothingStream, nullptr));
    nothingStream.flush();
    EXPECT_TRUE(nothing.empty());

    ZipWriter longest;
    longest.addData(bytesOf("x"), 0, std::string(65535, 'n'), kSomeTime);
    Bytes fits;
    MemoryOutputStream fitsStream(fits, false);
    EXPECT_TRUE(longest.writeTo(fitsStream, nullptr));
}

TEST(ZipWriter, OffsetsCountFromWhereTheStreamStood)
{
    ZipWriter zip;
    zip.addData(bytesOf("first entry first entry first entry"), 9, "a", kSomeTime);
    zip.addData(bytesOf("second"), 0, "b", kSomeTime);
    const Bytes alone = archiveOf(zip);

    Bytes withPrefix = bytesOf("PREFIX");
    {
        // Appending makes the archive start at byte 6. Its offsets must still count from its own
        // beginning, so everything after the prefix has to equal the archive written alone. The
        // block ends the stream's life before the buffer is compared.
        MemoryOutputStream stream(withPrefix, true);
        ASSERT_TRUE(zip.writeTo(stream, nullptr));
    }
    EXPECT_EQ(Bytes(withPrefix.begin() + 6, withPrefix.end()), alone);
    // Writing again gives the same archive: the entries are kept.
    EXPECT_EQ(archiveOf(zip), alone);
}

} // namespace
} // namespace pelorin
