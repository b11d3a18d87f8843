#pragma once

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/NativeView.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/gui/tests/StubNativeView.h"

#include <gtest/gtest.h>

#include <memory>

namespace lirvo::testing {

// Dialogs open only where there is a desktop: stub native views stand in for one while this lives. It
// ends whatever modal state a test left open before taking the desktop away.
class StubDesktop {
public:
    StubDesktop()
    {
        pelorin::NativeView::setFactory([](const pelorin::NativeViewOptions&, pelorin::ComponentPeer&) {
            return std::unique_ptr<pelorin::NativeView>(std::make_unique<pelorin::testing::StubNativeView>());
        });
    }
    ~StubDesktop()
    {
        pelorin::testing::endAllModalStates();
        pelorin::NativeView::setFactory({});
    }
    StubDesktop(const StubDesktop&) = delete;
    StubDesktop& operator=(const StubDesktop&) = delete;
};

// A test on the message thread with a stub desktop.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelorin::MessageLoop::instance().setMessageThread();
        desktop = std::make_unique<StubDesktop>();
    }
    void TearDown() override { desktop.reset(); }
    std::unique_ptr<StubDesktop> desktop;
};

} // namespace lirvo::testing
