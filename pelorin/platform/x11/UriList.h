#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelorin::x11 {

// The local paths of a text/uri-list: "file:///path", "file://localhost/path" and "file://<this host>/path",
// percent-decoded. Comments, other schemes, other machines' files and entries that decode to a NUL are
// left out: a path cut short at its NUL, or another host's path taken as a local one, names the wrong file.
std::vector<std::string> localPathsFromUriList(std::string_view list, std::string_view hostName);

// This machine's host name, as uri lists from its own programs give it; empty when unknown.
std::string localHostName();

} // namespace pelorin::x11
