#pragma once

#include "editor/tests/EditorFixture.h"
#include "mcp/LirvoResources.h"
#include "mcp/LirvoTools.h"
#include "mcp/Server.h"
#include "model/io/ProjectFile.h"

#include "pelorin/core/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace lirvo::test {

// How the argument check refuses a frame argument's value, quoted as JSON (`"\"abc\""`, `"2.5"`).
inline std::string frameRefusal(const std::string& name, const std::string& shown)
{
    return name + R"(: expected an integer from -1099511627776 to 1099511627776 or a timecode "HH:MM:SS:FF", got )" + shown;
}

// A headless editor with its tools registered on a server, called the way a client calls: JSON-RPC text
// through handleText.
class ToolTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        mcp::registerLirvoTools(server, *editor);
        mcp::registerLirvoResources(server, *editor);
    }

    // The tools/call result object; a JSON-RPC error fails the test.
    pelorin::Var callTool(const std::string& name, const std::string& arguments = "{}")
    {
        const std::string request = R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":")" + name +
                                    R"(","arguments":)" + arguments + "}}";
        const std::string reply = server.handleText(request, session);
        const pelorin::Var parsed = pelorin::parseJsonOrNull(reply);
        EXPECT_EQ(parsed.get("error").kind(), pelorin::Var::kindNull) << name << " " << arguments << ": " << reply;
        return parsed.get("result");
    }
    // The first text of a result.
    static std::string textOf(const pelorin::Var& result)
    {
        return result.get("content").at(0).get("text").toString();
    }
    // The text of a call that must succeed.
    std::string ok(const std::string& name, const std::string& arguments = "{}")
    {
        const pelorin::Var result = callTool(name, arguments);
        EXPECT_FALSE(result.get("isError").toBool()) << name << " " << arguments << ": " << textOf(result);
        return textOf(result);
    }
    // The parsed JSON of a call that must succeed.
    pelorin::Var okJson(const std::string& name, const std::string& arguments = "{}")
    {
        return pelorin::parseJsonOrNull(ok(name, arguments));
    }
    // The error text of a call that must fail as a tool error.
    std::string fails(const std::string& name, const std::string& arguments = "{}")
    {
        const pelorin::Var result = callTool(name, arguments);
        EXPECT_TRUE(result.get("isError").toBool()) << name << " " << arguments << ": " << textOf(result);
        return textOf(result);
    }
    // The error text of a call that must fail and leave every sequence, the selection and the history as
    // they were.
    std::string refused(const std::string& name, const std::string& arguments)
    {
        const std::string before = state();
        const std::size_t steps = editor->undoStack.size();
        const std::string text = fails(name, arguments);
        EXPECT_EQ(state(), before) << name << " " << arguments;
        EXPECT_EQ(editor->undoStack.size(), steps) << name << " " << arguments;
        return text;
    }
    // The undo names the call added, in order.
    std::vector<std::string> stepsOf(const std::function<void()>& call)
    {
        const std::size_t before = editor->undoStack.size();
        call();
        std::vector<std::string> names;
        for (std::size_t i = std::min(before, editor->undoStack.size()); i < editor->undoStack.size(); ++i)
            names.push_back(editor->undoStack[i].name);
        return names;
    }
    // Everything undo restores: every sequence's JSON and the selection.
    std::string state() const
    {
        std::string text = sequenceJson(editor->sequence);
        for (const Sequence& stored : editor->sequences)
            text += "\n" + sequenceJson(stored);
        text += "\nselected:";
        for (const std::int32_t id : editor->selectedClips)
            text += " " + std::to_string(id);
        return text;
    }

    mcp::Server server{"lirvo", "Lirvo", "0.1.0"};
    mcp::Session session;
};

} // namespace lirvo::test
