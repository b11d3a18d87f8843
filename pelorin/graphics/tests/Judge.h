#pragma once

// Runs an independent python3 check over bytes the test wrote, and packs values for it.

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::judge {

// Runs `script` with `input` on its standard input. A judge prints "ok" when it agrees, or the first
// disagreement.
inline std::string run(const std::string& script, std::string_view input = {})
{
    const auto result = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script}, input);
    if (result.exitCode != 0)
        return "python failed (" + std::to_string(result.exitCode) + "): " + result.err;
    std::string out = result.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Appends the raw bytes of trivially copyable values.
class Packer {
public:
    template <typename T>
    Packer& put(const T& value)
    {
        const auto* p = reinterpret_cast<const char*>(&value);
        bytes_.append(p, sizeof(T));
        return *this;
    }
    template <typename T>
    Packer& putAll(const std::vector<T>& values)
    {
        bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
        return *this;
    }
    Packer& putBytes(const std::uint8_t* p, std::size_t n)
    {
        bytes_.append(reinterpret_cast<const char*>(p), n);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

} // namespace pelorin::judge
