#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lirvo::testing {

struct ProcessResult {
    int exitCode = -1; // -1 when the program could not be started or did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] looked up on PATH) with `input` on its standard input and collects both output
// streams. `environment` entries ("NAME=value") are added to, or replace, the inherited environment.
ProcessResult runProcess(const std::vector<std::string>& argv, std::string_view input = {},
                         const std::vector<std::string>& environment = {});

// The lines of a program's output, without their line feeds.
std::vector<std::string> splitLines(std::string_view text);

// Whether `program` can be found on PATH (or, when it holds a "/", exists and is executable).
bool programAvailable(const std::string& program);

// Empty when the npm packages that the MCP tests drive are installed beside their clients in `nodeDir`
// (where scripts/setup.sh puts them), else a message saying how to install them.
std::string missingNpmClients(const std::string& nodeDir);

} // namespace lirvo::testing
