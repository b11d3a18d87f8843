/*
 * Shows the selected clip's effects, or the selected transition, as a column of rows with a time
 * lane beside it. rebuild() creates the rows from the selection, resized() stacks them, and
 * refreshRows() updates the values in rows that stay. Editor callbacks choose between the two:
 * when structureKey() differs from the key of the last build the rows are replaced, otherwise they
 * are refreshed. The rows, the splitter and the header share controlsWidth() and the lane
 * geometry, so their columns line up. Replaced rows outlive the current event, because one of them
 * may be the caller.
 */
#include "ui/effects/EffectControlsPanel.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "model/records/Timecode.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/widgets/CallOutBox.h"
#include "pelorin/widgets/ColourSelector.h"
#include "pelorin/widgets/NotificationType.h"
#include "render/Stabilizer.h"
#include "ui/effects/rows/AnimationRow.h"
#include "ui/effects/rows/CurvesRow.h"
#include "ui/effects/rows/LutRow.h"
#include "ui/effects/rows/TextRow.h"
#include "ui/effects/rows/WheelsRow.h"
#include "ui/effects/rows/ChoiceParamRow.h"
#include "ui/effects/rows/ColourPickerSession.h"
#include "ui/effects/rows/EffectHeaderRow.h"
#include "ui/effects/rows/InfoRow.h"
#include "ui/effects/rows/MaskToolsRow.h"
#include "ui/effects/rows/MaskTrackRow.h"
#include "ui/effects/rows/ParamRow.h"
#include "ui/effects/rows/SectionLook.h"
#include "ui/effects/rows/TransitionRow.h"
#include "ui/widgets/rows/SectionRow.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace lirvo {

using effectrows::kSectionLook;
using rows::PanelRow;

