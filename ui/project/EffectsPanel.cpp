/*
 * Shows the effects and transitions as a searchable tree whose entries can be dragged out or
 * applied to the selected clips by a double click. The tree is not stored: painting, hit testing
 * and the mouse handlers each rebuild a flat list of rows from the catalogue, the search text and
 * the set of collapsed groups. A row number therefore holds only while those three stay the same.
 * Category order and the small row pictures are cached, since they change only with the language
 * or the display scale.
 */
#include "ui/project/EffectsPanel.h"
#include "base/Translations.h"
#include "editor/Editor.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/project/ProjectPanel.h"
#include "ui/project/SidePanelLook.h"
#include "ui/widgets/DragImage.h"
#include "ui/widgets/Icons.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

// Used both for the badges in the list and for the drag image, so a dragged entry keeps its
// colour.
constexpr pelorin::Colour transitionBadge {0xff5a6fbf};
constexpr pelorin::Colour effectBadge {0xff8a7cd0};

bool isTransition(const BrowserRow& row) { return row.kind == "transition"; }

// Where a row's pictures sit, from the row's indented left edge and top.
constexpr pelorin::Rectangle<float> kBadgeArea {2.0f, 5.0f, 16.0f, 12.0f};
constexpr pelorin::Rectangle<float> kGroupIconsArea {0.0f, 3.0f, 30.0f, 16.0f};

// Draws into an image of the area's size in physical pixels while the callback works in unscaled
// units. The size is rounded up so that a fraction does not cut off the edge: 30 x 16 at scale
// 1.25 is 37.5 x 20 and becomes 38 x 20.
template <typename Draw>
pelorin::Image pictureAt(float scale, pelorin::Rectangle<float> area, Draw&& draw)
{
    pelorin::Image image(pelorin::Image::ARGB, static_cast<int>(std::ceil(area.width * scale)),
                         static_cast<int>(std::ceil(area.height * scale)));
    pelorin::Graphics g(image);
    g.addTransform(pelorin::AffineTransform {scale, 0.0f, 0.0f, 0.0f, scale, 0.0f});
    draw(g, pelorin::Rectangle<float>(0.0f, 0.0f, area.width, area.height));
    return image;
}

void copyPicture(pelorin::Graphics& g, const pelorin::Image& picture, float scale, float x, float y)
{
    // Undoes the scale of pictureAt, so the picture takes up its unscaled size at x, y and its
    // pixels match those of the display. The scale must be the one the picture was made with.
    g.drawImageTransformed(picture, pelorin::AffineTransform {1.0f / scale, 0.0f, x, 0.0f, 1.0f / scale, y});
}

} // namespace

EffectsPanel::EffectsPanel(Editor& editor) : editor_(editor)
{
    setOpaque(true);
    styleSearchField(searchField, tr("Search effects"));
    searchField.onTextChanged = [this] { repaint(); };
    addAndMakeVisible(searchField);
    // Audio effect categories start closed and video ones open. The key must be spelt as buildRows
    // spells it, prefix, slash and untranslated category, or the group would not be found in the
    // set.
    for (const EffectInfo& info : effectCatalogue())
        if (!info.video && !info.builtIn)
            collapsedGroups.insert("ae/" + std::string(info.category));
}

// Only the name is folded here; the caller must pass a search text that is folded already. An
// empty search matches every name.
bool EffectsPanel::matchesSearch(std::string_view foldedSearch, std::string_view name)
{
    return foldedSearch.empty() || pelorin::foldForSearch(name).find(foldedSearch) != std::string::npos;
}

bool EffectsPanel::addGroupRow(std::vector<BrowserRow>& rows, std::int32_t depth, std::string_view label,
                               std::string key, bool searching) const
{
    // A search opens the group without touching the collapsed set, so the tree returns to its
    // former shape when the field is cleared. The lookup must come before the key is moved into
    // the row.
    const bool open = searching || !collapsedGroups.contains(key);
    rows.push_back({depth, std::string(label), {}, std::move(key), true});
    return open;
}

