#include "media/ImportDiagnosis.h"

#include "pelorin/platform/core/FileSystem.h"

#include <array>
#include <cstdio>

namespace lirvo {
namespace {

constexpr std::size_t kHeadBytes = 16;

bool at(std::string_view head, std::size_t offset, std::string_view magic)
{
    return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
}

} // namespace

std::string sniffContainer(std::string_view head)
{
    using namespace std::string_view_literals;
    if (at(head, 0, "RIFF") && at(head, 8, "WAVE"))
        return "wav";
    if (at(head, 0, "RIFF") && at(head, 8, "AVI "))
        return "avi";
    if (at(head, 0, "FORM") && (at(head, 8, "AIFF") || at(head, 8, "AIFC")))
        return "aiff";
    if (at(head, 4, "ftyp"))
        return at(head, 8, "qt  ") ? "mov" : "mp4";
    if (at(head, 4, "moov") || at(head, 4, "mdat") || at(head, 4, "wide"))
        return "mov";
    if (at(head, 0, "\x1A\x45\xDF\xA3"sv))
        return "matroska";
    if (at(head, 0, "fLaC"))
        return "flac";
    if (at(head, 0, "OggS"))
        return "ogg";
    if (at(head, 0, "ID3") || (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF
                               && (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0))
        return "mp3";
    if (at(head, 0, "\x89PNG\r\n\x1A\n"sv))
        return "png";
    if (at(head, 0, "\xFF\xD8\xFF"sv))
        return "jpeg";
    if (at(head, 0, "GIF8"))
        return "gif";
    if (at(head, 0, "BM"))
        return "bmp";
    if (at(head, 0, "II*\0"sv) || at(head, 0, "MM\0*"sv))
        return "tiff";
    if (at(head, 0, "RIFF") && at(head, 8, "WEBP"))
        return "webp";
    if (at(head, 0, "\0\0\x01\xBA"sv))
        return "mpeg-ps";
    return {};
}

ImportFailure diagnoseImport(const pelorin::File& file, const std::string& error, bool extensionSupported)
{
    ImportFailure failure;
    failure.path = file.getPath();
    failure.fileName = file.getFileName();
    failure.error = error;
    failure.extensionSupported = extensionSupported;
    const auto status = pelorin::platform::statusOf(file.getPath(), true);
    failure.exists = status.has_value();
    if (!status || !status->isRegular)
        return failure;
    failure.size = status->size;
    if (std::FILE* in = file.openStdio("rb")) {
        std::array<char, kHeadBytes> head{};
        const std::size_t got = std::fread(head.data(), 1, head.size(), in);
        std::fclose(in);
        failure.detectedType = sniffContainer(std::string_view(head.data(), got));
    }
    return failure;
}

} // namespace lirvo
