/*
 * Paints one strip for each audio track and one for the master at the right end, and turns presses
 * and drags on them into edits of the sequence. The functions in mixer hold the geometry and the
 * fader scale, shared by painting and mouse handling so that both agree on where a level sits. A
 * drag is one live edit: mouseDown() begins it, setValue() updates it and mouseUp() ends it. Meter
 * levels come from the playback engine through a timer, which stops itself in silence and is
 * started again by transportChanged().
 */
#include "ui/audio/MixerPanel.h"

#include "model/catalogue/Effect.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/LowLevelGraphicsContext.h"
#include "pelorin/widgets/PopupMenu.h"
#include "ui/audio/AudioChainWindow.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lirvo {

using pelorin::Colour;
using pelorin::Rectangle;

namespace mixer {

// Maps decibels to a place on the fader, 0 at the bottom and 1 at the top. 0 dB sits at 0.75; the
// 6 dB above it are linear, so 3 dB gives 0.875. Below, a square root spreads the levels near 0
// dB: -15 dB gives 0.75 * (1 - 0.5) = 0.375. NaN passes through the clamp, so callers check for it
// first.
double faderPosition(double db)
{
    const double v = std::clamp(db, -60.0, 6.0);
    return v >= 0.0 ? 0.75 + 0.25 * v / 6.0 : 0.75 * (1.0 - std::sqrt(v / -60.0));
}

// The inverse of faderPosition(): 0.375 gives q = 0.5 and so -15 dB, and 0.875 gives 3 dB. The two
// must be changed together, or a fader would jump when dragged.
double faderLevel(double position)
{
    const double p = std::clamp(position, 0.0, 1.0);
    if (p >= 0.75)
        return (p - 0.75) * 24.0;
    const double q = 1.0 - p / 0.75;
    return -60.0 * q * q;
}

// Names the strip and control under a point. strips counts the master, which is the last one.
// Bounds take in their left and top edge but not the right and bottom one, so touching areas do
// not overlap.
Hit hitTest(float x, float y, int h, int strips)
{
    if (y < 6.0f || y >= float(h - 6) || x < float(firstStripX))
        return {};
    // The conversion cuts towards zero, which rounds down here because points left of the first
    // strip have already been turned away.
    const int strip = int((x - float(firstStripX)) / float(stripStep));
    const float x0 = float(stripX(strip));
    // Beyond the last strip, or in the gap between two strips.
    if (strip >= strips || x >= x0 + float(stripWidth))
        return {};
    const bool master = strip == strips - 1;
    const auto inside = [&](float left, float right, float top, float bottom) {
        return x >= x0 + left && x < x0 + right && y >= top && y < bottom;
    };
    // The master has no mute, solo or pan, so a point in these areas counts as plain strip there.
    // The button areas are the boxes paint() draws: 30 by 18 at 10 and 46.
    if (!master && inside(10, 40, 64, 82))
        return {strip, Control::mute};
    if (!master && inside(46, 76, 64, 82))
        return {strip, Control::solo};
    // A square of 36 around the knob, which is 28 wide and centred at 43, 44, so a press just
    // beside it still counts.
    if (!master && inside(25, 61, 26, 62))
        return {strip, Control::pan};
    // A panel too low for a fader reports none, and mouseDown() relies on this when it divides by
    // the travel.
    if (travel(h) >= 1 && inside(4, 40, 86, float(h - 30)))
        return {strip, Control::fader};
    return {strip, Control::strip};
}

// The fader's lower end stands for silence, so -59.9 and below read "-inf". Other levels carry a
// sign: 3 gives "+3.0 dB".
std::string volumeText(double db) { return db <= -59.9 ? std::string("-inf") : fmt::format("{:+.1f} dB", db); }

// Less than half a step from the middle counts as centre. Beyond it the side is the letter and the
// number has no sign: -50 gives "L50".
std::string panText(double pan)
{
    if (std::fabs(pan) < 0.5)
        return tr("C");
    return pan < 0.0 ? trFormat("L{:.0f}", -pan) : trFormat("R{:.0f}", pan);
}

} // namespace mixer

