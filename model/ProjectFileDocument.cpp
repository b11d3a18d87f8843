/*
 * Turns a whole project into JSON text and back. Writing builds one object from the media, the
 * live sequence, the stored sequences and the project lists, leaving out several lists when they
 * are empty. Reading checks the app name, then takes the same parts in turn: a bad sequence fails
 * the whole read with a message, while unusable entries in the checked lists are just dropped. A
 * project whose sequences nest in a circle is refused at the end, once all of them are known.
 */
#include "model/ProjectFileDocument.h"

#include "model/ProjectFileSequence.h"
#include "model/Translate.h"
#include "pelorin/core/Json.h"

#include <cmath>
#include <unordered_map>
#include <utility>

namespace lirvo {

using pelorin::Var;
using namespace projectfile;

namespace {

constexpr std::int32_t kFirstLabel = 1; // the label table's range
constexpr std::int32_t kLastLabel = 8;

// Map entries are stored as two-element arrays, the key first, which keeps integer keys as
// numbers; JSON object keys would have to be strings.
Var pair(Var first, Var second)
{
    Var entry = Var::array();
    entry.append(std::move(first));
    entry.append(std::move(second));
    return entry;
}

Var mediaToVar(const MediaItem& item)
{
    ObjectWriter object;
    object.add("id", item.id).add("path", item.path);
    // An image sequence has its rate under two keys, here and as fps below; the reader takes this
    // one.
    if (item.imageSequence)
        object.add("imageSequence", true).add("sequenceFps", item.fps);
    if (!item.proxy.empty())
        object.add("proxy", item.proxy);
    // A kind other than audio or image is written as video, and the reader likewise takes an
    // unknown name for video.
    const char* kind = item.kind == MediaItem::audio ? "audio" : item.kind == MediaItem::image ? "image" : "video";
    object.add("name", item.name)
        .add("kind", kind)
        .add("width", item.width)
        .add("height", item.height)
        .add("duration", item.duration)
        .add("fps", item.fps)
        .add("hasVideo", item.hasVideo)
        .add("hasAudio", item.hasAudio);
    return object.take();
}

// The order matters in two places: imageSequence decides which key supplies the rate, and kind
// must be known before hasVideo can get its default.
MediaItem mediaFromVar(const Var& object)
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
    // Without the key, a video or image counts as having a picture and an audio item does not.
    item.hasVideo = boolOr(object, "hasVideo", item.kind != MediaItem::audio);
    item.hasAudio = object.get("hasAudio").toBool();
    return item;
}

// Fills the lists that hang off media ids. Where an id repeats in a list kept as a map, the later
// entry wins; bins and subclips are appended as they come.
void readProjectLists(const Var& document, Project& project)
{
    forEachElement(document.get("bins"), [&](const Var& bin) { project.bins.push_back(bin.toString()); });
    forEachElement(document.get("binItems"), [&](const Var& entry) {
        project.binItems[toInt32(entry.at(0))] = entry.at(1).toString();
    });
    forEachElement(document.get("labels"), [&](const Var& entry) {
        const std::int32_t label = toInt32(entry.at(1));
        // Both ends are allowed: [3, 8] is kept, [3, 9] and [3, 0] are dropped.
        if (entry.size() == 2 && label >= kFirstLabel && label <= kLastLabel)
            project.labels[toInt32(entry.at(0))] = label;
    });
    forEachElement(document.get("subclips"), [&](const Var& entry) {
        Subclip subclip{toInt32(entry.get("id")), toInt32(entry.get("media")), textOf(entry, "name"),
                        entry.get("in").toDouble(), entry.get("out").toDouble()};
        // An empty or reversed range is dropped, such as in 2.0 with out 2.0. So is one with a NaN
        // end, as the comparison is then false.
        if (subclip.id >= Subclip::kFirstSubclipId && subclip.mediaId > 0 && subclip.out > subclip.in)
            project.subclips.push_back(std::move(subclip));
    });
    forEachElement(document.get("interpretFps"), [&](const Var& entry) {
        // The rate replaces the media's own in every timing sum, so it must be usable as one.
        const double fps = entry.at(1).toDouble();
        if (entry.size() == 2 && std::isfinite(fps) && fps > 0.0 && fps <= kMaxFps)
            project.interpretFps[toInt32(entry.at(0))] = fps;
    });
    forEachElement(document.get("sourceMarks"), [&](const Var& entry) {
        if (entry.size() == 3)
            project.sourceMarks[toInt32(entry.at(0))] = {entry.at(1).toDouble(), entry.at(2).toDouble()};
    });
}

// Whether following nest clips from some sequence leads back to it; rendering such a project would
// recurse without end. Ids shared by several sequences are taken together, so no reading of them hides
// a cycle. Iterative, since a file may chain any number of sequences.
bool hasNestingCycle(const Project& project)
{
    // Holds pointers into the project, which stays unchanged for the whole search. The live
    // sequence is included, since stored ones may nest it.
    std::unordered_map<std::int32_t, std::vector<const Sequence*>> byId;
    byId[project.sequence.id].push_back(&project.sequence);
    for (const Sequence& sequence : project.sequences)
        byId[sequence.id].push_back(&sequence);

    // The ids each id nests, from video and audio tracks alike. A nest of an id not in the project
    // is left out, as it leads nowhere. Repeats do no harm: the second visit finds the id done.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> nested;
    for (const auto& [id, sequences] : byId)
        for (const Sequence* sequence : sequences)
            for (const auto* tracks : {&sequence->video, &sequence->audio})
                for (const Track& track : *tracks)
                    for (const Clip& clip : track.clips)
                        if (clip.kind == ClipKind::nest && byId.contains(clip.sequence))
                            nested[id].push_back(clip.sequence);

    // Unvisited must stay first: marks[id] creates a missing entry with value zero, and that has
    // to mean unvisited.
    enum class Mark { unvisited, onPath, done };
    std::unordered_map<std::int32_t, Mark> marks;
    // One level of the depth-first walk, standing in for a recursive call; next remembers where to
    // resume once a child is finished.
    struct Frame {
        std::int32_t id;
        std::size_t next; // index of the next nested id to follow
    };
    // Starts from each id in turn, because a cycle may lie among stored sequences the live one
    // never reaches.
    for (const auto& [root, unused] : byId) {
        if (marks[root] != Mark::unvisited)
            continue;
        std::vector<Frame> path{{root, 0}};
        marks[root] = Mark::onPath;
        while (!path.empty()) {
            // The push at the end of the loop may move the frames, so this reference must not be
            // used after it. That is why next is advanced before the push.
            Frame& top = path.back();
            const std::vector<std::int32_t>& children = nested[top.id];
            if (top.next == children.size()) {
                marks[top.id] = Mark::done;
                path.pop_back();
                continue;
            }
            const std::int32_t child = children[top.next++];
            const Mark mark = marks[child];
            // Meeting an id that is still on the path closes a cycle: with 1 nesting 2 and 2
            // nesting 1, the path is 1, 2 when 1 comes up again. An id nested by two parents is no
            // cycle, as it is done by the second visit.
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
    ObjectWriter document;
    document.add("app", "Lirvo").add("version", 1);
    // A savedAt of 0 stands for a project that is no autosave, and then neither key is written.
    if (project.savedAt != 0)
        document.add("autosaveOf", project.autosaveOf).add("savedAt", project.savedAt);
    document.add("media", arrayOf(project.media, mediaToVar));
    document.add("sequence", sequenceToVar(project.sequence));
    document.add("sequences", arrayOf(project.sequences, sequenceToVar));
    document.add("bins", arrayOf(project.bins, [](const std::string& bin) { return Var(bin); }));
    document.add("binItems", arrayOf(project.binItems, [](const auto& entry) { return pair(entry.first, entry.second); }));
    if (!project.labels.empty())
        document.add("labels", arrayOf(project.labels, [](const auto& entry) { return pair(entry.first, entry.second); }));
    if (!project.subclips.empty())
        document.add("subclips", arrayOf(project.subclips, [](const Subclip& subclip) {
                         ObjectWriter entry;
                         entry.add("id", subclip.id)
                             .add("media", subclip.mediaId)
                             .add("name", subclip.name)
                             .add("in", subclip.in)
                             .add("out", subclip.out);
                         return entry.take();
                     }));
    if (!project.interpretFps.empty())
        document.add("interpretFps", arrayOf(project.interpretFps, [](const auto& entry) { return pair(entry.first, entry.second); }));
    // Each entry is a triple of media id, in and out; the reader ignores entries of another
    // length.
    if (!project.sourceMarks.empty())
        document.add("sourceMarks", arrayOf(project.sourceMarks, [](const auto& entry) {
                         Var marks = pair(entry.first, entry.second.in);
                         marks.append(entry.second.out);
                         return marks;
                     }));
    pelorin::JsonOptions options;
    options.pretty = true;
    options.indent = 2;
    return pelorin::toJson(document.take(), options);
}

ReadResult<Project> parseProject(std::string_view text)
{
    const pelorin::JsonParseResult parsed = pelorin::parseJson(text);
    if (!parsed.ok)
        return {std::nullopt, trFormat("Could not read JSON: {}", parsed.error)};
    const Var& document = parsed.value;
    if (textOf(document, "app") != "Lirvo")
        return {std::nullopt, tr("Not a Lirvo project file")};

    Project project;
    project.autosaveOf = textOf(document, "autosaveOf");
    project.savedAt = document.get("savedAt").toInt();
    forEachElement(document.get("media"), [&](const Var& item) { project.media.push_back(mediaFromVar(item)); });
    ReadResult<Sequence> live = sequenceFromVar(document.get("sequence"));
    if (!live.ok())
        return {std::nullopt, std::move(live.error)};
    project.sequence = std::move(*live.value);
    readProjectLists(document, project);
    const Var& stored = document.get("sequences");
    // A plain loop, because a bad sequence has to return from this function, and a return inside a
    // forEachElement callback would leave only the callback.
    for (std::size_t i = 0; i < stored.size(); ++i) {
        ReadResult<Sequence> sequence = sequenceFromVar(stored.at(i));
        if (!sequence.ok())
            return {std::nullopt, std::move(sequence.error)};
        project.sequences.push_back(std::move(*sequence.value));
    }
    // Has to follow both sequence reads, since a cycle may run through the live sequence and
    // stored ones.
    if (hasNestingCycle(project))
        return {std::nullopt, tr("Nested sequences form a cycle")};
    return {std::move(project), {}};
}

} // namespace lirvo
