/*
 * Writes small font files into a scratch folder and checks what the catalogue lists, which face a
 * lookup picks and how often it reads files. A test fills a Folder, takes a catalogue over it and
 * compares families, "Family/Style" strings or typeface pointers. Scanning yields entries without
 * typefaces; findTypeface and findFallbackTypeface then read faces on demand, which
 * getNumFileReads makes visible. Those counts build up within one catalogue, so the order of calls
 * inside a test is part of what it checks. One test compares the installed fonts with a Python
 * script instead, and the last one shares a catalogue between threads.
 */
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/FontCatalogue.h"
#include "pelorin/graphics/tests/Judge.h"
#include "pelorin/graphics/tests/TextFixture.h"
#include "testsupport/CommaLocale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace pelorin;
using namespace pelorin::fixture;

namespace {

// File names matter here, not only contents: the scan goes in byte order of names, so a test sets
// the order of its entries by how it names its files. Writing to a relative path that exists
// replaces the face, which is how a test changes a font under a live catalogue.
struct Folder {
    lirvo::testing::ScratchFolder scratch;
    void add(const std::string& relative, const Bytes& bytes) { scratch.write(relative, asText(bytes)); }
    void add(const std::string& relative, const FaceRecipe& recipe) { add(relative, namedFace(recipe)); }
    // Makes a new catalogue per call, with its own read count and its own loaded faces. A test
    // that counts reads or compares typeface pointers must therefore keep one in a local and not
    // call this again.
    FontCatalogue catalogue() const { return FontCatalogue({scratch.path().string()}); }
    std::string path(const std::string& relative) const { return (scratch.path() / relative).string(); }
};

// Keeps scan order and duplicates, so a comparison also checks the order of the walk and shows a
// face that is listed twice.
std::vector<std::string> familiesOf(const std::vector<FontCatalogue::Entry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.family);
    return out;
}

// Turns a missing face into the text "null", so a failed lookup shows up as an ordinary string
// mismatch and does not dereference a null pointer.
std::string describe(const std::shared_ptr<Typeface>& tf)
{
    return tf ? tf->getFont().getFamily() + "/" + tf->getFont().getStyle() : "null";
}

} // namespace

// Mixes four usable files with rejects that each break a different rule, so a rule that stops
// working adds its own family to the list. The extension test has to ignore case (CAPS.TTF) and
// turn away .fon and .woff even though their bytes are good faces.
TEST(FontCatalogueScan, ListsOnlyUsableFaces)
{
    Folder f;
    f.add("plain.ttf", FaceRecipe{"Plain"});
    f.add("CAPS.TTF", FaceRecipe{"Capitals"});
    f.add("bitmap.fon", FaceRecipe{"Bitmap"});
    f.add("web.woff", FaceRecipe{"Web"});
    // The name is still valid, so only the missing head table can keep this face out. The next one
    // does the same for outlines, by dropping glyf.
    auto noHead = minimalTables();
    noHead.erase("head");
    noHead["name"] = nameTable({{3, 1, 0x0409, 1, utf16(u"No Head")}});
    f.add("nohead.ttf", sfnt(noHead));
    auto noOutlines = minimalTables();
    noOutlines.erase("glyf");
    noOutlines["name"] = nameTable({{3, 1, 0x0409, 1, utf16(u"No Outlines")}});
    f.add("nooutlines.ttf", sfnt(noOutlines));
    auto shortName = minimalTables();
    // Five bytes are one short of the name table's six-byte header, so even the record count and
    // string offset cannot be read in full.
    shortName["name"] = Bytes{0, 0, 0, 0, 0};
    f.add("shortname.ttf", sfnt(shortName));
    auto unnamed = minimalTables();
    // Only name ID 2, the style, is present. A face without a family name cannot be looked up and
    // is left out.
    unnamed["name"] = nameTable({{3, 1, 0x0409, 2, utf16(u"Bold")}});
    f.add("unnamed.ttf", sfnt(unnamed));
    auto mac = minimalTables();
    // A Macintosh record holds single bytes, of which the low seven bits are kept: 0xE1 & 0x7F is
    // 0x61, so the family reads "Mac".
    mac["name"] = nameTable({{1, 0, 0, 1, Bytes{'M', 0xE1, 'c'}}, {1, 0, 0, 2, Bytes{'O', 'b', 'l'}}});
    f.add("mac.ttf", sfnt(mac));
    auto english = minimalTables();
    // Four records compete for the family name. The Windows US English one (3, 1, 0x0409) must win
    // although it is neither first nor last, so taking the first or the last match would fail.
    english["name"] = nameTable({{3, 1, 0x0407, 1, utf16(u"Deutsch")}, {0, 3, 0, 1, utf16(u"Unicode")},
                                 {3, 1, 0x0409, 1, utf16(u"English")}, {1, 0, 0, 1, Bytes{'M', 'a', 'c'}}});
    f.add("english.ttf", sfnt(english));
    // Eleven bytes, one short of the sfnt header of twelve, although the version at the start is
    // valid.
    f.add("tiny.ttf", Bytes{0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0});

    const auto entries = f.catalogue().getEntries();
    // Byte order puts upper case first, so CAPS.TTF leads, followed by english.ttf, mac.ttf and
    // plain.ttf. The indices used below depend on this order.
    EXPECT_EQ(familiesOf(entries), (std::vector<std::string>{"Capitals", "English", "Mac", "Plain"}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2].style, "Obl");
    EXPECT_EQ(entries[3].path, f.path("plain.ttf"));
    EXPECT_EQ(entries[3].weight, 400);
    EXPECT_FALSE(entries[3].italic);
    EXPECT_EQ(entries[3].typeface, nullptr); // nothing is loaded by a scan
}

