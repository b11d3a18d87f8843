/*
 * Edits the effect chain of one audio track or bus on copies held by the window. The constructor
 * takes those copies from the editor's sequence, and rebuild() turns them into rows of controls,
 * with a Binding to record which value a control stands for. Controls do not write back as they
 * change: readControls() pulls their state into the copies, so it has to run before a rebuild or
 * an Apply. apply() then looks up the target again and hands the copies to the editor. Effect
 * positions kept in bindings and Remove handlers hold until the list changes, so a change to it
 * ends in rebuild().
 */
#include "ui/audio/AudioChainWindow.h"

#include "editor/Editor.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/NumberText.h"
#include "pelorin/graphics/Graphics.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/widgets/FlatButton.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lirvo {

using pelorin::Colour;
using pelorin::Rectangle;

namespace {

constexpr std::uint32_t background = 0xff1e1e1e;
constexpr std::uint32_t titleColour = 0xfff0f0f0;
constexpr std::uint32_t headerBand = 0xff2a2c31;
constexpr std::uint32_t labelColour = 0xffc8c8c8;
constexpr std::uint32_t fieldBackground = 0xff151515;
constexpr std::uint32_t fieldText = 0xfff0f0f0;
// The value a switched-off send is stored as. It is also the lower limit readControls() clamps a
// typed send to, so "-80" and "off" end up the same.
constexpr double sendOff = -60.0;
// At or below this a send is shown as an empty field: -59.97 shows nothing, -59.9 shows "-59.90".
// The empty field reads back as exactly sendOff.
constexpr double sendOffBelow = -59.95;
// Ends where the fields end (150 + 284). At the default width the viewport is 448 wide, which
// leaves 14 beside the content for the vertical scroll bar.
constexpr int contentWidth = 434;
constexpr int fieldX = 150, fieldWidth = 284;
// Whole numbers are exact in a double up to here; beyond it rounding to an integer type is undefined.
constexpr double exactIntegers = 9007199254740992.0;

constexpr auto leftCentred = pelorin::Justification::left | pelorin::Justification::centredVertically;

// Tells whether a send field means "no send": empty, a lone "-", or "off" in any mix of cases.
// There is no trimming, so " off" is not matched here; it still ends as off, because
// readControls() uses sendOff as the fallback for text without a number.
bool isOff(std::string_view text)
{
    if (text.empty() || text == "-")
        return true;
    if (text.size() != 3)
        return false;
    // Folds ASCII letters by hand, so the result does not depend on the locale and bytes above 127
    // pass through unchanged.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(text[0]) == 'o' && lower(text[1]) == 'f' && lower(text[2]) == 'f';
}

// The item a choice value selects: its rounded value plus one; none for a value no item can have.
int choiceIdFor(double value)
{
    // Tested before rounding: NaN and infinities have no item, and the 0 returned for them leaves
    // the box with nothing selected.
    if (!std::isfinite(value) || std::fabs(value) >= exactIntegers)
        return 0;
    // Item ids start at 1 because 0 means no selection. A value of 2 gives id 3, 1.6 also rounds
    // to id 3, and -1 gives 0, so no item.
    const double id = std::round(value) + 1.0;
    // The upper limit keeps the conversion inside the range of int; converting a larger double
    // would be undefined.
    return id >= 1.0 && id <= 1e9 ? int(id) : 0;
}

} // namespace

double parseNumber(std::string_view text, double fallback)
{
    // Works on a copy, as the text belongs to the caller. "-6,5 dB" becomes "-6.5 dB" here and
    // reads as -6.5.
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', '.');
    // Read as strtod reads: "0xg" is the 0 before the x. No number, or one out of range, keeps the fallback.
    return pelorin::readLenientNumber(s).value_or(fallback);
}

