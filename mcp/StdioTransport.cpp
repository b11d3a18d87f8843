// MCP over standard input and output: one JSON-RPC message per line in, one reply per line out.

#include "mcp/McpService.h"

#include "pelorin/core/Json.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/core/PipeIo.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <string>
#include <string_view>
#include <utility>

namespace lirvo {

namespace {

using pelorin::Var;

// Bytes taken from the input per read.
constexpr std::size_t kReadChunk = 65536;
constexpr int kBusyCode = -32603;
constexpr int kParseError = -32700;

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
                std::shared_ptr<pelorin::platform::WakeableReader> input,
                std::shared_ptr<McpService::OpenWorldCalls> openWorld)
        : caller_(std::move(caller)), server_(server), outFd_(outFd), onEnd_(std::move(onEnd)),
          input_(std::move(input)), session_(std::make_shared<mcp::Session>()), openWorld_(std::move(openWorld))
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
            std::string_view received(chunk.data(), result.count);
            if (skippingLine_) {
                // The rest of a line already answered as too long.
                const std::size_t end = received.find('\n');
                if (end == std::string_view::npos)
                    continue;
                received.remove_prefix(end + 1);
                skippingLine_ = false;
            }
            buffer.append(received);
            clientGone = !handleCompleteLines(buffer);
            if (!clientGone && buffer.size() > McpService::kMaxMessageBytes) {
                // A line that never ends must not grow the editor's memory for ever.
                std::string().swap(buffer);
                skippingLine_ = true;
                clientGone = !writeLine(outFd_, parseErrorText());
            }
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
            if (line.size() > McpService::kMaxMessageBytes)
                written = writeLine(outFd_, parseErrorText());
            else if (!isBlank(line))
                written = handleLine(line);
        }
        buffer.erase(0, start);
        return written;
    }

    static std::string parseErrorText() { return pelorin::toJson(mcp::makeErrorResponse({}, kParseError, "Parse error")); }

    // A call that reaches outside (generation) may take minutes: it runs here, as on the HTTP
    // endpoint's connection threads, and only its own steps wait for the message thread.
    bool isOpenWorldCall(std::string_view line) const
    {
        return line.find("tools/call") != std::string_view::npos
               && server_.isOpenWorldToolCall(pelorin::parseJsonOrNull(line));
    }

    bool handleLine(std::string_view line)
    {
        if (isOpenWorldCall(line)) {
            std::string replyText;
            {
                const McpService::OpenWorldCalls::Entry entry(*openWorld_);
                if (!entry)
                    return true; // the service has ended
                const mcp::ScopedStepCancellation scope(openWorld_->cancellation);
                replyText = server_.handleText(line, *session_);
            }
            return replyText.empty() || writeLine(outFd_, std::move(replyText));
        }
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
    std::shared_ptr<McpService::OpenWorldCalls> openWorld_;
    bool skippingLine_ = false;
};

} // namespace

void McpService::startStdio(int inFd, int outFd, std::function<void()> onEnd)
{
    if (stdioThread_.joinable() || !caller_->alive())
        return;
    pelorin::platform::ignoreBrokenPipeSignal();
    auto input = std::make_shared<pelorin::platform::WakeableReader>(inFd);
    caller_->setWaker([input] { input->wake(); });
    stdioThread_ = pelorin::startThread(
        [reader = StdioReader(caller_, server_, outFd, std::move(onEnd), std::move(input), stdioOpenWorld_)]() mutable {
            reader.run();
        });
}

} // namespace lirvo
