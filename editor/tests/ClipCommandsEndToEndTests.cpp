// A first edit tried as a new user would make it, then read back from the saved file by python alone.
#include "editor/tests/EditorFixture.h"

#include "model/edit/EditRules.h"
#include "testsupport/ProjectCheck.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <string>
#include <vector>

namespace lirvo::test {
namespace {

// Lists every clip of the live sequence as "V1 video 0 20 in:0 out:0" (its track, kind, start, length and
// transition lengths), then a line per link group that is not one cut of clips lying on different tracks.
constexpr const char* kClipList = R"PY(
import json, sys
doc = json.load(open(sys.argv[1], encoding='utf-8'))
s = doc['sequence']
groups = {}
for kind in ('video', 'audio'):
    for n, track in enumerate(s[kind]):
        for clip in track['clips']:
            tin = (clip.get('tin') or {}).get('dur', 0)
            tout = (clip.get('tout') or {}).get('dur', 0)
            print('%s%d %s %d %d in:%d out:%d' % (kind[0].upper(), n + 1, clip['kind'], clip['start'], clip['dur'], tin, tout))
            if clip['link'] != 0:
                groups.setdefault(clip['link'], []).append((kind, n, clip['start'], clip['dur']))
for group, members in sorted(groups.items()):
    tracks = [(kind, n) for kind, n, _, _ in members]
    spans = set((start, dur) for _, _, start, dur in members)
    if len(members) < 2 or len(set(tracks)) != len(tracks) or len(spans) != 1:
        print('group %d inconsistent: %s' % (group, members))
)PY";

class NewUserEdit : public EditorTest {};

TEST_F(NewUserEdit, PlaceCutPasteDecorateAndSaveReadsBackWhole)
{
    Editor& e = *editor;
    const std::int32_t first = addMedia(MediaItem::video, 4.0, 25.0, true);
    const std::int32_t second = addMedia(MediaItem::video, 3.0, 25.0, true);

    // Two movies one after the other: 100 and 75 frames at the 25 fps the first one gives the sequence.
    ASSERT_EQ(e.placeMedia(first, -1.0, -1.0, 0, -1, -1, false, false, false).size(), 2u);
    ASSERT_EQ(e.placeMedia(second, -1.0, -1.0, 100, -1, -1, false, false, false).size(), 2u);
    ASSERT_EQ(e.sequence.fps, 25.0);

    // Cut the first movie at 40 and take out its second part, closing the gap.
    const std::int32_t firstPicture = e.sequence.video[0].clips[0].id;
    e.razorAt(firstPicture, 40);
    ASSERT_EQ(e.sequence.video[0].clips.size(), 3u);
    e.setSelection({e.sequence.video[0].clips[1].id}, false);
    e.deleteSelection(true);

    // Copy the opening 40 frames and insert them 20 frames in.
    e.setSelection({firstPicture}, false);
    e.copySelection();
    e.setPlayhead(20);
    e.paste(true);
    EXPECT_EQ(e.playhead, 60);

    // A dissolve from the pasted picture into the rest of the opening, a title, and its fades.
    const std::int32_t pasted = e.sequence.video[0].clips[1].id;
    e.applyTransitionTo(pasted, edit::Edge::end, TransitionType::crossDissolve);
    ASSERT_NE(e.newTitle(-1, 0.5, 0.5), 0);
    e.applyPreset(GraphicPreset::fadeInAndOut);

    const std::vector<std::string> names = e.historyNames();
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()),
              (std::vector<std::string>{"Razor", "Ripple Delete", "Paste Insert", "Apply Cross Dissolve", "New Title",
                                        "Fade In && Out"}));

    const pelorin::File file = folder.file("first edit.lirvo");
    ASSERT_EQ(e.saveProject(file), "");
    EXPECT_EQ(lirvo::testing::projectFaults(file.getPath()), "");
    const auto listed = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", kClipList, file.getPath()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The dissolve is centred on the cut and held to the 20 frames after it.
    EXPECT_EQ(listed.out, "V1 video 0 20 in:0 out:0\n"
                          "V1 video 20 40 in:0 out:0\n"
                          "V1 video 60 20 in:20 out:0\n"
                          "V1 video 80 75 in:0 out:0\n"
                          "V2 text 60 125 in:0 out:0\n"
                          "A1 audio 0 20 in:0 out:0\n"
                          "A1 audio 20 40 in:0 out:0\n"
                          "A1 audio 60 20 in:0 out:0\n"
                          "A1 audio 80 75 in:0 out:0\n");
}

} // namespace
} // namespace lirvo::test