TEST(FontCatalogueScan, CollectionsGiveAtMost256FacesAndSkipDamagedOnes)
{
    Folder f;
    // 300 faces are more than the limit, so the list must stop after index 255 and still keep the
    // faces before it.
    std::vector<Bytes> faces(300, namedFace(FaceRecipe{"Many"}));
    f.add("many.ttc", collection(faces));
    // The second face's directory claims more tables than the file holds.
    Bytes two = collection({namedFace(FaceRecipe{"First"}), namedFace(FaceRecipe{"Second"})});
    // The collection header is twelve bytes (tag, version, count), followed by one big-endian
    // offset per face. The first offset is at 12 and the second at 16, so these four bytes tell
    // where the second face begins.
    const std::uint32_t second = std::uint32_t(two[16]) << 24 | two[17] << 16 | two[18] << 8 | two[19];
    // Bytes 4 and 5 of a face hold its table count. With 0xFF as the high byte the count is at
    // least 65280, and at 16 bytes a record the directory alone would need over a million bytes.
    // Only this face may be dropped; the one before it stays.
    two[second + 4] = 0xFF;
    f.add("two.ttc", two);
    std::vector<int> manyIndices;
    std::vector<std::string> others;
    for (const auto& e : f.catalogue().getEntries()) {
        if (e.family == "Many")
            manyIndices.push_back(e.faceIndex);
        else
            others.push_back(e.family + ":" + std::to_string(e.faceIndex));
    }
    ASSERT_EQ(manyIndices.size(), 256u);
    EXPECT_EQ(manyIndices.back(), 255);
    EXPECT_EQ(others, (std::vector<std::string>{"First:0"}));
}

