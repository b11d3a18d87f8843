/*
 * Checks the cache of rendered frames against real scratch folders: which file names count as
 * entries, what storing, loading and clearing do, and what a failed write leaves behind. The cache
 * pairs an index of 64-bit keys with one JPEG file per key; the index is filled by a scan at
 * construction and by store. The tests therefore look at both sides, asking the cache about its
 * index and listing the folder for the disk.
 */
#include "media/RenderCache.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace lirvo::testing {
namespace {

namespace fs = std::filesystem;

pelorin::Image solid(int width, int height, std::uint8_t level)
{
    // The level is copied into red, green and blue: 200 is 0xC8, which gives 0xFFC8C8C8, an opaque
    // grey.
    pelorin::Image image(pelorin::Image::ARGB, width, height);
    image.clear({0, 0, width, height}, pelorin::Colour(0xFF000000u | std::uint32_t(level) * 0x010101u));
    return image;
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    // Lists the top level only, with folders named like files.
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(RenderCache, OnlyTheNamesItMakesAreIndexed)
{
    ScratchFolder folder;
    // Each of these reads as a number to a lenient parser, but is not the file fileFor would look for.
    for (const char* name : {"00000000000000ff.jpg", "00000000000000ff.part.jpg", "notes.txt", "FFFF.JPG", " ff.jpg",
                             "0xff.jpg", "-1.jpg", "ffzz.jpg", "00000000000000FF.jpg", "0000000000000000.jpg",
                             "ff.jpg", "000000000000000ff.jpg"})
        folder.write(name, "x");
    // The constructor scans the folder, so the files have to be written first.
    const RenderCache cache(folder.path().string());
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains(255));
    // Key 0 is refused even though its full sixteen-digit name is on disk.
    EXPECT_FALSE(cache.contains(0));
    EXPECT_FALSE(cache.contains(0xffff));
    EXPECT_FALSE(cache.contains(~std::uint64_t(0))); // "-1"
    EXPECT_EQ(cache.fileFor(0xabc), (folder.path() / "0000000000000abc.jpg").string());
    // The largest key is legal when spelled in sixteen digits; it is the spelling "-1" that is
    // refused above, not the value.
    EXPECT_EQ(RenderCache::keyOfName("ffffffffffffffff.jpg"), ~std::uint64_t(0));
}

TEST(RenderCache, StoredFramesAreJpegFilesThatOutsideDecodersRead)
{
    ScratchFolder folder;
    const fs::path where = folder.path() / "new" / "Render Cache";
    RenderCache cache(where.string());
    EXPECT_EQ(cache.size(), 0u);
    // Key 0 and an invalid image are turned down before the folder is created.
    EXPECT_FALSE(cache.store(0, solid(8, 8, 200)));
    EXPECT_FALSE(cache.store(5, pelorin::Image()));
    EXPECT_FALSE(fs::exists(where));

    ASSERT_TRUE(cache.store(0x1234, solid(64, 36, 200)));
    EXPECT_TRUE(cache.contains(0x1234));
    EXPECT_EQ(namesIn(where), std::set<std::string>{"0000000000001234.jpg"});
    const pelorin::Image back = cache.load(0x1234);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.getWidth(), 64);
    // JPEG is lossy, so the level may come back up to 3 off.
    EXPECT_NEAR(back.getPixelAt(10, 10).getRed(), 200, 3);
    if (programAvailable("djpeg")) {
        const ProcessResult decoded = runProcess({"djpeg", "-pnm", cache.fileFor(0x1234)});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        EXPECT_EQ(decoded.out.substr(0, 9), "P6\n64 36\n");
    }

    // Storing again replaces the picture under the same single entry.
    ASSERT_TRUE(cache.store(0x1234, solid(64, 36, 40)));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NEAR(cache.load(0x1234).getPixelAt(10, 10).getRed(), 40, 3);

    // A new cache over the folder finds the frame again.
    EXPECT_TRUE(RenderCache(where.string()).contains(0x1234));

    // Deleted behind the cache's back: still indexed, but nothing to load.
    fs::remove(cache.fileFor(0x1234));
    // contains() answers from the index without looking at the disk, so a caller must still check
    // the image that load() returns.
    EXPECT_TRUE(cache.contains(0x1234));
    EXPECT_FALSE(cache.load(0x1234).isValid());
    EXPECT_FALSE(cache.load(0x999).isValid());
}

TEST(RenderCache, ClearDeletesIndexedFramesOnly)
{
    ScratchFolder folder;
    folder.write("00000000000000aa.part.jpg", "left by a crash");
    folder.write("notes.txt", "x");
    RenderCache cache(folder.path().string());
    ASSERT_TRUE(cache.store(1, solid(4, 4, 9)));
    ASSERT_TRUE(cache.store(2, solid(4, 4, 9)));
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.contains(1));
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"00000000000000aa.part.jpg", "notes.txt"}));
}

TEST(RenderCache, AFailedWriteOrRenameLeavesNoTemporaryFile)
{
    ScratchFolder folder;
    RenderCache::Codec failing;
    failing.save = [](const pelorin::Image&, const std::string& path) {
        // Puts real bytes on disk, so the empty folder below means store() removed them itself.
        pelorin::File(path).appendText("half a pict"); // written part-way, then the disk filled
        return false;
    };
    RenderCache broken(folder.path().string(), failing);
    EXPECT_FALSE(broken.store(7, solid(4, 4, 9)));
    EXPECT_EQ(broken.size(), 0u);
    EXPECT_TRUE(namesIn(folder.path()).empty());

    // A folder in the way of the target makes the rename fail.
    RenderCache cache(folder.path().string());
    // Made after the cache was built, so the scan cannot have indexed key 8. The file inside keeps
    // a rename from replacing the folder.
    folder.write("0000000000000008.jpg/inside", "x");
    EXPECT_FALSE(cache.store(8, solid(4, 4, 9)));
    EXPECT_FALSE(cache.contains(8));
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"0000000000000008.jpg"});
}

} // namespace
} // namespace lirvo::testing