std::string formatNumber(double x)
{
    // The size check has to come before the conversion to long long below. Infinities, NaN and
    // huge values skip it and are printed by the last line.
    if (std::isfinite(x) && std::fabs(x) < exactIntegers) {
        // A value within 1e-9 of a whole number counts as whole, so 2.9999999999 prints as "3" and
        // not "3.00". Going through an integer also turns -0.0 into "0".
        const double nearest = std::round(x);
        if (std::fabs(x - nearest) <= 1e-9)
            return fmt::format("{}", static_cast<long long>(nearest));
    }
    return fmt::format("{:.2f}", x);
}

// ---------------------------------------------------------------------------------------------------------

AudioChainWindow::Binding::~Binding()
{
    // Deletes the controls in the reverse order of their declaration. A moved-from Binding, such
    // as the one left behind by bind() in rebuild(), holds null pointers, for which reset() does
    // nothing.
    toggle.reset();
    choice.reset();
    text.reset();
}

AudioChainWindow::Content::~Content() = default;

void AudioChainWindow::Content::paint(pelorin::Graphics& g)
{
    const float cw = float(getWidth());
    // A line keeps its narrow box only where controls sit beside it: a notice or a header of its own
    // takes the width, so that it is not cut short.
    const auto controlsBeside = [this](int y) {
        // Looks for a child whose top lies within the 26 pixels of the line. Rows put their
        // controls 1 or 2 below the line's y and the next row starts 28 further down, so a
        // neighbour's control does not count.
        for (int i = 0; i < getNumChildComponents(); ++i)
            if (const pelorin::Component* c = getChildComponent(i); c->getY() >= y && c->getY() < y + 26)
                return true;
        return false;
    };
    for (const TextLine& line : lines) {
        const float y = float(line.y);
        const bool beside = controlsBeside(line.y);
        if (line.header) {
            g.setColour(Colour(headerBand));
            g.fillRect(Rectangle<float> {0.0f, y, cw, 26.0f});
            g.setColour(Colour(titleColour));
            g.setFont(pelorin::Font(12.5f, true));
            // With the usual content width of 434 a header beside controls ends at 8 + 234 = 242,
            // short of the On switch at 284.
            const float width = beside ? cw - 200.0f : cw - 16.0f;
            g.drawText(line.text, Rectangle<float> {8.0f, y, std::max(width, 0.0f), 26.0f}, leftCentred, true);
        } else {
            g.setColour(Colour(labelColour));
            g.setFont(pelorin::Font(12.0f, false));
            // The narrow label ends at 16 + 130 = 146, just before the fields at fieldX.
            const float width = beside ? 130.0f : std::max(cw - 32.0f, 130.0f);
            g.drawText(line.text, Rectangle<float> {16.0f, y, width, 26.0f}, leftCentred, true);
        }
    }
}

