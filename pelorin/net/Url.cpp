#include "pelorin/net/Url.h"

#include "pelorin/core/TextConversion.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace pelorin {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

void appendEncodedByte(std::string& out, unsigned char c)
{
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

// Leading white space, a sign, then digits up to the first non-digit; no digits give 0. Unlike the C
// library's conversion it saturates instead of wrapping, so an oversized port can never alias a real one.
std::int32_t readPortNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit)
            value = kLimit;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

Url::Url(Url&& other) noexcept { *this = std::move(other); }

Url& Url::operator=(Url&& other) noexcept
{
    if (this == &other)
        return *this;
    scheme = std::exchange(other.scheme, {});
    userInfo = std::exchange(other.userInfo, {});
    host = std::exchange(other.host, {});
    path = std::exchange(other.path, {});
    fragment = std::exchange(other.fragment, {});
    port = std::exchange(other.port, 0);
    query = std::exchange(other.query, {});
    return *this;
}

Url Url::parse(std::string_view text)
{
    Url url;
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        url.fragment = urlDecode(text.substr(hash + 1), false);
        text = text.substr(0, hash);
    }

    std::string_view remainder = text;
    const auto separator = text.find("://");
    if (text.size() > 2 && separator != std::string_view::npos) {
        url.scheme = toLowerCase(text.substr(0, separator));
        const std::string_view rest = text.substr(separator + 3);
        const auto authorityEnd = rest.find_first_of("/?");
        std::string_view authority = rest.substr(0, authorityEnd);
        remainder = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.userInfo = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view host;
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            host = authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            if (close != std::string_view::npos && close + 1 < authority.size() && authority[close + 1] == ':')
                url.port = readPortNumber(authority.substr(close + 2));
        } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            url.port = readPortNumber(authority.substr(colon + 1));
            host = authority.substr(0, colon);
        } else {
            host = authority;
        }
        url.host = toLowerCase(host);
    }

    const auto question = remainder.find('?');
    url.path = urlDecode(remainder.substr(0, question), false);
    if (url.path.empty() && !url.host.empty())
        url.path = "/";

    if (question != std::string_view::npos) {
        std::string_view queryText = remainder.substr(question + 1);
        for (;;) {
            const auto amp = queryText.find('&');
            const std::string_view piece = queryText.substr(0, amp);
            if (!piece.empty()) {
                const auto equals = piece.find('=');
                url.query.emplace_back(
                    urlDecode(piece.substr(0, equals), true),
                    equals == std::string_view::npos ? std::string() : urlDecode(piece.substr(equals + 1), true));
            }
            if (amp == std::string_view::npos)
                break;
            queryText = queryText.substr(amp + 1);
        }
    }
    return url;
}

std::int32_t Url::effectivePort() const
{
    if (port > 0)
        return port;
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return 0;
}

std::string Url::pathAndQuery() const
{
    std::string target;
    target.reserve(path.size() + 1);
    for (const char c : path) {
        if (c == '/')
            target += '/';
        else if (isUnreserved(static_cast<unsigned char>(c)))
            target += c;
        else
            appendEncodedByte(target, static_cast<unsigned char>(c));
    }
    if (target.empty())
        target = "/";
    if (!query.empty()) {
        target += '?';
        bool first = true;
        for (const auto& [key, value] : query) {
            if (!first)
                target += '&';
            first = false;
            target += urlEncode(key, false);
            target += '=';
            target += urlEncode(value, false);
        }
    }
    return target;
}

std::string urlEncode(std::string_view bytes, bool spaceAsPlus)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
            out += ch;
        else if (c == ' ' && spaceAsPlus)
            out += '+';
        else
            appendEncodedByte(out, c);
    }
    return out;
}

std::string urlDecode(std::string_view text, bool plusAsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusAsSpace) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0
                   && hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace pelorin
