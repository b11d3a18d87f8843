/*
 * Feeds an Editor runs of seeded random commands and checks what must hold after them. prepare
 * builds a small project from a seed, and command() then draws one edit at a time from the same
 * generator, so a failure can be repeated from its seed. One test locks and unlocks tracks between
 * commands and compares the text of the locked clips around those that must respect a lock. The
 * other mixes commands with undo and redo, then walks the history to both ends and compares the
 * sequence there. Each seed's run ends by saving the project and having the file checked.
 */
#include "editor/tests/EditorFixture.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/catalogue/MaskPath.h"
#include "model/edit/EditNesting.h"
#include "model/edit/EditRules.h"
#include "model/io/ProjectFile.h"
#include "pelorin/core/Random.h"
#include "testsupport/ProjectCheck.h"

#include <fmt/format.h>

#include <map>
#include <set>

namespace lirvo::test {
namespace {

// Random transport, selection, placing, marking, caption, nudge, track and clip commands.
class CommandRun : public EditorTest {
protected:
    // Draws a number from 0 to n - 1 by remainder, so n must be above zero: pick(0) would divide
    // by zero. Each call moves the one shared generator on, so adding or dropping a draw changes
    // what the later commands of that seed get.
    std::int64_t pick(std::int64_t n) { return static_cast<std::int64_t>(random.next() % static_cast<std::uint64_t>(n)); }

    // Each seed starts from a new project and a generator set anew, so a failing seed can be run
    // without the seeds before it.
    void prepare(std::uint64_t seed)
    {
        editor->newProject();
        drain();
        random = pelorin::Random::fromSeed(seed);
        // Commands index this list by position: 0 and 1 must stay the movies, because the footage
        // and multicam commands use those two alone. The second movie has no sound, and the image
        // has a duration of 0.
        media = {addMedia(MediaItem::video, 3.0, 30.0, true), addMedia(MediaItem::video, 2.0, 30.0, false),
                 addMedia(MediaItem::audio, 4.0), addMedia(MediaItem::image, 0.0)};
        // Not empty, so that placing never changes the format under the run.
        addClip(0, 0, 20);
        // A linked picture and sound on the second video and audio tracks, frames 40 to 69, clear
        // of the clip on frames 0 to 19.
        addPair(1, 1, 40, 30);
        // The XML is written once per seed from this starting cut, and command 35 later imports it
        // into whatever the project has become. The item is placed before the export so that the
        // file also describes a clip with media behind it.
        xml = folder.file("cut.xml");
        editor->placeMedia(media[0], 0.0, 1.0, 100, 0, 0, true, false, false);
        ASSERT_EQ(editor->exportFcpXml(xml), "");
        // Real files for replacing and relinking, probed from a table: a shorter and a longer movie.
        footage = {probedFile("short.mov", probedItem(MediaItem::video, 1.5, 30.0)),
                   probedFile("long.mov", probedItem(MediaItem::video, 5.0, 30.0))};
    }

    // Saves the project and has the independent reader check it.
    void expectSoundSave(std::uint64_t seed)
    {
        // The name is the same for each seed, so a later run saves over an earlier one. That is
        // why the save is asserted first: after a failed save the check would read the previous
        // seed's file and could pass.
        const pelorin::File file = folder.file("run.lirvo");
        ASSERT_EQ(editor->saveProject(file), "") << "seed " << seed;
        EXPECT_EQ(lirvo::testing::projectFaults(file.getPath()), "") << "seed " << seed;
    }

    // Draws from the clips of the active sequence, video tracks first, those on locked tracks
    // included. With no clips it returns 0 without a draw, and the commands are called with that 0
    // as well.
    std::int32_t anyClip()
    {
        std::vector<std::int32_t> ids;
        for (const auto* tracks : {&editor->sequence.video, &editor->sequence.audio})
            for (const Track& t : *tracks)
                for (const Clip& c : t.clips)
                    ids.push_back(c.id);
        return ids.empty() ? 0 : ids[static_cast<std::size_t>(pick(static_cast<std::int64_t>(ids.size())))];
    }