namespace {

constexpr std::uint32_t panelBackground = 0xff1e1e1e;
constexpr std::uint32_t trackStrip = 0xff222222, masterStrip = 0xff26232c;
constexpr std::uint32_t nameColour = 0xffc8c8c8, panTextColour = 0xff8a8a8a;
constexpr std::uint32_t knobColour = 0xff3a3a3a, knobLine = 0xff2d8ceb;
constexpr std::uint32_t buttonOff = 0xff383838, muteOn = 0xffd4a72c, soloOn = 0xff3fae5c;
constexpr std::uint32_t letterOff = 0xffc8c8c8, letterOn = 0xff111111;
constexpr std::uint32_t trackColour = 0xff111111, tickColour = 0xff555555;
constexpr std::uint32_t thumbColour = 0xffd8d8d8, thumbLine = 0xff222222;
constexpr std::uint32_t meterRed = 0xffe04040, meterYellow = 0xffe0c040, meterGreen = 0xff3fbf5f;
constexpr std::uint32_t valueColour = 0xff3aa0ff;
constexpr double pi = 3.14159265358979323846;

constexpr auto centred = pelorin::Justification::centred;

// A tall rounded box as two short rounded ends and a plain middle: the rasteriser then walks the curved
// edges of a few rows instead of the whole height, which is most of a mixer's paint. The colour is opaque,
// so where the pieces overlap nothing changes.
void fillTallRounded(pelorin::Graphics& g, Rectangle<float> box, float corner)
{
    // At this height the two ends would already meet, so splitting the box would gain nothing.
    if (box.height <= 4.0f * corner) {
        g.fillRoundedRectangle(box, corner);
        return;
    }
    g.fillRoundedRectangle({box.x, box.y, box.width, 2.0f * corner}, corner);
    // Starts one corner down, over the lower half of the top end, whose own lower corners are
    // rounded and would leave notches. With a corner of 4 and a height of 100 the ends take 8 rows
    // each and the middle covers 4 to 96.
    g.fillRect(Rectangle<float> {box.x, box.y + corner, box.width, box.height - 2.0f * corner});
    g.fillRoundedRectangle({box.x, box.y + box.height - 2.0f * corner, box.width, 2.0f * corner}, corner);
}

// Draws one meter bar for a linear peak level. The empty groove comes first, so a silent channel
// still shows it.
void paintMeter(pelorin::Graphics& g, float x, int length, float level)
{
    const float top = float(mixer::faderTop);
    g.setColour(Colour(trackColour));
    g.fillRect(Rectangle<float> {x, top, 7.0f, float(length)});
    // The lower limit keeps log10 away from zero. NaN and infinities count as silence too.
    const double db = std::isfinite(level) && level > 0.00001f ? 20.0 * std::log10(double(level)) : -100.0;
    if (db <= -60.0)
        return;
    // Uses the fader's scale, so a level of 0 dB reaches as high as a fader set to 0 dB.
    const float bar = float(mixer::faderPosition(db) * length);
    // A level of 1.0 is 0 dB and red, 0.7 is about -3.1 dB and yellow, 0.5 is about -6.02 dB and
    // just green.
    g.setColour(Colour(db > -0.1 ? meterRed : db > -6.0 ? meterYellow : meterGreen));
    g.fillRect(Rectangle<float> {x, top + float(length) - bar, 7.0f, bar});
}

} // namespace

MixerPanel::MixerPanel(Editor& editor) : editor_(editor)
{
    setOpaque(true);
    editor_.addListener(this);
    // Starts the meter timer, so a panel opened during playback shows levels without waiting for a
    // transport change.
    transportChanged();
}

void MixerPanel::transportChanged()
{
    // A running timer is left alone; the check matters for the restart after timerCallback() has
    // stopped it.
    if (!isTimerRunning())
        startTimer(kMeterTickMs);
}