// Each family is named after its path, so the list of families shows the walk itself. Folders and
// files are sorted together: B, Z.ttf, a.ttf, b, outside.
TEST(FontCatalogueScan, WalksDepthFirstInByteOrderAndFollowsOnlyFileLinks)
{
    Folder f;
    for (const char* name : {"b/y.ttf", "a.ttf", "Z.ttf", "B/x.ttf", "outside/o.ttf"})
        f.add(name, FaceRecipe{name});
    namespace fs = std::filesystem;
    // The link to a file is listed under its own place in the walk, so link.ttf comes before y.ttf
    // yet carries the family "outside/o.ttf". The link to a folder must add nothing, or that
    // family would appear once more under b.
    fs::create_symlink(f.scratch.path() / "outside/o.ttf", f.scratch.path() / "b/link.ttf");
    fs::create_symlink(f.scratch.path() / "outside", f.scratch.path() / "b/linked folder");
    // Two roots, in their given order; the second holds the first's "outside" only through the link.
    FontCatalogue catalogue({f.path("b"), f.path("B"), f.path("a.ttf"), f.scratch.path().string() + "/missing",
                             f.path("Z.ttf")});
    // Roots that are files (a.ttf, Z.ttf) or do not exist add no entries and do not stop the scan
    // of the others. The order of the roots is kept: b comes before B here, the reverse of byte
    // order.
    EXPECT_EQ(familiesOf(catalogue.getEntries()), (std::vector<std::string>{"outside/o.ttf", "b/y.ttf", "B/x.ttf"}));
    // From the common root "outside/o.ttf" appears twice, through the link and at its real place:
    // entries are not merged by the file they lead to.
    EXPECT_EQ(familiesOf(f.catalogue().getEntries()),
              (std::vector<std::string>{"B/x.ttf", "Z.ttf", "a.ttf", "outside/o.ttf", "b/y.ttf", "outside/o.ttf"}));
}

// The weight lies at bytes 4 and 5 of the OS/2 table and the selection flags at 62 and 63. A table
// of 68 bytes holds both, one of 10 bytes only the weight, so each field needs its own length
// check.
TEST(FontCatalogueScan, ShortOs2TablesStillGiveWeightAndSlant)
{
    Folder f;
    f.add("short.ttf", FaceRecipe{"Short", "Italic", 700, true, {{0x41, 0x5A, 1}}, 68});
    f.add("tiny.ttf", FaceRecipe{"Tiny", "Regular", 300, true, {{0x41, 0x5A, 1}}, 10});
    auto catalogue = f.catalogue();
    const auto entries = catalogue.getEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].italic);
    EXPECT_EQ(entries[0].weight, 700);
    EXPECT_FALSE(entries[1].italic); // 10 bytes hold the weight but not the selection flags
    EXPECT_EQ(entries[1].weight, 300);
    // The face matched as italic calls itself italic, so it is not slanted a second time.
    const auto tf = catalogue.findTypeface("Short", true, true);
    ASSERT_NE(tf, nullptr);
    EXPECT_TRUE(tf->getFont().getIsItalic());
}

// Covers the whole path of a name: placeholder or family, then the best style within it, then the
// default family if the name is unknown. The Weights family has no italic and two faces of weight
// 900, so its cases depend on how near a weight is and not on an exact match.
TEST(FontCatalogueLookup, FamiliesAndStylesResolveAsExpected)
{
    Folder f;
    f.add("arial.ttf", FaceRecipe{"Arial"});
    f.add("dv1.ttf", FaceRecipe{"DejaVu Sans", "Book", 400});
    f.add("dv2.ttf", FaceRecipe{"DejaVu Sans", "Bold", 700});
    f.add("dv3.ttf", FaceRecipe{"DejaVu Sans", "Oblique", 400, true});
    f.add("dv4.ttf", FaceRecipe{"DejaVu Sans", "Bold Oblique", 700, true});
    f.add("serif.ttf", FaceRecipe{"DejaVu Serif"});
    f.add("w1.ttf", FaceRecipe{"Weights", "Medium", 500});
    f.add("w2.ttf", FaceRecipe{"Weights", "Black", 900});
    f.add("w3.ttf", FaceRecipe{"Weights", "Regular", 400});
    f.add("w4.ttf", FaceRecipe{"Weights", "Bold", 700});
    f.add("w5.ttf", FaceRecipe{"Weights", "Heavy", 900});
    auto catalogue = f.catalogue();
    struct Case { const char* name; bool bold, italic; const char* expected; } cases[] = {
        {"Arial", true, false, "Arial/Regular"}, // the same family beats the fallback's bold
        {"Not Installed", true, false, "Arial/Regular"}, // the default family first: Arial is on its list
        {"", false, false, "Arial/Regular"},
        {"<Serif>", false, false, "DejaVu Serif/Regular"},
        {"<Monospaced>", true, true, "Arial/Regular"},
        {"Menlo", false, false, "Arial/Regular"},
        {"dejavu sans", true, true, "DejaVu Sans/Bold Oblique"},
        {"DejaVu Sans", false, true, "DejaVu Sans/Oblique"},
        {"DejaVu Sans", true, false, "DejaVu Sans/Bold"},
        {"Weights", false, false, "Weights/Regular"}, // 155 beats the Medium's 140
        {"Weights", true, false, "Weights/Bold"}, // 150 beats 130 and 120
        {"Weights", false, true, "Weights/Regular"}, // 105 beats 100, and the first 90 is not reached
    };
    // One catalogue serves all the cases, so later rows run against faces that earlier rows have
    // loaded. The answers must not depend on that.
    for (const auto& c : cases)
        EXPECT_EQ(describe(catalogue.findTypeface(c.name, c.bold, c.italic)), c.expected) << c.name;
    // Two spellings find the same face under two keys, so the same object.
    EXPECT_EQ(catalogue.findTypeface("DEJAVU SANS", false, false), catalogue.findTypeface("DejaVu Sans", false, false));
    // Eleven files give four names: each family is listed once, in sorted order, however many
    // styles it has.
    EXPECT_EQ(catalogue.getFamilyNames(),
              (std::vector<std::string>{"Arial", "DejaVu Sans", "DejaVu Serif", "Weights"}));
}