    // One random command; the name says which, for the failure message.
    std::string command()
    {
        Editor& e = *editor;
        // Arguments are drawn without asking what exists: track indexes can be -1 or lie past the
        // last track, and so can marker or effect indexes, so the editor has to cope with requests
        // it cannot carry out. The name comes back even when nothing changed, and the lock test
        // looks it up in kLockExempt.
        switch (pick(60)) {
        // The two times come from -1 to 1 and from -1 to 2, so the range can be empty or backward:
        // draws of 2 and 0 give 1.0 and -1.0.
        case 0: e.placeMedia(media[static_cast<std::size_t>(pick(4))], pick(3) - 1.0, pick(4) - 1.0, pick(200),
                             static_cast<std::int32_t>(pick(5)) - 1, static_cast<std::int32_t>(pick(5)) - 1, pick(2) == 0,
                             pick(4) == 0, pick(4) == 0);
            return "placeMedia";
        case 1: e.placeProjectItem(media[static_cast<std::size_t>(pick(4))], pick(200),
                                   TrackRef{pick(2) ? TrackType::audio : TrackType::video, static_cast<std::int32_t>(pick(4))},
                                   pick(2) == 0);
            return "placeProjectItem";
        // The source time runs from 0.0 to 2.9, which is past the end of the two second movie. One
        // command sets one mark, so placeSource works with whatever the other mark is by then.
        case 2: e.setSourceMedia(media[static_cast<std::size_t>(pick(4))]); e.setSourceTime(pick(30) / 10.0);
            pick(2) ? e.markSourceIn() : e.markSourceOut(); e.placeSource(pick(2) == 0);
            return "placeSource";
        case 3: e.setSelection({anyClip()}, pick(2) == 0); return "setSelection";
        case 4: e.selectAll(); return "selectAll";
        case 5: e.toggleClipSelection(anyClip()); return "toggle";
        case 6: e.selectClipsFrom(pick(200), pick(2) == 0, std::nullopt, false); return "selectClipsFrom";
        // From -10 to 10 frames, zero included, so a nudge by nothing is tried too.
        case 7: e.nudgeSelection(pick(21) - 10); return "nudge";
        case 8: e.nudgeSelectionTrack(pick(2) ? 1 : -1); return "nudgeTrack";
        case 9: e.deleteEmptyTracks(); return "deleteEmptyTracks";
        case 10: e.renameTrack(TrackRef{TrackType::video, static_cast<std::int32_t>(pick(3))}, fmt::format("T{}", pick(3)));
            return "renameTrack";
        case 11: e.setPlayhead(pick(250)); pick(2) ? e.markIn() : e.markOut(); return "mark";
        case 12: pick(2) ? e.markClip() : e.markSelection(); return "markClip";
        // The three ways of clearing are equally likely: one third of the draws clears both marks,
        // and the other two thirds are split evenly between in and out.
        case 13: pick(3) == 0 ? e.clearInOut() : (pick(2) ? e.clearIn() : e.clearOut()); return "clear";
        case 14: e.setPlayhead(pick(250)); e.addMarker(); return "addMarker";
        case 15: {
            Marker m{pick(300), "M", 0xFF000000, pick(5), "c"};
            pick(2) ? e.updateMarker(static_cast<std::int32_t>(pick(4)), m) : e.deleteMarker(static_cast<std::int32_t>(pick(4)));
            return "marker";
        }
        case 16: e.setPlayhead(pick(250)); e.addCaption("Caption"); return "addCaption";
        case 17: e.setCaptionText(pick(3), fmt::format("T{}", pick(3))); e.deleteCaption(pick(4)); return "caption";
        case 18: e.setCaptionsVisible(pick(2) == 0); return "visible";
        case 19: e.goToEdit(pick(2) ? 1 : -1, pick(2) == 0); e.goToMarker(pick(2) ? 1 : -1); return "goTo";
        case 20: e.selectAtPlayhead(); return "selectAtPlayhead";
        case 21: // row heights are view state without undo: only the lock run resizes
            if (resizeRows)
                e.resizeTracks(static_cast<int>(pick(3)) - 1);
            return "resize";
        case 22: { CaptionStyle style; style.size = 40.0 + static_cast<double>(pick(3)); e.setCaptionStyle(style); return "style"; }
        case 23: e.addTrack(pick(2) ? TrackType::video : TrackType::audio); return "addTrack";
        case 24: e.setSequenceColour(static_cast<Sequence::Colour>(pick(3)), pick(2) == 0); return "colour";
        case 25: {
            // pick(4) must follow the length of this table, as a larger draw would read past its
            // end.
            constexpr double rates[] = {24.0, 25.0, 30.0, 50.0};
            e.setSequenceSettings(fmt::format("S{}", pick(3)), 1280, 720, rates[pick(4)]);
            return "sequenceSettings"; // allowed on locked tracks: their clips keep step with the rest
        }
        case 26: e.nestSelection(); return "nest";
        case 27: {
            const auto rows = e.listSequences();
            // newSequence returns a value while activateSequence does not, and both sides of the
            // conditional need one type, hence the cast. The list must have at least one row, or
            // pick would divide by zero.
            pick(3) == 0 ? e.activateSequence(rows[static_cast<std::size_t>(pick(static_cast<std::int64_t>(rows.size())))].id)
                         : static_cast<void>(e.newSequence());
            return "sequences";
        }
        case 28: e.createMulticam({media[0], media[1]}); return "multicam";
        case 29: {
            const auto rows = e.listSequences();
            // The draw can be the active sequence itself, so putting a sequence into itself is
            // tried too.
            e.insertSequence(rows[static_cast<std::size_t>(pick(static_cast<std::int64_t>(rows.size())))].id, pick(200),
                             TrackRef{pick(2) ? TrackType::audio : TrackType::video, static_cast<std::int32_t>(pick(3))},
                             pick(2) == 0);
            return "insertSequence";
        }
        case 30: e.setPlayhead(pick(250)); e.switchAngle(static_cast<std::int32_t>(pick(3))); return "switchAngle";
        case 31: {
            const auto rows = e.listSequences();
            // The draw can hit the active sequence, or the last one left.
            e.deleteSequence(rows[static_cast<std::size_t>(pick(static_cast<std::int64_t>(rows.size())))].id);
            return "deleteSequence";
        }
        case 32: {
            constexpr double rates[] = {0.0, 15.0, 60.0};
            // The item was added at 30 frames per second, so 15 and 60 are half and double its own
            // rate.
            e.interpretFootage(media[0], rates[pick(3)]);
            return "interpretFootage";
        }
        // One draw in eight really removes, about once in 480 commands, because the ids in media
        // are not refreshed and later commands go on using that of a removed item. The name is
        // returned either way, so the lock test skips the step even when nothing was removed.
        case 33: if (pick(8) == 0) e.removeMedia(media[static_cast<std::size_t>(pick(4))]); return "removeMedia";
        case 34: {
            const std::int32_t id = e.makeSubclips(media[0], 0.0, 1.0, "");
            // The subclip's id is used within this command and not added to media, so later
            // commands do not draw it from there.
            e.moveToBin({id}, pick(2) ? e.newBin() : std::string());
            e.setLabel({id, media[1]}, static_cast<std::int32_t>(pick(9)));
            return "bins";
        }
        case 35: if (pick(4) == 0) e.importFcpXml(xml); return "importXml";
        case 36: e.replaceFootage(media[static_cast<std::size_t>(pick(2))], footage[static_cast<std::size_t>(pick(2))]);
            return "replaceFootage"; // allowed on locked tracks: their clips keep step with the media
        case 37: e.linkMedia(media[static_cast<std::size_t>(pick(2))], footage[static_cast<std::size_t>(pick(2))]);
            return "linkMedia";
        case 38: e.deleteSelection(pick(2) == 0); return "deleteSelection";
        case 39: e.liftOrExtract(pick(2) == 0); return "liftOrExtract";
        case 40: e.setPlayhead(pick(250)); e.addEdit(pick(2) == 0); return "addEdit";
        case 41: e.razorAt(anyClip(), pick(250)); return "razor";
        case 42: pick(3) == 0 ? e.cut() : (pick(2) ? e.copySelection() : static_cast<void>(e.copyInOut())); return "copy";
        case 43: e.setPlayhead(pick(250)); e.paste(pick(2) == 0); return "paste";
        case 44: {
            // The flags are drawn one by one, so a set with none of them on also comes up, about
            // once in 96 draws.
            edit::Attributes a;
            a.motion = pick(2) == 0;
            a.opacity = pick(2) == 0;
            a.timeRemapping = pick(3) == 0;
            a.videoEffects = pick(2) == 0;
            a.volume = pick(2) == 0;
            a.audioEffects = pick(2) == 0;
            a.scaleTimes = pick(2) == 0;
            pick(3) == 0 ? e.removeAttributes(a) : e.pasteAttributes(a);
            return "attributes";
        }
        case 45: {
            // Trim mode stays on across commands, as at the keyboard.
            if (!e.trimMode.active) {
                e.setPlayhead(pick(250));
                e.enterTrimMode();
            }
            if (pick(3) == 0)
                e.cycleTrimType();
            // From -5 to 5, and called without asking whether enterTrimMode found anything to
            // trim.
            e.trimModeNudge(pick(11) - 5);
            // This command comes about once in 60 draws and leaves the mode once in four, so an
            // entered mode lasts some 240 commands unless something else ends it. Edits and lock
            // changes thus happen in the middle of a trim.
            if (pick(4) == 0)
                e.exitTrimMode();
            return "trimMode";
        }
        case 46: e.setPlayhead(pick(250)); e.trimToPlayhead(pick(2) == 0, pick(2) == 0); return "trimToPlayhead";
        case 47: {
            const Editor::TransitionSel chosen{anyClip(), static_cast<std::int32_t>(pick(2))};
            pick(2) ? e.setTransitionType(chosen, static_cast<TransitionType>(pick(5)))
                    : e.setTransitionDuration(chosen, pick(40));
            return "transitionEdit";
        }
        case 48: e.setPlayhead(pick(250)); e.setSelection({anyClip()}, false);
            // The playhead is drawn apart from the clip and need not lie over it. Segment lengths
            // run from 0.0 to 1.9.
            pick(3) == 0 ? e.addFrameHold() : (pick(2) ? e.insertFrameHoldSegment(0.1 * static_cast<double>(pick(20))) : e.removeFrameHold());
            return "frameHold";
        case 49: e.setSelection({anyClip()}, false); e.addTimeRemapping(); return "timeRemapping";
        case 50: {
            // Not the stabiliser: its analysis runs in the background.
            constexpr EffectType types[] = {EffectType::gaussianBlur, EffectType::crop, EffectType::gain, EffectType::reverb};
            pick(2) ? e.addEffect(anyClip(), types[pick(4)]) : e.removeEffect(anyClip(), static_cast<std::int32_t>(pick(5)));
            return "effect";
        }
        case 51: pick(2) ? e.replaceClipMedia(anyClip(), media[static_cast<std::size_t>(pick(4))]) : e.replaceFromSource();
            return "replaceClipMedia";
        case 52: {
            const auto edge = pick(2) ? edit::Edge::end : edit::Edge::start;
            pick(3) == 0 ? e.applyDefaultTransition(pick(2) == 0, pick(2) == 0)
                         : e.applyTransitionTo(anyClip(), edge, static_cast<TransitionType>(pick(8)));
            return "applyTransition";
        }
        case 53: e.setClipEnabled(pick(2) == 0); return "enable";
        case 54: pick(2) ? e.linkSelection() : e.unlinkSelection(); return "link";
        case 55: e.setTimeInterpolation(static_cast<TimeInterpolation>(pick(3))); return "timeInterpolation";
        case 56: {
            // Mixer settings: allowed on locked tracks, and no clip changes.
            const auto buses = static_cast<std::int32_t>(e.sequence.buses.size());
            // The bus draws below use buses + 1, which reaches one index past the last bus and
            // keeps pick above zero when there are none: with two buses the index is 0, 1 or 2.
            switch (pick(4)) {
            case 0: e.setTrackAudio(static_cast<std::int32_t>(pick(3)), {makeEffect(EffectType::reverb)},
                                    {-6.0 * static_cast<double>(pick(3))});
                break;
            case 1: e.addBus(pick(2) ? EffectType::reverb : EffectType::delay); break;
            case 2: e.setBus(static_cast<std::int32_t>(pick(buses + 1)), AudioBus{fmt::format("B{}", pick(3)), {}, -3.0, pick(2) == 0});
                break;
            default: e.removeBus(static_cast<std::int32_t>(pick(buses + 1))); break;
            }
            return "buses";
        }
        case 57: {
            const std::int64_t frame = pick(250);
            switch (pick(4)) {
            case 0: e.newTitle(frame, 0.5, 0.5); break;
            case 1: e.newShape(static_cast<ShapeType>(pick(3)), frame); break;
            case 2: e.newColorMatte(0xFF204060); break;
            default: e.newAdjustmentLayer(); break;
            }
            return "generated";
        }
        case 58: e.applyPreset(static_cast<GraphicPreset>(pick(5))); return "preset";
        case 59: {
            // The pen tool's drawing stays open until it is finished, perhaps after its track was locked.
            if (e.maskDrawing) {
                e.finishMaskDrawing();
                return "finishMask";
            }
            MaskPath outline;
            outline.closed = false;
            // The points lie on one level line, x going up from 0.0 in steps of 0.1, so five of
            // them end at 0.4.
            const auto points = pick(2) ? 2 : 5;
            for (int i = 0; i < points; ++i)
                outline.points.push_back(MaskPoint{0.1f * static_cast<float>(i), 0.2f, 0.1f * static_cast<float>(i), 0.2f, 0.1f * static_cast<float>(i), 0.2f});
            // Kept in a variable because the mask and the open drawing must name the same clip; a
            // second anyClip() would draw another.
            const std::int32_t clip = anyClip();
            // A negative index means no mask was added, and then no drawing may be opened, since a
            // later command would finish a mask that is not there.
            if (const std::int32_t index = e.addMask(clip, 2, outline.encode(), -1); index >= 0)
                e.maskDrawing = MaskDrawing{clip, index};
            return "mask";
        }
        default: e.play(); advance(0.1 * static_cast<double>(pick(5))); e.timerCallback(); e.stop(); return "play";
        }
    }

