/*
 * Turns the editor's sequences, media, subclips and bins into one flat list of rows, places them
 * as a table or as tiles, and paints them. Painting and the pointer handlers build that list anew
 * through buildRows instead of keeping it, so a change in the data needs no more than a repaint,
 * and a row index means something only for the list it came from. ProjectPanelLayout turns the
 * panel's size, view mode and scroll offset into rectangles, and painting and hit tests share them
 * so that they agree. The pointer handlers leave their result in scrollOffset, hoverItem and
 * hoverFraction, which the next paint reads.
 */
#include "ui/project/ProjectPanel.h"

#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "model/records/Timecode.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/widgets/AlertWindow.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/project/ImportReport.h"
#include "ui/widgets/DragImage.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace lirvo {

using pelorin::Colour;
using pelorin::Graphics;
using pelorin::Justification;
using pelorin::PopupMenu;
using pelorin::Rectangle;
using Layout = ProjectPanelLayout;

namespace {

constexpr std::uint32_t background = 0xff1e1e1e, textColour = 0xffc8c8c8, brightText = 0xfff0f0f0,
                        dimText = 0xff8a8a8a, selectedRow = 0xff2d4a6e, accent = 0xff2d8ceb, offlineText = 0xffff5a50;
constexpr std::uint32_t sequenceColour = 0xff4aa36b, audioColour = 0xff3a9a72, imageColour = 0xffb58fd8,
                        videoColour = 0xff9285d6;

Rectangle<float> box(int x, int y, int w, int h) { return {float(x), float(y), float(w), float(h)}; }

constexpr int leftMiddle = Justification::left | Justification::centredVertically;
constexpr int rightMiddle = Justification::right | Justification::centredVertically;

void drawText(Graphics& g, const std::string& text, int x, int y, int w, int h, int justification, bool ellipsis = false)
{
    g.drawText(text, box(x, y, w, h), justification, ellipsis);
}

std::string fpsText(double fps) { return fmt::format("{:.3g}", fps); }

} // namespace

// The font has to be the one paint sets before it draws the count, as paint compares the count's
// width with the room derived from this one.
int ProjectPanel::countRoom()
{
    // Room for a four-digit count in the panel's language: the field does not move as items come and go.
    return int(std::ceil(pelorin::Font(11.0f, false).getStringWidth(trFormat("{} items", 8888))));
}

void styleSearchField(pelorin::TextEditor& field, const std::string& placeholder)
{
    using Ids = pelorin::TextEditor::ColourIds;
    field.setFont(pelorin::Font(12.0f, false));
    field.setColour(Ids::background, Colour(0xff151515u));
    field.setColour(Ids::text, Colour(textColour));
    field.setColour(Ids::outline, Colour(0xff333333u));
    field.setColour(Ids::focusedOutline, Colour(accent));
    field.setTextToShowWhenEmpty(placeholder, Colour(dimText));
    // The left indent of 24 keeps the text clear of the magnifier, which paintOverChildren draws
    // from 4 to 18 pixels into the field.
    field.setIndents(24, 4);
    field.repaint();
}

// ---------------------------------------------------------------------------------------------------------
// Layout

Rectangle<int> ProjectPanelLayout::searchField(int w, int h, int countWidth)
{
    // A panel lower than the top strip shrinks the strip, and the field's height with it, down to
    // 0.
    const int strip = std::min(h, topStrip);
    const int whole = std::min(std::max(w - 12, 0), 240);
    // What is left after the margin of 6, a gap of 8, the count and a margin of 8. With w = 300
    // and a count of 60 that is 218; countBox then starts at 6 + 218 + 8 = 232 and gets exactly
    // 60.
    const int beside = countWidth > 0 ? w - 6 - 8 - countWidth - 8 : whole;
    // The lower bound is min(whole, 80) because std::clamp needs its bounds in order: at w = 50
    // `whole` is 38, and a plain 80 would lie above it.
    return {6, 5, std::clamp(beside, std::min(whole, 80), whole), std::max(strip - 10, 0)};
}

// Derived from searchField, so the two cannot overlap. The box may come out narrower than
// countWidth once the field holds on to its 80: w = 120 with a count of 60 leaves 18 pixels, and
// paint then drops the count.
Rectangle<int> ProjectPanelLayout::countBox(int w, int h, int countWidth)
{
    const Rectangle<int> field = searchField(w, h, countWidth);
    const int left = field.getRight() + 8;
    return {left, 0, std::max(w - 8 - left, 0), std::min(h, topStrip)};
}

