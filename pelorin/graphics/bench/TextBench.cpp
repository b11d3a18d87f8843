// Laying out and measuring text against the shaper doing the same kerning-only work, and what the font
// catalogue costs: the first scan, fallback searches, and the memory a large typeface holds.

#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/FontCatalogue.h"
#include "pelorin/graphics/GlyphLayout.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

// Live heap bytes, counted by prefixing each allocation with its size: what a typeface holds is then read
// off directly, not guessed from the process's resident pages.
namespace {
// Signed, so a difference between two readings can be negative when more was freed than allocated
// in between.
std::atomic<std::int64_t> liveBytes{0};
// Sixteen bytes, though the size needs fewer: malloc aligns its result for ordinary types, and
// moving on by 16 keeps a 16-byte alignment for the caller.
constexpr std::size_t sizePrefix = 16;
} // namespace

namespace {
[[gnu::noinline]] void* allocateCounted(std::size_t size)
{
    auto* p = static_cast<unsigned char*>(std::malloc(size + sizePrefix));
    if (!p)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(p) = size;
    // Counts the bytes asked for, without the prefix or malloc's own overhead. Relaxed order is
    // enough because the counter is only a sum and no other data is published through it.
    liveBytes.fetch_add(std::int64_t(size), std::memory_order_relaxed);
    return p + sizePrefix;
}
[[gnu::noinline]] void releaseCounted(void* q) noexcept
{
    // Deleting null is legal, and there is no prefix in front of it to read.
    if (!q)
        return;
    auto* p = static_cast<unsigned char*>(q) - sizePrefix;
    // The size has to be read before the block is freed.
    liveBytes.fetch_sub(std::int64_t(*reinterpret_cast<std::size_t*>(p)), std::memory_order_relaxed);
    std::free(p);
}
} // namespace

// These replace the operators for the whole program, so library code that uses ordinary new is
// counted too. Direct malloc calls and over-aligned new are not.
void* operator new(std::size_t size) { return allocateCounted(size); }
void* operator new[](std::size_t size) { return allocateCounted(size); }
void operator delete(void* q) noexcept { releaseCounted(q); }
void operator delete[](void* q) noexcept { releaseCounted(q); }
// The sized forms ignore the size they are given, since the prefix already holds it.
void operator delete(void* q, std::size_t) noexcept { releaseCounted(q); }
void operator delete[](void* q, std::size_t) noexcept { releaseCounted(q); }

