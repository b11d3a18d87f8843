#include "app/base/BuildInfo.h"

#include <cstdio>

// Until the editor's shell exists the program only says what it is and how it will be called.
int main()
{
    std::printf("Lirvo %s %s (%s)\n", lirvo::appVersion(), lirvo::buildNumber(), lirvo::buildDate());
    std::printf("Usage: lirvo [--snapshot PATH] [--timeline] [--play] [--mcp] [FILE ...]\n"
                "  --snapshot PATH  render the main window into a picture and quit\n"
                "  --timeline       place every opened media item on the sequence\n"
                "  --play           start playback after start-up\n"
                "  --mcp            serve MCP over standard input and output\n"
                "  FILE             a project or media file to open\n");
    return 0;
}
