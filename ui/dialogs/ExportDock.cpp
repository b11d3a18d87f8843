/*
 * Turns the choices of an export form into settings for one movie and hands them to the editor,
 * which runs them now or queues them. Start and queue pass through the same collecting step, which
 * checks the range and the path and reports a problem on the status line. A running export comes
 * back through the editor's listener calls, and a flag set when the panel starts one tells its own
 * export from others. The dock scrolls that form and takes the output row and the buttons into a
 * fixed footer, so their layout runs in the dock's coordinates. Combo box ids, the constant tables
 * and the row positions are matched by index and must change together.
 */
#include "ui/dialogs/ExportDock.h"

#include "base/UserFolders.h"
#include "model/io/OutputPath.h"
#include "model/io/Translate.h"
#include "model/records/Timecode.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/video/MovieWriter.h"
#include "pelorin/widgets/AlertWindow.h"
#include "render/gpu/GpuCompositor.h"
#include "ui/dialogs/DialogFrame.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace lirvo {

namespace {

constexpr pelorin::Colour kBackground {0xff1e1e1e};
constexpr pelorin::Colour kText {0xffc8c8c8};
constexpr pelorin::Colour kDim {0xff8a8a8a};
constexpr pelorin::Colour kError {0xffff6a5a};
constexpr int kLeftMiddle = pelorin::Justification::left | pelorin::Justification::centredVertically;

// Parallel to the items of bitrateBox: "24 Mbps" is item index 3 and so 24e6, and index 0 is
// "Auto". An item added to one needs its value at the same place in the other, and the clamp in
// collectSettings widened.
constexpr std::array<double, 6> kBitrates {0.0, 8e6, 16e6, 24e6, 40e6, 80e6};
// Parallel to the items of loudnessBox in the same way: index 0 is "Off", index 3 the -23 LUFS
// item.
constexpr std::array<double, 5> kLoudness {0.0, -14.0, -16.0, -23.0, -24.0};

// The folder part and the file name of a UTF-8 path, split at its last slash.
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // Without a slash the whole text is the name and the folder is empty, which joinPath turns
    // back into the bare name.
    if (slash == std::string::npos)
        return {std::string(), path};
    // A file in the root keeps "/" as its folder: "/a.gif" gives "/" and "a.gif", where a plain
    // cut before the slash would give an empty folder and lose the root.
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    // The root folder already ends in a slash, so "/" and "a.gif" give "/a.gif" and not "//a.gif".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The path with its file name's extension replaced; a name that only starts with a dot has none.
std::string withExtension(const std::string& path, const std::string& extension)
{
    // Splitting first keeps a dot in a folder's name out of the search: "/v1.2/cut" with "gif"
    // becomes "/v1.2/cut.gif". Of several dots in the name the last one counts, so "cut.final.mp4"
    // becomes "cut.final.gif".
    auto [folder, name] = splitPath(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    name += '.';
    name += extension;
    return folder.empty() ? name : joinPath(folder, name);
}

} // namespace

// The sizes offered for a sequence of w × h: its own first, then standard heights with the width
// scaled to keep the proportions. Callers rely on index 0 being the sequence's size and fall back
// to it.
std::vector<std::pair<std::int32_t, std::int32_t>> exportFrameSizes(std::int32_t w, std::int32_t h)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes {{w, h}};
    // The height is the divisor below, so without a positive one the sequence's own size is the
    // single choice.
    if (h <= 0)
        return sizes;
    for (const std::int32_t s : {2160, 1440, 1080, 720, 540, 360}) {
        // The own height is already at the front, and heights of twice the sequence's or more are
        // left out. For 1920 x 1080 that drops 1080 and 2160, and 1440 stays as 2560 x 1440. The
        // product is taken in 64 bits so that a large height cannot overflow.
        if (s == h || s >= 2 * static_cast<std::int64_t>(h))
            continue;
        // std::round takes halves away from zero, so the width stays even and 202.5 / 2 gives 101.
        const double half = static_cast<double>(w) * s / h * 0.5;
        sizes.emplace_back(static_cast<std::int32_t>(2 * std::round(half)), s);
    }
    return sizes;
}

