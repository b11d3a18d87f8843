/*
 * Shows the heading of one effect and handles its fold, on/off switch, reset, removal and
 * reordering. Clicks are told apart by their x position in mouseDown, which has to agree with the
 * places paint draws to. The edits capture the clip id, index and effect type, and sameEffectAt
 * checks these again when the edit runs, so a list that has changed in between is left alone.
 * Reordering works on blocks, an effect plus the masks attached below it, and movedOrder serves
 * both to enable the menu items and to carry out the move.
 */
#include "ui/effects/rows/EffectHeaderRow.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "render/MaskCompositing.h"

#include <fmt/format.h>

#include <numeric>

namespace lirvo::effectrows {

namespace {

// The first index of the block (an effect and the masks attached below it) that holds `index`.
int blockStart(const std::vector<Effect>& effects, int index)
{
    // Stops at 0 even when that entry is an attached mask, so a mask with no effect above it heads
    // its own block.
    while (index > 0 && effects[std::size_t(index)].isAttachedMask())
        --index;
    return index;
}

// One past the last index of the block that starts at `start`.
int blockEnd(const std::vector<Effect>& effects, int start)
{
    int end = start + 1;
    while (end < int(effects.size()) && effects[std::size_t(end)].isAttachedMask())
        ++end;
    return end;
}

// Matches by position and type, so another effect of the same type that has moved to this index
// also passes.
bool sameEffectAt(const Clip& c, int index, EffectType type)
{
    return index >= 0 && std::size_t(index) < c.effects.size() && c.effects[std::size_t(index)].type == type;
}

} // namespace

EffectHeaderRow::EffectHeaderRow(EffectControlsPanel& owner, int index, bool* collapsedFlag)
    : Row(owner), effectIndex(index), collapsed(collapsedFlag), resetButton(theme::reset, tr("Reset Effect"), nullptr)
{
    resetButton.showBackground = false;
    resetButton.onClick = [this] {
        const Effect* e = effect();
        if (e == nullptr)
            return;
        const std::int32_t id = panel.clipId;
        const int i = effectIndex;
        const EffectType type = e->type;
        editor().perform("Reset Effect", [=](Sequence& s) {
            if (Clip* c = s.findClip(id); c && sameEffectAt(*c, i, type)) {
                // The on state is kept across the reset, because makeEffect builds a fresh effect
                // and would lose it.
                const bool on = c->effects[std::size_t(i)].on;
                c->effects[std::size_t(i)] = makeEffect(type);
                c->effects[std::size_t(i)].on = on;
            }
        });
    };
    addAndMakeVisible(resetButton);
}

const Effect* EffectHeaderRow::effect() const
{
    const Clip* c = clip();
    if (c == nullptr || effectIndex < 0 || std::size_t(effectIndex) >= c->effects.size())
        return nullptr;
    return &c->effects[std::size_t(effectIndex)];
}

// In the result, entry k is the old index of the effect that ends up at position k. The list
// itself is not changed.
std::optional<std::vector<int>> EffectHeaderRow::movedOrder(const std::vector<Effect>& effects, int index, int direction)
{
    const int n = int(effects.size());
    if (index < 0 || index >= n || direction == 0)
        return std::nullopt;
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // A mask below its block's head trades places with a neighbouring mask. With an effect at 1
    // and masks at 2 and 3, moving 2 down swaps them, but moving 2 up fails because 1 is not an
    // attached mask.
    if (effects[std::size_t(index)].isAttachedMask() && blockStart(effects, index) != index) {
        const int other = index + (direction < 0 ? -1 : 1);
        if (other < 0 || other >= n || !effects[std::size_t(other)].isAttachedMask())
            return std::nullopt;
        std::swap(order[std::size_t(index)], order[std::size_t(other)]);
        return order;
    }
    const int start = blockStart(effects, index);
    const int end = blockEnd(effects, start);
    int first = 0, middle = 0, last = 0; // rotate [first, last) so that middle comes first
    if (direction < 0) {
        if (start == 0)
            return std::nullopt;
        const int above = blockStart(effects, start - 1);
        // Built-in effects keep their place, so nothing moves up past one.
        if (effectInfo(effects[std::size_t(above)].type).builtIn)
            return std::nullopt;
        first = above, middle = start, last = end;
    } else {
        if (end >= n)
            return std::nullopt;
        // For the blocks {1, 2} and {3}, moving 1 down gives first = 1, middle = 3 and last = 4,
        // and the order becomes 0, 3, 1, 2. Moving 3 up rotates the same range.
        first = start, middle = end, last = blockEnd(effects, end);
    }
    std::rotate(order.begin() + first, order.begin() + middle, order.begin() + last);
    return order;
}

// The index must be valid, as it is not checked here; paint makes sure of it through effect().
std::string EffectHeaderRow::titleFor(const Clip& c, int index)
{
    const Effect& e = c.effects[std::size_t(index)];
    if (e.isAttachedMask()) {
        const int target = attachedMaskTarget(c, index);
        // A mask without a target falls through to its plain catalogue name.
        if (target >= 0)
            return trFormat("Mask ({})", tr(effectInfo(c.effects[std::size_t(target)].type).name));
    }
    return tr(effectInfo(e.type).name);
}

void EffectHeaderRow::resized()
{
    const int cw = panel.controlsWidth();
    resetButton.setBounds({cw - 26, 3, 20, 18});
}

void EffectHeaderRow::paint(pelorin::Graphics& g)
{
    const Clip* c = clip();
    const Effect* e = effect();
    if (c == nullptr || e == nullptr)
        return;
    const int cw = panel.controlsWidth();
    g.fillAll(pelorin::Colour(0xFF202020));
    // Relies on the closed icon following disclosureOpen directly in the enum.
    drawIcon(g, theme::Icon(theme::disclosureOpen + (*collapsed ? 1 : 0)), {6.0f, 6.0f, 12.0f, 12.0f},
             pelorin::Colour(0xFF8A8A8A));
    const pelorin::Colour badge(e->on ? 0xFFE0E0E0 : 0xFF555555);
    g.setColour(badge);
    g.drawRoundedRectangle({22.0f, 5.0f, 18.0f, 14.0f}, 2.0f, 1.0f);
    g.setFont(pelorin::Font(9.0f, pelorin::Font::bold | pelorin::Font::italic));
    g.drawText("fx", {22.0f, 5.0f, 18.0f, 14.0f}, pelorin::Justification::centred, false);

    const std::string title = titleFor(*c, effectIndex);
    g.setColour(pelorin::Colour(e->on ? 0xFFF0F0F0 : 0xFF8A8A8A));
    g.setFont(pelorin::Font(12.0f, true));
    g.drawText(title, {48.0f, 0.0f, float(cw - 80), float(getHeight())},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    // The marker appears on the one mask the editor holds as active for this clip.
    if (e->type == EffectType::mask && editor().activeMaskIndex(c->id) == effectIndex) {
        g.setColour(pelorin::Colour(0xFFFFC83D));
        g.drawRect(pelorin::Rectangle<float> {float(cw - 46), 7.0f, 12.0f, 10.0f}, 1.5f);
    }
    paintLane(g);
}

void EffectHeaderRow::mouseDown(const pelorin::MouseEvent& e)
{
    const Clip* c = clip();
    const Effect* fx = effect();
    if (c == nullptr || fx == nullptr)
        return;
    if ((e.mods.getRawFlags() & pelorin::ModifierKeys::rightButtonModifier) != 0) {
        // Built-in effects get no menu, so they can be neither removed nor moved from here.
        if (!effectInfo(fx->type).builtIn)
            showMenu(*c);
        return;
    }
    const std::int32_t id = c->id;
    const int index = effectIndex;
    const EffectType type = fx->type;
    // These bounds cover the fx badge, which paint draws 18 wide from x = 22, so pixels 22 to 39.
    if (e.x >= 22 && e.x <= 39) {
        editor().perform("Toggle Effect", [=](Sequence& s) {
            if (Clip* target = s.findClip(id); target && sameEffectAt(*target, index, type))
                target->effects[std::size_t(index)].on = !target->effects[std::size_t(index)].on;
        });
        return;
    }
    // The first click on an inactive mask just selects it; folding takes another click once it is
    // active. The badge is tested earlier, so a mask can be switched without being selected.
    if (type == EffectType::mask && editor().activeMaskIndex(id) != index) {
        editor().selectMask(id, index);
        return;
    }
    // Leaves out the right end of the row, where the reset button starts at the controls width -
    // 26.
    if (e.x < panel.controlsWidth() - 30) {
        *collapsed = !*collapsed;
        panel.rebuildAsync();
    }
}

void EffectHeaderRow::showMenu(const Clip& c)
{
    // The menu outlives this row whenever an action rebuilds the panel: actions hold values only, and act
    // only while the index still holds the effect the menu was opened on.
    pelorin::Component::SafePointer safePanel(&panel);
    const std::int32_t id = c.id;
    const int index = effectIndex;
    const EffectType type = c.effects[std::size_t(index)].type;
    // Builds the menu action for one direction, -1 for up and +1 for down.
    auto move = [=](int direction) {
        return [=] {
            auto* p = safePanel.as<EffectControlsPanel>();
            if (p == nullptr)
                return;
            p->editor.perform("Move Effect", [=](Sequence& s) {
                Clip* target = s.findClip(id);
                if (target == nullptr || !sameEffectAt(*target, index, type))
                    return;
                // Worked out again on the list as it is now, since the order found when the menu
                // opened may no longer fit.
                const auto order = movedOrder(target->effects, index, direction);
                if (!order)
                    return;
                std::vector<Effect> moved;
                moved.reserve(order->size());
                // The order names each old index exactly once, so no effect is moved from twice or
                // lost.
                for (int from : *order)
                    moved.push_back(std::move(target->effects[std::size_t(from)]));
                target->effects = std::move(moved);
            });
        };
    };
    pelorin::PopupMenu menu;
    menu.addItem(tr("Clear (Remove Effect)"), true, false, [=] {
        auto* p = safePanel.as<EffectControlsPanel>();
        if (p == nullptr)
            return;
        // removeEffect takes just an id and an index, so the type is compared before the call.
        if (const Clip* target = p->editor.sequence.findClip(id); target && sameEffectAt(*target, index, type))
            p->editor.removeEffect(id, index);
    });
    // An item is enabled only when movedOrder finds a place to go to.
    menu.addItem(tr("Move Up"), movedOrder(c.effects, index, -1).has_value(), false, move(-1));
    menu.addItem(tr("Move Down"), movedOrder(c.effects, index, +1).has_value(), false, move(+1));
    panel.showMenu(menu);
}

} // namespace lirvo::effectrows
