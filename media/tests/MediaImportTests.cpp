/*
 * Imports movies, sounds, pictures and image series into a MediaPool and checks the records, error
 * texts, log lines and notifications that result. The MediaImport tests script what the readers
 * find: a path is entered in media.movies, media.pictures or media.sequences, the import is made,
 * and the record is fetched by id. Notifications travel through the message queue, so a test
 * drains it before looking at what the listener heard. The still tests use the system readers
 * instead, with loadImage wrapped in a counter, so the count of decodes tells whether a picture
 * came from its file or from memory.
 */
#include "media/tests/PoolFixture.h"

#include "testsupport/Process.h"
#include "testsupport/ProcessReads.h"
#include "testsupport/TestPaths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lirvo {
namespace {

using testing::drainMessages;

// Imports with the log open, to check what each import wrote there.
class MediaImport : public testing::LoggedPoolTest {
protected:
    // Keeps lines that contain "Import" or "WARNING", spelled exactly so. The audio decoder's
    // messages are looked for with logged() instead.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : lirvo::testing::splitLines(logText()))
            if (line.find("Import") != std::string::npos || line.find("WARNING") != std::string::npos)
                lines.push_back(line.substr(line.find("] ") + 2)); // without the time and thread stamp
        return lines;
    }
};

TEST_F(MediaImport, MoviesAreProbedAndLogged)
{
    // Each row pairs a scripted video with the record and log line it must give. The last number
    // of the script selects the transfer: 1 gives HLG and 2 gives PQ, while 0 and 7 both leave the
    // record's transfer empty and are logged as SDR.
    const struct {
        const char* name;
        testing::ScriptedVideo video;
        double fps;
        const char* transfer;
        const char* logged;
    } cases[] = {
        {"ntsc.MOV", {12.5, 29.97, 1920, 1080, true, "h264", 8, 0}, 30000.0 / 1001.0, "",
         "Import video 'ntsc.MOV': codec h264 1920x1080 29.970 fps 12.50 s, audio true, 8-bit SDR"},
        {"hlg.mp4", {3.0, 50.0, 3840, 2160, false, "hevc", 10, 1}, 50.0, "HLG",
         "Import video 'hlg.mp4': codec hevc 3840x2160 50.000 fps 3.00 s, audio false, 10-bit HLG"},
        {"pq.mkv", {3.0, 23.5, 3840, 2160, false, "av1", 10, 2}, 23.5, "PQ",
         "Import video 'pq.mkv': codec av1 3840x2160 23.500 fps 3.00 s, audio false, 10-bit PQ"},
        {"other.mts", {3.0, 25.0, 720, 576, false, "mpeg2", 8, 7}, 25.0, "",
         "Import video 'other.mts': codec mpeg2 720x576 25.000 fps 3.00 s, audio false, 8-bit SDR"},
        // A backslash is a character of the name, not a separator.
        {"Take 1\\2.mov", {3.0, 25.0, 720, 576, false, "h264", 8, 0}, 25.0, "",
         "Import video 'Take 1\\2.mov': codec h264 720x576 25.000 fps 3.00 s, audio false, 8-bit SDR"},
    };
    for (const auto& c : cases) {
        const std::string path = file(c.name);
        // The script has to be in place before the import and under the very string passed to it,
        // since the path is the key.
        media.movies[path] = c.video;
        const int id = import(path);
        ASSERT_GT(id, 0) << c.name;
        const MediaItem item = *pool->find(id);
        EXPECT_EQ(item.kind, MediaItem::video) << c.name;
        EXPECT_TRUE(item.hasVideo);
        // A scripted 29.97 is stored as the exact 30000/1001, about 29.97003, which the log rounds
        // to 29.970. The rates 23.5, 25 and 50 come through unchanged.
        EXPECT_DOUBLE_EQ(item.fps, c.fps) << c.name;
        EXPECT_EQ(item.transfer, c.transfer) << c.name;
        EXPECT_EQ(item.codec, c.video.codec);
        EXPECT_EQ(item.bitDepth, c.video.bitDepth);
        EXPECT_EQ(item.width, c.video.width);
        EXPECT_EQ(item.name, c.name);
        // The log gathers lines over all the cases, so the expected line is searched for in the
        // whole list.
        const auto lines = logLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.logged), lines.end()) << c.logged;
    }
    // Only the movie with sound has it decoded; these files hold none, so it loses its sound.
    ASSERT_TRUE(testing::drainUntil([&] { return logged("Audio decode FAILED"); }));
    // The first import into a new pool gets id 1, which here is ntsc.MOV. Seeing the log line does
    // not prove that the pool has finished with the job, so the end of decoding is awaited
    // separately before hasAudio is read.
    ASSERT_TRUE(testing::drainUntil([&] { return !pool->isDecodingAudio(1); }));
    EXPECT_FALSE(pool->find(1)->hasAudio);
    EXPECT_TRUE(logged("Audio decode FAILED 'ntsc.MOV'"));
    for (const char* silent : {"hlg.mp4", "pq.mkv", "other.mts", "Take 1\\2.mov"})
        EXPECT_FALSE(logged(std::string("Audio decode FAILED '") + silent)) << silent;
}

