/*
 * Names a file's container from its first bytes and, for ISO and QuickTime files, finds the video
 * and audio codes in its sample descriptions. probeContainer fills a Head, byMagic runs a fixed
 * order of signature tests over it and reports through `scan` whether scanCodecs should follow,
 * and scanCodecs hands windows of the file to scanCodecRange. They all share one input stream, so
 * a step that seeks clears the stream's state bits first. codecTable decides both which codes
 * count and how codecName shows them.
 */
#include "media/ContainerProbe.h"

#include "pelorin/platform/core/FileSystem.h"

#include <array>
#include <fstream>
#include <map>
#include <vector>

namespace lirvo {
namespace {

using namespace std::string_view_literals;

// The signatures tested lie within the first 12 bytes; the rest is there for the search for
// "webm", which has no fixed offset.
constexpr std::size_t kMagicBytes = 64;
// A transport stream packet is 188 bytes, each starting with the sync byte.
constexpr std::uint64_t kTransportPacket = 188;
constexpr char kTransportSync = 0x47;
// The sample descriptions sit in the moov box, at the start of a streamable file or at its end.
constexpr std::uint64_t kScanWindow = 4u << 20;
// "stsd", version and flags, entry count, entry size, then the first entry's format.
constexpr std::size_t kFormatAfterStsd = 16;
// Counted from the first letter of "stsd", the format code ends at byte 20, so asking for 24 means
// the window's end never cuts the four characters short.
constexpr std::size_t kStsdNeeds = 24;

enum class CodecKind { video, audio };
struct Codec {
    std::string_view name;
    CodecKind kind;
};

// Built once, on the first call, while other threads calling at that moment wait. The views point
// at string literals and so stay valid for the whole run. Keys match byte for byte: "Opus" and
// "opus" need an entry each, and the space that ends "dvc " or "raw " is part of the code.
const std::map<std::string_view, Codec>& codecTable()
{
    static const std::map<std::string_view, Codec> table = [] {
        std::map<std::string_view, Codec> codes;
        const auto video = [&](std::string_view code, std::string_view name) { codes[code] = {name, CodecKind::video}; };
        const auto audio = [&](std::string_view code, std::string_view name) { codes[code] = {name, CodecKind::audio}; };
        video("avc1", "H.264 / AVC");
        video("avc3", "H.264 / AVC");
        video("hvc1", "H.265 / HEVC");
        video("hev1", "H.265 / HEVC");
        video("av01", "AV1");
        video("vp09", "VP9");
        video("vp08", "VP8");
        video("mp4v", "MPEG-4 Part 2");
        video("apch", "Apple ProRes 422 HQ");
        video("apcn", "Apple ProRes 422");
        video("apcs", "Apple ProRes 422 LT");
        video("apco", "Apple ProRes 422 Proxy");
        video("ap4h", "Apple ProRes 4444");
        video("ap4x", "Apple ProRes 4444 XQ");
        video("jpeg", "Motion JPEG");
        video("mjpa", "Motion JPEG");
        video("mjpb", "Motion JPEG");
        video("dvh1", "Dolby Vision (HEVC)");
        video("dvhe", "Dolby Vision (HEVC)");
        video("vvc1", "H.266 / VVC");
        video("s263", "H.263");
        video("H263", "H.263");
        video("xvid", "Xvid");
        video("XVID", "Xvid");
        video("DIVX", "DivX");
        video("dvc ", "DV");
        video("dvcp", "DV");
        video("AVdn", "Avid DNxHD");
        video("AVdh", "Avid DNxHR");
        video("CFHD", "GoPro CineForm");
        video("png ", "PNG");
        video("raw ", "Uncompressed RGB");
        video("2vuy", "Uncompressed 4:2:2");
        video("v210", "Uncompressed 10-bit 4:2:2");
        video("encv", "Encrypted video (DRM)");
        audio("mp4a", "AAC");
        audio("ac-3", "Dolby Digital (AC-3)");
        audio("ec-3", "Dolby Digital Plus (E-AC-3)");
        audio("Opus", "Opus");
        audio("opus", "Opus");
        audio("fLaC", "FLAC");
        audio("alac", "Apple Lossless");
        audio("lpcm", "PCM");
        audio("sowt", "PCM");
        audio("twos", "PCM");
        audio("in24", "PCM 24-bit");
        audio("in32", "PCM 32-bit");
        audio("fl32", "PCM float");
        audio("samr", "AMR");
        audio("sawb", "AMR-WB");
        audio(".mp3", "MP3");
        audio("dtsc", "DTS");
        audio("dtse", "DTS Express");
        audio("mlpa", "Dolby TrueHD");
        audio("enca", "Encrypted audio (DRM)");
        audio("ulaw", "u-law");
        audio("alaw", "A-law");
        return codes;
    }();
    return table;
}

// The first `n` bytes of the file, the rest of the buffer zero.
struct Head {
    std::array<char, kMagicBytes> bytes{};
    std::size_t n = 0;

