/*
 * Gives tests a live MediaPool fed by scripted readers and records what its listeners hear. The
 * fixture names the constructing thread as the message thread, and the test then pumps the loop
 * itself through the drain helpers. The loop is one shared instance, so teardown drains it to keep
 * one test's messages out of the next.
 */
#pragma once

#include "media/MediaPool.h"
#include "media/tests/ScriptedReaders.h"
#include "base/Log.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace lirvo::testing {

// What the listeners heard, in order, and whether each call came on the message thread.
struct RecordingListener : MediaPool::Listener {
    std::vector<std::pair<char, int>> heard; // 'c' changed, 'u' updated
    bool offMessageThread = false;
    void mediaChanged(int id) override { record('c', id); }
    void mediaUpdated(int id) override { record('u', id); }
    void record(char what, int id)
    {
        // Sticky: once a call has come from another thread, later calls on the message thread
        // cannot clear it.
        offMessageThread = offMessageThread || !pelorin::MessageLoop::instance().isMessageThread();
        heard.emplace_back(what, id);
    }
    std::vector<int> changed() const
    {
        std::vector<int> ids;
        for (const auto& [what, id] : heard)
            if (what == 'c')
                ids.push_back(id);
        return ids;
    }
};

inline void drainMessages()
{
    // A message may post another, so passes repeat until one reports nothing handled.
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

// Runs the message loop until `done` holds, for at most `seconds`.
inline bool drainUntil(const std::function<bool()>& done, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Draining comes before the test, and the test before the clock, so done() is asked at
        // least once even when seconds is 0.
        drainMessages();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class PoolTest : public ::testing::Test {
protected:
    PoolTest()
    {
        // Has to come before any notification, since record() checks calls against this thread.
        pelorin::MessageLoop::instance().setMessageThread();
        pool = std::make_unique<MediaPool>();
        pool->setReaders(media.readers());
        pool->addListener(&listener);
    }
    ~PoolTest() override
    {
        // The pool goes first; messages still queued then run while listener, media and folder
        // exist.
        pool.reset();
        drainMessages();
    }

    // A file on disk (its bytes do not matter to scripted readers).
    std::string file(const std::string& name, std::string_view bytes = "x") const
    {
        return folder.write(name, bytes).getPath();
    }
    int import(const std::string& path, int wanted = 0)
    {
        std::string error;
        const int id = pool->importFile(pelorin::File(path), error, wanted);
        lastError = error;
        return id;
    }

    ScratchFolder folder;
    ScriptedMedia media;
    RecordingListener listener;
    std::unique_ptr<MediaPool> pool;
    std::string lastError;
};

// A pool whose work is logged to its own file.
class LoggedPoolTest : public PoolTest {
protected:
    LoggedPoolTest() { initLog(logFile()); }
    // Runs before the base destructor, so the log closes before the pool is destroyed and while
    // its folder still exists.
    ~LoggedPoolTest() override { closeLog(); }

    pelorin::File logFile() const { return folder.file("log/Lirvo.log"); }
    std::string logText() const { return readText(logFile()); }
    bool logged(const std::string& text) const { return logText().find(text) != std::string::npos; }
};

} // namespace lirvo::testing