AudioChainWindow::AudioChainWindow(Editor& editor, bool isBus, int index)
    : editor_(editor), isBus_(isBus), index_(index), content_(std::make_unique<Content>())
{
    const Sequence& s = editor_.sequence;
    // Taken whole even for a track: the send rows are named after these buses, and currentBus()
    // compares against them to find where a bus has moved to.
    busesAtOpening_ = s.buses;
    // An index out of range, negative ones included, leaves targetValid_ false. The window then
    // still opens, but without a title, and apply() and deleteBus() change nothing.
    if (isBus_ && index_ >= 0 && std::size_t(index_) < s.buses.size()) {
        const AudioBus& bus = s.buses[std::size_t(index_)];
        targetValid_ = true;
        effects_ = bus.effects;
        busName_ = bus.name;
        busLevel_ = bus.volume;
        busMuted_ = bus.muted;
    }
    if (!isBus_ && index_ >= 0 && std::size_t(index_) < s.audio.size()) {
        const Track& track = s.audio[std::size_t(index_)];
        targetValid_ = true;
        // The id is what finds the track again later; the index is used afterwards just for the
        // title of an unnamed track.
        trackId_ = track.id;
        trackName_ = track.name;
        effects_ = track.effects;
        sends_ = track.sends;
    }
    // One send for each bus at opening. A track with fewer sends gets -60 for the rest, and extra
    // entries are dropped, so sends_[b] belongs to busesAtOpening_[b].
    if (!isBus_)
        sends_.resize(s.buses.size(), sendOff);

    // content_ keeps ownership of the content, so the destructor has to detach it from the
    // viewport.
    viewport_.setViewedComponent(content_.get(), false);
    viewport_.setScrollBarsShown(true, false, false, false);
    addAndMakeVisible(viewport_);

    addEffectBox_.textWhenNothingSelected = tr("Add Effect...");
    // The item ids index this list: id 1 is kept[0]. Video and built-in effects are left out, so
    // an id is not a position in the catalogue.
    std::vector<EffectType> kept;
    for (const EffectInfo& info : effectCatalogue())
        if (!info.video && !info.builtIn) {
            kept.push_back(info.type);
            addEffectBox_.addItem(tr(info.name), int(kept.size()));
        }
    // The handler outlives the constructor, so it carries its own copy of the list.
    addEffectBox_.onChange = [this, kept] {
        const int chosen = addEffectBox_.getSelectedId();
        // Back to no selection at once, so that the same effect can be picked twice in a row. No
        // notification is sent, as this handler would otherwise be entered again.
        addEffectBox_.setSelectedId(0, pelorin::dontSendNotification);
        if (chosen >= 1 && std::size_t(chosen) <= kept.size())
            addEffect(kept[std::size_t(chosen - 1)]);
    };
    addAndMakeVisible(addEffectBox_);

    applyButton_ = std::make_unique<FlatButton>(tr("Apply"), [this] {
        apply();
        closeParentDialog(this, dialogApplied);
    }, true);
    cancelButton_ = std::make_unique<FlatButton>(tr("Cancel"), [this] { closeParentDialog(this, dialogCancelled); });
    // Made for a track too, though not shown there: resized() places this button without asking
    // which kind of target is edited.
    deleteBusButton_ = std::make_unique<FlatButton>(tr("Delete Bus"), [this] {
        deleteBus();
        closeParentDialog(this, dialogApplied);
    });
    addAndMakeVisible(*applyButton_);
    addAndMakeVisible(*cancelButton_);
    if (isBus_)
        addAndMakeVisible(*deleteBusButton_);

    setOpaque(true);
    // The size is set after the buttons are made because resized() dereferences them.
    setSize(defaultWidth, defaultHeight);
    rebuild();
}

// No click handler can be running here: a dialog is dismissed through the message loop.
AudioChainWindow::~AudioChainWindow()
{
    // The controls go first, then the viewport lets go of the content. content_ is declared after
    // viewport_ and so is destroyed before it; without the last step the viewport would still
    // point to a deleted component.
    bindings_.clear();
    removeButtons_.clear();
    viewport_.setViewedComponent(nullptr, false);
}

std::string AudioChainWindow::title() const
{
    // Also guards the lookup below: targetValid_ means that index_ was inside busesAtOpening_ when
    // the copy was made.
    if (!targetValid_)
        return {};
    if (isBus_)
        return trFormat("Bus: {}", busesAtOpening_[std::size_t(index_)].name);
    // An unnamed track is called by its place at opening, counted from one: index 0 gives "A1".
    return trFormat("Track Effects: {}", trackName_.empty() ? fmt::format("A{}", index_ + 1) : trackName_);
}

void AudioChainWindow::paint(pelorin::Graphics& g)
{
    g.fillAll(Colour(background));
    const std::string text = title();
    if (text.empty())
        return;
    g.setColour(Colour(titleColour));
    g.setFont(pelorin::Font(14.0f, true));
    // The text ends at w - 206, ten pixels before the Add Effect box that resized() puts at w -
    // 196.
    g.drawText(text, Rectangle<float> {16.0f, 10.0f, std::max(float(getWidth() - 222), 0.0f), 24.0f}, leftCentred, true);
}

void AudioChainWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    addEffectBox_.setBounds({w - 196, 10, 180, 24});
    viewport_.setBounds({16, 44, w - 32, h - 96});
    // One row of buttons inside the margins: Apply at the right end, Cancel before it, Delete Bus at the
    // left end, each shrinking to what is left.
    int space = std::max(w - 32, 0);
    const int y = h - 40;
    // At a width of 480 the space is 448: Apply takes 100 and leaves 340 after the gap, Cancel
    // takes 90 and leaves 242, Delete Bus gets its full 110. At 160 Apply still gets 100, Cancel
    // 20 and Delete Bus nothing.
    const int applyWidth = std::min(space, 100);
    applyButton_->setBounds({w - 16 - applyWidth, y, applyWidth, 28});
    space = std::max(space - applyWidth - 8, 0);
    const int cancelWidth = std::min(space, 90);
    cancelButton_->setBounds({w - 16 - applyWidth - 8 - cancelWidth, y, cancelWidth, 28});
    space = std::max(space - cancelWidth - 8, 0);
    deleteBusButton_->setBounds({16, y, std::min(space, 110), 28});
}

// Throws away the controls and lays out new ones from the working copy. Text typed since the last
// readControls() is lost here, so callers with controls on screen read them first.
void AudioChainWindow::rebuild()
{
    // Detaches the controls from their parent before clear() deletes them. They can be deleted at
    // once, unlike the Remove buttons, since no handler of theirs leads here.
    for (Binding& b : bindings_)
        for (pelorin::Component* c : {static_cast<pelorin::Component*>(b.text.get()), static_cast<pelorin::Component*>(b.choice.get()),
                                      static_cast<pelorin::Component*>(b.toggle.get())})
            if (c != nullptr)
                content_->removeChildComponent(c);
    bindings_.clear();
    content_->lines.clear();
    // A Remove button's own click rebuilds: it must outlive its handler, so it goes with the next turn.
    for (auto& button : removeButtons_) {
        content_->removeChildComponent(button.get());
        // The move leaves null pointers in the vector, so the clear() below deletes no button. The
        // queued empty call holds the last reference and frees the button when it is dropped.
        auto kept = std::make_shared<std::unique_ptr<FlatButton>>(std::move(button));
        pelorin::MessageLoop::instance().callAsync([kept] {});
    }
    removeButtons_.clear();

    // The running top of the next row. header() and textRow() move it on; plain() and bind() do
    // not, so whoever calls those two directly has to add the row's height.
    int y = 0;
    const auto header = [&](std::string text) {
        content_->lines.push_back({std::move(text), y, true});
        y += 28;
    };
    const auto plain = [&](std::string text) { content_->lines.push_back({std::move(text), y, false}); };
    const auto bind = [&](Binding b) {
        for (pelorin::Component* c : {static_cast<pelorin::Component*>(b.text.get()), static_cast<pelorin::Component*>(b.choice.get()),
                                      static_cast<pelorin::Component*>(b.toggle.get())})
            if (c != nullptr)
                content_->addAndMakeVisible(*c);
        bindings_.push_back(std::move(b));
    };
    const auto textRow = [&](std::string label, const std::string& text, Binding b) {
        plain(std::move(label));
        b.text = std::make_unique<pelorin::TextEditor>(std::string {}, 0);
        b.text->setFont(pelorin::Font(12.5f, false));
        b.text->setColour(pelorin::TextEditor::ColourIds::background, Colour(fieldBackground));
        b.text->setColour(pelorin::TextEditor::ColourIds::text, Colour(fieldText));
        b.text->setText(text, false);
        b.text->setBounds({fieldX, y + 1, fieldWidth, 24});
        // The field has its text and bounds before bind() takes it, because b is empty after the
        // move.
        bind(std::move(b));
        y += 28;
    };

    if (isBus_) {
        header(tr("Bus"));
        Binding name;
        name.kind = BindingKind::name;
        textRow(tr("Name"), busName_, std::move(name));
        Binding level;
        level.kind = BindingKind::level;
        textRow(tr("Return Level (dB)"), formatNumber(busLevel_), std::move(level));
        Binding mute;
        mute.kind = BindingKind::mute;
        mute.toggle = std::make_unique<pelorin::ToggleButton>(tr("Mute"));
        mute.toggle->setToggleState(busMuted_, pelorin::dontSendNotification);
        mute.toggle->setBounds({fieldX, y + 1, fieldWidth, 24});
        bind(std::move(mute));
        y += 36;
    }

    // The notice has no control beside it, so Content::paint() gives it the full width.
    if (effects_.empty()) {
        plain(tr("No effects. Add one with the list above."));
        y += 28;
    }
    for (std::size_t n = 0; n < effects_.size(); ++n) {
        const Effect& effect = effects_[n];
        const EffectInfo& info = effectInfo(effect.type);
        // The header band also holds the effect's switch and its Remove button.
        content_->lines.push_back({fmt::format("{}. {}", n + 1, tr(info.name)), y, true});
        Binding on;
        // With param left at -1 this binding stands for the effect's on flag.
        on.effect = std::int32_t(n);
        on.toggle = std::make_unique<pelorin::ToggleButton>(tr("On"));
        on.toggle->setToggleState(effect.on, pelorin::dontSendNotification);
        on.toggle->setBounds({284, y + 2, 60, 22});
        bind(std::move(on));
        auto remove = std::make_unique<FlatButton>(tr("Remove"), std::function<void()> {}, false);
        // The handler holds a position, not an effect. Controls are read while positions still
        // match: with effects A, B, C and A removed, B's controls are bound to 1, which is C's
        // place after the erase. rebuild() then makes bindings and handlers with the new
        // positions.
        remove->onClick = [this, n] {
            readControls();
            if (n < effects_.size())
                effects_.erase(effects_.begin() + std::ptrdiff_t(n));
            rebuild();
        };
        remove->setBounds({350, y + 2, 80, 22});
        content_->addAndMakeVisible(*remove);
        removeButtons_.push_back(std::move(remove));
        y += 28;

        // Stops at the shorter of the two lists, so a value without a description gets no row and
        // readControls() leaves it as it is.
        for (std::size_t i = 0; i < effect.params.size() && i < info.params.size(); ++i) {
            const ParamInfo& d = info.params[i];
            const double v = effect.params[i].value;
            Binding b;
            b.effect = std::int32_t(n);
            b.param = std::int32_t(i);
            if (d.choices) {
                plain(tr(d.name));
                b.choice = std::make_unique<pelorin::ComboBox>();
                // The choices are one string split at '|': "a|b|c" adds items 1, 2 and 3. The last
                // piece has no bar after it; substr() then takes the rest and the loop ends.
                std::string_view rest = *d.choices;
                int id = 1;
                while (true) {
                    const std::size_t bar = rest.find('|');
                    b.choice->addItem(tr(rest.substr(0, bar)), id++);
                    if (bar == std::string_view::npos)
                        break;
                    rest.remove_prefix(bar + 1);
                }
                b.choice->setSelectedId(choiceIdFor(v), pelorin::dontSendNotification);
                b.choice->setBounds({fieldX, y + 1, fieldWidth, 24});
                bind(std::move(b));
                y += 28;
            } else {
                std::string label = d.unit.empty() ? tr(d.name) : fmt::format("{} ({})", tr(d.name), d.unit);
                textRow(std::move(label), formatNumber(v), std::move(b));
            }
        }
        y += 6;
    }

    if (!isBus_) {
        header(tr("Sends (dB, after the fader; empty: off)"));
        if (busesAtOpening_.empty()) {
            plain(tr("No buses. Add one in Sequence > Audio Buses."));
            y += 28;
        }
        // The sends belong to the buses as they were at opening, whatever happens to the list meanwhile.
        for (std::size_t b = 0; b < busesAtOpening_.size() && b < sends_.size(); ++b) {
            Binding send;
            send.send = std::int32_t(b);
            textRow(busesAtOpening_[b].name, sends_[b] <= sendOffBelow ? std::string {} : formatNumber(sends_[b]),
                    std::move(send));
        }
    }

    // y has grown past the last row, so the viewport can scroll to it; the minimum keeps the
    // content from having no height.
    content_->setSize(contentWidth, std::max(y, 10));
    repaint();
}

