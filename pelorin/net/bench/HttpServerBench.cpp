// Our server against nginx answering the same "ok", both pinned to the same four cores, wrk on four others.
#include "pelorin/net/HttpServer.h"
#include "pelorin/net/tests/HttpTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using pelorin::HttpServer;
using pelorin::HttpServerRequest;
using pelorin::HttpServerResponse;
using lirvo::testing::runProcess;

// In taskset's syntax, for nginx. PinnedServer builds the same set by counting from 0 to 3, so a
// change here must be made there too, or the two servers would run on different cores.
constexpr const char* kServerCores = "0-3";
// Shares no core with the servers, so the load generator does not take processor time from what it
// measures.
constexpr const char* kClientCores = "4-7";
constexpr const char* kDuration = "10s";

struct WrkResult {
    double requestsPerSecond = 0;
    double p99Ms = 0;
    long errors = 0;
};

// Turns a wrk latency into milliseconds by its unit: "850.00us" gives 0.85, "1.20s" gives 1200 and
// "3.40ms" stays 3.4. Text without a leading number gives 0. The width 7 in the format leaves room
// for the terminating zero in `unit`.
double millisecondsIn(const std::string& text)
{
    double value = 0;
    char unit[8] = {};
    if (std::sscanf(text.c_str(), "%lf%7s", &value, unit) < 1)
        return 0;
    const std::string u = unit;
    return u == "us" ? value / 1000 : u == "s" ? value * 1000 : value;
}

// Blocks until wrk has finished, then picks the figures out of its printed report. A figure whose
// line is absent stays 0, so a wrk that could not run shows up as zero requests per second rather
// than as an exception.
WrkResult runWrk(int port, int connections, const std::string& script = {})
{
    std::vector<std::string> argv {"taskset", "-c", kClientCores, "wrk", "-t4", "-c" + std::to_string(connections),
                                   "-d", kDuration, "--latency"};
    if (!script.empty()) {
        argv.push_back("-s");
        argv.push_back(script);
    }
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + "/");
    const auto output = runProcess(argv);
    WrkResult result;
    for (const std::string& line : lirvo::testing::splitLines(output.out)) {
        // 13 is the length of "Requests/sec:"; stod skips the blanks that follow it.
        if (line.rfind("Requests/sec:", 0) == 0)
            result.requestsPerSecond = std::stod(line.substr(13));
        // The blanks around "99%" are part of the match and account for the offset of 5. What
        // follows is the padded latency, whose leading blanks sscanf skips.
        const auto p99 = line.find(" 99% ");
        if (p99 != std::string::npos)
            result.p99Ms = millisecondsIn(line.substr(p99 + 5));
        if (line.find("Socket errors:") != std::string::npos || line.find("Non-2xx") != std::string::npos) {
            for (std::size_t i = 0; i < line.size(); ++i)
                if (std::isdigit(static_cast<unsigned char>(line[i]))) {
                    result.errors += std::stol(line.substr(i));
                    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
                        ++i;
                }
        }
    }
    return result;
}

// Listening on port 0 makes the system choose an unused port. nginx needs the number beforehand,
// because it has to be written into its configuration.
int freePort()
{
    pelorin::TcpSocket probe;
    probe.listen(0, "127.0.0.1");
    return probe.localPort();
}

// nginx as its own daemon in a scratch prefix, without access log, four workers.
class Nginx {
public:
    Nginx() : port_(freePort())
    {
        const std::string prefix = folder_.path().string() + "/";
        // Four workers match the four cores of kServerCores. The answer comes from the
        // configuration itself, so no file is read, and the very high keepalive_requests keeps
        // nginx from closing connections during a run, which would add reconnects to the figures.
        // The temporary paths lie under the prefix, so nginx needs no system folders.
        config_ = folder_.write("nginx.conf",
                                "worker_processes 4;\n"
                                "pid " + prefix + "nginx.pid;\n"
                                "error_log " + prefix + "error.log;\n"
                                "events { worker_connections 4096; }\n"
                                "http {\n"
                                "  access_log off;\n"
                                "  client_body_temp_path " + prefix + "body;\n"
                                "  proxy_temp_path " + prefix + "proxy;\n"
                                "  fastcgi_temp_path " + prefix + "fastcgi;\n"
                                "  uwsgi_temp_path " + prefix + "uwsgi;\n"
                                "  scgi_temp_path " + prefix + "scgi;\n"
                                "  default_type text/plain;\n"
                                "  keepalive_requests 100000000;\n"
                                "  server { listen 127.0.0.1:" + std::to_string(port_) + "; location / { return 200 \"ok\"; } }\n"
                                "}\n")
                      .getPath();
        // The affinity set by taskset is inherited by the nginx master and its workers. The
        // started process returns when the daemon is up, so its exit code tells whether the port
        // can be used.
        started_ = runProcess({"taskset", "-c", kServerCores, "nginx", "-p", prefix, "-c", config_}).exitCode == 0;
        prefix_ = prefix;
    }
    // A server that never started has no pid file to be stopped by, hence the check.
    ~Nginx()
    {
        if (started_)
            runProcess({"nginx", "-p", prefix_, "-c", config_, "-s", "stop"});
    }
    bool started() const { return started_; }
    int port() const { return port_; }

private:
    lirvo::testing::ScratchFolder folder_;
    int port_;
    std::string config_;
    std::string prefix_;
    bool started_ = false;
};

