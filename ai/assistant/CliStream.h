#pragma once

#include "ai/assistant/AiAgent.h"

#include <mutex>
#include <string>

namespace lirvo {

// What one command-line turn's stream has said so far.
struct CliStreamState {
    // Non-JSON lines, each followed by a line feed; only the start is kept, enough for the failure text.
    std::string otherOutput;
    bool sawJson = false;
    AiEventSink sink;
    AiProvider provider = AiProvider::Claude;
    std::mutex* mutex = nullptr;        // guards sessionId
    std::string* sessionId = nullptr;   // the agent conversation the next turn resumes
    bool sawResult = false;
    std::string errorText;              // the last error the agent reported
};

// How much of the other output the failure message shows.
inline constexpr std::size_t kCliOtherOutputShown = 1200;

// One line of the agent's output, without its line break. Never fails on bad input.
void handleCliLine(CliStreamState& state, const std::string& line);

// Hands each complete line of `buffer` to `take`, without its LF and a CR before it, and keeps the unfinished
// rest for the next block.
template <class Take>
void takeCliLines(std::string& buffer, Take&& take)
{
    std::size_t start = 0;
    std::string line; // reused: a chatty agent prints millions of lines
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
        line.assign(buffer, start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        take(line);
    }
    buffer.erase(0, start);
}

} // namespace lirvo
