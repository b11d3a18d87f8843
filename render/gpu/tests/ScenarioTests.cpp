/*
 * Media files are generated with ffmpeg and PIL, then a project that refers to them by id is built
 * in memory, written to disk and read back. What gets rendered is the project as read, so a value
 * lost in saving would show up as a wrong pixel. Clips point to media and nested sequences by id,
 * which is why the import keeps the ids and the sequences go into a map keyed by id before the
 * render. A Python script then samples points of the saved picture and cuts out the slate, which
 * tesseract reads afterwards.
 */
#include "render/gpu/AnyCompositor.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/io/ProjectFile.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

// A new user's project, end to end: a file with a movie, a still at 70 %, a matte, a nest and an offline
// clip is opened, its media imported, one frame rendered through the front and saved as PNG; outside
// tools find the scene in the file.
namespace lirvo {
namespace {

// Relies on the motion effect's parameter order: x, y, then scale in percent. x and y are offsets
// from the middle of the sequence, so (-160, 0) in 640x360 puts the centre at (160, 180). A failed
// assertion leaves this helper but not the calling test.
void setMotion(Clip& c, double x, double y, double scale)
{
    Effect* motion = c.findEffect(EffectType::motion);
    ASSERT_NE(motion, nullptr);
    motion->params[0].value = x;
    motion->params[1].value = y;
    motion->params[2].value = scale;
}

TEST(NewUser, ProjectRendersToAPngThatToolsRead)
{
    ASSERT_TRUE(pelorin::ffmpeg::isAvailable()) << pelorin::ffmpeg::loadFailure();
    ASSERT_TRUE(testing::programAvailable("tesseract"));
    testing::ScratchFolder folder;
    const std::string movie = folder.file("shot.mp4").getPath();
    const std::string still = folder.file("green.png").getPath();
    const std::string disc = folder.file("disc.png").getPath();
    const auto made = testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "color=c=0x3070E0:s=640x360:r=25:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", movie});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto pictures = testing::runPython(R"(
import sys
from PIL import Image, ImageDraw
Image.new('RGB', (320, 180), (0x30, 0xC0, 0x40)).save(')" + still + R"(')
d = Image.new('RGB', (640, 360), (0, 0, 0))
ImageDraw.Draw(d).ellipse((440, 50, 520, 130), fill=(255, 255, 255))
d.save(')" + disc + R"(')
)");
    ASSERT_EQ(pictures.exitCode, 0) << pictures.err;

    // The project, as the editor would have saved it.
    Project project;
    const auto media = [](int id, std::int32_t kind, const std::string& path) {
        MediaItem item;
        item.id = id;
        item.kind = kind;
        item.path = path;
        // Without a slash, npos + 1 wraps to 0 and the whole path becomes the name.
        item.name = path.substr(path.find_last_of('/') + 1);
        item.width = 640;
        item.height = 360;
        item.hasVideo = true;
        return item;
    };
    project.media = {media(1, MediaItem::video, movie), media(2, MediaItem::image, still), media(3, MediaItem::image, disc),
                     media(4, MediaItem::video, folder.file("missing/lost.mp4").getPath())};
    Sequence nested = makeDefaultSequence();
    nested.id = 2;
    nested.name = "Inset";
    nested.width = 640;
    nested.height = 360;
    nested.fps = 25;
    Clip red = nested.newClip(ClipKind::color);
    red.colour = 0xFFE02020;
    red.dur = 100;
    // At 50 % the red covers the middle 320x180 of the nested picture and leaves a border, which
    // the black check needs.
    setMotion(red, 0, 0, 50);
    nested.video[0].clips.push_back(red);