MixerPanel::~MixerPanel()
{
    // Both the timer and the editor call back into this panel, so both must let go of it before it
    // is destroyed.
    stopTimer();
    editor_.removeListener(this);
}

// The extra one is the master, so its strip index equals the number of tracks.
int MixerPanel::stripCount() const { return int(editor_.sequence.audio.size()) + 1; }

void MixerPanel::paint(pelorin::Graphics& g)
{
    g.fillAll(Colour(panelBackground));
    const Sequence& s = editor_.sequence;
    const int h = getHeight();
    const int length = mixer::travel(h);
    const Rectangle<int> clip = g.getInternalContext().getClipBounds();
    const int n = int(s.audio.size());
    const pelorin::Font nameFont(11.0f, true);
    const pelorin::Font panFont(9.5f, false);
    const pelorin::Font letterFont(10.5f, true);
    const pelorin::Font valueFont = pelorin::Font::monospaced(10.5f);
    // A meter tick repaints only the meters that moved: what lies outside the dirty region is skipped.
    pelorin::LowLevelGraphicsContext& context = g.getInternalContext();
    const auto visible = [&context](Rectangle<float> r) { return context.clipRegionIntersects(r.getSmallestIntegerContainer()); };
    // i == n is the master. Strips run from left to right, so the first one past the clip ends the
    // loop, while those before it are skipped.
    for (int i = 0; i <= n; ++i) {
        const float x0 = float(mixer::stripX(i));
        if (x0 >= float(clip.x + clip.width))
            break;
        if (x0 + float(mixer::stripWidth) <= float(clip.x))
            continue;
        const bool master = i == n;
        // Null for the master; the code below reads it behind a check for master.
        const Track* track = master ? nullptr : &s.audio[std::size_t(i)];
        g.setColour(Colour(master ? masterStrip : trackStrip));
        fillTallRounded(g, {x0, 6.0f, float(mixer::stripWidth), float(std::max(h - 12, 0))}, 4.0f);
        if (const Rectangle<float> box {x0, 9.0f, 86.0f, 16.0f}; visible(box)) {
            g.setColour(Colour(nameColour));
            g.setFont(nameFont);
            g.drawText(master ? tr(std::string_view("Master")) : track->name, box, centred, true);
        }

        // One test for the knob, the pan text and both buttons, which lie between 26 and 84.
        if (!master && visible({x0, 26.0f, 86.0f, 58.0f})) {
            g.setColour(Colour(knobColour));
            g.fillEllipse(Rectangle<float> {x0 + 29.0f, 30.0f, 28.0f, 28.0f});
            if (std::isfinite(track->pan)) {
                // The full range turns the knob 135 degrees to either side of straight up: a pan
                // of 50 gives 67.5 degrees. The cosine is subtracted because y grows downwards.
                const double theta = std::clamp(track->pan, -100.0, 100.0) / 100.0 * 0.75 * pi;
                g.setColour(Colour(knobLine));
                g.drawLine(x0 + 43.0f, 44.0f, x0 + 43.0f + float(12.0 * std::sin(theta)), float(44.0 - 12.0 * std::cos(theta)),
                           2.0f);
                g.setColour(Colour(panTextColour));
                g.setFont(panFont);
                // A word wider than the strip beside the knob ("Sağ100") is narrowed to fit, not cut.
                const std::string pan = mixer::panText(track->pan);
                constexpr int room = mixer::stripWidth - 59;
                constexpr int placed = pelorin::Justification::left | pelorin::Justification::centredVertically;
                // Text a tenth wider than its room is scaled to 0.98 / 1.1, about 0.89. The factor
                // stops at 0.8, below which the letters would be squeezed too much.
                if (const float width = panFont.getStringWidth(pan); width > float(room))
                    g.setFont(panFont.withHorizontalScale(std::max(0.98f * float(room) / width, 0.8f)));
                g.drawText(pan, Rectangle<float> {x0 + 59.0f, 38.0f, 30.0f, 12.0f}, placed, false);
            }
            g.setFont(letterFont);
            const auto button = [&](float left, bool on, std::uint32_t onColour, const char* letter) {
                const Rectangle<float> box {x0 + left, 64.0f, 30.0f, 18.0f};
                g.setColour(Colour(on ? onColour : buttonOff));
                g.fillRoundedRectangle(box, 3.0f);
                g.setColour(Colour(on ? letterOn : letterOff));
                g.drawText(letter, box, centred, false);
            };
            button(10.0f, track->muted, muteOn, "M");
            button(46.0f, track->solo, soloOn, "S");
        }

        const double volume = master ? s.master : track->volume;
        if (length >= 1) {
            const float top = float(mixer::faderTop), len = float(length);
            if (visible({x0 + 14.0f, top, 16.0f, len})) {
                g.setColour(Colour(trackColour));
                fillTallRounded(g, {x0 + 18.0f, top, 8.0f, len}, 3.0f);
                g.setColour(Colour(tickColour));
                // A quarter of the way down is position 0.75, the 0 dB mark.
                g.fillRect(Rectangle<float> {x0 + 14.0f, top + 0.25f * len, 16.0f, 1.0f});
            }
            // The thumb is 12 high and centred on its level, so at either end it sticks out by 6;
            // the tested area allows for that. A level that is not finite has no place and draws
            // no thumb.
            if (std::isfinite(volume) && visible({x0 + 9.0f, top - 6.0f, 26.0f, len + 12.0f})) {
                const float y = top + len - float(mixer::faderPosition(volume)) * len;
                g.setColour(Colour(thumbColour));
                g.fillRoundedRectangle(Rectangle<float> {x0 + 9.0f, y - 6.0f, 26.0f, 12.0f}, 2.0f);
                g.setColour(Colour(thumbLine));
                g.fillRect(Rectangle<float> {x0 + 11.0f, y - 0.5f, 22.0f, 1.0f});
            }
            // Tracks past the metered ones have no level; the master always reads its own slot.
            const Level level = master ? levels_[mixer::masterSlot] : i < mixer::masterSlot ? levels_[std::size_t(i)] : Level {};
            // The two bars cover 56 to 72 within the strip, which is the area timerCallback()
            // repaints. Moving them means changing it there too.
            paintMeter(g, x0 + 56.0f, length, level.first);
            paintMeter(g, x0 + 65.0f, length, level.second);
        }
        if (std::isfinite(volume) && visible({x0, float(h - 28), 86.0f, 16.0f})) {
            g.setColour(Colour(valueColour));
            g.setFont(valueFont);
            g.drawText(mixer::volumeText(volume), Rectangle<float> {x0, float(h - 28), 86.0f, 16.0f}, centred, false);
        }
    }
}