// A duration of 0 is no reason to refuse a movie: it still gets an id, and the warning is the last
// line kept from the log.
TEST_F(MediaImport, AMovieWithoutDurationIsImportedWithAWarning)
{
    const std::string path = file("still.mov");
    media.movies[path] = {0.0, 25.0, 640, 480, false, "prores", 10, 0};
    EXPECT_GT(import(path), 0);
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "WARNING: 'still.mov' reports no duration - it will have no frames");
}

TEST_F(MediaImport, FailuresLeaveThePoolAsItWasAndSayWhy)
{
    // This path is only named, not created, so the import meets a file that does not exist. The
    // other cases use file(), which puts a file there for the readers to reject.
    const std::string missing = folder.file("nowhere/take.mov").getPath();
    // A missing file is reported with its full path, a rejected one by name in the log. The .txt
    // file gets a video error, which shows that an extension of no known kind is tried as a movie.
    // A rejected picture gives the caller an error but adds no log line.
    const struct {
        std::string path;
        std::string error;
        std::string logged; // empty: nothing logged
    } cases[] = {
        {missing, "File not found: " + missing, "Import FAILED: file not found '" + missing + "'"},
        {file("notes.txt"), "Could not open video: no decoder for this file",
         "Import FAILED 'notes.txt': no decoder for this file"},
        {file("broken.png"), "Could not read image: unknown image format", ""},
    };
    for (const auto& c : cases) {
        // Earlier cases have already written to the log, so the silent case is proved by an
        // unchanged count rather than by an empty log.
        const auto before = logLines().size();
        EXPECT_EQ(import(c.path), 0) << c.path;
        EXPECT_EQ(lastError, c.error);
        const auto lines = logLines();
        if (c.logged.empty()) {
            EXPECT_EQ(lines.size(), before) << c.path;
        } else {
            EXPECT_EQ(lines.back(), c.logged);
        }
    }
    const std::string sound = file("noise.FLAC", "not a flac stream at all");
    EXPECT_EQ(import(sound), 0);
    // A result of 0 from rfind with start 0 means "begins with". The rest of the message comes
    // from the audio reader and is left open. The prefix itself shows the file was treated as
    // sound; a movie would have given "Could not open video".
    EXPECT_EQ(lastError.rfind("Could not read audio file: ", 0), 0u) << "upper-case .FLAC is sound: " << lastError;
    EXPECT_EQ(logLines().back().rfind("Import FAILED 'noise.FLAC': ", 0), 0u);

    // Filled beforehand, so the comparison below also proves that the call wrote its own message.
    // The rate of 0.0 is what gets refused, although the picture file exists.
    std::string error = "untouched";
    EXPECT_EQ(pool->importImageSequence(pelorin::File(file("frame_001.png")), 0.0, error), 0);
    EXPECT_EQ(error, "Could not read image sequence: Invalid frame rate");
    EXPECT_TRUE(pool->list().empty());
    // Without the drain an empty list would prove nothing, because a notification could still be
    // waiting in the queue.
    drainMessages();
    EXPECT_TRUE(listener.heard.empty());
}

