#pragma once

#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/Drawable.h"

#include <array>
#include <memory>

namespace pelorin {

// A button showing a picture per state; the look-and-feel picks and places it.
class ImageButton : public Button {
public:
    static constexpr int textColourOffId = 0x1004010, textColourOnId = 0x1004013;
    static constexpr int backgroundOffColourId = 0x1004011, backgroundOnColourId = 0x1004012;

    // 0 fitted, 1 natural size, 2 fitted above a caption, 3 on a button background.
    enum Style : int { fitted = 0, naturalSize = 1, withCaption = 2, onButtonBackground = 3 };
    enum PictureState : int { pictureNormal = 0, pictureOver = 1, picturePressed = 2, pictureDisabled = 3 };

    explicit ImageButton(const std::string& name = {});

    int style = fitted;

    // Index: toggle state × 4 + picture state.
    void setPicture(bool toggled, int pictureState, std::shared_ptr<Drawable> picture);
    Drawable* getCurrentImage() const;
    Rectangle<float> getImageBounds() const;

protected:
    void paintButton(Graphics& g, bool mouseOver, bool pressed) override;

private:
    std::array<std::shared_ptr<Drawable>, 8> pictures_;
};

} // namespace pelorin