// Our server's threads are this process's: pinned while they are created.
struct PinnedServer {
    PinnedServer()
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        for (int c = 0; c < 4; ++c)
            CPU_SET(c, &cores);
        sched_getaffinity(0, sizeof saved, &saved);
        // Affinity belongs to a thread and is inherited by the threads it creates, so it has to be
        // set before start(). The old mask is saved first, for the destructor to put back. wrk is
        // started from this thread too, but taskset moves it to its own cores.
        sched_setaffinity(0, sizeof cores, &cores);
        server.start(0, "127.0.0.1", [](const HttpServerRequest&) { return HttpServerResponse(200, "ok", "text/plain"); });
    }
    ~PinnedServer()
    {
        // The server is stopped first and the calling thread gets its former cores back
        // afterwards, so the nginx run that may follow does not begin from a narrowed mask.
        server.stop();
        sched_setaffinity(0, sizeof saved, &saved);
    }
    HttpServer server;
    cpu_set_t saved;
};

// The script joins 16 requests into one string during init and returns that string each time, so
// every write by wrk carries 16 requests. The file lives in the caller's folder, which must
// outlast the wrk run.
std::string pipelineScript(const lirvo::testing::ScratchFolder& folder)
{
    return folder
        .write("pipeline.lua", "init = function(args)\n"
                               "  local r = {}\n"
                               "  for i = 1, 16 do r[i] = wrk.format(nil, \"/\") end\n"
                               "  req = table.concat(r)\n"
                               "end\n"
                               "request = function() return req end\n")
        .getPath();
}

// Measures both servers in turn, never at the same time, with the same connection count and
// script, and reports the figures side by side.
void compare(benchmark::State& state, int connections, bool pipelined)
{
    lirvo::testing::ScratchFolder folder;
    const std::string script = pipelined ? pipelineScript(folder) : std::string();
    // The machine's load drifts: the two take turns at going first, so repeated runs do not always give
    // one of them the quieter half.
    static int runs = 0;
    for (auto _ : state) {
        WrkResult ours;
        WrkResult reference;
        // The server lives only inside the lambda: on return it is stopped and the cores are
        // restored, so it does not compete with the nginx run.
        const auto runOurs = [&] {
            PinnedServer pinned;
            ours = runWrk(pinned.server.getPort(), connections, script);
        };
        // Returns false, without running wrk, when nginx did not start; the caller then ends the
        // benchmark with an error instead of dividing by a missing figure.
        const auto runNginx = [&] {
            Nginx nginx;
            if (!nginx.started())
                return false;
            reference = runWrk(nginx.port(), connections, script);
            return true;
        };
        // The count is shared by the three benchmarks that call this function. Running them once
        // in order gives ours first for KeepAlive8 (0), nginx first for KeepAlive256 (1) and ours
        // first for the pipelined one (2).
        const bool oursFirst = runs++ % 2 == 0;
        if (oursFirst)
            runOurs();
        if (!runNginx()) {
            state.SkipWithError("nginx did not start");
            return;
        }
        if (!oursFirst)
            runOurs();
        state.counters["ours_rps"] = ours.requestsPerSecond;
        state.counters["nginx_rps"] = reference.requestsPerSecond;
        // Above 1 means that ours answered more requests per second. For p99_ratio it is the other
        // way round: above 1 means that ours was slower.
        state.counters["rps_ratio"] = ours.requestsPerSecond / reference.requestsPerSecond;
        state.counters["ours_p99_ms"] = ours.p99Ms;
        state.counters["nginx_p99_ms"] = reference.p99Ms;
        // Without a p99 figure for nginx the ratio is given as 0 rather than divided by zero.
        state.counters["p99_ratio"] = reference.p99Ms > 0 ? ours.p99Ms / reference.p99Ms : 0;
        state.counters["ours_errors"] = static_cast<double>(ours.errors);
    }
}

void BM_KeepAlive8(benchmark::State& state) { compare(state, 8, false); }
void BM_KeepAlive256(benchmark::State& state) { compare(state, 256, false); }
void BM_Pipelined256Depth16(benchmark::State& state) { compare(state, 256, true); }

// Resident memory of idle keep-alive connections, each having answered one request.
void BM_IdleConnectionResidentBytes(benchmark::State& state)
{
    for (auto _ : state) {
        HttpServer server;
        server.start(0, "127.0.0.1", [](const HttpServerRequest&) { return HttpServerResponse(200, "ok", "text/plain"); });
        // Taken after the server has started, so its threads and fixed buffers are not charged to
        // the connections.
        const std::size_t before = pelorin::testing::residentKiB();
        std::vector<std::unique_ptr<pelorin::testing::RawClient>> clients;
        for (int i = 0; i < 200; ++i) {
            clients.push_back(std::make_unique<pelorin::testing::RawClient>(server.getPort()));
            // HTTP/1.1 keeps a connection open unless told otherwise, so no header is needed.
            // Reading the answer makes sure the server has really served the connection before it
            // counts as idle.
            clients.back()->send("GET / HTTP/1.1\r\n\r\n");
            clients.back()->readResponse();
        }
        // Gives the server time to finish its work on the last answers before memory is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::size_t after = pelorin::testing::residentKiB();
        // Growth in KiB spread over the 200 connections: 800 KiB more gives 800 * 1024 / 200 =
        // 4096 bytes each. The clients live in this process too, so their share is included.
        state.counters["bytes_per_connection"] = static_cast<double>(after - before) * 1024 / 200;
    }
}

} // namespace

// One iteration already holds two wrk runs of kDuration, about 20 seconds together, so the library
// must not choose a count of its own.
BENCHMARK(BM_KeepAlive8)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KeepAlive256)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Pipelined256Depth16)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleConnectionResidentBytes)->Iterations(1)->Unit(benchmark::kMillisecond);