    Sequence& s = project.sequence;
    s = makeDefaultSequence();
    s.width = 640;
    s.height = 360;
    s.fps = 25;
    // Clips go up to video[5], so the default sequence has to bring at least three video tracks of
    // its own.
    for (int i = 0; i < 3; ++i)
        s.addTrack(TrackType::video);
    const auto clip = [&](ClipKind kind, int mediaId) {
        Clip c = s.newClip(kind);
        c.media = mediaId;
        c.dur = 50;
        return c;
    };
    s.video[0].clips.push_back(clip(ClipKind::video, 1));
    Clip green = clip(ClipKind::video, 2);
    // Centred at (160, 180), over the movie. At 70 % opacity the sample becomes 0.7 * (48, 192,
    // 64) + 0.3 * (48, 112, 224) = (48, 168, 112).
    setMotion(green, -160, 0, 40);
    green.findEffect(EffectType::opacity)->params[0].value = 70;
    s.video[1].clips.push_back(green);
    Clip yellow = clip(ClipKind::color, 0);
    yellow.colour = 0xFFF0E020;
    // The box is 192x108 around (480, 90), the disc's centre. Point (400, 50) lies in the box but
    // outside the disc, so the movie must show there.
    setMotion(yellow, 160, -90, 30);
    Effect key = makeEffect(EffectType::trackMatteKey);
    // Track numbers count from 1 here, so 4 means video[3].
    key.params[0].value = 4; // V4, by its luminance
    key.params[1].value = 1;
    yellow.effects.push_back(key);
    s.video[2].clips.push_back(yellow);
    s.video[3].clips.push_back(clip(ClipKind::video, 3));
    s.video[3].muted = true; // only the matte
    Clip nest = clip(ClipKind::nest, 0);
    nest.sequence = 2;
    // The nest covers x 24 to 216 and y 236 to 344, its red x 72 to 168 and y 263 to 317. So (120,
    // 290) hits red and (40, 250) hits the border.
    setMotion(nest, -200, 110, 30);
    s.video[4].clips.push_back(nest);
    Clip offline = clip(ClipKind::video, 4);
    // 40 % of the recorded 640x360 is 256x144 around (500, 280). Doubled, that is columns 744 to
    // 1256 and rows 416 to 704, the crop the script cuts; a change here must be made there too.
    setMotion(offline, 180, 100, 40);
    s.video[5].clips.push_back(offline);
    project.sequences = {nested};
    const pelorin::File projectFile = folder.file("My Film.lirvo");
    ASSERT_FALSE(writeProjectFile(projectFile, project));

    // Opening it: the media come into the pool under their ids; the missing file stays offline.
    const auto opened = readProjectFile(projectFile);
    ASSERT_TRUE(opened.ok()) << opened.error;
    pelorin::MessageLoop::instance().setMessageThread();
    MediaPool pool;
    for (const MediaItem& item : opened.value->media) {
        std::string error;
        // Passing the saved id keeps the clips' media references valid. A result of 0 means the
        // import failed, and the item is then inserted as recorded.
        if (pool.importFile(pelorin::File(item.path), error, item.id) == 0) {
            EXPECT_EQ(pool.insert(item), item.id);
        }
    }
    ASSERT_TRUE(pool.isOffline(4));
    auto sequences = std::make_shared<SequenceMap>();
    (*sequences)[opened.value->sequence.id] = opened.value->sequence;
    // The nested id must differ from the main sequence's, or this assignment would replace the
    // main one.
    for (const Sequence& other : opened.value->sequences)
        (*sequences)[other.id] = other;
    AnyCompositor compositor(pool, true);
    compositor.setSequences(sequences);
    const pelorin::Image frame = compositor.render(opened.value->sequence, 10, 1280, 720, FrameRequest{});
    const pelorin::File png = folder.file("frame.png");
    ASSERT_TRUE(pelorin::ImageFileFormat::saveFile(frame, png));

    // PIL and numpy find the scene (sequence points doubled into the output); tesseract reads the slate.
    const auto judged = testing::runPython(R"(
import numpy as np
from PIL import Image
img = np.asarray(Image.open(')" + png.getPath() + R"(').convert('RGB')).astype(int)
def at(x, y): return img[y * 2, x * 2]
def near(c, want, tol): return all(abs(int(a) - b) <= tol for a, b in zip(c, want))
blue = (0x30, 0x70, 0xE0)
checks = {
  'movie': near(at(300, 330), blue, 14),
  'still at 70 %': near(at(160, 150), [0.7 * g + 0.3 * b for g, b in zip((0x30, 0xC0, 0x40), blue)], 14),
  'matte keeps the disc': near(at(480, 90), (0xF0, 0xE0, 0x20), 4),
  'matte hides the rest of its box': near(at(400, 50), blue, 14),
  'nest draws its red': near(at(120, 290), (0xE0, 0x20, 0x20), 4),
  'nest over opaque black': near(at(40, 250), (0, 0, 0), 2),
  'offline slate': near(at(380, 215), (0xB0, 0x1E, 0x1E), 2),
}
print(' '.join(k.replace(' ', '_') for k, v in checks.items() if not v) or 'ok')
Image.fromarray(img[416:704, 744:1256].astype(np.uint8)).save(')" + folder.file("slate.png").getPath() + R"(')
)");
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    // The script prints the names of failed checks, or ok if there are none. Points showing the
    // movie get a tolerance of 14 because its colour went through YUV and lossy coding; generated
    // colours get 2 to 4.
    EXPECT_EQ(judged.out, "ok\n");
    // Page mode 7 treats the crop as a single line of text, and "-" sends the result to standard
    // output.
    const auto ocr = testing::runProcess({"tesseract", folder.file("slate.png").getPath(), "-", "--psm", "7"});
    ASSERT_EQ(ocr.exitCode, 0) << ocr.err;
    EXPECT_NE(ocr.out.find("Media Offline"), std::string::npos) << ocr.out;
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

} // namespace
} // namespace lirvo
