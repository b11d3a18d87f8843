#pragma once

#include "pelorin/gui/Component.h"

namespace lirvo {

// What a panel shows before its own content is built: an opaque, empty frame background under its tab.
class EmptyPanel : public pelorin::Component {
public:
    EmptyPanel() { setOpaque(true); }
    void paint(pelorin::Graphics& g) override;
};

} // namespace lirvo
