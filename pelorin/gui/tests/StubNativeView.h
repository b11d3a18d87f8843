/*
 * Answers NativeView calls with fixed values and empty bodies, so that a peer can have a view
 * without a real window. It keeps no state: a title or position that is set cannot be read back,
 * and a test that needs one derives from it and overrides the method.
 */
#pragma once

#include "pelorin/gui/NativeView.h"

namespace pelorin::testing {

// A native window that has a handle and does nothing; tests override what they watch.
class StubNativeView : public NativeView {
public:
    bool hasWindow() const override { return true; }
    // Non-zero, but equal for every stub, so it cannot tell two views apart.
    std::uintptr_t getNativeHandle() const override { return 1; }
    float getScale() const override { return 1.0f; }
    void setSize(float, float) override {}
    void setMinimumSize(float, float) override {}
    void setResizable(bool) override {}
    void setTitle(const std::string&) override {}
    std::pair<float, float> getScreenPosition() const override { return {0.0f, 0.0f}; }
    void setScreenPosition(float, float) override {}
    void showAndBringToFront() override {}
    void hide() override {}
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    void grabFocus() override {}
    void setWindowLevel(int) override {}
    void setOwner(NativeView*) override {}
    void setOpacity(float) override {}
    void requestRepaint() override {}
    void setMouseCursor(int) override {}
};

} // namespace pelorin::testing
