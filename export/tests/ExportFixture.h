#pragma once

#include "base/Log.h"
#include "export/ExportJob.h"
#include "media/MediaPool.h"
#include "pelorin/core/MessageLoop.h"
#include "render/gpu/AnyCompositor.h"
#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lirvo::testing {

// An export job on a real media pool, with the message thread pumped by the test.
class ExportTest : public ::testing::Test {
protected:
    ExportTest()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        initLog(pelorin::File(logFolder.file("export.log")));
    }
    ~ExportTest() override
    {
        job.reset();
        pump();
        closeLog();
    }

    struct Outcome {
        std::optional<std::string> done; // none when done never came
        lirvo::ExportOutcome how = lirvo::ExportOutcome::failed;
        std::vector<std::pair<double, std::string>> progress;
    };

    // Pumps the message thread until `until` holds or the time runs out.
    template <typename Until>
    static bool pumpUntil(Until until, double seconds = 180.0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!until()) {
            if (pelorin::MessageLoop::instance().drain() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (std::chrono::steady_clock::now() > end)
                return false;
        }
        return true;
    }
    static void pump()
    {
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
    }

    // Starts an export and collects what it reports; `onProgress` may act (cancel, destroy the job).
    std::shared_ptr<Outcome> start(const Sequence& sequence, ExportSettings settings,
                                   std::function<void(double, const std::string&)> onProgress = {})
    {
        auto outcome = std::make_shared<Outcome>();
        job->start(sequence, sequences, std::move(settings),
                   [outcome, onProgress](double x, const std::string& text) {
                       outcome->progress.emplace_back(x, text);
                       if (onProgress)
                           onProgress(x, text);
                   },
                   [outcome](lirvo::ExportOutcome how, const std::string& message) {
                       outcome->how = how;
                       outcome->done = message;
                   });
        return outcome;
    }
    std::shared_ptr<Outcome> run(const Sequence& sequence, ExportSettings settings,
                                 std::function<void(double, const std::string&)> onProgress = {})
    {
        auto outcome = start(sequence, std::move(settings), std::move(onProgress));
        EXPECT_TRUE(pumpUntil([&] { return outcome->done.has_value(); })) << "the export never ended";
        return outcome;
    }

    // The log's messages without their time and thread stamps.
    std::vector<std::string> logMessages() const
    {
        static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  \[t\d+\] (.*)$)");
        std::vector<std::string> messages;
        for (const std::string& line : splitLines(readText(logFile()))) {
            std::smatch m;
            if (std::regex_match(line, m, stamped))
                messages.push_back(m[1]);
        }
        return messages;
    }
    pelorin::File logFile() const { return logFolder.file("export.log"); }

    // A sequence of flat colour clips, one colour per `run` frames, on V1; an A1 track for sound.
    static Sequence flatSequence(int width, int height, double fps, std::int64_t frames, std::int64_t run = 5)
    {
        static const std::uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080, 0xFFFFFF00};
        Sequence s;
        s.width = width;
        s.height = height;
        s.fps = fps;
        s.addTrack(TrackType::video);
        s.addTrack(TrackType::audio);
        std::size_t i = 0;
        for (std::int64_t f = 0; f < frames; f += run, ++i) {
            Clip c = s.newClip(ClipKind::color);
            c.start = f;
            c.dur = std::min(run, frames - f);
            c.colour = colours[i % std::size(colours)];
            s.video[0].clips.push_back(c);
        }
        return s;
    }
    // What the compositor itself gives for a frame, as the export renders it.
    pelorin::Image composite(const Sequence& s, std::int64_t frame, int width, int height)
    {
        AnyCompositor compositor(pool, false);
        compositor.setSequences(sequences);
        return compositor.render(s, frame, width, height, FrameRequest{1, 1, 0});
    }
    // Raw unpremultiplied RGB bytes of an opaque picture, row by row.
    static std::string rgbBytes(const pelorin::Image& image)
    {
        std::string bytes;
        const pelorin::BitmapData data = image.getBitmapData();
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x) {
                const pelorin::Colour c = data.getPixelColour(x, y);
                bytes += static_cast<char>(c.getRed());
                bytes += static_cast<char>(c.getGreen());
                bytes += static_cast<char>(c.getBlue());
            }
        return bytes;
    }
    // Names in a folder, hidden ones included, sorted.
    static std::vector<std::string> entries(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Imports a file and waits until its sound is decoded.
    int importAndDecode(const std::string& path)
    {
        std::string error;
        const int id = pool.importFile(pelorin::File(path), error);
        EXPECT_GT(id, 0) << error;
        EXPECT_TRUE(pumpUntil([&] { return !pool.isDecodingAudio(id); }, 60.0));
        return id;
    }

    ScratchFolder logFolder;
    ScratchFolder folder;
    MediaPool pool;
    std::shared_ptr<const mix::SequenceMap> sequences = std::make_shared<mix::SequenceMap>();
    std::unique_ptr<ExportJob> job = std::make_unique<ExportJob>(pool);
};


// An export test on a lossless 320 x 180, 30 fps H.264 movie of four seconds whose frames carry their
// number: the grey of the top-left quarter is 16 + 8 x (frame mod 26), of the top-right quarter
// 16 + 8 x (frame / 26). The bottom half is a Y'CbCr colour outside what 8-bit RGB can hold, which a trip
// through RGB clips.
class NumberedMovieTest : public ExportTest {
protected:
    static constexpr int kMovieWidth = 320;
    static constexpr int kMovieHeight = 180;

    void SetUp() override
    {
        source = folder.file("numbered.mp4").getPath();
        const auto made = runProcess(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "nullsrc=size=320x180:rate=30:duration=4,format=yuv420p,"
             "geq=lum='if(lt(Y,H/2),if(lt(X,W/2),16+8*mod(N,26),16+8*floor(N/26)),60)':"
             "cb='if(lt(Y,H/2),128,240)':cr='if(lt(Y,H/2),128,16)'",
             "-c:v", "libx264", "-g", "12", "-qp", "0", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
             "-color_primaries", "bt709", "-color_trc", "bt709", source});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        movie = importAndDecode(source);
    }

    // Two video tracks and a sound track at the rate of the movie.
    static Sequence sequenceOf(int width = kMovieWidth, int height = kMovieHeight)
    {
        Sequence s;
        s.width = width;
        s.height = height;
        s.fps = 30.0;
        s.addTrack(TrackType::video);
        s.addTrack(TrackType::video);
        s.addTrack(TrackType::audio);
        return s;
    }
    static Clip& place(Sequence& s, int track, Clip clip)
    {
        s.video[std::size_t(track)].clips.push_back(std::move(clip));
        return s.video[std::size_t(track)].clips.back();
    }
    Clip movieClip(Sequence& s, std::int64_t start, std::int64_t frames, double in) const
    {
        Clip c = s.newClip(ClipKind::video);
        c.media = movie;
        c.start = start;
        c.dur = frames;
        c.in = in;
        return c;
    }

    std::string source;
    int movie = 0;
};

} // namespace lirvo::testing
