#pragma once

#include <string>
#include <vector>

namespace lirvo::testing {

// A helper program (a test server, say) that runs beside a test: it reads nothing but the end of its
// standard input, which closes when this object goes, and prints on its standard output. Killed after a
// grace period if it does not leave by itself.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line of its standard output without the line feed; empty after `timeoutMs` or at its end.
    std::string readLine(int timeoutMs = 10000);

private:
    int pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    std::string pending_;
};

} // namespace lirvo::testing