TEST(FontCatalogueLookup, CaseFoldingIgnoresTheLocale)
{
    Folder f;
    f.add("dv.ttf", FaceRecipe{"DejaVu Sans"});
    f.add("other.ttf", FaceRecipe{"Other"});
    for (const char* language : {"tr_TR", "de_DE"}) {
        // Set before the catalogue is made, so that both the scan and the lookups run under this
        // locale. A new catalogue per pass keeps names folded under the first locale from
        // answering for the second.
        const lirvo::testing::CommaLocale locale(language);
        // Stops the test if the locale could not be set, since the lookups below would then pass
        // without testing anything.
        ASSERT_TRUE(locale.active()) << language;
        auto catalogue = f.catalogue();
        EXPECT_EQ(describe(catalogue.findTypeface("DEJAVU SANS", false, false)), "DejaVu Sans/Regular") << language;
        EXPECT_EQ(describe(catalogue.findTypeface("OTHER", false, false)), "Other/Regular") << language;
    }
}

TEST(FontCatalogueLookup, DamagedFacesAreReadOnceUntilTheFileChanges)
{
    Folder f;
    auto damaged = namedFace(FaceRecipe{"Damaged"});
    // The scan sees a good face; the parser misses its horizontal header.
    const auto tables = [] {
        // Keeps head, glyf and a family name, which is what the scan asks for, so the face is
        // listed and fails only when it is loaded.
        auto t = minimalTables(8);
        t.erase("hhea");
        t["name"] = nameTable({{3, 1, 0x0409, 1, utf16(u"Damaged")}});
        return t;
    }();
    f.add("damaged.ttf", sfnt(tables));
    auto catalogue = f.catalogue();
    // The failure has to be remembered. Without that, each of the 1000 lookups would open the file
    // again and the count would be 1000 rather than 1.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(catalogue.findTypeface("Damaged", false, false), nullptr);
    EXPECT_EQ(catalogue.getNumFileReads(), 1u);
    // Mended in place: a new size, so it is read again, and found.
    f.add("damaged.ttf", namedFace(FaceRecipe{"Damaged", "Regular", 400, false, {{0x41, 0x5B, 1}}}));
    // This is the same catalogue as before, so it must notice the change by itself. The remembered
    // failure holds for the old file only.
    EXPECT_EQ(describe(catalogue.findTypeface("Damaged", false, false)), "Damaged/Regular");
    EXPECT_EQ(catalogue.getNumFileReads(), 2u);
}

