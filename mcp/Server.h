#pragma once

#include "mcp/Records.h"

#include "pelorin/core/Var.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirvo::mcp {

// The protocol versions this server speaks, newest first.
const std::vector<std::string>& supportedProtocolVersions();

// {"jsonrpc":"2.0","id":id,"error":{"code","message"[,"data"]}}; "data" only when not null.
pelorin::Var makeErrorResponse(const pelorin::Var& id, int code, std::string_view message,
                               const pelorin::Var& data = {});

// Whether a message or batch holds an initialize request (one with an "id" member, null included).
bool containsInitialize(const pelorin::Var& message);
// Whether a message or batch holds a request: a "method" and a non-null "id".
bool containsRequest(const pelorin::Var& message);

// The placeholder values when `uri` matches `uriTemplate`; a value is never empty and never holds "/".
std::optional<TextMap> matchUriTemplate(std::string_view uriTemplate, std::string_view uri);
pelorin::Var resourceContentsItem(const std::string& uri, const ResourceContents& contents);

// The transport-free JSON-RPC core: its tables are filled before the first message and then only read,
// so messages may be handled on several threads as long as each session is used by one at a time.
class Server {
public:
    Server(std::string name, std::string title, std::string version);

    void setInstructions(std::string text) { instructions_ = std::move(text); }
    void addTool(Tool tool) { tools_.push_back(std::move(tool)); }
    void addResource(Resource resource) { resources_.push_back(std::move(resource)); }
    void addResourceTemplate(ResourceTemplate resourceTemplate)
    {
        resourceTemplates_.push_back(std::move(resourceTemplate));
    }
    void addPrompt(Prompt prompt) { prompts_.push_back(std::move(prompt)); }

    // The reply to a message or batch; null when nothing is to be sent. Protocol errors become error
    // responses; only exceptions that are not standard ones pass through.
    pelorin::Var handle(const pelorin::Var& message, Session& session);
    // The same for JSON text; the reply as compact JSON, empty when nothing is to be sent.
    std::string handleText(std::string_view text, Session& session);

    // True for a single tools/call of a tool whose openWorld flag is set.
    bool isOpenWorldToolCall(const pelorin::Var& message) const;

    // Structured contents of a reply whose compact text is already written, each with the content item
    // that holds the text: the reply's writer copies that text.
    using WrittenTrees = std::vector<std::pair<pelorin::Var, pelorin::Var>>;

    // Runs one method; null for the notifications handled silently. Throws RpcError.
    pelorin::Var dispatch(const std::string& method, const pelorin::Var& params, Session& session,
                          WrittenTrees* written = nullptr);
    pelorin::Var initialize(const pelorin::Var& params, Session& session);
    pelorin::Var callTool(const pelorin::Var& params, WrittenTrees* written = nullptr);
    pelorin::Var readResource(const pelorin::Var& params);
    pelorin::Var getPrompt(const pelorin::Var& params);

    const std::string& name() const { return name_; }
    const std::string& title() const { return title_; }
    const std::string& version() const { return version_; }
    const std::string& instructions() const { return instructions_; }

private:
    pelorin::Var handle(const pelorin::Var& message, Session& session, WrittenTrees* written);
    pelorin::Var handleObject(const pelorin::Var& message, Session& session, WrittenTrees* written);
    pelorin::Var listTools() const;
    pelorin::Var listResources() const;
    pelorin::Var listResourceTemplates() const;
    pelorin::Var listPrompts() const;
    const Tool* findTool(std::string_view name) const;

    std::string name_;
    std::string title_;
    std::string version_;
    std::string instructions_;
    std::vector<Tool> tools_;
    std::vector<Resource> resources_;
    std::vector<ResourceTemplate> resourceTemplates_;
    std::vector<Prompt> prompts_;
};

} // namespace lirvo::mcp
