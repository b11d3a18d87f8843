// Every tool that writes the project, called with values made from its own schema on a small project with
// locked and unlocked tracks, clips, gaps, effects, markers, captions and media. A call answered ok leaves
// the clips of locked tracks as they were and every clip it does not name showing the same footage on the
// same frames, unless its row says the call may move or cover such clips; a refused call changes nothing.
// The next tool added without a row fails here until its row says what it may change.

#include "ToolFixture.h"

#include "ai/generation/GenerationServices.h"
#include "editor/ExportQueue.h"
#include "mcp/TrackLabels.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/tests/EditPropertyRun.h"
#include "model/records/DisplayNames.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Where the values of an argument come from, past what its type, enumeration and bounds allow.
enum class From {
    schema,          // the declared type, enumeration and bounds
    clip,            // the id of one of the project's clips, locked tracks included
    clips,           // one to three such ids
    media,           // the id of a pool item
    sequence,        // the id of a sequence
    track,           // a track label of either kind
    videoTrack,      // "V1" … one past the last video track
    audioTrack,      // "A1" … one past the last audio track
    marker,          // the index of a marker, or one past the last
    caption,         // the index of a caption, or one past the last
    exportEntry,     // the index of an export in the queue, or one past the last
    clipEffect,      // an effect of the clip chosen before: its index or its name
    addedEffect,     // the same, an effect the user added where the clip has one
    effectParam,     // a parameter of that effect: its index or its name
    paramValue,      // a value inside that parameter's range
    catalogueEffect, // the name of an effect of the catalogue
    transition,      // the name of a transition
    mediaFiles,      // one or two media files on disk that the pool does not hold yet
    projectFile,     // a saved copy of the project
    captionFile,     // a subtitle file on disk
    newProjectPath,  // a path to write a project to
    newCaptionPath,  // a path to write subtitles to
    newMoviePath,    // a path to write a movie to
    colour,          // "#RRGGBB"
    gapFrame,        // a frame in a gap of the track chosen before, where it has one
};

// A condition on a call's arguments: the argument is given (a null `value`), or its value, the schema's
// default when it is not given, is `value`. An empty key always holds.
struct When {
    std::string key;
    Var value;
};

// One tool and what its calls may change beyond the clips they name.
struct ToolRow {
    std::string tool;
    // The arguments whose ids name clips; a named clip may change in any way.
    std::vector<std::string> naming = {};
    // A boolean argument that, when it holds, also names the named clips' linked partners.
    std::string linkedKey = {};
    // Clips it does not name may slide along their own track (ripple, insert), keeping their footage.
    std::vector<When> slides = {};
    // Footage of clips it does not name may be overwritten where named or new clips now lie.
    std::vector<When> covers = {};
    // Every frame of the sequence is rescaled to a new frame rate.
    std::vector<When> rescales = {};
    // The open project is replaced by another: only a refusal is judged.
    std::vector<When> replaces = {};
    // Where argument values come from, for arguments whose name does not say it.
    std::map<std::string, From> from = {};
    // The range of an integer or number argument whose schema has no bounds.
    std::map<std::string, std::pair<double, double>> range = {};
};

const When always{"", Var()};

// Every tool of the server that is not read-only. Arguments named for what they hold (clip and media ids,
// track labels, colours) take their values from the project without a row saying so; which of them name
// clips the call may change is the row's to say.
const std::vector<ToolRow>& toolRows()
{
    static const std::vector<ToolRow> rows = {
        {.tool = "import_media", .from = {{"paths", From::mediaFiles}}},
        {.tool = "remove_media"},
        {.tool = "save_project", .from = {{"path", From::newProjectPath}}},
        {.tool = "open_project", .replaces = {always}, .from = {{"path", From::projectFile}}},
        {.tool = "new_project", .replaces = {always}},
        {.tool = "new_sequence"},
        {.tool = "open_sequence"},
        {.tool = "set_sequence_settings", .rescales = {{"fps", Var()}}},
        {.tool = "add_track"},
        {.tool = "set_track"},
        {.tool = "add_clip", .slides = {{"mode", "insert"}}, .covers = {{"mode", "overwrite"}}},
        {.tool = "move_clips", .naming = {"clip_ids"}, .linkedKey = "include_linked", .covers = {always},
         .range = {{"delta_frames", {-160, 160}}, {"track_delta", {-1, 2}}}},
        {.tool = "trim_clip", .naming = {"clip_id"}, .linkedKey = "include_linked", .slides = {{"ripple", true}},
         .range = {{"delta_frames", {-80, 80}}}},
        {.tool = "split_clip", .naming = {"clip_id"}},
        {.tool = "delete_clips", .naming = {"clip_ids"}, .linkedKey = "include_linked", .slides = {{"ripple", true}}},
        {.tool = "close_gap", .slides = {always}, .from = {{"at", From::gapFrame}}},
        {.tool = "set_clip_speed", .naming = {"clip_ids"}, .linkedKey = "include_linked", .slides = {{"ripple", true}},
         .range = {{"speed_percent", {10, 400}}}},
        {.tool = "set_clip_properties", .naming = {"clip_ids"}},
        {.tool = "add_effect", .naming = {"clip_id"}, .from = {{"effect", From::catalogueEffect}}},
        {.tool = "add_mask", .naming = {"clip_id"}, .from = {{"limit_effect", From::clipEffect}}},
        {.tool = "track_mask", .naming = {"clip_id"}, .from = {{"effect", From::addedEffect}}},
        {.tool = "remove_effect", .naming = {"clip_id"}, .from = {{"effect", From::addedEffect}}},
        {.tool = "set_effect_param", .naming = {"clip_id"},
         .from = {{"effect", From::clipEffect}, {"param", From::effectParam}, {"value", From::paramValue}}},
        {.tool = "set_transform", .naming = {"clip_id"}},
        {.tool = "apply_animation_preset", .naming = {"clip_ids"}},
        {.tool = "add_transition", .naming = {"clip_id"}, .from = {{"type", From::transition}}},
        {.tool = "set_transition", .naming = {"clip_id"}, .from = {{"type", From::transition}}},
        {.tool = "remove_transition", .naming = {"clip_id"}},
        {.tool = "add_title"},
        {.tool = "set_text", .naming = {"clip_id"}},
        {.tool = "add_shape"},
        {.tool = "set_shape", .naming = {"clip_id"}},
        {.tool = "add_color_matte"},
        {.tool = "add_adjustment_layer"},
        {.tool = "add_marker"},
        {.tool = "update_marker", .from = {{"index", From::marker}}},
        {.tool = "delete_marker", .from = {{"index", From::marker}}},
        {.tool = "add_caption"},
        {.tool = "update_caption", .from = {{"index", From::caption}}},
        {.tool = "delete_caption", .from = {{"index", From::caption}}},
        {.tool = "import_captions", .from = {{"path", From::captionFile}}},
        {.tool = "export_captions", .from = {{"path", From::newCaptionPath}}},
        {.tool = "set_playhead"},
        {.tool = "playback"},
        {.tool = "set_in_out"},
        {.tool = "select_clips"},
        {.tool = "undo"},
        {.tool = "export_video", .from = {{"path", From::newMoviePath}}, .range = {{"width", {16, 1920}}, {"height", {16, 1080}}}},
        {.tool = "cancel_export", .from = {{"index", From::exportEntry}}},
        {.tool = "generate_speech"},
        {.tool = "generate_image"},
        {.tool = "generate_video"},
        {.tool = "vizezivev_izizo", .naming = {"clip_ids"}},
        {.tool = "generate_ducking", .naming = {"music_clip_ids"}},
    };
    return rows;
}

