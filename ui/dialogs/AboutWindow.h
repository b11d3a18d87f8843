#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/NativeDesktop.h"
#include "ui/widgets/FlatButton.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lirvo {

class Editor;

// The borderless card that names the program and its build and lists a summary of the machine, the
// picture and sound pipelines, the software and the open project, which it copies for problem reports.
class AboutWindow : public pelorin::Component {
public:
    struct Section {
        std::string title;
        std::vector<std::pair<std::string, std::string>> rows; // label, value
    };

    static constexpr int width = 780, height = 560;

    explicit AboutWindow(Editor& editor);
    ~AboutWindow() override;

    void collectSystemInfo();
    std::string reportText() const;
    void copyInfo();

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;
    bool keyPressed(const pelorin::KeyPress& key) override;

    std::vector<Section> sections;
    FlatButton copyButton, logButton, closeButton;
    std::string status;

private:
    void drawSection(pelorin::Graphics& g, float columnWidth, const Section& section, float x, float& y) const;

    Editor& editor_;
    pelorin::Image icon_;
    pelorin::Point<float> dragMouseStart_, dragWindowStart_;
};

// Opens the single About window centred on `centreOn` (or the main display), or refreshes and raises the
// one open. Headless gives it a peer without a native window (tests).
void showAboutWindow(Editor& editor, pelorin::Component* centreOn, bool headless);
// Deletes the single About window when it is open.
void closeAboutWindow();
// The open About window, or null.
AboutWindow* currentAboutWindow();

// The memory row: "512 MB" below a GiB, else GiB with one decimal ("1.0 GB").
std::string aboutMemoryText(std::int64_t megabytes);
// The MCP server row: "off", the port the endpoint serves on, or that it does not serve though it is on.
std::string mcpServerText(const Editor& editor);
// The displays row: each display's scaled size, the main one marked, in list order; an em dash for none.
std::string aboutDisplaysText(const std::vector<pelorin::Display>& displays);

} // namespace lirvo
