#include "media/OneMaker.h"

#include "testsupport/PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

// A store of made values by key, as the caches keep them: a value found is taken, else the asker makes it
// and stores it.
struct Store {
    std::mutex lock;
    std::map<int, int> values;
    OneMaker<int> makers;
    std::atomic<int> makes{0};

    std::optional<OneMaker<int>::Turn> turnFor(int key, int& found)
    {
        return makers.turnUnlessFound(lock, key, [&] {
            const auto it = values.find(key);
            if (it == values.end())
                return false;
            found = it->second;
            return true;
        });
    }

    int ask(int key, int made)
    {
        int found = 0;
        const std::optional<OneMaker<int>::Turn> turn = turnFor(key, found);
        if (!turn)
            return found;
        ++makes;
        const std::lock_guard guard(lock);
        values[key] = made;
        return made;
    }

    std::size_t waiting()
    {
        const std::lock_guard guard(lock);
        return makers.waiting();
    }
};

// Three threads ask while another has the key's turn. However that turn ends, none of them hangs: they
// take what it stored, or where it stored nothing (its making failed or threw), one of them makes the
// value and the other two take that one.
TEST(OneMaker, WaitersOfAnEndedTurnTakeItsValueOrMakeOneOnce)
{
    enum class Ends { stored, failed, threw };
    const struct {
        Ends ends;
        int value;
        int makes;
    } cases[] = {{Ends::stored, 5, 0}, {Ends::failed, 7, 1}, {Ends::threw, 7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.ends));
        Store store;
        int unused = 0;
        std::optional<OneMaker<int>::Turn> turn = store.turnFor(1, unused);
        ASSERT_TRUE(turn);
        std::vector<int> got(3, 0);
        std::vector<std::thread> askers;
        for (int& slot : got)
            askers.emplace_back([&store, &slot] { slot = store.ask(1, 7); });
        const bool allWaiting =
            testing::pollUntil([&] { return store.waiting() == got.size(); }, std::chrono::seconds(30), testing::nap);
        EXPECT_TRUE(allWaiting);
        if (c.ends == Ends::stored) {
            {
                const std::lock_guard guard(store.lock);
                store.values[1] = 5;
            }
            turn.reset();
        } else if (c.ends == Ends::failed) {
            turn.reset();
        } else {
            try {
                const OneMaker<int>::Turn mine = std::move(*turn);
                turn.reset(); // the moved-from turn ends nothing
                throw std::runtime_error("the decoder threw");
            } catch (const std::runtime_error&) {
            }
        }
        for (std::thread& asker : askers)
            asker.join();
        EXPECT_EQ(store.makes.load(), c.makes);
        for (const int value : got)
            EXPECT_EQ(value, c.value);
    }
}

// A key's turn holds back only that key: another is made at once, on the same thread too.
TEST(OneMaker, OtherKeysDoNotWait)
{
    Store store;
    int unused = 0;
    const std::optional<OneMaker<int>::Turn> first = store.turnFor(1, unused);
    ASSERT_TRUE(first);
    EXPECT_EQ(store.ask(2, 9), 9);
    EXPECT_EQ(store.makes.load(), 1);
    EXPECT_EQ(store.ask(2, 3), 9) << "stored: found, not made again";
}

} // namespace
} // namespace lirvo
