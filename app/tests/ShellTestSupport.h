/*
 * Spawns the program under test with pipes on its three standard streams and a controlled
 * environment, and reads files back for comparison. The constructor starts the child and two
 * threads that collect its output and error text. A test may then close the input or send a
 * signal, and calls wait to reap the child and join those threads. The collected text is complete
 * once wait has returned a code. The destructor ends a child that was not waited for.
 */
#pragma once

#include "base/tests/ScopedEnvironment.h"
#include "testsupport/ScratchFolder.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lirvo::testing {

// A file that cannot be opened reads as an empty string, so a caller can poll for one that does
// not exist yet.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program run as a user would, with its per-user folders, port file and autosaves in a scratch
// folder (or, with `perUserFoldersOnly`, only its per-user folders there, under the scratch home), no
// display, and standard input held open until the test closes it.
class LirvoChild {
public:
    // The scratch folder must outlive the child, which has it as HOME and as working directory.
    LirvoChild(const std::vector<std::string>& arguments, const ScratchFolder& home,
               const std::vector<std::string>& extraEnvironment = {}, bool perUserFoldersOnly = false)
    {
        std::vector<std::string> argv = {LIRVO_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environment;
        // Inherited display, folder and language settings are dropped, so a DISPLAY or LANG given
        // in extraEnvironment is the only one the child sees.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view e(*entry);
            if (!e.starts_with("LIRVO_") && !e.starts_with("DISPLAY=") && !e.starts_with("WAYLAND_")
                && !e.starts_with("HOME=") && !e.starts_with("XDG_CONFIG_HOME=") && !e.starts_with("XDG_STATE_HOME=")
                && !e.starts_with("XDG_CACHE_HOME=") && !e.starts_with("XDG_VIDEOS_DIR=")
                && !e.starts_with("LANG=") && !e.starts_with("LC_") && !e.starts_with("LANGUAGE="))
                environment.emplace_back(e);
        }
        const std::string root = home.path().string();
        environment.push_back("HOME=" + root);
        if (!perUserFoldersOnly) {
            environment.push_back("LIRVO_MCP_PORT_FILE=" + root + "/mcp-port");
            environment.push_back("LIRVO_AUTOSAVE_DIR=" + root + "/Autosave");
        }
        environment.push_back("LIRVO_MCP_PORT=0");
        environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        for (const std::string& extra : extraEnvironment)
            environment.push_back(extra);

        int input[2], output[2], error[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0 || ::pipe(error) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, error[1], 2);
        // Of the pipes, the child keeps just descriptors 0 to 2. If it still held input[1],
        // closing the input in the test would never give it end of file.
        for (int fd : {input[0], input[1], output[0], output[1], error[0], error[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        // A relative argument such as out.png now lands in the scratch folder.
        posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
        // These pointers lead into the strings of argv and environment, so neither vector may
        // change before the spawn. A null ends each list.
        std::vector<char*> argvPointers, environmentPointers;
        for (std::string& a : argv)
            argvPointers.push_back(a.data());
        argvPointers.push_back(nullptr);
        for (std::string& e : environment)
            environmentPointers.push_back(e.data());
        environmentPointers.push_back(nullptr);
        started_ = std::chrono::steady_clock::now();
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPointers.data(), environmentPointers.data())
            != 0)
            pid_ = -1;
        // The parent then gives up its copies of the child's ends. With output[1] or error[1]
        // still open here, the readers would never reach end of file and joining them would hang.
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        ::close(error[1]);
        stdin_ = input[1];
        // Drained on threads so a chatty child never blocks on a full pipe.
        outReader_ = std::thread([this, fd = output[0]] { drain(fd, out_); });
        errReader_ = std::thread([this, fd = error[0]] { drain(fd, err_); });
    }

    ~LirvoChild()
    {
        closeInput();
        // A recorded exit code means the child is already reaped and its pid may have been reused.
        // Killing comes before the joins because the readers finish only when the write ends
        // close.
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (outReader_.joinable())
            outReader_.join();
        if (errReader_.joinable())
            errReader_.join();
    }

    void closeInput()
    {
        if (stdin_ >= 0)
            ::close(stdin_);
        // Makes a second call harmless: the old number could by then belong to another open file.
        stdin_ = -1;
    }
    void signal(int number) const { ::kill(pid_, number); }
    pid_t pid() const { return pid_; }

    // The exit code once the child has ended within `limit`; none when it is still running (it is then killed).
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        int status = 0;
        while (true) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                break;
            // The limit runs from the spawn, not from this call: after 3 s spent waiting for a log
            // line, wait(10s) has 7 s left.
            if (std::chrono::steady_clock::now() - started_ > limit) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                exitCode_ = -1;
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        elapsed_ = std::chrono::steady_clock::now() - started_;
        // A child ended by a signal gives -1, which no normal exit status (0 to 255) can equal.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (outReader_.joinable())
            outReader_.join();
        if (errReader_.joinable())
            errReader_.join();
        return exitCode_;
    }

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    std::chrono::duration<double> elapsed() const { return elapsed_; }

private:
    static void drain(int fd, std::string& into)
    {
        char buffer[4096];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            into.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::optional<int> exitCode_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::duration<double> elapsed_ {};
    std::string out_, err_;
    std::thread outReader_, errReader_;
};

} // namespace lirvo::testing
