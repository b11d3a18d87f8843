#pragma once

// A private X server, a poll loop that the connection joins, and a listener that records what a
// window reports, for the tests of the X11 layer.

// Before Xlib, whose None and Bool macros would break its templates.
#include <gtest/gtest.h>

#include "pelorin/platform/core/PollLoop.h"
#include "pelorin/platform/x11/WindowLog.h"
#include "pelorin/platform/x11/X11Connection.h"
#include "pelorin/platform/x11/X11View.h"
#include "testsupport/Process.h"
#include "testsupport/WindowManager.h"
#include "testsupport/XvfbServer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace pelorin::x11::testing {

using lirvo::testing::runProcess;

struct RecordingListener : X11ViewListener {
    std::vector<std::string> events;
    std::vector<std::string> texts;
    struct Key {
        int id;
        bool down;
        bool repeat;
        X11Modifiers mods;
    };
    std::vector<Key> keys;
    struct Button {
        int button;
        float x, y;
        int clicks; // 0 for a release
    };
    std::vector<Button> buttons;
    struct Wheel {
        float dx, dy;
    };
    std::vector<Wheel> wheels;
    std::vector<std::string> resizes;
    std::vector<bool> activations;
    std::vector<std::vector<std::string>> drops;
    // "move x,y n" (n files) and "exit", in order.
    std::vector<std::string> drags;
    float dropX = 0, dropY = 0;
    int paints = 0;
    int exits = 0;
    int closeRequests = 0;
    bool agreeToClose = false;
    bool handleKeys = false;
    std::function<void()> onPaint;

    void handleMouseMove(float, float, X11Modifiers) override {}
    void handleMouseDown(int b, float x, float y, X11Modifiers, int clicks) override { buttons.push_back({b, x, y, clicks}); }
    void handleMouseUp(int b, float x, float y, X11Modifiers) override { buttons.push_back({b, x, y, 0}); }
    void handleMouseExit() override { ++exits; }
    void handleMouseWheelAt(float, float, float dx, float dy, bool, X11Modifiers) override { wheels.push_back({dx, dy}); }
    bool handleKey(int id, bool down, bool repeat, X11Modifiers mods) override
    {
        keys.push_back({id, down, repeat, mods});
        return handleKeys;
    }
    void handleModifierKeysChanged(X11Modifiers) override {}
    bool handleTextInput(const std::string& utf8) override
    {
        texts.push_back(utf8);
        return true;
    }
    void handleResized(float w, float h, float s) override
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%gx%g@%g", static_cast<double>(w), static_cast<double>(h),
                      static_cast<double>(s));
        resizes.push_back(buffer);
    }
    void handleActivated(bool active) override { activations.push_back(active); }
    bool handleCloseRequest() override
    {
        ++closeRequests;
        return agreeToClose;
    }
    void handlePaint() override
    {
        ++paints;
        if (onPaint)
            onPaint();
    }
    void handleFileDragMove(const std::vector<std::string>& paths, float x, float y) override
    {
        drags.push_back("move " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " "
                        + std::to_string(paths.size()));
    }
    void handleFileDragEnterOrExit(bool entering) override { drags.push_back(entering ? "enter" : "exit"); }
    void handleFilesDropped(const std::vector<std::string>& paths, float x, float y) override
    {
        drops.push_back(paths);
        dropX = x;
        dropY = y;
    }
};

// Each test gets a fresh connection to the binary's server, with a clean resource database.
class X11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = lirvo::testing::XvfbServer::shared();
        if (server == nullptr)
            GTEST_SKIP() << "Xvfb is not available";
        runProcess({"xrdb", "-load", "/dev/null"});
        resetWindowLogBudget();
        setWindowLogSink([this](const std::string& line) { log.push_back(line); });
        X11Connection::setLoop(&loop);
    }

    void TearDown() override
    {
        X11Connection::closeForTests();
        X11Connection::setLoop(nullptr);
        setWindowLogSink({});
    }

    // Pumps the loop until the condition holds or the time is up; answers the condition.
    bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (X11Connection* c = X11Connection::existing())
                c->dispatchPending();
            loop.runFor(5);
        }
        return true;
    }

    void pumpFor(int ms)
    {
        pumpUntil([] { return false; }, ms);
    }

    // Runs an outside tool while the loop keeps answering the server (a tool may wait on our window).
    // Events are read as they come, so each one is looked up in the keymap of its moment.
    lirvo::testing::ProcessResult tool(const std::vector<std::string>& argv,
                                       const std::vector<std::string>& environment = {})
    {
        if (X11Connection* c = X11Connection::existing())
            c->flush();
        auto result = std::async(std::launch::async, [&] { return runProcess(argv, {}, environment); });
        pumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
        return result.get();
    }

    std::string xprop(unsigned long window, const std::string& property)
    {
        return tool({"xprop", "-id", std::to_string(window), property}).out;
    }

    // openbox on the server, taking windows on; null when it cannot run.
    std::unique_ptr<lirvo::testing::WindowManager> startWindowManager()
    {
        if (!lirvo::testing::programAvailable("openbox"))
            return nullptr;
        if (X11Connection* c = X11Connection::existing())
            c->flush();
        auto manager = std::make_unique<lirvo::testing::WindowManager>();
        return manager->started() ? std::move(manager) : nullptr;
    }

    // Shows the view and waits until it is mapped and painted once.
    void showAndWait(X11View& view, RecordingListener& listener)
    {
        view.showAndBringToFront();
        ASSERT_TRUE(pumpUntil([&] { return view.isVisible() && listener.paints > 0; }));
    }

    lirvo::testing::XvfbServer* server = nullptr;
    std::atomic<bool> quit {false};
    platform::PollLoop loop {[] {}, quit};
    std::vector<std::string> log;
};

} // namespace pelorin::x11::testing
