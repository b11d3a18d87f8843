/*
 * Gives a window a listener that drops input, resize, activation and paint calls, so the code that
 * owns the view alone decides when pixels are presented. The calls that must answer something
 * answer false.
 */
#pragma once

#include "pelorin/platform/x11/X11View.h"

namespace pelorin::x11 {

// A listener for windows that are only presented into (measurements): it ignores everything.
struct NullViewListener : X11ViewListener {
    // The base class declares these methods pure, so leaving one out makes the struct abstract.
    // handleExposed is absent because its base version already has an empty body.
    void handleMouseMove(float, float, X11Modifiers) override {}
    void handleMouseDown(int, float, float, X11Modifiers, int) override {}
    void handleMouseUp(int, float, float, X11Modifiers) override {}
    void handleMouseExit() override {}
    void handleMouseWheelAt(float, float, float, float, bool, X11Modifiers) override {}
    bool handleKey(int, bool, bool, X11Modifiers) override { return false; }
    void handleModifierKeysChanged(X11Modifiers) override {}
    bool handleTextInput(const std::string&) override { return false; }
    void handleResized(float, float, float) override {}
    void handleActivated(bool) override {}
    bool handleCloseRequest() override { return false; }
    void handlePaint() override {}
    void handleFileDragMove(const std::vector<std::string>&, float, float) override {}
    void handleFileDragEnterOrExit(bool) override {}
    void handleFilesDropped(const std::vector<std::string>&, float, float) override {}
};

} // namespace pelorin::x11