Rectangle<int> ProjectPanelLayout::button(int index, int w, int h)
{
    // The bottom strip gets what the top strip leaves, at most its full 30: a height of 50 gives
    // it 16, and a height of 34 or less gives it nothing.
    const int strip = std::min(h - std::min(h, topStrip), bottomStrip);
    const Rectangle<int> inner {4, h - strip + 3, std::max(w - 8, 0), std::max(strip - 6, 0)};
    // Left end: list, icon; right end: clear, new item, import.
    int left = inner.x, right = inner.x + inner.width;
    Rectangle<int> result;
    const auto takeLeft = [&] {
        const int width = std::min(26, right - left);
        result = {left, inner.y, width, inner.height};
        left += width;
    };
    const auto takeRight = [&] {
        const int width = std::min(26, right - left);
        right -= width;
        result = {right, inner.y, width, inner.height};
    };
    // Replays the placing from the start until the wanted button comes up, since each place
    // depends on those taken before it. At w = 300 the inner strip runs from 4 to 296: list at 4,
    // icon at 30, clear at 270, new item at 244, import at 218. Each takes at most the room still
    // free, so in a narrow panel they shrink instead of overlapping, import first.
    const int order[] = {0, 1, 4, 3, 2};
    for (const int which : order) {
        which < 2 ? takeLeft() : takeRight();
        if (which == index)
            return result;
    }
    // An index outside 0 to 4 gets an empty rectangle.
    return {};
}

Rectangle<int> ProjectPanelLayout::item(int index, int viewMode, int w, int scrollOffset)
{
    if (viewMode == 0)
        return {0, topStrip + header + rowHeight * index - scrollOffset, w, rowHeight};
    const int cols = columns(w);
    return {tileWidth * (index % cols), topStrip + tileHeight * (index / cols) - scrollOffset, tileWidth, tileHeight};
}

int ProjectPanelLayout::contentHeight(int rows, int viewMode, int w)
{
    if (viewMode == 0)
        return rowHeight * rows;
    const int cols = columns(w);
    // Rounds up so that a partly filled last line counts in full: 7 tiles in 3 columns make (7 +
    // 2) / 3 = 3 lines, 360 pixels.
    return tileHeight * ((rows + cols - 1) / cols);
}

std::optional<double> ProjectPanelLayout::hoverFraction(pelorin::Point<int> p, Rectangle<int> tile)
{
    // The same box paintTile draws the picture in; a change to one has to be made in the other, or
    // the scrub line leaves the pointer.
    const Rectangle<int> thumb {tile.x + 6, tile.y + 4, 138, 82};
    if (p.x < thumb.x || p.x >= thumb.x + thumb.width || p.y < thumb.y || p.y >= thumb.y + thumb.height)
        return std::nullopt;
    const double f = double(p.x - thumb.x) / 138.0;
    // Rounded to the nearest step: 50 pixels in is 0.362, which times 24 is 8.7, so step 9 and
    // 0.375. The steps let mouseMove skip the repaint for small moves and keep the different
    // thumbnail times per item to 25 at most.
    const double stepped = f > 1.0 ? 1.0 : std::floor(std::max(f, 0.0) * 24.0 + 0.5) / 24.0;
    // The last step would be 1.0, the very end of the item; the cap keeps the time asked for just
    // before it.
    return std::min(stepped, 0.98);
}

// ---------------------------------------------------------------------------------------------------------
// Construction

ProjectPanel::ProjectPanel(Editor& e)
    : editor(e),
      searchField({}, 0),
      listViewButton(theme::listView, tr("List View"), [this] { setViewMode(0); }),
      iconViewButton(theme::gridView, tr("Icon View"), [this] { setViewMode(1); }),
      importButton(theme::importItem, tr("Import... (Ctrl+I)"), [this] { importMediaDialog(); }),
      newItemButton(theme::plus, tr("New Item"), [this] { showNewItemMenu(); }),
      clearButton(theme::trash, tr("Clear (Delete)"), [this] { clearSelected(); })
{
    // paint begins by filling the whole area, which is what allows the panel to be declared
    // opaque.
    setOpaque(true);
    styleSearchField(searchField, tr("Search"));
    // A repaint is enough to apply the search, because buildRows reads the field's text each time.
    searchField.onTextChanged = [this] { repaint(); };
    addAndMakeVisible(searchField);
    for (IconButton* b : {&listViewButton, &iconViewButton, &importButton, &newItemButton, &clearButton})
        addAndMakeVisible(*b);
    // Matches viewMode's initial 0; setViewMode keeps the two in step from here on.
    listViewButton.active = true;
    showMenu = [](const PopupMenu& menu, const PopupMenu::Options& options) { menu.showMenuAsync(options, {}); };
    editor.addListener(this);
}

