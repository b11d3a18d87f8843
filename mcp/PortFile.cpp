#include "mcp/PortFile.h"

#include "base/ProcessQueries.h"
#include "base/UserFolders.h"

#include "pelorin/core/Json.h"
#include "pelorin/net/HttpClient.h"
#include "pelorin/net/Url.h"
#include "pelorin/platform/core/FileLock.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/core/ProcessStartTime.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace lirvo {

namespace {

using pelorin::Var;

constexpr int kProbeTimeoutMs = 500;
// A URL with a token, a port and a process id: a file larger than this is none of ours.
constexpr std::uint64_t kMaxPortFileBytes = 64 * 1024;
// Holders keep the lock for one read and one write. One that is stopped must not hold an editor's start
// for ever: after this the change is made without it.
constexpr int kLockWaitMs = 2000;
// A process's start time is known to the second, and the boot time it counts from may move by one.
constexpr std::int64_t kStartTimeSlackSeconds = 1;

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
    // When the process started (seconds since 1970), so that a process id the system has given to another
    // program since does not keep the entry; 0 when the writer could not tell.
    std::int64_t started = 0;
};

Entry entryOf(const Var& object)
{
    return {object.get("url").toString(), object.get("port").toInt(), object.get("pid").toInt(),
            object.get("started").toInt()};
}

Var objectOf(const Entry& entry)
{
    Var object = Var::makeObject({{"url", entry.url}, {"port", entry.port}, {"pid", entry.pid}});
    if (entry.started > 0)
        object.set("started", entry.started);
    return object;
}

// The file's read-modify-writes are taken in turn by every process of the user: editors starting at one
// instant must not each write the entries it read and lose the others'.
class PortFileLock {
public:
    PortFileLock() : lock_(portFilePath().getPath() + ".lock", kLockWaitMs) {}

private:
    pelorin::platform::FileLock lock_;
};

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
    // The file may be named into a shared folder (LIRVO_MCP_PORT_FILE): a link planted there is replaced,
    // so that the token never lands in the file it names.
    (void)portFilePath().replaceContents(text.data(), text.size(), pelorin::FileAccess::ownerOnly,
                                         pelorin::LinkAtTarget::replaced);
}

// Whether the entry's editor has ended: no process under its id, or another one than the entry's.
bool hasEnded(const Entry& entry)
{
    if (entry.pid <= 0 || !process::isRunning(entry.pid))
        return true;
    if (entry.started <= 0)
        return false; // running, and nothing tells otherwise
    const std::optional<std::int64_t> started = pelorin::platform::processStartTime(entry.pid);
    return started && std::abs(*started - entry.started) > kStartTimeSlackSeconds;
}

// Entries of editors that have ended, and this process's own, are dropped.
void dropOwnAndEnded(std::vector<Entry>& entries)
{
    const std::int64_t own = currentProcessId();
    std::erase_if(entries, [own](const Entry& entry) { return entry.pid == own || hasEnded(entry); });
}

bool sameEntry(const Entry& a, const Entry& b)
{
    return a.url == b.url && a.port == b.port && a.pid == b.pid && a.started == b.started;
}

// A file planted or garbled by another program must not send the client's messages anywhere else.
bool isLoopbackEndpoint(const std::string& url, std::int64_t port)
{
    const pelorin::Url parsed = pelorin::Url::parse(url);
    return parsed.scheme == "http" && parsed.host == "127.0.0.1" && parsed.port == port && parsed.path == "/mcp"
        && parsed.userInfo.empty();
}

// What the entry's endpoint says to a GET of /mcp.
enum class Probe { lirvo, anotherProgram, silent };

// A Lirvo endpoint answers a GET of /mcp, which opens no stream here, with 405 in its own words. Another
// program that took the port since answers otherwise; an editor that is stopped or slow does not answer.
Probe probe(const std::string& url)
{
    pelorin::HttpRequest request;
    request.url = pelorin::Url::parse(url);
    request.timeoutMs = kProbeTimeoutMs;
    request.followRedirects = false;
    const pelorin::HttpResponse response = pelorin::sendHttpRequest(request);
    if (response.status == 0)
        return Probe::silent;
    return response.status == 405 && response.body.starts_with("Lirvo") ? Probe::lirvo : Probe::anotherProgram;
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
    // The lock file lives beside the port file: its folder must be there first.
    (void)portFilePath().getParent().createFolders(pelorin::FileAccess::ownerOnly);
    const PortFileLock lock;
    std::vector<Entry> entries = readEntries();
    dropOwnAndEnded(entries);
    const std::int64_t own = currentProcessId();
    entries.insert(entries.begin(), Entry {url, port, own, pelorin::platform::processStartTime(own).value_or(0)});
    writeEntries(entries);
}

void removePortFile()
{
    if (!portFilePath().exists())
        return;
    const PortFileLock lock;
    std::vector<Entry> entries = readEntries();
    const std::int64_t own = currentProcessId();
    if (std::none_of(entries.begin(), entries.end(), [own](const Entry& entry) { return entry.pid == own; }))
        return; // another instance's file, or one that is not ours to judge
    dropOwnAndEnded(entries);
    writeEntries(entries);
}

std::string findRunningInstanceUrl()
{
    const std::vector<Entry> entries = readEntries();
    const std::int64_t own = currentProcessId();
    std::vector<Entry> ended;
    std::string found;
    for (const Entry& entry : entries) {
        // Only a live editor: the entry's process running and its endpoint answering as Lirvo.
        bool gone = hasEnded(entry);
        if (!gone && entry.port >= 1 && entry.port <= 65535 && isLoopbackEndpoint(entry.url, entry.port)) {
            const Probe answer = probe(entry.url);
            if (answer == Probe::lirvo) {
                found = entry.url;
                break;
            }
            // Another program holds the port: no editor serves there, whatever runs under the entry's id.
            gone = answer == Probe::anotherProgram;
        }
        // An editor that is stopped or slow to answer is only passed over: it keeps its entry for the next
        // bridge. An entry naming this very process, which serves nothing there, is stale.
        if (gone || entry.pid == own)
            ended.push_back(entry);
    }
    // Entries of editors that are gone are dropped (the whole file when none is left), so that the next
    // reader goes straight to a live one. The file is read again under the lock: another editor may have
    // written its entry while the probes waited.
    if (!ended.empty()) {
        const PortFileLock lock;
        std::vector<Entry> now = readEntries();
        const auto before = now.size();
        std::erase_if(now, [&ended](const Entry& entry) {
            return std::any_of(ended.begin(), ended.end(), [&entry](const Entry& e) { return sameEntry(e, entry); });
        });
        if (now.size() != before)
            writeEntries(now);
    }
    return found;
}

} // namespace lirvo
