#pragma once

#include "pelorin/platform/core/PipedChild.h"

#include <string>
#include <utility>
#include <vector>

namespace lirvo {

// A command-line agent run as a child process: its output and error joined into one pipe read in blocks.
// Set the folder, the overrides and nullInput; start; readOutput until empty; waitForExit; exitCode.
// kill() may come from another thread at any time after start.
class ChildProcess {
public:
    bool nullInput = false;

    void setWorkingDirectory(std::string folder) { options.workingDirectory = std::move(folder); }
    // Appended after the parent's entries, replacing any entry of that exact name; never merged.
    void addEnvironment(std::string name, std::string value)
    {
        options.environment.emplace_back(std::move(name), std::move(value));
    }

    // Leaves the parent's entry of that exact name out.
    void removeEnvironment(std::string name) { options.removed.push_back(std::move(name)); }

    // `streams`: bit 1 standard output, bit 2 standard error into the pipe. True when the child runs.
    bool start(std::vector<std::string> arguments, int streams);
    // The next 1 to 4096 bytes as written; empty once the output has ended.
    std::string readOutput();
    bool waitForExit(int milliseconds) { return child.waitForExit(milliseconds); }
    int exitCode() { return child.exitCode(); }
    bool kill() { return child.kill(); }

private:
    pelorin::platform::PipedChild::Options options;
    pelorin::platform::PipedChild child;
};

} // namespace lirvo
