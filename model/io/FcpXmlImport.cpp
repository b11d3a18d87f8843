#include "model/io/FcpXmlImport.h"

#include "model/edit/EditRules.h"
#include "model/io/Translate.h"
#include "model/records/SequenceLimits.h"
#include "pelorin/core/Hex.h"
#include "pelorin/core/XmlElement.h"
#include "pelorin/core/XmlParser.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

namespace lirvo {
namespace {

using pelorin::XmlElement;

constexpr std::int64_t kUnsetFrame = -1; // "start" and "end" absent: derived from the other and the source range
constexpr std::int64_t kDefaultTimebase = 30;

// A signed decimal at the start of the text after white space; anything after the digits is ignored.
// None when there are no digits or the number is out of the 64-bit range.
std::optional<std::int64_t> leadingInteger(std::string_view text)
{
    std::size_t position = 0;
    while (position < text.size()
           && (text[position] == ' ' || text[position] == '\t' || text[position] == '\n' || text[position] == '\r'))
        ++position;
    // from_chars takes a minus sign but not a plus sign.
    if (position < text.size() && text[position] == '+' && position + 1 < text.size() && text[position + 1] != '-')
        ++position;
    std::int64_t value = 0;
    if (std::from_chars(text.data() + position, text.data() + text.size(), value).ec != std::errc())
        return std::nullopt;
    return value;
}

std::int64_t childInteger(const XmlElement& parent, std::string_view tag, std::int64_t fallback)
{
    return leadingInteger(parent.getChildText(tag)).value_or(fallback);
}

// The frame size is 32 bits wide; a larger number is as unreadable as text.
std::int32_t childSize(const XmlElement& parent, std::string_view tag, std::int32_t fallback)
{
    const std::int64_t value = childInteger(parent, tag, fallback);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return fallback;
    return static_cast<std::int32_t>(value);
}

// The first "sequence" child in document order of the nearest element that has one, searching
// depth first from the root.
const XmlElement* findSequence(const XmlElement& root)
{
    std::vector<const XmlElement*> stack{&root};
    while (!stack.empty()) {
        const XmlElement* element = stack.back();
        stack.pop_back();
        const XmlElement* found = nullptr;
        const auto& children = element->getChildren();
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if ((*child)->isTextNode())
                continue;
            if ((*child)->getTag() == "sequence")
                found = child->get();
            else
                stack.push_back(child->get());
        }
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

// Fills the missing end of a clip from its source range; false when the clip is to be dropped, also
// when that arithmetic would leave the 64-bit range.
bool completeClip(FcpClip& clip)
{
    std::int64_t length = 0;
    if (__builtin_sub_overflow(clip.out, clip.in, &length))
        return false;
    if (clip.start < 0 && clip.end >= 0) {
        if (__builtin_sub_overflow(clip.end, length, &clip.start))
            return false;
    } else if (clip.end < 0 && clip.start >= 0) {
        if (__builtin_add_overflow(clip.start, length, &clip.end))
            return false;
    }
    // Frames past the range the edits work in would overflow their sums once the clip is placed.
    const auto inRange = [](std::int64_t frame) { return frame >= -edit::kMaxFrame && frame <= edit::kMaxFrame; };
    return clip.start >= 0 && clip.start < clip.end && clip.end <= edit::kMaxFrame && inRange(clip.in)
           && inRange(clip.out);
}

void readTrack(const XmlElement& trackElement, bool audio, FcpSequence& result)
{
    FcpTrack track;
    track.audio = audio;
    for (const auto& child : trackElement.getChildren()) {
        if (child->isTextNode() || child->getTag() != "clipitem")
            continue;
        const XmlElement* file = child->findChild("file");
        if (file == nullptr)
            continue;
        FcpClip clip;
        clip.fileId = file->getAttribute("id");
        const std::string url = file->getChildText("pathurl");
        if (!url.empty()) {
            std::string path = urlToPath(url);
            if (isImportableFcpPath(path))
                result.files[clip.fileId] = std::move(path);
        }
        clip.name = child->getChildText("name");
        clip.start = childInteger(*child, "start", kUnsetFrame);
        clip.end = childInteger(*child, "end", kUnsetFrame);
        clip.in = childInteger(*child, "in", 0);
        clip.out = childInteger(*child, "out", 0);
        clip.enabled = child->getChildText("enabled") != "FALSE";
        if (completeClip(clip))
            track.clips.push_back(std::move(clip));
    }
    result.tracks.push_back(std::move(track));
}

} // namespace

std::string urlToPath(std::string_view url)
{
    constexpr std::string_view kLocalhostPrefix = "file://localhost";
    constexpr std::string_view kFilePrefix = "file://";
    if (url.starts_with(kLocalhostPrefix))
        url.remove_prefix(kLocalhostPrefix.size());
    else if (url.starts_with(kFilePrefix))
        url.remove_prefix(kFilePrefix.size());

    std::string path;
    path.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            const int high = pelorin::hexDigitValue(url[i + 1]);
            const int low = pelorin::hexDigitValue(url[i + 2]);
            if (high >= 0 && low >= 0) {
                path += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        path += url[i];
    }
    return path;
}

bool isImportableFcpPath(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos)
        return false;
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(path), error);
    if (status.type() == std::filesystem::file_type::not_found)
        return true;
    return !error && status.type() == std::filesystem::file_type::regular;
}

