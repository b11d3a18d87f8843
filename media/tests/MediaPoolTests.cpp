/*
 * Checks how a MediaPool keeps its records: how ids are given out, what replacing and clearing
 * take with them, which file a record plays from, and when listeners are told. Most tests put
 * records in by importing scripted movies or by inserting hand-made ones whose files do not exist,
 * then ask the pool for the outcome. Changes are announced through the message queue, so what the
 * listener heard is compared after a drain. The last test needs no pool and checks how file
 * extensions are read.
 */
#include "media/tests/PoolFixture.h"

namespace lirvo {
namespace {

using testing::drainMessages;
using MediaPoolRecords = testing::PoolTest;

// A bare record for insert(). Id 0 lets the pool choose the id, any other is taken as given. The
// path is not checked here; the pool marks the record offline if no file is there.
MediaItem record(int id, std::string path)
{
    MediaItem item;
    item.id = id;
    item.path = std::move(path);
    return item;
}

TEST_F(MediaPoolRecords, IdsRiseStayTakenAfterRemovalAndRestartAfterClear)
{
    // file() gives the same path each time for one name, so the scripts entered here are found by
    // the imports below.
    media.movies[file("a.mov")] = {};
    media.movies[file("b.mov")] = {};
    media.movies[file("c.mov")] = {};
    EXPECT_EQ(import(file("a.mov")), 1);
    EXPECT_EQ(import(file("b.mov")), 2);
    EXPECT_EQ(import(file("c.mov")), 3);
    pool->remove(2);
    EXPECT_EQ(pool->insert(record(0, "/gone/d.mov")), 4) << "a removed id is not handed out again";
    // An id given from outside moves the numbering on: after 9 the next free id is 10, not 5.
    EXPECT_EQ(pool->insert(record(9, "/gone/e.mov")), 9);
    EXPECT_EQ(pool->insert(record(0, "/gone/f.mov")), 10);
    for (const int id : {4, 9, 10})
        EXPECT_TRUE(pool->find(id)->offline) << id;
    EXPECT_FALSE(pool->find(1)->offline);

    const auto all = pool->list();
    std::vector<int> ids;
    for (const auto& item : all)
        ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 4, 9, 10}));

    pool->clear();
    EXPECT_TRUE(pool->list().empty());
    // After clear() the path counts as new again, and numbering starts over at 1.
    EXPECT_EQ(import(file("a.mov")), 1);
}

TEST_F(MediaPoolRecords, StoringUnderATakenIdReplacesTheWholeEntry)
{
    const std::string still = file("still.png");
    media.pictures[still] = pelorin::Image(pelorin::Image::RGB, 4, 2);
    const int id = import(still);
    ASSERT_TRUE(pool->image(id));
    EXPECT_EQ(pool->image(id)->getFormat(), pelorin::Image::ARGB) << "kept converted for compositing";
    // The new record has the same id but no file behind it. A picture still stored under that id
    // would be returned below for the wrong file.
    EXPECT_EQ(pool->insert(record(id, "/elsewhere.png")), id);
    EXPECT_FALSE(pool->image(id)) << "the old picture went with the old record";
    EXPECT_EQ(pool->find(id)->path, "/elsewhere.png");
}

TEST_F(MediaPoolRecords, PlaybackPathAndReadersFollowTheProxyOnlyWhenItExists)
{
    media.movies[file("clip.mov")] = {};
    const std::string proxy = file("clip_proxy.mp4");
    const int movie = import(file("clip.mov"));
    pool->setProxy(movie, proxy);
    EXPECT_EQ(pool->playbackPath(movie, true), proxy);
    EXPECT_EQ(pool->playbackPath(movie, false), file("clip.mov"));
    // The proxy is deleted after it was set, so the fallback shows that its existence is checked
    // on each request and not just in setProxy.
    pelorin::File(proxy).remove();
    EXPECT_EQ(pool->playbackPath(movie, true), file("clip.mov")) << "a deleted proxy is not offered";

    // Here the proxy exists but the original does not. The record counts as offline, so neither a
    // path nor a reader is given, even though the proxy was asked for. An unknown id gives an
    // empty path as well.
    MediaItem lost = record(0, "/lost.mov");
    lost.proxy = file("lost_proxy.mp4");
    const int offline = pool->insert(lost);
    EXPECT_EQ(pool->playbackPath(offline, true), "");
    EXPECT_FALSE(pool->openReader(offline, true));
    EXPECT_EQ(pool->playbackPath(77, false), "");

    // A series plays from its pictures at its rate (30 when it has none); from its proxy as a movie.
    const std::string first = file("shot_0001.png");
    media.sequences[first] = {first, file("shot_0002.png")};
    std::string error;
    const int sequence = pool->importImageSequence(pelorin::File(first), 24.0, error);
    ASSERT_GT(sequence, 0) << error;
    // Importing a series opens it too, so the list is emptied to leave just the two openReader
    // calls.
    media.opened.clear();
    EXPECT_TRUE(pool->openReader(sequence, false));
    const std::string sequenceProxy = file("shot_proxy.mov");
    media.movies[sequenceProxy] = {};
    pool->setProxy(sequence, sequenceProxy);
    EXPECT_TRUE(pool->openReader(sequence, true));
    EXPECT_EQ(media.opened, (std::vector<std::string>{"sequence " + first + " 24", "movie " + sequenceProxy}));

}