TEST_F(MediaImport, PicturesAreDecodedDuringTheImport)
{
    const std::string path = file("logo.png");
    media.pictures[path] = pelorin::Image(pelorin::Image::ARGB, 32, 16);
    const int id = import(path);
    const MediaItem item = *pool->find(id);
    EXPECT_EQ(item.kind, MediaItem::image);
    // A still has no length or rate of its own, so both stay 0, while width and height come from
    // the scripted 32 x 16 picture.
    EXPECT_EQ(item.duration, 0.0);
    EXPECT_EQ(item.fps, 0.0);
    EXPECT_EQ(item.width, 32);
    EXPECT_EQ(item.height, 16);
    ASSERT_TRUE(pool->image(id));
    EXPECT_EQ(pool->image(id)->getWidth(), 32);
    EXPECT_FALSE(pool->isDecodingAudio(id));
}

TEST_F(MediaImport, ASecondImportOfTheSameFileGivesTheFirstIdAndPostsNothing)
{
    const std::string path = file("a.mov");
    media.movies[path] = {};
    const int id = import(path);
    // The first import's notification must be delivered before the list is cleared; otherwise it
    // would arrive at the later drain and be taken for one from the second import.
    drainMessages();
    listener.heard.clear();
    media.opened.clear();
    EXPECT_EQ(import(path), id);
    EXPECT_TRUE(media.opened.empty()) << "not probed again";
    drainMessages();
    EXPECT_TRUE(listener.heard.empty());
    // Matching by path applies when no id is asked for. With id 9 requested, the same file gets a
    // second record beside the first.
    EXPECT_EQ(import(path, 9), 9) << "a requested id is a new record";
}

TEST_F(MediaImport, AnOfflineRecordWhoseFileCameBackIsProbedUnderItsId)
{
    // Only the path is built here. The file is created after the record has been inserted, so the
    // pool first meets the record without its file.
    const std::string path = folder.file("later.mov").getPath();
    MediaItem saved;
    saved.id = 4;
    saved.path = path;
    pool->insert(saved);
    media.movies[path] = {8.0, 24.0, 1280, 720, false, "h264", 8, 0};
    file("later.mov");
    // The import finds the record by its path and fills in that one: id 4 is returned, the
    // duration becomes 8.0 and the list still holds a single entry.
    EXPECT_EQ(import(path), 4);
    const MediaItem item = *pool->find(4);
    EXPECT_FALSE(item.offline);
    EXPECT_EQ(item.duration, 8.0);
    EXPECT_EQ(pool->list().size(), 1u);
}

TEST_F(MediaImport, ImageSequencesAreOneMovieNamedAfterTheirFirstPicture)
{
    const std::string a = file("shot_0001.png");
    const std::string b = file("shot_0002.png");
    // The series is scripted under both of its pictures, because it is imported below first
    // through the second picture and then through the first.
    media.sequences[b] = {a, b};
    media.sequences[a] = {a, b};
    std::string error;
    const int id = pool->importImageSequence(pelorin::File(b), 24.0, error);
    ASSERT_GT(id, 0) << error;
    const MediaItem item = *pool->find(id);
    // The import was given shot_0002.png, yet the record carries the first picture's path. That
    // makes the path the same whichever picture was chosen, so importing through the other one
    // gives the same id.
    EXPECT_EQ(item.path, a);
    EXPECT_EQ(item.name, "shot_0001.png (sequence)");
    EXPECT_EQ(item.kind, MediaItem::video);
    EXPECT_TRUE(item.imageSequence);
    EXPECT_EQ(item.codec, "imgseq");
    EXPECT_EQ(item.fps, 24.0);
    // The length is the number of pictures over the rate: 2 / 24, about 0.083 s.
    EXPECT_DOUBLE_EQ(item.duration, 2.0 / 24.0);
    EXPECT_EQ(pool->importImageSequence(pelorin::File(a), 24.0, error), id) << "the same series again";
    EXPECT_TRUE(logLines().empty()) << "nothing is logged for a series";
}

