#pragma once

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/native/x11/X11Windows.h"
#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/platform/x11/WindowLog.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "testsupport/Process.h"
#include "testsupport/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pelorin::native {

// Runs the message loop until the condition holds or the time is up; answers the condition.
inline bool pumpNativeLoopUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MessageLoop::instance().getNativeLoop().runFor(5);
    }
    return true;
}

// Runs the loop until the peer has presented more than `framesBefore` frames: its window is mapped, and
// what it painted is at the server.
inline bool waitForFrame(ComponentPeer& peer, int framesBefore = 0, int timeoutMs = 10000)
{
    return pumpNativeLoopUntil([&] { return peer.getFrameCount() > framesBefore; }, timeoutMs);
}

// Repaints every shown top-level window that has one and runs the loop until each has presented a frame
// since (a window that closes meanwhile is let go): the screen then shows what they draw now.
inline bool repaintAndWaitForFrames(int timeoutMs = 10000)
{
    std::vector<std::pair<ComponentPeer*, int>> waiting;
    for (int i = 0; i < ComponentPeer::getNumPeers(); ++i) {
        ComponentPeer* peer = ComponentPeer::getPeer(i);
        if (peer->getNativeView() != nullptr && peer->isVisible() && !peer->isMinimised()) {
            waiting.emplace_back(peer, peer->getFrameCount());
            peer->getComponent().repaint();
        }
    }
    const auto stillThere = [](ComponentPeer* peer) {
        for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
            if (ComponentPeer::getPeer(i) == peer)
                return true;
        return false;
    };
    return pumpNativeLoopUntil([&] {
        for (const auto& [peer, frames] : waiting)
            if (stillThere(peer) && peer->getFrameCount() <= frames)
                return false;
        return true;
    }, timeoutMs);
}

// Windows on the shared private X server, with the message loop run until a condition holds.
class X11PeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = lirvo::testing::XvfbServer::shared();
        if (server == nullptr)
            GTEST_SKIP() << "Xvfb is not available";
        lirvo::testing::runProcess({"xrdb", "-load", "/dev/null"});
        x11::resetWindowLogBudget();
        installX11Windows();
    }
    void TearDown() override
    {
        uninstallX11Windows();
        x11::resetX11ConnectionForTests();
    }

    bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        return pumpNativeLoopUntil(condition, timeoutMs);
    }

    // Puts the component on the desktop in a titled window of its size, shows it and waits for the
    // first frame; null when none came.
    ComponentPeer* openWindow(Component& c, Rectangle<int> bounds, bool opaque = true)
    {
        c.setBounds(bounds);
        c.setOpaque(opaque);
        c.addToDesktop(ComponentPeer::windowHasTitleBar);
        ComponentPeer* peer = c.getPeer();
        if (peer == nullptr || peer->getNativeView() == nullptr)
            return nullptr;
        c.setVisible(true);
        return pumpUntil([&] { return peer->getFrameCount() > 0; }) ? peer : nullptr;
    }

    void pumpFor(int ms)
    {
        pumpUntil([] { return false; }, ms);
    }

    lirvo::testing::XvfbServer* server = nullptr;
};

// The window's pixels as X holds them, read by ImageMagick, as 0xRRGGBB words; empty when the size differs.
inline std::vector<std::uint32_t> grab(unsigned long window, int width, int height)
{
    const auto r = lirvo::testing::runProcess({"import", "-window", std::to_string(window), "-depth", "8", "rgb:-"});
    std::vector<std::uint32_t> pixels;
    if (r.out.size() != std::size_t(width) * std::size_t(height) * 3)
        return pixels;
    for (std::size_t i = 0; i < r.out.size(); i += 3)
        pixels.push_back((std::uint32_t(std::uint8_t(r.out[i])) << 16) | (std::uint32_t(std::uint8_t(r.out[i + 1])) << 8)
                         | std::uint8_t(r.out[i + 2]));
    return pixels;
}

} // namespace pelorin::native
