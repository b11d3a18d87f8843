/*
 * Turns the output of three command-line agents into events on the turn's sink and into facts kept
 * in its CliStreamState. handleCliLine parses one line, sets aside what is not a JSON object, and
 * gives the rest to the reader for the state's provider. The readers differ only in the JSON
 * shapes they know: they emit text, tool starts and tool results, store the session id, and record
 * the final result or an error. The state carries over from line to line, so lines must arrive in
 * order.
 */
#include "ai/assistant/CliStream.h"

#include "model/io/Translate.h"

#include "pelorin/core/Json.h"

namespace lirvo {

using pelorin::Var;

namespace {

// A few bytes past what is shown, so the cut can still see that more followed.
constexpr std::size_t kOtherOutputKept = kCliOtherOutputShown + 8;

// Fills `other` up to kOtherOutputKept, 1208 bytes, and ignores the rest. With 1200 bytes held, a
// 20-byte line adds its first 8 and no line feed, while a 3-byte line adds 4 with its line feed.
// The size never passes the limit, so the unsigned subtraction cannot wrap.
void keepOtherOutput(std::string& other, const std::string& line)
{
    if (other.size() >= kOtherOutputKept)
        return;
    other.append(line, 0, kOtherOutputKept - other.size());
    if (other.size() < kOtherOutputKept)
        other += '\n';
}

std::string text(const Var& value, std::string_view key) { return value.get(key).toString(); }

void claudeLine(CliStreamState& state, const Var& line, const std::string& type)
{
    // Looked for on lines of every type, so the id is stored even if the turn breaks off before
    // its result line.
    if (line.has("session_id") && state.sessionId)
        *state.sessionId = text(line, "session_id");
    if (type == "assistant" || type == "user") {
        const Var& content = line.get("message").get("content");
        for (std::size_t i = 0; i < content.size(); ++i) {
            const Var& element = content.at(i);
            const std::string kind = text(element, "type");
            if (kind == "text") {
                emitText(state.sink, text(element, "text"), false);
            } else if (kind == "tool_use") {
                emitToolStarted(state.sink, text(element, "name"), element.get("input"), text(element, "id"));
            } else if (kind == "tool_result") {
                // The content may be a list of blocks or a plain string; of a list, only the first
                // block's text is reported.
                const Var& result = element.get("content");
                const std::string output =
                    result.kind() == Var::kindArray ? text(result.at(0), "text") : result.toString();
                // The result element names its call only by id, so the tool name stays empty and
                // the id has to pair this event with its start.
                emitToolFinished(state.sink, {}, !element.get("is_error").toBool(), output,
                                 text(element, "tool_use_id"));
            }
        }
    } else if (type == "result") {
        state.sawResult = true;
        // A failed result still counts as a result. Its message comes from `result`, or from
        // `subtype` when that is empty.
        if (line.get("is_error").toBool()) {
            state.errorText = text(line, "result");
            if (state.errorText.empty())
                state.errorText = text(line, "subtype");
        }
    }
}

// Understands two layouts: events with a top-level `type` and `item`, and events wrapped in a
// `msg` object with a type of its own. Both are tried on each line.
void codexLine(CliStreamState& state, const Var& line, const std::string& type)
{
    const Var& item = line.get("item");
    const std::string itemType = text(item, "type");
    if (type == "thread.started") {
        if (state.sessionId)
            *state.sessionId = text(line, "thread_id");
    } else if (type == "item.completed" && itemType == "agent_message") {
        emitText(state.sink, text(item, "text"), false);
    } else if (type == "item.started" && itemType == "mcp_tool_call") {
        emitToolStarted(state.sink, text(item, "tool"), item.get("arguments"), text(item, "id"));
    } else if (type == "item.completed" && itemType == "mcp_tool_call") {
        emitToolFinished(state.sink, text(item, "tool"), text(item, "status") != "failed", {}, text(item, "id"));
    } else if (type == "turn.failed" || type == "error") {
        // The message may sit inside `error` or beside it: {"type":"error","message":"x"} yields
        // nothing from the first lookup and "x" from the second.
        state.errorText = text(line.get("error"), "message");
        if (state.errorText.empty())
            state.errorText = text(line, "message");
    } else if (type == "turn.completed") {
        state.sawResult = true;
    }

    const Var& msg = line.get("msg");
    if (msg.kind() != Var::kindObject)
        return;
    const std::string msgType = text(msg, "type");
    const Var& invocation = msg.get("invocation");
    if (msgType == "agent_message")
        emitText(state.sink, text(msg, "message"), false);
    else if (msgType == "mcp_tool_call_begin")
        emitToolStarted(state.sink, text(invocation, "tool"), invocation.get("arguments"), text(msg, "call_id"));
    else if (msgType == "session_configured" && state.sessionId)
        *state.sessionId = text(msg, "session_id");
    else if (msgType == "mcp_tool_call_end")
        emitToolFinished(state.sink, text(invocation, "tool"), true, {}, text(msg, "call_id"));
    else if (msgType == "error")
        state.errorText = text(msg, "message");
    else if (msgType == "task_complete")
        state.sawResult = true;
}

void geminiLine(CliStreamState& state, const Var& line, const std::string& type)
{
    if (line.has("session_id") && state.sessionId)
        *state.sessionId = text(line, "session_id");
    if (type == "message") {
        // Messages of other roles are dropped. `delta` is handed on so the sink can tell a
        // fragment from a whole message.
        if (text(line, "role") == "assistant")
            emitText(state.sink, text(line, "content"), line.get("delta").toBool());
    } else if (type == "error") {
        state.errorText = text(line, "message");
    } else if (type == "tool_use") {
        emitToolStarted(state.sink, text(line, "tool_name"), line.get("parameters"), text(line, "tool_id"));
    } else if (type == "tool_result") {
        // The result names only the call's id, which is also how its start is found.
        emitToolFinished(state.sink, text(line, "tool_id"), text(line, "status") != "error", text(line, "output"),
                         text(line, "tool_id"));
    } else if (type == "result") {
        state.sawResult = true;
        if (text(line, "status") == "error") {
            state.errorText = text(line.get("error"), "message");
            if (state.errorText.empty())
                state.errorText = tr(std::string_view("Gemini returned an error"));
        }
    }
}

} // namespace

void handleCliLine(CliStreamState& state, const std::string& line)
{
    const Var parsed = pelorin::parseJsonOrNull(line);
    if (parsed.kind() != Var::kindObject) {
        if (!line.empty())
            keepOtherOutput(state.otherOutput, line);
        return;
    }
    // Set only for JSON objects; a bare number or array parses too, but was kept as other output
    // above.
    state.sawJson = true;
    const std::string type = text(parsed, "type");
    // Declared outside the `if` so that the lock lasts until the function returns. The readers
    // emit events while holding it, so a sink must not lock the same mutex.
    std::unique_lock<std::mutex> lock;
    if (state.mutex)
        lock = std::unique_lock(*state.mutex);
    switch (state.provider) {
    case AiProvider::Claude: claudeLine(state, parsed, type); break;
    case AiProvider::Codex: codexLine(state, parsed, type); break;
    default: geminiLine(state, parsed, type); break;
    }
}

} // namespace lirvo