ExportPanel::ExportPanel(Editor& editor)
    : savePresetButton(tr("Save Preset..."), nullptr), queueButton(tr("Queue"), nullptr),
      audioToggle(tr("Export Audio (AAC)")), gpuToggle(trFormat("Render with GPU ({})", GpuCompositor::apiName())),
      outputField(std::string(), 0), browseButton("...", nullptr), exportButton(tr("Export"), nullptr, true),
      cancelButton(tr("Cancel"), nullptr), editor_(editor)
{
    const bool movies = pelorin::movieExportAvailable();
    // Ids are the format number plus one, since an id of 0 stands for no selection here;
    // everything that reads the box subtracts the one again.
    for (const std::int32_t format : exportFormatChoices(movies))
        formatBox.addItem(exportFormatName(format), format + 1);
    formatBox.setSelectedId(movies ? 1 : static_cast<int>(ExportFormat::gif) + 1, pelorin::dontSendNotification);
    formatBox.onChange = [this] { updateOutputExtension(); };

    rangeBox.addItem(tr("Entire Sequence"), 1);
    rangeBox.addItem(tr("Selected Region Only (In / Out)"), 2);
    rangeBox.addItem(tr("Selected Clips Only"), 3);
    // "Auto" has id 1 and the list below takes ids 2 to 6, so an item's index is its id less one
    // and serves as the index into kBitrates.
    bitrateBox.addItem(tr("Auto"), 1);
    bitrateBox.addItemList({"8 Mbps", "16 Mbps", "24 Mbps", "40 Mbps", "80 Mbps"}, 2);
    bitrateBox.setSelectedId(1, pelorin::dontSendNotification);
    // The ids less one are the caption values of the settings: burnt in 0, sidecar 1, none 2.
    // collectSettings and applyPreset each spell this mapping out.
    captionsBox.addItem(tr("Burn Captions Into Video"), 1);
    captionsBox.addItem(tr("Create Sidecar File (.srt)"), 2);
    captionsBox.addItem(tr("None"), 3);
    loudnessBox.addItem(tr("Off"), 1);
    loudnessBox.addItem(tr("-14 LUFS (web / streaming)"), 2);
    loudnessBox.addItem("-16 LUFS (podcast)", 3);
    loudnessBox.addItem(tr("-23 LUFS (EBU R128 broadcast)"), 4);
    loudnessBox.addItem("-24 LUFS (ATSC A/85)", 5);
    loudnessBox.setSelectedId(1, pelorin::dontSendNotification);

    audioToggle.setToggleState(true, pelorin::dontSendNotification);
    gpuToggle.setToggleState(static_cast<bool>(editor_.useGpu), pelorin::dontSendNotification);
    gpuToggle.setEnabled(Editor::gpuAvailable());

    outputField.setFont(pelorin::Font(12.0f, false));
    outputField.setColour(pelorin::TextEditor::ColourIds::background, pelorin::Colour(0xff151515));
    outputField.setColour(pelorin::TextEditor::ColourIds::text, pelorin::Colour(0xfff0f0f0));

    browseButton.onClick = [this] { browseOutput(); };
    exportButton.onClick = [this] { start(); };
    cancelButton.onClick = [this] { cancelExport(); };
    progressBar.displayPercentage = true;
    // Every change of the progress repaints the bar here; its own polling would wake an idle program 33
    // times a second, shown or not.
    progressBar.followsValue = false;
    refreshPresets();
    presetBox.onChange = [this] { applyPreset(); };
    savePresetButton.onClick = [this] { savePresetDialog(); };
    queueButton.onClick = [this] { queueExport(); };

    // All controls start as children of the panel; the dock's constructor later takes five of them
    // over for its footer.
    for (pelorin::Component* child : std::initializer_list<pelorin::Component*> {
             &presetBox, &savePresetButton, &formatBox, &frameSizeBox, &rangeBox, &bitrateBox, &captionsBox,
             &loudnessBox, &audioToggle, &gpuToggle, &outputField, &browseButton, &exportButton, &queueButton,
             &cancelButton, &progressBar})
        addAndMakeVisible(*child);
    setOpaque(true);
    // Comes after the lists are filled, because it reads the selected format for the file's
    // extension and selects a range and a caption item.
    refreshFromSequence();
    editor_.addListener(this);
    setSize(560, wideHeight);
}

// The editor was given a bare pointer to the panel, so it has to be dropped before the panel goes.
ExportPanel::~ExportPanel() { editor_.removeListener(this); }

void ExportPanel::sequenceChanged()
{
    // While the panel's export runs, the form keeps the values it had, whatever is edited
    // meanwhile.
    if (editor_.isPanelExportRunning())
        return;
    // A docked panel outlives changes of sequence and has to follow them; otherwise the sizes and
    // the output name stay as they were set at construction.
    if (docked)
        refreshFromSequence();
    // Needed even after the refresh, which returns early while its key is the same: an edit can
    // change the duration, the in and out points or the clips without touching the key.
    updateRangeItems();
    repaint();
}

void ExportPanel::selectionChanged()
{
    if (!editor_.isPanelExportRunning())
        updateRangeItems();
}

// Follows the editor's record of the panel export from start to end. beginExport sets
// awaitingExport_, the first state that is neither running nor waiting clears it, and changes
// outside that span are ignored.
void ExportPanel::panelExportChanged()
{
    if (!awaitingExport_)
        return;
    const ExportQueueEntry& record = editor_.panelExport;
    if (record.state == ExportQueueEntry::running) {
        // The start is announced before the job has said anything: "Starting..." stays until it does.
        if (!record.message.empty() || record.progress > 0.0)
            onExportProgress(record.progress, record.message.empty() ? status : record.message);
        return;
    }
    if (record.state == ExportQueueEntry::waiting)
        return;
    // Cleared before the end is handled, so that a further change of the record is not taken for a
    // second end.
    awaitingExport_ = false;
    // An empty text is how onExportDone knows success, so the message of a finished record is not
    // passed on.
    onExportDone(record.state == ExportQueueEntry::done ? std::string() : record.message);
}

