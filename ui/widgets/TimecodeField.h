#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/widgets/TextEditor.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace lirvo {

// A timecode that the user scrubs by dragging (a frame per 2 px) or types after a click. It only asks:
// the owner answers onChange (by moving the playhead) and then shows the result with setFrame.
class TimecodeField : public pelorin::Component {
public:
    explicit TimecodeField(float fontHeight);
    ~TimecodeField() override;

    std::function<void(std::int64_t)> onChange;
    pelorin::Colour textColour {0xFF3AA0FF};
    // Shown as they are; owners change them through setFrame, which repaints.
    std::int64_t frame = 0;
    double fps = 30.0;
    float fontHeight;

    void setFrame(std::int64_t newFrame, double newFps);
    std::int64_t getFrame() const { return frame; }
    double getFps() const { return fps; }
    float getFontHeight() const { return fontHeight; }
    bool isEditing() const { return editor != nullptr; }
    pelorin::TextEditor* getEditor() const { return editor.get(); }

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    void startEditing();
    void finishEditing(bool apply);

    std::int64_t dragStartFrame = 0;
    bool dragging = false;
    std::unique_ptr<pelorin::TextEditor> editor;
};

} // namespace lirvo
