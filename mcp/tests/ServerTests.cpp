/*
 * Feeds JSON-RPC messages to the server and compares the replies as text, so member order, spacing
 * and number format count as much as the values. Small builder functions write the requests and
 * the expected replies, the table of exchanges pairs them, and one test sends each row through
 * handleText with a Session of its own. The other tests build small Servers to check lists,
 * session state, message classification, URI templates and tool results. Client state lives in the
 * Session passed with each message, so a test that reuses one depends on the order of its calls.
 */
#include "TestRegistry.h"

#include "mcp/McpService.h"
#include "mcp/Server.h"

#include "pelorin/core/Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lirvo::mcp {
namespace {

using pelorin::Var;

// The text initialize must send, written here independently of the service's copy.
const std::string kInstructions =
    R"(Lirvo is a non-linear video editor; these tools edit the project that is open in it (the user sees every change live, and each tool call is one undo step). Times are sequence frames (integers, at the sequence fps from get_project) unless a name says seconds; frame arguments also accept timecode "HH:MM:SS:FF". Tracks are named V1, V2, ... (video, V1 at the bottom; higher tracks are drawn on top) and A1, A2, ... (audio). Start with get_project and list_media / get_timeline; use render_frame to look at the result. Clips with a video and an audio part are linked and move / trim / delete together unless include_linked is false.)";

// The members stand in the order the server writes them, since the replies are compared as text. A
// server without resources or prompts reports the same capabilities: ListsLeaveOutWhatIsEmpty
// expects this text too.
const std::string kCapabilities = R"({"tools":{"listChanged":false},"resources":{"subscribe":false,"listChanged":false},)"
                                  R"("prompts":{"listChanged":false},"logging":{},"completions":{}})";

// The version is the one the reply must carry, not the one the client asked for: a request for
// "1999-01-01" is paired with initializeReply("2025-11-25"). The id is fixed at 1, so the request
// must use that id.
std::string initializeReply(const std::string& version)
{
    std::string escaped;
    // Escapes the quotes alone, so "HH:MM:SS:FF" becomes \"HH:MM:SS:FF\". That is enough while the
    // instructions hold no backslash, line break or other control character; adding one would need
    // its own escape here.
    for (char c : kInstructions) {
        if (c == '"')
            escaped += '\\';
        escaped += c;
    }
    return R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")" + version + R"(","capabilities":)" + kCapabilities
           + R"(,"serverInfo":{"name":"lirvo","title":"Lirvo","version":"0.1.0"},"instructions":")" + escaped + "\"}}";
}

// One message and the exact text that must answer it.
struct Exchange {
    // Printed when the row fails, so that it can be found in the table.
    const char* name;
    // Raw text and not a parsed tree, because some rows send what is not valid JSON, such as "{"
    // or a message with text after its end.
    std::string request;
    std::string reply; // empty: nothing is sent
};

// The params are inserted as they are and must be complete JSON. The id 1 pairs with the one that
// result() writes.
std::string call(const std::string& params)
{
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}";
}
std::string result(const std::string& body)
{
    return R"({"jsonrpc":"2.0","id":1,"result":)" + body + "}";
}
// The id is JSON text too: "2" gives the number 2, "null" gives null, and a text id would have to
// bring its own quotes. The message goes in unescaped. Empty data leaves the member out
// altogether, while R"({"uri":""})" adds ,"data":{"uri":""} after the message.
std::string error(const std::string& id, int code, const std::string& message, const std::string& data = {})
{
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message
           + "\"" + (data.empty() ? "" : ",\"data\":" + data) + "}}";
}
// A tool that fails still answers with a result, marked by isError; so does a call that lacks a
// required argument. An unknown tool, or arguments that are no object, is answered by error()
// instead. The text goes in unescaped, so rows whose text holds quotes write their result out in
// full.
std::string toolText(const std::string& text, bool isError)
{
    return result(R"({"content":[{"type":"text","text":")" + text + R"("}],"isError":)" + (isError ? "true" : "false")
                  + "}");
}
std::string read(const std::string& uri)
{
    return R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":")" + uri + "\"}}";
}
// The arguments are raw JSON, which lets a row pass something other than an object, such as "[1]".
// The prompt name is fixed, so the row for an unknown prompt writes its whole request itself.
std::string prompt(const std::string& arguments)
{
    return R"({"jsonrpc":"2.0","id":1,"method":"prompts/get","params":{"name":"greet","arguments":)" + arguments
           + "}}";
}
// The description belongs to the greet prompt of the test registry and must change together with
// it.
std::string promptText(const std::string& text)
{
    return result(R"({"description":"Greets someone","messages":[{"role":"user","content":{"type":"text","text":")"
                  + text + "\"}}]}");
}

