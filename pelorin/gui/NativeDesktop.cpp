#include "pelorin/gui/NativeDesktop.h"

namespace pelorin {

NativeDesktop& NativeDesktop::getInstance()
{
    static NativeDesktop desktop;
    return desktop;
}

const Display* NativeDesktop::findDisplayAt(Point<int> p) const
{
    for (const Display& d : displays_)
        if (d.totalArea.contains(p))
            return &d;
    return nullptr;
}

} // namespace pelorin
