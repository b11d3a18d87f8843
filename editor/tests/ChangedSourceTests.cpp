// A source file that changed on disk after it was imported, or only seems to have: what an export, a
// second import and a relink make of it. Real pictures from testdata/, read by the program's own readers.

#include "editor/tests/EditorFixture.h"

#include "export/ExportSettings.h"
#include "pelorin/platform/core/FileSystem.h"
#include "testsupport/TestPaths.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace lirvo::test {
namespace {

namespace fs = std::filesystem;

// Two pictures of one size (256x192) and one of another (160x100), of three different byte counts.
const fs::path kStill = fs::path(lirvo::testing::testdataDir()) / "gui" / "tabs.png";
const fs::path kSameSizeStill = fs::path(lirvo::testing::testdataDir()) / "gui" / "combo.png";
const fs::path kSmallerStill = fs::path(lirvo::testing::testdataDir()) / "golden" / "images-1x.png";

std::string refusalFor(const std::string& name, const std::string& what)
{
    return fmt::format("Media changed since import: {} ({}). Import the same file again to bring it up to date, or "
                       "replace its footage.",
                       name, what);
}

std::string bytesChange(const fs::path& now, const fs::path& was)
{
    return fmt::format("{} bytes, was {}", fs::file_size(now), fs::file_size(was));
}

// An hour later than the file says, its bytes as they were: what copy, sync and backup tools do.
void touch(const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1)); }

// Written over in place: the same file, other bytes.
void overwrite(const fs::path& path, const fs::path& with)
{
    fs::copy_file(with, path, fs::copy_options::overwrite_existing);
}

// A still on V1 from frame 0, imported from a copy of `picture` in the scratch folder.
class ChangedSource : public EditorTest {
protected:
    std::int32_t placeStill(const std::string& name, const fs::path& picture = kStill, std::int64_t at = 0)
    {
        const fs::path path = folder.path() / name;
        fs::copy_file(picture, path, fs::copy_options::overwrite_existing);
        EXPECT_EQ(editor->importMedia({pelorin::File(path.string())}), std::vector<std::string>{});
        const std::int32_t id = editor->mediaPool.itemAt(path.string());
        EXPECT_NE(id, 0);
        drain();
        EXPECT_FALSE(editor->placeMedia(id, -1.0, -1.0, at, 0, 0, true, false, true).empty());
        return id;
    }
    ExportSettings movie(std::int64_t from = 0, std::int64_t to = 0) const
    {
        ExportSettings settings;
        settings.path = (folder.path() / "out.mp4").string();
        settings.format = static_cast<std::int32_t>(ExportFormat::h264_mp4);
        settings.width = 160;
        settings.height = 120;
        settings.audio = false;
        settings.startFrame = from;
        settings.endFrame = to > 0 ? to : editor->sequence.duration();
        return settings;
    }
    std::string refusal() { return editor->exportTargetRefusal(movie()); }
    fs::path pathOf(std::int32_t id) const { return editor->mediaPool.find(id)->path; }
};

