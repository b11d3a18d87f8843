#pragma once

#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo::colourtest {

// The numbers of a reference script's output, separated by spaces and line feeds.
inline std::vector<double> parseNumbers(std::string_view text)
{
    std::vector<double> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        double v = 0;
        const auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc())
            break;
        out.push_back(v);
        p = r.ptr;
    }
    return out;
}

// The shortest text that reads back as the same number, whatever the locale.
inline std::string numberText(double v)
{
    char buffer[40];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

inline std::string hexOf(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
        out += digits[static_cast<unsigned char>(ch) >> 4];
        out += digits[static_cast<unsigned char>(ch) & 15];
    }
    return out;
}

// The first frame of an ffmpeg source through a filter chain, as RGB bytes.
inline std::string ffmpegRgb(const std::string& source, const std::string& filters)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", source};
    if (!filters.empty()) {
        argv.push_back("-vf");
        argv.push_back(filters);
    }
    for (const char* a : {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
        argv.push_back(a);
    const auto run = testing::runProcess(argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

} // namespace lirvo::colourtest
