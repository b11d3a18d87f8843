/*
 * Header look-up and replacement for the server's requests and responses: linear scans in list
 * order that share one ASCII-only comparison, so a name matches in whatever case the peer sent it.
 */
#include "pelorin/net/HttpServerRequest.h"

namespace pelorin {

namespace {

// Bytes outside A to Z, those above 127 included, pass unchanged, whatever the locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

std::string HttpServerRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (equalsIgnoringAsciiCase(key, name))
            return value;
    return {};
}

HttpServerResponse::HttpServerResponse(int statusCode, std::string bodyBytes, std::string_view contentType)
    : status(statusCode), body(std::move(bodyBytes))
{
    if (!contentType.empty())
        headers.emplace_back("Content-Type", std::string(contentType));
}

void HttpServerResponse::setHeader(std::string name, std::string value)
{
    for (auto& [key, existing] : headers)
        if (equalsIgnoringAsciiCase(key, name)) {
            existing = std::move(value);
            // Ends at the first match, so later duplicates of the name keep their old values.
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

} // namespace pelorin
