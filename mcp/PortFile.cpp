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
#include <cerrno>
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
// for ever: after this the change is not made, and the writer says why.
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
// instant must not each write the entries it read and lose the others'. Without the lock nothing is
// written.
class PortFileLock {
public:
    PortFileLock() : lock_(portFilePath().getPath() + ".lock", kLockWaitMs) {}
    bool isHeld() const { return lock_.isHeld(); }
    const std::string& failure() const { return lock_.failure(); }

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

// Writes the entries, or removes the file when there are none; why that failed, or empty.
std::string writeEntries(const std::vector<Entry>& entries)
{
    const pelorin::File file = portFilePath();
    if (entries.empty()) {
        (void)file.remove();
        return {};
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
    pelorin::TempFile temp(file, pelorin::FileAccess::ownerOnly, pelorin::LinkAtTarget::replaced);
    errno = 0;
    if (temp.write(text.data(), text.size()) && temp.replaceTarget())
        return {};
    const int error = errno; // before the temporary file's removal
    return file.getPath() + ": " + (error != 0 ? pelorin::platform::errorText(error) : std::string("cannot be written"));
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

bool sameEntry(const Entry& a, const Entry& b)
{
    return a.url == b.url && a.port == b.port && a.pid == b.pid && a.started == b.started;
}

// A file planted or garbled by another program must not send the client's messages anywhere else.
bool isLoopbackEndpoint(const Entry& entry)
{
    if (entry.port < 1 || entry.port > 65535)
        return false;
    const pelorin::Url parsed = pelorin::Url::parse(entry.url);
    return parsed.scheme == "http" && parsed.host == "127.0.0.1" && parsed.port == entry.port
        && parsed.path == "/mcp" && parsed.userInfo.empty();
}

// What is known stale without asking the endpoint (its editor has ended, or it names no local endpoint)
// is dropped, and this process's own entry.
void dropOwnAndStale(std::vector<Entry>& entries)
{
    const std::int64_t own = currentProcessId();
    std::erase_if(entries, [own](const Entry& entry) {
        return entry.pid == own || hasEnded(entry) || !isLoopbackEndpoint(entry);
    });
}

// What the entry's endpoint says to a GET of /mcp.
enum class Probe { lirvo, anotherProgram, refused, silent };

// A Lirvo endpoint answers a GET of /mcp, which opens no stream here, with 405 in its own words. Another
// program that took the port since answers otherwise; where nothing listens the connection is refused;
// an editor that is stopped or slow is still listening, but does not answer.
Probe probe(const std::string& url)
{
    pelorin::HttpRequest request;
    request.url = pelorin::Url::parse(url);
    request.timeoutMs = kProbeTimeoutMs;
    request.followRedirects = false;
    const pelorin::HttpResponse response = pelorin::sendHttpRequest(request);
    if (response.status == 0)
        return response.refused ? Probe::refused : Probe::silent;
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

std::string writePortFileFor(const std::string& url, int port)
{
    // The lock file lives beside the port file: its folder must be there first.
    const pelorin::File folder = portFilePath().getParent();
    const std::optional<std::string> folderFailure = folder.createFolders(pelorin::FileAccess::ownerOnly);
    const PortFileLock lock;
    if (!lock.isHeld()) {
        // A file in the folder's way has no reason of its own there ("error"); the lock's open names it.
        if (folderFailure && *folderFailure != "error")
            return folder.getPath() + ": " + *folderFailure;
        return lock.failure();
    }
    std::vector<Entry> entries = readEntries();
    dropOwnAndStale(entries);
    const std::int64_t own = currentProcessId();
    entries.insert(entries.begin(), Entry {url, port, own, pelorin::platform::processStartTime(own).value_or(0)});
    return writeEntries(entries);
}

void removePortFile()
{
    if (!portFilePath().exists())
        return;
    // Without the lock the entry stays: its port refuses the next reader, who removes it.
    const PortFileLock lock;
    if (!lock.isHeld())
        return;
    std::vector<Entry> entries = readEntries();
    const std::int64_t own = currentProcessId();
    if (std::none_of(entries.begin(), entries.end(), [own](const Entry& entry) { return entry.pid == own; }))
        return; // another instance's file, or one that is not ours to judge
    dropOwnAndStale(entries);
    (void)writeEntries(entries);
}

std::string findRunningInstanceUrl()
{
    const std::vector<Entry> entries = readEntries();
    const std::int64_t own = currentProcessId();
    std::vector<Entry> dropped;
    std::string found;
    for (const Entry& entry : entries) {
        // Only a live editor: the entry's process running and its endpoint answering as Lirvo.
        bool stale = hasEnded(entry) || !isLoopbackEndpoint(entry);
        if (!stale) {
            const Probe answer = probe(entry.url);
            if (answer == Probe::lirvo) {
                found = entry.url;
                break;
            }
            // Nothing listens there, or another program does: no editor serves there, whatever runs under
            // the entry's id (an editor that moved its endpoint wrote a new entry).
            stale = answer == Probe::anotherProgram || answer == Probe::refused;
        }
        // An editor that is stopped or slow to answer is only passed over: it keeps its entry for the next
        // bridge. An entry naming this very process, which serves nothing there, is stale.
        if (stale || entry.pid == own)
            dropped.push_back(entry);
    }
    // Entries of editors that are gone are dropped (the whole file when none is left), so that the next
    // reader goes straight to a live one. The file is read again under the lock: another editor may have
    // written its entry while the probes waited.
    if (!dropped.empty()) {
        const PortFileLock lock;
        if (!lock.isHeld())
            return found;
        std::vector<Entry> now = readEntries();
        const auto before = now.size();
        std::erase_if(now, [&dropped](const Entry& entry) {
            return std::any_of(dropped.begin(), dropped.end(), [&entry](const Entry& e) { return sameEntry(e, entry); });
        });
        if (now.size() != before)
            (void)writeEntries(now);
    }
    return found;
}

} // namespace lirvo