// Reloads the presets and rebuilds their box. Preset i gets id i + 2, after "(Custom)" with id 1,
// and the user's own are marked with a star. The box returns to "(Custom)" silently, so the values
// in the form stay as they are.
void ExportPanel::refreshPresets()
{
    presets = allExportPresets();
    presetBox.clear(pelorin::dontSendNotification);
    presetBox.addItem(tr("(Custom)"), 1);
    for (std::size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem(presets[i].builtIn ? presets[i].name : presets[i].name + "  *", static_cast<int>(i) + 2);
    presetBox.setSelectedId(1, pelorin::dontSendNotification);
}

// Fits the form to the current sequence, but only when something in the key differs from the last
// time. This is called on every edit in the dock, and without the key each edit would reset the
// frame size, the captions and the file name the user has chosen.
void ExportPanel::refreshFromSequence()
{
    const Sequence& s = editor_.sequence;
    const std::string key =
        fmt::format("{}|{}|{}x{}|{}", s.id, s.name, s.width, s.height, s.captions.empty() ? "true" : "false");
    if (key == sequenceKey)
        return;
    // The key contains separators even for an unnamed sequence, so it is empty just before the
    // first run.
    const bool first = sequenceKey.empty();
    sequenceKey = key;

    // Item ids are the index into frameSizes plus one. The rebuild also drops a size that
    // applyPreset appended for the former sequence.
    frameSizes = exportFrameSizes(s.width, s.height);
    frameSizeBox.clear(pelorin::dontSendNotification);
    for (std::size_t i = 0; i < frameSizes.size(); ++i)
        frameSizeBox.addItem(fmt::format("{} x {}{}", frameSizes[i].first, frameSizes[i].second,
                                         i == 0 ? tr("  (Match Sequence)") : std::string()),
                             static_cast<int>(i) + 1);
    frameSizeBox.setSelectedId(1, pelorin::dontSendNotification);

    // The range is preselected once, to the region if an in or out point is set. Later runs leave
    // the choice to updateRangeItems.
    if (first)
        rangeBox.setSelectedId(s.in >= 0 || s.out >= 0 ? 2 : 1, pelorin::dontSendNotification);
    updateRangeItems();

    const bool hasCaptions = !s.captions.empty();
    // Captions are burnt in by default when the sequence has some and shows them. Without any the
    // box is fixed at "None", and applyPreset respects that by checking whether it is enabled.
    captionsBox.setSelectedId(hasCaptions && s.captionsVisible ? 1 : 3, pelorin::dontSendNotification);
    captionsBox.setEnabled(hasCaptions);

    std::string folder;
    // The folder the user last exported to survives a change of sequence while the file name is
    // renewed: "/v/old.gif" becomes "/v/Intro.gif" for a sequence named Intro. The project's
    // folder and then the videos folder serve when the field has nothing to offer.
    if (!first && !outputField.getText().empty())
        folder = splitPath(outputField.getText()).first;
    else if (!editor_.projectPath.isEmpty())
        folder = editor_.projectPath.getParent().getPath();
    else
        folder = videosDir().getPath();
    // A "/" or ".." in the sequence's name must not move the output to another folder.
    const std::string name = pelorin::legalFileName(s.name) + "." +
                             exportFormatExtension(std::max(0, formatBox.getSelectedId() - 1));
    outputField.setText(joinPath(folder, name), false);
    repaint();
}

// The span from the earliest start to the latest end of the selected clips, end exclusive, gaps
// included: clips at 10 for 20 frames and at 50 for 5 give 10 to 55. Nothing selected gives an
// empty span, which callers detect by start < end.
std::pair<std::int64_t, std::int64_t> ExportPanel::selectedClipsRange() const
{
    // The selection with its linked partners, as Editor::selectedClipIds gives it, in two passes over the
    // clips: this runs after every edit, and an index of the whole sequence would cost more than the edit.
    std::int64_t start = 0, end = 0;
    bool found = false;
    const auto extend = [&](const Clip& clip) {
        start = found ? std::min(start, clip.start) : clip.start;
        end = found ? std::max(end, clip.start + clip.dur) : clip.start + clip.dur;
        found = true;
    };
    const Sequence& s = editor_.sequence;
    if (editor_.selectedClips.empty())
        return {0, 0};
    // Link groups of the selected clips, collected only while linked selection is on. The partners
    // need a second pass because one may lie in a track visited before the group was known;
    // covering a selected clip twice does not change the span.
    std::set<std::int32_t> groups;
    for (const auto* tracks : {&s.video, &s.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if (editor_.selectedClips.contains(clip.id)) {
                    extend(clip);
                    if (editor_.linkedSelection && clip.link != 0)
                        groups.insert(clip.link);
                }
    if (!groups.empty())
        for (const auto* tracks : {&s.video, &s.audio})
            for (const Track& track : *tracks)
                for (const Clip& clip : track.clips)
                    if (clip.link != 0 && groups.contains(clip.link))
                        extend(clip);
    return found ? std::pair {start, end} : std::pair<std::int64_t, std::int64_t> {0, 0};
}

// Writes the current lengths into the range items, enables those that have something to export and
// moves the selection off an item that lost its meaning. Selections are made silently.
void ExportPanel::updateRangeItems()
{
    const Sequence& s = editor_.sequence;
    const double fps = s.fps;
    const std::int64_t duration = s.duration();
    rangeBox.changeItemText(1, trFormat("Entire Sequence ({})", formatTimecode(duration, fps)));
    const bool region = s.in >= 0 || s.out >= 0;
    if (region) {
        // A missing out point means the end of the sequence and a missing in point its start. With
        // in at 100 and out at 40 the length shown is 0 rather than negative.
        const std::int64_t end = s.out >= 0 ? s.out : duration;
        rangeBox.changeItemText(
            2, trFormat("Selected Region Only ({})", formatTimecode(std::max<std::int64_t>(0, end - std::max<std::int64_t>(0, s.in)), fps)));
    } else {
        rangeBox.changeItemText(2, tr("Selected Region Only (In / Out)"));
    }
    const auto [start, end] = selectedClipsRange();
    const bool clips = start < end;
    rangeBox.changeItemText(3, clips ? trFormat("Selected Clips Only ({})", formatTimecode(end - start, fps))
                                     : tr("Selected Clips Only"));
    rangeBox.setItemEnabled(2, region);
    rangeBox.setItemEnabled(3, clips);
    // A region that has just appeared is selected at once, but one that was there already is not
    // selected again; otherwise each edit would undo the user's choice of another range. hadRegion
    // holds the answer from the last run for this.
    if (!region && rangeBox.getSelectedId() == 2)
        rangeBox.setSelectedId(1, pelorin::dontSendNotification);
    else if (region && !hadRegion)
        rangeBox.setSelectedId(2, pelorin::dontSendNotification);
    // When the selected clips are gone, the range falls back to the region if there is one, else
    // to the whole sequence.
    if (!clips && rangeBox.getSelectedId() == 3)
        rangeBox.setSelectedId(region ? 2 : 1, pelorin::dontSendNotification);
    hadRegion = region;
    repaint();
}

void ExportPanel::paint(pelorin::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    g.fillAll(kBackground);
    g.setFont(pelorin::Font(12.0f, false));
    g.setColour(kText);
    // In the order of rows_.boxes, which resized follows too: the preset first, then the six other
    // boxes. The texts are keys for tr, looked up at each paint.
    static constexpr std::array<const char*, 7> labels {"Preset", "Format", "Frame Size", "Range", "Video Bitrate", "Captions", "Loudness"};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto y = static_cast<float>(rows_.boxes[i]);
        g.drawText(tr(labels[i]),
                   rows_.labelsAbove ? pelorin::Rectangle<float>(12.0f, y - 18.0f, std::max(0.0f, w - 24.0f), 16.0f)
                                     : pelorin::Rectangle<float>(16.0f, y, 110.0f, 26.0f),
                   kLeftMiddle, false);
    }
    // In the footer layout the dock owns the output row and draws this label itself.
    if (!buttonsInFooter)
        g.drawText(tr("Output"), pelorin::Rectangle<float>(16.0f, static_cast<float>(rows_.output), 110.0f, 26.0f), kLeftMiddle, false);

    g.setFont(pelorin::Font(11.0f, false));
    g.setColour(kDim);
    const Sequence& s = editor_.sequence;
    const std::string source = trFormat("Source: {}  {}x{}  {:.3g} fps  duration {}", s.name, s.width, s.height, s.fps,
                                        formatTimecode(s.duration(), s.fps));
    // In line with the labels.
    const float x = rows_.labelsAbove ? 12.0f : 16.0f, textWidth = std::max(0.0f, w - 2.0f * x);
    // Two lines where one is too short for the sequence's name and numbers.
    g.drawFittedText(source, pelorin::Rectangle<int>(static_cast<int>(x), rows_.source - 1, static_cast<int>(textWidth), 26),
                     pelorin::Justification::left | pelorin::Justification::top, 2, 1.0f);
    // The colour depends on the text alone, so in each language the translation of "Error: {}" has
    // to begin with that of "Error" for failures to stand out.
    g.setColour(status.starts_with(tr("Error")) ? kError : kText);
    g.drawText(status, pelorin::Rectangle<float>(x, static_cast<float>(rows_.status), textWidth, 20.0f), kLeftMiddle, true);
}

// The width at which the longest choice of the six boxes fits. Measuring every item is costly and
// the layout asks often, so the result is kept until a box reports another items version, as after
// updateRangeItems changes a text.
int ExportPanel::widestChoiceNeed()
{
    pelorin::ComboBox* const boxes[] = {&formatBox, &frameSizeBox, &rangeBox, &bitrateBox, &captionsBox, &loudnessBox};
    std::array<std::uint64_t, 6> versions {};
    for (std::size_t i = 0; i < versions.size(); ++i)
        versions[i] = boxes[i]->getItemsVersion();
    if (measuredChoices_ == versions)
        return widestChoiceNeed_;
    // What each box needs to show its longest choice whole: the text, its margins and the arrow.
    int widest = 0;
    for (pelorin::ComboBox* box : boxes) {
        box->setSize(box->getWidth(), 26); // the box's font follows its height
        const pelorin::Font font = box->getLookAndFeel().getComboBoxFont(*box);
        for (int i = 0; i < box->getNumItems(); ++i)
            widest = std::max(widest, static_cast<int>(std::ceil(font.getStringWidth(box->getItemText(i)))) + 56);
    }
    measuredChoices_ = versions;
    widestChoiceNeed_ = widest;
    return widest;
}

// 146 is the 130 left of the boxes plus the 16 right of them in resized. A panel 560 wide leaves
// them 414, so a choice that needs 420 moves the labels above.
bool ExportPanel::labelsAbove(int width) { return widestChoiceNeed() > width - 146; }

// Computes the vertical positions for a width without moving anything, so the dock can ask for a
// height before it sets one. resized and paint share the result through rows_.
ExportPanel::Rows ExportPanel::rowsFor(int width)
{
    Rows r;
    r.labelsAbove = labelsAbove(width);
    // Beside their labels the seven boxes start at 16 and step by 34, the last at 220. With labels
    // above they start at 34 and step by 52, which leaves room for the label drawn 18 above each
    // box.
    const int first = r.labelsAbove ? 34 : 16, step = r.labelsAbove ? 52 : 34;
    for (std::size_t i = 0; i < r.boxes.size(); ++i)
        r.boxes[i] = first + step * static_cast<int>(i);
    r.toggles = r.boxes.back() + 34;
    // Narrow, the two toggles take a row each.
    r.output = r.toggles + (width < narrowBelow ? 68 : 34);
    // With the output row in the dock's footer, what follows moves up by that row. For a wide form
    // with labels at the side, output is 288, so rest is 254 and the height 382 instead of 482.
    const int rest = buttonsInFooter ? r.output - 34 : r.output;
    r.source = rest + 36;
    r.progress = rest + 62;
    r.status = rest + 90;
    r.buttons = rest + 154;
    // The status line ends 110 below: a margin under it, and the button row when the form holds it.
    r.height = buttonsInFooter ? rest + 128 : rest + 194;
    return r;
}

void ExportPanel::resized()
{
    const int w = getWidth();
    rows_ = rowsFor(w);
    // Above their labels the boxes take the whole width, up to a narrower margin.
    const int left = rows_.labelsAbove ? 10 : 130, boxWidth = std::max(w - left - (rows_.labelsAbove ? 10 : 16), 0);
    // As wide as its text needs (translations run longer), never narrower than before.
    const int saveWidth = std::max(110, static_cast<int>(std::ceil(pelorin::Font(12.0f, false).getStringWidth(savePresetButton.text))) + 32);
    // The preset box shares its row with the save button and gives way to it, down to a width of
    // 0, with a gap of 6 between them.
    presetBox.setBounds(left, rows_.boxes[0], std::max(boxWidth - saveWidth - 6, 0), 26);
    savePresetButton.setBounds(left + boxWidth - saveWidth, rows_.boxes[0], saveWidth, 26);
    // The same order as the labels in paint, shifted by one because row 0 belongs to the presets.
    pelorin::ComboBox* boxes[] = {&formatBox, &frameSizeBox, &rangeBox, &bitrateBox, &captionsBox, &loudnessBox};
    for (std::size_t i = 0; i < 6; ++i)
        boxes[i]->setBounds(left, rows_.boxes[i + 1], boxWidth, 26);
    if (narrow()) {
        audioToggle.setBounds(left, rows_.toggles, boxWidth, 26);
        gpuToggle.setBounds(left, rows_.toggles + 34, boxWidth, 26);
    } else {
        audioToggle.setBounds(left, rows_.toggles, 190, 26);
        gpuToggle.setBounds(left + 200, rows_.toggles, std::max(boxWidth - 200, 0), 26);
    }
    // In the dock the field and the buttons are its children and are placed by it. Here the label
    // width of 114 puts the field at 130, in line with boxes that have their labels at the side.
    if (!buttonsInFooter)
        placeOutput(w, rows_.output, 114);
    const int edge = rows_.labelsAbove ? 10 : 16;
    progressBar.setBounds(edge, rows_.progress, std::max(w - 2 * edge, 0), 22);

    // In the dock, Cancel is shown just while an export runs. This is the place that decides it,
    // so resized has to be called whenever an export starts or ends.
    cancelButton.setVisible(!docked || editor_.isPanelExportRunning());
    if (!buttonsInFooter)
        placeButtons(w, rows_.buttons);
}

int ExportPanel::formHeight(int width) { return rowsFor(width).height; }

// Places the output field and the browse button in the coordinates of whichever component holds
// them. At width 560 with a label of 114 the field spans 130 to 500 and the button 508 to 544.
void ExportPanel::placeOutput(int w, int y, int labelWidth)
{
    const int x = 16 + labelWidth;
    outputField.setBounds(x, y, std::max(w - 60 - x, 0), 26);
    browseButton.setBounds(w - 52, y, 36, 26);
}

// Places the buttons from the right edge leftwards, Export first, so a lack of room is felt by
// Cancel before the others. At width 300 there are 268 to share: Export takes 110, Queue 90, the
// gaps 16, and Cancel gets the remaining 52.
void ExportPanel::placeButtons(int w, int rowY)
{
    int remaining = std::max(0, w - 32);
    int right = 16 + remaining;
    const auto take = [&](pelorin::Component* c, int want) {
        const int width = std::min(want, remaining);
        right -= width;
        remaining -= width;
        // A null component just uses up its width as a gap.
        if (c != nullptr)
            c->setBounds(right, rowY, width, 30);
    };
    take(&exportButton, 110);
    take(nullptr, 8);
    take(&queueButton, 90);
    take(nullptr, 8);
    take(&cancelButton, 90);
}

// Reads the form into settings, or returns nothing after putting the reason on the status line.
// Exporting, queueing and saving a preset all depend on it.
std::optional<ExportSettings> ExportPanel::collectSettings()
{
    ExportSettings settings;
    settings.path = outputField.getText();
    settings.format = formatBox.getSelectedId() - 1;
    const int sizeIndex = frameSizeBox.indexOfItemId(frameSizeBox.getSelectedId());
    const auto& size = frameSizes.at(sizeIndex >= 0 && static_cast<std::size_t>(sizeIndex) < frameSizes.size()
                                         ? static_cast<std::size_t>(sizeIndex)
                                         : 0);
    settings.width = size.first;
    settings.height = size.second;
    // With nothing selected the index falls below 0 and the clamp turns it into "Auto"; the
    // loudness below becomes "Off" in the same way.
    settings.videoBitrate = kBitrates[static_cast<std::size_t>(
        std::clamp(bitrateBox.indexOfItemId(bitrateBox.getSelectedId()), 0, 5))];
    settings.audio = audioToggle.getToggleState();
    settings.useGpu = gpuToggle.getToggleState();
    const int captions = captionsBox.getSelectedId();
    settings.captions = captions == 2 ? 1 : captions == 3 ? 2 : 0;
    settings.lufs = kLoudness[static_cast<std::size_t>(
        std::clamp(loudnessBox.indexOfItemId(loudnessBox.getSelectedId()), 0, 4))];
    settings.gifFps = gifFps;

    const Sequence& s = editor_.sequence;
    // The whole sequence is the starting point, and the range choice narrows it. A region with one
    // point set keeps the sequence's start or end for the other, and a clip choice with no clips
    // left keeps the whole.
    settings.startFrame = 0;
    settings.endFrame = s.duration();
    if (rangeBox.getSelectedId() == 2) {
        if (s.in >= 0)
            settings.startFrame = s.in;
        if (s.out >= 0)
            settings.endFrame = s.out;
    } else if (rangeBox.getSelectedId() == 3) {
        if (const auto [start, end] = selectedClipsRange(); start < end) {
            settings.startFrame = start;
            settings.endFrame = end;
        }
    }
    // The end is exclusive, so equal frames mean nothing to export; an out point before the in
    // point is stopped here as well.
    if (settings.startFrame >= settings.endFrame) {
        status = tr("Nothing to export (the sequence is empty).");
        repaint();
        return std::nullopt;
    }
    // Before anything else is asked: a folder at the path must not be offered for replacing.
    if (const std::optional<std::string> error = outputPathError(settings.path)) {
        status = trFormat("Error: {}", *error);
        repaint();
        return std::nullopt;
    }
    return settings;
}

void ExportPanel::start()
{
    if (editor_.isPanelExportRunning())
        return;
    const std::optional<ExportSettings> settings = collectSettings();
    if (!settings)
        return;
    const pelorin::File output(settings->path);
    // A PNG sequence starts without the question below, even when something exists at its path.
    if (!output.exists() || settings->format == static_cast<std::int32_t>(ExportFormat::png_sequence)) {
        beginExport(*settings);
        return;
    }
    // The old file stays until the new one is complete; the user still agrees to lose it first.
    pelorin::Component::SafePointer self(this);
    // The answer comes after this method has returned. The settings are copied, so what is
    // exported is what the form showed at the click, and the panel may be gone or exporting by
    // then, hence the checks in the callback.
    pelorin::AlertWindow::showOkCancelBox(0, tr("Export"), trFormat("{} already exists. Replace it?", settings->path),
                                          tr("Replace"), tr("Cancel"), this, [self, settings = *settings](int result) {
                                              auto* panel = self.as<ExportPanel>();
                                              if (result == 1 && panel != nullptr && !panel->editor_.isPanelExportRunning())
                                                  panel->beginExport(settings);
                                          });
}

void ExportPanel::beginExport(const ExportSettings& settings)
{
    editor_.stop();
    // Set before the start because the editor can announce the export while startPanelExport is
    // still running, and panelExportChanged would ignore it. A refusal takes it back.
    awaitingExport_ = true;
    progress = 0.0;
    status = tr("Starting...");
    if (const std::string refusal = editor_.startPanelExport(settings); !refusal.empty()) {
        awaitingExport_ = false;
        status = trFormat("Error: {}", refusal);
        repaint();
        return;
    }
    // Asks for the actual state instead of assuming a running export, so the button stays usable
    // if it ended within the call.
    exportButton.setEnabled(!editor_.isPanelExportRunning());
    // Brings up the Cancel button, whose visibility is decided there.
    resized();
    repaint();
}

void ExportPanel::onExportProgress(double fraction, const std::string& text)
{
    progress = fraction;
    status = text;
    progressBar.repaint();
    repaint();
}

void ExportPanel::onExportDone(const std::string& error)
{
    exportButton.setEnabled(true);
    pelorin::Component::SafePointer self(this);
    // Run on a later turn of the message loop, after the editor has returned from the notification
    // that led here, since resized asks it whether an export is still running to hide Cancel. The
    // panel may be deleted before that turn.
    pelorin::MessageLoop::instance().callAsync([self] {
        if (auto* panel = self.as<ExportPanel>())
            panel->resized();
    });
    if (!error.empty()) {
        status = trFormat("Error: {}", error);
    } else {
        progress = 1.0;
        // The path comes from the export's own record, as the output field may have been edited
        // since the start. A failed export leaves the bar where it stopped.
        status = trFormat("Completed: {}", editor_.panelExport.settings.path);
        pelorin::File(editor_.panelExport.settings.path).reveal();
    }
    progressBar.repaint();
    repaint();
}

// Only asks the editor to stop. The flag stays set, so the end arrives through panelExportChanged
// and resets the form there.
void ExportPanel::cancelExport()
{
    if (editor_.isPanelExportRunning())
        editor_.cancelPanelExport();
}

// Adds the form's settings to the queue, which is possible while an export runs. A target the
// editor refuses is reported and not added.
void ExportPanel::queueExport()
{
    const std::optional<ExportSettings> settings = collectSettings();
    if (!settings)
        return;
    if (const std::string refusal = editor_.exportTargetRefusal(*settings); !refusal.empty()) {
        status = trFormat("Error: {}", refusal);
        repaint();
        return;
    }
    editor_.addExportJob(*settings, std::string());
    status = tr("Added to the export queue.");
    repaint();
}

void ExportPanel::browseOutput()
{
    const std::string extension = exportFormatExtension(formatBox.getSelectedId() - 1);
    const auto [folder, name] = splitPath(outputField.getText());
    const auto chosen = pelorin::native::showSaveFileDialog(tr("Export"), {{extension, {extension}}},
                                                            pelorin::File(folder), name);
    // Dismissing the dialog leaves the path as it was; a chosen path is taken as it is, without a
    // change of its extension.
    if (chosen)
        outputField.setText(chosen->getPath(), false);
}

void ExportPanel::updateOutputExtension()
{
    outputField.setText(withExtension(outputField.getText(), exportFormatExtension(formatBox.getSelectedId() - 1)), false);
}

void ExportPanel::applyPreset()
{
    // "(Custom)" is item 0 and gives -1 here, so choosing it leaves the form unchanged.
    const int index = presetBox.indexOfItemId(presetBox.getSelectedId()) - 1;
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size())
        return;
    const ExportPreset& p = presets[static_cast<std::size_t>(index)];
    // A format this system cannot write (no movie writer) keeps the current one rather than none.
    if (formatBox.indexOfItemId(p.format + 1) >= 0)
        formatBox.setSelectedId(p.format + 1, pelorin::dontSendNotification);

    // A width or height of 0 in a preset stands for the sequence's own, each taken separately.
    const std::pair<std::int32_t, std::int32_t> size {p.width > 0 ? p.width : editor_.sequence.width,
                                                      p.height > 0 ? p.height : editor_.sequence.height};
    const auto found = std::find(frameSizes.begin(), frameSizes.end(), size);
    if (found != frameSizes.end()) {
        frameSizeBox.setSelectedId(static_cast<int>(found - frameSizes.begin()) + 1, pelorin::dontSendNotification);
    } else {
        // A size not on offer is appended to the vector and the box together, so that id less one
        // remains its index: after six sizes it becomes id 7. Applying the preset again then finds
        // it.
        frameSizes.push_back(size);
        const int id = static_cast<int>(frameSizes.size());
        frameSizeBox.addItem(fmt::format("{} x {}", size.first, size.second), id);
        frameSizeBox.setSelectedId(id, pelorin::dontSendNotification);
    }

    // Bitrates are matched within 1 bit per second: 16e6 matches index 2 and selects id 3, while
    // 12e6 matches none and falls back to "Auto".
    int bitrateId = 1;
    for (int i = 5; i >= 1; --i)
        if (std::abs(p.bitrate - kBitrates[static_cast<std::size_t>(i)]) <= 1.0) {
            bitrateId = i + 1;
            break;
        }
    bitrateBox.setSelectedId(bitrateId, pelorin::dontSendNotification);
    audioToggle.setToggleState(p.audio, pelorin::dontSendNotification);
    if (captionsBox.isEnabled())
        captionsBox.setSelectedId(p.captions == 1 ? 2 : p.captions == 2 ? 3 : 1, pelorin::dontSendNotification);
    // Unlike the bitrate, a loudness that matches no item leaves the current choice in place.
    for (std::size_t i = 0; i < kLoudness.size(); ++i)
        if (std::abs(p.lufs - kLoudness[i]) <= 0.01) {
            loudnessBox.setSelectedId(static_cast<int>(i) + 1, pelorin::dontSendNotification);
            break;
        }
    // No control of the form shows this value; it is held here until collectSettings passes it on.
    gifFps = p.gifFps;
    // The format was selected silently, so its change handler has not run and the extension has to
    // be brought in line here.
    updateOutputExtension();
}

void ExportPanel::savePresetDialog()
{
    auto* alert = new pelorin::AlertWindow(tr("Save Preset"), tr("Preset name:"), 0, this);
    alert->addTextEditor("name", tr("My Preset"), std::string(), false);
    alert->addButton(tr("Save"), 1, pelorin::KeyPress(pelorin::KeyPress::returnKey));
    alert->addButton(tr("Cancel"), 0, pelorin::KeyPress(pelorin::KeyPress::escapeKey));
    pelorin::Component::SafePointer self(this);
    // Cancel or an empty name saves nothing, and the panel may have been deleted while the dialog
    // was open.
    alert->show([alert, self](int result) {
        const std::string name = alert->getTextEditorContents("name");
        if (auto* panel = self.as<ExportPanel>(); result == 1 && !name.empty() && panel != nullptr)
            panel->savePreset(name);
    });
}

void ExportPanel::savePreset(const std::string& name)
{
    // The checks of an export apply to a preset too: an empty range or an unusable path stops the
    // saving, with the reason on the status line.
    const std::optional<ExportSettings> settings = collectSettings();
    if (!settings)
        return;
    const pelorin::File file = exportPresetsPath();
    std::optional<std::vector<ExportPreset>> user = readUserExportPresets(file);
    if (!user) {
        // Rewriting a file we could not read would keep only the new preset of all the user's.
        showMessage(this, tr("Save Preset"), trFormat("Could not read {}: nothing was saved.", file.getPath()));
        return;
    }
    // A preset of the same name is replaced, and the new one goes to the end of the list.
    std::erase_if(*user, [&](const ExportPreset& p) { return p.name == name; });
    user->push_back(ExportPreset::fromSettings(*settings, name, editor_.sequence.width, editor_.sequence.height));
    if (!saveExportPresets(*user, file))
        showMessage(this, tr("Save Preset"), trFormat("Could not save the preset to {}", file.getPath()));
    refreshPresets();
}

ExportDock::ExportDock(Editor& editor) : panel(editor)
{
    setOpaque(true);
    // Both flags change the rows and the height that the panel computes, so they are set before
    // the dock's first layout.
    panel.docked = true;
    panel.buttonsInFooter = true;
    viewport.setViewedComponent(&panel, false);
    viewport.setScrollBarsShown(true, false, false, false);
    addAndMakeVisible(viewport);
    // Out of the scrolled form: where the movie goes and the primary buttons are always in view, whole.
    addAndMakeVisible(panel.outputField);
    addAndMakeVisible(panel.browseButton);
    addAndMakeVisible(panel.exportButton);
    addAndMakeVisible(panel.queueButton);
    // Added without being shown: the panel's resized switches it on when an export starts.
    addChildComponent(panel.cancelButton);
}

// Detaches the panel while both members still exist; after this body one of them is destroyed
// before the other.
ExportDock::~ExportDock() { viewport.setViewedComponent(nullptr, false); }

void ExportDock::paint(pelorin::Graphics& g)
{
    g.fillAll(kBackground);
    g.setFont(pelorin::Font(12.0f, false));
    g.setColour(kText);
    // Follows the field's position, which placeOutput sets in resized, so label and field stay on
    // one line.
    g.drawText(tr("Output"), pelorin::Rectangle<float>(16.0f, static_cast<float>(panel.outputField.getY()), static_cast<float>(outputLabelWidth_), 26.0f),
               kLeftMiddle, false);
}

void ExportDock::resized()
{
    const int footer = footerHeight + outputRowHeight;
    const int viewHeight = std::max(getHeight() - footer, 0);
    viewport.setBounds(0, 0, getWidth(), viewHeight);
    const int height = panel.formHeight(panel.getWidth());
    // Leaves 12 for the scroll bar when the form is taller than the view. Below the minimum width
    // the form stops shrinking.
    const int width = std::max(minimumFormWidth, getWidth() - (viewHeight < height ? 12 : 0));
    panel.setBounds(panel.getX(), panel.getY(), width, height);
    // The height is asked again for the final width, since losing those 12 can move the labels
    // above the boxes or stack the toggles and so make the form taller.
    panel.setBounds(panel.getX(), panel.getY(), width, panel.formHeight(width));
    // Lays the form out even when its size is the same as before, for instance after a change in
    // its texts.
    panel.resized();
    // The label as wide as its text, measured here rather than at every paint.
    outputLabelWidth_ = static_cast<int>(std::ceil(pelorin::Font(12.0f, false).getStringWidth(tr("Output")))) + 4;
    // The label starts at 16 and is followed by a gap of 8: a text 40 wide makes the label 44 and
    // puts the field at 68.
    panel.placeOutput(getWidth(), viewHeight + 8, outputLabelWidth_ + 8);
    // The buttons are 30 high and sit 4 above the middle of the footer. Cancel gets its place even
    // while hidden, so the panel can show it without a new layout of the dock.
    panel.placeButtons(getWidth(), viewHeight + outputRowHeight + (footerHeight - 30) / 2 - 4);
}

std::unique_ptr<pelorin::Component> makeExportDock(Editor& editor) { return std::make_unique<ExportDock>(editor); }

} // namespace lirvo
