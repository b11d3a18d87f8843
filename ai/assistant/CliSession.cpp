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
        if (pelorin::platform::lockForProcessLifetime(folder.getChild(kInstanceLockName).getPath())) {
            held.emplace(shared.getPath(), folder.getPath());
            return folder;
        }
        // A folder that cannot hold a lock file at all would fail for every number alike.
        if (!folder.isFolder())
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

std::string findAgentCommand(const AiSettings& settings, AiProvider provider)
{
    const std::string& typed = settings.of(provider).cliPath;
    if (!typed.empty()) {
        // A typed path is taken only if it could be started: a data file or a folder there is no agent.
        const std::string path = absolute(typed);
        return pelorin::platform::isExecutableFile(path) ? path : std::string();
    }
    std::vector<std::string> folders;
    const std::string path = envOr("PATH");
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        // A relative entry would name whatever folder the agent happens to start in.
        if (end > start && path[start] == '/')
            folders.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    folders.insert(folders.end(), {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"});
    const std::string home = envOr("HOME");
    if (!home.empty() && home.front() == '/')
        for (const char* sub : {".local/bin", ".npm-global/bin", ".bun/bin", ".volta/bin", ".claude/local"})
            folders.push_back(File(home).getChild(sub).getPath());
    for (const std::string& folder : folders) {
        const std::string candidate = File(folder).getChild(aiProviderId(provider)).getPath();
        if (pelorin::platform::isExecutableFile(candidate))
            return candidate;
    }
    return {};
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

void AiAgent::runCli(const std::string& prompt, const AiSettings& settings, const AiEventSink& sink)
{
    const AiProvider provider = settings.provider;
    const std::string program = findAgentCommand(settings, provider);
    if (program.empty())
        throw std::runtime_error(trFormat(
            "The '{}' command was not found. Install it or enter its path in AI Settings (or choose API key mode).",
            aiProviderId(provider)));
    const std::string url = editor.mcpAddress;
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