// The count grows with each step: 1 for Alpha, 2 more for the search that finds nothing, 1 to load
// Beta, 2 for Beta's bold and Gamma, 1 to load the bold, 7 in all. A new call placed between the
// steps shifts the numbers after it.
TEST(FontCatalogueFallback, FindsCoveringFacesAndReadsEachOnce)
{
    Folder f;
    f.add("1alpha.ttf", FaceRecipe{"Alpha", "Regular", 400, false, {{0x41, 0x5A, 1}}});
    f.add("2beta.ttf", FaceRecipe{"Beta", "Regular", 400, false, {{0x400, 0x4FF, 1}}});
    f.add("3beta-bold.ttf", FaceRecipe{"Beta", "Bold", 700, false, {{0x400, 0x4FF, 1}, {0x600, 0x601, 2}}});
    f.add("4delta.ttf", FaceRecipe{"Delta", "Italic", 400, true, {{0x5000, 0x5000, 1}}});
    f.add("5gamma.ttf", FaceRecipe{"Gamma", "Regular", 400, false, {{0x400, 0x40F, 1}, {0x3000, 0x30FF, 1}}});
    auto catalogue = f.catalogue();
    const Font font(catalogue.findTypeface("Alpha", false, false), 12, 0);
    ASSERT_EQ(describe(font.getTypeface()), "Alpha/Regular");
    // The font's own typeface covers 'B' (0x42 lies in 0x41 to 0x5A), so it is returned as it is
    // and no other file is opened.
    EXPECT_EQ(catalogue.findFallbackTypeface('B', font), font.getTypeface());
    EXPECT_EQ(catalogue.getNumFileReads(), 1u);

    // Nothing covers it: Beta's first face and Gamma are read once each and dropped; Delta is italic.
    EXPECT_EQ(catalogue.findFallbackTypeface(0xE000, font), font.getTypeface());
    EXPECT_EQ(catalogue.getNumFileReads(), 3u);
    // The dropped faces still know what they draw: they win as before, read once more to be kept.
    EXPECT_EQ(describe(catalogue.findFallbackTypeface(0x401, font)), "Beta/Regular");
    EXPECT_EQ(catalogue.getNumFileReads(), 4u);
    // With Beta's first face loaded, its bold face is the family's one to try: read, dropped, remembered.
    EXPECT_EQ(describe(catalogue.findFallbackTypeface(0x3001, font)), "Gamma/Regular");
    EXPECT_EQ(catalogue.getNumFileReads(), 6u);
    // The search for 0x3001 already noted that the bold face covers 0x600, so one read loads it
    // and takes the count from 6 to 7.
    EXPECT_EQ(describe(catalogue.findFallbackTypeface(0x600, font)), "Beta/Bold");
    // The italic Delta is never tried.
    EXPECT_EQ(catalogue.findFallbackTypeface(0x5000, font), font.getTypeface());
    EXPECT_EQ(catalogue.getNumFileReads(), 7u);
    // Loaded faces answer first, and answers are remembered.
    EXPECT_EQ(describe(catalogue.findFallbackTypeface(0x402, font)), "Beta/Regular");
    // These are 200 different characters, so remembered answers cannot help. The count stays at 7
    // because the catalogue knows the coverage of the faces it has read and does not open them
    // again.
    for (std::uint32_t c = 0x10000; c < 0x10000 + 200; ++c)
        EXPECT_EQ(catalogue.findFallbackTypeface(c, font), font.getTypeface());
    EXPECT_EQ(catalogue.getNumFileReads(), 7u);
}