namespace {

using namespace pelorin;

const char* const dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const cjkCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::string paragraph(std::size_t length)
{
    static const char* words[] = {"Typography", "AVATAR", "Wave", "to", "you", "we", "kerning", "office", "Tea",
                                  "river", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog,", "Yes."};
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i) {
        if (!text.empty())
            text += ' ';
        // Steps of 7 through 19 words visit every word before repeating, as 7 and 19 share no
        // factor: indices 3, 10, 17, 5 give "to quick dog, we".
        text += words[(i * 7 + 3) % std::size(words)];
    }
    // The loop stops at or past the length, so the cut makes it exact and may split the last word.
    text.resize(length);
    return text;
}

void layoutJustifiedParagraph(benchmark::State& state)
{
    const Font font(Typeface::loadFromFile(dejaVu, 0), 15, 0);
    const std::string text = paragraph(1000);
    GlyphLayout layout;
    layout.addJustifiedText(font, text, 0, 0, 400, Justification::horizontallyJustified, 2); // warm the caches
    for (auto _ : state) {
        // The add call appends, so without this each pass would lay out on top of the last one's
        // glyphs.
        layout.clear();
        layout.addJustifiedText(font, text, 0, 0, 400, Justification::horizontallyJustified, 2);
        benchmark::DoNotOptimize(layout.getGlyphs().data());
    }
    // Items are characters here and in shaperKerningOnly, which makes the two rates comparable.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void shaperKerningOnly(benchmark::State& state)
{
    hb_blob_t* blob = hb_blob_create_from_file(dejaVu);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    const std::string text = paragraph(1000);
    hb_feature_t features[4];
    // Ligatures and contextual forms are switched off. Kerning is on by default in HarfBuzz and
    // stays on.
    const char* off[] = {"-liga", "-clig", "-calt", "-dlig"};
    for (int i = 0; i < 4; ++i)
        hb_feature_from_string(off[i], -1, &features[i]);
    for (auto _ : state) {
        // Shaping turns the buffer's text into glyphs, and clearing also resets script, language
        // and direction. The text must therefore be added and the properties guessed again on each
        // pass.
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, features, 4);
        benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

void stringWidth20(benchmark::State& state)
{
    const Font font(Typeface::loadFromFile(dejaVu, 0), 13, 0);
    const std::string text = "AVATAR Wave, To You.";
    benchmark::DoNotOptimize(font.getStringWidth(text));
    for (auto _ : state)
        benchmark::DoNotOptimize(font.getStringWidth(text));
}

// A fresh catalogue each time; the files' pages are warm after the first run.
void firstScan(benchmark::State& state)
{
    std::size_t families = 0;
    for (auto _ : state) {
        FontCatalogue catalogue(FontCatalogue::fontFolders());
        families = catalogue.getFamilyNames().size();
    }
    state.counters["families"] = double(families);
}

// Code points no installed face draws: the first search reads one face of every family, the rest only
// consult what those faces cover.
void uncoveredCodePoints(benchmark::State& state)
{
    const auto count = std::uint32_t(state.range(0));
    std::uint64_t reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FontCatalogue catalogue(FontCatalogue::fontFolders());
        const Font font(catalogue.findTypeface("DejaVu Sans", false, false), 12, 0);
        // Asking for the family names makes the catalogue scan its folders, as in firstScan. Doing
        // it before the count is read and the clock resumes leaves only the searches to be
        // measured.
        catalogue.getFamilyNames();
        const auto before = catalogue.getNumFileReads();
        state.ResumeTiming();
        // With 200 searches the last code point is 0x10FFC7, still below Unicode's limit of
        // 0x10FFFF.
        for (std::uint32_t c = 0; c < count; ++c)
            benchmark::DoNotOptimize(catalogue.findFallbackTypeface(0x10FF00 + c, font));
        reads = catalogue.getNumFileReads() - before;
    }
    state.counters["file_reads"] = double(reads);
}

void largeTypefaceMemory(benchmark::State& state)
{
    if (!std::filesystem::exists(cjkCollection)) {
        state.SkipWithError("CJK collection not installed");
        return;
    }
    double extra = 0;
    for (auto _ : state) {
        const auto before = liveBytes.load();
        auto tf = Typeface::loadFromFile(cjkCollection, 0);
        for (std::uint32_t c = 0x4E00; c < 0x4E00 + 200; ++c) {
            (void)tf->getOutline(tf->getGlyphIndex(c));
            (void)tf->getKerning(tf->getGlyphIndex(c), tf->getGlyphIndex(c + 1));
        }
        // Read while the typeface is still alive, so its outlines, kerning and tables count.
        // Subtracting the file's size leaves what is held beyond the font's own bytes.
        extra = double(liveBytes.load() - before) - double(std::filesystem::file_size(cjkCollection));
        benchmark::DoNotOptimize(tf);
    }
    state.counters["beyond_file_MiB"] = extra / (1 << 20);
}

} // namespace

BENCHMARK(layoutJustifiedParagraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(shaperKerningOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(stringWidth20)->Unit(benchmark::kNanosecond);
BENCHMARK(firstScan)->Unit(benchmark::kMillisecond)->Iterations(5);
// The run with 1 gives the cost of the first search, and the run with 200 shows what 199 more add.
// The iteration count is fixed because each pass builds and scans a catalogue with the clock
// paused.
BENCHMARK(uncoveredCodePoints)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(largeTypefaceMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
