#pragma once

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lirvo::testing {

// Runs a python script with numpy and scipy at hand; `input` arrives as bytes on its standard input.
inline ProcessResult runPython(const std::string& script, std::string_view input = {})
{
    return runProcess({python3(), "-c", script}, input);
}

// Appends the raw bytes of trivially copyable values (little-endian on every machine we run on).
template <typename T>
void appendRaw(std::string& bytes, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

template <typename T>
std::string rawBytes(const std::vector<T>& values)
{
    std::string bytes;
    for (const T& v : values)
        appendRaw(bytes, v);
    return bytes;
}

// The doubles that a script wrote with numpy's tobytes().
inline std::vector<double> doublesFrom(std::string_view bytes)
{
    std::vector<double> values(bytes.size() / sizeof(double));
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

// The numbers of a line of text that a script printed, separated by spaces or line feeds.
inline std::vector<double> numbersIn(std::string_view text)
{
    std::vector<double> numbers;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\n') {
            ++i;
            continue;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
        if (error != std::errc())
            break;
        numbers.push_back(value);
        i = static_cast<std::size_t>(end - text.data());
    }
    return numbers;
}

} // namespace lirvo::testing
