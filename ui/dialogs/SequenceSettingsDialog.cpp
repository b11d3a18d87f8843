/*
 * Builds a form from the live sequence and writes the choices back when OK is pressed. One shared
 * Fields object links the two halves: the OK callback holds it, and it carries the widget pointers
 * along with the size and rate the dialog opened with. Menu choices travel as item indices, so the
 * tables here, the item lists made from them and the index functions have to keep the same order.
 */
#include "ui/dialogs/SequenceSettingsDialog.h"

#include "editor/Editor.h"
#include "model/io/Translate.h"
#include "pelorin/widgets/ComboBox.h"
#include "ui/dialogs/DialogFrame.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace lirvo {

namespace {

int requests = 0; // message thread only

struct FrameSize {
    int width, height;
};
constexpr std::array<FrameSize, 7> frameSizes {
    {{3840, 2160}, {2560, 1440}, {1920, 1080}, {1280, 720}, {1080, 1920}, {1080, 1080}, {720, 1280}}};
constexpr std::array<double, 8> timebases {23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};
// The menu index is cast to and from Sequence::Colour, so the order here has to match that enum's
// values.
constexpr std::array<const char*, 3> colourSpaces {"Rec. 709 (SDR)", "Rec. 2100 HLG (HDR)", "Rec. 2100 PQ (HDR)"};
constexpr int customRateIndex = static_cast<int>(timebases.size());

// The menus show the rounded NTSC rates; the sequence keeps the exact ones.
double exactRate(double listed)
{
    // 23.976 lies about 0.00002 from 24000/1001 and becomes that fraction; 24.0 lies 0.024 away,
    // outside the tolerance, and is returned as it is.
    for (const double ntsc : {24000.0, 30000.0, 60000.0})
        if (std::abs(listed - ntsc / 1001.0) < 0.01)
            return ntsc / 1001.0;
    return listed;
}

struct Fields {
    pelorin::TextEditor* name = nullptr;
    pelorin::ComboBox* frameSize = nullptr;
    pelorin::ComboBox* timebase = nullptr;
    pelorin::ComboBox* colourSpace = nullptr;
    pelorin::ToggleButton* highPrecision = nullptr;
    int width = 0, height = 0; // the Custom size item keeps the size of the opening
    double fps = 30.0;         // and the Custom rate item the rate
};

// The bit-depth toggle's text is longer than the control column: its row takes the label column too.
class SettingsForm final : public Form {
public:
    using Form::Form;
    // Not owned; null until the row has been added, which resized() allows for.
    pelorin::Component* fullWidth = nullptr;

    void resized() override
    {
        // The base layout goes first because it places the row; the row then keeps its y while x,
        // width and height are replaced.
        Form::resized();
        if (fullWidth != nullptr)
            fullWidth->setBounds(margin, fullWidth->getY(), std::max(getWidth() - 2 * margin, 0), rowHeight);
    }
};

// Item ids start at 1, so index n is selected as id n + 1.
std::unique_ptr<pelorin::ComboBox> menuOf(const std::vector<std::string>& items, int selectedIndex)
{
    auto menu = std::make_unique<pelorin::ComboBox>();
    menu->addItemList(items, 1);
    menu->setSelectedId(selectedIndex + 1, pelorin::dontSendNotification);
    return menu;
}

void apply(Editor& editor, const Fields& fields)
{
    // The opening size stands when the Custom item (index 7) is chosen or nothing is selected
    // (-1).
    int width = fields.width, height = fields.height;
    const int size = fields.frameSize->indexOfItemId(fields.frameSize->getSelectedId());
    if (size >= 0 && size < static_cast<int>(frameSizes.size())) {
        width = frameSizes[static_cast<std::size_t>(size)].width;
        height = frameSizes[static_cast<std::size_t>(size)].height;
    }
    // No selection counts as index 0. Index 8 is in the menu just when the opening rate was
    // unlisted, and it brings that rate back unrounded.
    const int rate = std::max(fields.timebase->indexOfItemId(fields.timebase->getSelectedId()), 0);
    const double fps = rate == customRateIndex ? fields.fps : exactRate(timebases[static_cast<std::size_t>(rate)]);
    // One press of OK is one change, the format and the colour together.
    Editor::Transaction applying(editor);
    editor.setSequenceSettings(fields.name->getText(), width, height, fps);

    const int colour = std::max(fields.colourSpace->indexOfItemId(fields.colourSpace->getSelectedId()), 0);
    editor.setSequenceColour(static_cast<Sequence::Colour>(colour), fields.highPrecision->getToggleState());
    applying.commit();
}

} // namespace