    // False when the file ends before the literal would, so the zero padding is never compared:
    // at(8, "WAVE") needs `n` to be 12 or more.
    bool at(std::size_t offset, std::string_view literal) const
    {
        return n >= offset + literal.size() && std::string_view(bytes.data() + offset, literal.size()) == literal;
    }
    bool startsWith(std::string_view four) const { return n >= 4 && std::string_view(bytes.data(), 4) == four; }
    // Unsigned because plain char may be signed, and 0xFF would then compare as -1. It does not
    // look at `n`, so the caller checks that first.
    unsigned char byte(std::size_t offset) const { return static_cast<unsigned char>(bytes[offset]); }
};

bool isTransportStream(std::istream& in, std::uint64_t size, const Head& head)
{
    if (head.n < 1 || head.bytes[0] != kTransportSync)
        return false;
    if (size <= kTransportPacket)
        return true;
    // A seek does nothing on a stream whose fail bit is set, so whatever an earlier short read
    // left behind is cleared first.
    in.clear();
    in.seekg(static_cast<std::streamoff>(kTransportPacket));
    char next = 0;
    return in.get(next) && next == kTransportSync;
}

void byBrand(const Head& head, ContainerProbe& probe)
{
    const std::string_view brand(head.bytes.data() + 8, 4); // zero where fewer than 12 bytes were read
    // Looks at the major brand alone, not at the compatible brands after it. A brand not named
    // here, such as "isom", ends as MP4, and the prefix "3g" takes "3gp4" and "3g2a" alike.
    if (brand == "qt  ")
        probe.name = "QuickTime (MOV)", probe.extension = "mov";
    else if (brand.starts_with("M4A"))
        probe.name = "MPEG-4 Audio (M4A)", probe.extension = "m4a";
    else if (brand.starts_with("3g"))
        probe.name = "3GPP", probe.extension = "3gp";
    else if (brand == "avif")
        probe.name = "AVIF image", probe.extension = "avif";
    else if (brand == "heic" || brand == "heix" || brand == "mif1")
        probe.name = "HEIF image", probe.extension = "heic";
    else
        probe.name = "MPEG-4 (MP4)", probe.extension = "mp4";
}

// True when the table names the container; `scan` when it is an ISO or QuickTime file.
bool byMagic(std::istream& in, std::uint64_t size, const Head& head, ContainerProbe& probe, bool& scan)
{
    // Returns true so that a match can be written as a single return statement.
    const auto set = [&](std::string_view name, std::string_view extension) {
        probe.name = name;
        probe.extension = extension;
        return true;
    };
    scan = true;
    if (head.n >= 8 && head.at(4, "ftyp")) {
        byBrand(head, probe);
        return true;
    }
    // Without an "ftyp" box the first box tells: four bytes of size, then the type at offset 4.
    if (head.n >= 8 && (head.at(4, "moov") || head.at(4, "mdat") || head.at(4, "wide")))
        return set("QuickTime (MOV)", "mov");
    if (head.at(4, "free"))
        return set("QuickTime (MOV)", "mov");
    scan = false;
    if (head.startsWith("\x1A\x45\xDF\xA3"sv)) {
        // WebM and Matroska open with the same four bytes. The document type tells them apart, and
        // a file without "webm" among the bytes read counts as Matroska.
        const bool webm = std::string_view(head.bytes.data(), head.n).find("webm") != std::string_view::npos;
        return webm ? set("WebM", "webm") : set("Matroska (MKV)", "mkv");
    }
    // RIFF is a shell for several formats, with the real type at offset 8. An unlisted type
    // matches none of the later tests either and ends as unrecognised.
    if (head.at(0, "RIFF")) {
        if (head.at(8, "AVI "))
            return set("AVI", "avi");
        if (head.at(8, "WAVE"))
            return set("WAV audio", "wav");
        if (head.at(8, "WEBP"))
            return set("WebP image", "webp");
    }
    if (head.startsWith("\x30\x26\xB2\x75"sv))
        return set("Windows Media (ASF / WMV)", "wmv");
    if (head.at(0, "FLV"))
        return set("Flash Video (FLV)", "flv");
    if (head.at(0, "OggS"))
        return set("Ogg", "ogg");
    if (head.at(0, "fLaC"))
        return set("FLAC audio", "flac");
    // Either a leading tag or a bare frame, whose first eleven bits are all set: 0xFF, then at
    // least 0xE0. A JPEG starts 0xFF 0xD8, which stays below that limit and goes on to its own
    // test.
    if (head.at(0, "ID3") || (head.n >= 2 && head.byte(0) == 0xFF && head.byte(1) >= 0xE0))
        return set("MP3 audio", "mp3");
    if (head.at(0, "FORM") && (head.at(8, "AIFF") || head.at(8, "AIFC")))
        return set("AIFF audio", "aiff");
    if (head.startsWith("\x06\x0E\x2B\x34"sv))
        return set("MXF", "mxf");
    // The sv suffix keeps the leading zero bytes; read as a plain C string this literal would have
    // length 0.
    if (head.startsWith("\x00\x00\x01\xBA"sv))
        return set("MPEG program stream", "mpg");
    if (isTransportStream(in, size, head))
        return set("MPEG transport stream", "ts");
    if (head.startsWith("\x89\x50\x4E\x47"sv))
        return set("PNG image", "png");
    if (head.n >= 3 && head.at(0, "\xFF\xD8\xFF"sv))
        return set("JPEG image", "jpg");
    if (head.at(0, "GIF8"))
        return set("GIF image", "gif");
    if (head.at(0, "BM"))
        return set("BMP image", "bmp");
    if (head.at(0, "II*") || head.at(0, "MM"))
        return set("TIFF image", "tif");
    if (head.at(0, "8BPS"))
        return set("Photoshop document", "psd");
    if (head.at(0, "%PDF"))
        return set("PDF document", "pdf");
    if (head.startsWith("\x50\x4B\x03\x04"sv))
        return set("ZIP archive (or an Office / project file)", "zip");
    // Text gets a name but no extension, so diagnoseImport sees no mismatch and does not suggest
    // renaming it.
    if (head.at(0, "{") || head.at(0, "<?xml"))
        return set("Text (JSON / XML)", "");
    return false;
}

// Searches the raw bytes for "stsd" instead of walking the boxes, which lets a window start in the
// middle of a box. The letters may also turn up by chance in media data; such a hit is dropped
// unless a printable code from the table follows at the right distance.
void scanCodecRange(std::istream& in, std::uint64_t offset, std::uint64_t length, std::string& videoCode,
                    std::string& audioCode)
{
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in)
        return;
    std::vector<char> window(static_cast<std::size_t>(length), 0);
    in.read(window.data(), static_cast<std::streamsize>(window.size()));
    const auto m = static_cast<std::size_t>(in.gcount());
    const std::string_view bytes(window.data(), m);
    // With "stsd" at 100, the code is read from 116 to 119, and the window must hold at least 124
    // bytes.
    for (std::size_t k = bytes.find("stsd"); k != std::string_view::npos && k + kStsdNeeds <= m;
         k = bytes.find("stsd", k + 1)) {
        const std::string_view code = bytes.substr(k + kFormatAfterStsd, 4);
        bool printable = true;
        for (const char c : code)
            printable = printable && c >= 0x20 && c <= 0x7E;
        if (!printable)
            continue;
        const auto& table = codecTable();
        // A later match overwrites an earlier one of the same kind, so with two video tracks the
        // last one in the window is reported. Codes outside the table leave both strings as they
        // were.
        if (const auto it = table.find(code); it != table.end())
            (it->second.kind == CodecKind::video ? videoCode : audioCode) = std::string(code);
    }
}

} // namespace

