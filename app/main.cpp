#include "app/base/BuildInfo.h"

#include "mcp/McpService.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/PipeIo.h"

#include <cstdio>
#include <string_view>

namespace {

// Serves MCP over standard input and output until the input ends. Only replies reach standard output.
int runMcpMode()
{
    // A client that has gone makes a reply write fail instead of killing the process.
    pelorin::platform::ignoreBrokenPipeSignal();
    pelorin::MessageLoop::instance();
    // No tools are registered until the editor exists.
    lirvo::McpService service({});
    return pelorin::runApp([&service] { service.startStdio(0, 1, pelorin::quitApp); });
}

} // namespace

// Until the editor's shell exists the program only says what it is and how it will be called, or serves MCP.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--mcp")
            return runMcpMode();

    std::printf("Lirvo %s %s (%s)\n", lirvo::appVersion(), lirvo::buildNumber(), lirvo::buildDate());
    std::printf("Usage: lirvo [--snapshot PATH] [--timeline] [--play] [--mcp] [FILE ...]\n"
                "  --snapshot PATH  render the main window into a picture and quit\n"
                "  --timeline       place every opened media item on the sequence\n"
                "  --play           start playback after start-up\n"
                "  --mcp            serve MCP over standard input and output\n"
                "  FILE             a project or media file to open\n");
    return 0;
}
