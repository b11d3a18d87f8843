#pragma once

#include "pelorin/core/MessageLoop.h"
#include "pelorin/native/x11/X11Windows.h"
#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/platform/x11/WindowLog.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "testsupport/Process.h"
#include "testsupport/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace pelorin::native {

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

    bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            MessageLoop::instance().getNativeLoop().runFor(5);
        }
        return true;
    }

    lirvo::testing::XvfbServer* server = nullptr;
};

} // namespace pelorin::native
