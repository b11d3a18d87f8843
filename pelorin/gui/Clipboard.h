#pragma once

#include <string>

namespace pelorin {

// Where copied text goes and pasted text comes from. The default keeps the text inside the process;
// a desktop back end or a test installs its own.
class ClipboardProvider {
public:
    virtual ~ClipboardProvider() = default;
    // A provider that cannot take the text drops it without reporting.
    virtual void copyText(const std::string& utf8) = 0;
    // Empty when there is no text or the clipboard cannot be read.
    virtual std::string getText() = 0;
};

// The provider is not owned; null restores the in-process clipboard.
void setClipboardProvider(ClipboardProvider* provider);
ClipboardProvider& getClipboardProvider();

void copyTextToClipboard(const std::string& utf8);
// The text as the provider gives it: it may come from another program and need not be valid UTF-8.
std::string getTextFromClipboard();

} // namespace pelorin