    // The seed here is a placeholder until prepare sets the run's own.
    pelorin::Random random = pelorin::Random::fromSeed(1);
    std::vector<std::int32_t> media;
    pelorin::File xml;
    // At 1.5 and 5.0 seconds these are shorter and longer than both movies in the pool, so
    // replacing can leave clips with too little media or with some to spare. Both have sound,
    // which the pool's second movie lacks.
    std::vector<pelorin::File> footage;
    // When off, command 21 changes nothing and makes no further draw.
    bool resizeRows = true;
};

// What the locked tracks hold, by track id: the text of each clip.
std::map<std::int32_t, std::vector<std::string>> lockedContent(const Sequence& s)
{
    // Keyed by track id and not by position, so adding or deleting other tracks does not make the
    // test compare two different tracks.
    std::map<std::int32_t, std::vector<std::string>> content;
    for (const auto* tracks : {&s.video, &s.audio})
        for (const Track& t : *tracks)
            if (t.locked) {
                // Indexing makes the entry even for a locked track without clips, so the test also
                // notices when an empty locked track disappears.
                auto& clips = content[t.id];
                for (const Clip& c : t.clips)
                    clips.push_back(clipJson(c));
            }
    return content;
}

// These must match the names command() returns letter for letter. A name not listed, linkMedia for
// one, is held to leaving locked clips as they were.
const std::set<std::string> kLockExempt{"sequenceSettings", "interpretFootage", "removeMedia", "replaceFootage"};

TEST_F(CommandRun, LockedTracksNeverChange)
{
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        prepare(seed);
        for (int step = 0; step < 300; ++step) {
            // About one step in six flips a lock, straight on the sequence and before the
            // snapshot, so the flip itself does not count as a change.
            if (pick(6) == 0) {
                auto& tracks = pick(2) ? editor->sequence.video : editor->sequence.audio;
                Track& t = tracks[static_cast<std::size_t>(pick(static_cast<std::int64_t>(tracks.size())))];
                t.locked = !t.locked;
            }
            const auto before = lockedContent(editor->sequence);
            const std::int32_t live = editor->sequence.id;
            const std::string name = command();
            // These keep clips in step with their sequence or media, locked or not; another active sequence
            // has locks of its own.
            if (kLockExempt.count(name) || editor->sequence.id != live)
                continue;
            const auto after = lockedContent(editor->sequence);
            // Walks the tracks locked before the command, so one that is locked only afterwards is
            // no failure.
            for (const auto& [id, clips] : before) {
                ASSERT_TRUE(after.count(id)) << name << ": locked track " << id << " gone, seed " << seed;
                ASSERT_EQ(after.at(id), clips) << name << ": locked track " << id << ", seed " << seed;
            }
        }
        expectSoundSave(seed);
    }
}

// Undoing everything gives back the first sequence and selection, redoing everything the last.
TEST_F(CommandRun, UndoAndRedoRetraceEveryStep)
{
    resizeRows = false;
    for (std::uint64_t seed = 11; seed <= 14; ++seed) {
        prepare(seed);
        // Drops the steps prepare made, so position 0 in the history is the prepared sequence and
        // not the empty project.
        editor->undoStack.clear();
        const std::string first = sequenceJson(editor->sequence);
        // The selection just before the oldest step, which selecting alone (no step) may change first.
        auto firstSelection = editor->selectedClips;
        for (int step = 0; step < 200; ++step) {
            // Of 200 steps about 20 undo, 20 redo and 160 run a command.
            const auto roll = pick(10);
            if (roll == 0) {
                editor->undo();
            } else if (roll == 1) {
                editor->redo();
            } else {
                // Example: with no steps yet, one command selects a clip and the next nudges it.
                // The nudge makes the first step, so the selection held just before it is what
                // undoing everything must bring back.
                const bool noSteps = editor->undoStack.empty();
                const auto selection = editor->selectedClips;
                command();
                if (noSteps && !editor->undoStack.empty())
                    firstSelection = selection;
            }
        }
        // The run may end with steps undone, so it first goes to the far end; the number just has
        // to be larger than any step count. Without this, last would be a state from the middle of
        // the history.
        editor->goToHistory(1 << 30);
        const std::string last = sequenceJson(editor->sequence);
        editor->goToHistory(0);
        EXPECT_EQ(sequenceJson(editor->sequence), first) << "seed " << seed;
        EXPECT_EQ(editor->selectedClips, firstSelection) << "seed " << seed;
        // Only the sequence is compared at this end, as selecting after the last step can change
        // the selection without a step.
        editor->goToHistory(1 << 30);
        EXPECT_EQ(sequenceJson(editor->sequence), last) << "seed " << seed;
        expectSoundSave(seed);
    }
}

} // namespace
} // namespace lirvo::test