// Copies the controls into the working copy without touching the editor. A binding is tried as an
// effect value, then as a send, then by its kind; one that fits none of them is passed over.
void AudioChainWindow::readControls()
{
    for (const Binding& b : bindings_) {
        if (b.effect >= 0 && std::size_t(b.effect) < effects_.size()) {
            Effect& effect = effects_[std::size_t(b.effect)];
            if (b.param < 0) {
                if (b.toggle)
                    effect.on = b.toggle->getToggleState();
                continue;
            }
            if (std::size_t(b.param) >= effect.params.size())
                continue;
            Param& param = effect.params[std::size_t(b.param)];
            const auto& descriptors = effectInfo(effect.type).params;
            if (b.choice) {
                // Undoes the plus one of the item ids: id 3 stores 2. No selection is id 0 and is
                // stored as 0, the first choice.
                param.value = double(std::max(b.choice->getSelectedId() - 1, 0));
            } else if (b.text) {
                // Text without a readable number keeps the value the parameter had.
                double value = parseNumber(b.text->getText(), param.value);
                if (std::size_t(b.param) < descriptors.size()) {
                    const ParamInfo& d = descriptors[std::size_t(b.param)];
                    // Puts the number inside the range the catalogue gives: with a range of 0 to
                    // 100, "250" becomes 100.
                    value = std::clamp(value, d.min, d.max);
                }
                param.value = value;
            }
            continue;
        }
        if (b.send >= 0 && std::size_t(b.send) < sends_.size() && b.text) {
            const std::string& text = b.text->getText();
            // Here the fallback is off and not the former value, so clearing or garbling a send
            // silences it. "20" is held to 12.
            sends_[std::size_t(b.send)] = isOff(text) ? sendOff : std::clamp(parseNumber(text, sendOff), -60.0, 12.0);
            continue;
        }
        switch (b.kind) {
        case BindingKind::name:
            // An emptied name field keeps the former name, so a bus cannot lose its name this way.
            if (b.text && !b.text->getText().empty())
                busName_ = b.text->getText();
            break;
        case BindingKind::level:
            if (b.text)
                busLevel_ = std::clamp(parseNumber(b.text->getText(), busLevel_), -60.0, 12.0);
            break;
        case BindingKind::mute:
            if (b.toggle)
                busMuted_ = b.toggle->getToggleState();
            break;
        case BindingKind::none: break;
        }
    }
}