void MixerPanel::setValue(int strip, bool pan, double value)
{
    // Refused before the clamp, which would let NaN through into the sequence.
    if (!std::isfinite(value) || strip < 0)
        return;
    const bool master = strip == stripCount() - 1;
    if (master && pan)
        return;
    // The same ranges the fader and the knob can show.
    const double clamped = pan ? std::clamp(value, -100.0, 100.0) : std::clamp(value, -60.0, 6.0);
    // Captures plain values, and the index is checked again against the sequence the edit is
    // given.
    editor_.updateLiveEdit([strip, pan, master, clamped](Sequence& s) {
        if (master) {
            s.master = clamped;
            return;
        }
        if (std::size_t(strip) >= s.audio.size())
            return;
        Track& track = s.audio[std::size_t(strip)];
        (pan ? track.pan : track.volume) = clamped;
    });
}

void MixerPanel::showMenu(int strip)
{
    pelorin::PopupMenu menu;
    const int n = stripCount() - 1;
    const pelorin::Component::SafePointer self(this);
    // The menu's actions keep this pointer and not the panel, so the editor has to outlive the
    // open menu.
    Editor* editor = &editor_;
    // The actions run after the menu has closed, when this panel may be gone: they open near it only if not.
    const auto open = [editor, self](bool bus, int index) { showAudioChainWindow(*editor, self.getComponent(), bus, index); };
    // The master has no chain of its own. The buses below are offered on whichever strip was
    // clicked.
    if (strip < n)
        menu.addItem(tr("Track Effects and Sends..."), [open, strip] { open(false, strip); });
    const auto& buses = editor_.sequence.buses;
    for (std::size_t b = 0; b < buses.size(); ++b)
        menu.addItem(trFormat("Bus: {}...", buses[b].name), [open, b] { open(true, int(b)); });
    // The bus is added when the item is chosen, and its new index opens the window.
    menu.addItem(tr("Add Reverb Bus"), [open, editor] { open(true, editor->addBus(EffectType::reverb)); });
    menu.addItem(tr("Add Delay Bus"), [open, editor] { open(true, editor->addBus(EffectType::delay)); });
    menu.showMenuAsync(pelorin::PopupMenu::Options().withMousePosition(), {});
}

