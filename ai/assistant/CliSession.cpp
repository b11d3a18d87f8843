#include "ai/assistant/AiAgent.h"
#include "ai/assistant/ChildProcess.h"
#include "ai/assistant/CliSession.h"
#include "ai/assistant/CliStream.h"
#include "base/UserFolders.h"
#include "editor/Editor.h"
#include "model/io/Translate.h"

#include "pelorin/core/File.h"
#include "pelorin/core/Json.h"
#include "pelorin/net/Url.h"
#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace lirvo {

using pelorin::File;
using pelorin::Var;

namespace {

// A local session runs on the user's own login: a key in the environment would bill its account instead.
constexpr const char* kKeyVariables[] = {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY",
                                         "ELEVENLABS_API_KEY"};

std::string absolute(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;
    std::string folder(4096, '\0');
    if (::getcwd(folder.data(), folder.size()) == nullptr)
        return path;
    folder.resize(std::char_traits<char>::length(folder.c_str()));
    return File(folder).getChild(path).getPath();
}

std::string envOr(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Instances running side by side must not share an agent folder: each rewrites the configuration there at
// every turn, and an agent that read the other's URL would edit the other's project. The first instance
// keeps the provider's own folder by a lock held for its lifetime; another takes the first free "<id>-2",
// "<id>-3", … and keeps it too, so that its agent's sessions stay in one folder.
constexpr int kMaxAgentFolders = 64;
constexpr const char* kInstanceLockName = ".lirvo-instance.lock";

File agentFolder(AiProvider provider)
{
    const std::string base = envOr("LIRVO_AI_WORK_DIR");
    const File root = base.empty() ? cacheDir().getChild("ai") : File(base);
    const std::string id = aiProviderId(provider);
    const File shared = root.getChild(id);

    static std::mutex mutex;
    // Never destroyed: a turn's thread may still ask while statics are being torn down at exit.
    static auto& held = *new std::map<std::string, std::string>();
    std::lock_guard lock(mutex);
    if (const auto it = held.find(shared.getPath()); it != held.end())
        return File(it->second);
    for (int n = 1; n <= kMaxAgentFolders; ++n) {
        const File folder = n == 1 ? shared : root.getChild(id + "-" + std::to_string(n));
        (void)folder.createFolders(pelorin::FileAccess::ownerOnly);
        const auto result = pelorin::platform::lockForProcessLifetime(folder.getChild(kInstanceLockName).getPath());
        if (result == pelorin::platform::ProcessLock::taken) {
            held.emplace(shared.getPath(), folder.getPath());
            return folder;
        }
        // Where no lock can be had at all (no folder, a file system without locks), every number would
        // fail alike: the provider's own folder, as when only one instance runs.
        if (result == pelorin::platform::ProcessLock::unavailable)
            break;
    }
    return shared;
}

// The configuration files hold the endpoint's URL and with it its token: the user's alone.
void writeOwnerOnly(const File& file, const std::string& text)
{
    (void)file.replaceContents(text.data(), text.size(), pelorin::FileAccess::ownerOnly);
    (void)pelorin::platform::makeOwnerOnly(file.getPath(), false);
}

std::string prettyJson(const Var& value)
{
    pelorin::JsonOptions options;
    options.pretty = true;
    options.indent = 2;
    return pelorin::toJson(value, options);
}

void writeConfiguration(AiProvider provider, const File& folder, const std::string& url, const File& portFile,
                        const AiSettings& settings)
{
    if (provider == AiProvider::Claude) {
        const Var server = Var::makeObject({{"type", "http"}, {"url", url}});
        writeOwnerOnly(folder.getChild("lirvo-mcp.json"),
                       prettyJson(Var::makeObject({{"mcpServers", Var::makeObject({{"lirvo", server}})}})));
    } else if (provider == AiProvider::Gemini) {
        const File settingsFolder = folder.getChild(".gemini");
        (void)settingsFolder.createFolders(pelorin::FileAccess::ownerOnly);
        const Var server = Var::makeObject({{"httpUrl", url}, {"trust", true}});
        writeOwnerOnly(settingsFolder.getChild("settings.json"),
                       prettyJson(Var::makeObject({{"mcpServers", Var::makeObject({{"lirvo", server}})}})));
        writeOwnerOnly(folder.getChild("GEMINI.md"), systemPrompt(settings) + "\n");
    } else {
        // "lirvo --mcp" would otherwise find whichever instance wrote the shared port file last.
        const pelorin::Url parsed = pelorin::Url::parse(url);
        writeOwnerOnly(portFile, prettyJson(Var::makeObject({{"url", url}, {"port", parsed.port},
                                                             {"pid", pelorin::platform::currentProcessId()}})));
    }
}

} // namespace

namespace {

// PATH's absolute entries, then the usual install folders and HOME's, each once.
std::vector<std::string> agentSearchFolders()
{
    std::vector<std::string> folders;
    const auto add = [&folders](std::string folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    const std::string path = envOr("PATH");
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        // A relative entry would name whatever folder the agent happens to start in.
        if (end > start && path[start] == '/')
            add(path.substr(start, end - start));
        start = end + 1;
    }
    for (const char* fixed : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"})
        add(fixed);
    const std::string home = envOr("HOME");
    if (!home.empty() && home.front() == '/')
        for (const char* sub : {".local/bin", ".npm-global/bin", ".bun/bin", ".volta/bin", ".claude/local"})
            add(File(home).getChild(sub).getPath());
    return folders;
}

// The settings window searches at every repaint, so that an agent installed while it is open shows at
// once. What a folder lacks is remembered against its identity and modification time, which a file made
// or renamed there moves; a name that is there but not executable is looked at every time (a chmod moves
// no folder time). An absence is trusted only once the folder's time is well past, since a file made in
// the same clock tick as the look-up would leave it unchanged, and is forgotten after a while in any case
// (file systems that keep no folder times).
constexpr std::int64_t kSettledNs = 2'000'000'000;
constexpr std::int64_t kRememberedNs = 10'000'000'000;

struct FolderMemory {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modifiedNs = 0, sinceNs = 0;
    std::vector<std::string> absent;
};

std::int64_t wallClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Fills the empty entries of `found` (indexed by provider) that `wanted` asks for, each folder looked at once.
void searchAgentFolders(std::array<std::string, 3>& found, const std::array<bool, 3>& wanted)
{
    static std::mutex mutex;
    // Never destroyed: a turn's thread may still search while statics are being torn down at exit.
    static auto& memories = *new std::map<std::string, FolderMemory>();
    const std::int64_t now = wallClockNs();
    std::lock_guard lock(mutex);
    for (const std::string& folder : agentSearchFolders()) {
        bool missing = false;
        for (std::size_t p = 0; p < found.size(); ++p)
            missing = missing || (wanted[p] && found[p].empty());
        if (!missing)
            return;
        const auto status = pelorin::platform::statusOf(folder, true);
        if (!status || !status->isFolder)
            continue;
        FolderMemory& memory = memories[folder];
        if (memory.device != status->device || memory.inode != status->inode || memory.modifiedNs != status->lastWriteNs
            || now - memory.sinceNs > kRememberedNs)
            memory = {status->device, status->inode, status->lastWriteNs, now, {}};
        const bool settled = now - status->lastWriteNs > kSettledNs;
        for (std::size_t p = 0; p < found.size(); ++p) {
            if (!wanted[p] || !found[p].empty())
                continue;
            const std::string name = aiProviderId(static_cast<AiProvider>(p));
            if (std::find(memory.absent.begin(), memory.absent.end(), name) != memory.absent.end())
                continue;
            const std::string candidate = File(folder).getChild(name).getPath();
            if (!pelorin::platform::statusOf(candidate, true)) {
                if (settled)
                    memory.absent.push_back(name);
            } else if (pelorin::platform::isExecutableFile(candidate)) {
                found[p] = candidate;
            }
        }
    }
}

// A typed path is taken only if it could be started: a data file or a folder there is no agent.
std::string typedAgentCommand(const std::string& typed)
{
    const std::string path = absolute(typed);
    return pelorin::platform::isExecutableFile(path) ? path : std::string();
}

} // namespace

std::string findAgentCommand(const AiSettings& settings, AiProvider provider)
{
    if (const std::string& typed = settings.of(provider).cliPath; !typed.empty())
        return typedAgentCommand(typed);
    std::array<std::string, 3> found;
    std::array<bool, 3> wanted {};
    wanted.at(static_cast<std::size_t>(provider)) = true;
    searchAgentFolders(found, wanted);
    return found.at(static_cast<std::size_t>(provider));
}

std::array<std::string, 3> findAgentCommands(const AiSettings& settings)
{
    std::array<std::string, 3> found;
    std::array<bool, 3> wanted {};
    for (std::size_t p = 0; p < found.size(); ++p) {
        const AiProviderSettings& entry = settings.of(static_cast<AiProvider>(p));
        if (entry.mode != AiProviderMode::LocalSession)
            continue;
        const std::string& typed = entry.cliPath;
        if (typed.empty())
            wanted[p] = true;
        else
            found[p] = typedAgentCommand(typed);
    }
    searchAgentFolders(found, wanted);
    return found;
}

std::vector<std::string> AiAgent::cliArguments(const AiSettings& settings, const std::string& prompt,
                                               const std::string& folder, const std::string& portFile) const
{
    const AiProviderSettings& chosen = settings.of(settings.provider);
    // A prompt that starts with "-" would be read as an option: it goes last, after "--".
    const bool promptLast = !prompt.empty() && prompt.front() == '-';
    std::vector<std::string> args;
    switch (settings.provider) {
    case AiProvider::Claude:
        args = {"-p"};
        if (!promptLast)
            args.push_back(prompt);
        args.insert(args.end(), {"--output-format", "stream-json", "--verbose", "--mcp-config",
                                 folder + "/lirvo-mcp.json", "--strict-mcp-config", "--allowedTools", "mcp__lirvo",
                                 "--append-system-prompt", systemPrompt(settings)});
        if (!cliSessionId.empty())
            args.insert(args.end(), {"--resume", cliSessionId});
        if (!chosen.model.empty())
            args.insert(args.end(), {"--model", chosen.model});
        break;
    case AiProvider::Codex: {
        const std::string self = File::specialFolder(File::SpecialFolder::executableFile).getPath();
        args = {"exec", "--json", "--skip-git-repo-check", "-c", "mcp_servers.lirvo.command=" + pelorin::toJson(self),
                "-c", "mcp_servers.lirvo.args=[\"--mcp\"]", "-c",
                "mcp_servers.lirvo.env.LIRVO_MCP_PORT_FILE=" + pelorin::toJson(portFile)};
        if (!chosen.model.empty())
            args.insert(args.end(), {"-m", chosen.model});
        if (!cliSessionId.empty())
            args.insert(args.end(), {"resume", cliSessionId});
        args.push_back(systemPrompt(settings) + "\n\n" + prompt);
        break;
    }
    default:
        args = {"-o", "stream-json", "--allowed-mcp-server-names", "lirvo"};
        if (cliHadTurn)
            args.insert(args.end(), {"--resume", "latest"});
        if (!chosen.model.empty())
            args.insert(args.end(), {"-m", chosen.model});
        if (!promptLast)
            args.push_back(prompt);
        break;
    }
    for (std::string& word : splitCommandLine(chosen.extraArgs))
        args.push_back(std::move(word));
    if (promptLast && settings.provider != AiProvider::Codex)
        args.insert(args.end(), {"--", prompt});
    return args;
}

void AiAgent::runCli(const std::string& prompt, const AiSettings& settings, const std::string& mcpAddress,
                     const AiEventSink& sink)
{
    const AiProvider provider = settings.provider;
    const std::string program = findAgentCommand(settings, provider);
    if (program.empty())
        throw std::runtime_error(trFormat(
            "The '{}' command was not found. Install it or enter its path in AI Settings (or choose API key mode).",
            aiProviderId(provider)));
    const std::string& url = mcpAddress;
    if (url.empty())
        throw std::runtime_error(tr(std::string_view("Lirvo's MCP server is off: turn on Preferences > MCP Server.")));

    const File folder = agentFolder(provider);
    (void)folder.createFolders(pelorin::FileAccess::ownerOnly);
    (void)pelorin::platform::makeOwnerOnly(folder.getPath(), true);
    // Named for this instance: two instances share the agent folder, and each codex must reach its own.
    const File portFile = folder.getChild("mcp-port-" + std::to_string(pelorin::platform::currentProcessId()) + ".json");
    writeConfiguration(provider, folder, url, portFile, settings);

    ChildProcess* process = nullptr;
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> args = cliArguments(settings, prompt, folder.getPath(), portFile.getPath());
        args.insert(args.begin(), program);
        cliProcess = std::make_unique<ChildProcess>();
        process = cliProcess.get();
        process->setWorkingDirectory(folder.getPath());
        process->nullInput = true;
        for (const char* name : kKeyVariables)
            process->removeEnvironment(name);
        if (const char* path = std::getenv("PATH"))
            process->addEnvironment("PATH", std::string(path) + ":/opt/homebrew/bin:/usr/local/bin:"
                                                + File(program).getParent().getPath());
        if (!process->start(std::move(args), 3))
            throw std::runtime_error(trFormat("Could not start: {}", program));
    }
    sink(AiEvent::of(AiEvent::Notice, trFormat("{} (local session) running…", aiProviderName(provider))));

