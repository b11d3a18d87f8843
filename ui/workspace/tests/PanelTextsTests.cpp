// The capture, export and assistant panels at the sizes the main window gives them on a 1600 x 900 screen.
#include "ui/workspace/tests/MainFixture.h"

#include "base/Translations.h"
#include "ui/dialogs/ExportDock.h"
#include "testsupport/CutText.h"

#include "pelorin/widgets/tests/RecordingContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lirvo::test {
namespace {

using pelorin::Component;
using pelorin::Rectangle;

class PanelTextsTest : public MainComponentTest {
protected:
    void TearDown() override
    {
        MainComponentTest::TearDown();
        setLanguage(Language::english);
    }

    // Paints the panel as the window would and checks what a user would see cut: a text ended with "...",
    // a text running past the panel's edge, or two of its controls on top of each other.
    static std::string drawnWhole(Component& panel, std::initializer_list<std::string_view> whole = {})
    {
        pelorin::Image picture(pelorin::Image::ARGB, std::max(panel.getWidth(), 1), std::max(panel.getHeight(), 1));
        pelorin::testing::RecordingContext context(picture);
        pelorin::Graphics g(context);
        panel.paintEntireComponent(g, false);
        const testing::DrawnTexts drawn = testing::drawnTexts(context.log, whole);
        for (const std::string& text : drawn.cut)
            ADD_FAILURE() << "cut: " << text;
        for (const auto& entry : context.log)
            if (entry.kind == "text" && entry.glyphBox.getRight() > float(panel.getWidth()) + 1.0f)
                ADD_FAILURE() << "past the edge: " << entry.text << " ends at " << entry.glyphBox.getRight();
        return drawn.joined;
    }

    static void noOverlaps(Component& parent)
    {
        std::vector<Component*> shown;
        for (Component* child : parent.getChildren())
            if (child->isVisible() && !child->getBounds().isEmpty())
                shown.push_back(child);
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_TRUE(shown[i]->getBounds().getIntersection(shown[j]->getBounds()).isEmpty())
                    << shown[i]->getName() << " " << i << " and " << j << " overlap at " << shown[i]->getX() << ","
                    << shown[i]->getY() << " / " << shown[j]->getX() << "," << shown[j]->getY();
    }

    static std::string withoutBlanks(std::string text)
    {
        std::erase(text, ' ');
        return text;
    }
};

// The first-start window on a 1600 x 900 screen, and the maximised one; the Editing and Audio workspaces, in
// both languages: every caption, label, value and placeholder of these panels reads whole.
TEST_F(PanelTextsTest, captureExportAndAssistantTextsAreWholeInTheWindowsOfA1600x900Screen)
{
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        build();
        for (const Rectangle<int> size : {Rectangle<int> {0, 0, 1560, 860}, Rectangle<int> {0, 0, 1600, 900}}) {
            main->setSize(size.width, size.height);
            for (const int workspace : {0, 3}) {
                SCOPED_TRACE(std::string(languageCode(language)) + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + " workspace " + std::to_string(workspace));
                main->applyWorkspacePreset(workspace);

                main->revealPanel(&main->capture);
                CapturePanel& capture = main->capture;
                ASSERT_GT(capture.getWidth(), 200);
                const std::string captureTexts = drawnWhole(capture);
                for (pelorin::ToggleButton* toggle : {&capture.systemAudioToggle, &capture.microphoneToggle,
                                                      &capture.cursorToggle, &capture.minimiseToggle})
                    EXPECT_NE(captureTexts.find(withoutBlanks(toggle->getButtonText())), std::string::npos)
                        << toggle->getButtonText();
                noOverlaps(capture);
                // The options stay below the preview and its button.
                EXPECT_LE(capture.selectRegionButton.getBounds().getBottom(), capture.systemAudioToggle.getY());

                main->revealPanel(main->exportDock.get());
                auto& dock = dynamic_cast<ExportDock&>(*main->exportDock);
                drawnWhole(dock.panel, {tr("Save Preset..."), "..."});
                drawnWhole(dock, {tr("Save Preset..."), "..."});
                noOverlaps(dock);
                noOverlaps(dock.panel);
                // Where the movie goes is in view whole, beside the buttons.
                const Rectangle<int> output = dock.getLocalArea(&dock.panel.outputField, dock.panel.outputField.getLocalBounds());
                EXPECT_EQ(output.getIntersection(dock.getLocalBounds()), output);
                EXPECT_GE(output.y, dock.viewport.getBounds().getBottom());

                main->revealPanel(&main->assistant);
                AiPanel& assistant = main->assistant;
                const std::string assistantTexts = drawnWhole(assistant);
                EXPECT_NE(assistantTexts.find(withoutBlanks(assistant.headerText())), std::string::npos);
                EXPECT_NE(assistantTexts.find(withoutBlanks(assistant.inputBox().getTextToShowWhenEmpty())), std::string::npos);
                noOverlaps(assistant);
            }
        }
    }
}

} // namespace
} // namespace lirvo::test
