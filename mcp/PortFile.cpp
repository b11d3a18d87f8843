#include "mcp/PortFile.h"

#include "base/ProcessQueries.h"
#include "base/UserFolders.h"

#include "pelorin/core/Json.h"
#include "pelorin/net/HttpClient.h"
#include "pelorin/net/Url.h"
#include "pelorin/platform/core/FileSystem.h"

#include <cstdlib>
#include <optional>

namespace lirvo {

namespace {

using pelorin::Var;

constexpr int kProbeTimeoutMs = 500;
// A URL with a token, a port and a process id: a file larger than this is none of ours.
constexpr std::uint64_t kMaxPortFileBytes = 64 * 1024;

// The file's JSON, or null when it is missing, unreadable or not JSON.
Var readPortFile()
{
    // Never a FIFO or a device planted at the path: reading one would hold the program's start.
    const std::optional<std::string> text = pelorin::platform::readRegularFile(portFilePath().getPath(), kMaxPortFileBytes);
    if (!text)
        return {};
    return pelorin::parseJsonOrNull(*text);
}

// A file planted or garbled by another program must not send the client's messages anywhere else.
bool isLoopbackEndpoint(const std::string& url, std::int64_t port)
{
    const pelorin::Url parsed = pelorin::Url::parse(url);
    return parsed.scheme == "http" && parsed.host == "127.0.0.1" && parsed.port == port && parsed.path == "/mcp"
        && parsed.userInfo.empty();
}

// A Lirvo endpoint answers a GET of /mcp, which opens no stream here, with 405 in its own words; another
// program that took the port since answers otherwise, or not at all.
bool answersAsLirvo(const std::string& url)
{
    pelorin::HttpRequest request;
    request.url = pelorin::Url::parse(url);
    request.timeoutMs = kProbeTimeoutMs;
    request.followRedirects = false;
    const pelorin::HttpResponse response = pelorin::sendHttpRequest(request);
    return response.status == 405 && response.body.starts_with("Lirvo");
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
    // Only a live editor: the file's process running and its endpoint answering as Lirvo. A file left by
    // one that is gone is removed, so that this process serves the editor itself and writes its own.
    const std::int64_t pid = contents.get("pid").toInt();
    if (pid <= 0 || !process::isRunning(pid) || !answersAsLirvo(url)) {
        (void)portFilePath().remove();
        return {};
    }
    return url;
}

} // namespace lirvo
