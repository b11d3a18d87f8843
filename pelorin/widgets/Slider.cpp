/*
 * Keeps a value inside a range, draws it along a track and changes it by mouse, buttons, typed
 * text or code. Changes to the main value end in setValue, which snaps, clamps and stores it,
 * refreshes the value box and bubble, and leaves the telling to triggerChangeMessage: at once,
 * later through the message loop, or on mouse release. resized splits the bounds into value box,
 * buttons and trackArea_, which painting and dragging both read. Listeners and callbacks may
 * delete the slider, so a SafePointer is checked before members are used after such a call.
 */
#include "pelorin/widgets/Slider.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/Label.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace pelorin {

void SliderPopupDisplay::paint(Graphics& g) { getLookAndFeel().drawTooltip(g, text_, getWidth(), getHeight()); }

namespace {

// Unlike std::isspace, this gives the same answer under every locale and accepts negative char
// values.
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The decimals needed to show every step of the interval, e.g. 1 for 0.5 and 2 for 0.25.
int decimalPlacesOf(double interval)
{
    // Written as a negation so that a NaN interval takes this path too, along with zero and
    // negative ones.
    if (!(interval > 0.0))
        return Slider::continuousDecimalPlaces;
    for (int places = 0; places < Slider::maxDecimalPlaces; ++places) {
        // Looks for the first power of ten that makes the interval whole: 0.25 gives 0.25, 2.5,
        // then 25, so two places. The tolerance is needed because decimal fractions such as 0.1
        // are not exact in binary.
        const double scaled = interval * std::pow(10.0, places);
        if (std::abs(scaled - std::round(scaled)) < 1e-9 * std::max(1.0, scaled))
            return places;
    }
    return Slider::maxDecimalPlaces;
}

} // namespace

Slider::Slider(const std::string& name, int style) : Component(name), style_(std::clamp(style, 0, 12))
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    setWantsKeyboardFocus(false);
    // A change made through getValueObject comes back as valueChanged. The minimum and maximum
    // values have no such listener.
    value_.addListener(this);
    if (style_ == incDecButtons)
        createButtons();
}

Slider::~Slider()
{
    value_.removeListener(this);
    popup_.reset();
}

bool Slider::isHorizontal() const
{
    return style_ == linearHorizontal || style_ == linearBar || style_ == twoValueHorizontal
           || style_ == threeValueHorizontal;
}

void Slider::setSliderStyle(int style)
{
    style = std::clamp(style, 0, 12);
    if (style == style_)
        return;
    style_ = style;
    if (style_ == incDecButtons)
        createButtons();
    else {
        incButton_.reset();
        decButton_.reset();
    }
    // The size is unchanged, but the split of the bounds depends on the style: with buttons there
    // is no track at all.
    resized();
    repaint();
}

void Slider::createButtons()
{
    incButton_ = std::make_unique<TextButton>("+");
    decButton_ = std::make_unique<TextButton>("-");
    incButton_->setButtonText("+");
    decButton_->setButtonText("-");
    // The callbacks hold a plain this, which is valid as long as they run because the slider owns
    // both buttons.
    incButton_->onClick = [this] { stepBy(1); };
    decButton_->onClick = [this] { stepBy(-1); };
    addAndMakeVisible(*incButton_);
    addAndMakeVisible(*decButton_);
    resized();
}

void Slider::setRange(double minimum, double maximum, double interval)
{
    // One limit that is not finite rejects the whole call and leaves the old range and interval in
    // place.
    if (std::isnan(minimum) || std::isnan(maximum) || std::isinf(minimum) || std::isinf(maximum))
        return;
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    interval_ = std::isfinite(interval) ? interval : 0.0;
    // The two ends are fitted to the new range before the main value, because in a three-value
    // slider setValue holds the value between them.
    if (isTwoValue() || isThreeValue())
        setMinAndMaxValues(getMinValue(), getMaxValue(), dontSendNotification);
    setValue(getValue(), dontSendNotification);
    // setValue returns early when the value is unchanged, yet a new interval can change the
    // decimals: 5 shown as 5.00 without an interval becomes 5.0 with 0.5.
    updateText();
}

