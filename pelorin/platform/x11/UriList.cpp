/*
 * Turns a text/uri-list into paths on this machine. localPathsFromUriList walks the list line by
 * line, drops a line at the first check it fails and percent-decodes the rest, keeping their order
 * and any duplicates. The host check takes this machine's name from the caller, in the form
 * localHostName returns.
 */
#include "pelorin/platform/x11/UriList.h"

#include <unistd.h>

#include <climits>

namespace pelorin::x11 {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool sameHost(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> localPathsFromUriList(std::string_view list, std::string_view hostName)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view line = list.substr(start, end - start);
        // After a last line without a newline this is one past the size, which ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        static constexpr std::string_view scheme = "file://";
        if (line.substr(0, scheme.size()) != scheme)
            continue;
        std::string_view rest = line.substr(scheme.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            continue;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !sameHost(host, "localhost") && (hostName.empty() || !sameHost(host, hostName)))
            continue;
        rest = rest.substr(slash);
        std::string path;
        bool hasNul = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            // %20 gives 2 * 16 + 0 = 32, a space; a % without two hex digits after it is kept as
            // written.
            if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
                const char decoded = static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
                hasNul = hasNul || decoded == '\0';
                path.push_back(decoded);
                i += 2;
            } else {
                path.push_back(rest[i]);
            }
        }
        if (!hasNul)
            paths.push_back(std::move(path));
    }
    return paths;
}

std::string localHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, so the name is terminated even if gethostname
    // cuts it short.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace pelorin::x11
