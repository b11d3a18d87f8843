// The generation work beside the references it is held to, in one run:
// - caption segments of a long alignment (100,000 characters), against the goal of 5 ms per call;
// - a 100 MB movie answered inline as base64 (a 134 MB reply) parsed, decoded and saved, against python's
//   json.loads, base64.b64decode and a write of the same reply; the peak resident memory it adds, the
//   reply as the client hands it over included;
// - five full pages of 100 voices from a local server, against parsing the five bodies alone.

#include "ai/generation/GeneratedFiles.h"
#include "ai/generation/Image.h"
#include "ai/generation/Speech.h"
#include "ai/generation/Video.h"

#include "pelorin/core/Base64.h"
#include "pelorin/core/File.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/Random.h"
#include "pelorin/net/tests/HttpTestSupport.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace lirvo;
using pelorin::Var;

// The text comes from a fixed seed, so every run splits the same characters. Each lasts 0.05 s and
// starts where the one before it ends, which makes the times already ordered.
void BM_CaptionSegments100k(benchmark::State& state)
{
    pelorin::Random random = pelorin::Random::fromSeed(3);
    // One entry is one character, not one byte: the ninth is a single letter of two bytes. The
    // blank is listed twice, so about one character in five is a place to split.
    const std::vector<std::string> pieces {"a", "e", "r", "k", " ", " ", ".", ",", "\xC3\xA7", "\n"};
    std::vector<std::string> characters;
    std::vector<double> starts, ends;
    double t = 0;
    for (int i = 0; i < 100000; ++i) {
        characters.push_back(pieces[random.next() % pieces.size()]);
        starts.push_back(t);
        t += 0.05;
        ends.push_back(t);
    }
    std::size_t segments = 0;
    for (auto _ : state) {
        const auto result = gen::captionSegments(characters, starts, ends, 42);
        segments = result.size();
        // Keeps the compiler from dropping a result that is otherwise read only for its size.
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["segments"] = static_cast<double>(segments);
}

BENCHMARK(BM_CaptionSegments100k)->Unit(benchmark::kMillisecond);

// Decimal megabytes: base64 makes 4 characters of every 3 bytes, so the encoded movie is
// 133,333,336 characters long.
constexpr std::size_t kMovieBytes = 100u * 1000 * 1000;

const std::filesystem::path& scratch()
{
    static const std::filesystem::path folder = [] {
        // mkdtemp writes the chosen name over the six X in place, so it needs this string's own
        // writable buffer. The folder is made on the first call and shared by every later one.
        std::string pattern = (std::filesystem::temp_directory_path() / "lirvo-gen-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

// Built once and used by both movie benchmarks, so they decode the same bytes. Each calls it
// before its loop, which keeps the encoding out of the measured time.
const std::string& movieReply()
{
    static const std::string reply = [] {
        pelorin::Random random = pelorin::Random::fromSeed(11);
        std::vector<std::uint8_t> movie(kMovieBytes);
        for (auto& b : movie)
            b = static_cast<std::uint8_t>(random.next());
        return R"({"outputs":[{"type":"video","mime_type":"video/mp4","data":")"
               + pelorin::base64Encode(movie.data(), movie.size()) + "\"}]}";
    }();
    return reply;
}

// `field` carries its colon, as in "VmRSS:", and must open the line. The result is in the file's
// own unit, kB, or 0 when no line matches.
long residentKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) {
            const char* p = line.c_str() + std::char_traits<char>::length(field);
            // from_chars does not skip leading blanks, so they are passed over here; it stops by
            // itself at the " kB" after the number.
            while (*p == ' ' || *p == '\t')
                ++p;
            long kb = 0;
            std::from_chars(p, line.c_str() + line.size(), kb);
            return kb;
        }
    return 0;
}

// Only the parsing, decoding and saving are timed. Copying the reply, reading the memory figures
// and deleting the files happen while the timer is paused.
void BM_InlineMovie100MB(benchmark::State& state)
{
    const std::string& body = movieReply();
    const pelorin::File folder(scratch().string());
    long peakAddedKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The temporary stream is destroyed at the end of this statement, which flushes the write
        // before the memory is read.
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        // Must be read before the reply is copied, or the copy would be part of the baseline and
        // vanish from the added peak.
        const long before = residentKb("VmRSS:");
        std::string received = body; // what the HTTP client hands over: counted in the peak
        state.ResumeTiming();
        const gen::Media movie = gen::videoFromReply(std::move(received), "https://gemini.invalid", "", nullptr);
        const auto saved = gen::saveMedia(folder, "movie", "mp4", movie.bytes, Var::makeObject({{"prompt", "p"}}));
        state.PauseTiming();
        peakAddedKb = std::max(peakAddedKb, residentKb("VmHWM:") - before);
        if (movie.bytes.size() != kMovieBytes || !std::holds_alternative<pelorin::File>(saved))
            state.SkipWithError("the movie did not come through");
        // Emptied after each pass, so that saved movies of 100 MB do not pile up on the disk.
        for (const auto& entry : std::filesystem::directory_iterator(scratch()))
            std::filesystem::remove(entry.path());
        state.ResumeTiming();
    }
    // The peak in kB is turned into bytes and divided by the movie's size: 250,000 kB added would
    // show as 2.56.
    state.counters["peak_with_reply_x_movie"] = static_cast<double>(peakAddedKb) * 1024.0 / static_cast<double>(kMovieBytes);
}
BENCHMARK(BM_InlineMovie100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// python3 times its own json.loads, b64decode and write of the reply already in memory.
void BM_R_PythonInlineMovie(benchmark::State& state)
{
    const std::filesystem::path replyFile = scratch() / "reply.json";
    {
        const std::string& body = movieReply();
        std::ofstream(replyFile, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    // The clock starts after the body is read, so neither python's start nor that read is counted.
    // The text passes through fmt::format, so a literal brace added to the script would have to be
    // doubled.
    const std::string script = fmt::format(
        "import base64, json, time, sys\n"
        "body = open('{0}', 'rb').read()\n"
        "t = time.perf_counter()\n"
        "reply = json.loads(body)\n"
        "data = base64.b64decode(reply['outputs'][0]['data'])\n"
        "with open('{1}', 'wb') as f: f.write(data)\n"
        "print(time.perf_counter() - t)\n",
        replyFile.string(), (scratch() / "python.mp4").string());
    const std::filesystem::path scriptFile = scratch() / "reference.py";
    std::ofstream(scriptFile) << script;
    for (auto _ : state) {
        FILE* pipe = ::popen(("python3 " + scriptFile.string()).c_str(), "r");
        char text[64] = {};
        // At most 63 bytes are read into the zeroed buffer. When python cannot be started, n stays
        // 0, the number below is not parsed, and the zero time is reported as an error.
        const std::size_t n = pipe ? std::fread(text, 1, sizeof text - 1, pipe) : 0;
        if (pipe)
            ::pclose(pipe);
        double seconds = 0;
        std::from_chars(text, text + n, seconds);
        if (seconds <= 0)
            state.SkipWithError("python3 did not report a time");
        // With UseManualTime this value is the reported time, in place of the time spent launching
        // the process and waiting for it.
        state.SetIterationTime(seconds);
    }
    // Removes the folder itself, and scratch() does not make it again, so a benchmark that needs
    // it must run before this one.
    std::filesystem::remove_all(scratch());
}
BENCHMARK(BM_R_PythonInlineMovie)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Five full pages of 100 voices each, the last saying there is more (the fetch stops at five).
const std::vector<std::string>& voicePages()
{
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> out;
        for (int p = 0; p < 5; ++p) {
            std::string body = R"({"voices":[)";
            // Doubled braces come out as single ones, and the first argument puts a comma before
            // every voice but the first. Ids run from "v0-0" to "v4-99", so none repeats.
            for (int v = 0; v < 100; ++v)
                body += fmt::format(R"({}{{"voice_id":"v{}-{}","name":"Voice {}","category":"premade",)"
                                    R"("labels":{{"language":"tr","accent":"istanbul","gender":"female"}},)"
                                    R"("description":"A calm narrator for documentaries and long reads.",)"
                                    R"("preview_url":"https://example.invalid/preview/{}.mp3",)"
                                    R"("verified_languages":[{{"language":"tr","model_id":"eleven_v4"}}]}})",
                                    v ? "," : "", p, v, v, v);
            out.push_back(body + fmt::format(R"(],"has_more":true,"next_page_token":"t{}"}})", p + 1));
        }
        return out;
    }();
    return pages;
}

void BM_VoicePages5(benchmark::State& state)
{
    // The index modulo 5 picks the page. One listVoices call takes five pages, so the next call
    // begins again at the first.
    pelorin::testing::ScriptedHttpServer server([](const pelorin::HttpServerRequest&, int index) {
        return pelorin::HttpServerResponse(200, voicePages()[static_cast<std::size_t>(index % 5)], "application/json");
    });
    gen::Settings settings;
    settings.elevenKey = "bench";
    settings.elevenBaseUrl = server.url();
    std::size_t count = 0;
    for (auto _ : state) {
        // Every voice is labelled "tr", so the language filter keeps all of them and accepts each
        // at its first comparison.
        const auto voices = gen::listVoices(settings, "", "tr");
        if (const auto* list = std::get_if<std::vector<gen::Voice>>(&voices))
            count = list->size();
    }
    // Five pages of 100 voices: any other count means that a page was lost or filtered, and the
    // time would not be comparable.
    if (count != 500)
        state.SkipWithError("not 500 voices");
}
BENCHMARK(BM_VoicePages5)->Unit(benchmark::kMillisecond);

// Parses the same five bodies with no server, filter or voice list, so the difference from
// BM_VoicePages5 is the cost of everything around the parsing.
void BM_R_ParseVoicePages5(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& body : voicePages())
            benchmark::DoNotOptimize(pelorin::parseJsonOrNull(body));
}
BENCHMARK(BM_R_ParseVoicePages5)->Unit(benchmark::kMillisecond);

} // namespace
