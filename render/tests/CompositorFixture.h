/*
 * Lets compositor tests run without real media: a MediaPool is wired to in-memory tables, so
 * probing, opening and decoding are answered from what the test registered. Movies and stills are
 * entered in those tables first and then imported by path, which gives the test an id. Painted
 * readers report each request to one shared set of counters, and tableLock guards the tables so
 * that lookups can come from any thread. The free functions at the end build sequences from JSON
 * text and turn pictures to and from packed bytes for comparison.
 */
#pragma once

#include "media/MediaPool.h"
#include "model/io/ProjectFileSequence.h"
#include "pelorin/core/MessageLoop.h"
#include "render/CpuCompositor.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lirvo::testing {

// A movie as a reader would give it; `paint` draws the frame shown at a time into a picture of the
// fitted size (a solid colour when empty). `frameless` readers open but give no pictures.
struct PaintedMovie {
    int width = 1920;
    int height = 1080;
    double duration = 10.0;
    double fps = 25.0;
    std::uint32_t colour = 0xFF3060C0;
    std::function<pelorin::Image(double time, int width, int height)> paint;
    bool frameless = false;
};

// Counts what the compositors ask of it, from any thread.
struct ReaderCounters {
    std::atomic<int> opens{0};
    std::atomic<int> frames{0};
    std::mutex lock;
    std::vector<double> times; // every frameAt time, in order
};

class PaintedReader final : public pelorin::VideoReader {
public:
    // The movie is copied, so a later change to the fixture's table leaves an open reader as it
    // was. The counters are held by reference and must outlive the reader.
    PaintedReader(const PaintedMovie& movie, ReaderCounters& counters) : movie_(movie), counters_(counters)
    {
        duration = movie.duration;
        frameRate = movie.fps;
        width = movie.width;
        height = movie.height;
        codec = "h264";
    }
    pelorin::Image frameAt(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) override
    {
        // Counted ahead of the frameless check, so a request that yields no picture still shows in
        // both frames and times.
        ++counters_.frames;
        {
            const std::lock_guard guard(counters_.lock);
            counters_.times.push_back(seconds);
        }
        if (movie_.frameless)
            return {};
        const Size size = fitSize(maxWidth, maxHeight);
        if (movie_.paint)
            return movie_.paint(seconds, size.width, size.height);
        pelorin::Image picture(pelorin::Image::ARGB, size.width, size.height);
        picture.clear({0, 0, size.width, size.height}, pelorin::Colour(movie_.colour));
        return picture;
    }
    // Forwards to frameAt, so exact requests land in the same counters and get the same picture.
    pelorin::Image frameAtExact(double seconds, std::int32_t w, std::int32_t h) override { return frameAt(seconds, w, h); }

private:
    PaintedMovie movie_;
    ReaderCounters& counters_;
};

// A media pool whose files are a table: movies read by painted readers, stills handed over decoded.
class CompositorTest : public ::testing::Test {
protected:
    CompositorTest()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        pool.setProber([this](const pelorin::File& file) {
            MediaProbe probe;
            const std::lock_guard guard(tableLock);
            const auto it = items.find(file.getPath());
            if (it == items.end()) {
                probe.error = "File not found";
                return probe;
            }
            probe.item = it->second;
            // Only a still carries its decoded picture in the probe; a movie's frames come later,
            // through openMovie.
            const auto still = stills.find(file.getPath());
            if (still != stills.end())
                probe.image = std::make_shared<const pelorin::Image>(still->second);
            return probe;
        });
        MediaReaders readers;
        readers.openMovie = [this](const std::string& path, std::string& error) -> std::unique_ptr<pelorin::VideoReader> {
            // Raised before the table is searched, so an open that fails counts as well.
            ++counters.opens;
            const std::lock_guard guard(tableLock);
            const auto it = movies.find(path);
            if (it == movies.end()) {
                // The answer for a movie added with openable false: its item is known to the
                // prober, but no reader can be made for it.
                error = "no decoder";
                return nullptr;
            }
            return std::make_unique<PaintedReader>(it->second, counters);
        };
        pool.setReaders(std::move(readers));
    }
    ~CompositorTest() override
    {
        // A handler may post further messages, so draining goes on until a pass reports none. The
        // destructor body is the place for it, since the pool and the tables still exist there for
        // callbacks that refer to them.
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
    }

    int addMovie(const std::string& path, const PaintedMovie& movie, bool openable = true)
    {
        MediaItem item;
        item.kind = MediaItem::video;
        item.path = path;
        item.width = movie.width;
        item.height = movie.height;
        item.duration = movie.duration;
        item.fps = movie.fps;
        item.hasVideo = true;
        {
            // The block gives the lock back before the import. The prober takes the same
            // non-recursive mutex, so an import that probes on this thread would deadlock if the
            // lock were still held.
            const std::lock_guard guard(tableLock);
            items[path] = item;
            if (openable)
                movies[path] = movie;
        }
        return importPath(path);
    }
    // A proxy file on disk for the movie, read by its own painted reader.
    void addProxy(int media, const PaintedMovie& proxy)
    {
        // One byte is enough on disk, since the painted reader is picked by path and never looks
        // at the content. For media 3 the file is proxy-3.mp4. It is entered in movies before the
        // pool learns of it, and not in items, so the prober does not know it.
        const std::string path = folder.write("proxy-" + std::to_string(media) + ".mp4", "x").getPath();
        {
            const std::lock_guard guard(tableLock);
            movies[path] = proxy;
        }
        pool.setProxy(media, path);
    }
    int addStill(const std::string& path, const pelorin::Image& picture)
    {
        MediaItem item;
        item.kind = MediaItem::image;
        item.path = path;
        item.width = picture.getWidth();
        item.height = picture.getHeight();
        item.hasVideo = true;
        {
            const std::lock_guard guard(tableLock);
            items[path] = item;
            stills[path] = picture;
        }
        return importPath(path);
    }
    int addOffline(const std::string& path, int width, int height)
    {
        MediaItem item;
        item.kind = MediaItem::video;
        item.path = path;
        item.width = width;
        item.height = height;
        // Goes straight into the pool, past the prober and with no entry in the tables, so
        // openMovie has nothing for this path.
        return pool.insert(item);
    }
    int importPath(const std::string& path)
    {
        std::string error;
        const int id = pool.importFile(pelorin::File(path), error);
        // Not fatal: after a failed import the test goes on with the id the pool returned, and the
        // pool's error text is in the log.
        EXPECT_GT(id, 0) << error;
        return id;
    }

    MediaPool pool;
    ReaderCounters counters;
    std::mutex tableLock;
    std::map<std::string, MediaItem> items;
    std::map<std::string, pelorin::Image> stills;
    std::map<std::string, PaintedMovie> movies;
    ScratchFolder folder;
};