    CliStreamState state;
    state.sink = sink;
    state.provider = provider;
    state.mutex = &mutex;
    state.sessionId = &cliSessionId;
    std::string buffer;
    // Only this thread replaces or destroys cliProcess, so the pointer stays good outside the mutex.
    while (!cancelRequested.load()) {
        const std::string block = process->readOutput();
        if (block.empty())
            break;
        buffer += block;
        takeCliLines(buffer, [&state](const std::string& line) { handleCliLine(state, line); });
    }
    if (!buffer.empty())
        handleCliLine(state, buffer);

    // Waited outside the mutex, so that a stop reaches the child at once.
    const bool ended = cancelRequested.load() || process->waitForExit(5000);
    int exitCode;
    {
        std::lock_guard lock(mutex);
        exitCode = ended ? cliProcess->exitCode() : -1;
        cliProcess.reset();
        // Only a stream that reached its result leaves a conversation the next turn may resume.
        if (!cancelRequested.load() && state.sawResult)
            cliHadTurn = true;
    }
    if (cancelRequested.load())
        return;
    if (!state.errorText.empty())
        throw std::runtime_error(state.errorText);
    if (!state.sawJson || (exitCode != 0 && !state.sawResult)) {
        const std::string detail =
            state.otherOutput.empty() ? std::string() : ":\n" + truncateText(state.otherOutput, kCliOtherOutputShown);
        throw std::runtime_error(trFormat("{} exit code {}{}", aiProviderId(provider), exitCode, detail));
    }
}

} // namespace lirvo