std::string codecName(std::string_view code)
{
    const auto& table = codecTable();
    const auto it = table.find(code);
    return std::string(it == table.end() ? code : it->second.name);
}

void scanCodecs(std::istream& in, std::uint64_t size, std::string& videoCode, std::string& audioCode)
{
    // Both strings should come in empty, since filled ones would stop the second window from being
    // read.
    scanCodecRange(in, 0, std::min(size, kScanWindow), videoCode, audioCode);
    // A file with video but no sound code also takes this second look. At 6 MiB the windows are 0
    // to 4 and 2 to 6 MiB, so they overlap in the middle.
    if (size > kScanWindow && (videoCode.empty() || audioCode.empty()))
        scanCodecRange(in, size - kScanWindow, kScanWindow, videoCode, audioCode);
}

ContainerProbe probeContainer(const std::string& path)
{
    ContainerProbe probe;
    // The status comes before the open because opening a FIFO can itself block.
    const auto status = pelorin::platform::statusOf(path, true);
    if (!status || !status->isRegular)
        return probe;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return probe;
    Head head;
    in.read(head.bytes.data(), static_cast<std::streamsize>(head.bytes.size()));
    head.n = static_cast<std::size_t>(in.gcount());
    bool scan = false;
    // byMagic sets `scan`, so it has to stand on the left of the &&, which is evaluated first.
    if (byMagic(in, status->size, head, probe, scan) && scan)
        scanCodecs(in, status->size, probe.videoCode, probe.audioCode);
    return probe;
}

} // namespace lirvo
