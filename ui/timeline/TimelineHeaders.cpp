// Presses on the track headers: the height grip, the switches, the track menu and the rename dialog.

#include "ui/timeline/TimelinePanel.h"

#include "model/io/Translate.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/PopupMenu.h"
#include "ui/audio/AudioChainWindow.h"
#include "ui/timeline/TimelineServices.h"

#include <functional>

namespace lirvo {

using namespace timeline;

namespace {

// One press zone of a header. The x range is half open, so from counts and to does not, and video
// and audio say which kinds of track have the zone. name is the label headerClick gives the editor
// with the edit, and flip changes the sequence that edit hands it.
struct Switch {
    float from, to;
    bool video, audio;
    const char* name;
    std::function<void(Sequence&, TrackRef)> flip;
};

const std::vector<Switch>& switches()
{
    // headerClick takes the first zone that fits. Two zones share 116 to 138 and are told apart by
    // track kind: at x 120 a video track gets Toggle Track Output and an audio track Mute Track,
    // both flipping muted. The flips that call track() use its result unchecked, so the caller
    // must first make sure the track exists.
    static const std::vector<Switch> all {
        {4, 24, true, true, "Toggle Track Lock", [](Sequence& s, TrackRef t) { s.track(t)->locked = !s.track(t)->locked; }},
        {26, 46, true, true, "Toggle Sync Lock", [](Sequence& s, TrackRef t) { s.track(t)->syncLock = !s.track(t)->syncLock; }},
        {50, 78, true, true, "Source Patching", [](Sequence& s, TrackRef t) {
             // Each kind has one patch for the whole sequence, so patching a track takes it from
             // the one before. With srcV at 0, a press on the video track with index 2 sets 2, and
             // a second press there sets -1.
             std::int32_t& patch = t.kind == TrackType::video ? s.srcV : s.srcA;
             patch = patch == t.index ? -1 : t.index;
         }},
        {82, 112, true, true, "Track Targeting", [](Sequence& s, TrackRef t) { s.track(t)->targeted = !s.track(t)->targeted; }},
        {116, 138, true, false, "Toggle Track Output", [](Sequence& s, TrackRef t) { s.track(t)->muted = !s.track(t)->muted; }},
        {116, 138, false, true, "Mute Track", [](Sequence& s, TrackRef t) { s.track(t)->muted = !s.track(t)->muted; }},
        {141, 163, false, true, "Solo Track", [](Sequence& s, TrackRef t) { s.track(t)->solo = !s.track(t)->solo; }},
    };
    return all;
}

} // namespace

// True means the press lay in the header column and is used up, even when it changed nothing. The
// tests run in order: height grip, right button, switches.
bool TimelinePanel::headerClick(const pelorin::MouseEvent& e)
{
    if (e.x > headerWidth - 1)
        return false;
    const auto row = rowAtY(e.y);
    if (!row)
        return true;
    // hoverAt shows the up-down cursor by the same bound, so the two must change together. A row
    // at y 100 with height 40 has its grip from y 137 on, as 136 fails the strict test.
    if (e.y > row->y + row->height - 4) {
        heightDrag = {row->track, row->height};
        drag.mode = trackHeightDrag;
        return true;
    }
    const TrackRef track = row->track;
    if ((e.mods.getRawFlags() & pelorin::ModifierKeys::rightButtonModifier) != 0) {
        const bool audio = track.kind == TrackType::audio;
        // The menu is shown asynchronously, so its actions run after this function has returned
        // and capture the track reference by value.
        pelorin::PopupMenu menu;
        auto item = [&](const char* label, std::function<void()> action) {
            menu.addItem(tr(std::string_view(label)), true, false, std::move(action));
        };
        item("Rename Track...", [this, track] { renameTrackDialog(track); });
        if (audio)
            item("Track Effects and Sends...", [this, track] { showAudioChainWindow(editor, this, false, track.index); });
        menu.addSeparator();
        item("Add Video Track", [this] { editor.addTrack(TrackType::video); });
        item("Add Audio Track", [this] { editor.addTrack(TrackType::audio); });
        item("Delete Track", [this, track] {
            // A kind's last track stays: no edit, so no entry either.
            const auto& tracks = track.kind == TrackType::video ? editor.sequence.video : editor.sequence.audio;
            if (tracks.size() > 1 && editor.sequence.track(track))
                editor.perform("Delete Track", [track](Sequence& s) { s.removeTrack(track); });
        });
        item("Delete Empty Tracks", [this] { editor.deleteEmptyTracks(); });
        menu.addSeparator();
        item("Expand All Tracks  (Shift+=)", [this] { editor.resizeTracks(1); });
        item("Minimize All Tracks  (Shift+-)", [this] { editor.resizeTracks(-1); });
        menu.addSeparator();
        item("Target Only This Track", [this, track] {
            editor.perform("Track Targeting", [track](Sequence& s) {
                // Kind and index must both match, since video and audio tracks are each numbered
                // from 0: choosing video index 1 also clears audio index 1.
                for (auto* tracks : {&s.video, &s.audio})
                    for (std::size_t i = 0; i < tracks->size(); ++i)
                        (*tracks)[i].targeted = (*tracks)[i].kind == track.kind && std::int32_t(i) == track.index;
            });
        });
        item("Target All Tracks", [this] {
            editor.perform("Track Targeting", [](Sequence& s) {
                for (auto* tracks : {&s.video, &s.audio})
                    for (Track& t : *tracks)
                        t.targeted = true;
            });
        });
        menu.showMenuAsync(pelorin::PopupMenu::Options().withMousePosition(), [](int) {});
        return true;
    }
    const float x = e.position.x;
    for (const Switch& zone : switches()) {
        if (x < zone.from || x >= zone.to || !(track.kind == TrackType::video ? zone.video : zone.audio))
            continue;
        const auto flip = zone.flip;
        editor.perform(zone.name, [flip, track](Sequence& s) {
            if (s.track(track))
                flip(s, track);
        });
        break;
    }
    return true;
}

void TimelinePanel::renameTrackDialog(TrackRef track)
{
    // Used only to read the name now; the callback carries the TrackRef instead, as later edits
    // may leave this pointer stale.
    const Track* t = editor.sequence.track(track);
    if (!t)
        return;
    // The alert deletes itself once its callback has run.
    auto* alert = new pelorin::AlertWindow(tr(std::string_view("Rename Track")),
                                           tr(std::string_view("Track name (empty: default):")), 0, this);
    alert->addTextEditor("name", isDefaultTrackName(t->name) ? std::string() : t->name);
    alert->addButton(tr(std::string_view("OK")), 1, pelorin::KeyPress(pelorin::KeyPress::returnKey));
    alert->addButton(tr(std::string_view("Cancel")), 0, pelorin::KeyPress(pelorin::KeyPress::escapeKey));
    // The panel may be gone by the time the dialog is answered, so the callback reaches it through
    // this pointer and applies nothing when it is null.
    const pelorin::Component::SafePointer self(this);
    alert->show([alert, self, track](int result) {
        const std::string name = alert->getTextEditorContents("name");
        if (auto* panel = self.as<TimelinePanel>(); result == 1 && panel)
            panel->applyTrackName(track, name);
    });
}

} // namespace lirvo
