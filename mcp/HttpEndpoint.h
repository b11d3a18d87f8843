#pragma once

#include <string>
#include <string_view>

// Helpers of the HTTP endpoint that stand on their own.
namespace lirvo::mcp {

// Whether a Host value, or the part of an Origin after "://", names this machine's loopback: "localhost",
// "127.0.0.1" or "[::1]", with or without a port, compared exactly. An empty value is local.
bool isLocalHost(std::string_view value);

// 32 lowercase hex digits (128 bits straight from the kernel) for a new HTTP session.
std::string makeSessionId();
// 32 lowercase hex digits (128 bits straight from the kernel) that every HTTP request must carry.
std::string makeAccessToken();

// Equal texts, compared in a time that does not depend on where they first differ.
bool equalsInConstantTime(std::string_view a, std::string_view b);

} // namespace lirvo::mcp
