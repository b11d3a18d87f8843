/*
 * Checks that a file's kind is told from its content: container name, usual extension and sample
 * entry codes. Some tests feed hand-built bytes, written to files for probeContainer or passed to
 * scanCodecs as a stream, so signatures and edge cases need no outside program. The others have
 * ffmpeg write real files and compare the probe's codes with the tags ffprobe reports. Those are
 * skipped where either program is not found.
 */
#include "media/ContainerProbe.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

namespace lirvo::testing {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// An ISO file's head: a type box of the brand, then a sample description whose first entry has `code`.
std::string isoWith(std::string_view brand, std::string_view code)
{
    // The box says 0x14 = 20 bytes: 4 of size, 4 of type, 4 of brand and 8 from the last literal,
    // so the brand must have four characters. The sv suffix keeps the embedded zeros, and the
    // split before ftyp stops the hex escape from taking in the f.
    std::string bytes = std::string("\0\0\0\x14" "ftyp"sv) + std::string(brand) + std::string("\0\0\0\0isom"sv);
    // The entry claims 0x30 = 48 bytes and the box 64 with its 16-byte head, but 20 bytes of the
    // entry follow: size, code and 12 zeros. The code starts at offset 40 of the result.
    if (!code.empty())
        bytes += std::string("\0\0\0\x40" "stsd" "\0\0\0\0" "\0\0\0\x01" "\0\0\0\x30"sv) + std::string(code)
                 + std::string(12, '\0');
    return bytes;
}

TEST(ContainerProbe, FirstBytesNameTheContainer)
{
    struct Case {
        std::string bytes;
        std::string_view name;
        std::string_view extension;
    };
    // Nine bytes of header and 60 of filler put appended text at offset 69, so the case that adds
    // webm here expects the Matroska answer, not WebM.
    const std::string mkvHead = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01" + std::string(60, '\x20');
    const Case cases[] = {
        {isoWith("isom", ""), "MPEG-4 (MP4)", "mp4"},
        {isoWith("mp42", ""), "MPEG-4 (MP4)", "mp4"},
        {isoWith("M4A ", ""), "MPEG-4 Audio (M4A)", "m4a"},
        {isoWith("3g2a", ""), "3GPP", "3gp"},
        {isoWith("qt  ", ""), "QuickTime (MOV)", "mov"},
        {isoWith("heic", ""), "HEIF image", "heic"},
        {isoWith("mif1", ""), "HEIF image", "heic"},
        {isoWith("avif", ""), "AVIF image", "avif"},
        {std::string("\0\0\0\x08" "ftyp"sv), "MPEG-4 (MP4)", "mp4"}, // brand bytes past the end read as zeros
        {std::string("\0\0\0\0fty"sv), "", ""},                       // under 8 bytes: never ISO
        {std::string("\0\0\0\x08moov"sv), "QuickTime (MOV)", "mov"},
        {std::string("\0\0\0\x08mdat"sv), "QuickTime (MOV)", "mov"},
        {std::string("\0\0\0\x08wide"sv), "QuickTime (MOV)", "mov"},
        {std::string("\0\0\0\x08" "free"sv), "QuickTime (MOV)", "mov"},
        {mkvHead + "webm", "Matroska (MKV)", "mkv"}, // the DocType beyond the first 64 bytes
        {"\x1A\x45\xDF\xA3\x9F\x42\x82\x84webm", "WebM", "webm"},
        {"RIFF\x24\0\0\0AVI LIST"s, "AVI", "avi"},
        {"RIFF\x24\0\0\0WAVEfmt "s, "WAV audio", "wav"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "WebP image", "webp"},
        {"RIFF\x24\0\0\0RMIDdata"s, "", ""}, // another form type goes on to the later tests
        {"\x30\x26\xB2\x75\x8E\x66\xCF\x11", "Windows Media (ASF / WMV)", "wmv"},
        {"FLV\x01", "Flash Video (FLV)", "flv"},
        {"OggS\0\x02"s, "Ogg", "ogg"},
        {"fLaC\0\0\0\x22"s, "FLAC audio", "flac"},
        {"ID3\x04\0"s, "MP3 audio", "mp3"},
        {"\xFF\xFB\x90\x44", "MP3 audio", "mp3"},
        {"FORM\0\0\0\x10" "AIFC"s, "AIFF audio", "aiff"},
        {"\x06\x0E\x2B\x34\x02\x05", "MXF", "mxf"},
        {"\0\0\x01\xBA\x44"s, "MPEG program stream", "mpg"},
        {"\x47\x40\x00\x10", "MPEG transport stream", "ts"}, // shorter than one packet
        {std::string("GIF89a").append(300, '\x01'), "GIF image", "gif"}, // 0x47 first, but no sync at 188
        {"GIF89a", "MPEG transport stream", "ts"},                  // too short to tell
        {"\x89PNG\r\n\x1A\n", "PNG image", "png"},
        {"\xFF\xD8\xFF\xE0", "JPEG image", "jpg"}, // D8 is below E0: never MP3
        {"BM\x36\0", "BMP image", "bmp"},
        {"II*\0"s, "TIFF image", "tif"},
        {"MM\0*"s, "TIFF image", "tif"},
        {"8BPS\0\x01"s, "Photoshop document", "psd"},
        {"%PDF-1.7", "PDF document", "pdf"},
        {"PK\x03\x04", "ZIP archive (or an Office / project file)", "zip"},
        {"{\"app\": 1}", "Text (JSON / XML)", ""},
        {"<?xml version", "Text (JSON / XML)", ""},
        {"hello, world", "", ""},
    };
    ScratchFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        // The names f0, f1 and so on have no extension, so the answer must come from the bytes.
        const pelorin::File file = folder.write(fmt::format("f{}", n++), c.bytes);
        const ContainerProbe probe = probeContainer(file.getPath());
        EXPECT_EQ(probe.name, c.name) << c.bytes;
        EXPECT_EQ(probe.extension, c.extension) << c.bytes;
    }
    // A path with nothing there, a folder and a device all give the default probe. /dev/zero hands
    // out zeros without end, so a probe that read up to the end of the file would hang here.
    EXPECT_EQ(probeContainer(folder.file("missing").getPath()), ContainerProbe());
    EXPECT_EQ(probeContainer(folder.path().string()), ContainerProbe());
    EXPECT_EQ(probeContainer("/dev/zero"), ContainerProbe());
}

