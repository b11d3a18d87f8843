/*
 * Builds an element tree for one sequence and returns it as indented XML text. sequenceToFcpXml
 * sets up the sequence's name, length, rate and frame size, then hands the video tracks and after
 * them the audio tracks to a single FcpWriter. The writer turns each clip of the wanted kind whose
 * media record is found into a "clipitem" with its timeline place, source range and file
 * reference. Its clip counter and its set of described files run on across the tracks, so one
 * writer has to serve the whole document.
 */
#include "model/io/FcpXmlExport.h"

#include "model/records/Rounding.h"
#include "model/records/Saturating.h"
#include "pelorin/core/File.h"
#include "pelorin/core/XmlElement.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace lirvo {
namespace {

using pelorin::XmlElement;

void addTextChild(XmlElement& parent, std::string tag, std::string text)
{
    parent.createChild(std::move(tag))->addText(std::move(text));
}

void addNumberChild(XmlElement& parent, std::string tag, std::int64_t value)
{
    addTextChild(parent, std::move(tag), fmt::format("{}", value));
}

// The upper-case words matter: parseFcpXml compares "ntsc" with "TRUE" and "enabled" with "FALSE"
// exactly.
const char* flagText(bool value) { return value ? "TRUE" : "FALSE"; }

// Readers rebuild the rate as the timebase, times 1000 / 1001 when "ntsc" is set.
void addRate(XmlElement& parent, double rate)
{
    XmlElement* group = parent.createChild("rate");
    // 29.97 gives timebase 30 and lies 0.03 away from it, so "ntsc" is TRUE and a reader gets 30 *
    // 1000 / 1001 back. 25 matches its timebase and gets FALSE.
    const std::int64_t timebase = roundToInt64(rate);
    addNumberChild(*group, "timebase", timebase);
    addTextChild(*group, "ntsc", flagText(std::abs(rate - static_cast<double>(timebase)) > 0.01));
}

const MediaItem* findMedia(const std::vector<MediaItem>& media, std::int32_t id)
{
    for (const MediaItem& item : media)
        if (item.id == id)
            return &item;
    // writeClip takes null as the sign to leave the clip out.
    return nullptr;
}

// Keeps references to the sequence and the media list, so both must outlive the writer.
class FcpWriter {
public:
    FcpWriter(const Sequence& sequence, const std::vector<MediaItem>& media) : sequence_(sequence), media_(media) {}

    void writeTrack(XmlElement& kindElement, const Track& track, ClipKind kind, bool audio)
    {
        // Created even when no clip of the track qualifies, so the later tracks keep their
        // position. Skipped clips shift nothing either, as each clip carries its own start.
        XmlElement* trackElement = kindElement.createChild("track");
        for (const Clip& clip : track.clips)
            if (clip.kind == kind)
                writeClip(*trackElement, clip, audio);
    }

private:
    void writeClip(XmlElement& trackElement, const Clip& clip, bool audio)
    {
        const MediaItem* item = findMedia(media_, clip.media);
        // Returning before the element is created leaves no empty "clipitem" behind and uses up no
        // number.
        if (item == nullptr)
            return;
        const double rate = sequence_.fps;
        const double signedSpeed = clip.reversed ? -clip.speed : clip.speed;
        const double duration = static_cast<double>(clip.dur);
        // A reversed clip plays the source range that ends at its in-point.
        const std::int64_t sourceIn = roundToInt64(rate * std::min(clip.in, clip.in + signedSpeed * duration / rate));
        // The length uses the unsigned speed, so a reversed clip also gets an ascending range.
        // With an in-point of 10 s, speed 2 and 50 frames at 25 fps, a forward clip covers frames
        // 250 to 350; reversed, the range starts at 10 - 4 = 6 s and covers 150 to 250.
        const std::int64_t sourceOut = saturatingAdd(sourceIn, roundToInt64(duration * clip.speed));
        const std::int64_t mediaLength = roundToInt64(item->duration * rate);

        XmlElement* element = trackElement.createChild("clipitem");
        element->setAttribute("id", fmt::format("clipitem-{}", nextClipItem_++));
        addTextChild(*element, "name", clip.name.empty() ? item->name : clip.name);
        addTextChild(*element, "enabled", flagText(clip.enabled));
        addNumberChild(*element, "duration", mediaLength);
        // The frame numbers of this "clipitem" count in the sequence's rate, also when the media
        // has another one.
        addRate(*element, rate);
        addNumberChild(*element, "start", clip.start);
        addNumberChild(*element, "end", saturatingAdd(clip.start, clip.dur));
        addNumberChild(*element, "in", sourceIn);
        addNumberChild(*element, "out", sourceOut);

        XmlElement* file = element->createChild("file");
        // Made from the media id, so clips that share a media record name the same file, on video
        // and audio tracks alike.
        file->setAttribute("id", fmt::format("file-{}", item->id));
        // Readers take the full description from the first reference and resolve the rest by id.
        if (described_.insert(item->id).second)
            describeFile(*file, *item, mediaLength);

        if (audio) {
            XmlElement* source = element->createChild("sourcetrack");
            addTextChild(*source, "mediatype", "audio");
            addNumberChild(*source, "trackindex", 1);
        }
    }

