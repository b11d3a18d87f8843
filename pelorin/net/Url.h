#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin {

// An absolute URL split into its parts, decoded. Parsing never fails: any text gives a record, possibly
// with an empty scheme and host. The authority holds the host and at most one port after it, digits alone
// of value 1 to 65535; anything else between the host and the path gives the empty record, which every
// request refuses.
struct Url {
    std::string scheme;   // lower-cased; empty without "://"
    std::string userInfo; // raw, before the last "@" of the authority
    std::string host;     // lower-cased; an IPv6 literal without its brackets
    std::string path;     // percent-decoded ("+" kept); "/" when empty and a host is present
    std::string fragment; // percent-decoded text after the first "#"
    int port = 0;         // as written after the host (1 to 65535), 0 when none
    std::vector<std::pair<std::string, std::string>> query; // decoded parameters in order ("+" is a space)

    static Url parse(std::string_view text);

    // The port, or the scheme's usual one (http/ws 80, https/wss 443, ftp 21), else 0.
    int effectivePort() const;
    // The request target as sent: the path and the query encoded again; the fragment is never sent.
    std::string pathAndQuery() const;
};

// Unreserved bytes (letters, digits, "-", ".", "_", "~") stay; a space may become "+"; every other byte
// becomes "%" and two upper-case hex digits.
std::string urlEncode(std::string_view bytes, bool spaceAsPlus);
// "%" and two hex digits of either case become that byte; "+" may become a space; anything else,
// a "%" without two hex digits included, is copied.
std::string urlDecode(std::string_view text, bool plusAsSpace);

} // namespace pelorin