// The installed fonts, against python applying the same rules to fontTools' name records.
TEST(FontCatalogueInstalled, FamiliesAndDefaultsMatchTheSystem)
{
    // Ranks the records of each name ID: Windows US English 3, other Unicode or Windows records 2,
    // Mac Roman 1. Only a higher rank replaces a name, so the first of equal rank stays. ID 16 is
    // preferred to ID 1. os.walk does not follow links to folders, which matches the scan, and the
    // result is sorted by UTF-8 bytes.
    const std::string script = R"(
import os, sys
from fontTools.ttLib import TTFont, TTCollection
folders = sys.stdin.read().split("\n")
def names(face):
    best = {}
    if "name" not in face: return None
    for r in face["name"].names:
        if r.nameID > 31: continue
        if r.platformID in (0, 3): p = 3 if (r.platformID == 3 and r.langID == 0x409) else 2; s = r.string.decode("utf-16-be", "replace")
        elif r.platformID == 1 and r.platEncID == 0: p = 1; s = "".join(chr(b & 0x7F) for b in r.string)
        else: continue
        if s and p > best.get(r.nameID, (0, ""))[0]: best[r.nameID] = (p, s)
    return best.get(16, (0, ""))[1] or best.get(1, (0, ""))[1]
families = set()
for folder in folders:
    for root, dirs, files in os.walk(folder):
        for name in files:
            if os.path.splitext(name)[1].lower() not in (".ttf", ".otf", ".ttc", ".otc"): continue
            path = os.path.join(root, name)
            faces = TTCollection(path).fonts if name.lower().endswith(("c")) else [TTFont(path)]
            for face in faces[:256]:
                if ("glyf" in face or "CFF " in face) and "head" in face:
                    fam = names(face)
                    if fam: families.add(fam)
for f in sorted(families, key=lambda s: s.encode("utf-8")): print(f)
)";
    // The last newline gives the script one empty folder name at the end; os.walk finds nothing
    // there, so it does no harm.
    std::string folders;
    for (const auto& folder : FontCatalogue::fontFolders())
        folders += folder + "\n";
    const auto expected = lirvo::testing::splitLines(judge::run(script, folders));
    EXPECT_EQ(FontCatalogue::instance().getFamilyNames(), expected);

    auto& catalogue = FontCatalogue::instance();
    // These rows need the DejaVu families installed. Their regular faces call their style "Book",
    // so that is the text to expect.
    struct Case { const char* name; bool bold; const char* expected; } cases[] = {
        {"", false, "DejaVu Sans/Book"},
        {"<Sans-Serif>", true, "DejaVu Sans/Bold"},
        {"<Serif>", false, "DejaVu Serif/Book"},
        {"<Monospaced>", false, "DejaVu Sans Mono/Book"},
        {"Menlo", false, "DejaVu Sans Mono/Book"},
        {"DEJAVU SANS", false, "DejaVu Sans/Book"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(catalogue.findTypeface(c.name, c.bold, false)), c.expected) << c.name;
    // Font::monospaced must end up at the same face as the "<Monospaced>" row above.
    EXPECT_EQ(describe(Font::monospaced(12).getTypeface()), "DejaVu Sans Mono/Book");
}

// Threads that construct fonts and search fallbacks at once, the first of them during the scan: all get
// the answers one thread alone would.
TEST(FontCatalogueThreads, LookupsFromManyThreadsAgree)
{
    Folder f;
    f.add("1alpha.ttf", FaceRecipe{"Alpha", "Regular", 400, false, {{0x41, 0x5A, 1}}});
    f.add("2alpha-bold.ttf", FaceRecipe{"Alpha", "Bold", 700, false, {{0x41, 0x5A, 1}}});
    f.add("3beta.ttf", FaceRecipe{"Beta", "Regular", 400, false, {{0x400, 0x4FF, 1}}});
    auto catalogue = f.catalogue();
    std::vector<std::thread> threads;
    // One int per thread, sized before the threads start, so each thread writes only its own
    // element and needs no lock. A vector of bool would pack neighbours into shared bytes and
    // race.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Neighbouring threads use different spellings in the same round, and every third
                // round asks for bold, so several keys for the same two faces are in use at once.
                const auto tf = catalogue.findTypeface((i + t) % 2 ? "Alpha" : "alpha", (i % 3) == 0, false);
                wrong[std::size_t(t)] += describe(tf) != ((i % 3) == 0 ? "Alpha/Bold" : "Alpha/Regular");
                const Font font(tf, 12, 0);
                // i stays below 200, so the characters run from 0x400 to 0x4C7, inside Beta's
                // range. The five from 0x20000 are covered by no face and must give back the
                // font's own typeface.
                wrong[std::size_t(t)] += describe(catalogue.findFallbackTypeface(0x400 + std::uint32_t(i), font)) != "Beta/Regular";
                wrong[std::size_t(t)] += catalogue.findFallbackTypeface(0x20000 + std::uint32_t(i % 5), font) != tf;
            }
        });
    for (auto& th : threads)
        th.join();
    // Read only after the joins, when no thread is writing any more.
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
    // Each face at most twice: once looked at and dropped by a search that ran before it was loaded.
    EXPECT_LE(catalogue.getNumFileReads(), 6u);
}
