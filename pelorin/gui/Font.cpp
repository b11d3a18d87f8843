#include "pelorin/gui/Font.h"

#if !__has_include("pelorin/graphics/Font.h")

namespace pelorin {

Font::Font(float height, int styleFlags) : height_(height), styleFlags_(styleFlags)
{
    static const std::shared_ptr<const Typeface> boxFace = std::make_shared<BoxTypeface>();
    typeface_ = boxFace;
}

} // namespace pelorin

#endif