TEST(ContainerProbe, SampleEntriesGiveTheCodes)
{
    struct Case {
        std::string bytes;
        std::string_view video, audio;
    };
    // Dropping 20 bytes removes the second type box, which leaves one file head followed by two
    // sample descriptions.
    const std::string twoEntries = isoWith("isom", "avc1") + isoWith("isom", "mp4a").substr(20);
    // A code keeps its trailing space, as the png case shows. In the last case 20 + 23 = 43 bytes
    // leave three of the code's four characters, and a partial code must yield nothing.
    const Case cases[] = {
        {isoWith("isom", "hvc1"), "hvc1", ""},
        {twoEntries, "avc1", "mp4a"},
        {isoWith("isom", "zzzz"), "", ""},              // not in the table
        {isoWith("isom", "av\x01" "1"), "", ""},        // not printable
        {isoWith("isom", "png "), "png ", ""},
        {isoWith("isom", "hvc1").substr(0, 20 + 23), "", ""}, // the entry cut short
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        // Fresh strings for each case, or those that expect nothing would see the codes of the
        // case before.
        std::string video, audio;
        scanCodecs(in, c.bytes.size(), video, audio);
        EXPECT_EQ(video, c.video) << c.bytes;
        EXPECT_EQ(audio, c.audio) << c.bytes;
    }
    // Codes are looked up with padding and punctuation intact, and an unknown one comes back
    // unchanged.
    EXPECT_EQ(codecName("hvc1"), "H.265 / HEVC");
    EXPECT_EQ(codecName("apcn"), "Apple ProRes 422");
    EXPECT_EQ(codecName("dvc "), "DV");
    EXPECT_EQ(codecName(".mp3"), "MP3");
    EXPECT_EQ(codecName("wxyz"), "wxyz");
}

