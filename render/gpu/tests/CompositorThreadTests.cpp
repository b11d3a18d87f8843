/*
 * Renders one four-track sequence 25 times on each of four worker threads and checks a corner
 * pixel of every picture. The pool, the nest map and the compositors are set up before the first
 * thread starts. From then on the test thread calls setUseProxies on the compositors until the
 * atomic count of running workers reaches zero, and then it joins the threads and checks the
 * totals.
 */
#include "render/gpu/AnyCompositor.h"
#include "render/tests/CompositorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace lirvo {
namespace {

using testing::CompositorTest;
using testing::PaintedMovie;
using testing::sequenceFromText;
using testing::solid;
using testing::trackJson;

// Four compositors on four threads read one pool (records, stills, playback paths, readers) while the
// message thread flips their use of proxies.
TEST_F(CompositorTest, FourCompositorsShareOnePool)
{
    PaintedMovie original, proxy;
    original.colour = 0xFFFF0000;
    proxy.colour = 0xFF00FF00;
    const int movie = addMovie("/m/a.mp4", original);
    addProxy(movie, proxy);
    const int still = addStill("/m/s.png", solid(400, 300, 0x80FFFFFF));
    const int offline = addOffline("/m/lost.mp4", 640, 360);
    const auto video = [](int id, int media, const std::string& extra = "") {
        return R"({"id": )" + std::to_string(id) + R"(, "kind": "video", "media": )" + std::to_string(media) +
               R"(, "dur": 100)" + extra + "}";
    };
    // Holds just sequence 2, the target of the nest on track 4; the top sequence is passed to
    // render directly.
    auto map = std::make_shared<SequenceMap>();
    (*map)[2] = sequenceFromText(R"("id": 2, "width": 160, "height": 90, "fps": 25)", trackJson(1, video(1, movie)));
    const Sequence s = sequenceFromText(
        R"("id": 1, "width": 160, "height": 90, "fps": 25)",
        trackJson(1, video(1, movie)) + "," + trackJson(2, video(2, still)) + "," +
            trackJson(3, video(3, offline, R"(, "effects": [{"type": "Motion", "params": [{"v": 40}, {"v": 0}, {"v": 30}]}])")) +
            "," + trackJson(4, R"({"id": 4, "kind": "nest", "dur": 100, "sequence": 2,
                                   "effects": [{"type": "Motion", "params": [{"v": -40}, {"v": 0}, {"v": 30}]}]})"));

    std::vector<std::unique_ptr<AnyCompositor>> compositors;
    for (int i = 0; i < 4; ++i) {
        compositors.push_back(std::make_unique<AnyCompositor>(pool, false));
        compositors.back()->setSequences(map);
    }
    std::atomic<int> running{4};
    std::atomic<int> drawn{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int frame = 0; frame < 25; ++frame) {
                // A worker uses the compositor at its own index, so no two workers render with the
                // same object. What they share is the pool and the sequences.
                const pelorin::Image picture = compositors[std::size_t(i)]->render(s, frame, 160, 90, FrameRequest{});
                const std::uint32_t corner = picture.getBitmapData().getPixelARGB(2, 2);
                // Pixel (2, 2) is expected to show track 1 alone, so the tracks above must leave
                // the corner uncovered; the offline clip and the nest are scaled to 30 for that.
                // The comparison adds 1 or 0.
                drawn += corner == 0xFFFF0000u || corner == 0xFF00FF00u; // the movie, original or proxy
            }
            --running;
        });
    bool on = false;
    // Flipping goes on until the last worker has finished, so proxies can change in the middle of
    // a render.
    while (running.load() > 0) {
        on = !on;
        for (auto& c : compositors)
            c->setUseProxies(on);
        std::this_thread::yield();
    }
    // The threads hold references to locals of this test, so they must end before those go away.
    for (auto& t : threads)
        t.join();
    // 4 threads x 25 frames: no picture may miss.
    EXPECT_EQ(drawn.load(), 100);
    // A lower bound, because the number of opens depends on how the flips fall between the
    // renders.
    EXPECT_GE(counters.opens.load(), 4);
}

} // namespace
} // namespace lirvo
