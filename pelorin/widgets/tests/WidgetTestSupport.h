#pragma once

// Small helpers shared by the widget tests that talk to python or compare pictures.

#include <cstdlib>
#include <string>

namespace pelorin::testing {

// Text in pictures comes from the own rasteriser, whatever the machine's text settings; set when the
// test program starts, before any glyph is drawn.
[[maybe_unused]] inline const bool ownTextRasteriser = [] {
    ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1);
    return true;
}();

// Bytes as lower-case hex, for handing text to a script unharmed.
inline std::string hexOfBytes(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace pelorin::testing
