/*
 * Lists the captions of the editor's sequence under a strip of buttons and passes clicks on to the
 * editor. The panel keeps no copy of the captions: painting and hit testing read the editor's list
 * afresh, and the listener callbacks only ask for a repaint. Rows have a fixed height, so a row
 * number is also the caption's index. The two dialogs open through replaceable function members.
 */
#include "ui/project/CaptionsPanel.h"
#include "model/io/Translate.h"
#include "model/records/Timecode.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "ui/dialogs/CaptionEditor.h"
#include "ui/dialogs/CaptionStyleDialog.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/project/SidePanelLook.h"

#include <algorithm>

namespace lirvo {

// The button actions capture this and run on a click, so they may use editor_ although it is the
// last member to be initialised. Delete reads the selected caption at the time of the click.
CaptionsPanel::CaptionsPanel(Editor& editor)
    : addButton(theme::plus, tr("Add Caption at Playhead"), [this] { editor_.addCaption(tr("Caption")); }),
      deleteButton(theme::trash, tr("Delete Caption"), [this] { editor_.deleteCaption(editor_.selectedCaption); }),
      importButton(theme::importItem, tr("Import Captions (.srt / .vtt)..."), [this] { importCaptions(); }),
      exportButton(theme::exportItem, tr("Export Captions (.srt / .vtt)..."), [this] { exportCaptions(); }),
      styleButton(theme::captionStyle, tr("Caption Style..."), [this] {
          // Goes through the member on each click, so a replacement set later takes effect;
          // calling an empty std::function would throw.
          if (openCaptionStyle)
              openCaptionStyle();
      }),
      openCaption([this](std::int32_t index) { showCaptionEditor(editor_, index, this); }),
      openCaptionStyle([this] { showCaptionStyleDialog(editor_, this); }), editor_(editor)
{
    for (IconButton* button : {&addButton, &deleteButton, &importButton, &exportButton, &styleButton})
        addAndMakeVisible(*button);
    setOpaque(true);
    editor_.addListener(this);
}

CaptionsPanel::~CaptionsPanel() { editor_.removeListener(this); }

void CaptionsPanel::resized()
{
    int i = 0;
    // Each button is 24 wide with a gap of 4, so they start at 6, 34, 62, 90 and 118. The order
    // here is the order on screen.
    for (IconButton* button : {&addButton, &deleteButton, &importButton, &exportButton, &styleButton})
        button->setBounds(6 + 28 * i++, 4, 24, 22);
}

std::int64_t CaptionsPanel::rowAt(int y) const
{
    // Needed before the division, which rounds towards zero: y = 20 would give -10 / 36 = 0 and
    // pick the first row from the button strip. Below it, y = 30 to 65 is row 0 and 66 starts row
    // 1.
    if (y < headerHeight)
        return -1;
    const std::int64_t row = (y - headerHeight) / rowHeight;
    return row < static_cast<std::int64_t>(editor_.sequence.captions.size()) ? row : -1;
}

void CaptionsPanel::mouseDown(const pelorin::MouseEvent& e)
{
    const std::int64_t row = rowAt(e.y);
    if (row < 0)
        return;
    // The start is copied out first, so the editor calls below do not depend on a reference into
    // the caption list.
    const std::int64_t start = editor_.sequence.captions[static_cast<std::size_t>(row)].start;
    editor_.stop();
    editor_.setPlayhead(start);
    editor_.selectCaption(row);
}

void CaptionsPanel::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const std::int64_t row = rowAt(e.y);
    if (row >= 0 && openCaption)
        openCaption(static_cast<std::int32_t>(row));
}

void CaptionsPanel::importCaptions()
{
    const auto file = pelorin::native::showOpenFileDialog(tr("Import Captions"), {{tr("Captions"), {"srt", "vtt"}}},
                                                          pelorin::File());
    // No file means the dialog was left without a choice, which is not an error and shows no
    // message.
    if (!file)
        return;
    const std::string error = editor_.importCaptions(*file);
    if (!error.empty())
        showMessage(this, tr("Import Captions"), error);
}

void CaptionsPanel::exportCaptions()
{
    if (editor_.sequence.captions.empty())
        return;
    // The sequence name becomes a file name: a "/" or ".." in it must not move the dialog elsewhere.
    const auto file = pelorin::native::showSaveFileDialog(tr("Export Captions"), {{"SubRip", {"srt"}}, {"WebVTT", {"vtt"}}},
                                                          pelorin::File(), pelorin::legalFileName(editor_.sequence.name) + ".srt");
    if (!file)
        return;
    // As with the import, the editor hands back its error as text, and an empty text means
    // success.
    const std::string error = editor_.exportCaptions(*file);
    if (!error.empty())
        showMessage(this, tr("Export Captions"), error);
}

void CaptionsPanel::paint(pelorin::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(side::background);
    const auto& captions = editor_.sequence.captions;
    g.setFont(pelorin::Font(11.0f, false));
    g.setColour(side::dim);
    // The box ends 8 pixels from the right edge: w - 140 + 132 = w - 8.
    side::drawText(g, trFormat("{} captions", captions.size()), static_cast<float>(w - 140), 0.0f, 132.0f,
                   headerHeight, pelorin::Justification::right | pelorin::Justification::centredVertically, true);
    if (captions.empty()) {
        side::drawText(g, tr("No captions: add with + or import an .srt"), 0.0f, headerHeight, static_cast<float>(w),
                       static_cast<float>(std::max(h - headerHeight, 0)), pelorin::Justification::centred, true);
        return;
    }
    const double fps = editor_.sequence.fps;
    const pelorin::Font mono = pelorin::Font::monospaced(10.5f);
    const pelorin::Font text(12.0f, false);
    for (std::size_t i = 0; i < captions.size(); ++i) {
        // This must stay the inverse of rowAt, or clicks would pick a different row from the one
        // drawn.
        const int top = headerHeight + rowHeight * static_cast<int>(i);
        if (top > h)
            break;
        const Caption& caption = captions[i];
        const auto index = static_cast<std::int64_t>(i);
        pelorin::Colour colour = side::alternateRow(index);
        // Selection wins over the playhead colour, which wins over the alternating stripe. The end
        // is exclusive: where one caption ends at 50 and the next starts at 50, a playhead at 50
        // lights only the second.
        if (index == editor_.selectedCaption)
            colour = pelorin::Colour(0xff3b3456);
        else if (caption.start <= editor_.playhead && editor_.playhead < caption.end)
            colour = pelorin::Colour(0xff2a2a36);
        g.setColour(colour);
        g.fillRect(pelorin::Rectangle<int>(0, top, w, rowHeight));
        const auto y = static_cast<float>(top);
        g.setFont(mono);
        g.setColour(side::timecode);
        side::drawText(g, formatTimecode(caption.start, fps), 8.0f, y + 3.0f, 92.0f, 14.0f, side::leftMiddle, false);
        side::drawText(g, formatTimecode(caption.end, fps), 8.0f, y + 19.0f, 92.0f, 14.0f, side::leftMiddle, false);
        g.setFont(text);
        g.setColour(side::bright);
        // The text starts right of the two timecodes, which end at 100, and leaves 6 pixels free
        // at the right. The width is held at 0 when the panel is narrower than 112.
        g.drawFittedText(caption.text, pelorin::Rectangle<int>(106, top + 2, std::max(w - 112, 0), 32), side::leftMiddle, 2);
    }
}

} // namespace lirvo
