#pragma once

#include "pelorin/core/Var.h"
#include "pelorin/net/HttpClient.h"

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirvo::gen {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request of the generation services, through the keyed-request rule. With a body, "Content-Type"
// follows the caller's headers and the body goes as compact JSON. A response that came with an error
// (cancelled, cut short) is returned as status 0 with that error, so that no caller takes a partial
// body for an answer.
pelorin::HttpResponse send(const std::string& method, const std::string& url, Headers headers,
                           const pelorin::Var* body, int timeoutMs, const std::atomic<bool>* cancel);
// The same request begun now, its answer taken later by receive(), so that the caller can work meanwhile.
pelorin::HttpExchange begin(const std::string& method, const std::string& url, Headers headers,
                            const pelorin::Var* body, int timeoutMs, const std::atomic<bool>* cancel);
// The answer of a begun request, as send returns it.
pelorin::HttpResponse receive(pelorin::HttpExchange& exchange);

// The one message for a failed response, in the user's language.
std::string errorText(std::string_view service, const pelorin::HttpResponse& response);

// The configured base URL, else the fallback, without trailing slashes.
std::string baseUrl(const std::string& configured, const std::string& fallback);

// Empty for null, else the value's text.
std::string textOf(const pelorin::Var& value);
// A text value's own characters, without the copy textOf makes (an inline movie's text is 134 MB);
// empty for every other kind.
std::string_view textViewOf(const pelorin::Var& value);

inline bool succeeded(const pelorin::HttpResponse& response)
{
    return static_cast<unsigned>(response.status - 200) < 100u;
}

} // namespace lirvo::gen
