#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/gui/Value.h"
#include "pelorin/widgets/NotificationType.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

class Label;
class TextButton;

// The bubble that shows a slider's value over it while the slider is dragged.
class SliderPopupDisplay : public Component {
public:
    SliderPopupDisplay() : Component("SliderPopupDisplay") {}
    void setText(const std::string& t)
    {
        text_ = t;
        repaint();
    }
    const std::string& getText() const { return text_; }
    void paint(Graphics& g) override;

private:
    std::string text_;
};

// A value picked from a range: linear, rotary, bar or increment-decrement styles, with one, two or
// three values, a value box that shows and edits the value as text, and a popup bubble while dragging.
// Every style is dragged along its track (x for the horizontal styles, y upwards for the others): no
// panel uses the rotary drags yet. Text conversions never depend on the locale.
class Slider : public Component, private Value::Listener {
public:
    enum Style : int {
        linearHorizontal = 0,
        linearVertical = 1,
        linearBar = 2,
        linearBarVertical = 3,
        rotary = 4,
        rotaryHorizontalDrag = 5,
        rotaryVerticalDrag = 6,
        rotaryHorizontalVerticalDrag = 7,
        incDecButtons = 8,
        twoValueHorizontal = 9,
        twoValueVertical = 10,
        threeValueHorizontal = 11,
        threeValueVertical = 12,
    };
    enum TextBoxPosition : int { noTextBox = 0, textBoxLeft, textBoxRight, textBoxAbove, textBoxBelow };

    static constexpr int popupGap = 2;              // pixels between the slider and its bubble
    static constexpr double stepsPerRangeWithoutInterval = 100.0; // a button click without an interval
    static constexpr int continuousDecimalPlaces = 2;
    static constexpr int maxDecimalPlaces = 7;
    static constexpr int incDecButtonWidth = 20;
    static constexpr int sliderRole = 9;
    static constexpr float rotaryStartAngle = 3.7699f, rotaryEndAngle = 8.7965f; // 1.2π and 2.8π

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void sliderValueChanged(Slider* slider) = 0;
        virtual void sliderDragStarted(Slider*) {}
        virtual void sliderDragEnded(Slider*) {}
    };

    explicit Slider(const std::string& name = {}, int style = linearHorizontal);
    ~Slider() override;

    std::function<void()> onValueChange, onDragStart, onDragEnd;

    void setSliderStyle(int style);
    int getSliderStyle() const { return style_; }
    bool isHorizontal() const;
    bool isTwoValue() const { return style_ == twoValueHorizontal || style_ == twoValueVertical; }
    bool isThreeValue() const { return style_ == threeValueHorizontal || style_ == threeValueVertical; }

    // The range is [min, max] of the two; interval ≤ 0 is continuous. The values are re-clamped.
    void setRange(double minimum, double maximum, double interval = 0.0);
    double getMinimum() const { return minimum_; }
    double getMaximum() const { return maximum_; }
    double getInterval() const { return interval_; }

    // Snapped to the interval and clamped; a NaN changes nothing.
    void setValue(double newValue, NotificationType notification = sendNotificationAsync);
    double getValue() const { return value_.getValue().toDouble(); }
    void setMinValue(double v, NotificationType notification = sendNotificationAsync);
    void setMaxValue(double v, NotificationType notification = sendNotificationAsync);
    // Both clamped to the range, the minimum never above the maximum.
    void setMinAndMaxValues(double newMin, double newMax, NotificationType notification = sendNotificationAsync);
    double getMinValue() const { return minValue_.getValue().toDouble(); }
    double getMaxValue() const { return maxValue_.getValue().toDouble(); }
    Value& getValueObject() { return value_; }
    Value& getMinValueObject() { return minValue_; }
    Value& getMaxValueObject() { return maxValue_; }

    // The value box: where it sits (or none), whether typing in it is refused, and its size.
    void setTextBoxStyle(int position, bool readOnly, int width, int height);
    Label* getValueBox() const { return valueBox_.get(); }
    TextButton* getIncrementButton() const { return incButton_.get(); }
    TextButton* getDecrementButton() const { return decButton_.get(); }
    // While enabled, dragging shows the bubble in the given parent (the top-level component when null).
    void setPopupDisplayEnabled(bool enabled, Component* parentForPopup = nullptr);
    SliderPopupDisplay* getPopupDisplay() const { return popup_.get(); }
    // While set, changes made with the mouse held are told once, on release.
    void setChangeNotificationOnlyOnRelease(bool onlyOnRelease) { notifyOnRelease_ = onlyOnRelease; }
    bool isMouseHeld() const { return mouseHeld_; }
    bool hasPendingChange() const { return pendingChange_; }

    void setNumDecimalPlacesToDisplay(int places);
    void setTextValueSuffix(const std::string& suffix);

    virtual std::string getTextFromValue(double value);
    // NaN for text holding no number; a number too large for a double is ±infinity.
    virtual double getValueFromText(const std::string& text);
    virtual double snapValue(double attemptedValue, int /*dragMode*/) { return attemptedValue; }

    void addListener(Listener* l);
    void removeListener(Listener* l);

    void updateText();
    void updatePopupDisplay();
    void triggerChangeMessage(NotificationType notification);
    static void sendValueChanged(const SafePointer& slider);
    void sendDragStart();
    void sendDragEnd();

    Rectangle<int> getTrackArea() const { return trackArea_; }
    // The value's position along the track, in pixels of this component.
    float getPositionOfValue(double value) const;

    void paint(Graphics& g) override;
    void resized() override;
    void mouseDown(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    std::unique_ptr<AccessibilityHandler> createAccessibilityHandler() override;

private:
    void valueChanged(Value& v) override;
    double constrained(double v) const;
    double valueAtPosition(Point<float> p) const;
    void valueBoxTextEntered();
    void stepBy(int direction);
    void createButtons();
    template <typename Call>
    void callListeners(Call call, const std::function<void()>& callback);

    int style_ = linearHorizontal;
    double minimum_ = 0.0, maximum_ = 10.0, interval_ = 0.0;
    Value value_ {Var(0.0)}, minValue_ {Var(0.0)}, maxValue_ {Var(0.0)};
    double lastValue_ = 0.0;
    int textBoxPosition_ = noTextBox;
    bool textBoxReadOnly_ = true;
    int textBoxWidth_ = 80, textBoxHeight_ = 20;
    int decimalPlaces_ = -1; // from the interval while negative
    std::string suffix_;
    std::unique_ptr<Label> valueBox_;
    std::unique_ptr<TextButton> incButton_, decButton_;
    bool popupEnabled_ = false;
    Component* popupParent_ = nullptr;
    std::unique_ptr<SliderPopupDisplay> popup_;
    std::vector<Listener*> listeners_;
    bool notifyOnRelease_ = false, mouseHeld_ = false, pendingChange_ = false;
    Rectangle<int> trackArea_;
};

} // namespace pelorin
