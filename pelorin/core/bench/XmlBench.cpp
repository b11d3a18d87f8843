// XML reading: one element with very many attributes, and a large interchange-style document against
// libxml2 building its own tree from the same text.

#include "pelorin/core/XmlParser.h"
#include "pelorin/core/bench/Paired.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <random>
#include <string>

namespace {

// Yields <e attribute0="0" attribute1="7" attribute2="14" and so on. XML forbids repeating an
// attribute name within an element, so each name carries its index. A reader that compared each
// new name with all earlier ones would need about 12.8 billion comparisons here, so quadratic
// behaviour shows at once.
std::string manyAttributes()
{
    std::string text = "<e";
    for (int i = 0; i < 160000; ++i)
        text += " attribute" + std::to_string(i) + "=\"" + std::to_string(i * 7) + "\"";
    text += "/>";
    return text;
}

void BM_XmlReadManyAttributes(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; the
    // static keeps the text from being rebuilt each time.
    static const std::string text = manyAttributes();
    for (auto _ : state) {
        auto result = pelorin::parseXml(text, {});
        benchmark::DoNotOptimize(result.ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlReadManyAttributes)->Unit(benchmark::kMillisecond);

// An editing interchange file of about 24 MB: sequences of tracks of clip items, each with its rate,
// times, file reference (a percent-encoded URL), a few filters with parameters, and the indentation
// and entities such files carry.
std::string interchangeDocument()
{
    // A fixed seed, so the same build produces the same document on every run.
    std::mt19937 random(2026);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n";
    int clip = 0;
    // The size is checked only between sequences, so the text overshoots 24 MiB by at most one
    // sequence and every sequence is complete.
    while (text.size() < 24u * 1024 * 1024) {
        text += "  <sequence id=\"sequence-" + std::to_string(clip) + "\">\n    <name>Scene " +
                std::to_string(clip) + " &amp; pick-ups</name>\n    <media>\n      <video>\n        <track>\n";
        // c counts clips within the sequence while clip runs on through the document. The second
        // sequence is therefore sequence-200 and opens with clipitem-200, which keeps these ids
        // unique.
        for (int c = 0; c < 200; ++c, ++clip) {
            const int start = static_cast<int>(random() % 100000);
            const std::string id = std::to_string(clip);
            text += "          <clipitem id=\"clipitem-" + id + "\">\n";
            // The escapes are the UTF-8 bytes of an accented e, so the reader also meets text
            // outside ASCII whatever the encoding of this source.
            text += "            <name>Interview take " + id + " \xC3\xA9t\xC3\xA9</name>\n";
            text += "            <duration>" + std::to_string(random() % 5000) + "</duration>\n";
            text += "            <rate>\n              <timebase>25</timebase>\n              <ntsc>FALSE</ntsc>\n"
                    "            </rate>\n";
            text += "            <start>" + std::to_string(start) + "</start>\n            <end>" +
                    std::to_string(start + 250) + "</end>\n";
            // The in point lies in 0 to 999 and the out point in 1000 to 1999, so out always comes
            // after in.
            text += "            <in>" + std::to_string(random() % 1000) + "</in>\n            <out>" +
                    std::to_string(random() % 1000 + 1000) + "</out>\n";
            // File ids repeat every 300 clips: clip 300 is file-0 again, with Day%203 and
            // A001_C0300.mov in its path.
            text += "            <file id=\"file-" + std::to_string(clip % 300) +
                    "\">\n              <pathurl>file://localhost/Volumes/Media%20Drive/Day%20" +
                    std::to_string(clip % 9) + "/A001_C0" + id + ".mov</pathurl>\n            </file>\n";
            for (int f = 0; f < 2; ++f) {
                text += "            <filter>\n              <effect>\n                <name>Basic Motion</name>\n"
                        "                <effectid>basic</effectid>\n                <effecttype>motion</effecttype>\n";
                // Two filters of three parameters give six parameter elements per clip, so much of
                // the document is short, deeply nested elements with repeated names.
                for (const char* parameter : {"scale", "rotation", "center"})
                    text += std::string("                <parameter authoringApp=\"Lirvo\">\n"
                                        "                  <parameterid>") +
                            parameter + "</parameterid>\n                  <value>" +
                            std::to_string(random() % 200) + "." + std::to_string(random() % 100) +
                            "</value>\n                </parameter>\n";
                text += "              </effect>\n            </filter>\n";
            }
            text += "          </clipitem>\n";
        }
        text += "        </track>\n      </video>\n    </media>\n  </sequence>\n";
    }
    text += "</xmeml>\n";
    return text;
}

// Built on the first call and shared by the interchange benchmarks, so both readers get the very
// same bytes. Call it before the timed loop, or the first iteration would pay for building the
// document.
const std::string& interchangeText()
{
    static const std::string text = interchangeDocument();
    return text;
}

void BM_XmlReadInterchange(benchmark::State& state)
{
    const std::string& text = interchangeText();
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so its teardown is timed, just as
        // xmlFreeDoc is in the reference.
        auto result = pelorin::parseXml(text, {});
        benchmark::DoNotOptimize(result.ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlReadInterchange)->Unit(benchmark::kMillisecond);

// The reference: libxml2's tree of the same text, built and freed, without network access and, like
// ours by default, without the whitespace-only text between elements.
void libxml2Read(const std::string& text)
{
    // The length parameter is an int, which a text of about 24 MiB fits easily. XML_PARSE_HUGE
    // lifts the parser's built-in size limits. "bench.xml" only names the document, for instance
    // in error messages; the input comes from memory. A failed parse returns null, which
    // xmlFreeDoc accepts.
    xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "bench.xml", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
    benchmark::DoNotOptimize(document);
    xmlFreeDoc(document);
}

void BM_Libxml2ReadInterchange(benchmark::State& state)
{
    const std::string& text = interchangeText();
    for (auto _ : state)
        libxml2Read(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Libxml2ReadInterchange)->Unit(benchmark::kMillisecond);

// Both readers in turn on the same text; "speed" is libxml2's time over ours (above 1: ours faster).
void BM_XmlReadInterchangePaired(benchmark::State& state)
{
    const std::string& text = interchangeText();
    // The parse result is a temporary, so it is freed inside the span timed as ours. The reference
    // side returns true because it never asks to end the run early. The warm argument stays false,
    // so the first pass of each reader is timed too.
    const auto times = pelorin::bench::runPaired(
        state, [&] { benchmark::DoNotOptimize(pelorin::parseXml(text, {}).ok); },
        [&] {
            libxml2Read(text);
            return true;
        });
    state.counters["speed"] = times.speed();
}
// runPaired reports our time through SetIterationTime, which takes effect only with UseManualTime;
// otherwise the time shown would cover both readers.
BENCHMARK(BM_XmlReadInterchangePaired)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
