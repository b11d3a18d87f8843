// sendHttpRequest against a bare libcurl easy-handle loop in the same binary, both fetching from nginx.
#include "pelorin/net/HttpClient.h"
#include "pelorin/platform/net/TcpSocket.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>
#include <string>

namespace {

using lirvo::testing::runProcess;

// 268435456 bytes. The served file is written in 1 MiB blocks, so this must stay a multiple of 1
// << 20: a remainder would be cut off by the division and the download check would see a short
// body.
constexpr std::size_t kLargeBody = 256u << 20;
constexpr int kSmallRequests = 1000;

// Gives the first number on the first line that begins with `field`: for "VmRSS:" a line "VmRSS:
// 5120 kB" gives 5120. The result is 0 when no line begins that way.
std::size_t statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoul(line.substr(line.find_first_of("0123456789")));
    return 0;
}

// Peak resident size starts again from the current one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// nginx serving a large file and a small one from a scratch folder on a free loopback port.
class Files {
public:
    Files()
    {
        // Two bytes, the length BM_SmallGets checks each answer against.
        folder_.write("www/small", "ok");
        {
            // The inner scope ends the stream's life, so the last buffered block is on disk before
            // nginx is started.
            std::ofstream large((folder_.path() / "www/large").string(), std::ios::binary);
            const std::string block(1 << 20, 'L');
            for (std::size_t i = 0; i < kLargeBody / block.size(); ++i)
                large << block;
        }
        // Port 0 lets the system pick an unused port. The probe must be closed before nginx
        // starts, or nginx could not bind the same number.
        pelorin::TcpSocket probe;
        probe.listen(0, "127.0.0.1");
        port_ = probe.localPort();
        probe.close();
        prefix_ = folder_.path().string() + "/";
        config_ = folder_.write("nginx.conf",
                                "worker_processes 2;\npid " + prefix_ + "nginx.pid;\nerror_log " + prefix_ + "error.log;\n"
                                "events { worker_connections 1024; }\n"
                                "http { access_log off; client_body_temp_path " + prefix_ + "body; proxy_temp_path " + prefix_ + "proxy;\n"
                                "  fastcgi_temp_path " + prefix_ + "fastcgi; uwsgi_temp_path " + prefix_ + "uwsgi; scgi_temp_path " + prefix_ + "scgi;\n"
                                "  server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + prefix_ + "www; } }\n")
                      .getPath();
        // The configuration leaves nginx in its default daemon mode: the command returns once the
        // server has gone to the background, and a zero exit code means that the configuration was
        // accepted and the port bound.
        started_ = runProcess({"nginx", "-p", prefix_, "-c", config_}).exitCode == 0;
    }
    // Stopping needs the same prefix and configuration, which name the pid file. It happens in the
    // destructor's body, while folder_ and the files in it still exist.
    ~Files()
    {
        if (started_)
            runProcess({"nginx", "-p", prefix_, "-c", config_, "-s", "stop"});
    }
    bool started() const { return started_; }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

private:
    lirvo::testing::ScratchFolder folder_;
    int port_ = 0;
    std::string prefix_;
    std::string config_;
    bool started_ = false;
};

Files& files()
{
    // Built on first use and shared by the benchmarks, so the large file is written and nginx
    // started once per run. It is stopped when the process exits.
    static Files instance;
    return instance;
}

// libcurl's write callback. It may run many times for one body, and returning anything but size *
// count would make libcurl abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The reference: a fresh easy handle per request, the body gathered in a string, nothing else.
std::size_t bareGet(const std::string& url)
{
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body.size();
}

// Parsing the URL is part of the measured work, as it is for libcurl, which gets its URL as text.
// The whole body is held in the response until its size has been read.
std::size_t oursGet(const std::string& url)
{
    pelorin::HttpRequest request;
    request.url = pelorin::Url::parse(url);
    return pelorin::sendHttpRequest(request).body.size();
}

// The client is a template argument, so both go through the same loop, check and counters and
// differ in nothing but `get`.
template <std::size_t (*get)(const std::string&)>
void BM_LargeDownload(benchmark::State& state)
{
    if (!files().started()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    std::size_t peakKiB = 0;
    for (auto _ : state) {
        // The order matters: the current size is read, the peak is lowered to it, and only then
        // does the download run. The peak read afterwards, less `before`, is what the transfer
        // added.
        const std::size_t before = statusKiB("VmRSS:");
        resetPeak();
        if (get(files().url("large")) != kLargeBody)
            state.SkipWithError("short body");
        peakKiB = statusKiB("VmHWM:") - before;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeBody));
    // Peak growth as a multiple of the body, taken from the last iteration. A growth of 262144 KiB
    // is 262144 * 1024 / 268435456 = 1, the body held once; about 2 would mean a second copy alive
    // at the same time.
    state.counters["peak_rss_per_body"] = static_cast<double>(peakKiB) * 1024 / kLargeBody;
}

template <std::size_t (*get)(const std::string&)>
void BM_SmallGets(benchmark::State& state)
{
    if (!files().started()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    // One iteration is 1000 requests, one after another. The rate counter therefore gets
    // iterations times 1000, so 3 iterations count as 3000 requests over the elapsed time.
    for (auto _ : state)
        for (int i = 0; i < kSmallRequests; ++i)
            if (get(files().url("small")) != 2)
                state.SkipWithError("wrong body");
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kSmallRequests),
                                                          benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_LargeDownload<bareGet>)->Name("LargeDownload/bare_libcurl")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeDownload<oursGet>)->Name("LargeDownload/sendHttpRequest")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallGets<bareGet>)->Name("SmallGets/bare_libcurl")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallGets<oursGet>)->Name("SmallGets/sendHttpRequest")->Iterations(3)->Unit(benchmark::kMillisecond);