projectfile::ReadResult<FcpSequence> parseFcpXml(std::string_view text)
{
    projectfile::ReadResult<FcpSequence> failed;
    pelorin::XmlParseOptions options;
    options.ignoreWhitespaceText = true;
    const pelorin::XmlParseResult parsed = pelorin::parseXml(text, options);
    if (!parsed.ok || parsed.root == nullptr) {
        failed.error = trFormat("could not read XML: {}", parsed.error);
        return failed;
    }
    if (parsed.root->getTag() != "xmeml") {
        failed.error = tr("not xmeml (Final Cut Pro 7 XML)");
        return failed;
    }
    const XmlElement* sequence = findSequence(*parsed.root);
    if (sequence == nullptr) {
        failed.error = tr("no sequence in XML");
        return failed;
    }

    FcpSequence result;
    result.name = sequence->getChildText("name");
    if (const XmlElement* rate = sequence->findChild("rate")) {
        const std::int64_t timebase = childInteger(*rate, "timebase", kDefaultTimebase);
        // Every frame number of the document counts in this rate; the editor cannot build a sequence on
        // a rate of 0 or below.
        if (timebase <= 0) {
            failed.error = tr("sequence timebase is 0 or below");
            return failed;
        }
        result.fps = static_cast<double>(timebase);
        if (rate->getChildText("ntsc") == "TRUE")
            result.fps = result.fps * 1000.0 / 1001.0;
    }

    const XmlElement* media = sequence->findChild("media");
    if (media == nullptr) {
        failed.error = tr("sequence has no media");
        return failed;
    }
    if (const XmlElement* video = media->findChild("video"))
        if (const XmlElement* format = video->findChild("format"))
            if (const XmlElement* characteristics = format->findChild("samplecharacteristics")) {
                result.width = childSize(*characteristics, "width", 1920);
                result.height = childSize(*characteristics, "height", 1080);
            }
    // The same bounds as a project file's, so that a project made from the import opens again.
    if (!isValidFrameRate(result.fps) || !isValidFrameSize(result.width) || !isValidFrameSize(result.height)) {
        failed.error = tr("Invalid sequence settings");
        return failed;
    }

    for (const bool audio : {false, true}) {
        const XmlElement* kind = media->findChild(audio ? "audio" : "video");
        if (kind == nullptr)
            continue;
        for (const auto& child : kind->getChildren())
            if (!child->isTextNode() && child->getTag() == "track")
                readTrack(*child, audio, result);
    }

    projectfile::ReadResult<FcpSequence> read;
    read.value = std::move(result);
    return read;
}

} // namespace lirvo
