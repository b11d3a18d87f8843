#pragma once

#include <memory>
#include <string>
#include <vector>

namespace lirvo::testing {

// A private X server for one test binary: Xvfb on a display number it picks itself (-displayfd), 1920x1080
// at 24 bits, killed when the process ends. DISPLAY points at it once started.
class XvfbServer {
public:
    // Starts the server on first call; later calls return the same one. Null when Xvfb is missing or
    // did not come up, so tests can skip.
    static XvfbServer* shared();

    // A server of the caller's own (for a test that kills it, or one with other options such as
    // "-extension GLX"); null when it did not come up. DISPLAY points at it afterwards.
    static std::unique_ptr<XvfbServer> startAnother(const std::vector<std::string>& extraArguments = {});

    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }
    int pid() const { return pid_; }
    // Ends the server at once (for tests of a lost connection); DISPLAY keeps its value.
    void kill();

private:
    XvfbServer() = default;
    bool start(const std::vector<std::string>& extraArguments = {});

    int pid_ = -1;
    std::string display_;
};

} // namespace lirvo::testing
