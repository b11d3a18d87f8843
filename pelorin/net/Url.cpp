/*
 * Splits a URL into decoded parts and builds a request target back from them. Parsing cuts the
 * fragment off first, then the scheme and authority, then the query from the path, and decodes a
 * part only after it has been cut out, so an encoded delimiter cannot shift a boundary. User info
 * stays raw, while path, query and fragment are held decoded and pathAndQuery encodes path and
 * query again. A garbled authority gives a default Url, not a partly filled one.
 */
#include "pelorin/net/Url.h"

#include "pelorin/core/NumberText.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/core/Hex.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace pelorin {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(static_cast<char>(c)) || c == '-'
           || c == '.' || c == '_' || c == '~';
}

// A port is digits alone (leading zeros allowed) of value 1 to 65535; anything else (a sign, a space, a NUL,
// letters, a second colon) is none.
std::optional<int> readPort(std::string_view text)
{
    constexpr int kMaxPort = 65535;
    if (text.empty())
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        // Stays above the limit once past it, without overflowing on a long run of digits.
        value = std::min(value * 10 + (c - '0'), kMaxPort + 1);
    }
    // "0080" arrives here as 80 and passes; "0" arrives as 0 and "99999999" as 65536, and both are
    // refused.
    if (value < 1 || value > kMaxPort)
        return std::nullopt;
    return value;
}

} // namespace

std::string urlEncode(std::string_view bytes, bool spaceAsPlus)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // A plain char may be signed, and a byte above 127 would then shift to a negative table
        // index. As unsigned, 0xE9 picks digits 14 and 9 and gives "%E9".
        const auto byte = static_cast<unsigned char>(ch);
        if (isUnreserved(byte)) {
            out += ch;
        } else if (byte == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += '%';
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 15];
        }
    }
    return out;
}

std::string urlDecode(std::string_view text, bool plusAsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plusAsSpace) {
            out += ' ';
            continue;
        }
        // The length test comes first and keeps both look-aheads in range. A "%" without two hex
        // digits after it is kept literally, so "100%" comes out unchanged; "%41" gives 4 * 16 + 1
        // = 65, "A".
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0
            && hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            // With the loop's own step this passes the whole escape, so output is not decoded
            // twice: "%2541" gives "%41".
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

Url Url::parse(std::string_view text)
{
    Url url;
    const auto hash = text.find('#');
    if (hash != std::string_view::npos) {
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
        // The last "@" divides, so "a@b@host" has the user info "a@b" and the host "host".
        const auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            url.userInfo.assign(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        // The host, then at most one ":" and the port: an IPv6 literal in brackets, else a name or an IPv4
        // address, neither of which holds a colon. Whatever else stands before the path makes the URL
        // unusable, so that no request goes to a host read from a garbled address.
        std::string_view host = authority;
        std::optional<std::string_view> portText;
        if (!authority.empty() && authority[0] == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return Url {};
            // The brackets are dropped: "[::1]:8080" gives the host "::1" and the port text
            // "8080".
            host = authority.substr(1, close - 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty() && after[0] != ':')
                return Url {};
            if (!after.empty())
                portText = after.substr(1);
        } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
            // Cutting at the first colon leaves a second one in the port text, where readPort
            // refuses it, as in "h:1:2".
            portText = authority.substr(colon + 1);
            host = authority.substr(0, colon);
        }
        // An empty port is the scheme's own.
        if (portText && !portText->empty()) {
            const std::optional<int> port = readPort(*portText);
            if (!port)
                return Url {};
            url.port = *port;
        }
        url.host = toLowerCase(host);
    }
    const auto question = remainder.find('?');
    url.path = urlDecode(remainder.substr(0, question), false);
    if (url.path.empty() && !url.host.empty())
        url.path.push_back('/');
    if (question != std::string_view::npos) {
        std::string_view parameters = remainder.substr(question + 1);
        for (;;) {
            const auto amp = parameters.find('&');
            const std::string_view piece = parameters.substr(0, amp);
            // Empty pieces add no entry: "a=1&&b=2" gives two.
            if (!piece.empty()) {
                // Only the first "=" divides, so "a=b=c" has the value "b=c"; a piece without one
                // gets an empty value.
                const auto eq = piece.find('=');
                url.query.emplace_back(urlDecode(piece.substr(0, eq), true),
                                       eq == std::string_view::npos ? std::string() : urlDecode(piece.substr(eq + 1), true));
            }
            if (amp == std::string_view::npos)
                break;
            parameters = parameters.substr(amp + 1);
        }
    }
    return url;
}

int Url::effectivePort() const
{
    if (port > 0)
        return port;
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    // No default is known for this scheme; 0 cannot be mistaken for a parsed port, which is at
    // least 1.
    return 0;
}

std::string Url::pathAndQuery() const
{
    std::string out;
    for (const char ch : path) {
        // Slashes stay as separators. The other bytes can be encoded singly because urlEncode
        // treats each one independently of its neighbours.
        if (ch == '/')
            out += ch;
        else
            out += urlEncode(std::string_view(&ch, 1), false);
    }
    if (out.empty())
        out.push_back('/');
    for (std::size_t i = 0; i < query.size(); ++i) {
        out += i == 0 ? '?' : '&';
        // A space goes out as "%20" and a plus as "%2B", so the text decodes the same whether or
        // not the reader takes "+" for a space.
        out += urlEncode(query[i].first, false);
        out += '=';
        out += urlEncode(query[i].second, false);
    }
    return out;
}

} // namespace pelorin