TEST_F(MediaPoolRecords, AnUnratedSeriesOpensAtThirtyFrames)
{
    // A record of an older project may carry no rate.
    const std::string first = file("take_01.png");
    // Replaces the import's own probing with a fixed answer: a series whose rate was not filled
    // in. The id of 0 leaves the choice of id to the pool.
    pool->setProber([&](const pelorin::File&) {
        MediaProbe probe;
        probe.item = record(0, first);
        probe.item->imageSequence = true;
        return probe;
    });
    const int id = import(first);
    ASSERT_GT(id, 0);
    // Scripted after the import, because the prober above does not look at the scripts; openReader
    // does.
    media.sequences[first] = {first};
    EXPECT_TRUE(pool->openReader(id, false));
    EXPECT_EQ(media.opened, (std::vector<std::string>{"sequence " + first + " 30"}));
}

TEST_F(MediaPoolRecords, NotificationsArriveLaterInOrderAndOnlyForRealChanges)
{
    media.movies[file("a.mov")] = {};
    const int a = import(file("a.mov"));
    pool->setProxy(42, "/p.mov"); // unknown: nothing
    pool->remove(42);             // unknown: still told
    pool->setProxy(a, "/p.mov");
    EXPECT_TRUE(listener.heard.empty()) << "never called inside the change";
    drainMessages();
    // In order: the import of a, the removal of 42 and the proxy of a. Setting a proxy on the
    // unknown 42 left no entry.
    EXPECT_EQ(listener.changed(), (std::vector<int>{a, 42, a}));
    EXPECT_FALSE(listener.offMessageThread);

    listener.heard.clear();
    pool->insert(record(2, "/x"));
    pool->insert(record(5, "/y"));
    pool->remove(a);
    // Delivers the two inserts and the removal first, so that what is heard after the next
    // clearing comes from clear() alone.
    drainMessages();
    listener.heard.clear();
    pool->clear();
    drainMessages();
    // clear() tells of each record it drops. The id of a is absent, since that record was already
    // removed.
    EXPECT_EQ(listener.changed(), (std::vector<int>{2, 5}));

    // Posted just before the pool goes: heard by nobody.
    listener.heard.clear();
    pool->insert(record(0, "/z"));
    // The notice for /z is still queued when the pool is destroyed, so the drain below delivers it
    // with no pool left and must reach no listener.
    pool.reset();
    drainMessages();
    EXPECT_TRUE(listener.heard.empty());
}

TEST(MediaPoolExtensions, AreComparedInLowerCaseAndListedInOrder)
{
    // Only a dot inside the last part of the path, and not at its start, begins an extension:
    // "dir.wav/clip" has its dot in the folder and ".mov" is all name, so both are refused.
    const std::pair<const char*, bool> supported[] = {
        {"a.png", true},  {"a.JPEG", true},       {"b.Mp3", true},   {"c.mkv", true}, {"d.MTS", true},
        {"e.FLAC", true}, {"e.txt", false},       {"noextension", false}, {"f.lirvo", false},
        {"dir.wav/clip", false}, {".mov", false},
    };
    for (const auto& [name, expected] : supported)
        EXPECT_EQ(MediaPool::isSupportedFile(pelorin::File(std::string("/x/") + name)), expected) << name;
    EXPECT_EQ(lowerExtension("C:\\Media\\Take.WAV"), ".wav");
    // Only "/" separates: a backslash and what follows it belong to the name.
    EXPECT_EQ(lowerExtension("/m/Take 1\\2.MOV"), ".mov");
    // The last dot of the name "a.b\noext" begins the extension, backslash included. In the next
    // line the same dot comes first in the name, so there is none.
    EXPECT_EQ(lowerExtension("/m/a.b\\noext"), ".b\\noext");
    EXPECT_EQ(lowerExtension("/m/.b\\noext"), "");
    EXPECT_EQ(lowerExtension("/a.b/noext"), "");
    // Listed without the dot that lowerExtension() keeps. Comparing vectors fixes the order as
    // well as the content.
    const std::vector<std::string> expected{"mp4", "mov", "m4v", "avi", "mkv", "mts", "wav", "aif", "aiff", "flac",
                                            "ogg", "mp3", "m4a", "aac", "caf", "png", "jpg", "jpeg", "bmp", "gif"};
    EXPECT_EQ(MediaPool::supportedExtensions(), expected);
}

} // namespace
} // namespace lirvo