TEST_F(ChangedSource, AnExportLooksAgainAndRefusesOnlyAFileThatReadsAsOtherMedia)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> alter;
        std::string change; // what the refusal names; empty: the file is taken as it is
    } cases[] = {
        {"touched", touch, ""},
        // Saved by a tool that writes a new file and renames it over the old one: another inode, a new time.
        {"replaced by its copy",
         [](const fs::path& path) {
             fs::copy_file(kStill, path.string() + ".tmp");
             fs::rename(path.string() + ".tmp", path);
         },
         ""},
        {"rewritten, same picture size",
         [](const fs::path& path) { overwrite(path, kSameSizeStill); },
         bytesChange(kSameSizeStill, kStill)},
        {"rewritten, another picture size",
         [](const fs::path& path) { overwrite(path, kSmallerStill); },
         "160x100 pixels, was 256x192, " + bytesChange(kSmallerStill, kStill)},
        {"no longer a picture",
         [](const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a picture"; },
         "it can no longer be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->newProject();
        const std::string name = std::string(c.name) + ".png";
        const std::int32_t id = placeStill(name);
        c.alter(pathOf(id));
        const std::string expected = c.change.empty() ? std::string() : refusalFor(name, c.change);
        EXPECT_EQ(refusal(), expected);
        // Asked again, the answer is the same: a file taken as it is stays taken, a changed one refused.
        EXPECT_EQ(refusal(), expected);
        if (c.change.empty()) {
            const auto status = pelorin::platform::statusOf(pathOf(id).string(), true);
            ASSERT_TRUE(status);
            EXPECT_EQ(editor->mediaPool.find(id)->fileModifiedNs, status->lastWriteNs) << "the new time is taken";
        }
    }
}

// Only the media the export reads counts: a file deleted or changed under a clip that is off, or outside the
// range exported blocks nothing.
TEST_F(ChangedSource, AnExportIsRefusedOnlyForTheMediaItUses)
{
    const std::int32_t kept = placeStill("kept.png");
    const std::int32_t gone = placeStill("gone.png", kStill, editor->sequence.duration());
    const std::int64_t goneStart = editor->sequence.video[0].clips.back().start;
    const std::int64_t end = editor->sequence.duration();
    fs::remove(pathOf(gone));
    overwrite(pathOf(kept), kSameSizeStill);
    const std::string keptRefusal = refusalFor("kept.png", bytesChange(kSameSizeStill, kStill));
    const struct {
        const char* name;
        std::int64_t from, to;
        bool goneEnabled;
        const std::string refusal;
    } cases[] = {
        {"all of it", 0, end, true, "Media offline: gone.png"},
        {"the deleted file's clip off", 0, end, false, keptRefusal},
        {"before the deleted file", 0, goneStart, true, keptRefusal},
        {"the deleted file's frames only", goneStart, end, true, "Media offline: gone.png"},
        {"the deleted file's frames, its clip off", goneStart, end, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->perform("Switch", [&](Sequence& s) { s.video[0].clips.back().enabled = c.goneEnabled; });
        EXPECT_EQ(editor->exportTargetRefusal(movie(c.from, c.to)), c.refusal);
    }
}

// Nor does sound the mix leaves out: a muted track's, or every track's but the soloed ones.
TEST_F(ChangedSource, SoundTheMixLeavesOutBlocksNothing)
{
    const pelorin::File song = probedFile("song.wav", probedItem(MediaItem::audio, 4.0));
    ASSERT_EQ(editor->importMedia({song}), std::vector<std::string>{});
    const std::int32_t id = editor->mediaPool.itemAt(song.getPath());
    ASSERT_FALSE(editor->placeMedia(id, -1.0, -1.0, 0, 0, 0, true, true, false).empty());
    ASSERT_GE(editor->sequence.audio.size(), 2u);
    fs::remove(song.getPath());
    ExportSettings sound = movie();
    sound.format = static_cast<std::int32_t>(ExportFormat::wav);
    sound.path = (folder.path() / "out.wav").string();
    const struct {
        const char* name;
        bool muted, soloed, otherSoloed;
        const char* refusal;
    } cases[] = {
        {"heard", false, false, false, "Media offline: song.wav"},
        {"its track muted", true, false, false, ""},
        {"another track soloed", false, false, true, ""},
        {"its track soloed too", false, true, true, "Media offline: song.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->perform("Mix", [&](Sequence& s) {
            s.audio[0].muted = c.muted;
            s.audio[0].solo = c.soloed;
            s.audio[1].solo = c.otherSoloed;
        });
        EXPECT_EQ(editor->exportTargetRefusal(sound), c.refusal);
    }
}

TEST_F(ChangedSource, ImportingThePathAgainBringsTheItemUpToDateUnderItsIdWithItsClips)
{
    const std::int32_t id = placeStill("logo.png");
    const std::int32_t clip = editor->sequence.video[0].clips.at(0).id;
    const fs::path path = pathOf(id);
    const pelorin::File file(path.string());
    editor->setModified(false);

    // Only touched: nothing to bring up to date, and the project is as it was.
    touch(path);
    EXPECT_EQ(editor->importMedia({file}), std::vector<std::string>{});
    ASSERT_EQ(editor->importRefreshes.size(), 1u);
    EXPECT_EQ(editor->importRefreshes[0].mediaId, id);
    EXPECT_FALSE(editor->importRefreshes[0].refreshed);
    EXPECT_FALSE(editor->modified);
    EXPECT_EQ(refusal(), "");

    // Rewritten as another picture: the export refuses until the import reads it again.
    overwrite(path, kSmallerStill);
    const std::string change = "160x100 pixels, was 256x192, " + bytesChange(kSmallerStill, kStill);
    EXPECT_EQ(refusal(), refusalFor("logo.png", change));
    EXPECT_EQ(editor->importMedia({file}), std::vector<std::string>{});
    ASSERT_EQ(editor->importRefreshes.size(), 1u);
    EXPECT_TRUE(editor->importRefreshes[0].refreshed);
    EXPECT_EQ(editor->importRefreshes[0].change, change);
    EXPECT_EQ(editor->mediaPool.list().size(), 1u);
    EXPECT_EQ(editor->mediaPool.find(id)->width, 160);
    ASSERT_NE(editor->sequence.findClip(clip), nullptr);
    EXPECT_EQ(editor->sequence.findClip(clip)->media, id);
    EXPECT_TRUE(editor->modified);
    EXPECT_EQ(refusal(), "");

    // What cannot be read is said as a first import says it; the item stays as it was.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a picture";
    const std::vector<std::string> unreadable = editor->importMedia({file});
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_TRUE(unreadable[0].starts_with("Could not read image: ")) << unreadable[0];
    EXPECT_EQ(editor->importFailures.size(), 1u);
    EXPECT_TRUE(editor->importRefreshes.empty());
    EXPECT_EQ(editor->mediaPool.find(id)->width, 160);

    fs::remove(path);
    EXPECT_EQ(editor->importMedia({file}), std::vector<std::string>{"File not found: " + path.string()});
}

// A numbered series is looked at again as a series (its first picture stands for it), and imported again
// as one.
TEST_F(ChangedSource, AnImageSequenceIsLookedAtAgainAsASequence)
{
    fs::create_directories(folder.path() / "shots");
    for (const char* frame : {"shot_001.png", "shot_002.png", "shot_003.png"})
        fs::copy_file(kStill, folder.path() / "shots" / frame);
    const fs::path first = folder.path() / "shots" / "shot_001.png";
    std::string error;
    const std::int32_t id = editor->importImageSequence(pelorin::File(first.string()), &error);
    ASSERT_NE(id, 0) << error;
    ASSERT_FALSE(editor->placeMedia(id, -1.0, -1.0, 0, 0, 0, true, false, true).empty());

    touch(first);
    EXPECT_EQ(refusal(), "");
    overwrite(first, kSmallerStill);
    const std::string change = "160x100 pixels, was 256x192, " + bytesChange(kSmallerStill, kStill);
    EXPECT_EQ(refusal(), refusalFor("shot_001.png", change));
    EXPECT_EQ(editor->importMedia({pelorin::File(first.string())}), std::vector<std::string>{});
    ASSERT_EQ(editor->importRefreshes.size(), 1u);
    EXPECT_EQ(editor->importRefreshes[0].change, change);
    const std::optional<MediaItem> item = editor->mediaPool.find(id);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->imageSequence);
    EXPECT_EQ(item->width, 160);
    EXPECT_EQ(editor->mediaPool.list().size(), 1u);
    EXPECT_EQ(refusal(), "");
}

// Relinking an item whose file changed, to the same path or to another file, brings it up to date too.
TEST_F(ChangedSource, RelinkingAChangedItemBringsItUpToDate)
{
    const std::int32_t id = placeStill("title.png");
    overwrite(pathOf(id), kSmallerStill);
    ASSERT_NE(refusal(), "");
    std::string error;
    EXPECT_EQ(editor->linkMedia(id, pelorin::File(pathOf(id).string()), &error), 1) << error;
    EXPECT_EQ(editor->mediaPool.find(id)->width, 160);
    EXPECT_EQ(refusal(), "");

    overwrite(pathOf(id), kStill);
    const fs::path other = folder.path() / "other.png";
    fs::copy_file(kSameSizeStill, other);
    EXPECT_EQ(editor->linkMedia(id, pelorin::File(other.string()), &error), 1) << error;
    EXPECT_EQ(pathOf(id), other);
    EXPECT_EQ(refusal(), "");
}

} // namespace
} // namespace lirvo::test
