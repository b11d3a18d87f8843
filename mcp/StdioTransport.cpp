// MCP over standard input and output: one JSON-RPC message per line in, one reply per line out.

#include "mcp/McpService.h"

#include "pelorin/core/Json.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/core/PipeIo.h"

#include <string>
#include <string_view>
#include <utility>

namespace lirvo {

namespace {

using pelorin::Var;

// Bytes taken from the input per read.
constexpr std::size_t kReadChunk = 65536;
constexpr int kBusyCode = -32603;

// A lone request's busy answer carries its id so that the client can match it; a batch's keeps null.
std::string busyLine(std::string_view line)
{
    const Var message = pelorin::parseJsonOrNull(line);
    return pelorin::toJson(mcp::makeErrorResponse(message.get("id"), kBusyCode, "Lirvo is busy")) + "\n";
}

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool writeLine(int fd, std::string text)
{
    text.push_back('\n');
    return pelorin::platform::writeAll(fd, text.data(), text.size());
}

// Touches only what it co-owns: the caller, its reader, its session and its descriptors. The server
// is used only inside posted calls, which the caller withdraws once the service ends.
class StdioReader {
public:
    StdioReader(std::shared_ptr<mcp::MessageThreadCaller> caller, mcp::Server& server, int outFd, std::function<void()> onEnd,
                std::shared_ptr<pelorin::platform::WakeableReader> input)
        : caller_(std::move(caller)), server_(server), outFd_(outFd), onEnd_(std::move(onEnd)),
          input_(std::move(input)), session_(std::make_shared<mcp::Session>())
    {
    }

    void run()
    {
        using Status = pelorin::platform::WakeableReader::Status;
        std::string buffer;
        std::string chunk(kReadChunk, '\0');
        bool clientGone = false;
        while (caller_->alive() && !clientGone) {
            const auto result = input_->read(chunk.data(), chunk.size());
            if (result.status == Status::interrupted)
                continue;
            if (result.status != Status::data)
                break;
            buffer.append(chunk.data(), result.count);
            clientGone = !handleCompleteLines(buffer);
        }
        // End of input, a failed read or a client that no longer takes replies: the headless editor
        // has nobody left to serve.
        if (caller_->alive() && onEnd_)
            pelorin::MessageLoop::instance().callAsync(onEnd_);
    }

private:
    // Handles every complete line and keeps the incomplete rest; false when a reply could not be written.
    bool handleCompleteLines(std::string& buffer)
    {
        std::size_t start = 0;
        bool written = true;
        for (std::size_t end; written && (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
            if (!caller_->alive())
                break;
            std::string_view line(buffer.data() + start, end - start);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (!isBlank(line))
                written = handleLine(line);
        }
        buffer.erase(0, start);
        return written;
    }

    bool handleLine(std::string_view line)
    {
        bool busy = false;
        mcp::Server* server = &server_;
        std::shared_ptr<mcp::Session> session = session_;
        const Var reply = caller_->call(
            [server, session, text = std::string(line)]() -> Var {
                std::string replyText = server->handleText(text, *session);
                return replyText.empty() ? Var() : Var(std::move(replyText));
            },
            caller_->timeoutMs(), busy);
        if (busy) {
            // Not after the service has gone: the owner may have closed the descriptors by then.
            if (caller_->alive()) {
                const std::string text = busyLine(line);
                (void)pelorin::platform::writeAll(outFd_, text.data(), text.size());
            }
            return true;
        }
        if (const std::string* text = reply.getString())
            return writeLine(outFd_, *text);
        return true;
    }

    std::shared_ptr<mcp::MessageThreadCaller> caller_;
    mcp::Server& server_;
    int outFd_;
    std::function<void()> onEnd_;
    std::shared_ptr<pelorin::platform::WakeableReader> input_;
    std::shared_ptr<mcp::Session> session_;
};

} // namespace

void McpService::startStdio(int inFd, int outFd, std::function<void()> onEnd)
{
    if (stdioThread_.joinable() || !caller_->alive())
        return;
    pelorin::platform::ignoreBrokenPipeSignal();
    auto input = std::make_shared<pelorin::platform::WakeableReader>(inFd);
    caller_->setWaker([input] { input->wake(); });
    stdioThread_ = std::thread(
        [reader = StdioReader(caller_, server_, outFd, std::move(onEnd), std::move(input))]() mutable {
            reader.run();
        });
}

} // namespace lirvo