namespace sequence_settings {

std::vector<std::string> frameSizeItems(int width, int height)
{
    std::vector<std::string> items;
    for (const FrameSize& s : frameSizes)
        items.push_back(fmt::format("{} x {}{}", s.width, s.height, s.width < s.height ? tr("  (vertical)") : ""));
    items.push_back(trFormat("Custom: {} x {}", width, height));
    return items;
}

// Orientation matters: 1080 x 1920 is index 4, 1920 x 1080 is index 2. Without a match the result
// is 7, the place of the Custom item that frameSizeItems() appends.
int frameSizeIndex(int width, int height)
{
    for (std::size_t i = 0; i < frameSizes.size(); ++i)
        if (frameSizes[i].width == width && frameSizes[i].height == height)
            return static_cast<int>(i);
    return static_cast<int>(frameSizes.size());
}

std::vector<std::string> timebaseItems(double fps)
{
    std::vector<std::string> items;
    for (const double rate : timebases)
        items.push_back(fmt::format("{} fps", rate));
    if (timebaseIndex(fps) == customRateIndex)
        items.push_back(trFormat("Custom: {} fps", fps));
    return items;
}

// Listed rates are at least 0.024 apart, so the 0.01 tolerance matches one at most. 24000/1001
// gives index 0, which exactRate() turns back into 24000/1001, so OK without a change keeps that
// rate; 12 fps gives 8.
int timebaseIndex(double fps)
{
    int found = customRateIndex;
    for (std::size_t i = 0; i < timebases.size(); ++i)
        if (std::abs(timebases[i] - fps) < 0.01)
            found = static_cast<int>(i);
    return found;
}

} // namespace sequence_settings

void showSequenceSettings(Editor& editor, pelorin::Component* parent)
{
    ++requests;
    const Sequence& sequence = editor.sequence;
    // Shared because the OK callback is created before the widgets: it holds this same object and
    // so sees the pointers that the addRow() calls fill in later. The editor is captured by
    // reference and has to outlive the dialog.
    auto fields = std::make_shared<Fields>();
    fields->width = sequence.width;
    fields->height = sequence.height;
    fields->fps = sequence.fps;

    auto form = std::make_unique<SettingsForm>(tr("OK"), [&editor, fields] {
        apply(editor, *fields);
        closeParentDialog(fields->name, dialogApplied);
    });
    fields->name = form->addRow(tr("Sequence Name"), makeTextField(sequence.name));
    fields->frameSize = form->addRow(tr("Frame Size"),
                                     menuOf(sequence_settings::frameSizeItems(sequence.width, sequence.height),
                                            sequence_settings::frameSizeIndex(sequence.width, sequence.height)));
    fields->timebase = form->addRow(tr("Timebase"), menuOf(sequence_settings::timebaseItems(sequence.fps),
                                                           sequence_settings::timebaseIndex(sequence.fps)));
    fields->colourSpace = form->addRow(tr("Working Color Space"),
                                       menuOf({colourSpaces.begin(), colourSpaces.end()},
                                              static_cast<int>(sequence.colour)));
    fields->highPrecision = form->addRow("", makeToggle(tr("Maximum Bit Depth (16-bit float, always on in HDR)")));
    fields->highPrecision->setToggleState(sequence.highPrecision, pelorin::dontSendNotification);
    // Set ahead of setSize(), so that a layout at the final width already stretches this row.
    form->fullWidth = fields->highPrecision;

    form->setSize(440, Form::heightFor(5));
    std::unique_ptr<pelorin::Component> content = std::move(form);
    launchDialog(content, tr("Sequence Settings"), parent);
}

int sequenceSettingsRequests()
{
    return requests;
}

} // namespace lirvo
