// MCP over HTTP against real processes: the test host as the editor, python's http.client on the wire,
// `lirvo --mcp` as the bridge, the SDK's clients and the inspector's command line. Each scenario is a
// python driver that prints the checks that failed.

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace lirvo::mcp {
namespace {

class McpHttpTest : public ::testing::TestWithParam<const char*> {};

TEST_P(McpHttpTest, Scenario)
{
    const std::string scenario = GetParam();
    if (scenario == "sdk" || scenario.starts_with("conformance")) {
        if (!lirvo::testing::programAvailable("node"))
            GTEST_SKIP() << "node is not installed";
        ASSERT_EQ(lirvo::testing::missingNpmClients(LIRVO_MCP_NODE_DIR), "");
    }
    const lirvo::testing::ProcessResult run = lirvo::testing::runProcess(
        {lirvo::testing::python3(), std::string(LIRVO_MCP_TESTS_DIR) + "/mcp_http.py", scenario, LIRVO_MCP_TEST_HOST,
         LIRVO_EXECUTABLE, LIRVO_MCP_NODE_DIR});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
}

// table: every answer of the endpoint; busy: the shortened wait; stop: a stop while a POST waits;
// portfile: its text, modes and owners; bridge: `lirvo --mcp` forwarding; sdk: the npm clients;
// conformance: the outside suite; conformance_editor: its listing scenarios against the editor's own tools,
// resources and prompts; robust: a flood of bad requests beside a client that must be answered right.
INSTANTIATE_TEST_SUITE_P(Wire, McpHttpTest,
                         ::testing::Values("table", "busy", "stop", "portfile", "bridge", "sdk", "conformance",
                                           "conformance_editor", "robust"),
                         [](const auto& scenario) { return std::string(scenario.param); });

} // namespace
} // namespace lirvo::mcp