// Returns a reference into the cache, which a later call rebuilds after a change of language or
// translation table. The cache holds views of the category names, not copies, so the text they
// point to must outlive it.
const std::vector<std::string_view>& EffectsPanel::categoriesInOrder(bool video) const
{
    CategoryOrder& order = categoryOrder_;
    const void* table = translationTable();
    const int shownIn = static_cast<int>(language());
    // The table's address and the language together tell whether the sorted names are still
    // current; an empty audio list also counts as not built yet.
    if (order.table != table || order.language != shownIn || order.audio.empty()) {
        order = {table, shownIn, {}, {}};
        for (const bool ofVideo : {false, true}) {
            struct Category {
                std::string_view name;
                std::string shown;
            };
            std::vector<Category> categories;
            // The catalogue lists effects, not categories, so each category is taken once, at its
            // first effect. Built-in effects are left out here and in buildRows alike.
            for (const EffectInfo& info : effectCatalogue())
                if (info.video == ofVideo && !info.builtIn
                    && std::ranges::find(categories, info.category, &Category::name) == categories.end())
                    categories.push_back({info.category, tr(info.category)});
            // By the names shown: a Turkish reader looks for "Çarpıt" after "Bulanıklaştır", not at the end.
            std::ranges::sort(categories, [](const Category& a, const Category& b) { return sortsBefore(a.shown, b.shown); });
            for (const Category& category : categories)
                (ofVideo ? order.video : order.audio).push_back(category.name);
        }
    }
    return video ? order.video : order.audio;
}

std::vector<BrowserRow> EffectsPanel::buildRows() const
{
    const std::string search = pelorin::foldForSearch(searchField.getText());
    const bool searching = !search.empty();
    std::vector<BrowserRow> rows;
    // The rows keep the catalogue's names, which drops and double clicks apply; a search finds them by the
    // names shown too.
    const auto entry = [&](std::string_view name, const char* kind) {
        // Either name is enough, so a user of a translated interface can also type the catalogue's
        // own name.
        if (matchesSearch(search, name) || matchesSearch(search, tr(name)))
            rows.push_back({2, std::string(name), kind, {}, false});
    };
    const auto effects = [&](bool video, std::string_view heading, const std::string& prefix) {
        // A closed group still gets its own row; only the rows below it are skipped.
        if (!addGroupRow(rows, 0, heading, prefix, searching))
            return;
        for (const std::string_view category : categoriesInOrder(video)) {
            if (!addGroupRow(rows, 1, category, prefix + "/" + std::string(category), searching))
                continue;
            for (const EffectInfo& info : effectCatalogue())
                if (info.video == video && !info.builtIn && info.category == category)
                    entry(info.name, "effect");
        }
    };
    // The types appear in the order given, unlike the effect categories, which are sorted by their
    // shown names.
    const auto transitions = [&](std::string_view label, const char* key, std::initializer_list<int> types) {
        if (addGroupRow(rows, 1, label, key, searching))
            for (int type : types)
                entry(transitionName(static_cast<TransitionType>(type)), "transition");
    };

    effects(false, "Audio Effects", "ae");
    if (addGroupRow(rows, 0, "Audio Transitions", "at", searching))
        transitions("Crossfade", "at/c", {12, 13});
    effects(true, "Video Effects", "ve");
    if (addGroupRow(rows, 0, "Video Transitions", "vt", searching)) {
        transitions("Dissolve", "vt/d", {1, 9, 11, 2, 3});
        transitions("Slide & Wipe", "vt/s", {5, 6, 4});
        transitions("Zoom & Iris", "vt/z", {7, 8, 10});
    }
    if (!searching)
        return rows;

    // A search keeps the groups that still hold a matching entry below them.
    std::vector<BrowserRow> kept;
    // Looks ahead from each group until a row of the same or a smaller depth ends its subtree.
    // With depths 0, 1, 2, 1 and one entry at depth 2, the first two groups stay and the last is
    // dropped. Moving a row out is harmless to the search, which reads only rows after i.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        bool keep = !rows[i].isGroup;
        for (std::size_t j = i + 1; !keep && j < rows.size() && rows[j].depth > rows[i].depth; ++j)
            keep = !rows[j].isGroup;
        if (keep)
            kept.push_back(std::move(rows[i]));
    }
    return kept;
}

std::int32_t EffectsPanel::rowAt(int y) const
{
    // The header does not scroll, so it is ruled out before the scroll offset is added.
    if (y < headerHeight)
        return -1;
    const std::int32_t index = (y + scrollOffset - headerHeight) / rowHeight;
    return index < static_cast<std::int32_t>(buildRows().size()) ? index : -1;
}

