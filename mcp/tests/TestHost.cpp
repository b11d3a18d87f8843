// Serves the test registry over standard input and output, as `lirvo --mcp` serves the editor's.
// LIRVO_MCP_BUSY_MS shortens the wait for the message thread.
//
// --conformance adds the names an outside conformance suite calls; --editor serves a headless editor's
// tools, resources and prompts instead of the registry, for the suite's listing scenarios.
//
// With --http it serves it over HTTP instead, as the editor's window does: on LIRVO_MCP_PORT (else any
// free port), with the port file where LIRVO_MCP_PORT_FILE says. Its standard input then takes commands,
// one per line, and its end quits the host:
//   stop MS     occupy the message thread for MS ms, then stop the endpoint; prints "stopped MS" with the
//               time the stop itself took
//   start PORT  start the endpoint again; prints "started URL"

#include "TestRegistry.h"

#include "editor/Editor.h"
#include "mcp/LirvoResources.h"
#include "mcp/LirvoTools.h"
#include "mcp/McpService.h"

#include "pelorin/core/MessageLoop.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

int numberFrom(const char* text, int fallback)
{
    int value = fallback;
    if (text != nullptr)
        std::from_chars(text, text + std::strlen(text), value);
    return value;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void runCommands(lirvo::McpService& service)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.starts_with("stop ")) {
            const int ms = numberFrom(line.c_str() + 5, 0);
            pelorin::MessageLoop::instance().callAsync([&service, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                const auto begun = std::chrono::steady_clock::now();
                service.stop();
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - begun);
                say("stopped " + std::to_string(took.count()));
            });
        } else if (line.starts_with("start ")) {
            const int port = numberFrom(line.c_str() + 6, 0);
            pelorin::MessageLoop::instance().callAsync([&service, port] {
                service.startHttp(port);
                say("started " + service.url());
            });
        }
    }
    pelorin::MessageLoop::instance().callAsync(pelorin::quitApp);
}

} // namespace

int main(int argc, char** argv)
{
    pelorin::MessageLoop::instance();
    bool http = false;
    bool conformance = false;
    bool withEditor = false;
    for (int i = 1; i < argc; ++i) {
        http = http || std::strcmp(argv[i], "--http") == 0;
        conformance = conformance || std::strcmp(argv[i], "--conformance") == 0;
        withEditor = withEditor || std::strcmp(argv[i], "--editor") == 0;
    }
    // Made on the message thread's side, as the shell makes it, and outlived by nothing that calls it.
    std::unique_ptr<lirvo::Editor> editor = withEditor ? std::make_unique<lirvo::Editor>() : nullptr;
    auto service = std::make_unique<lirvo::McpService>([conformance, &editor](lirvo::mcp::Server& server) {
        if (editor) {
            lirvo::mcp::registerLirvoTools(server, *editor);
            lirvo::mcp::registerLirvoResources(server, *editor);
            return;
        }
        lirvo::mcp::testing::registerTestRegistry(server);
        if (conformance)
            lirvo::mcp::testing::registerConformanceNames(server);
    });
    if (const char* busyMs = std::getenv("LIRVO_MCP_BUSY_MS"))
        service->setBusyTimeoutForTesting(numberFrom(busyMs, 0));
    std::thread commands;
    const int result = pelorin::runApp([&] {
        if (!http) {
            service->startStdio(0, 1, pelorin::quitApp);
            return;
        }
        if (!service->startHttp(numberFrom(std::getenv("LIRVO_MCP_PORT"), 0))) {
            say("failed");
            pelorin::quitApp();
            return;
        }
        say("started " + service->url());
        commands = std::thread([&service] { runCommands(*service); });
    });
    // Destroyed on the message thread's side of the loop, as the shell does: that also removes the port file.
    service.reset();
    if (commands.joinable())
        commands.join();
    editor.reset();
    return result;
}