// ffprobe's tag of the file's first stream of that type, or empty.
std::string ffprobeTag(const std::string& path, std::string_view type)
{
    // With p=0 the csv output has no section name, so a line reads video,avc1; for the type video,
    // the six characters up to and including the comma are cut off and avc1 is returned.
    const ProcessResult listed = runProcess(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_tag_string", "-of", "csv=p=0", path});
    for (const std::string& line : splitLines(listed.out))
        if (line.starts_with(std::string(type) + ","))
            return line.substr(type.size() + 1);
    return {};
}

// A failed run is recorded as a non-fatal expectation with ffmpeg's error text; the returned flag
// lets the caller skip the file or end the test.
bool makeWithFfmpeg(const std::string& path, std::vector<std::string> arguments)
{
    // The -y option overwrites without asking. The path goes last because ffmpeg applies options
    // to the file that follows them, and its extension chooses the format unless -f does.
    std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(path);
    const ProcessResult made = runProcess(argv);
    EXPECT_EQ(made.exitCode, 0) << path << ": " << made.err;
    return made.exitCode == 0;
}

TEST(ContainerProbe, FilesMadeByFfmpeg)
{
    if (!programAvailable("ffmpeg") || !programAvailable("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // 0.2 seconds at 25 frames a second is five frames, which keeps encoding quick. The H.263
    // encoder takes just a few fixed picture sizes, 176x144 among them, hence the separate source
    // for the 3gp case.
    const std::vector<std::string> video{"-f", "lavfi", "-i", "testsrc=size=64x64:rate=25:duration=0.2"};
    const std::vector<std::string> sound{"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2"};
    const std::vector<std::string> pal{"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=0.2"};
    const std::vector<std::string> qcif{"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=0.2"};
    // The input is taken by value, so the shared lists stay unchanged. Nested calls put both
    // inputs first and the codec options after them, as ffmpeg needs for output options.
    const auto with = [](std::vector<std::string> input, std::vector<std::string> more) {
        input.insert(input.end(), more.begin(), more.end());
        return input;
    };
    struct Case {
        std::string file;
        std::vector<std::string> arguments;
        std::string_view name, extension;
        bool codes; // an ISO or QuickTime file, whose sample entries ffprobe reports as its tags
    };
    // The hvc1 tag is asked for because ffmpeg marks HEVC in MP4 as hev1 by default. The picture
    // cases take one frame, since a plain image name holds a single picture.
    const Case cases[] = {
        {"h264.mp4", with(with(video, sound), {"-c:v", "libx264", "-c:a", "aac"}), "MPEG-4 (MP4)", "mp4", true},
        {"hevc.mp4", with(video, {"-c:v", "libx265", "-tag:v", "hvc1", "-x265-params", "log-level=error"}),
         "MPEG-4 (MP4)", "mp4", true},
        {"mpeg4.mp4", with(video, {"-c:v", "mpeg4"}), "MPEG-4 (MP4)", "mp4", true},
        {"prores.mov", with(video, {"-c:v", "prores_ks", "-profile:v", "2"}), "QuickTime (MOV)", "mov", true},
        {"a.mkv", with(video, {"-c:v", "mpeg4"}), "Matroska (MKV)", "mkv", false},
        {"a.webm", with(video, {"-c:v", "libvpx"}), "WebM", "webm", false},
        {"a.avi", with(video, {"-c:v", "mpeg4"}), "AVI", "avi", false},
        {"a.flv", with(video, {"-c:v", "flv"}), "Flash Video (FLV)", "flv", false},
        {"a.ts", with(video, {"-c:v", "mpeg2video"}), "MPEG transport stream", "ts", false},
        {"a.mpg", with(video, {"-c:v", "mpeg1video", "-f", "mpeg"}), "MPEG program stream", "mpg", false},
        {"a.mxf", with(pal, {"-c:v", "mpeg2video", "-f", "mxf"}), "MXF", "mxf", false},
        {"a.wmv", with(video, {"-c:v", "wmv2"}), "Windows Media (ASF / WMV)", "wmv", false},
        {"a.3gp", with(qcif, {"-c:v", "h263"}), "3GPP", "3gp", true},
        {"aac.m4a", with(sound, {"-c:a", "aac"}), "MPEG-4 Audio (M4A)", "m4a", true},
        {"alac.m4a", with(sound, {"-c:a", "alac"}), "MPEG-4 Audio (M4A)", "m4a", true},
        {"a.ogg", with(sound, {"-c:a", "libvorbis"}), "Ogg", "ogg", false},
        {"a.flac", sound, "FLAC audio", "flac", false},
        {"a.wav", sound, "WAV audio", "wav", false},
        {"a.aiff", sound, "AIFF audio", "aiff", false},
        {"a.mp3", with(sound, {"-c:a", "libmp3lame"}), "MP3 audio", "mp3", false}, // with an ID3 tag
        {"a.png", with(video, {"-frames:v", "1"}), "PNG image", "png", false},
        {"a.jpg", with(video, {"-frames:v", "1"}), "JPEG image", "jpg", false},
        {"a.gif", with(video, {"-frames:v", "1"}), "GIF image", "gif", false},
        {"a.bmp", with(video, {"-frames:v", "1"}), "BMP image", "bmp", false},
        {"a.tif", with(video, {"-frames:v", "1"}), "TIFF image", "tif", false},
        {"a.webp", with(video, {"-frames:v", "1", "-c:v", "libwebp"}), "WebP image", "webp", false},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.file(c.file).getPath();
        // The failure is already recorded, so the remaining kinds are still checked.
        if (!makeWithFfmpeg(path, c.arguments))
            continue;
        const ContainerProbe probe = probeContainer(path);
        EXPECT_EQ(probe.name, c.name) << c.file;
        EXPECT_EQ(probe.extension, c.extension) << c.file;
        EXPECT_EQ(probe.videoCode, c.codes ? ffprobeTag(path, "video") : "") << c.file;
        EXPECT_EQ(probe.audioCode, c.codes ? ffprobeTag(path, "audio") : "") << c.file;
        // Guards the comparisons above: two empty answers would agree without proving anything.
        if (c.codes) {
            EXPECT_FALSE(probe.videoCode.empty() && probe.audioCode.empty()) << c.file;
        }
    }
}

TEST(ContainerProbe, AMovieBoxAtTheEndIsFoundInTheLastWindow)
{
    if (!programAvailable("ffmpeg") || !programAvailable("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    ScratchFolder folder;
    const std::string path = folder.file("big.mp4").getPath();
    // Noise hardly compresses: about 10 MB, with the movie box written last (no +faststart).
    ASSERT_TRUE(makeWithFfmpeg(path, {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-vf",
                                      "noise=alls=100:allf=t+u", "-t", "20", "-fs", "10000000", "-c:v", "mpeg4",
                                      "-q:v", "2"}));
    const std::string bytes = readText(pelorin::File(path));
    // Above 8 MiB the subtraction of 4 MiB further down cannot wrap, and the last 4 MiB begin well
    // past the first 4.
    ASSERT_GT(bytes.size(), 8u << 20);
    // Walk the top-level boxes: the movie box must lie where only the last window reaches.
    std::size_t movieBox = 0;
    // A box starts with a big-endian 32-bit size that counts its own 8-byte head, then four
    // characters of type. The bytes 00 00 00 14 give 20, so the next box lies 20 bytes further on.
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = 0;
        // The cast matters where char is signed: a byte from 0x80 up would be sign-extended and
        // spoil the higher bits.
        for (std::size_t i = 0; i < 4; ++i)
            size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
        if (bytes.compare(at + 4, 4, "moov") == 0)
            movieBox = at;
        // A size of 0 means the rest of the file and would keep the loop in place; 1 announces a
        // 64-bit size. The walk ends there, after the type has been compared.
        if (size < 8)
            break;
        at += size;
    }
    // This also fails when no movie box was found, as movieBox is then still 0.
    ASSERT_GT(movieBox, bytes.size() - (4u << 20));
    const ContainerProbe probe = probeContainer(path);
    EXPECT_EQ(probe.videoCode, ffprobeTag(path, "video"));
    EXPECT_EQ(probe.videoCode, "mp4v");
}

} // namespace
} // namespace lirvo::testing