// Carries the kind and the catalogue's untranslated name, so what a drop target receives does not
// depend on the interface language.
pelorin::Var EffectsPanel::dragDescription(const BrowserRow& row)
{
    pelorin::Var description = pelorin::Var::object();
    description.set("type", pelorin::Var(row.kind));
    description.set("name", pelorin::Var(row.label));
    return description;
}

void EffectsPanel::resized()
{
    const int header = std::min(getHeight(), headerHeight);
    const int w = std::max(getWidth() - 12, 0);
    const int h = std::max(header - 10, 0);
    const int x = (getWidth() - w) / 2;
    const int y = (header - h) / 2;
    // The field stops growing at 240: a panel 300 wide has w = 288 and x = 6, and the field stays
    // at the left of that space.
    searchField.setBounds(x, y, std::min(w, 240), h);
}

const EffectsPanel::RowPictures& EffectsPanel::rowPictures(float scale) const
{
    // The scale is the only key, because the colours, texts and icons drawn here are fixed. Moving
    // to a display with another scale redraws the four pictures once.
    if (pictures_.scale == scale)
        return pictures_;
    pictures_.scale = scale;
    const pelorin::Font badge(8.0f, true);
    const auto badgeOf = [&](pelorin::Colour colour, const char* text) {
        return pictureAt(scale, kBadgeArea, [&](pelorin::Graphics& pg, pelorin::Rectangle<float> box) {
            pg.setColour(colour);
            pg.fillRoundedRectangle(box, 2.0f);
            pg.setColour(pelorin::Colour(0xffffffff));
            pg.setFont(badge);
            pg.drawText(text, box, pelorin::Justification::centred, false);
        });
    };
    pictures_.effect = badgeOf(effectBadge, "fx");
    pictures_.transition = badgeOf(transitionBadge, "><");
    const auto groupOf = [&](theme::Icon disclosure) {
        return pictureAt(scale, kGroupIconsArea, [&](pelorin::Graphics& pg, pelorin::Rectangle<float>) {
            drawIcon(pg, disclosure, {0.0f, 2.0f, 12.0f, 12.0f}, side::dim);
            drawIcon(pg, theme::folder, {14.0f, 0.0f, 16.0f, 16.0f}, side::dim);
        });
    };
    pictures_.openGroup = groupOf(theme::disclosureOpen);
    pictures_.closedGroup = groupOf(theme::disclosureClosed);
    return pictures_;
}

void EffectsPanel::paint(pelorin::Graphics& g)
{
    const int w = getWidth();
    g.fillAll(side::background);
    const std::vector<BrowserRow> rows = buildRows();
    g.saveState();
    // Keeps rows that are scrolled up from being painted over the header strip with the search
    // field.
    g.reduceClipRegion(pelorin::Rectangle<int>(0, headerHeight, w, std::max(0, getHeight() - headerHeight)));
    const pelorin::Font label(12.0f, false);
    const RowPictures& pictures = rowPictures(std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor()));
    // Only the rows the clip shows are drawn: an open tree is several panels long.
    const pelorin::Rectangle<int> clip = g.getInternalContext().getClipBounds();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BrowserRow& row = rows[i];
        const int top = headerHeight + rowHeight * static_cast<int>(i) - scrollOffset;
        if (top + rowHeight <= clip.y || top >= clip.getBottom())
            continue;
        const auto y = static_cast<float>(top);
        const auto x = static_cast<float>(8 + 16 * row.depth);
        if (static_cast<std::int32_t>(i) == selectedRow) {
            g.setColour(side::current);
            g.fillRect(pelorin::Rectangle<float>(0.0f, y, static_cast<float>(w), rowHeight));
        }
        // The text starts 6 pixels after the badge, which ends at 18; a group's two icons end at
        // 30, so its text starts at 34.
        float textX = x + 24.0f;
        if (row.isGroup) {
            const bool closed = collapsedGroups.contains(row.key);
            copyPicture(g, closed ? pictures.closedGroup : pictures.openGroup, pictures.scale, x + kGroupIconsArea.x,
                        y + kGroupIconsArea.y);
            textX = x + 34.0f;
        } else {
            copyPicture(g, isTransition(row) ? pictures.transition : pictures.effect, pictures.scale, x + kBadgeArea.x,
                        y + kBadgeArea.y);
        }
        g.setFont(label);
        g.setColour(side::bright);
        side::drawText(g, tr(row.label), textX, y, static_cast<float>(w) - textX - 4.0f,
                       rowHeight, side::leftMiddle, true);
    }
    g.restoreState();
}