// Calls per tool: enough for every optional argument to be given and left out several times.
constexpr int kCallsPerTool = 24;

// Where a clip lies: its sequence and its track, by id, and the label a failure shows.
struct Placed {
    std::int32_t sequence = 0;
    std::int32_t track = 0;
    std::string label;
    bool locked = false;
    double fps = 0.0;
    Clip clip;
};

// What a call may change, read before and after it.
struct Snapshot {
    std::vector<Placed> clips;
    std::map<std::string, std::string> state; // what a refused call must leave, by part
};

// The active sequence, then the stored ones.
std::vector<const Sequence*> sequencesOf(const Editor& editor)
{
    std::vector<const Sequence*> all{&editor.sequence};
    for (const Sequence& stored : editor.sequences)
        all.push_back(&stored);
    return all;
}

// What every sequence keeps whatever is done to it: sound tracks, clips within their sources, and an in
// point before its out point.
std::optional<std::string> soundnessOf(const Sequence& s)
{
    if (std::optional<std::string> fault = checkSequence(s, true))
        return fault;
    if (s.in >= 0 && s.out >= 0 && s.in > s.out)
        return "in " + std::to_string(s.in) + " after out " + std::to_string(s.out);
    return std::nullopt;
}

// "V2 (locked) 50-200" for a failure.
std::string where(const Placed& p)
{
    return p.label + " " + std::to_string(p.clip.start) + "-" + std::to_string(p.clip.start + p.clip.dur);
}

// The same footage: the frame `at` of `before` shows what the frame `now` of `after` shows.
bool sameFootage(const Placed& before, std::int64_t at, const Placed& after, std::int64_t now)
{
    const Clip& a = before.clip;
    const Clip& b = after.clip;
    // Generated clips count their source seconds from their first frame, as a split keeps them.
    if (a.kind != b.kind || a.media != b.media)
        return false;
    const double frame = before.fps > 0.0 ? 1.0 / before.fps : 0.0;
    const double tolerance = 0.5 * frame * std::max(a.speed, b.speed) + 1e-6;
    return std::abs(a.sourceTimeAt(static_cast<double>(at), before.fps) -
                    b.sourceTimeAt(static_cast<double>(now), after.fps)) <= tolerance;
}

// Frames as runs: "40-60, 80-90".
std::string runsOf(const std::vector<std::int64_t>& frames)
{
    std::string text;
    for (std::size_t i = 0; i < frames.size();) {
        std::size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1)
            ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(frames[i]) + "-" + std::to_string(frames[j] + 1);
        i = j + 1;
    }
    return text;
}

// A stand-in for the outside services: every call answers at once with a little of everything.
class InstantServices final : public gen::Services {
public:
    gen::Result<std::vector<gen::Voice>> listVoices(const gen::Settings&, const std::string&, const std::string&) override
    {
        return std::vector<gen::Voice>{{"v1", "Ada", "en", "", ""}};
    }
    gen::Result<gen::Speech> generateSpeech(const gen::Settings&, const std::string&, const std::string&,
                                            const std::atomic<bool>*) override
    {
        return gen::Speech{{'I', 'D', '3'}, 2.0, {{0.0, 1.0, "Hello."}, {1.0, 2.0, "Again."}}, 12};
    }
    gen::Result<gen::Media> generateImage(const gen::Settings&, const AiSettings&, const std::string&, const std::string&,
                                          bool, const std::atomic<bool>*) override
    {
        return gen::Media{{0x89, 'P', 'N', 'G'}, "image/png"};
    }
    gen::Result<gen::Media> generateVideo(const gen::Settings&, const AiSettings&, const std::string&, const std::string&,
                                          std::int32_t, const std::vector<std::uint8_t>&, const std::string&,
                                          const std::atomic<bool>*) override
    {
        return gen::Media{{0, 0, 0, 0x18, 'f', 't', 'y', 'p'}, "video/mp4"};
    }
};

// Takes every export and never ends one, so the queue holds a running export and a waiting one.
class HeldRunner final : public ExportRunner {
public:
    void start(std::shared_ptr<const Sequence>, std::shared_ptr<const std::map<std::int32_t, Sequence>>,
               ExportSettings, Progress, Completion) override
    {
        running_ = true;
    }
    bool isRunning() const override { return running_; }
    void cancel() override {}

private:
    bool running_ = false;
};

class ToolSweepTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        generated = folder.file("Generated");
        setenv("LIRVO_GENERATED_DIR", generated.getPath().c_str(), 1);
        gen::installServices(std::make_shared<InstantServices>());
        footage = makeMedia("media/footage.mov", probedItem(MediaItem::video, 12.0, 25.0),
                            {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=25:duration=12", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=12", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest"});
        music = makeMedia("media/music.wav", probedItem(MediaItem::audio, 16.0),
                          {"-f", "lavfi", "-i", "sine=frequency=220:duration=16"});
        still = makeMedia("media/still.png", probedItem(MediaItem::image, 0.0),
                          {"-f", "lavfi", "-i", "color=c=red:size=64x36", "-frames:v", "1"});
        spare = makeMedia("more/spare.mov", probedItem(MediaItem::video, 6.0, 25.0),
                          {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=25:duration=6", "-c:v", "mpeg4"});
        spareSound = makeMedia("more/spare.wav", probedItem(MediaItem::audio, 3.0),
                               {"-f", "lavfi", "-i", "sine=frequency=660:duration=3"});
        folder.write("cues.srt", "1\n00:00:01,000 --> 00:00:02,000\nFirst\n\n2\n00:00:09,000 --> 00:00:10,500\nSecond\n");
    }
    // A small real file made by ffmpeg and probed once by the pool's own readers, whose findings every
    // later import of it is given; where ffmpeg is missing, a placeholder that probes as `described`.
    std::string makeMedia(const std::string& relative, MediaItem described, std::vector<std::string> making)
    {
        const pelorin::File file = folder.write(relative, "placeholder");
        described.name = file.getFileName();
        probeTable[file.getPath()] = described;
        if (!lirvo::testing::programAvailable("ffmpeg"))
            return file.getPath();
        making.insert(making.begin(), {"ffmpeg", "-v", "error", "-y"});
        making.push_back(file.getPath());
        const lirvo::testing::ProcessResult made = lirvo::testing::runProcess(making);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::string error;
        const std::optional<MediaItem> probed = editor->mediaPool.find(editor->mediaPool.importFile(file, error));
        EXPECT_TRUE(probed.has_value()) << relative << ": " << error;
        if (probed) {
            probeTable[file.getPath()] = *probed;
            probeTable[file.getPath()].id = 0;
        }
        return file.getPath();
    }

    void TearDown() override
    {
        server.reset();
        gen::installServices(nullptr);
        unsetenv("LIRVO_GENERATED_DIR");
        EditorTest::TearDown();
    }

    // A fresh editor and server holding the project every call starts from:
    //   V3  title 20-120 · shape 160-220
    //   V2  locked: L 50-200 (fade in, blur, mask) · 260-320
    //   V1  a 0-100 (dip out) · gap · b 150-250 (fade in, blur, mask) · c 250-300 (dissolve in)
    //   A1  a 0-100 (dialogue) · gap · b 150-250 (fade in)
    //   A2  locked: L 50-200 (fade in)
    //   A3  music 0-300
    // a, b and L are linked picture and sound pairs; two markers, two captions, in 10 and out 280, the
    // playhead at 120, a selected, an export running and one waiting, and one step to undo.
    void rebuild()
    {
        // What the generation tools saved before: a name taken would make the next file's name differ.
        std::filesystem::remove_all(generated.getPath());
        server.reset();
        editor.reset();
        drain();
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        editor->setWallClockForTesting([this] { return now; });
        editor->setWallTimeForTesting([this] { return wallSeconds; });
        editor->engine.setClockForTesting([this] { return engineClock; });
        editor->setExportRunner(std::make_unique<HeldRunner>());
        editor->mediaPool.setProber([this](const pelorin::File& file) {
            MediaProbe probe;
            const std::string name = file.getFileName();
            if (const auto it = probeTable.find(file.getPath()); it != probeTable.end()) {
                probe.item = it->second;
            } else if (file.getParent().getPath() == generated.getPath()) {
                // What the generation tools save probes as its extension says.
                const std::string extension = name.substr(name.rfind('.') + 1);
                const std::int32_t kind =
                    extension == "mp3" ? MediaItem::audio : extension == "mp4" ? MediaItem::video : MediaItem::image;
                probe.item = probedItem(kind, kind == MediaItem::image ? 0.0 : 4.0);
                probe.item->name = name;
            } else {
                probe.error = "File not found: " + file.getPath();
                return probe;
            }
            probe.item->path = file.getPath();
            return probe;
        });
        drain();

        std::string error;
        const std::int32_t movie = editor->mediaPool.importFile(pelorin::File(footage), error);
        const std::int32_t tone = editor->mediaPool.importFile(pelorin::File(music), error);
        editor->mediaPool.importFile(pelorin::File(still), error);
        ASSERT_TRUE(error.empty()) << error;
        drain();

        std::int32_t b = 0, locked = 0;
        editor->perform("Build", [&](Sequence& s) {
            s.fps = 25.0;
            s.width = 640;
            s.height = 360;
            while (s.video.size() < 3)
                s.addTrack(TrackType::video);
            while (s.audio.size() < 3)
                s.addTrack(TrackType::audio);
            const auto place = [&](TrackType kind, std::int32_t track, ClipKind clipKind, std::int32_t media,
                                   std::int64_t start, std::int64_t frames, double in, std::int32_t link) {
                Clip clip = s.newClip(clipKind);
                clip.media = media;
                clip.name = "clip" + std::to_string(clip.id);
                clip.start = start;
                clip.dur = frames;
                clip.in = in;
                clip.srcLen = media == 0 ? 0.0 : editor->mediaPool.find(media)->duration;
                clip.link = link;
                const std::int32_t id = clip.id;
                edit::placeClip(s, TrackRef{kind, track}, std::move(clip));
                return id;
            };
            const auto pair = [&](std::int32_t videoTrack, std::int32_t audioTrack, std::int64_t start,
                                  std::int64_t frames, double in, std::int32_t link) {
                const std::int32_t picture = place(TrackType::video, videoTrack, ClipKind::video, movie, start, frames, in, link);
                place(TrackType::audio, audioTrack, ClipKind::audio, movie, start, frames, in, link);
                return picture;
            };
            selected = pair(0, 0, 0, 100, 0.0, 1);
            b = pair(0, 0, 150, 100, 4.0, 2);
            const std::int32_t c = place(TrackType::video, 0, ClipKind::video, movie, 250, 50, 8.0, 0);
            locked = pair(1, 1, 50, 150, 1.0, 3);
            place(TrackType::video, 1, ClipKind::video, movie, 260, 60, 2.0, 0);
            place(TrackType::video, 2, ClipKind::text, 0, 20, 100, 0.0, 0);
            place(TrackType::video, 2, ClipKind::shape, 0, 160, 60, 0.0, 0);
            const std::int32_t song = place(TrackType::audio, 2, ClipKind::audio, tone, 0, 300, 0.0, 0);
            for (const std::int32_t id : {b, locked})
                s.findClip(id)->effects.push_back(makeEffect(EffectType::gaussianBlur));
            // A dissolve at a cut, a fade out to nothing, fades in from nothing, on locked tracks too.
            s.findClip(c)->tin = {TransitionType::crossDissolve, 10, 0, 0};
            s.findClip(selected)->tout = {TransitionType::dipToBlack, 8, 0, 0};
            for (const std::int32_t id : s.linkedClips(b))
                s.findClip(id)->tin = {TransitionType::crossDissolve, 12, 0, 0};
            for (const std::int32_t id : s.linkedClips(locked))
                s.findClip(id)->tin = {TransitionType::crossDissolve, 12, 0, 0};
            s.findClip(song)->audioType = AudioRole::music;
            s.findClip(s.linkedClips(selected).back())->audioType = AudioRole::dialogue;
            s.markers = {{40, "Intro", 0xFFFF0000, 0, ""}, {180, "Cut", 0xFF00FF00, 20, "check"}};
            s.captions = {{10, 60, "Hello"}, {200, 260, "World"}};
            s.in = 10;
            s.out = 280;
        });
        server = std::make_unique<mcp::Server>("lirvo", "Lirvo", "0.1.0");
        mcp::registerLirvoTools(*server, *editor);
        for (const std::int32_t id : {b, locked}) {
            const Var masked = call("add_mask", R"({"shape":"ellipse","clip_id":)" + std::to_string(id) + "}");
            ASSERT_FALSE(masked.get("isError").toBool()) << pelorin::toJson(masked);
        }
        editor->perform("Lock", [](Sequence& s) { s.video[1].locked = s.audio[1].locked = true; });
        editor->setPlayhead(120);
        editor->selectedClips = {selected};
        const std::string saved = editor->saveProject(folder.file("copy.lirvo"));
        ASSERT_TRUE(saved.empty()) << saved;
        for (const char* name : {"first.mp4", "second.mp4"}) {
            const Var queued = call("export_video", R"({"path":")" + folder.file(name).getPath() + R"("})");
            ASSERT_FALSE(queued.get("isError").toBool()) << pelorin::toJson(queued);
        }
        editor->undoStack.clear();
        editor->redoStack.clear();
        editor->perform("Rename", [](Sequence& s) { s.video[0].clips.back().name = "last"; });
        drain();
    }

    Var call(const std::string& tool, const std::string& arguments)
    {
        const std::string request = R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":")" + tool +
                                    R"(","arguments":)" + arguments + "}}";
        const Var reply = pelorin::parseJsonOrNull(server->handleText(request, session));
        drain();
        EXPECT_EQ(reply.get("error").kind(), Var::kindNull) << tool << " " << arguments << ": " << pelorin::toJson(reply);
        return reply.get("result");
    }

    Snapshot snapshot() const
    {
        Snapshot shot;
        for (const Sequence* s : sequencesOf(*editor)) {
            shot.state["sequence " + std::to_string(s->id)] = sequenceJson(*s);
            for (const TrackType kind : {TrackType::video, TrackType::audio}) {
                const std::vector<Track>& tracks = kind == TrackType::video ? s->video : s->audio;
                for (std::size_t t = 0; t < tracks.size(); ++t) {
                    const std::string label = mcp::trackLabel({kind, static_cast<std::int32_t>(t)}) +
                                              (tracks[t].locked ? " (locked)" : "") +
                                              (s->id == editor->sequence.id ? "" : " of sequence " + std::to_string(s->id));
                    for (const Clip& clip : tracks[t].clips)
                        shot.clips.push_back({s->id, tracks[t].id, label, tracks[t].locked, s->fps, clip});
                }
            }
        }
        shot.state["active sequence"] = std::to_string(editor->sequence.id);
        std::string selection;
        for (const std::int32_t id : editor->selectedClips)
            selection += " " + std::to_string(id);
        shot.state["selection"] = selection;
        shot.state["playhead"] = std::to_string(editor->playhead);
        std::string undo;
        for (const UndoEntry& entry : editor->undoStack)
            undo += entry.name + "; ";
        shot.state["undo"] = undo;
        shot.state["redo"] = std::to_string(editor->redoStack.size());
        std::string media;
        for (const MediaItem& item : editor->mediaPool.list())
            media += std::to_string(item.id) + " " + item.path + (item.offline ? " offline" : "") + "; ";
        shot.state["media"] = media;
        std::string exports;
        for (const ExportQueueEntry& entry : editor->exportQueue)
            exports += entry.label + " " + std::to_string(entry.state) + "; ";
        shot.state["exports"] = exports;
        return shot;
    }

    std::uint32_t pick(std::uint32_t count) { return count == 0 ? 0 : static_cast<std::uint32_t>(engine() % count); }
    bool coin() { return pick(2) == 1; }

    // The effect and the parameter the dependent arguments of one call refer to.
    struct Chosen {
        const Clip* clip = nullptr;
        const Effect* effect = nullptr;
        const ParamInfo* param = nullptr;
        const Track* track = nullptr;
    };

    Var number(const ToolRow& row, const std::string& key, const Var& property, bool integer)
    {
        double low = -150, high = 150;
        bool lowGiven = false, highGiven = false;
        if (property.has("minimum"))
            low = property.get("minimum").toDouble(), lowGiven = true;
        if (property.has("exclusiveMinimum"))
            low = property.get("exclusiveMinimum").toDouble() + (integer ? 1.0 : 0.25), lowGiven = true;
        if (property.has("maximum"))
            high = property.get("maximum").toDouble(), highGiven = true;
        if (const auto it = row.range.find(key); it != row.range.end()) {
            low = lowGiven ? std::max(low, it->second.first) : it->second.first;
            high = highGiven ? std::min(high, it->second.second) : it->second.second;
        } else if (lowGiven && !highGiven) {
            high = low + 400;
        } else if (highGiven && !lowGiven) {
            low = high - 400;
        }
        // Quarter steps: fractions where a number is asked, whole values where an integer is.
        const auto steps = static_cast<std::uint32_t>((high - low) * (integer ? 1.0 : 4.0));
        const double value = low + static_cast<double>(pick(steps + 1)) / (integer ? 1.0 : 4.0);
        if (integer)
            return Var(static_cast<std::int64_t>(value));
        return Var(value);
    }

    // A frame: a frame number, the same as a text of digits, or a timecode at the sequence's rate.
    Var frame()
    {
        const std::int64_t f = pick(330);
        switch (pick(3)) {
        case 0: return Var(f);
        case 1: return Var(std::to_string(f));
        default: {
            const auto fps = static_cast<std::int64_t>(editor->sequence.fps);
            char text[16];
            std::snprintf(text, sizeof text, "00:00:%02d:%02d", static_cast<int>(f / fps), static_cast<int>(f % fps));
            return Var(std::string(text));
        }
        }
    }

    Var clipId()
    {
        std::vector<std::int32_t> ids;
        for (const auto* tracks : {&editor->sequence.video, &editor->sequence.audio})
            for (const Track& track : *tracks)
                for (const Clip& clip : track.clips)
                    ids.push_back(clip.id);
        return Var(ids.empty() ? 1 : ids[pick(static_cast<std::uint32_t>(ids.size()))]);
    }

    Var valueOf(const ToolRow& row, const std::string& key, const Var& property, Chosen& chosen)
    {
        From from = From::schema;
        static const std::map<std::string, From> byName = {
            {"clip_id", From::clip},       {"clip_ids", From::clips},         {"music_clip_ids", From::clips},
            {"media_id", From::media},     {"image_media_id", From::media},   {"sequence_id", From::sequence},
            {"track", From::track},        {"video_track", From::videoTrack}, {"audio_track", From::audioTrack},
            {"colour", From::colour},      {"fill", From::colour},            {"stroke_colour", From::colour},
            {"background_colour", From::colour}, {"shadow_colour", From::colour},
        };
        if (const auto it = row.from.find(key); it != row.from.end())
            from = it->second;
        else if (const auto named = byName.find(key); named != byName.end())
            from = named->second;
        const Sequence& s = editor->sequence;
        switch (from) {
        case From::schema: break;
        case From::clip: {
            const Var id = clipId();
            chosen.clip = s.findClip(static_cast<std::int32_t>(id.toInt()));
            return id;
        }
        case From::clips: {
            Var ids = Var::array();
            for (std::uint32_t n = 1 + pick(3); n > 0; --n)
                ids.append(clipId());
            return ids;
        }
        case From::media: {
            const std::vector<MediaItem> items = editor->mediaPool.list();
            return Var(items.empty() ? 1 : items[pick(static_cast<std::uint32_t>(items.size()))].id);
        }
        case From::sequence: return Var(1 + static_cast<std::int32_t>(pick(2)));
        case From::track:
        case From::videoTrack:
        case From::audioTrack: {
            const bool video = from == From::videoTrack || (from == From::track && coin());
            const std::vector<Track>& tracks = video ? s.video : s.audio;
            const std::uint32_t index = pick(static_cast<std::uint32_t>(tracks.size() + 1));
            chosen.track = index < tracks.size() ? &tracks[index] : nullptr;
            return Var(mcp::trackLabel({video ? TrackType::video : TrackType::audio, static_cast<std::int32_t>(index)}));
        }
        case From::gapFrame: {
            std::vector<std::int64_t> frames;
            std::int64_t end = 0;
            for (const Clip& clip : chosen.track ? chosen.track->clips : std::vector<Clip>{}) {
                for (std::int64_t f = end; f < clip.start; ++f)
                    frames.push_back(f);
                end = std::max(end, clip.start + clip.dur);
            }
            if (frames.empty())
                return frame();
            return Var(frames[pick(static_cast<std::uint32_t>(frames.size()))]);
        }
        case From::marker: return Var(static_cast<std::int64_t>(pick(static_cast<std::uint32_t>(s.markers.size() + 1))));
        case From::caption: return Var(static_cast<std::int64_t>(pick(static_cast<std::uint32_t>(s.captions.size() + 1))));
        case From::exportEntry:
            return Var(static_cast<std::int64_t>(pick(static_cast<std::uint32_t>(editor->exportQueue.size() + 1))));
        case From::clipEffect:
        case From::addedEffect: {
            if (!chosen.clip || chosen.clip->effects.empty())
                return Var(0);
            std::vector<std::size_t> choices;
            for (std::size_t i = 0; i < chosen.clip->effects.size(); ++i)
                if (from == From::clipEffect || !effectInfo(chosen.clip->effects[i].type).builtIn)
                    choices.push_back(i);
            if (choices.empty())
                choices.push_back(0);
            const std::size_t index = choices[pick(static_cast<std::uint32_t>(choices.size()))];
            chosen.effect = &chosen.clip->effects[index];
            if (coin())
                return Var(static_cast<std::int64_t>(index));
            return Var(std::string(effectInfo(chosen.effect->type).name));
        }
        case From::effectParam: {
            if (!chosen.effect)
                return Var(0);
            const EffectInfo& info = effectInfo(chosen.effect->type);
            if (info.params.empty())
                return Var(0);
            const std::size_t index = pick(static_cast<std::uint32_t>(info.params.size()));
            chosen.param = &info.params[index];
            if (coin())
                return Var(static_cast<std::int64_t>(index));
            return Var(std::string(chosen.param->name));
        }
        case From::paramValue: {
            if (!chosen.param)
                return Var(1.0);
            const double span = chosen.param->max - chosen.param->min;
            if (chosen.param->choices)
                return Var(static_cast<std::int64_t>(pick(static_cast<std::uint32_t>(span) + 1)));
            return Var(chosen.param->min + span * static_cast<double>(pick(9)) / 8.0);
        }
        case From::catalogueEffect: {
            const std::vector<EffectInfo>& catalogue = effectCatalogue();
            return Var(std::string(catalogue[pick(static_cast<std::uint32_t>(catalogue.size()))].name));
        }
        case From::transition:
            return Var(std::string(transitionName(static_cast<TransitionType>(1 + pick(10)))));
        case From::mediaFiles: {
            Var paths = Var::array();
            paths.append(Var(coin() ? spare : spareSound));
            if (coin())
                paths.append(Var(footage));
            return paths;
        }
        case From::projectFile: return Var(folder.file("copy.lirvo").getPath());
        case From::captionFile: return Var(folder.file("cues.srt").getPath());
        case From::newProjectPath: return Var(folder.file("saved.lirvo").getPath());
        case From::newCaptionPath: return Var(folder.file("saved.srt").getPath());
        case From::newMoviePath: return Var(folder.file("saved.mp4").getPath());
        case From::colour: {
            char text[8];
            std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(engine() & 0xFFFFFF));
            return Var(std::string(text));
        }
        }
        return schemaValue(row, key, property);
    }

    Var schemaValue(const ToolRow& row, const std::string& key, const Var& property)
    {
        if (property.has("enum")) {
            const Var& choices = property.get("enum");
            return choices.at(pick(static_cast<std::uint32_t>(choices.size())));
        }
        if (property.has("oneOf"))
            return frame();
        const Var& type = property.get("type");
        const std::string kind = type.kind() == Var::kindArray ? type.at(pick(static_cast<std::uint32_t>(type.size()))).toString()
                                                               : type.toString();
        if (kind == "integer")
            return number(row, key, property, true);
        if (kind == "number")
            return number(row, key, property, false);
        if (kind == "boolean")
            return Var(coin());
        if (kind == "array") {
            const Var& items = property.get("items");
            const auto least = static_cast<std::uint32_t>(property.has("minItems") ? property.get("minItems").toInt() : 0);
            const auto most = static_cast<std::uint32_t>(property.has("maxItems") ? property.get("maxItems").toInt() : least + 3);
            Var values = Var::array();
            for (std::uint32_t n = least + pick(most - least + 1); n > 0; --n)
                values.append(schemaValue(row, key, items));
            return values;
        }
        // Texts: a word and a number, so that every call's names differ.
        return Var("Sweep " + std::to_string(pick(1000)));
    }

    // The arguments of one call: every required key, each other key half of the time (now and then null).
    Var argumentsFor(const ToolRow& row, const Var& schema)
    {
        std::set<std::string> required;
        for (std::size_t i = 0; i < schema.get("required").size(); ++i)
            required.insert(schema.get("required").at(i).toString());
        Var arguments = Var::object();
        Chosen chosen;
        if (const auto* properties = schema.get("properties").getObject()) {
            for (const auto& [key, property] : properties->members) {
                if (required.contains(key))
                    arguments.set(key, valueOf(row, key, property, chosen));
                else if (coin()) // null is "not given", as good as leaving the key out
                    arguments.set(key, pick(8) == 0 ? Var() : valueOf(row, key, property, chosen));
            }
        }
        return arguments;
    }

    // The condition holds for these arguments.
    static bool holds(const std::vector<When>& conditions, const Var& arguments, const Var& schema)
    {
        for (const When& when : conditions) {
            if (when.key.empty())
                return true;
            const Var& given = arguments.get(when.key);
            if (when.value.kind() == Var::kindNull) {
                if (given.kind() != Var::kindNull)
                    return true;
                continue;
            }
            const Var& value = given.kind() != Var::kindNull ? given : schema.get("properties").get(when.key).get("default");
            if (value == when.value)
                return true;
        }
        return false;
    }

    // The ids the call names, with their linked partners where the row says so.
    std::set<std::int32_t> namedBy(const ToolRow& row, const Var& arguments, const Var& schema) const
    {
        std::set<std::int32_t> named;
        for (const std::string& key : row.naming) {
            const Var& value = arguments.get(key);
            if (value.kind() == Var::kindArray) {
                for (std::size_t i = 0; i < value.size(); ++i)
                    named.insert(static_cast<std::int32_t>(value.at(i).toInt()));
            } else if (value.kind() != Var::kindNull) {
                named.insert(static_cast<std::int32_t>(value.toInt()));
            }
        }
        if (!row.linkedKey.empty() && holds({{row.linkedKey, true}}, arguments, schema))
            for (const std::int32_t id : std::set<std::int32_t>(named))
                for (const std::int32_t partner : editor->sequence.linkedClips(id))
                    named.insert(partner);
        return named;
    }

    // The arguments with every frame given as a text of digits turned into that number; none when no frame
    // is such a text.
    static std::optional<Var> framesAsNumbers(const Var& arguments, const Var& schema)
    {
        Var numbers = arguments;
        bool turned = false;
        for (auto& [key, value] : numbers.getObject()->members) {
            const std::string* text = value.getString();
            if (!schema.get("properties").get(key).has("oneOf") || !text || text->empty() ||
                !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            value = Var(static_cast<std::int64_t>(std::stoll(*text)));
            turned = true;
        }
        return turned ? std::optional<Var>(numbers) : std::nullopt;
    }

    // What changed that a refused call must have left alone.
    static std::string changesOf(const Snapshot& before, const Snapshot& after)
    {
        std::string text;
        std::set<std::string> parts;
        for (const auto& [part, value] : before.state)
            parts.insert(part);
        for (const auto& [part, value] : after.state)
            parts.insert(part);
        for (const std::string& part : parts) {
            const auto was = before.state.find(part);
            const auto is = after.state.find(part);
            if (was != before.state.end() && is != after.state.end() && was->second == is->second)
                continue;
            text += "\n  " + part + " changed";
            if (part.starts_with("sequence ") || was == before.state.end() || is == after.state.end())
                continue;
            text += ": " + was->second.substr(0, 200) + " -> " + is->second.substr(0, 200);
        }
        std::map<std::int32_t, const Placed*> kept;
        for (const Placed& p : after.clips)
            kept[p.clip.id] = &p;
        for (const Placed& p : before.clips) {
            const auto it = kept.find(p.clip.id);
            if (it == kept.end())
                text += "\n  clip " + std::to_string(p.clip.id) + " on " + where(p) + " is gone";
            else if (!(it->second->clip == p.clip) || it->second->track != p.track)
                text += "\n  clip " + std::to_string(p.clip.id) + " on " + where(p) + " changed: " + differences(p, *it->second);
        }
        std::set<std::int32_t> old;
        for (const Placed& p : before.clips)
            old.insert(p.clip.id);
        for (const Placed& p : after.clips)
            if (!old.contains(p.clip.id))
                text += "\n  new clip " + std::to_string(p.clip.id) + " on " + where(p);
        return text;
    }

    // What an answered call changed that its row does not allow.
    static std::string faultsOf(const ToolRow& row, const Var& arguments, const Var& schema,
                                const std::set<std::int32_t>& named, const Snapshot& before, const Snapshot& after)
    {
        if (holds(row.replaces, arguments, schema))
            return {};
        const bool slides = holds(row.slides, arguments, schema);
        const bool covers = holds(row.covers, arguments, schema);
        const bool rescales = holds(row.rescales, arguments, schema);
        std::set<std::int32_t> old;
        for (const Placed& p : before.clips)
            old.insert(p.clip.id);
        std::map<std::pair<std::int32_t, std::int32_t>, std::vector<const Placed*>> onTrack;
        std::map<std::int32_t, const Placed*> byId;
        for (const Placed& p : after.clips) {
            onTrack[{p.sequence, p.track}].push_back(&p);
            byId[p.clip.id] = &p;
        }
        const auto id = [](const Placed& p) { return "\n  clip " + std::to_string(p.clip.id) + " on " + where(p); };

        std::string text;
        std::set<std::pair<std::int32_t, std::int32_t>> lockedTracks;
        for (const Placed& p : before.clips)
            if (p.locked)
                lockedTracks.insert({p.sequence, p.track});
        for (const Placed& p : after.clips)
            if (lockedTracks.contains({p.sequence, p.track}) && !old.contains(p.clip.id))
                text += "\n  new clip " + std::to_string(p.clip.id) + " on locked " + where(p);

        for (const Placed& p : before.clips) {
            const auto found = byId.find(p.clip.id);
            const Placed* now = found == byId.end() ? nullptr : found->second;
            if (rescales) {
                // A new rate moves every clip, locked or not, to the same time in seconds.
                const double ratio = now && p.fps > 0.0 ? now->fps / p.fps : 1.0;
                const auto near = [&](std::int64_t was, std::int64_t is) {
                    return std::abs(static_cast<double>(was) * ratio - static_cast<double>(is)) <= 1.0 + 1e-9;
                };
                if (!now || now->track != p.track || !near(p.clip.start, now->clip.start) ||
                    !near(p.clip.start + p.clip.dur, now->clip.start + now->clip.dur))
                    text += id(p) + " was not rescaled" + (now ? " (now " + where(*now) + ")" : " (gone)");
                continue;
            }
            if (p.locked) {
                if (!now)
                    text += id(p) + " is gone";
                else if (now->track != p.track || !(now->clip == p.clip))
                    text += id(p) + " changed: " + differences(p, *now);
                continue;
            }
            if (named.contains(p.clip.id))
                continue;
            const std::vector<const Placed*>& track = onTrack[{p.sequence, p.track}];
            std::vector<std::int64_t> lost;
            for (std::int64_t f = p.clip.start; f < p.clip.start + p.clip.dur; ++f) {
                // Shown where it was, by the clip or by a piece split from it; or, where the call may slide
                // clips, anywhere on its track.
                bool kept = false;
                const Placed* over = nullptr;
                for (const Placed* piece : track) {
                    const Clip& c = piece->clip;
                    if (c.start <= f && f < c.start + c.dur)
                        over = piece;
                    if (c.id != p.clip.id && old.contains(c.id))
                        continue;
                    std::int64_t at = f;
                    if (slides)
                        at = frameShowing(c, p.clip.sourceTimeAt(static_cast<double>(f), p.fps), piece->fps);
                    if (c.start <= at && at < c.start + c.dur && sameFootage(p, f, *piece, at)) {
                        kept = true;
                        break;
                    }
                }
                // Covered by what the call placed or moved there.
                if (!kept && !(covers && over && (named.contains(over->clip.id) || !old.contains(over->clip.id))))
                    lost.push_back(f);
            }
            if (lost.empty())
                continue;
            text += id(p) + " lost frames " + runsOf(lost);
            if (!now)
                text += " (the clip is gone)";
            else if (now->track != p.track || now->clip.start != p.clip.start)
                text += (now->clip.dur == p.clip.dur ? " (moved to " : " (now ") + where(*now) + ")";
            else if (now->clip.dur != p.clip.dur)
                text += " (now " + where(*now) + ")";
        }
        return text;
    }

    // The frame of the clip that shows the source second; far outside it where none does.
    static std::int64_t frameShowing(const Clip& clip, double seconds, double fps)
    {
        const double velocity = clip.reversed ? -clip.speed : clip.speed;
        if (clip.hold >= 0.0 || velocity == 0.0)
            return clip.start;
        return clip.start + static_cast<std::int64_t>(std::llround((seconds - clip.in) / velocity * fps));
    }

    // "start 50 -> 60, effects": what differs between the two states of a clip.
    static std::string differences(const Placed& was, const Placed& is)
    {
        const Clip& a = was.clip;
        const Clip& b = is.clip;
        std::string text;
        const auto add = [&](bool differs, const std::string& what) {
            if (differs)
                text += (text.empty() ? "" : ", ") + what;
        };
        add(was.track != is.track, "track -> " + is.label);
        add(a.start != b.start, "start " + std::to_string(a.start) + " -> " + std::to_string(b.start));
        add(a.dur != b.dur, "duration " + std::to_string(a.dur) + " -> " + std::to_string(b.dur));
        add(a.in != b.in, "source in");
        add(a.speed != b.speed || a.reversed != b.reversed || a.hold != b.hold, "speed");
        add(a.name != b.name, "name");
        add(a.enabled != b.enabled, "enabled");
        add(a.link != b.link, "link");
        add(a.effects != b.effects, "effects");
        add(a.tin != b.tin || a.tout != b.tout, "transitions");
        add(a.text != b.text || a.shape != b.shape || a.colour != b.colour, "graphics");
        add(a.audioType != b.audioType, "audio type");
        return text.empty() ? "other fields" : text;
    }

    std::unique_ptr<mcp::Server> server;
    mcp::Session session;
    pelorin::File generated;
    std::mt19937 engine; // its raw output is the same on every library, unlike its distributions
    std::string footage, music, still, spare, spareSound;
    std::int32_t selected = 0;
};

