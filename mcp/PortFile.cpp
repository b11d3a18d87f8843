#include "mcp/PortFile.h"

#include "base/UserFolders.h"

#include "pelorin/core/Json.h"
#include "pelorin/net/Url.h"
#include "pelorin/platform/net/TcpSocket.h"

#include <cstdlib>
#include <optional>

namespace lirvo {

namespace {

using pelorin::Var;

constexpr int kProbeTimeoutMs = 500;

// The file's JSON, or null when it is missing, unreadable or not JSON.
Var readPortFile()
{
    const std::optional<std::vector<std::uint8_t>> bytes = portFilePath().readBytes();
    if (!bytes)
        return {};
    return pelorin::parseJsonOrNull(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// A file planted or garbled by another program must not send the client's messages anywhere else.
bool isLoopbackEndpoint(const std::string& url, std::int64_t port)
{
    const pelorin::Url parsed = pelorin::Url::parse(url);
    return parsed.scheme == "http" && parsed.host == "127.0.0.1" && parsed.port == port && parsed.path == "/mcp"
        && parsed.userInfo.empty();
}

} // namespace

pelorin::File portFilePath()
{
    const char* named = std::getenv("LIRVO_MCP_PORT_FILE");
    if (named != nullptr && *named != '\0')
        return pelorin::File(named);
    return appDataDir().getChild("mcp.json");
}

void writePortFileFor(const std::string& url, int port)
{
    const Var contents = Var::makeObject({{"url", url}, {"port", port}, {"pid", currentProcessId()}});
    pelorin::JsonOptions options;
    options.pretty = true;
    options.indent = 2;
    const std::string text = pelorin::toJson(contents, options);
    // The URL holds the access token: the file and any folder made for it are the user's alone.
    (void)portFilePath().replaceContents(text.data(), text.size(), pelorin::FileAccess::ownerOnly);
}

void removePortFile()
{
    const Var contents = readPortFile();
    if (contents.get("pid").toInt() == currentProcessId())
        (void)portFilePath().remove();
}

std::string findRunningInstanceUrl()
{
    const Var contents = readPortFile();
    const std::int64_t port = contents.get("port").toInt();
    if (port < 1 || port > 65535)
        return {};
    const std::string url = contents.get("url").toString();
    if (!isLoopbackEndpoint(url, port))
        return {};
    pelorin::TcpSocket probe;
    if (!probe.connect("127.0.0.1", static_cast<int>(port), kProbeTimeoutMs))
        return {};
    probe.close();
    return url;
}

} // namespace lirvo