void AudioChainWindow::addEffect(EffectType type)
{
    // Saves what is typed before rebuild() replaces the controls.
    readControls();
    Effect effect = makeEffect(type);
    // A bus returns only the effect's sound, so its time effects start fully wet.
    const bool timeEffect = type == EffectType::reverb || type == EffectType::delay || type == EffectType::chorusFlanger
                            || type == EffectType::phaser;
    if (isBus_ && timeEffect) {
        const auto& descriptors = effectInfo(type).params;
        // Compares the catalogue's own name, not its translation, so it works in every language.
        // Parameters and descriptions share their index.
        for (std::size_t i = 0; i < descriptors.size() && i < effect.params.size(); ++i)
            if (descriptors[i].name == "Mix")
                effect.params[i].value = 100.0;
    }
    effects_.push_back(std::move(effect));
    rebuild();
}

// Finds the track by id, since tracks added, removed or moved meanwhile shift the indexes.
std::optional<std::size_t> AudioChainWindow::currentTrack() const
{
    if (!targetValid_ || isBus_)
        return std::nullopt;
    const auto& audio = editor_.sequence.audio;
    for (std::size_t i = 0; i < audio.size(); ++i)
        if (audio[i].id == trackId_)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> AudioChainWindow::currentBus(std::size_t openingIndex) const
{
    if (openingIndex >= busesAtOpening_.size())
        return std::nullopt;
    const AudioBus& was = busesAtOpening_[openingIndex];
    const auto& buses = editor_.sequence.buses;
    // The old place is tried first, so that of two equal buses the second is not mistaken for the
    // first. A bus changed meanwhile equals nothing and counts as gone.
    if (openingIndex < buses.size() && buses[openingIndex] == was)
        return openingIndex;
    for (std::size_t i = 0; i < buses.size(); ++i)
        if (buses[i] == was)
            return i;
    return std::nullopt;
}

// The typed sends moved onto the buses they were typed for; a bus that has gone loses its send, and a
// bus added meanwhile keeps what the track already sent to it.
std::vector<double> AudioChainWindow::sendsForCurrentBuses(const Track& track) const
{
    // Say the buses were Reverb and Delay with -6 and -12 typed, and are now Delay and Echo. Delay
    // is found at 0 and gets -12, the -6 is dropped, and Echo takes the track's present send at
    // index 1, or -60 if it has none.
    const std::size_t count = editor_.sequence.buses.size();
    std::vector<double> out(count, sendOff);
    std::vector<bool> typed(count, false);
    // A current bus takes one typed send at most: if two opening buses lead to the same one, the
    // first wins.
    for (std::size_t b = 0; b < sends_.size(); ++b)
        if (const auto now = currentBus(b); now && !typed[*now]) {
            out[*now] = sends_[b];
            typed[*now] = true;
        }
    for (std::size_t i = 0; i < count; ++i)
        if (!typed[i] && i < track.sends.size())
            out[i] = track.sends[i];
    return out;
}

// Returns false, with nothing written, when the track or bus can no longer be found.
bool AudioChainWindow::apply()
{
    readControls();
    if (isBus_) {
        const auto at = targetValid_ ? currentBus(std::size_t(index_)) : std::nullopt;
        if (!at)
            return false;
        AudioBus bus;
        bus.name = busName_;
        bus.effects = effects_;
        bus.volume = busLevel_;
        bus.muted = busMuted_;
        editor_.setBus(std::int32_t(*at), std::move(bus));
        return true;
    }
    const auto at = currentTrack();
    if (!at)
        return false;
    // The sends are matched against the track as it is now, not as it was at opening, so sends to
    // newer buses survive.
    editor_.setTrackAudio(std::int32_t(*at), effects_, sendsForCurrentBuses(editor_.sequence.audio[*at]));
    return true;
}

void AudioChainWindow::deleteBus()
{
    // Typed changes are not read, as they would go with the bus. If the bus is gone or was changed
    // meanwhile, nothing is removed.
    if (const auto at = targetValid_ ? currentBus(std::size_t(index_)) : std::nullopt)
        editor_.removeBus(std::int32_t(*at));
}

void showAudioChainWindow(Editor& editor, pelorin::Component* near, bool isBus, int index)
{
    // Held in a variable of the base type: a unique_ptr cannot be copied, so launchDialog() works
    // on this very one.
    std::unique_ptr<pelorin::Component> window = std::make_unique<AudioChainWindow>(editor, isBus, index);
    launchDialog(window, isBus ? tr("Audio Bus") : tr("Track Effects and Sends"), near);
}

} // namespace lirvo