// The editor holds this panel as a listener from the constructor on, so it must outlive the panel
// and be told before the panel goes.
ProjectPanel::~ProjectPanel() { editor.removeListener(this); }

void ProjectPanel::setViewMode(int mode)
{
    // Any mode other than 1 becomes the list view, so viewMode holds 0 or 1 and nothing else.
    viewMode = static_cast<std::uint8_t>(mode == 1 ? 1 : 0);
    listViewButton.active = viewMode == 0;
    iconViewButton.active = viewMode == 1;
    listViewButton.repaint();
    iconViewButton.repaint();
    repaint();
}

void ProjectPanel::resized()
{
    searchField.setBounds(Layout::searchField(getWidth(), getHeight(), countRoom()));
    // The order is the index that ProjectPanelLayout::button expects, not the order on screen.
    IconButton* buttons[] = {&listViewButton, &iconViewButton, &importButton, &newItemButton, &clearButton};
    for (int i = 0; i < 5; ++i)
        buttons[i]->setBounds(Layout::button(i, getWidth(), getHeight()));
}

// ---------------------------------------------------------------------------------------------------------
// Rows

std::vector<ProjectRow> ProjectPanel::buildRows() const
{
    // The rows are first put in order as references to their sources, then each is made once: sequence
    // and media records are moved into place, subclip rows copied from their media beforehand.
    std::vector<ProjectRow> sources;
    const std::vector<SequenceInfo> sequences = editor.listSequences();
    // The list is this call's own, so `take` can move the records out of it further down without
    // touching the pool.
    std::vector<MediaItem> media = editor.mediaPool.list();
    sources.reserve(sequences.size() + editor.subclips.size());
    for (const SequenceInfo& s : sequences) {
        ProjectRow row;
        // Negated so that sequence ids stay apart from media and subclip ids in bins, labels and
        // selection; code elsewhere in the panel tells a sequence by id < 0.
        row.id = -s.id;
        // The mark becomes part of the name here, so a search can match it, and paintRow
        // recognises it by the same translated text when it has to cut it off.
        row.name = s.active ? s.name + tr("  (open)") : s.name;
        row.width = s.width;
        row.height = s.height;
        row.fps = s.fps;
        // From frames to seconds, the unit of the other rows: 250 frames at 25 fps are 10.0. A
        // sequence without a rate gets 0 rather than a division by zero.
        row.duration = s.fps > 0.0 ? double(s.duration) / s.fps : 0.0;
        row.codec = s.multicam ? "multicam" : "sequence";
        sources.push_back(std::move(row));
    }
    // Subclips grouped by their media once, in the editor's order.
    std::unordered_map<std::int32_t, std::vector<const Subclip*>> subclipsOf;
    // The pointers lead into editor.subclips, which must not change while this function runs. A
    // subclip whose media is not in the pool's list gets no row.
    for (const Subclip& s : editor.subclips)
        subclipsOf[s.mediaId].push_back(&s);

    // An entry of the working list: below `media.size()` a media record, else an index into `sources`.
    struct Entry {
        std::int32_t id;
        // With 3 media records, source 1 is media[1] and source 5 is sources[5 - 3], the third
        // made-up row.
        std::size_t source;
        // Stays null for a made-up row until `sources` has stopped growing, as a push_back may
        // move its elements elsewhere.
        const std::string* name;
    };
    const std::size_t inSources = media.size();
    std::vector<Entry> working;
    working.reserve(sequences.size() + media.size() + editor.subclips.size());
    // Here sources[i] still belongs to sequences[i], since the subclip rows are appended after
    // this loop.
    for (std::size_t i = 0; i < sequences.size(); ++i)
        working.push_back({sources[i].id, inSources + i, nullptr});
    for (std::size_t m = 0; m < media.size(); ++m) {
        working.push_back({media[m].id, m, &media[m].name});
        const auto found = subclipsOf.find(media[m].id);
        if (found == subclipsOf.end())
            continue;
        for (const Subclip* s : found->second) {
            ProjectRow sub;
            // Assigns just the MediaItem part, leaving isBin and depth at their defaults. It has
            // to be a copy: the media's own row still needs the record, and several subclips may
            // share it.
            static_cast<MediaItem&>(sub) = media[m];
            sub.id = s->id;
            sub.name = s->name;
            sub.duration = s->out - s->in;
            sub.codec = "subclip";
            sub.proxy.clear();
            // sources.size() is the slot the push_back on the next line fills, so the two lines
            // must keep this order.
            working.push_back({sub.id, inSources + sources.size(), nullptr});
            sources.push_back(std::move(sub));
        }
    }
    for (Entry& e : working)
        if (e.name == nullptr)
            e.name = &sources[e.source - inSources].name;

    std::vector<ProjectRow> rows;
    // Moves the record out, so an entry may be taken once only, and its name must not be read
    // afterwards: for a media row `name` points into the very record moved here.
    const auto take = [&](const Entry& e, std::int32_t depth) {
        if (e.source < inSources) {
            rows.emplace_back();
            static_cast<MediaItem&>(rows.back()) = std::move(media[e.source]);
        } else {
            rows.push_back(std::move(sources[e.source - inSources]));
        }
        rows.back().depth = depth;
    };

    // Both sides go through foldForSearch, so they compare in the same form. With a search the
    // result is flat: no bin headers, no indent, and matches inside collapsed bins show up too.
    const std::string search = pelorin::foldForSearch(searchField.getText());
    if (!search.empty()) {
        for (const Entry& e : working)
            if (pelorin::foldForSearch(*e.name).find(search) != std::string::npos)
                take(e, 0);
        return rows;
    }

    // Each item's bin once; a bin the project does not list (a damaged file) leaves its items unbinned. A
    // name listed twice shows its members under its first row only.
    std::unordered_map<std::string_view, std::size_t> binIndex;
    for (std::size_t b = 0; b < editor.bins.size(); ++b)
        binIndex.emplace(editor.bins[b], b);
    std::vector<std::vector<std::size_t>> members(editor.bins.size());
    std::vector<std::size_t> unbinned;
    unbinned.reserve(working.size());
    // Indices are handed out in working order, so each bin, and the unbinned rest, keeps sequences
    // first and then every media item followed by its subclips. An item missing from binItems
    // counts as unbinned.
    for (std::size_t i = 0; i < working.size(); ++i) {
        const auto bin = editor.binItems.find(working[i].id);
        const auto index = bin != editor.binItems.end() ? binIndex.find(bin->second) : binIndex.end();
        if (index != binIndex.end())
            members[index->second].push_back(i);
        else
            unbinned.push_back(i);
    }
    rows.reserve(working.size() + editor.bins.size());
    for (std::size_t b = 0; b < editor.bins.size(); ++b) {
        const std::string& name = editor.bins[b];
        ProjectRow bin;
        bin.isBin = true;
        bin.name = name;
        rows.push_back(std::move(bin));
        // A collapsed bin keeps its header, while its items get no row and so take no index,
        // height or place in the count.
        if (collapsedBins.count(name) != 0)
            continue;
        for (const std::size_t i : members[b])
            take(working[i], 1);
    }
    for (const std::size_t i : unbinned)
        take(working[i], 0);
    return rows;
}