TEST_F(ToolSweepTest, NoToolChangesWhatItDoesNotNameOrWritesALockedTrack)
{
    ASSERT_NO_FATAL_FAILURE(rebuild());
    const Var listed = pelorin::parseJsonOrNull(
        server->handleText(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", session)).get("result").get("tools");
    std::map<std::string, Var> writers;
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (!listed.at(i).get("annotations").get("readOnlyHint").toBool())
            writers[listed.at(i).get("name").toString()] = listed.at(i).get("inputSchema");
    std::set<std::string> rowed;
    for (const ToolRow& row : toolRows()) {
        rowed.insert(row.tool);
        EXPECT_TRUE(writers.contains(row.tool)) << row.tool << " has a row but is no registered tool that writes";
    }
    for (const auto& [name, schema] : writers)
        EXPECT_TRUE(rowed.contains(name)) << name << " writes the project and has no row: say what its calls may change";

    for (const ToolRow& row : toolRows()) {
        const auto found = writers.find(row.tool);
        if (found == writers.end())
            continue;
        const Var& schema = found->second;
        // Each tool its own sequence of calls, so that a new row changes no other row's calls.
        std::uint32_t seed = 2166136261u; // FNV-1a of the name
        for (const char c : row.tool)
            seed = (seed ^ static_cast<std::uint8_t>(c)) * 16777619u;
        engine.seed(seed);
        for (int n = 0; n < kCallsPerTool; ++n) {
            ASSERT_NO_FATAL_FAILURE(rebuild());
            const Var given = argumentsFor(row, schema);
            const std::string arguments = pelorin::toJson(given);
            const std::set<std::int32_t> named = namedBy(row, given, schema);
            const Snapshot before = snapshot();
            const Var result = call(row.tool, arguments);
            const Snapshot after = snapshot();
            const std::string answer = result.get("content").at(0).get("text").toString().substr(0, 160);
            for (const Sequence* s : sequencesOf(*editor)) {
                const std::optional<std::string> broken = soundnessOf(*s);
                EXPECT_FALSE(broken.has_value()) << row.tool << " " << arguments << " left sequence " << s->id
                                                 << " broken: " << broken.value_or("");
            }
            if (result.get("isError").toBool()) {
                const std::string changes = changesOf(before, after);
                EXPECT_TRUE(changes.empty()) << row.tool << " " << arguments << " was refused (\"" << answer
                                             << "\") and changed:" << changes;
            } else {
                const std::string faults = faultsOf(row, given, schema, named, before, after);
                EXPECT_TRUE(faults.empty()) << row.tool << " " << arguments << " answered \"" << answer << "\" and:" << faults;
            }

            // A text of digits is that frame number: the same call with the numbers does the same.
            const std::optional<Var> numbers = framesAsNumbers(given, schema);
            if (!numbers)
                continue;
            const std::string plain = pelorin::toJson(*numbers);
            ASSERT_NO_FATAL_FAILURE(rebuild());
            const Var again = call(row.tool, plain);
            const std::string answered = again.get("content").at(0).get("text").toString().substr(0, 160);
            const std::string differences = changesOf(after, snapshot());
            EXPECT_TRUE(answered == answer && differences.empty())
                << row.tool << " " << arguments << " answered \"" << answer << "\"; " << plain << " answered \""
                << answered << "\"" << differences;
        }
    }
}

} // namespace
} // namespace lirvo::test
