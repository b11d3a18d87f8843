// The HTTP client against a bare libcurl loop on the same local server: one big download and many
// small requests, each with a fresh handle as the client makes them.
#include "pelorin/net/HttpClient.h"

#include "testsupport/BackgroundProcess.h"
#include "testsupport/TestPaths.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <sys/resource.h>

#include <memory>
#include <string>

namespace {

using lirvo::testing::BackgroundProcess;

struct Server {
    Server()
        : process({lirvo::testing::python3(), std::string(LIRVO_NET_TEST_DIR) + "/http_test_server.py"})
    {
        port = std::stoi(process.readLine());
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    BackgroundProcess process;
    int port = 0;
};

Server& server()
{
    static Server instance;
    return instance;
}

std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string bareGet(const std::string& url)
{
    std::string body;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return body;
}

std::string ourGet(const std::string& url)
{
    pelorin::HttpRequest request;
    request.url = pelorin::Url::parse(url);
    return pelorin::sendHttpRequest(request).body;
}

constexpr int kBig = 256 << 20;

// The process's peak resident size so far, in MiB. The big downloads run first, ours before the bare loop,
// so each peak belongs to the benchmark that reports it.
double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Download256MiB_Ours(benchmark::State& state)
{
    const std::string url = server().url("/bytes?n=" + std::to_string(kBig));
    for (auto _ : state)
        if (ourGet(url).size() != std::size_t(kBig))
            state.SkipWithError("short body");
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBig));
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
void BM_Download256MiB_BareCurl(benchmark::State& state)
{
    const std::string url = server().url("/bytes?n=" + std::to_string(kBig));
    for (auto _ : state)
        if (bareGet(url).size() != std::size_t(kBig))
            state.SkipWithError("short body");
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBig));
    state.counters["peak_rss_MiB"] = peakRssMiB();
}
void BM_SmallGets_Ours(benchmark::State& state)
{
    const std::string url = server().url("/bytes?n=100");
    for (auto _ : state)
        benchmark::DoNotOptimize(ourGet(url));
    state.SetItemsProcessed(state.iterations());
}
void BM_SmallGets_BareCurl(benchmark::State& state)
{
    const std::string url = server().url("/bytes?n=100");
    for (auto _ : state)
        benchmark::DoNotOptimize(bareGet(url));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Download256MiB_Ours)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Download256MiB_BareCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SmallGets_Ours)->Unit(benchmark::kMicrosecond)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_SmallGets_BareCurl)->Unit(benchmark::kMicrosecond)->Iterations(1000)->UseRealTime();

} // namespace
