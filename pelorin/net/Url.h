#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin {

// A parsed URL. Parsing never fails: any text gives a record, and the HTTP client refuses one without a
// scheme or host. The path, query and fragment are held decoded; the raw query text is not kept.
struct Url {
    std::string scheme;   // lower-cased; empty without "://"
    std::string userInfo; // raw text before the authority's last "@"
    std::string host;     // lower-cased; an IPv6 literal without its brackets
    std::string path;     // decoded; "/" when empty and a host is present
    std::string fragment; // decoded text after the first "#"
    std::int32_t port = 0; // as written after the host (saturated to 32 bits), 0 when none
    std::vector<std::pair<std::string, std::string>> query;

    Url() = default;
    Url(const Url&) = default;
    Url& operator=(const Url&) = default;
    // Moving leaves the source's texts and list empty, as callers that reuse a moved-from record expect.
    Url(Url&& other) noexcept;
    Url& operator=(Url&& other) noexcept;

    static Url parse(std::string_view text);

    // The written port when above 0, else the scheme's well-known one (0 for an unknown scheme).
    std::int32_t effectivePort() const;

    // The request target as sent on the wire: the path and query re-encoded; never the fragment.
    std::string pathAndQuery() const;
};

// Percent-encoding with upper-case hex digits; letters, digits and "-._~" stay as they are.
std::string urlEncode(std::string_view bytes, bool spaceAsPlus);
// Undoes urlEncode; a "%" not followed by two hex digits is copied as it is.
std::string urlDecode(std::string_view text, bool plusAsSpace);

} // namespace pelorin