// Snaps first, counting steps from the minimum, and clamps second, so the maximum can be reached
// even when it is not on a step. With range 0 to 10 and interval 4, the input 10 snaps to 12 and
// is cut back to 10. NaN passes through, so callers test for it.
double Slider::constrained(double v) const
{
    if (interval_ > 0.0)
        v = minimum_ + interval_ * std::floor((v - minimum_) / interval_ + 0.5);
    if (v < minimum_)
        v = minimum_;
    if (v > maximum_)
        v = maximum_;
    return v;
}

void Slider::setValue(double newValue, NotificationType notification)
{
    // NaN survives every clamp and differs from itself: stored, it would notify on every later NaN.
    if (std::isnan(newValue))
        return;
    double v = constrained(newValue);
    if (isThreeValue()) {
        if (getMaxValue() < v)
            v = getMaxValue();
        else if (getMinValue() > v)
            v = getMinValue();
    }
    // Both comparisons matter. If a shared source puts 42 into a slider already at its maximum of
    // 10, v equals lastValue_ but not the stored 42, so 10 is written back. If it puts in a valid
    // 5, only lastValue_ differs, and the change is still announced.
    if (v == lastValue_ && v == getValue())
        return;
    lastValue_ = v;
    // The slider stops listening while it writes, so its own write is not taken for a change from
    // elsewhere.
    value_.removeListener(this);
    value_.setValue(Var(v));
    value_.addListener(this);
    updateText();
    repaint();
    // Comes last because a synchronous notification may delete the slider.
    triggerChangeMessage(notification);
}

// Moving one end past the other takes the other along, so the minimum never exceeds the maximum.
void Slider::setMinValue(double v, NotificationType notification)
{
    const double newMin = constrained(v);
    setMinAndMaxValues(newMin, std::max(newMin, getMaxValue()), notification);
}

// Mirrors setMinValue: with the ends at 4 and 8, a new maximum of 2 pulls the minimum down and
// both become 2.
void Slider::setMaxValue(double v, NotificationType notification)
{
    const double newMax = constrained(v);
    setMinAndMaxValues(std::min(newMax, getMinValue()), newMax, notification);
}

void Slider::valueChanged(Value&)
{
    // Set from elsewhere through a shared source: treat it as a value set in code.
    setValue(getValue(), sendNotificationAsync);
}

void Slider::setMinAndMaxValues(double newMin, double newMax, NotificationType notification)
{
    if (std::isnan(newMin) || std::isnan(newMax))
        return;
    newMin = constrained(newMin);
    // The minimum wins when the two are the wrong way round: 7 and 3 are stored as 7 and 7.
    newMax = std::max(constrained(newMax), newMin);
    if (newMin == getMinValue() && newMax == getMaxValue())
        return;
    minValue_.setValue(Var(newMin));
    maxValue_.setValue(Var(newMax));
    repaint();
    triggerChangeMessage(notification);
}

void Slider::setTextBoxStyle(int position, bool readOnly, int width, int height)
{
    textBoxPosition_ = std::clamp(position, 0, int(textBoxBelow));
    textBoxReadOnly_ = readOnly;
    textBoxWidth_ = std::max(0, width);
    textBoxHeight_ = std::max(0, height);
    if (textBoxPosition_ == noTextBox) {
        valueBox_.reset();
    } else {
        // The label is made once and kept by later calls, which then change only whether it can be
        // edited, its size and its place.
        if (valueBox_ == nullptr) {
            valueBox_ = std::make_unique<Label>("value box");
            valueBox_->setJustificationType(36); // centred
            valueBox_->onTextChange = [this] { valueBoxTextEntered(); };
            addAndMakeVisible(*valueBox_);
        }
        valueBox_->setEditable(!readOnly, !readOnly, false);
    }
    resized();
    updateText();
}

// Enabling creates nothing yet; mouseDown makes the bubble. The parent is kept as a plain pointer
// until then, so it must stay alive while it is set here.
void Slider::setPopupDisplayEnabled(bool enabled, Component* parentForPopup)
{
    popupEnabled_ = enabled;
    popupParent_ = parentForPopup;
    if (!enabled)
        popup_.reset();
}

void Slider::setNumDecimalPlacesToDisplay(int places)
{
    // -1 goes back to deriving the decimals from the interval.
    decimalPlaces_ = std::clamp(places, -1, maxDecimalPlaces);
    updateText();
}

