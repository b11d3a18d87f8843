#pragma once

// The plain wrap the transcript's is held to: words joined while they fit, and a word too wide cut where
// ever shorter starts of it, measured one by one, first fit (before a UTF-8 lead byte, at least one
// character). The tests compare pieces with it; the benchmark times against it.

#include "pelorin/graphics/Font.h"

#include <string>
#include <string_view>
#include <vector>

namespace lirvo::test {

inline std::vector<std::string> countDownWrap(const std::string& text, const pelorin::Font& font, float width)
{
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; };
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph(text.data() + start, end - start);
        if (paragraph.empty()) {
            lines.emplace_back();
        } else {
            std::string line;
            bool lineEmpty = true;
            for (std::size_t wordStart = 0;;) {
                const std::size_t wordEnd = std::min(paragraph.find(' ', wordStart), paragraph.size());
                const std::string word(paragraph.substr(wordStart, wordEnd - wordStart));
                std::string candidate = lineEmpty ? word : line + " " + word;
                if (lineEmpty || font.getStringWidth(candidate) <= width) {
                    line = std::move(candidate);
                } else {
                    lines.push_back(line);
                    line = word;
                }
                lineEmpty = false;
                while (line.size() >= 2 && font.getStringWidth(line) > width) {
                    std::size_t n = line.size() - 1;
                    while (n >= 2 && font.getStringWidth(std::string_view(line).substr(0, n)) > width)
                        --n;
                    if (n < 2)
                        n = 1;
                    while (n > 1 && continuation(line[n]))
                        --n;
                    while (n < line.size() && continuation(line[n]))
                        ++n;
                    lines.push_back(line.substr(0, n));
                    line.erase(0, n);
                }
                if (wordEnd >= paragraph.size())
                    break;
                wordStart = wordEnd + 1;
            }
            if (!line.empty())
                lines.push_back(line);
        }
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace lirvo::test
