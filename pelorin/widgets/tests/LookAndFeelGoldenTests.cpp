// One picture per widget family in the default dark scheme, painted through the widgets themselves,
// compared exactly with its golden picture (looked at once by eye when it was made).

#include "pelorin/graphics/Graphics.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/ProgressBar.h"
#include "pelorin/widgets/ScrollBar.h"
#include "pelorin/widgets/Slider.h"
#include "pelorin/widgets/TabBar.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"
#include "WidgetTestSupport.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace pelorin;

namespace {

// Size shared by all the pictures: the positions written into the families below have to stay
// inside 256 × 192, and a change here needs new golden pictures.
constexpr int sheetWidth = 256, sheetHeight = 192;
// Opaque, so that translucent parts blend with a known colour. The disclosure triangles get it
// too, since their colour is chosen against what lies behind them.
constexpr std::uint32_t windowBackground = 0xFF1B1D22;

// Links a golden picture with the code that paints it. The widgets are not handed the
// look-and-feel and find it as the default one; the second argument serves the families that call
// a drawing method directly.
struct Family {
    const char* name;
    std::function<void(Graphics&, WidgetsLookAndFeel&)> draw;
};

// Stands in for a parent component: the bounds give the child its size, and the moved origin puts
// it in place. The saved state keeps that origin from shifting the next child.
void paintChild(Graphics& g, Component& c, Rectangle<int> at)
{
    c.setBounds(at);
    g.saveState();
    g.setOrigin({float(at.x), float(at.y)});
    c.paintEntireComponent(g, false);
    g.restoreState();
}

const Family families[] = {
    {"buttons",
     [](Graphics& g, WidgetsLookAndFeel&) {
         TextButton plain("Cancel"), on("Apply"), disabled("Off"), left("L"), middle("M"), right("R");
         on.setToggleState(true, dontSendNotification);
         disabled.setEnabled(false);
         // Bit 1 is the left edge and bit 2 the right one, and a connected edge has square
         // corners. The three buttons abut at x = 50 and 90, so only the outer ends of the row
         // stay round.
         left.connectedEdgeFlags = 2;
         middle.connectedEdgeFlags = 3;
         right.connectedEdgeFlags = 1;
         paintChild(g, plain, {10, 10, 100, 28});
         paintChild(g, on, {120, 10, 100, 28});
         paintChild(g, disabled, {10, 50, 100, 24});
         paintChild(g, left, {10, 90, 40, 24});
         paintChild(g, middle, {50, 90, 40, 24});
         paintChild(g, right, {90, 90, 40, 24});
     }},
    {"toggles",
     [](Graphics& g, WidgetsLookAndFeel&) {
         ToggleButton off("Snap"), on("Ripple"), radioOff("Left"), radioOn("Right"), disabled("Locked");
         on.setToggleState(true, dontSendNotification);
         // A non-zero group draws a round button in place of a tick box; the value 7 itself
         // doesn't show.
         radioOff.radioGroupId = radioOn.radioGroupId = 7;
         radioOn.setToggleState(true, dontSendNotification);
         disabled.setToggleState(true, dontSendNotification);
         disabled.setEnabled(false);
         paintChild(g, off, {10, 10, 120, 24});
         paintChild(g, on, {10, 40, 120, 24});
         paintChild(g, radioOff, {10, 70, 120, 24});
         paintChild(g, radioOn, {10, 100, 120, 24});
         paintChild(g, disabled, {10, 130, 120, 24});
     }},
    {"sliders",
     [](Graphics& g, WidgetsLookAndFeel&) {
         Slider linear("l", Slider::linearHorizontal), bar("b", Slider::linearBar), two("t", Slider::twoValueHorizontal),
             three("3", Slider::threeValueHorizontal), rotary("r", Slider::rotary), vertical("v", Slider::linearVertical);
         // Without a text box the track gets the full bounds, and with a range of 0 to 1 the
         // values below read as fractions.
         for (Slider* s : {&linear, &bar, &two, &three, &rotary, &vertical}) {
             s->setTextBoxStyle(Slider::noTextBox, true, 0, 0);
             s->setRange(0.0, 1.0);
         }
         linear.setValue(0.3, dontSendNotification);
         bar.setValue(0.6, dontSendNotification);
         two.setMinAndMaxValues(0.2, 0.7, dontSendNotification);
         three.setMinAndMaxValues(0.1, 0.9, dontSendNotification);
         three.setValue(0.5, dontSendNotification);
         rotary.setValue(0.65, dontSendNotification);
         vertical.setValue(0.8, dontSendNotification);
         paintChild(g, linear, {10, 10, 160, 20});
         paintChild(g, bar, {10, 40, 160, 18});
         paintChild(g, two, {10, 70, 160, 20});
         paintChild(g, three, {10, 100, 160, 20});
         paintChild(g, rotary, {180, 10, 64, 64});
         paintChild(g, vertical, {200, 90, 20, 90});
     }},
    {"combo",
     [](Graphics& g, WidgetsLookAndFeel&) {
         ComboBox box("fps"), disabled("off");
         box.addItem("29.97 fps", 1);
         box.setSelectedId(1, dontSendNotification);
         disabled.addItem("Locked", 1);
         disabled.setSelectedId(1, dontSendNotification);
         disabled.setEnabled(false);
         paintChild(g, box, {10, 10, 160, 26});
         paintChild(g, disabled, {10, 50, 160, 26});
     }},
    {"menu-items",
     [](Graphics& g, WidgetsLookAndFeel& lf) {
         // The background goes first, as the rows are painted over it. They are stacked by hand:
         // the header ends at 24, three rows of 24 reach 96, the separator adds 9, and the last
         // row starts at 105.
         lf.drawPopupMenuBackground(g, 220, 180);
         lf.drawPopupMenuSectionHeader(g, {0, 4, 220, 20}, "Clip");
         // The flags are separator, active, highlighted, ticked and submenu, in that order. A
         // transparent colour means that the row keeps the look-and-feel's own text colour.
         lf.drawPopupMenuItem(g, {0, 24, 220, 24}, false, true, false, true, false, "Snapping", "S", Colour(0));
         lf.drawPopupMenuItem(g, {0, 48, 220, 24}, false, true, true, false, true, "Speed", "", Colour(0));
         lf.drawPopupMenuItem(g, {0, 72, 220, 24}, false, false, false, false, false, "Unlink", "ctrl + L", Colour(0));
         lf.drawPopupMenuItem(g, {0, 96, 220, 9}, true, true, false, false, false, "", "", Colour(0));
         lf.drawPopupMenuItem(g, {0, 105, 220, 24}, false, true, false, false, false, "Red label", "",
                              Colour(0xFFE5484D));
         g.saveState();
         g.setOrigin({0, 140});
         lf.drawPopupMenuUpDownArrow(g, 220, 16, false);
         g.restoreState();
     }},
    {"scroll-bar",
     [](Graphics& g, WidgetsLookAndFeel&) {
         ScrollBar vertical(true), horizontal(false);
         for (ScrollBar* s : {&vertical, &horizontal}) {
             s->setAutoHide(false);
             s->setRangeLimits(0, 100, dontSendNotification);
             s->setCurrentRange(30, 25, dontSendNotification);
         }
         paintChild(g, vertical, {10, 10, 10, 170});
         paintChild(g, horizontal, {30, 170, 210, 10});
     }},
    {"tabs",
     [](Graphics& g, WidgetsLookAndFeel&) {
         for (int o = 0; o < 4; ++o) {
             TabBar bar(o);
             bar.addTab("Edit", Colour(0));
             bar.addTab("Colour", Colour(0));
             bar.setCurrentTabIndex(0);
             // Orientations 0 and 1 run across and are stacked 40 apart; 2 and 3 run down and
             // stand side by side at x = 180 and 216.
             const bool across = o < 2;
             const Rectangle<int> at = across ? Rectangle<int> {10, 10 + o * 40, 160, 28}
                                              : Rectangle<int> {180 + (o - 2) * 36, 10, 28, 160};
             bar.setBounds(at);
             // Placed after the bar's own bounds, so that these sizes hold whatever layout the bar
             // does when it is resized: two tabs of 80 fill the 160.
             bar.getTabButton(0)->setBounds(across ? Rectangle<int> {0, 0, 80, 28} : Rectangle<int> {0, 0, 28, 80});
             bar.getTabButton(1)->setBounds(across ? Rectangle<int> {80, 0, 80, 28} : Rectangle<int> {0, 80, 28, 80});
             g.saveState();
             g.setOrigin({float(at.x), float(at.y)});
             bar.paintEntireComponent(g, false);
             g.restoreState();
         }
     }},
    {"table-header",
     [](Graphics& g, WidgetsLookAndFeel& lf) {
         Component header;
         header.setBounds({0, 0, 240, 24});
         g.saveState();
         g.setOrigin({8, 10});
         // The header background fills the whole clip region, so without this it would cover the
         // sheet.
         g.reduceClipRegion(Rectangle<int> {0, 0, 240, 24});
         lf.drawTableHeaderBackground(g, header);
         const char* names[] = {"Name", "Duration", "Rate"};
         for (int i = 0; i < 3; ++i) {
             g.saveState();
             g.setOrigin({float(i * 80), 0});
             // The sort direction i - 1 gives -1, 0 and 1, so one picture shows both arrows and a
             // column without one.
             lf.drawTableHeaderColumn(g, header, names[i], i, 80, 24, i == 1, false, i - 1);
             g.restoreState();
         }
         // Also drops the clip, which would cut off the group box drawn below the header.
         g.restoreState();
         g.saveState();
         g.setOrigin({8, 50});
         Component group;
         lf.drawGroupOutline(g, 240, 120, "Audio", 1, group);
         lf.drawDisclosureTriangle(g, {10, 30, 16, 16}, Colour(windowBackground), true, false);
         lf.drawDisclosureTriangle(g, {10, 60, 16, 16}, Colour(windowBackground), false, true);
         g.restoreState();
     }},
    {"progress",
     [](Graphics& g, WidgetsLookAndFeel&) {
         // The last value lies outside 0 to 1 and so draws the stripes of a bar without a known
         // end. The bars hold pointers into this array, which therefore has to outlive them.
         double values[] = {0.0, 0.37, 1.0, -1.0};
         for (int i = 0; i < 4; ++i) {
             ProgressBar bar(&values[i]);
             bar.setBounds({10, 10 + i * 30, 230, 20});
             bar.displayPercentage = i == 1;
             g.saveState();
             g.setOrigin({10, float(10 + i * 30)});
             bar.paintEntireComponent(g, false);
             g.restoreState();
         }
     }},
    {"tooltip",
     [](Graphics& g, WidgetsLookAndFeel& lf) {
         const std::string tip = "Ripple delete (shift + delete)";
         const Rectangle<int> b = lf.getTooltipBounds(tip, {10, 10}, {0, 0, sheetWidth, sheetHeight});
         g.saveState();
         g.setOrigin({float(b.x), float(b.y)});
         lf.drawTooltip(g, tip, b.width, b.height);
         g.restoreState();
         g.saveState();
         g.setOrigin({10, 100});
         lf.drawCornerResizer(g, 40, 40, true, false);
         g.restoreState();
     }},
    {"alert",
     [](Graphics& g, WidgetsLookAndFeel&) {
         AlertWindow alert("Replace clip?", "The clip on the timeline will be replaced by the new take.",
                           AlertWindow::WarningIcon, nullptr);
         alert.addButton("Replace", 1);
         alert.addButton("Cancel", 0);
         // The box is at least 320 wide: the picture shows it at three quarters.
         alert.setBounds({0, 0, sheetWidth * 4 / 3, sheetHeight * 4 / 3});
         // In whole numbers the bounds are 341 × 256, as 1024 / 3 is cut off. Scaled by 0.75 they
         // cover 255.75 × 192, just the sheet.
         g.addTransform(AffineTransform(0.75f, 0, 0, 0, 0.75f, 0));
         alert.paintEntireComponent(g, false);
     }},
};

TEST(LookAndFeelGolden, EachFamilyPaintsItsGoldenPicture)
{
    for (const auto& family : families) {
        WidgetsLookAndFeel lf;
        // Has to precede draw, which builds and paints the widgets that look up the default.
        LookAndFeel::setDefaultLookAndFeel(&lf);
        Image image(Image::ARGB, sheetWidth, sheetHeight);
        {
            Graphics g(image);
            g.fillAll(Colour(windowBackground));
            family.draw(g, lf);
        }
        // lf dies at the end of this pass, so the default must not point to it any longer.
        LookAndFeel::setDefaultLookAndFeel(nullptr);
        const std::string name = std::string("../gui/") + family.name;
        // The comparison returns a message that is empty on a match. EXPECT lets the remaining
        // families run after a mismatch.
        EXPECT_EQ(lirvo::testing::compareWithGolden(image, name), "") << family.name;
    }
}

} // namespace
