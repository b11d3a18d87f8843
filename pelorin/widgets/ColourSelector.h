#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/gui/Component.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

class TextEditor;

// A colour picker: a saturation/brightness square for the current hue, a hue strip, an optional alpha
// strip, a hex field, a preview patch and swatches, each shown by a flag.
class ColourSelector : public Component {
public:
    static constexpr int backgroundColourId = 0x1007100, outlineColourId = 0x1007101;
    enum Flags : int { showPreview = 1, showHexText = 2, showAlpha = 4, showColourSpace = 8, showSwatches = 16 };

    // Markers and swatches a look-and-feel may draw; the selector falls back to its own.
    class LookAndFeelMethods {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawColourSpaceMarker(Graphics& g, Point<float> centre, Colour colour, ColourSelector& selector);
        virtual void drawSliderMarker(Graphics& g, Rectangle<float> strip, float position, ColourSelector& selector);
        virtual void drawSwatch(Graphics& g, Rectangle<float> area, Colour colour, bool isSelected,
                                ColourSelector& selector);
    };

    ColourSelector(int flags, int edgeGap, int gapAroundColourSpace);
    ~ColourSelector() override;

    std::function<void(Colour)> onColourChanged;

    // Notification 0 changes silently; any other value calls onColourChanged.
    void setCurrentColour(Colour c, int notification);
    Colour getCurrentColour() const;
    std::string getHexText() const;
    static std::optional<Colour> parseHexText(std::string_view text);

    float getHue() const { return hue_; }
    float getSaturation() const { return saturation_; }
    float getBrightness() const { return brightness_; }
    float getAlpha() const { return alpha_; }

    TextEditor* getHexEditor() const { return hexEditor_.get(); }
    Rectangle<int> getPreviewArea() const { return previewArea_; }
    Rectangle<int> getHexArea() const { return hexArea_; }
    Rectangle<int> getColourSpaceArea() const { return colourSpaceArea_; }
    Rectangle<int> getHueArea() const { return hueArea_; }
    Rectangle<int> getAlphaArea() const { return alphaArea_; }
    Rectangle<int> getSwatchArea() const { return swatchArea_; }
    const std::vector<Rectangle<int>>& getSwatchRects() const { return swatchRects_; }
    const std::vector<Colour>& getSwatchColours() const { return swatchColours_; }
    // How often the colour-space picture has been made; drags that keep the hue reuse it.
    int getColourSpaceImageBuilds() const { return colourSpaceBuilds_; }
    const Image& getColourSpaceImage() const { return colourSpaceImage_; }
    const Image& getHueStripImage() const { return hueStripImage_; }

    void paint(Graphics& g) override;
    void resized() override;
    void mouseDown(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    std::unique_ptr<AccessibilityHandler> createAccessibilityHandler() override;

private:
    LookAndFeelMethods& methods();
    void update(int notification);
    void applyHexText();
    void updateHexText();
    void restoreHexText();
    void applyDrag(Point<float> p);
    void rebuildColourSpaceImage();
    void rebuildHueStripImage();

    int flags_, edgeGap_, gapAroundColourSpace_;
    float hue_ = 0, saturation_ = 0, brightness_ = 1, alpha_ = 1;
    std::vector<Colour> swatchColours_;
    std::unique_ptr<TextEditor> hexEditor_;
    Rectangle<int> previewArea_, hexArea_, colourSpaceArea_, hueArea_, alphaArea_, swatchArea_;
    std::vector<Rectangle<int>> swatchRects_;
    int dragMode_ = 0;
    Image colourSpaceImage_, hueStripImage_;
    float colourSpaceImageHue_ = -1;
    int colourSpaceBuilds_ = 0;
};

} // namespace pelorin