int ProjectPanel::rowAt(pelorin::Point<int> p) const { return rowAt(buildRows(), p); }

// Returns -1 where no row lies. The far edges are exclusive, so neighbours never both match:
// unscrolled, y = 81 is list row 0 and y = 82 is row 1.
int ProjectPanel::rowAt(const std::vector<ProjectRow>& rows, pelorin::Point<int> p) const
{
    for (int i = 0; i < int(rows.size()); ++i) {
        const Rectangle<int> r = Layout::item(i, viewMode, getWidth(), scrollOffset);
        if (viewMode == 0 && (p.x < 0 || p.x >= getWidth()))
            return -1;
        if (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------------
// Scrolling and hover

void ProjectPanel::mouseWheelMove(const pelorin::MouseEvent&, const pelorin::MouseWheelDetails& wheel)
{
    const int rows = static_cast<int>(buildRows().size());
    const int content = Layout::contentHeight(rows, viewMode, getWidth());
    const int view = Layout::viewHeight(getHeight(), viewMode);
    // A positive deltaY scrolls towards the top. A notched wheel moves twice as far per unit as a
    // smooth one: a delta of 0.5 is 60 pixels against 30.
    const int step = static_cast<int>(wheel.deltaY * (wheel.isSmooth ? 60.0f : 120.0f));
    // Content lower than the view pins the offset to 0. Twenty list rows are 520 pixels; a panel
    // 300 high shows 214 of them, so the offset ends at 306.
    scrollOffset = std::clamp(scrollOffset - step, 0, std::max(content - view, 0));
    repaint();
}

void ProjectPanel::mouseMove(const pelorin::MouseEvent& e)
{
    // Id 0 stands for no hover. It is also the id of bin rows, which is harmless because paintTile
    // deals with bins before it looks at hoverItem.
    std::int32_t id = 0;
    double fraction = 0.0;
    if (viewMode == 1) {
        const std::vector<ProjectRow> rows = buildRows();
        const pelorin::Point<int> p {e.x, e.y};
        if (const int index = rowAt(rows, p); index >= 0) {
            const ProjectRow& row = rows[std::size_t(index)];
            const auto f = Layout::hoverFraction(p, Layout::item(index, 1, getWidth(), scrollOffset));
            // Only media and subclips with a picture can be scrubbed; sequences have negative ids
            // and drop out here.
            if (!row.isBin && row.id > 0 && row.hasVideo && f) {
                id = row.id;
                fraction = *f;
            }
        }
    }
    // Comparing the doubles exactly works because hoverFraction returns stepped values, equal for
    // equal steps.
    if (id == hoverItem && fraction == hoverFraction)
        return;
    hoverItem = id;
    hoverFraction = fraction;
    repaint();
}

void ProjectPanel::mouseExit(const pelorin::MouseEvent&)
{
    if (hoverItem == 0)
        return;
    hoverItem = 0;
    repaint();
}

// ---------------------------------------------------------------------------------------------------------
// Painting

namespace {

struct ItemLook {
    Colour colour;
    theme::Icon icon;
};

// Sequences are told by their id before the kind is looked at, since buildRows leaves the kind of
// their made-up record at its default. A label replaces the colour but not the icon, so the type
// stays visible.
ItemLook lookOf(const Editor& editor, const ProjectRow& row)
{
    ItemLook look {Colour(videoColour), theme::film};
    if (row.id < 0)
        look = {Colour(sequenceColour), theme::gridView};
    else if (row.kind == MediaItem::audio)
        look = {Colour(audioColour), theme::vizezivevIzizo};
    else if (row.kind == MediaItem::image)
        look = {Colour(imageColour), theme::image};
    if (const std::int32_t label = editor.labelOf(row.id); label != 0)
        look.colour = Colour(labelColour(label));
    return look;
}

// Thumbnails and interpreted rates are kept under the media's id, so a subclip is traced back to
// its media. Any other id, and that of a subclip not found, comes back unchanged.
std::int32_t pictureMediaId(const Editor& editor, std::int32_t id)
{
    if (const Subclip* s = isSubclipId(id) ? editor.findSubclip(id) : nullptr)
        return s->mediaId;
    return id;
}

std::string durationText(const Editor& editor, const ProjectRow& row)
{
    if (row.kind == MediaItem::image && row.id > 0)
        return "--";
    // An item without a rate of its own, such as plain audio, is counted in the open sequence's
    // frames.
    const double rate = row.fps > 0.0 ? row.fps : editor.sequence.fps;
    // The small addition stops rounding noise from costing a frame: a product of 249.9999999 is
    // still shown as 250 frames.
    return formatTimecode(static_cast<std::int64_t>(std::floor(row.duration * rate + 0.000001)), rate);
}

} // namespace

ProjectPanelLayout::ListColumns ProjectPanelLayout::listColumns(int width)
{
    const pelorin::Font heading(11.0f, false);
    const auto measured = [&heading](std::string_view title, std::string_view usual) {
        // A column takes the wider of its translated heading and its usual content, plus 10 pixels
        // of gap.
        return static_cast<int>(std::ceil(std::max(heading.getStringWidth(tr(title)), heading.getStringWidth(usual)))) + 10;
    };
    const int fps = measured("Frame Rate", "29.97 fps *");
    const int duration = measured("Media Duration", "00:00:00:00");
    int info = measured("Video Info", "1920 x 1080");
    // Room for a name such as "Sequence 01" beside the icon.
    constexpr int leastName = 40 + 72;
    // A panel wider than the usual gives Video Info part of its room, for the longer ones ("3840 x 2160
    // 10-bit HLG"); up to that the names have it.
    info += std::clamp((width - 500) / 2, 0, 80);
    ListColumns c;
    c.showsInfo = width >= leastName + fps + duration + info;
    if (!c.showsInfo)
        info = 0;
    // Places run from the right edge leftwards. Suppose the three need 80, 100 and 90: all fit
    // from 112 + 270 = 382 on. At 350 Video Info goes, and Media Duration starts at 250 and Frame
    // Rate at 170. At 250 `right` stays at 292, so the columns run past the panel's edge instead
    // of squeezing the name.
    c.right = std::max(width, leastName + fps + duration + info);
    c.info = c.right - info;
    c.duration = c.info - duration;
    c.fps = c.duration - fps;
    return c;
}

void ProjectPanel::paint(Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll(Colour(background));
    const std::vector<ProjectRow> rows = buildRows();

    g.setFont(pelorin::Font(11.0f, false));
    g.setColour(Colour(dimText));
    // Drawn whole beside the field or not at all: a count cut to "3 it..." or under the field tells nothing.
    const std::string count = rows.size() == 1 ? tr("1 item") : trFormat("{} items", rows.size());
    const Rectangle<int> countArea = Layout::countBox(w, h, countRoom());
    if (g.getCurrentFont().getStringWidth(count) <= float(countArea.width))
        drawText(g, count, countArea.x, countArea.y, countArea.width, countArea.height, rightMiddle);
    const Layout::ListColumns c = viewMode == 0 ? Layout::listColumns(w) : Layout::ListColumns {};

    if (viewMode == 0) {
        g.setColour(Colour(0xff252525u));
        // The band from 34 to 56 is topStrip and header written out; it has to end where
        // itemTop(0) puts the first row.
        g.fillRect(Rectangle<int> {0, 34, w, 22});
        g.setColour(Colour(dimText));
        drawText(g, tr("Name"), 28, 34, c.fps - 28, 22, leftMiddle);
        drawText(g, tr("Frame Rate"), c.fps, 34, c.duration - c.fps, 22, leftMiddle);
        drawText(g, tr("Media Duration"), c.duration, 34, c.info - c.duration, 22, leftMiddle);
        if (c.showsInfo)
            drawText(g, tr("Video Info"), c.info, 34, c.right - c.info, 22, leftMiddle);
    }

    const int top = Layout::itemTop(viewMode);
    const int viewH = Layout::viewHeight(h, viewMode);
    g.saveState();
    // Rows scrolled partly out of view would otherwise paint over the header above and the button
    // strip below. The clip lasts until restoreState at the end.
    g.reduceClipRegion(Rectangle<int> {0, top, w, viewH});
    // 31 is the least height that leaves viewHeight one pixel after the bottom strip's 30.
    if (w > 0 && h - top >= 31) {
        for (int i = 0; i < int(rows.size()); ++i) {
            const Rectangle<int> r = Layout::item(i, viewMode, w, scrollOffset);
            // Skipping what lies outside the view also means paintTile asks the pool for
            // thumbnails of visible tiles only.
            if (r.x >= w || r.x + r.width <= 0 || r.y >= top + viewH || r.y + r.height <= top)
                continue;
            if (viewMode == 0)
                paintRow(g, rows[std::size_t(i)], i, r, c);
            else
                paintTile(g, rows[std::size_t(i)], r);
        }
    }
    if (rows.empty()) {
        g.setFont(pelorin::Font(12.0f, false));
        g.setColour(Colour(dimText));
        // One line per break, centred as a block.
        const std::string text = tr("Drop files here to import media\nor double-click (Ctrl+I)");
        std::vector<std::string> lines;
        // Splits at each line break and always yields at least one line, so a translation may use
        // more or fewer breaks than the English text.
        for (std::size_t start = 0;;) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        constexpr int lineHeight = 16;
        // Two lines take 32 pixels: with the list starting at 56 and 214 high, the first is drawn
        // at 56 + 91 = 147.
        const int first = top + (viewH - lineHeight * int(lines.size())) / 2;
        for (std::size_t i = 0; i < lines.size(); ++i)
            drawText(g, lines[i], 0, first + lineHeight * int(i), w, lineHeight, Justification::centred);
    }
    if (fileDragOver) {
        g.setColour(Colour(accent));
        g.drawRect(box(1, top + 1, w - 2, viewH - 2), 2.0f);
    }
    g.restoreState();
}

void ProjectPanel::paintRow(Graphics& g, const ProjectRow& row, int index, Rectangle<int> r,
                            const ProjectPanelLayout::ListColumns& c) const
{
    const int x = r.x, y = r.y, w = getWidth();
    if (row.isBin) {
        const bool collapsed = collapsedBins.count(row.name) != 0;
        // Selection wins over the drop highlight, so a selected bin does not change colour while
        // something is dragged over it.
        g.setColour(Colour(row.name == selectedBin ? selectedRow : index == dropTargetRow ? 0xff35506eu : 0xff232323u));
        g.fillRect(r);
        drawIcon(g, collapsed ? theme::triangleRight : theme::triangleDown, box(x + 4, y + 7, 12, 12), Colour(dimText));
        drawIcon(g, theme::folder, box(x + 18, y + 4, 18, 18), Colour(dimText));
        // Counted from the editor's assignments rather than from the rows, so the number is the
        // same whether the bin is open or collapsed.
        const auto count = std::count_if(editor.binItems.begin(), editor.binItems.end(),
                                         [&row](const auto& entry) { return entry.second == row.name; });
        g.setFont(pelorin::Font(12.0f, true));
        g.setColour(Colour(textColour));
        drawText(g, fmt::format("{}   ({})", row.name, count), x + 40, y, w - 44, r.height, leftMiddle, true);
        return;
    }
    // selectedId is the single primary item and `selection` the Ctrl selection; being in either
    // lights the row.
    const bool selected = row.id == selectedId || selection.count(row.id) != 0;
    g.setColour(Colour(selected ? selectedRow : index % 2 == 0 ? 0xff202020u : 0xff1c1c1cu));
    g.fillRect(r);
    const ItemLook look = lookOf(editor, row);
    g.setColour(look.colour);
    g.fillRect(Rectangle<int> {x + 4, y + 7, 10, 12});
    const int indent = 18 * row.depth;
    drawIcon(g, look.icon, box(x + 18 + indent, y + 4, 18, 18), Colour(textColour));

    const pelorin::Font nameFont(12.0f, false), kindFont(10.0f, false);
    g.setFont(nameFont);
    g.setColour(Colour(row.offline ? offlineText : selected ? brightText : textColour));
    std::string name = row.offline ? row.name + tr("  (Offline)") : row.name;
    // The name ends 6 pixels before the Frame Rate column. With that column at 170, an item inside
    // a bin has from 58 to 164, 106 pixels.
    const int nameX = x + 40 + indent, nameEnd = x + c.fps - 6;
    // The open sequence's mark goes before its name does.
    const std::string open = tr("  (open)");
    // Limited to sequences so that a media file that happens to be named this way keeps its full
    // name. The ends_with test also guarantees that the subtraction cannot go below zero.
    if (row.id < 0 && name.ends_with(open) && nameFont.getStringWidth(name) > float(nameEnd - nameX))
        name.resize(name.size() - open.size());
    // The kind label sits at the end of the Name column only where the name has room beside it: the name
    // comes first, and the icon tells the kind too.
    const std::string kind = row.id < 0 ? (row.codec == "multicam" ? tr("Multi-Camera") : tr("Sequence"))
                             : isSubclipId(row.id) ? tr("Subclip")
                                                   : std::string();
    const int kindWidth = kind.empty() ? 0 : static_cast<int>(std::ceil(kindFont.getStringWidth(kind)));
    const bool kindShown = !kind.empty() && nameFont.getStringWidth(name) + 12.0f + float(kindWidth) <= float(nameEnd - nameX);
    drawText(g, name, nameX, y, std::max(nameEnd - nameX - (kindShown ? kindWidth + 12 : 0), 0), r.height, leftMiddle, true);

    g.setColour(Colour(dimText));
    if (kindShown) {
        g.setFont(kindFont);
        drawText(g, kind, nameEnd - kindWidth, y, kindWidth, r.height, rightMiddle);
    }
    g.setFont(pelorin::Font(11.0f, false));
    // A subclip shows the override of its media. The asterisk marks a rate set by the user; an
    // override of 0 or less falls back to the record's own rate, and without that the cell stays
    // empty.
    const std::optional<double> override = row.id > 0 ? editor.interpretedFps(pictureMediaId(editor, row.id))
                                                      : std::nullopt;
    const int fpsWidth = c.duration - c.fps;
    if (override && *override > 0.0)
        drawText(g, fpsText(*override) + " fps *", x + c.fps, y, fpsWidth, r.height, leftMiddle);
    else if (row.fps > 0.0)
        drawText(g, fpsText(row.fps) + " fps", x + c.fps, y, fpsWidth, r.height, leftMiddle);
    drawText(g, durationText(editor, row), x + c.duration, y, c.info - c.duration, r.height, leftMiddle);
    if (!c.showsInfo)
        return;
    std::string info;
    // No width means no picture, so the cell says Audio or stays empty. Otherwise the parts add up
    // from left to right, as in "3840 x 2160 10-bit HLG +Proxy", with a depth of 8 bits or less
    // left unsaid.
    if (row.width < 1) {
        info = row.hasAudio ? tr("Audio") : std::string();
    } else {
        info = fmt::format("{} x {}", row.width, row.height);
        if (row.bitDepth > 8)
            info += fmt::format(" {}-bit", row.bitDepth);
        if (!row.transfer.empty())
            info += " " + row.transfer;
        if (row.id > 0 && !isSubclipId(row.id) && editor.mediaPool.isDecodingAudio(row.id))
            info += tr(" (audio...)");
        if (!row.proxy.empty())
            info += " +Proxy";
    }
    drawText(g, info, x + c.info, y, c.right - c.info, r.height, leftMiddle, true);
}

void ProjectPanel::paintTile(Graphics& g, const ProjectRow& row, Rectangle<int> r) const
{
    const int x = r.x, y = r.y;
    if (row.isBin) {
        g.setColour(Colour(row.name == selectedBin ? selectedRow : 0xff232323u));
        g.fillRect(r);
        drawIcon(g, theme::folder, box(x + 30, y + 24, 90, 72), Colour(dimText));
        g.setFont(pelorin::Font(11.0f, false));
        g.setColour(Colour(textColour));
        drawText(g, row.name, x, y + 98, 150, 22, Justification::centred, true);
        return;
    }
    const bool selected = row.id == selectedId || selection.count(row.id) != 0;
    g.setColour(Colour(selected ? selectedRow : 0xff151515u));
    g.fillRoundedRectangle(box(x + 3, y + 2, 144, 116), 4.0f);
    const Rectangle<float> thumb = box(x + 6, y + 4, 138, 82);
    g.setColour(Colour(0xff000000u));
    g.fillRect(thumb);

    const ItemLook look = lookOf(editor, row);
    const std::int32_t mediaId = pictureMediaId(editor, row.id);
    const Subclip* sub = isSubclipId(row.id) ? editor.findSubclip(row.id) : nullptr;
    // The row's times count from the subclip's start but the pool's from the media's, so this is
    // added to both: a subclip from 20 s to 30 s hovered at 0.5 asks for 25 s.
    const double subIn = sub != nullptr ? sub->in : 0.0;
    const bool scrubbed = hoverItem == row.id && row.hasVideo && row.duration > 0.0;
    pelorin::Image picture;
    if (row.hasVideo && row.id > 0) {
        // The still picture is taken 30% in, at most one second: a clip of 2 s uses 0.6 s, one of
        // 10 s uses 1 s.
        const double poster = subIn + std::min(row.duration * 0.3, 1.0);
        if (scrubbed)
            picture = editor.mediaPool.thumbnail(mediaId, subIn + hoverFraction * row.duration, 90);
        // Also reached while scrubbing when the hovered time gave no valid picture, so the tile
        // shows its still instead of dropping to the icon.
        if (!picture.isValid())
            picture = editor.mediaPool.thumbnail(mediaId, poster, 90);
    }
    if (picture.isValid() && picture.getWidth() > 0 && picture.getHeight() > 0)
        g.drawImageWithin(picture, thumb, Justification::centred, false);
    else
        drawIcon(g, look.icon, box(x + 6 + 53, y + 4 + 25, 32, 32), look.colour);
    if (scrubbed) {
        g.setColour(Colour(0xff4a9effu));
        // Two pixels wide and centred on the position: a fraction of 0.5 puts its left edge at 6 +
        // 69 - 1 = 74 within the tile.
        g.fillRect(Rectangle<float> {float(x + 6 + hoverFraction * 138.0 - 1.0), float(y + 4), 2.0f, 82.0f});
    }
    g.setColour(look.colour);
    g.fillRect(Rectangle<int> {x + 6, y + 90, 8, 8});
    g.setFont(pelorin::Font(11.0f, false));
    g.setColour(Colour(textColour));
    drawText(g, row.name, x + 18, y + 86, 126, 16, leftMiddle, true);
    g.setColour(Colour(dimText));
    drawText(g, durationText(editor, row), x + 6, y + 101, 138, 15, rightMiddle);
}

// The search field is a child and is painted after paint has run, so a magnifier drawn there would
// vanish beneath the field's background.
void ProjectPanel::paintOverChildren(Graphics& g)
{
    const Rectangle<int> f = searchField.getBounds();
    drawIcon(g, theme::magnifier, box(f.x + 4, f.y + 5, 14, 14), Colour(dimText));
}

} // namespace lirvo