TEST_F(MediaImport, ReplacingAFileKeepsTheIdAndTheProxyOrLeavesTheRecordOffline)
{
    const std::string first = file("one.mov");
    const std::string second = file("two.mp4");
    media.movies[first] = {5.0, 25.0, 1920, 1080, false, "h264", 8, 0};
    media.movies[second] = {7.0, 50.0, 1280, 720, false, "hevc", 8, 0};
    const int id = import(first);
    pool->setProxy(id, "/proxies/one.mov");
    std::string error;
    EXPECT_TRUE(pool->replaceFile(id, pelorin::File(second), error)) << error;
    // A fresh copy is taken after each replacement, since item does not follow later changes in
    // the pool.
    MediaItem item = *pool->find(id);
    EXPECT_EQ(item.path, second);
    EXPECT_EQ(item.name, "two.mp4");
    EXPECT_EQ(item.duration, 7.0);
    EXPECT_EQ(item.proxy, "/proxies/one.mov");

    // A failed replacement returns false and puts the record offline, but the record keeps the
    // path of two.mp4, the last file that opened, and not that of junk.txt.
    EXPECT_FALSE(pool->replaceFile(id, pelorin::File(file("junk.txt")), error));
    EXPECT_EQ(error, "Could not open video: no decoder for this file");
    item = *pool->find(id);
    EXPECT_TRUE(item.offline);
    EXPECT_EQ(item.path, second);

    EXPECT_FALSE(pool->replaceFile(99, pelorin::File(second), error));
    EXPECT_EQ(error, "media not found");

    // A series keeps its rate across the change.
    const std::string frames = file("f_01.png");
    const std::string other = file("g_01.png");
    media.sequences[frames] = {frames};
    media.sequences[other] = {other};
    // replaceFile takes no rate, so the 12.5 given here must come back from the record. The
    // "sequence ... 12.5" entry shows that it was handed to the reader, and find() that it was
    // stored again.
    const int series = pool->importImageSequence(pelorin::File(frames), 12.5, error);
    ASSERT_TRUE(pool->replaceFile(series, pelorin::File(other), error)) << error;
    EXPECT_EQ(media.opened.back(), "sequence " + other + " 12.5");
    EXPECT_EQ(pool->find(series)->fps, 12.5);
}

// The resident memory of this process in KiB as the kernel reports it, or -1 if there is no VmRSS
// line. stoll skips the blanks after the label and stops at the unit.
std::int64_t residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

// A camera-sized still (8000 x 6000 in some 600 KB of PNG, most of it a patch of noise) imported fifty
// times: only the head of the file is read for its size, so the imports decode nothing and take no picture
// memory; the picture is decoded when it is asked for, and the cache of decoded stills keeps to its budget.
using StillImport = testing::PoolTest;