// The search icon lies inside the search field, a child component, so it has to be painted after
// the children or the field would cover it.
void EffectsPanel::paintOverChildren(pelorin::Graphics& g)
{
    drawIcon(g, theme::search,
             {static_cast<float>(searchField.getX() + 4), static_cast<float>(searchField.getY() + 5), 14.0f, 14.0f},
             side::dim);
}

void EffectsPanel::mouseDown(const pelorin::MouseEvent& e)
{
    dragStarted = false;
    selectedRow = rowAt(e.y);
    if (selectedRow >= 0) {
        const std::vector<BrowserRow> rows = buildRows();
        const BrowserRow& row = rows[static_cast<std::size_t>(selectedRow)];
        // Erasing reports whether the key was there: if so the group is now open, otherwise it is
        // added and closes. Only rows below the group come or go, so selectedRow still points to
        // it.
        if (row.isGroup && !collapsedGroups.erase(row.key))
            collapsedGroups.insert(row.key);
    }
    repaint();
}

void EffectsPanel::mouseDrag(const pelorin::MouseEvent& e)
{
    // Drag events keep arriving during one gesture; the flag lets only one of them start a drag,
    // and mouseDown clears it for the next. Movements under 5 pixels still count as a click.
    if (dragStarted || e.getDistanceFromDragStart() < 5.0f)
        return;
    const std::vector<BrowserRow> rows = buildRows();
    // The list is rebuilt since the press, so the remembered index is checked against its present
    // size.
    if (selectedRow < 0 || selectedRow >= static_cast<std::int32_t>(rows.size()))
        return;
    const BrowserRow& row = rows[static_cast<std::size_t>(selectedRow)];
    if (row.isGroup)
        return;
    auto* container = pelorin::DragAndDropContainer::findParentDragContainerFor(this);
    if (container == nullptr)
        return;
    dragStarted = true;
    const bool transition = isTransition(row);
    container->startDragging(dragDescription(row), this,
                             makeDragImage(tr(row.label), transition ? transitionBadge : effectBadge,
                                           transition ? "><" : "fx"));
}

void EffectsPanel::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const std::int32_t index = rowAt(e.y);
    if (index < 0)
        return;
    const std::vector<BrowserRow> rows = buildRows();
    const BrowserRow& row = rows[static_cast<std::size_t>(index)];
    if (row.isGroup)
        return;
    // A copy of the selection, so the loops do not walk the editor's own container while the calls
    // below change the project.
    const std::vector<std::int32_t> clips(editor_.selectedClips.begin(), editor_.selectedClips.end());
    // Every selected clip and edge at once: one change to undo.
    Editor::Transaction applying(editor_);
    // Group rows have returned above, so a row that is not an effect is a transition. A name
    // without a known type changes nothing, and a transition goes on both edges of each clip.
    if (row.kind == "effect") {
        if (const auto type = effectTypeFromName(row.label))
            for (std::int32_t id : clips)
                editor_.addEffect(id, *type);
    } else if (const auto type = transitionTypeFromName(row.label)) {
        for (std::int32_t id : clips) {
            editor_.applyTransitionTo(id, edit::Edge::start, *type);
            editor_.applyTransitionTo(id, edit::Edge::end, *type);
        }
    }
    applying.commit();
}

void EffectsPanel::mouseWheelMove(const pelorin::MouseEvent&, const pelorin::MouseWheelDetails& wheel)
{
    const auto count = static_cast<std::int32_t>(buildRows().size());
    // Held at 0 when the rows fit the panel; std::clamp needs an upper bound no smaller than the
    // lower one. A content height of 500 in a panel of 300 allows an offset of up to 200.
    const std::int32_t largest = std::max(0, headerHeight + rowHeight * count - getHeight());
    // A positive delta moves towards the top: 0.25 from a notched wheel takes 30 pixels off the
    // offset, from a smooth one 15.
    const auto step = static_cast<std::int32_t>((wheel.isSmooth ? 60.0f : 120.0f) * wheel.deltaY);
    scrollOffset = std::clamp(scrollOffset - step, 0, largest);
    repaint();
}

} // namespace lirvo