void Slider::setTextValueSuffix(const std::string& suffix)
{
    suffix_ = suffix;
    updateText();
}

std::string Slider::getTextFromValue(double value)
{
    const int places = decimalPlaces_ >= 0 ? decimalPlaces_ : decimalPlacesOf(interval_);
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    // A small negative value can round to zero and keep its sign: -0.04 with one place prints as
    // -0.0, which holds nothing but the characters tested here, so the minus is dropped.
    if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-')
        text.erase(0, 1); // no "-0.0"
    return text + suffix_;
}

// Strips spaces and the suffix, takes the sign off, then reads the longest number at the front, so
// 12abc gives 12. With the suffix dB, the text "-3 dB" becomes "-3 ", then "-3", and returns -3.
double Slider::getValueFromText(const std::string& text)
{
    std::string_view s(text);
    while (!s.empty() && isAsciiSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isAsciiSpace(s.back()))
        s.remove_suffix(1);
    if (!suffix_.empty() && s.size() >= suffix_.size() && s.substr(s.size() - suffix_.size()) == suffix_)
        s.remove_suffix(suffix_.size());
    while (!s.empty() && isAsciiSpace(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    // std::from_chars does not accept a leading plus, so the sign is read by hand and applied at
    // the end.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    double v = 0.0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end == s.data())
        return std::numeric_limits<double>::quiet_NaN();
    // On this error from_chars leaves v as it was but still sets end past the number, so its
    // exponent can be searched: 1e999 becomes infinity and 1e-999 becomes zero.
    if (error == std::errc::result_out_of_range) {
        // Too large in size gives infinity, too small gives zero; tell them apart by the exponent.
        const bool tiny = std::string_view(s.data(), std::size_t(end - s.data())).find("e-") != std::string_view::npos
                          || std::string_view(s.data(), std::size_t(end - s.data())).find("E-") != std::string_view::npos;
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -v : v;
}

// Null and a listener already in the list are ignored, so one listener is called once per change.
void Slider::addListener(Listener* l)
{
    if (l != nullptr && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void Slider::removeListener(Listener* l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void Slider::updateText()
{
    // Set without notification, since the label's onTextChange leads back into
    // valueBoxTextEntered.
    if (valueBox_ != nullptr)
        valueBox_->setText(getTextFromValue(getValue()), dontSendNotification);
    updatePopupDisplay();
}

void Slider::updatePopupDisplay()
{
    if (popup_ == nullptr || popup_->getParentComponent() == nullptr)
        return;
    Component& parent = *popup_->getParentComponent();
    popup_->setText(getTextFromValue(getValue()));
    // Just the size of this rectangle is used; the position is worked out below in the parent's
    // coordinates.
    const Rectangle<int> tip =
        getLookAndFeel().getTooltipBounds(popup_->getText(), {0, 0}, Rectangle<int> {0, 0, 10000, 10000});
    const int w = tip.width, h = tip.height;
    const Rectangle<int> s = parent.getLocalArea(this, getLocalBounds());
    // Centred over the slider and kept inside the parent; a bubble wider than the parent starts at
    // 0.
    const int x = std::max(std::min(std::max(parent.getWidth() - w, 0), s.x + s.width / 2 - w / 2), 0);
    // Above the slider if it fits, else below. With a bubble 24 high and a slider 20 high, a
    // slider at y 30 puts it at 4, while one at y 20 would give -6, so it goes to 42.
    const int y = s.y - h - popupGap >= 0 ? s.y - h - popupGap : s.y + s.height + popupGap;
    popup_->setBounds(x, y, w, h);
    popup_->repaint();
}

void Slider::triggerChangeMessage(NotificationType notification)
{
    if (notification == dontSendNotification)
        return;
    // While the mouse is held, any number of changes shrink to this one flag, which mouseUp turns
    // into a single synchronous call.
    if (notifyOnRelease_ && mouseHeld_) {
        pendingChange_ = true;
        return;
    }
    const SafePointer self(this);
    if (notification == sendNotificationAsync) {
        // The message holds a SafePointer rather than this, so it does nothing if the slider is
        // gone when it runs.
        MessageLoop::instance().callAsync([self] { sendValueChanged(self); });
        return;
    }
    sendValueChanged(self);
}

template <typename Call>
void Slider::callListeners(Call call, const std::function<void()>& callback)
{
    const SafePointer self(this);
    // Walks a copy because a listener may add or remove listeners. The search in the live list
    // skips those removed during the round, which may no longer exist; those added wait for the
    // next round.
    const std::vector<Listener*> copy = listeners_;
    for (Listener* l : copy) {
        if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
            continue;
        call(*l);
        if (self == nullptr)
            return;
    }
    if (callback) {
        // The function is copied before it runs, since it may replace the member it came from or
        // delete the slider.
        const auto run = callback;
        run();
    }
}

void Slider::sendValueChanged(const SafePointer& slider)
{
    auto* s = slider.as<Slider>();
    if (s == nullptr)
        return;
    s->callListeners([s](Listener& l) { l.sliderValueChanged(s); }, s->onValueChange);
}

void Slider::sendDragStart()
{
    callListeners([this](Listener& l) { l.sliderDragStarted(this); }, onDragStart);
}

void Slider::sendDragEnd()
{
    callListeners([this](Listener& l) { l.sliderDragEnded(this); }, onDragEnd);
}

void Slider::valueBoxTextEntered()
{
    if (valueBox_ == nullptr)
        return;
    // Too large a number arrives as infinity, which setValue clamps to the nearer end of the
    // range. Text without a number is NaN and changes nothing.
    const double v = snapValue(getValueFromText(valueBox_->getText()), 0);
    const SafePointer self(this);
    if (!std::isnan(v) && v != getValue()) {
        sendDragStart();
        if (self == nullptr)
            return;
        setValue(v, sendNotificationSync);
        if (self == nullptr)
            return;
        sendDragEnd();
        if (self == nullptr)
            return;
    }
    // Puts the accepted value back in the box even when setValue changed nothing, as when 12 is
    // typed into a slider already at its maximum of 10.
    updateText();
}

void Slider::stepBy(int direction)
{
    // Without an interval a click moves a hundredth of the range, so 0.1 over a range of 0 to 10.
    // The step is wrapped in drag start and end, as a mouse drag is.
    const double step = interval_ > 0.0 ? interval_ : (maximum_ - minimum_) / stepsPerRangeWithoutInterval;
    const SafePointer self(this);
    sendDragStart();
    if (self == nullptr)
        return;
    setValue(getValue() + direction * step, sendNotification);
    if (self == nullptr)
        return;
    sendDragEnd();
}

void Slider::resized()
{
    Rectangle<int> area = getLocalBounds();
    if (valueBox_ != nullptr) {
        // The box never grows past the slider, so what remains for the track cannot turn negative.
        // In a slider 200 wide, a left box 80 wide leaves a track 120 wide starting at 80.
        const int w = std::min(textBoxWidth_, area.width), h = std::min(textBoxHeight_, area.height);
        Rectangle<int> box;
        switch (textBoxPosition_) {
        case textBoxLeft:
            box = {area.x, area.y + (area.height - h) / 2, w, h};
            area = {area.x + w, area.y, area.width - w, area.height};
            break;
        case textBoxRight:
            box = {area.x + area.width - w, area.y + (area.height - h) / 2, w, h};
            area.width -= w;
            break;
        case textBoxAbove:
            box = {area.x + (area.width - w) / 2, area.y, w, h};
            area = {area.x, area.y + h, area.width, area.height - h};
            break;
        default:
            box = {area.x + (area.width - w) / 2, area.y + area.height - h, w, h};
            area.height -= h;
            break;
        }
        if (style_ == incDecButtons)
            box = {0, 0, std::max(0, getWidth() - incDecButtonWidth), getHeight()};
        valueBox_->setBounds(box);
    }
    if (incButton_ != nullptr && decButton_ != nullptr) {
        const int x = std::max(0, getWidth() - incDecButtonWidth);
        incButton_->setBounds(x, 0, getWidth() - x, getHeight() / 2);
        // The lower button takes the rest of an odd height: 25 pixels are split into 12 and 13.
        decButton_->setBounds(x, getHeight() / 2, getWidth() - x, getHeight() - getHeight() / 2);
        // An empty track makes paint draw nothing and valueAtPosition return the current value.
        area = {};
    }
    trackArea_ = area;
}

float Slider::getPositionOfValue(double value) const
{
    const double range = maximum_ - minimum_;
    const double proportion = range > 0.0 ? std::clamp((value - minimum_) / range, 0.0, 1.0) : 0.0;
    if (isHorizontal())
        return float(trackArea_.x + proportion * trackArea_.width);
    // y grows downwards, so the minimum lies at the bottom: on a track 100 high from y 0, the
    // value 2.5 of 0 to 10 sits at 75.
    return float(trackArea_.y + trackArea_.height - proportion * trackArea_.height);
}

double Slider::valueAtPosition(Point<float> p) const
{
    const bool horizontal = isHorizontal() || style_ == rotaryHorizontalDrag;
    const double length = horizontal ? trackArea_.width : trackArea_.height;
    if (length <= 0.0)
        return getValue();
    const double along = horizontal ? (p.x - trackArea_.x) / length : (trackArea_.y + trackArea_.height - p.y) / length;
    // Points beyond either end of the track give the limit there, so a drag may leave the slider.
    return minimum_ + std::clamp(along, 0.0, 1.0) * (maximum_ - minimum_);
}

void Slider::paint(Graphics& g)
{
    if (style_ == incDecButtons || trackArea_.isEmpty())
        return;
    LookAndFeel& lf = getLookAndFeel();
    // Relies on the four rotary styles having consecutive numbers.
    if (style_ >= rotary && style_ <= rotaryHorizontalVerticalDrag) {
        const double range = maximum_ - minimum_;
        const float proportion = range > 0.0 ? float((getValue() - minimum_) / range) : 0.0f;
        lf.drawRotarySlider(g, trackArea_, proportion, rotaryStartAngle, rotaryEndAngle, *this);
        return;
    }
    const bool multi = isTwoValue() || isThreeValue();
    lf.drawLinearSlider(g, trackArea_.x, trackArea_.y, trackArea_.width, trackArea_.height,
                        getPositionOfValue(getValue()), multi ? getPositionOfValue(getMinValue()) : 0.0f,
                        multi ? getPositionOfValue(getMaxValue()) : 0.0f, *this);
}

void Slider::mouseDown(const MouseEvent& e)
{
    if (!isEnabled() || style_ == incDecButtons || (e.mods.getRawFlags() & ModifierKeys::rightButtonModifier) != 0)
        return;
    // Set before any notification goes out, since triggerChangeMessage reads it to decide whether
    // to hold a change back.
    mouseHeld_ = true;
    const SafePointer self(this);
    sendDragStart();
    if (self == nullptr)
        return;
    if (popupEnabled_) {
        Component* parent = popupParent_ != nullptr ? popupParent_ : getTopLevelComponent();
        popup_ = std::make_unique<SliderPopupDisplay>();
        parent->addAndMakeVisible(*popup_);
        // Fills and places the bubble here, because the setValue below does nothing when the press
        // lands on the current value.
        updatePopupDisplay();
    }
    setValue(snapValue(valueAtPosition(e.position), 1), sendNotificationSync);
}

void Slider::mouseDrag(const MouseEvent& e)
{
    if (!mouseHeld_)
        return;
    setValue(snapValue(valueAtPosition(e.position), 1), sendNotificationSync);
}

void Slider::mouseUp(const MouseEvent&)
{
    if (!mouseHeld_)
        return;
    // The drag state and the bubble are cleared before any listener runs, so listeners see the
    // mouse released and nothing needs clearing if one of them deletes the slider.
    mouseHeld_ = false;
    popup_.reset();
    const SafePointer self(this);
    if (pendingChange_) {
        pendingChange_ = false;
        sendValueChanged(self);
        if (self == nullptr)
            return;
    }
    sendDragEnd();
}

namespace {
class SliderAccessibility : public AccessibilityHandler {
public:
    explicit SliderAccessibility(Slider& s) : AccessibilityHandler(s, Slider::sliderRole), slider_(s) {}
    // Goes through the virtual getTextFromValue, so it reads the same as the value box, suffix
    // included.
    std::string getValue() const override { return slider_.getTextFromValue(slider_.getValue()); }

private:
    Slider& slider_;
};
} // namespace

std::unique_ptr<AccessibilityHandler> Slider::createAccessibilityHandler()
{
    return std::make_unique<SliderAccessibility>(*this);
}

} // namespace pelorin