void MixerPanel::mouseDown(const pelorin::MouseEvent& e)
{
    // Cleared first, so that a press which starts no drag leaves mouseDrag() nothing to do.
    dragMode_ = 0;
    const int n = stripCount();
    const int h = getHeight();
    const mixer::Hit hit = mixer::hitTest(e.position.x, e.position.y, h, n);
    if (hit.strip < 0)
        return;
    // Handled before the controls, so a right click on a fader or button opens the menu and
    // changes nothing.
    if ((e.mods.getRawFlags() & pelorin::ModifierKeys::rightButtonModifier) != 0) {
        showMenu(hit.strip);
        return;
    }
    const int strip = hit.strip;
    const bool master = strip == n - 1;
    const Track* track = master ? nullptr : &editor_.sequence.audio[std::size_t(strip)];
    switch (hit.control) {
    case mixer::Control::mute:
        // The toggle flips the value found when the edit runs and checks the index there.
        editor_.perform("Mute Track", [strip](Sequence& s) {
            if (std::size_t(strip) < s.audio.size())
                s.audio[std::size_t(strip)].muted = !s.audio[std::size_t(strip)].muted;
        });
        return;
    case mixer::Control::solo:
        editor_.perform("Solo Track", [strip](Sequence& s) {
            if (std::size_t(strip) < s.audio.size())
                s.audio[std::size_t(strip)].solo = !s.audio[std::size_t(strip)].solo;
        });
        return;
    case mixer::Control::pan:
        // Mode 2 drags the pan, mode 1 the fader, 0 nothing. A press on the knob changes no value
        // yet; the drag is measured from the pan it has now.
        dragMode_ = 2;
        editor_.beginLiveEdit("Track Pan");
        dragStartValue_ = std::isfinite(track->pan) ? track->pan : 0.0;
        break;
    case mixer::Control::fader: {
        dragMode_ = 1;
        editor_.beginLiveEdit(master ? "Master Volume" : "Track Volume");
        const int length = mixer::travel(h);
        // The fader jumps to the pointer. With a travel of 200, a press 50 below the top gives
        // (200 - 50) / 200 = 0.75, so 0 dB.
        const double p = std::clamp((double(mixer::faderTop + length) - e.position.y) / length, 0.0, 1.0);
        dragStartValue_ = mixer::faderLevel(p);
        // The second press of a double click lands where the first left the level: no step of its own.
        const double current = master ? editor_.sequence.master : track->volume;
        if (dragStartValue_ != current)
            setValue(strip, false, dragStartValue_);
        break;
    }
    case mixer::Control::strip:
    case mixer::Control::none: return;
    }
    // Reached by the pan and fader cases alone; the others have returned.
    dragStrip_ = strip;
    dragStartY_ = e.position.y;
}