    void describeFile(XmlElement& file, const MediaItem& item, std::int64_t mediaLength)
    {
        addTextChild(file, "name", pelorin::File(item.path).getFileName());
        addTextChild(file, "pathurl", fileUrl(item.path));
        // A media record without a usable rate, 0 or below, borrows the sequence's.
        addRate(file, item.fps > 0.0 ? item.fps : sequence_.fps);
        addNumberChild(file, "duration", mediaLength);
        XmlElement* media = file.createChild("media");
        if (item.hasVideo) {
            XmlElement* characteristics = media->createChild("video")->createChild("samplecharacteristics");
            addNumberChild(*characteristics, "width", item.width);
            addNumberChild(*characteristics, "height", item.height);
        }
        if (item.hasAudio)
            addNumberChild(*media->createChild("audio"), "channelcount", 2);
    }

    const Sequence& sequence_;
    const std::vector<MediaItem>& media_;
    std::int64_t nextClipItem_ = 1;
    // Media ids whose full description has been written; insert reports true just for the first
    // clip that uses an id.
    std::set<std::int32_t> described_;
};

} // namespace

std::string fileUrl(std::string_view path)
{
    std::string url = "file://localhost";
    url += pelorin::File::urlEncodedPath(path);
    return url;
}

std::string sequenceToFcpXml(const Sequence& sequence, const std::vector<MediaItem>& media)
{
    XmlElement root("xmeml");
    root.setAttribute("version", "5");
    XmlElement* sequenceElement = root.createChild("sequence");
    sequenceElement->setAttribute("id", "sequence-1");
    addTextChild(*sequenceElement, "name", sequence.name);
    addNumberChild(*sequenceElement, "duration", sequence.duration());
    addRate(*sequenceElement, sequence.fps);
    // "video" and "audio" are both created before any track, so they are present even for an empty
    // sequence. parseFcpXml fails without "media" and takes the frame size from the "format"
    // inside "video".
    XmlElement* mediaElement = sequenceElement->createChild("media");
    XmlElement* video = mediaElement->createChild("video");
    XmlElement* characteristics = video->createChild("format")->createChild("samplecharacteristics");
    addRate(*characteristics, sequence.fps);
    addNumberChild(*characteristics, "width", sequence.width);
    addNumberChild(*characteristics, "height", sequence.height);
    XmlElement* audio = mediaElement->createChild("audio");

    // Video goes first, so a file used for both picture and sound is described at its video clip,
    // and the audio clips refer to it by id.
    FcpWriter writer(sequence, media);
    for (const Track& track : sequence.video)
        writer.writeTrack(*video, track, ClipKind::video, false);
    for (const Track& track : sequence.audio)
        writer.writeTrack(*audio, track, ClipKind::audio, true);

    pelorin::XmlWriteOptions options;
    options.includeDeclaration = true;
    // Line breaks and indentation add white space between the elements, which parseFcpXml tells
    // its parser to ignore.
    options.singleLine = false;
    options.indent = 2;
    options.newline = "\n";
    options.docType = "<!DOCTYPE xmeml>";
    options.wrapAttributesAt = 0;
    return root.toString(options);
}

} // namespace lirvo