TEST_F(StillImport, StillsAreProbedByTheirHeaderAndDecodedWhenAsked)
{
    MediaReaders readers = MediaReaders::system();
    std::atomic<int> decodes {0};
    // The capture copies the system loader before the assignment replaces it, so the wrapper calls
    // the real decoder and not itself.
    readers.loadImage = [load = readers.loadImage, &decodes](const std::string& path, std::string* error) {
        ++decodes;
        return load(path, error);
    };
    pool->setReaders(readers);
    const std::string big = folder.path().string() + "/camera.png";
    const std::string small = folder.path().string() + "/small.png";
    // The 400 x 400 patch of random bytes, 480000 in all, hardly compresses and makes the file
    // large, while the flat remainder adds little. The script needs Pillow, and without it the
    // exit code stops the test.
    const auto made = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c",
         "import os, sys\nfrom PIL import Image\n"
         "camera = Image.new('RGB', (8000, 6000), (30, 60, 90))\n"
         "camera.paste(Image.frombytes('RGB', (400, 400), os.urandom(400 * 400 * 3)), (100, 100))\n"
         "camera.save(sys.argv[1])\n"
         "Image.new('RGB', (1000, 800), (200, 10, 10)).save(sys.argv[2])\n",
         big, small});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Each import needs a path of its own: repeating one path would return the first id without
    // probing again, and nothing would be measured.
    std::vector<std::string> copies;
    for (int i = 0; i < 50; ++i) {
        copies.push_back(folder.path().string() + "/camera-" + std::to_string(i) + ".png");
        std::filesystem::copy_file(big, copies.back());
    }
    const auto fileBytes = static_cast<long long>(std::filesystem::file_size(big));
    // Both readings cover the whole process, so they are taken right around the import loop, with
    // the copying done before and the checks after.
    const std::int64_t before = residentKiB();
    const long long readBefore = lirvo::testing::processReads().bytes;
    std::vector<int> ids;
    for (const std::string& copy : copies)
        ids.push_back(import(copy));
    const long long read = lirvo::testing::processReads().bytes - readBefore;
    const std::int64_t grown = residentKiB() - before;
    std::printf("50 imports of an 8000 x 6000 PNG of %lld bytes: %lld bytes read, %lld KiB more resident\n",
                fileBytes, read, static_cast<long long>(grown));
    for (const int id : ids) {
        ASSERT_GT(id, 0) << lastError;
        EXPECT_EQ(pool->find(id)->width, 8000);
        EXPECT_EQ(pool->find(id)->height, 6000);
    }
    EXPECT_EQ(decodes, 0);
    // The size is looked for in the file's first 256 KiB, which hold a PNG's header many times over.
    ASSERT_GT(fileBytes, 2 * (256 << 10));
    // Allows 256 KiB of head and 16 KiB of extra per import, 13600 KiB together. Reading the files
    // whole would take over 50 x 512 = 25600 KiB, so the limit separates the two clearly.
    EXPECT_LT(read, 50 * ((256 << 10) + (16 << 10))) << "the imports read the files whole";
    // One decoded picture at four bytes a pixel takes 8000 x 6000 x 4 = 192000000 bytes, about 183
    // MiB, so keeping even a single one would break this 50 MiB limit.
    EXPECT_LT(grown, 50 * 1024);

    // Decoded on first use, then served from the cache until it must make room.
    const int a = import(small);
    const std::string otherSmall = folder.path().string() + "/small-2.png";
    std::filesystem::copy_file(small, otherSmall);
    const int b = import(otherSmall);
    EXPECT_EQ(decodes, 0);
    const auto first = pool->image(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(), 1000);
    // The red of 200, 10, 10 is C8, 0A, 0A in hex, with full alpha because the PNG has none.
    EXPECT_EQ(first->getBitmapData().getPixelARGB(5, 5), 0xFFC80A0Au);
    EXPECT_EQ(pool->image(a), first);
    EXPECT_EQ(decodes, 1);
    // 3200000 bytes hold exactly one 1000 x 800 picture at four bytes a pixel, so asking for b
    // pushes a out.
    pool->stillCacheBytes = 1000 * 800 * 4; // room for one
    ASSERT_NE(pool->image(b), nullptr);
    // The test still holds the first picture, so its address cannot be reused and a different
    // pointer must mean a new picture. The three decodes are a, b and a again.
    EXPECT_NE(pool->image(a), first) << "evicted, then decoded again";
    EXPECT_EQ(decodes, 3);
}