namespace {

// Folded effects by catalogue name, for every clip and for the whole run.
std::map<std::string, bool>& collapsedSections()
{
    // Created on first use and kept until the program ends, so a folded effect stays folded when
    // another clip is selected.
    static std::map<std::string, bool> sections;
    return sections;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Lane geometry

float LaneGeometry::xOfFrame(double frame) const
{
    if (!hasLane())
        return float(controlsWidth);
    // The lane starts 8 px after the controls. With controls of 300 px, a lane of 200 px and 100
    // frames, frame 50 lies at 300 + 8 + 100 = 408. The lower limit of 1 prevents a division by
    // zero for an empty clip.
    return float(controlsWidth) + 8.0f
           + laneWidth() * float(frame) / float(std::max<std::int64_t>(duration, 1));
}

std::int64_t LaneGeometry::frameAt(float x) const
{
    if (!hasLane())
        return 0;
    // The inverse of xOfFrame(), rounded to the nearest frame. The result is not limited to the
    // clip: a point left of the lane's start can give a negative frame.
    const float g = float(duration) * (x - float(controlsWidth) - 8.0f) / laneWidth();
    return std::int64_t(std::lroundf(g));
}

// For mouse positions that have to name a frame of the clip: with 100 frames the result lies
// between 0 and 99.
std::int64_t LaneGeometry::clampedFrameAt(float x) const
{
    // A clip without frames still has frame 0: never a key or a playhead before the clip.
    return std::clamp<std::int64_t>(frameAt(x), 0, std::max<std::int64_t>(duration - 1, 0));
}

// ---------------------------------------------------------------------------------------------------------
// Content and splitter

class EffectControlsPanel::StripedContent : public pelorin::Component {
public:
    explicit StripedContent(EffectControlsPanel* panel) : owner(panel) {}
    EffectControlsPanel* owner;

    void paint(pelorin::Graphics& g) override
    {
        g.fillAll(pelorin::Colour(0xFF1E1E1E));
        if (owner == nullptr)
            return;
        const int col = owner->controlsWidth();
        for (const auto& row : owner->rows) {
            // Header rows get no stripe, and resized() restarts the alternation after each of
            // them.
            if (row->isHeader())
                continue;
            g.setColour(pelorin::Colour(row->alternate ? 0xFF2B2B30 : 0xFF1C1C1F));
            // The stripe ends at the controls column, which leaves the plain background under the
            // lane.
            g.fillRect(pelorin::Rectangle<int> {row->getX(), row->getY(), std::min(row->getWidth(), col),
                                                row->getHeight()});
        }
    }
};

// The bar between controls and lane. It stores a ratio and not a pixel position, so the split
// keeps its proportion when the panel is resized.
class EffectControlsPanel::Splitter : public pelorin::Component {
public:
    explicit Splitter(EffectControlsPanel* panel) : owner(panel) {}
    EffectControlsPanel* owner;
    float dragStartRatio = 0.0f;

    void mouseEnter(const pelorin::MouseEvent&) override { repaint(); }
    void mouseExit(const pelorin::MouseEvent&) override { repaint(); }
    void mouseDown(const pelorin::MouseEvent&) override { dragStartRatio = owner->columnRatio; }
    void mouseDrag(const pelorin::MouseEvent& e) override
    {
        const float c = span();
        const float dx = std::trunc(e.position.x - e.mouseDownPosition.x);
        // Works from the ratio at the press plus the whole distance since then, so rounding does
        // not add up over many drag events. At 1000 px, a drag of 50 px to the right takes 0.58 to
        // 0.63.
        owner->columnRatio = bounded(dx / c + dragStartRatio, c);
        owner->relayoutAfterSplit();
    }
    void mouseDoubleClick(const pelorin::MouseEvent&) override
    {
        owner->columnRatio = bounded(0.58f, span());
        owner->relayoutAfterSplit();
    }
    void paint(pelorin::Graphics& g) override
    {
        const bool hot = isMouseOver() || isMouseButtonDown();
        g.setColour(hot ? pelorin::Colour(0xFF2D8CEB).withAlpha(0.8f) : pelorin::Colour(0xFF0E0E10));
        const float bar = hot ? 2.0f : 1.0f;
        // Half the bar's width, which keeps it centred when it grows from 1 to 2 px.
        const float offset = hot ? 1.0f : 0.5f;
        g.fillRect(pelorin::Rectangle<float> {float(getWidth()) * 0.5f - offset, 0.0f, bar, float(getHeight())});
    }

private:
    // Never returns less than 1, because the drag and the limits divide by it.
    float span() const
    {
        const int v = owner->visibleWidth();
        return v >= 2 ? float(v) : 1.0f;
    }
    // The column keeps at least 240 px and the lane at least 120 px.
    static float bounded(float ratio, float c)
    {
        // At 1000 px the ratio stays between 0.24 and 0.88. The two limits do not cross at widths
        // where the splitter is shown, which start at 521 px.
        const float most = 1.0f - 120.0f / c;
        return ratio > most ? most : std::max(240.0f / c, ratio);
    }
};

// ---------------------------------------------------------------------------------------------------------
// The panel

EffectControlsPanel::EffectControlsPanel(Editor& editorToUse) : editor(editorToUse)
{
    content = std::make_unique<StripedContent>(this);
    setOpaque(true);
    // The content stays owned by this panel's unique_ptr, so the viewport is told not to take it
    // over.
    viewport.setViewedComponent(content.get(), false);
    viewport.setScrollBarsShown(true, false, false, false);
    addAndMakeVisible(viewport);
    splitter = std::make_unique<Splitter>(this);
    splitter->setMouseCursor(9);
    splitter->setAlwaysOnTop(true, 0);
    // Added without being shown; resized() makes it visible once there is a lane to split off.
    addChildComponent(*splitter, -1);
    // Menus and call-outs go through replaceable functions, so a caller can put another
    // presentation in their place.
    showMenu = [](const pelorin::PopupMenu& menu) {
        menu.showMenuAsync(pelorin::PopupMenu::Options().withMousePosition(), {});
    };
    showCallOut = [](std::unique_ptr<pelorin::Component> c, pelorin::Component& target, std::function<void()> done) {
        pelorin::CallOutBox::launchForComponent(std::move(c), target, std::move(done));
    };
    editor.addListener(this);
    // Builds rows for whatever is already selected, since no callback will announce that
    // selection.
    rebuild();
}

EffectControlsPanel::~EffectControlsPanel()
{
    removeChildComponent(splitter.get());
    splitter.reset();
    // Stops the editor's callbacks before the rows go, so none of them can reach a half-dismantled
    // panel.
    editor.removeListener(this);
    for (auto& row : rows)
        content->removeChildComponent(row.get());
    rows.clear();
    // Rows still waiting for their release refer to this panel: they go with it.
    for (const auto& batch : retiring)
        if (auto rowsLeft = batch.lock())
            rowsLeft->clear();
    // Detaches the content before the member that owns it is destroyed.
    viewport.setViewedComponent(nullptr, false);
}

// A name without an entry counts as unfolded, so emptying the map opens all sections.
void EffectControlsPanel::unfoldAllSectionsForTesting() { collapsedSections().clear(); }

pelorin::Component& EffectControlsPanel::getContent() { return *content; }
pelorin::Component& EffectControlsPanel::getSplitter() { return *splitter; }

int EffectControlsPanel::visibleWidth() const
{
    // The cast is needed merely to reach the holder from a const method; its width is read and
    // nothing is changed.
    return const_cast<pelorin::Viewport&>(viewport).getContentHolder().getWidth();
}

int EffectControlsPanel::controlsWidth() const
{
    const int v = visibleWidth();
    // Below 521 px there is no room for a lane and the controls take the full width.
    if (v < 521)
        return v;
    const int f = int(std::lroundf(float(v) * columnRatio));
    // Limits the column to at least 240 px and leaves the lane at least 120. At 600 px a ratio of
    // 0.9 asks for 540 and gets 480, while 0.3 asks for 180 and gets 240.
    return f > v - 120 ? v - 120 : std::max(f, 240);
}

LaneGeometry EffectControlsPanel::lane() const
{
    // Put together afresh on each call, so it follows the current width, split and clip length and
    // must not be kept across a layout.
    LaneGeometry lane;
    lane.controlsWidth = controlsWidth();
    lane.width = visibleWidth();
    if (const Clip* c = shownClip()) {
        lane.hasClip = true;
        lane.duration = c->dur;
    }
    return lane;
}

const Clip* EffectControlsPanel::shownClip() const
{
    // Looks the clip up by id each time instead of keeping a pointer, because an edit or undo can
    // remove it. Callers have to expect null even when clipId is set.
    return clipId == 0 ? nullptr : editor.sequence.findClip(clipId);
}

std::int64_t EffectControlsPanel::playheadFrame() const
{
    const Clip* c = shownClip();
    // Counted from the clip's start and not limited to the clip: with a start of 100 and the
    // playhead at 90 the result is -10.
    return c != nullptr ? editor.playhead - c->start : 0;
}

std::string EffectControlsPanel::structureKey() const
{
    if (const Clip* c = editor.selectedClip()) {
        // Covers the things that decide which rows exist. Clip 7 of kind 2 with effects of types 3
        // and 5 gives "7:2:3,5,". Parameter values are left out, so moving a slider refreshes the
        // rows and does not replace the one being dragged.
        std::string key = fmt::format("{}:{}:", c->id, int(c->kind));
        for (const Effect& e : c->effects)
            key += fmt::format("{},", int(e.type));
        return key;
    }
    // Records whether the transition is an audio one and not its exact type, so a change within
    // the same group needs no new rows. A selection whose transition no longer exists counts as
    // "none".
    if (editor.selectedTransition)
        if (const auto t = editor.findTransition(*editor.selectedTransition))
            return fmt::format("trans:{}:{}:{}", editor.selectedTransition->clipId, editor.selectedTransition->edge,
                               isAudioTransition(t->type));
    return "none";
}

void EffectControlsPanel::rebuildAsync()
{
    // The panel may be destroyed before the message runs; the pointer then yields null and the
    // call does nothing.
    pelorin::Component::SafePointer self(this);
    pelorin::MessageLoop::instance().callAsync([self] {
        if (auto* panel = self.as<EffectControlsPanel>())
            panel->rebuild();
    });
}

bool EffectControlsPanel::focusTitleText()
{
    for (const auto& row : rows)
        if (auto* text = dynamic_cast<effectrows::TextRow*>(row.get())) {
            // Scrolls the row into view with 30 px to spare above it, but not past the top, before
            // the editor takes the focus.
            viewport.setViewPosition(0, std::max(0, text->getY() - 30));
            text->textEditor.grabKeyboardFocus();
            text->textEditor.selectAll();
            // Reports whether the focus really arrived, which can fail even though the row exists.
            return text->textEditor.hasFocus();
        }
    return false;
}

// The vector owns the row and its order is the order on screen; the content merely displays it.
// With refreshNow the row takes its values before it becomes visible.
void EffectControlsPanel::addRow(std::unique_ptr<PanelRow> row, bool refreshNow)
{
    if (refreshNow)
        row->refresh();
    content->addAndMakeVisible(*row, -1);
    rows.push_back(std::move(row));
}

void EffectControlsPanel::rebuild()
{
    // Recorded first, so that the next sequenceChanged() compares against the state these rows are
    // built from.
    builtKey = structureKey();
    // A row may be the one whose handler led here (a menu action, a Remove button): the old rows leave the
    // list now and are deleted only after the current event has finished.
    auto old = std::make_shared<std::vector<std::unique_ptr<PanelRow>>>(std::move(rows));
    // A vector that has been moved from is valid but need not be empty, and new rows are about to
    // be appended.
    rows.clear();
    for (auto& row : *old)
        content->removeChildComponent(row.get());
    if (!old->empty()) {
        // Drops the entries of batches that have been deleted since, so the list does not grow
        // with each rebuild.
        std::erase_if(retiring, [](const auto& batch) { return batch.expired(); });
        retiring.push_back(old);
        // The message holds the batch and thereby keeps the rows alive until it runs. The retiring
        // list has no ownership and merely lets the destructor empty batches still waiting.
        pelorin::MessageLoop::instance().callAsync([old] { old->clear(); });
    }

    if (const Clip* c = editor.selectedClip()) {
        clipId = c->id;
        bool videoDone = false, audioDone = false;
        for (int i = 0; i < int(c->effects.size()); ++i)
            addEffectRows(*c, i, videoDone, audioDone);
        // The speed line appears for clips with a source length; a speed of 1.5 reads as 150%.
        if (c->srcLen > 0.0)
            addRow(std::make_unique<effectrows::InfoRow>(
                       *this, trFormat("Speed: {:.0f}%   (Clip > Speed/Duration, Ctrl+R)", c->speed * 100.0)),
                   false);
    } else {
        clipId = 0;
        if (editor.selectedTransition && editor.findTransition(*editor.selectedTransition)) {
            // Takes over the clip of the transition, which gives the lane a duration and the
            // header its timecodes.
            clipId = editor.selectedTransition->clipId;
            addRow(std::make_unique<effectrows::TransitionRow>(*this), false);
        }
    }
    // Positions the new rows and decides whether viewport and splitter are shown, so it has to
    // come after the last addRow().
    resized();
    repaint();
}

void EffectControlsPanel::addEffectRows(const Clip& c, int i, bool& videoDone, bool& audioDone)
{
    const Effect& effect = c.effects[std::size_t(i)];
    const EffectInfo& info = effectInfo(effect.type);
    // The first video effect brings the section heading and the clip's own forms; the flag
    // prevents a second set for the effects after it.
    if (info.video && !videoDone) {
        addRow(std::make_unique<rows::SectionRow>("Video", kSectionLook), false);
        int formWidgetsX = 0;
        if (c.kind == ClipKind::text) {
            addRow(std::make_unique<rows::SectionRow>("  Text", kSectionLook), false);
            auto text = std::make_unique<effectrows::TextRow>(*this);
            // Read before the row is moved into the list, because the pointer is empty afterwards.
            // The animation row receives the position, or 0 for a clip without a form.
            formWidgetsX = text->widgetsX();
            addRow(std::move(text), false);
        }
        if (c.kind == ClipKind::shape) {
            addRow(std::make_unique<rows::SectionRow>("  Shape", kSectionLook), false);
            auto shape = std::make_unique<effectrows::ShapeRow>(*this);
            formWidgetsX = shape->widgetsX();
            addRow(std::move(shape), false);
        }
        addRow(std::make_unique<effectrows::AnimationRow>(*this, formWidgetsX), false);
        videoDone = true;
        if (c.kind == ClipKind::color)
            addRow(std::make_unique<effectrows::InfoRow>(*this, tr("  Color: click to pick"),
                                                         [this] { openMattePicker(); }),
                   false);
    }
    if (!info.video && !audioDone) {
        addRow(std::make_unique<rows::SectionRow>("Audio", kSectionLook), false);
        audioDone = true;
    }
    // A first look at a name inserts false, which means unfolded. Entries of a std::map do not
    // move when others are added, so the header row can be given the address of this one.
    bool& collapsed = collapsedSections()[std::string(info.name)];
    addRow(std::make_unique<effectrows::EffectHeaderRow>(*this, i, &collapsed), false);
    if (collapsed)
        return;
    if (effect.type == EffectType::rgbCurves)
        addRow(std::make_unique<effectrows::CurvesRow>(*this, i), false);
    if (effect.type == EffectType::colorWheels)
        addRow(std::make_unique<effectrows::WheelsRow>(*this, i), false);
    if (effect.type == EffectType::lut)
        addRow(std::make_unique<effectrows::LutRow>(*this, i), false);
    const bool maskable = isEffectApplicable(EffectType::mask, c);
    // Here the row gets -1 and not an effect index, which sets the clip's own masks apart from
    // those of a single effect.
    if (effect.type == EffectType::opacity && maskable)
        addRow(std::make_unique<effectrows::MaskToolsRow>(*this, -1), false);
    // Effects that get mask tools of their own pass their index. Built-in and graphics-only
    // effects, masks and the track matte are left out.
    if (!info.builtIn && info.video && !info.graphicsOnly && effect.type != EffectType::mask
        && effect.type != EffectType::trackMatteKey && maskable)
        addRow(std::make_unique<effectrows::MaskToolsRow>(*this, i), false);
    if (effect.type == EffectType::mask)
        addRow(std::make_unique<effectrows::MaskTrackRow>(*this, i), false);
    if (effect.type == EffectType::stabilizer) {
        // A negative value means that no analysis is running, and the effect's stored data then
        // decides the text. A progress of 0.42 reads as 42%.
        const float p = editor.stabilizerProgress(c.id);
        std::string text;
        if (p >= 0.0f)
            text = trFormat("Analyzing in background ({:.0f}%)", p * 100.0f);
        else if (hasStabilizerData(effect))
            text = tr("Stabilized (analysis done)");
        else
            text = tr("Not analyzed (Clip must be video)");
        addRow(std::make_unique<effectrows::InfoRow>(*this, std::move(text)), false);
    }
    // Stops at the shorter of the two lists: a clip with 5 stored values whose effect describes 4
    // gets 4 rows.
    for (int j = 0; j < int(effect.params.size()) && j < int(info.params.size()); ++j) {
        const ParamInfo& d = info.params[std::size_t(j)];
        if (d.choices || d.colour)
            addRow(std::make_unique<effectrows::ChoiceParamRow>(*this, i, j), true);
        else
            addRow(std::make_unique<effectrows::ParamRow>(*this, i, j), true);
    }
}

void EffectControlsPanel::openMattePicker()
{
    const Clip* c = shownClip();
    if (c == nullptr)
        return;
    auto selector = std::make_unique<pelorin::ColourSelector>(10, 6, 6);
    selector->setSize(240, 240);
    // Set without a notification, so that opening the picker does not count as an edit.
    selector->setCurrentColour(pelorin::Colour(c->colour), pelorin::dontSendNotification);
    // The callbacks keep the id and not the pointer, since the clip can disappear while the picker
    // is open.
    const std::int32_t id = c->id;
    // Shared by the colour callback and the closing callback, so it lives as long as either needs
    // it. All colour changes of one opening go through this one session.
    auto session = std::make_shared<effectrows::ColourPickerSession>(editor, "Matte Colour");
    selector->onColourChanged = [session, id](pelorin::Colour colour) {
        const std::uint32_t argb = colour.getARGB();
        session->apply([id, argb](Sequence& s) {
            // Looked up again for each change; if the clip is gone, the edit does nothing.
            if (Clip* target = s.findClip(id))
                target->colour = argb;
        });
    };
    // The closing callback ends the session, whichever way the call-out was dismissed.
    showCallOut(std::move(selector), *this, [session] { session->end(); });
}

void EffectControlsPanel::refreshRows()
{
    for (auto& row : rows)
        row->refresh();
    repaint();
}

void EffectControlsPanel::sequenceChanged()
{
    if (structureKey() != builtKey) {
        rebuild();
        // The rebuild has already laid out and repainted the panel.
        return;
    }
    if (viewport.isVisible() != (shownClip() != nullptr))
        resized(); // the shown clip was deleted (or came back by undo) without a selection change
    refreshRows();
}

// Rebuilds without comparing keys, because clipId has to follow the new selection.
void EffectControlsPanel::selectionChanged() { rebuild(); }

void EffectControlsPanel::playheadMoved() { refreshRows(); }

void EffectControlsPanel::liveEditEnded() { refreshRows(); }

void EffectControlsPanel::resized()
{
    const int h = getHeight(), w = getWidth();
    const int hdr = std::min(h, 26);
    // Has to come before visibleWidth(), which reads the width this call produces.
    viewport.setBounds({0, hdr, w, h - hdr});
    const int v = visibleWidth();
    // Falls back to the panel's own width while the viewport has none.
    const int cw = v > 0 ? v : w;
    int y = 0;
    bool parity = true;
    for (auto& row : rows) {
        const int height = row->rowHeight();
        row->setBounds({0, y, cw, height});
        // The row after a header starts with the lighter stripe again, so the pattern in one
        // section does not depend on how many rows the section above it has.
        if (row->isHeader()) {
            parity = true;
        } else {
            row->alternate = parity;
            parity = !parity;
        }
        y += height;
    }
    content->repaint();
    // At least as high as the viewport, so the background reaches the bottom under a short list,
    // and as high as all rows when they need scrolling.
    content->setBounds({content->getX(), content->getY(), cw, std::max(h - hdr, y)});
    const int col = controlsWidth();
    // With nothing shown the panel's own hint must not lie under an empty list.
    const bool showing = shownClip() != nullptr;
    viewport.setVisible(showing);
    splitter->setVisible(showing && col < cw);
    // 6 px wide and centred on the column's edge, which is easier to grab than the thin bar it
    // paints.
    splitter->setBounds({col - 3, 0, 6, h});
}

void EffectControlsPanel::relayoutAfterSplit()
{
    resized();
    for (auto& row : rows) {
        // Moving the split leaves the row bounds as they were, so the rows have to be told to
        // place their controls again.
        row->resized();
        row->repaint();
    }
    repaint();
}

void EffectControlsPanel::paint(pelorin::Graphics& g)
{
    g.fillAll(pelorin::Colour(0xFF1E1E1E));
    const int hdr = std::min(getHeight(), 26);
    const Clip* c = shownClip();
    g.setFont(pelorin::Font(11.0f, false));
    if (c == nullptr) {
        g.setColour(pelorin::Colour(0xFF8A8A8A));
        g.drawText(tr("(no clip selected)"), {0.0f, 0.0f, float(getWidth()), float(getHeight())},
                   pelorin::Justification::centred, false);
        return;
    }
    std::string shown = c->name;
    // With a transition and no clip selected, its name replaces that of the clip it belongs to.
    if (editor.selectedClip() == nullptr && editor.selectedTransition)
        if (const auto t = editor.findTransition(*editor.selectedTransition))
            shown = tr(transitionName(t->type));
    g.setColour(pelorin::Colour(0xFFC8C8C8));
    const int col = controlsWidth();
    g.drawText(fmt::format("{} * {}", editor.sequence.name, shown), {10.0f, 0.0f, float(col - 10), float(hdr)},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    // No lane (the column takes the rows' whole width): no timecodes over the scroll bar either.
    if (col >= visibleWidth() || col >= getWidth())
        return;
    g.setColour(pelorin::Colour(0xFF151515));
    g.fillRect(pelorin::Rectangle<int> {col, 0, getWidth() - col, 26});
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    const double fps = editor.sequence.fps;
    constexpr int middle = pelorin::Justification::centredVertically;
    g.drawText(formatTimecode(c->start, fps), {float(col + 6), 0.0f, 100.0f, 26.0f},
               pelorin::Justification::left | middle, false);
    // Shows the first frame after the clip: a start of 100 and a length of 50 give the timecode of
    // frame 150.
    g.drawText(formatTimecode(c->start + c->dur, fps), {float(getWidth() - 110), 0.0f, 100.0f, 26.0f},
               pelorin::Justification::right | middle, false);
    // The viewport begins at x = 0, so lane positions can be used unchanged in the panel's own
    // coordinates.
    const float x = lane().xOfFrame(double(editor.playhead - c->start));
    // A playhead before or after the clip may fall outside the lane, and no line is drawn for it.
    if (!lane().showsX(x))
        return;
    g.setColour(pelorin::Colour(0xFF2D8CEB));
    g.fillRect(pelorin::Rectangle<float> {x, 0.0f, 1.5f, float(getHeight())});
}

} // namespace lirvo
