/*
 * Starts the child with the options gathered beforehand and reads its pipe in blocks cut to the
 * bytes received, so a read of zero gives an empty string.
 */
#include "ai/assistant/ChildProcess.h"

namespace lirvo {

bool ChildProcess::start(std::vector<std::string> arguments, int streams)
{
    options.argv = std::move(arguments);
    options.nullInput = nullInput;
    options.streams = streams;
    return child.start(options);
}

std::string ChildProcess::readOutput()
{
    std::string block(4096, '\0');
    block.resize(child.read(block.data(), block.size()));
    return block;
}

} // namespace lirvo