// A 400 x 300 photo imported into a pool whose still decodes are counted, each taking `decodeTime`.
class CountedStills : public StillImport {
protected:
    // Writes the photo, imports it and returns its id. The delay sits inside the counted loader,
    // so it stretches the decode itself and not the import's look at the header. Readers are set
    // before the import so that every decode of this photo is counted.
    int importPhoto(std::chrono::milliseconds decodeTime = {})
    {
        MediaReaders readers = MediaReaders::system();
        readers.loadImage = [load = readers.loadImage, this, decodeTime](const std::string& path, std::string* error) {
            ++decodes;
            std::this_thread::sleep_for(decodeTime);
            return load(path, error);
        };
        pool->setReaders(readers);
        const std::string path = folder.path().string() + "/photo.png";
        const auto made = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c",
             "import sys\nfrom PIL import Image\nImage.new('RGB', (400, 300), (1, 2, 3)).save(sys.argv[1])\n", path});
        // ASSERT macros return without a value and cannot be used in a function that returns an
        // int, so callers check the id themselves.
        EXPECT_EQ(made.exitCode, 0) << made.err;
        const int id = import(path);
        EXPECT_GT(id, 0) << lastError;
        return id;
    }

    // Counts calls of loadImage from any thread, hence atomic. Tests compare it with its value
    // after the import, which leaves only the decodes they asked for.
    std::atomic<int> decodes{0};
};

// Threads that ask for the same still at once (an export's workers at a photo's first frame) share one
// decode: the others wait for its picture instead of each decoding a copy of their own.
TEST_F(CountedStills, ThreadsAskingAtOnceShareOneDecode)
{
    // Long enough that every thread asks while the first decode is under way.
    const int id = importPhoto(std::chrono::milliseconds(200));
    ASSERT_GT(id, 0);
    const int before = decodes.load();
    // Sized up front and not grown afterwards, so the slot addresses given to the threads stay
    // valid. Each thread writes its own slot, and the slots are read after all joins, so no lock
    // is needed.
    std::vector<std::shared_ptr<const pelorin::Image>> got(8);
    std::vector<std::thread> askers;
    for (auto& picture : got)
        askers.emplace_back([&, slot = &picture] { *slot = pool->image(id); });
    for (std::thread& asker : askers)
        asker.join();
    EXPECT_EQ(decodes.load() - before, 1);
    for (const auto& picture : got) {
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture, got.front());
    }
}

// A still asked for without keeping (a compositor that keeps its own smaller copy) is shared while it is
// held and goes with its last holder; the cache still keeps what is asked for as usual, that same picture.
TEST_F(CountedStills, AStillNotKeptGoesWithItsLastHolder)
{
    const int id = importPhoto();
    ASSERT_GT(id, 0);
    const int before = decodes.load();

    // The second argument false asks for the picture without having the cache keep it.
    std::shared_ptr<const pelorin::Image> held = pool->image(id, false);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(pool->image(id, false), held) << "shared while held";
    EXPECT_EQ(decodes.load() - before, 1);
    // A weak pointer does not keep the picture alive. If it has expired after the reset, nobody
    // else was holding the picture, the pool included.
    const std::weak_ptr<const pelorin::Image> watched = held;
    held.reset();
    EXPECT_TRUE(watched.expired()) << "the pool keeps none of it";
    held = pool->image(id, false);
    EXPECT_EQ(decodes.load() - before, 2) << "decoded again once let go";

    // Asked for to keep while one is held: that picture, kept from then on.
    const std::shared_ptr<const pelorin::Image> kept = pool->image(id);
    EXPECT_EQ(kept, held);
    held.reset();
    EXPECT_EQ(pool->image(id, false), kept);
    // Still two: passing from a held picture to a kept one reuses the picture in memory instead of
    // decoding a third time.
    EXPECT_EQ(decodes.load() - before, 2);
}

} // namespace
} // namespace lirvo
