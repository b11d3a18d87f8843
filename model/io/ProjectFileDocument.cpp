/*
 * Turns a Project into the JSON text of a project file and back. Writing follows one fixed member
 * order and leaves out several lists when they are empty. Reading stops at the first error that
 * makes the project unusable, such as broken JSON, a foreign "app" mark or a bad sequence, while
 * unusable entries in the smaller lists, such as labels and subclips, are just dropped. The search
 * for nesting cycles comes last, because it needs the open sequence and all the stored ones.
 */
#include "model/io/ProjectFileDocument.h"

#include "model/io/ProjectFileSequence.h"
#include "model/io/Translate.h"
#include "pelorin/core/JsonTree.h"
#include "pelorin/core/JsonWriter.h"

#include <cmath>
#include <unordered_map>
#include <utility>

namespace lirvo {

using pelorin::JsonValue;
using pelorin::JsonWriter;
using namespace projectfile;

namespace {

constexpr std::int32_t kFirstLabel = 1; // the label table's range
constexpr std::int32_t kLastLabel = 8;

// A map entry as the array [key, value].
template <typename Key, typename Value>
void writePair(JsonWriter& writer, const std::pair<const Key, Value>& entry)
{
    writer.beginArray();
    writer.value(entry.first);
    writer.value(entry.second);
    writer.endArray();
}

void writeMedia(JsonWriter& writer, const MediaItem& item)
{
    writer.beginObject();
    writer.member("id", item.id).member("path", item.path);
    // An image sequence carries its rate twice, here and as "fps" below; mediaFromJson takes
    // "sequenceFps" for such an item and ignores the other.
    if (item.imageSequence)
        writer.member("imageSequence", true).member("sequenceFps", item.fps);
    if (!item.proxy.empty())
        writer.member("proxy", item.proxy);
    // Whatever is neither audio nor image is written as video, and the reader falls back to video
    // in the same way for a name it does not know.
    const char* kind = item.kind == MediaItem::audio ? "audio" : item.kind == MediaItem::image ? "image" : "video";
    writer.member("name", item.name)
        .member("kind", kind)
        .member("width", item.width)
        .member("height", item.height)
        .member("duration", item.duration)
        .member("fps", item.fps)
        .member("hasVideo", item.hasVideo)
        .member("hasAudio", item.hasAudio);
    writer.endObject();
}

MediaItem mediaFromJson(const JsonValue& object)
{
    MediaItem item;
    item.id = toInt32(object.get("id"));
    item.path = textOf(object, "path");
    item.imageSequence = object.get("imageSequence").toBool();
    if (item.imageSequence)
        item.fps = object.get("sequenceFps").toDouble();
    item.proxy = textOf(object, "proxy");
    item.name = textOf(object, "name");
    const std::string kind = textOf(object, "kind");
    item.kind = kind == "audio" ? MediaItem::audio : kind == "image" ? MediaItem::image : MediaItem::video;
    item.width = toInt32(object.get("width"));
    item.height = toInt32(object.get("height"));
    item.duration = object.get("duration").toDouble();
    if (!item.imageSequence)
        item.fps = object.get("fps").toDouble();
    // A file without this member gets the answer from the kind, so the kind must be read before
    // this line: audio has no picture, while image and video do.
    item.hasVideo = boolOr(object, "hasVideo", item.kind != MediaItem::audio);
    item.hasAudio = object.get("hasAudio").toBool();
    return item;
}

// Fills the lists that hang on project item and media ids. The maps are filled by assignment, so
// of two entries for one id the later wins. Ids are not checked against the media list here.
void readProjectLists(const JsonValue& document, Project& project)
{
    forEachElement(document.get("bins"), [&](const JsonValue& bin) { project.bins.push_back(bin.toString()); });
    forEachElement(document.get("binItems"), [&](const JsonValue& entry) {
        project.binItems[toInt32(entry.at(0))] = entry.at(1).toString();
    });
    forEachElement(document.get("labels"), [&](const JsonValue& entry) {
        const std::int32_t label = toInt32(entry.at(1));
        // An entry that is not exactly a pair, or whose label lies outside 1 to 8, is dropped and
        // leaves the item unlabelled: [12, 9] adds nothing, [12, 8] does.
        if (entry.size() == 2 && label >= kFirstLabel && label <= kLastLabel)
            project.labels[toInt32(entry.at(0))] = label;
    });
    forEachElement(document.get("subclips"), [&](const JsonValue& entry) {
        // The values fill Subclip's fields in the order of their declaration, so reordering that
        // struct means reordering this list.
        Subclip subclip{toInt32(entry.get("id")), toInt32(entry.get("media")), textOf(entry, "name"),
                        entry.get("in").toDouble(), entry.get("out").toDouble()};
        // Keeps what Subclip promises: an id clear of the media ids, and a cut longer than
        // nothing. A subclip from 2.0 to 2.0 is dropped.
        if (subclip.id >= Subclip::kFirstSubclipId && subclip.mediaId > 0 && subclip.out > subclip.in)
            project.subclips.push_back(std::move(subclip));
    });
    forEachElement(document.get("interpretFps"), [&](const JsonValue& entry) {
        // The rate replaces the media's own in every timing sum, so it must be usable as one.
        const double fps = entry.at(1).toDouble();
        if (entry.size() == 2 && isValidFrameRate(fps))
            project.interpretFps[toInt32(entry.at(0))] = fps;
    });
    forEachElement(document.get("sourceMarks"), [&](const JsonValue& entry) {
        // Marks are taken as stored, so the -1 of an unset point survives a save and a load.
        if (entry.size() == 3)
            project.sourceMarks[toInt32(entry.at(0))] = {entry.at(1).toDouble(), entry.at(2).toDouble()};
    });
}

// Whether following nest clips from some sequence leads back to it; rendering such a project would
// recurse without end. Ids shared by several sequences are taken together, so no reading of them hides
// a cycle. Iterative, since a file may chain any number of sequences.
bool hasNestingCycle(const Project& project)
{
    // The pointers lead into the project itself, which stays unchanged while this function runs.
    std::unordered_map<std::int32_t, std::vector<const Sequence*>> byId;
    byId[project.sequence.id].push_back(&project.sequence);
    for (const Sequence& sequence : project.sequences)
        byId[sequence.id].push_back(&sequence);

    // The graph to search: for each id, the ids its nest clips name. A clip that names a sequence
    // not in the project adds no edge, since it cannot lead back. Sound tracks count as well as
    // picture tracks, and a sequence nested twice is merely listed twice.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> nested;
    for (const auto& [id, sequences] : byId)
        for (const Sequence* sequence : sequences)
            for (const auto* tracks : {&sequence->video, &sequence->audio})
                for (const Track& track : *tracks)
                    for (const Clip& clip : track.clips)
                        if (clip.kind == ClipKind::nest && byId.contains(clip.sequence))
                            nested[id].push_back(clip.sequence);

    // The unvisited mark must stay first: looking up an id not yet in the map creates its entry
    // with the value zero, which has to mean unvisited.
    enum class Mark { unvisited, onPath, done };
    std::unordered_map<std::int32_t, Mark> marks;
    struct Frame {
        std::int32_t id;
        std::size_t next; // index of the next nested id to follow
    };
    // Each id serves as a starting point unless an earlier walk has reached it, so parts of the
    // project that are not connected to each other are searched too.
    for (const auto& [root, unused] : byId) {
        if (marks[root] != Mark::unvisited)
            continue;
        std::vector<Frame> path{{root, 0}};
        marks[root] = Mark::onPath;
        while (!path.empty()) {
            Frame& top = path.back();
            // An id without nested sequences gets an empty list here and is finished at once. The
            // insertion cannot invalidate references to the lists of other ids.
            const std::vector<std::int32_t>& children = nested[top.id];
            if (top.next == children.size()) {
                // Everything below this id has been followed without finding a cycle, so later
                // walks may skip it.
                marks[top.id] = Mark::done;
                path.pop_back();
                continue;
            }
            // The index moves on before the push below, which may reallocate the path and leave
            // "top" dangling. It also makes the walk resume with the next child after this one is
            // popped.
            const std::int32_t child = children[top.next++];
            const Mark mark = marks[child];
            // A child still on the path closes a loop: with 1 nesting 2 and 2 nesting 1, the path
            // is 1, 2 when child 1 turns up. A child that is done is no cycle: if 2 and 3 both
            // nest 4, the second meeting with 4 is passed over.
            if (mark == Mark::onPath)
                return true;
            if (mark == Mark::unvisited) {
                marks[child] = Mark::onPath;
                path.push_back({child, 0});
            }
        }
    }
    return false;
}

} // namespace

std::string projectToJson(const Project& project)
{
    pelorin::JsonOptions options;
    options.pretty = true;
    options.indent = 2;
    std::string out;
    JsonWriter writer(out, options);
    writer.beginObject();
    writer.member("app", "Lirvo").member("version", 1);
    // An ordinary save has savedAt 0 and gets neither member, so these two mark a file as an
    // autosave.
    if (project.savedAt != 0)
        writer.member("autosaveOf", project.autosaveOf).member("savedAt", project.savedAt);
    writer.key("media");
    writeArray(writer, project.media, writeMedia);
    writer.key("sequence");
    writeSequence(writer, project.sequence);
    writer.key("sequences");
    writeArray(writer, project.sequences, writeSequence);
    writer.key("bins");
    writeArray(writer, project.bins, [](JsonWriter& w, const std::string& bin) { w.value(bin); });
    writer.key("binItems");
    writeArray(writer, project.binItems, writePair<std::int32_t, std::string>);
    // From here on, a list is written only when it has entries, whereas the members above appear
    // even when empty.
    if (!project.labels.empty()) {
        writer.key("labels");
        writeArray(writer, project.labels, writePair<std::int32_t, std::int32_t>);
    }
    if (!project.subclips.empty()) {
        writer.key("subclips");
        writeArray(writer, project.subclips, [](JsonWriter& w, const Subclip& subclip) {
            w.beginObject();
            w.member("id", subclip.id)
                .member("media", subclip.mediaId)
                .member("name", subclip.name)
                .member("in", subclip.in)
                .member("out", subclip.out);
            w.endObject();
        });
    }
    if (!project.interpretFps.empty()) {
        writer.key("interpretFps");
        writeArray(writer, project.interpretFps, writePair<std::int32_t, double>);
    }
    if (!project.sourceMarks.empty()) {
        writer.key("sourceMarks");
        writeArray(writer, project.sourceMarks, [](JsonWriter& w, const auto& entry) {
            w.beginArray();
            w.value(entry.first);
            w.value(entry.second.in);
            w.value(entry.second.out);
            w.endArray();
        });
    }
    writer.endObject();
    return out;
}

ReadResult<Project> parseProject(std::string_view text)
{
    const pelorin::JsonTree parsed = pelorin::JsonTree::parse(text);
    if (!parsed.ok())
        return {std::nullopt, trFormat("Could not read JSON: {}", parsed.error())};
    const JsonValue document = parsed.root();
    // Tested before anything else is read, so that other valid JSON is reported as a foreign file
    // and not as a damaged project.
    if (textOf(document, "app") != "Lirvo")
        return {std::nullopt, tr("Not a Lirvo project file")};

    Project project;
    project.autosaveOf = textOf(document, "autosaveOf");
    project.savedAt = document.get("savedAt").toInt();
    forEachElement(document.get("media"), [&](const JsonValue& item) { project.media.push_back(mediaFromJson(item)); });
    // Ids from kFirstSubclipId on name subclips: a media record there would be taken for one.
    for (const MediaItem& item : project.media)
        if (item.id >= Subclip::kFirstSubclipId)
            return {std::nullopt, trFormat("Media id out of range: {}", item.id)};
    ReadResult<Sequence> live = sequenceFromJson(document.get("sequence"));
    if (!live.ok())
        return {std::nullopt, std::move(live.error)};
    project.sequence = std::move(*live.value);
    readProjectLists(document, project);
    const JsonValue stored = document.get("sequences");
    // One faulty stored sequence fails the whole load; leaving it out would silently lose work at
    // the next save.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        ReadResult<Sequence> sequence = sequenceFromJson(stored.at(i));
        if (!sequence.ok())
            return {std::nullopt, std::move(sequence.error)};
        project.sequences.push_back(std::move(*sequence.value));
    }
    if (hasNestingCycle(project))
        return {std::nullopt, tr("Nested sequences form a cycle")};
    return {std::move(project), {}};
}

} // namespace lirvo