// A sequence read from project-file JSON: settings spliced in, then the video tracks.
inline Sequence sequenceFromText(const std::string& settings, const std::string& videoTracks)
{
    // Settings are bare JSON members without braces or a trailing comma: "a": 1 gives {"a": 1,
    // "video": [...]. Empty settings get no comma, which would make the text invalid. The audio
    // list is fixed at one track with id 900.
    const std::string text = "{" + settings + (settings.empty() ? "" : ", ") + R"("video": [)" + videoTracks +
                             R"(], "audio": [{"id": 900}]})";
    const pelorin::JsonTree tree = pelorin::JsonTree::parse(text);
    EXPECT_TRUE(tree.ok()) << tree.error() << "\n" << text;
    auto result = sequenceFromJson(tree.root());
    EXPECT_TRUE(result.ok()) << result.error << "\n" << text;
    // A text that fails to convert is reported above and yields a default sequence, so the missing
    // value is never dereferenced.
    return result.ok() ? *result.value : Sequence{};
}

inline std::string trackJson(int id, const std::string& clips, bool muted = false)
{
    // Clips are comma-separated JSON objects, or empty: trackJson(1, "", true) gives {"id": 1,
    // "muted": true, "clips": []}.
    return "{\"id\": " + std::to_string(id) + (muted ? ", \"muted\": true" : "") + ", \"clips\": [" + clips + "]}";
}

// A picture of one colour (unpremultiplied ARGB).
inline pelorin::Image solid(int width, int height, std::uint32_t argb)
{
    pelorin::Image picture(pelorin::Image::ARGB, width, height);
    picture.clear({0, 0, width, height}, pelorin::Colour(argb));
    return picture;
}

// The stored premultiplied word at (x, y).
inline std::uint32_t pixel(const pelorin::Image& picture, int x, int y)
{
    return picture.getBitmapData().getPixelARGB(x, y);
}

// The rows of an ARGB picture as packed B, G, R, A bytes, the layout numpy reads with reshape(h, w, 4).
inline std::string packedBytes(const pelorin::Image& picture)
{
    const pelorin::BitmapData d = picture.getBitmapData();
    std::string bytes;
    bytes.reserve(std::size_t(d.width) * std::size_t(d.height) * 4);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            // Reading pixel by pixel leaves out any padding at the end of a row, so the result is
            // exactly width * height * 4 bytes.
            const std::uint32_t v = d.getPixelARGB(x, y);
            appendRaw(bytes, v);
        }
    return bytes;
}

// A picture from packed B, G, R, A bytes (premultiplied).
inline pelorin::Image pictureFromPacked(std::string_view bytes, int width, int height)
{
    pelorin::Image picture(pelorin::Image::ARGB, width, height);
    // A byte count that does not fit the dimensions gives an empty image, and the row copies below
    // never read past the input.
    if (bytes.size() != std::size_t(width) * std::size_t(height) * 4)
        return {};
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    // Copied row by row because the picture's own line spacing may be wider than width * 4 bytes.
    for (int y = 0; y < height; ++y)
        std::memcpy(d.getLinePointer(y), bytes.data() + std::size_t(y) * std::size_t(width) * 4, std::size_t(width) * 4);
    return picture;
}

} // namespace lirvo::testing
