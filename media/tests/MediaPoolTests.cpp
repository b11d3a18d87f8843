#include "media/MediaPool.h"

#include "media/tests/FakeProber.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

namespace lirvo {
namespace {

void drain()
{
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

struct CountingListener : MediaPool::Listener {
    std::vector<int> changed;
    void mediaChanged(int id) override { changed.push_back(id); }
};

TEST(MediaPool, ImportsUnderStableIdsAndTellsListenersLater)
{
    pelorin::MessageLoop::instance().setMessageThread();
    MediaItem clip;
    clip.name = "a.mov";
    clip.hasVideo = true;
    MediaPool pool(testing::fakeProber({{"/m/a.mov", clip}, {"/m/b.wav", clip}}));
    CountingListener listener;
    pool.addListener(&listener);

    std::string error;
    EXPECT_EQ(pool.importFile(pelorin::File("/m/a.mov"), error), 1);
    EXPECT_EQ(pool.importFile(pelorin::File("/m/b.wav"), error, 7), 7);
    EXPECT_EQ(pool.importFile(pelorin::File("/m/gone.mov"), error), 0);
    EXPECT_EQ(error, "File not found: /m/gone.mov");
    MediaItem offline;
    offline.path = "/m/missing.png";
    EXPECT_EQ(pool.insert(offline), 8) << "the next id stays above every id taken";
    EXPECT_TRUE(pool.isOffline(8));
    EXPECT_FALSE(pool.isOffline(1));
    EXPECT_TRUE(listener.changed.empty()) << "changes reach listeners on the message thread, later";
    drain();
    EXPECT_EQ(listener.changed, (std::vector<int>{1, 7, 8}));

    const auto all = pool.list();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].id, 7);
    EXPECT_EQ(all[1].path, "/m/b.wav");
    pool.setProxy(7, "/proxies/b.mov");
    EXPECT_EQ(pool.find(7)->proxy, "/proxies/b.mov");
    pool.remove(1);
    EXPECT_FALSE(pool.find(1));
    pool.clear();
    EXPECT_TRUE(pool.list().empty());
    EXPECT_EQ(pool.importFile(pelorin::File("/m/a.mov"), error), 1) << "ids start again at 1";
    pool.removeListener(&listener);
    drain();
}

TEST(MediaPool, TheDefaultProberNeedsTheFileAndGoesByExtension)
{
    lirvo::testing::ScratchFolder folder;
    const pelorin::File sound = folder.write("Voice.WAV", "RIFF");
    const auto probe = probeByExtension(sound);
    ASSERT_TRUE(probe.item);
    EXPECT_EQ(probe.item->kind, MediaItem::audio);
    EXPECT_EQ(probe.item->name, "Voice.WAV");
    EXPECT_EQ(probeByExtension(folder.file("none.mov")).error, "File not found: " + folder.file("none.mov").getPath());

    const std::pair<const char*, bool> supported[] = {
        {"a.png", true}, {"a.JPEG", true}, {"b.Mp3", true}, {"c.mkv", true}, {"d.MTS", true},
        {"e.txt", false}, {"noextension", false}, {".mov", false}, {"f.lirvo", false},
    };
    for (const auto& [name, expected] : supported)
        EXPECT_EQ(MediaPool::isSupportedFile(pelorin::File(std::string("/x/") + name)), expected) << name;
}

TEST(MediaPool, ImageSequencesPlayAtTheirRate)
{
    lirvo::testing::ScratchFolder folder;
    MediaPool pool;
    std::string error;
    const pelorin::File first = folder.write("shot_0001.png", "png");
    const int id = pool.importImageSequence(first, 0.0, error);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(pool.find(id)->imageSequence);
    EXPECT_EQ(pool.find(id)->fps, 30.0);
    EXPECT_EQ(pool.importImageSequence(folder.file("none_0001.png"), 24.0, error), 0);
    EXPECT_EQ(error.rfind("Could not read image sequence: ", 0), 0u);
    drain();
}

} // namespace
} // namespace lirvo
