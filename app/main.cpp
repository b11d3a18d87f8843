#include "app/base/BuildInfo.h"

#include "mcp/McpService.h"
#include "mcp/PortFile.h"
#include "mcp/StdioBridge.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/PipeIo.h"

#include <cstdio>
#include <string_view>
#include <thread>

namespace {

// Serves MCP over standard input and output until the input ends. Only replies reach standard output.
// With an editor running and no files named, its project is the one to edit: the process only forwards.
int runMcpMode(bool filesNamed)
{
    // A client that has gone makes a reply write fail instead of killing the process.
    pelorin::platform::ignoreBrokenPipeSignal();
    if (!filesNamed) {
        if (const std::string url = lirvo::findRunningInstanceUrl(); !url.empty()) {
            int result = 0;
            std::thread bridge([&] { result = lirvo::runStdioBridge(url, 0, 1); });
            bridge.join();
            return result;
        }
    }
    pelorin::MessageLoop::instance();
    // No tools are registered until the editor exists.
    lirvo::McpService service({});
    return pelorin::runApp([&service] { service.startStdio(0, 1, pelorin::quitApp); });
}

} // namespace

// Until the editor's shell exists the program only says what it is and how it will be called, or serves MCP.
int main(int argc, char** argv)
{
    bool mcp = false;
    bool filesNamed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--mcp")
            mcp = true;
        else if (argument == "--snapshot")
            ++i; // its path is no file to open
        else if (!argument.starts_with("--"))
            filesNamed = true;
    }
    if (mcp)
        return runMcpMode(filesNamed);

    std::printf("Lirvo %s %s (%s)\n", lirvo::appVersion(), lirvo::buildNumber(), lirvo::buildDate());
    std::printf("Usage: lirvo [--snapshot PATH] [--timeline] [--play] [--mcp] [FILE ...]\n"
                "  --snapshot PATH  render the main window into a picture and quit\n"
                "  --timeline       place every opened media item on the sequence\n"
                "  --play           start playback after start-up\n"
                "  --mcp            serve MCP over standard input and output\n"
                "  FILE             a project or media file to open\n");
    return 0;
}