void MixerPanel::mouseDrag(const pelorin::MouseEvent& e)
{
    if (dragMode_ == 0 || dragStrip_ < 0)
        return;
    if (dragMode_ == 2) {
        // One pixel is one unit of pan, and up is to the right. The distance is taken from the
        // press and not from the last event, so rounding does not add up and going back restores
        // the start.
        setValue(dragStrip_, true, dragStartValue_ + (dragStartY_ - e.position.y));
    } else {
        const int length = mixer::travel(getHeight());
        // The panel may have become lower since the press, and the travel is the divisor below.
        if (length < 1)
            return;
        const double rate = e.mods.isShiftDown() ? 0.2 : 1.0;
        // Moves along the fader's scale, not in decibels. With a travel of 200 and a start at 0
        // dB, 20 pixels up give 0.85, so 2.4 dB; with Shift they give 0.77, about 0.5 dB.
        const double p = mixer::faderPosition(dragStartValue_) + (dragStartY_ - e.position.y) / length * rate;
        setValue(dragStrip_, false, mixer::faderLevel(std::clamp(p, 0.0, 1.0)));
    }
    repaint();
}

void MixerPanel::mouseUp(const pelorin::MouseEvent&)
{
    // Ends the live edit if this panel's drag began one and it is still open.
    if (dragMode_ != 0 && editor_.liveEditActive)
        editor_.endLiveEdit();
    dragMode_ = 0;
    dragStrip_ = -1;
}

void MixerPanel::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const int n = stripCount();
    const mixer::Hit hit = mixer::hitTest(e.position.x, e.position.y, getHeight(), n);
    const int strip = hit.strip;
    // A double click on the knob centres the pan, one on the fader sets 0 dB; elsewhere it does
    // nothing here.
    if (hit.control == mixer::Control::pan) {
        editor_.perform("Reset Pan", [strip](Sequence& s) {
            if (std::size_t(strip) < s.audio.size())
                s.audio[std::size_t(strip)].pan = 0.0;
        });
    } else if (hit.control == mixer::Control::fader) {
        // Worked out before the edit, because the sequence has no strip for the master but a value
        // of its own.
        const bool master = strip == n - 1;
        editor_.perform("Reset Volume", [strip, master](Sequence& s) {
            if (master)
                s.master = 0.0;
            else if (std::size_t(strip) < s.audio.size())
                s.audio[std::size_t(strip)].volume = 0.0;
        });
    }
}

void MixerPanel::timerCallback()
{
    const int tracks = int(editor_.sequence.audio.size());
    const PlaybackEngine& engine = editor_.engine;
    const int h = getHeight();
    // Once playback has stopped and every level has fallen to silence, silence is shown exactly and the
    // meters rest until the transport moves again.
    const bool resting = !engine.isPlaying() && !engine.metersShowing();
    const float tolerance = resting ? 0.0f : 0.001f;
    const auto poll = [&](std::size_t slot, Level now, int strip) {
        Level& shown = levels_[slot];
        // Compared with the level last painted, not the last one polled, so slow changes add up:
        // at 0.0004 a tick the meter is repainted on the third.
        if (std::fabs(now.first - shown.first) > tolerance || std::fabs(now.second - shown.second) > tolerance) {
            shown = now;
            repaintArea({mixer::stripX(strip) + 56, mixer::faderTop, 16, std::max(mixer::travel(h), 0)});
        }
    };
    // The slot at masterSlot belongs to the master, so tracks from that index on have no meter.
    const int metered = std::min(tracks, mixer::masterSlot);
    // Peaks are stored in pairs: track 3 reads 6 and 7.
    for (int i = 0; i < metered; ++i)
        poll(std::size_t(i), {engine.trackPeak(2 * i), engine.trackPeak(2 * i + 1)}, i);
    poll(mixer::masterSlot, {engine.peakLeft(), engine.peakRight()}, tracks);
    // Stops after the polls above, so that the final silence has been stored and its repaint asked
    // for.
    if (resting)
        stopTimer();
}

} // namespace lirvo
