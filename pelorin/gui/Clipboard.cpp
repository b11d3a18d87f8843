/*
 * Routes copy and paste through one process-wide provider pointer. While that pointer is null, a
 * string-backed clipboard built on first use answers instead. An installed provider must stay
 * alive until another one, or null, replaces it.
 */
#include "pelorin/gui/Clipboard.h"

namespace pelorin {

namespace {
class InProcessClipboard final : public ClipboardProvider {
public:
    void copyText(const std::string& utf8) override { text_ = utf8; }
    std::string getText() override { return text_; }

private:
    std::string text_;
};

InProcessClipboard& inProcessClipboard()
{
    static InProcessClipboard clipboard;
    return clipboard;
}

ClipboardProvider* installedProvider = nullptr;
} // namespace

void setClipboardProvider(ClipboardProvider* provider) { installedProvider = provider; }

ClipboardProvider& getClipboardProvider()
{
    return installedProvider != nullptr ? *installedProvider : inProcessClipboard();
}

void copyTextToClipboard(const std::string& utf8) { getClipboardProvider().copyText(utf8); }
std::string getTextFromClipboard() { return getClipboardProvider().getText(); }

} // namespace pelorin
