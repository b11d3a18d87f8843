#include "pelorin/core/Wildcard.h"

#include "pelorin/core/TextCase.h"
#include "pelorin/core/Utf8.h"

namespace pelorin {

namespace {

// Matches `text` against `pattern` with "*" and "?". When a literal run after a "*" fails, the text
// position the "*" last took is advanced by one; returning to the latest "*" only is enough because any
// later match of an earlier "*" could also be had by the later one.
bool matchCodePoints(const std::u32string& text, const std::u32string& pattern)
{
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t starPattern = std::u32string::npos;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = ++p;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starPattern != std::u32string::npos) {
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool matchesWildcard(std::string_view text, std::string_view pattern, bool ignoreCase)
{
    if (ignoreCase)
        return matchCodePoints(utf8ToUtf32(toLowerCase(text)), utf8ToUtf32(toLowerCase(pattern)));
    return matchCodePoints(utf8ToUtf32(text), utf8ToUtf32(pattern));
}

} // namespace pelorin
