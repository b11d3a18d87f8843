#include "mcp/PortFile.h"

#include "base/ProcessQueries.h"
#include "base/UserFolders.h"

#include "pelorin/core/Json.h"
#include "pelorin/net/HttpClient.h"
#include "pelorin/net/Url.h"
#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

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

struct Entry {
    std::string url;
    std::int64_t port = -1;
    std::int64_t pid = 0;
};

Entry entryOf(const Var& object) { return {object.get("url").toString(), object.get("port").toInt(), object.get("pid").toInt()}; }

Var objectOf(const Entry& entry)
{
    return Var::makeObject({{"url", entry.url}, {"port", entry.port}, {"pid", entry.pid}});
}

// Every editor that runs an endpoint keeps its entry, so that the end of one never hides the others: the
// file names the latest at its top level (what every reader looks at) and keeps the earlier ones, latest
// first, in "instances".
std::vector<Entry> readEntries()
{
    const Var contents = readPortFile();
    std::vector<Entry> entries;
    if (contents.getObject() == nullptr)
        return entries;
    entries.push_back(entryOf(contents));
    if (const Var::Array* others = contents.get("instances").getArray())
        for (const Var& other : *others)
            if (other.getObject() != nullptr)
                entries.push_back(entryOf(other));
    return entries;
}

// Writes the entries, or removes the file when there are none.
void writeEntries(const std::vector<Entry>& entries)
{
    if (entries.empty()) {
        (void)portFilePath().remove();
        return;
    }
    Var contents = objectOf(entries.front());
    if (entries.size() > 1) {
        Var others = Var::array();
        for (std::size_t i = 1; i < entries.size(); ++i)
            others.append(objectOf(entries[i]));
        contents.set("instances", std::move(others));
    }
    pelorin::JsonOptions options;
    options.pretty = true;
    options.indent = 2;
    const std::string text = pelorin::toJson(contents, options);
    // The URL holds the access token: the file and any folder made for it are the user's alone.
    (void)portFilePath().replaceContents(text.data(), text.size(), pelorin::FileAccess::ownerOnly);
}

// Entries of editors that have ended, and this process's own, are dropped.
void dropOwnAndEnded(std::vector<Entry>& entries)
{
    const std::int64_t own = currentProcessId();
    std::erase_if(entries, [own](const Entry& entry) {
        return entry.pid == own || entry.pid <= 0 || !process::isRunning(entry.pid);
    });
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
    std::vector<Entry> entries = readEntries();
    dropOwnAndEnded(entries);
    entries.insert(entries.begin(), Entry {url, port, currentProcessId()});
    writeEntries(entries);
}

void removePortFile()
{
    std::vector<Entry> entries = readEntries();
    const std::int64_t own = currentProcessId();
    if (std::none_of(entries.begin(), entries.end(), [own](const Entry& entry) { return entry.pid == own; }))
        return; // another instance's file, or one that is not ours to judge
    dropOwnAndEnded(entries);
    writeEntries(entries);
}

std::string findRunningInstanceUrl()
{
    std::vector<Entry> entries = readEntries();
    std::size_t stale = 0;
    std::string found;
    for (; stale < entries.size(); ++stale) {
        const Entry& entry = entries[stale];
        // Only a live editor: the entry's process running and its endpoint answering as Lirvo.
        if (entry.port >= 1 && entry.port <= 65535 && isLoopbackEndpoint(entry.url, entry.port) && entry.pid > 0
            && process::isRunning(entry.pid) && answersAsLirvo(entry.url)) {
            found = entry.url;
            break;
        }
    }
    // Entries of editors that are gone are dropped (the whole file when none is left), so that this process
    // serves the editor itself and writes its own, or the next reader goes straight to a live one.
    if (stale > 0) {
        entries.erase(entries.begin(), entries.begin() + std::ptrdiff_t(stale));
        writeEntries(entries);
    }
    return found;
}

} // namespace lirvo