// Must stay below kInstructions and kCapabilities: the rows call builders that read both while the
// table is being initialized, and objects in one source file are initialized in the order of their
// definition. Rows do not depend on each other, as each gets a new Session. An id of null counts
// as no id, so such a ping gets no reply, while a message that is no valid request is answered
// with id null if it has none. A double keeps its decimal part: 1 + 2 is written as 3.0.
const std::vector<Exchange> kExchanges = {
    // Requests, notifications and what is not a request.
    {"ping", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
    {"text id", R"({"jsonrpc":"2.0","id":"a","method":"ping"})", R"({"jsonrpc":"2.0","id":"a","result":{}})"},
    {"object id", R"({"jsonrpc":"2.0","id":{"k":[1]},"method":"ping","params":[1]})",
     R"({"jsonrpc":"2.0","id":{"k":[1]},"result":{}})"},
    {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", ""},
    {"no id", R"({"jsonrpc":"2.0","method":"ping"})", ""},
    {"client response", R"({"jsonrpc":"2.0","id":3,"result":{}})", ""},
    {"no jsonrpc", R"({"id":1,"method":"ping"})", error("1", -32600, "Invalid Request")},
    {"jsonrpc 1.0", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", error("1", -32600, "Invalid Request")},
    {"jsonrpc number", R"({"jsonrpc":2.0,"id":1,"method":"ping"})", error("1", -32600, "Invalid Request")},
    {"invalid without id", R"({"method":"ping"})", error("null", -32600, "Invalid Request")},
    {"number message", "42", error("null", -32600, "Invalid Request")},
    {"text message", R"("ping")", error("null", -32600, "Invalid Request")},
    {"parse error", "{", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
    {"trailing garbage", R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)", error("null", -32700, "Parse error")},
    // Batches.
    {"empty batch", "[]", error("null", -32600, "Invalid Request: empty batch")},
    {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"ping"},5])",
     R"([{"jsonrpc":"2.0","id":1,"result":{}},)" + error("null", -32600, "Invalid Request") + "]"},
    {"batch of notifications", R"([{"jsonrpc":"2.0","method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"}])",
     ""},
    // A batch inside a batch is an invalid request, never run, and the reply is never nested.
    {"nested batch", R"([[{"jsonrpc":"2.0","id":1,"method":"ping"}]])", "[" + error("null", -32600, "Invalid Request") + "]"},
    {"batch in a batch in a batch", "[[[]]]", "[" + error("null", -32600, "Invalid Request") + "]"},
    {"empty batch inside a batch", R"([[],{"jsonrpc":"2.0","id":2,"method":"ping"}])",
     "[" + error("null", -32600, "Invalid Request") + R"(,{"jsonrpc":"2.0","id":2,"result":{}}])"},
    // Methods.
    {"unknown method", R"({"jsonrpc":"2.0","id":2,"method":"nope"})", error("2", -32601, "Method not found: nope")},
    {"unknown notification", R"({"jsonrpc":"2.0","method":"nope"})", ""},
    {"method case", R"({"jsonrpc":"2.0","id":2,"method":"Ping"})", error("2", -32601, "Method not found: Ping")},
    {"method number", R"({"jsonrpc":"2.0","id":2,"method":5})", error("2", -32601, "Method not found: 5")},
    {"method null", R"({"jsonrpc":"2.0","id":2,"method":null})", error("2", -32601, "Method not found: ")},
    {"subscribe", R"({"jsonrpc":"2.0","id":2,"method":"resources/subscribe","params":{"uri":"test://greeting"}})",
     error("2", -32601, "Subscriptions are not supported")},
    {"unsubscribe", R"({"jsonrpc":"2.0","id":2,"method":"resources/unsubscribe"})",
     error("2", -32601, "Subscriptions are not supported")},
    {"bare notification prefix as request", R"({"jsonrpc":"2.0","id":4,"method":"notifications/"})",
     R"({"jsonrpc":"2.0","id":4,"result":{}})"},
    {"initialized with an id", R"({"jsonrpc":"2.0","id":4,"method":"notifications/initialized"})",
     R"({"jsonrpc":"2.0","id":4,"result":{}})"},
    {"ping with params", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":1}})", result("{}")},
    {"complete", R"({"jsonrpc":"2.0","id":1,"method":"completion/complete","params":{"ref":{}}})",
     result(R"({"completion":{"values":[],"hasMore":false}})")},
    {"set level", R"({"jsonrpc":"2.0","id":1,"method":"logging/setLevel","params":{"level":"debug"}})",
     result("{}")},
    // Version negotiation.
    {"older version", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
     initializeReply("2025-03-26")},
    {"oldest version", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
     initializeReply("2024-11-05")},
    {"unknown version", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})",
     initializeReply("2025-11-25")},
    {"version with blank", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25 "}})",
     initializeReply("2025-11-25")},
    {"no version", R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", initializeReply("2025-11-25")},
    // The lists of the test registry.
    {"resources/list", R"({"jsonrpc":"2.0","id":1,"method":"resources/list","params":{"cursor":"x"}})",
     result(R"({"resources":[{"uri":"test://greeting","name":"greeting","mimeType":"text/plain","title":"Greeting",)"
            R"("description":"A short text"},{"uri":"test://bytes","name":"bytes","mimeType":"application/octet-stream"}]})")},
    {"templates/list", R"({"jsonrpc":"2.0","id":1,"method":"resources/templates/list"})",
     result(R"({"resourceTemplates":[{"uriTemplate":"test://item/{id}","name":"item","mimeType":"application/json",)"
            R"("description":"One item by id"}]})")},
    {"prompts/list", R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})",
     result(R"({"prompts":[{"name":"greet","description":"Greets someone","arguments":[{"name":"name",)"
            R"("description":"Who to greet","required":true},{"name":"mood","description":"How","required":false}],)"
            R"("title":"Greet"}]})")},
    // Tool calls.
    {"no arguments", call(R"({"name":"echo"})"), toolText("Missing required argument: text", true)},
    {"null arguments", call(R"({"name":"echo","arguments":null})"), toolText("Missing required argument: text", true)},
    {"null required argument", call(R"({"name":"echo","arguments":{"text":null}})"),
     toolText("Missing required argument: text", true)},
    {"zero reaches the handler", call(R"({"name":"echo","arguments":{"text":0}})"), toolText("0", false)},
    {"only the first missing", call(R"({"name":"add","arguments":{}})"), toolText("Missing required argument: a", true)},
    {"second missing", call(R"({"name":"add","arguments":{"a":1}})"), toolText("Missing required argument: b", true)},
    {"array arguments", call(R"({"name":"echo","arguments":[]})"), error("1", -32602, "arguments must be an object")},
    {"text arguments", call(R"({"name":"echo","arguments":"x"})"), error("1", -32602, "arguments must be an object")},
    {"unknown tool", call(R"({"name":"nope","arguments":{}})"), error("1", -32602, "Unknown tool: nope")},
    {"no tool name", call("{}"), error("1", -32602, "Unknown tool: ")},
    {"tool error", call(R"({"name":"tool_error"})"), toolText("No clip with id 9", true)},
    {"standard exception", call(R"({"name":"std_error"})"), toolText("Tool failed: disk full", true)},
    {"structured result", call(R"({"name":"add","arguments":{"a":1,"b":2.5}})"),
     result(R"({"content":[{"type":"text","text":"{\"sum\":3.5}"}],"isError":false,"structuredContent":{"sum":3.5}})")},
    {"whole double", call(R"({"name":"add","arguments":{"a":1,"b":2}})"),
     result(R"({"content":[{"type":"text","text":"{\"sum\":3.0}"}],"isError":false,"structuredContent":{"sum":3.0}})")},
    {"image", call(R"({"name":"image"})"),
     result(R"({"content":[{"type":"image","data":"iVBOR/8=","mimeType":"image/png"},{"type":"text","text":"5 bytes"}],)"
            R"("isError":false})")},
    {"unicode unescaped", call(R"({"name":"echo","arguments":{"text":"caf\u00e9 ✓"}})"), toolText("café ✓", false)},
    // Resources.
    {"text resource", read("test://greeting"),
     result(R"({"contents":[{"uri":"test://greeting","mimeType":"text/plain","text":"hello"}]})")},
    {"binary resource", read("test://bytes"),
     result(R"({"contents":[{"uri":"test://bytes","mimeType":"application/octet-stream","blob":"+/8A"}]})")},
    {"template", read("test://item/42"),
     result(R"({"contents":[{"uri":"test://item/42","mimeType":"application/json","text":"{\n  \"id\": \"42\"\n}"}]})")},
    {"template empty value", read("test://item/"),
     error("1", -32002, "Resource not found", R"({"uri":"test://item/"})")},
    {"template slash inside", read("test://item/4/2"),
     error("1", -32002, "Resource not found", R"({"uri":"test://item/4/2"})")},
    {"template slash after", read("test://item/42/"),
     error("1", -32002, "Resource not found", R"({"uri":"test://item/42/"})")},
    {"resource case", read("TEST://greeting"),
     error("1", -32002, "Resource not found", R"({"uri":"TEST://greeting"})")},
    {"no uri", R"({"jsonrpc":"2.0","id":1,"method":"resources/read"})",
     error("1", -32002, "Resource not found", R"({"uri":""})")},
    {"read function's own error", read("test://item/404"), error("1", -32002, "No such item", R"({"id":"404"})")},
    {"read function's exception", read("test://item/500"),
     error("1", -32603, "Internal error: item store unavailable")},
    {"failing notification", R"({"jsonrpc":"2.0","method":"resources/read","params":{"uri":"x"}})", ""},
    // Prompts.
    {"prompt", prompt(R"({"name":"Ann"})"), promptText("Hello, Ann")},
    {"prompt number argument", prompt(R"({"name":7})"), promptText("Hello, 7")},
    {"prompt null argument", prompt(R"({"name":null})"), promptText("Hello, ")},
    {"prompt undeclared and container", prompt(R"({"name":"A","mood":[1],"extra":"e"})"), promptText("Hello, A ()")},
    {"prompt missing argument", prompt(R"({"mood":"glad"})"), error("1", -32602, "Missing required argument: name")},
    {"prompt arguments not an object", prompt("[1]"), error("1", -32602, "Missing required argument: name")},
    {"unknown prompt", R"({"jsonrpc":"2.0","id":1,"method":"prompts/get","params":{"name":"Greet"}})",
     error("1", -32602, "Unknown prompt: Greet")},
};

TEST(ServerTest, RepliesMatchByteForByte)
{
    // One service serves all rows, so a tool, resource or prompt in the test registry must not
    // keep state that changes a later reply.
    McpService service(testing::registerTestRegistry);
    for (const Exchange& exchange : kExchanges) {
        // A new session for each row, because the initialize and logging/setLevel rows change
        // theirs.
        Session session;
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. Where nothing is
        // to be sent, handleText gives an empty string, which matches the empty reply of the row.
        EXPECT_EQ(service.server().handleText(exchange.request, session), exchange.reply) << exchange.name;
    }
}

TEST(ServerTest, InstructionsAreTheWholeText)
{
    // An empty registration function is enough, as the instructions do not depend on what is
    // registered.
    McpService service({});
    // The length is fixed apart from the text, so a change of wording has to be made in the
    // service and in kInstructions, and this count adjusted if the length differs.
    EXPECT_EQ(kInstructions.size(), 630u);
    EXPECT_EQ(service.server().instructions(), kInstructions);
}

// A server without instructions, with a titled tool holding an output schema and a bare one listed twice.
TEST(ServerTest, ListsLeaveOutWhatIsEmpty)
{
    // The arguments are name, title and version, as the serverInfo expected below shows. The empty
    // title is still written as "title":"", whereas the instructions, which were not set, are left
    // out of the reply.
    Server server("n", "", "1");
    Tool titled;
    // This tool has no handler; listing it does not need one.
    titled.name = "t";
    titled.title = "T";
    titled.inputSchema = pelorin::parseJsonOrNull(R"({"type":"object","required":["x"]})");
    // An empty object is still a schema and is listed as "outputSchema":{}. The bare tool below
    // never sets one, and its entry has no such member, although its unset inputSchema is written
    // as null.
    titled.outputSchema = Var::object();
    titled.readOnlyHint = true;
    // openWorld is not the hint sent to clients: the expected annotations still say
    // "openWorldHint":false. It is what isOpenWorldToolCall goes by.
    titled.openWorld = true;
    server.addTool(titled);
    // Both tools are named "b". The list shows both in the order they were added, and a call
    // reaches the first.
    for (const char* text : {"first", "second"}) {
        Tool bare;
        bare.name = "b";
        // Captures the pointer by value. It points to a string literal, which lives as long as the
        // program, so the handler stays valid after the loop has ended.
        bare.handler = [text](const Var&) { return ToolResult::text(text); };
        server.addTool(std::move(bare));
    }
    Session session;
    EXPECT_EQ(server.handleText(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", session),
              R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25","capabilities":)" + kCapabilities
                  + R"(,"serverInfo":{"name":"n","title":"","version":"1"}}})");
    EXPECT_EQ(server.handleText(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", session),
              R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)"
              R"({"name":"t","description":"","inputSchema":{"type":"object","required":["x"]},"title":"T",)"
              R"("outputSchema":{},"annotations":{"readOnlyHint":true,"destructiveHint":false,"idempotentHint":false,)"
              R"("openWorldHint":false,"title":"T"}},)"
              R"({"name":"b","description":"","inputSchema":null,"annotations":{"readOnlyHint":false,)"
              R"("destructiveHint":false,"idempotentHint":false,"openWorldHint":false}},)"
              R"({"name":"b","description":"","inputSchema":null,"annotations":{"readOnlyHint":false,)"
              R"("destructiveHint":false,"idempotentHint":false,"openWorldHint":false}}]}})");
    EXPECT_EQ(server.handleText(call(R"({"name":"b"})"), session), toolText("first", false));
    // Lists with nothing in them must still be sent as empty arrays. The member has another name
    // in each reply, such as resourceTemplates, so the checks take the first member instead of
    // asking for it by name.
    for (const char* method : {"resources/list", "resources/templates/list", "prompts/list"}) {
        const Var reply = server.handle(
            Var::makeObject({{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}}), session);
        // ASSERT, because front() below must not be called on an object without members.
        ASSERT_EQ(reply.get("result").size(), 1u) << method;
        EXPECT_EQ(reply.get("result").getObject()->members.front().second.size(), 0u) << method;
        // An empty object also has size 0, so the size alone would not prove that the client gets
        // an array.
        EXPECT_EQ(reply.get("result").getObject()->members.front().second.kind(), Var::kindArray) << method;
    }
}

// Walks one session through a connection; each step builds on what the earlier ones left, so the
// order of the calls matters.
TEST(ServerTest, OnlyTheSessionMethodsChangeTheSession)
{
    Server server("n", "", "1");
    Session session;
    // The state before any message: the version is the same one the server falls back to when it
    // does not know the requested one.
    EXPECT_EQ(session.protocolVersion, "2025-11-25");
    EXPECT_EQ(session.logLevel, "info");
    server.handleText(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                      R"("clientInfo":{"name":"probe"}}})",
                      session);
    EXPECT_EQ(session.protocolVersion, "2025-06-18");
    EXPECT_EQ(session.clientName, "probe");
    // Answering initialize does not complete the handshake; the flag is set by the client's
    // notification that follows.
    EXPECT_FALSE(session.initialized);
    server.handleText(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", session);
    EXPECT_TRUE(session.initialized);
    server.handleText(R"({"jsonrpc":"2.0","id":2,"method":"logging/setLevel","params":{"level":"debug"}})", session);
    EXPECT_EQ(session.logLevel, "debug");
    // A missing level is not ignored: it replaces "debug" with an empty text.
    server.handleText(R"({"jsonrpc":"2.0","id":3,"method":"logging/setLevel"})", session);
    EXPECT_EQ(session.logLevel, "");
    // A second initialize negotiates again and leaves the rest alone.
    server.handleText(R"({"jsonrpc":"2.0","id":4,"method":"initialize"})", session);
    EXPECT_EQ(session.protocolVersion, "2025-11-25");
    // This request carries no clientInfo, so the name "probe" is cleared rather than kept. In the
    // same way the missing protocolVersion moves the session from 2025-06-18 to the default.
    EXPECT_EQ(session.clientName, "");
    EXPECT_TRUE(session.initialized);
    EXPECT_EQ(session.logLevel, "");
}

// Covers three questions about a message that is looked at but not run. Neither tool has a
// handler, since classification needs only the registered name and its openWorld flag.
TEST(ServerTest, ClassifiesMessagesForTheTransports)
{
    Server server("n", "", "1");
    Tool openWorld;
    openWorld.name = "generate";
    openWorld.openWorld = true;
    server.addTool(openWorld);
    Tool local;
    local.name = "local";
    server.addTool(local);

    // The expected answer of each function for one message. They are independent: initialize with
    // id null counts as an initialize but not as a request, while without any id it counts as
    // neither.
    struct Case {
        const char* json;
        bool initialize;
        bool request;
        bool openWorldCall;
    };
    // A batch is searched one level deep: an initialize in a nested batch is not found, yet the
    // nested batch counts as a request because it gets an error reply. An open-world call counts
    // only as a single message; the same call inside a batch gives false, as does a call to a tool
    // that is not registered.
    const Case cases[] = {
        {R"([{"jsonrpc":"2.0","method":"ping","id":1},{"jsonrpc":"2.0","method":"initialize","id":null}])", true, true,
         false},
        {R"({"jsonrpc":"2.0","method":"initialize","id":null})", true, false, false},
        {R"({"jsonrpc":"2.0","method":"initialize"})", false, false, false},
        // A batch inside a batch is not run, but its error is answered.
        {R"([[{"jsonrpc":"2.0","method":"initialize","id":0}]])", false, true, false},
        {R"([[{"jsonrpc":"2.0","method":"ping"}],{"jsonrpc":"2.0","method":"ping"}])", false, true, false},
        {R"({"jsonrpc":"2.0","id":1,"result":{}})", false, false, false},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"generate"}})", false, true, true},
        {R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"generate"}}])", false, true, false},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"local"}})", false, true, false},
        {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"missing"}})", false, true, false},
        {"7", false, false, false},
    };
    for (const Case& c : cases) {
        const Var message = pelorin::parseJsonOrNull(c.json);
        EXPECT_EQ(containsInitialize(message), c.initialize) << c.json;
        EXPECT_EQ(containsRequest(message), c.request) << c.json;
        // A member of the server because it has to look the tool up; the two functions above judge
        // by the message alone.
        EXPECT_EQ(server.isOpenWorldToolCall(message), c.openWorldCall) << c.json;
    }
}

// The pattern must cover the whole URI. A value holds at least one character and no slash, and is
// handed over as written, so %41 is not decoded. Literal parts compare with case. For "a{x}-{y}b"
// and "a1-2b", x takes "1" up to the dash, y takes "2" up to the b, and nothing is left over;
// "a1-2bc" fails on the remaining c.
TEST(ServerTest, UriTemplatesMatchWholeSegments)
{
    struct Case {
        const char* pattern;
        const char* uri;
        // No value means no match. An empty map is a match whose pattern has no placeholders, as
        // for "exact". A name used twice keeps its last value: "f/{a}/{a}" on "f/1/2" gives a =
        // "2".
        std::optional<TextMap> expected;
    };
    const Case cases[] = {
        {"lirvo://clip/{id}", "lirvo://clip/42", TextMap {{"id", "42"}}},
        {"lirvo://clip/{id}", "lirvo://clip/", std::nullopt},
        {"lirvo://clip/{id}", "lirvo://clip/4/2", std::nullopt},
        {"lirvo://clip/{id}", "lirvo://clip/42/", std::nullopt},
        {"lirvo://clip/{id}", "lirvo://Clip/42", std::nullopt},
        {"lirvo://clip/{id}", "lirvo://clip/%41", TextMap {{"id", "%41"}}},
        {"a{x}-{y}b", "a1-2b", TextMap {{"x", "1"}, {"y", "2"}}},
        {"a{x}-{y}b", "a1b", std::nullopt},
        {"a{x}-{y}b", "a1-2bc", std::nullopt},
        {"f/{a}/{a}", "f/1/2", TextMap {{"a", "2"}}},
        {"f/{}", "f/1", TextMap {{"", "1"}}},
        {"f/{id", "f/1", std::nullopt},
        {"", "", TextMap {}},
        {"exact", "exact", TextMap {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchUriTemplate(c.pattern, c.uri), c.expected) << c.pattern << " " << c.uri;
}

// A reply copies json()'s text for the structured content only while that text and tree are still the
// result's; a handler that swaps either must see the tree written out, as handle() gives it. Text that
// jsonText() was given is the structured content in both, unless the handler sets another.
TEST(ServerTest, StructuredTextIsCopiedOnlyWhileItIsTheResultsOwn)
{
    // The handler is a function and not a finished result, so that each of the two calls below
    // gets a result built afresh.
    struct Case {
        const char* name;
        std::function<ToolResult()> handler;
    };
    // Holds an escaped quote, nested containers and a whole double, the places where copied text
    // and a tree written out anew could differ. The cases capture it by reference, so it must be
    // declared before them.
    const Var tree = pelorin::parseJsonOrNull(R"({"a":"q\"uote","b":[1,{"c":2.0}]})");
    const Case cases[] = {
        {"untouched", [&] { return ToolResult::json(tree); }},
        {"with more text", [&] { return ToolResult::json(tree).addText("more"); }},
        {"structured content replaced",
         [&] {
             ToolResult r = ToolResult::json(tree);
             // The content still holds the text of the old tree. Copying that text would send it
             // as the structured content in place of {"other":1}.
             r.structuredContent = Var::makeObject({{"other", 1}});
             return r;
         }},
        {"content replaced",
         [&] {
             ToolResult r = ToolResult::json(tree);
             // Now the first content text is "{}", while the structured content is still the tree;
             // the reply must not take the one for the other.
             r.content = Var::array();
             r.addText("{}");
             return r;
         }},
        {"written text", [] { return ToolResult::jsonText(R"({"a":"q\"uote","b":[1,{"c":2.0}]})"); }},
        {"written text with more text", [] { return ToolResult::jsonText(R"({"a":[]})").addText("more"); }},
        {"written text, structured content set",
         [] {
             ToolResult r = ToolResult::jsonText(R"({"a":1})");
             // A tree set by the handler takes precedence over the text given to jsonText().
             r.structuredContent = Var::makeObject({{"other", 1}});
             return r;
         }},
        {"written text, content replaced",
         [] {
             ToolResult r = ToolResult::jsonText(R"({"a":1})");
             // Only the content is replaced here, so {"a":1} must remain the structured content in
             // both replies.
             r.content = Var::array();
             r.addText("{}");
             return r;
         }},
        {"written array", [] { return ToolResult::jsonText("[1,2]"); }},
    };
    for (const Case& c : cases) {
        // A new server for each case: the tools share the name "t", and on one server each call
        // would reach the first of them.
        Server server("s", "S", "1");
        Tool tool;
        tool.name = "t";
        // Captures c by reference, which holds because the server ends with this pass of the loop.
        tool.handler = [&](const Var&) { return c.handler(); };
        server.addTool(std::move(tool));
        const std::string request = call(R"({"name":"t","arguments":{}})");
        // Separate sessions, so that the second call does not start from anything the first one
        // left behind.
        Session textSession;
        Session treeSession;
        // The two ways to a reply are compared with each other, not with a fixed text: handleText
        // writes its text directly, and handle returns a tree that is written out here.
        EXPECT_EQ(server.handleText(request, textSession),
                  pelorin::toJson(server.handle(pelorin::parseJsonOrNull(request), treeSession)))
            << c.name;
    }
}

// Checks the results themselves, without a server. json() fills the structured content for an
// object only; an array appears as text and leaves it null.
TEST(ServerTest, ToolResultsBuildTheirContent)
{
    struct Case {
        const char* name;
        ToolResult result;
        std::string content;
        std::string structured; // empty: none
        bool isError;
    };
    // Image bytes are sent as base64: 0xfb 0xef is 11111011 11101111, split into 111110, 111110
    // and 1111 filled up with two zero bits, which gives "++8=". An image without bytes still gets
    // an entry, with empty data.
    const Case cases[] = {
        {"empty text", ToolResult::text(""), R"([{"type":"text","text":""}])", "", false},
        {"json object", ToolResult::json(pelorin::parseJsonOrNull(R"({"a":1})")),
         R"([{"type":"text","text":"{\"a\":1}"}])", R"({"a":1})", false},
        {"json array", ToolResult::json(pelorin::parseJsonOrNull("[1,2]")), R"([{"type":"text","text":"[1,2]"}])", "",
         false},
        {"error", ToolResult::error("bad"), R"([{"type":"text","text":"bad"}])", "", true},
        {"empty image", ToolResult().addImage({}, "image/jpeg"), R"([{"type":"image","data":"","mimeType":"image/jpeg"}])",
         "", false},
        {"chained", ToolResult().addImage({0xfb, 0xef}, "image/png").addText("x"),
         R"([{"type":"image","data":"++8=","mimeType":"image/png"},{"type":"text","text":"x"}])", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pelorin::toJson(c.result.content), c.content) << c.name;
        // A null tree would be written as "null", so it is turned into the empty text with which a
        // case says that there is none.
        EXPECT_EQ(c.result.structuredContent.kind() == Var::kindNull ? "" : pelorin::toJson(c.result.structuredContent),
                  c.structured)
            << c.name;
        EXPECT_EQ(c.result.isError, c.isError) << c.name;
    }
}

// An exception derived from std::exception becomes an internal error reply, as the item/500 row
// above shows. Anything else leaves handleText and reaches its caller, with no reply made.
TEST(ServerTest, ExceptionsThatAreNotStandardPassThrough)
{
    Server server("n", "", "1");
    Resource odd;
    odd.uri = "x";
    // The return type must be spelled out: a lambda that only throws would be deduced to return
    // void and would not fit the field.
    odd.read = []() -> ResourceContents { throw 5; };
    server.addResource(odd);
    Session session;
    EXPECT_THROW(server.handleText(read("x"), session), int);
}

} // namespace
} // namespace lirvo::mcp
