#pragma once

#include <string>

namespace pelorin::x11 {

// Plain text on the CLIPBOARD selection. Our own text is answered from memory by a hidden window that
// lives as long as the connection, so it still pastes after the window it was copied in has gone.
// Without a display: copying does nothing and reading gives "".
class X11Clipboard {
public:
    // Stores the text, then claims the selection; false when the claim failed (the previous owner
    // keeps the clipboard, and its text stays what others paste).
    static bool copyText(const std::string& utf8);
    // The clipboard's text as UTF-8; "" when it holds no text or its owner does not answer within a second.
    static std::string getText();

    // Test seam: makes the next claims fail as if another client had taken the selection first.
    static void failClaimsForTests(bool fail);
};

} // namespace pelorin::x11
