/*
 * Checks how a broadcaster delivers changes when the test drains the queue by hand:
 * sendChangeMessage leaves a delivery pending and drainAll carries it out. The listeners of a test
 * append their names to one shared log, so its order and length show who was called and how often.
 */
#include "LoopTestSupport.h"

#include "pelorin/core/ChangeBroadcaster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::testing {
namespace {

using ::testing::ElementsAre;

struct Named final : ChangeListener {
    Named(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    void changeListenerCallback(ChangeBroadcaster*) override
    {
        log.push_back(name);
        // The hook runs after the name is logged, so a listener that removes itself here still
        // leaves its entry.
        if (onCall)
            onCall();
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> onCall;
};

using ChangeBroadcasterTest = ManualDrainTest;

TEST_F(ChangeBroadcasterTest, ManyChangesFromAnyThreadGiveOneCallEach)
{
    ChangeBroadcaster broadcaster;
    std::vector<std::string> log;
    Named a("a", log);
    Named b("b", log);
    broadcaster.addChangeListener(&a);
    broadcaster.addChangeListener(&b);
    // Adding a listener twice has no effect: the log holds "a" once, in its first place.
    broadcaster.addChangeListener(&a);
    std::thread other([&] {
        for (int i = 0; i < 100; ++i)
            broadcaster.sendChangeMessage();
    });
    // The join puts all 100 sends before the one below; the 101 changes collapse into one call per
    // listener.
    other.join();
    broadcaster.sendChangeMessage();
    drainAll();
    EXPECT_THAT(log, ElementsAre("a", "b"));
}

TEST_F(ChangeBroadcasterTest, ListenersRemovedDuringTheWalkAreNeitherSkippedNorCalledTwice)
{
    ChangeBroadcaster broadcaster;
    std::vector<std::string> log;
    Named a("a", log);
    Named b("b", log);
    Named c("c", log);
    Named d("d", log);
    // b removes itself and the earlier a: c and d still come, once each.
    b.onCall = [&] {
        broadcaster.removeChangeListener(&b);
        broadcaster.removeChangeListener(&a);
    };
    // c removes d, which is not reached.
    c.onCall = [&] { broadcaster.removeChangeListener(&d); };
    for (Named* n : {&a, &b, &c, &d})
        broadcaster.addChangeListener(n);
    broadcaster.sendChangeMessage();
    drainAll();
    EXPECT_THAT(log, ElementsAre("a", "b", "c"));
}

TEST_F(ChangeBroadcasterTest, ADestroyedBroadcasterIsNotCalled)
{
    std::vector<std::string> log;
    Named a("a", log);
    {
        ChangeBroadcaster broadcaster;
        broadcaster.addChangeListener(&a);
        // The message is still pending when the broadcaster's scope ends, so the later drain has
        // to drop it.
        broadcaster.sendChangeMessage();
    }
    drainAll();
    EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace pelorin::testing
