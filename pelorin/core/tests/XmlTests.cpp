/*
 * Checks XML writing, tree editing and parsing, first against literal expected strings and then
 * against outside programs. Trees built from XmlElement go through toString, text goes through
 * parseXml, and a round-trip test joins the two directions. For the comparison with Python,
 * canonical and the embedded script each turn a document into the same kind of event lines, which
 * must match exactly. Random trees are drawn from one engine passed by reference, so the order of
 * the draws decides their shape. The tests that depend on xmllint or on sample documents found on
 * the system skip when those are absent.
 */
#include "pelorin/core/XmlElement.h"
#include "pelorin/core/XmlParser.h"

#include "pelorin/core/tests/ByteFiles.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::programAvailable;
using lirvo::testing::python3;
using lirvo::testing::runProcess;
using testfiles::hexBytes;

// The braced value says whether text made of white space alone is dropped. With true, "<a>\n
// <b/>\n</a>" parses to one child; with false it parses to three, the line breaks around <b/>
// being text nodes.
constexpr XmlParseOptions kKeepWhitespace{false};
constexpr XmlParseOptions kDropWhitespace{true};

// Leaves out the XML declaration so that expected strings hold just the element. The other
// defaults stay in force, which is why those strings use "\n" and an indent of two spaces and end
// with a newline.
XmlWriteOptions bare()
{
    XmlWriteOptions options;
    options.includeDeclaration = false;
    return options;
}

// Opened in binary so that line ends and offsets reach the parser unchanged. A file that cannot be
// opened gives an empty string, which parseXml then rejects with "expected '<' at offset 0".
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- writer ---------------------------------------------------------------------------------------------

TEST(XmlWriter, LaysOutElementsTextAndMixedContent)
{
    struct Case {
        const char* what;
        std::unique_ptr<XmlElement> root;
        std::string expected;
    };
    // Filled with push_back because Case owns a unique_ptr: the elements of an initializer list
    // are const and would have to be copied, which a move-only member forbids.
    std::vector<Case> cases;
    {
        cases.push_back({"empty element", std::make_unique<XmlElement>("tag"), "<tag/>\n"});
    }
    {
        auto root = std::make_unique<XmlElement>("tag");
        root->addText("hi");
        cases.push_back({"text only", std::move(root), "<tag>hi</tag>\n"});
    }
    {
        auto root = std::make_unique<XmlElement>("root");
        root->createChild("a");
        root->createChild("b")->setAttribute("x", "1");
        cases.push_back({"two children", std::move(root), "<root>\n  <a/>\n  <b x=\"1\"/>\n</root>\n"});
    }
    {
        auto root = std::make_unique<XmlElement>("p");
        root->addText("a");
        root->createChild("b");
        root->addText("c");
        cases.push_back({"mixed content", std::move(root), "<p>a<b/>c</p>\n"});
    }
    {
        // Blank text next to a child element is taken for layout and left out, so the writer may
        // put its own line breaks there. The next case has the same kind of text but no child
        // element, and there it is content and must survive.
        auto root = std::make_unique<XmlElement>("r");
        root->addText("  \n");
        root->createChild("a")->createChild("b");
        root->addText("\t");
        cases.push_back({"whitespace between elements dropped", std::move(root), "<r>\n  <a>\n    <b/>\n  </a>\n</r>\n"});
    }
    {
        auto root = std::make_unique<XmlElement>("r");
        root->addText("  ");
        root->addText("\t");
        cases.push_back({"whitespace kept when all children are text", std::move(root), "<r>  \t</r>\n"});
    }
    {
        // The "x" makes <r> inline, so <a> follows it without a line break. <a> itself holds an
        // element alone and is laid out by its own depth: <b/> at depth 2 gets four spaces and
        // </a> at depth 1 gets two.
        auto root = std::make_unique<XmlElement>("r");
        root->addText("x");
        root->createChild("a")->createChild("b");
        cases.push_back({"child of an inline element lays out its own children", std::move(root),
                         "<r>x<a>\n    <b/>\n  </a></r>\n"});
    }
    for (auto& c : cases)
        EXPECT_EQ(c.root->toString(bare()), c.expected) << c.what;
}

TEST(XmlWriter, DeclarationDocTypeNewlineAndIndentOptions)
{
    XmlElement root("root");
    root.createChild("a");
    EXPECT_EQ(root.toString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <a/>\n</root>\n");

    // The newline option must replace every line break the writer makes, including those after the
    // declaration and after the doctype, not just those between elements.
    XmlWriteOptions options;
    options.docType = "<!DOCTYPE xmeml>";
    options.newline = "\r\n";
    options.indent = 4;
    EXPECT_EQ(root.toString(options),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE xmeml>\r\n<root>\r\n    <a/>\r\n</root>\r\n");

    // newline and indent are still set from above, so this also shows that singleLine overrides
    // both. It drops the final newline as well.
    options.singleLine = true;
    EXPECT_EQ(root.toString(options), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE xmeml><root><a/></root>");
}

TEST(XmlWriter, WrapsAttributesUnderTheFirstOne)
{
    XmlElement root("el");
    root.setAttribute("a1", "xx"); // ' a1="xx"': 8 bytes
    root.setAttribute("b2", "yy");
    root.setAttribute("c3", "zz");
    XmlWriteOptions options = bare();
    // The limit counts attribute bytes, not the "<el" before them. After a1 the count is 8, below
    // 10, so b2 stays on the line; after b2 it is 16, so c3 moves to the next one. Were "<el"
    // counted too, 3 + 8 = 11 would already push b2 down.
    options.wrapAttributesAt = 10;
    EXPECT_EQ(root.toString(options), "<el a1=\"xx\" b2=\"yy\"\n    c3=\"zz\"/>\n");

    // At depth 1 the continuation also carries the parent's indentation.
    XmlElement outer("o");
    // The continuation is six spaces wide: two for depth 1 and four for the width of "<el ", so c3
    // stands exactly under a1.
    auto* inner = outer.createChild("el");
    inner->setAttribute("a1", "xx");
    inner->setAttribute("b2", "yy");
    inner->setAttribute("c3", "zz");
    EXPECT_EQ(outer.toString(options), "<o>\n  <el a1=\"xx\" b2=\"yy\"\n      c3=\"zz\"/>\n</o>\n");

    // wrapAttributesAt is still 10 here; singleLine must win over it, or the output would contain
    // a line break.
    options.singleLine = true;
    EXPECT_EQ(root.toString(options), "<el a1=\"xx\" b2=\"yy\" c3=\"zz\"/>");
}

// An XML reader turns a raw carriage return into a line feed, and a raw tab or line feed inside an
// attribute into a space. That is why "\r" is written as a reference in both places, but "\t" and
// "\n" just in attributes.
TEST(XmlWriter, EscapesTextAndAttributeValues)
{
    struct Case {
        std::string input;
        std::string text;
        std::string attribute;
    };
    // Replacement works per bad byte or per forbidden character: the three bytes ED A0 80 encode a
    // surrogate, which is not valid UTF-8, and give three U+FFFD, while EF BF BE decodes properly
    // to U+FFFE and gives one. The length 7 is spelled out because the string holds a NUL, and
    // literals are split after "\x01" because a following "b" would be read as another hex digit.
    const std::vector<Case> cases = {
        {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        {"\"'", "\"'", "&quot;&apos;"},
        {"\t\n\r", "\t\n&#13;", "&#9;&#10;&#13;"},
        {"\x7F", "\x7F", "\x7F"},
        {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xAC", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xAC",
         "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
        // What XML 1.0 cannot carry, not even as "&#1;", comes out as U+FFFD.
        {std::string("a\x01" "b\x1F" "c\0d", 7), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d",
         "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD" "d"},
        {"\xFF|\xC3|\xED\xA0\x80|\xEF\xBF\xBE", "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD",
         "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    // The input is reported in hex since control bytes and broken UTF-8 would be unreadable, or
    // cut short at a NUL, in the test log.
    for (const auto& c : cases) {
        EXPECT_EQ(escapeXml(c.input, false), c.text) << hexBytes(c.input);
        EXPECT_EQ(escapeXml(c.input, true), c.attribute) << hexBytes(c.input);
    }
}

TEST(XmlWriter, MendsNamesThatAreNotXmlNames)
{
    struct Case {
        std::string name;
        std::string written;
    };
    // A character that may not appear in a name becomes "_", while one that is merely not allowed
    // at the start gets "_" put before it: "1st" turns into "_1st" and keeps its digit. An empty
    // name becomes "_", as a tag cannot be empty.
    const std::vector<Case> cases = {
        {"clip-item_2.v:x", "clip-item_2.v:x"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"", "_"},
        {"1st", "_1st"},
        {"a b", "a_b"},
        {"a\"b&c<d", "a_b_c_d"},
        {"x\x01y", "x_y"},
        {"bad\xFF", "bad_"},
    };
    // Each name is tried both as a tag and as an attribute name, since both must be mended by the
    // same rule.
    for (const auto& c : cases) {
        XmlElement element(c.name);
        EXPECT_EQ(element.toString(bare()), "<" + c.written + "/>\n") << hexBytes(c.name);
        XmlElement withAttribute("e");
        withAttribute.setAttribute(c.name, "v");
        EXPECT_EQ(withAttribute.toString(bare()), "<e " + c.written + "=\"v\"/>\n") << hexBytes(c.name);
    }

    // Two names that mend to the same one would repeat an attribute: the later one is left out.
    XmlElement element("e");
    // In the tree these are four different attributes, because setAttribute compares the names as
    // given. The clash appears on writing, when all of the first three become "a_", and a document
    // that repeats an attribute is not well-formed.
    element.setAttribute("a_", "1");
    element.setAttribute("a\x01", "2");
    element.setAttribute("a\x02", "3");
    element.setAttribute("b", "4");
    EXPECT_EQ(element.toString(bare()), "<e a_=\"1\" b=\"4\"/>\n");
}

// Past the few attributes a plain search covers: many mended names, colliding with valid ones written
// before and after the first mended one, still keep only the first of each.
TEST(XmlWriter, MendedNameCollisionsAmongManyAttributesKeepTheFirst)
{
    XmlElement element("e");
    std::string expected = "<e";
    // Each round adds a pair such as "v7_" and "v7\x01", which both come out as "v7_". The tree
    // therefore holds 400 attributes at the end of the loop, of which 200 are written.
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        element.setAttribute("v" + n + "_", n);      // valid, written
        element.setAttribute("v" + n + "\x01", "x"); // mends to the one before: left out
        expected += " v" + n + "_=\"" + n + "\"";
    }
    // Position decides, not validity: the mended name came first and keeps its value "1", although
    // "w_" needed no mending.
    element.setAttribute("w\x01", "1"); // mended first, then the valid one it now collides with
    element.setAttribute("w_", "2");
    expected += " w_=\"1\"/>\n";
    EXPECT_EQ(element.toString(bare()), expected);
}

// --- tree operations ------------------------------------------------------------------------------------

// Counts around the point where look-ups change from a walk to the table, and through its growth: the
// first position and the last value of each name, as with a few.
TEST(XmlElementTree, ManyAttributesKeepFirstPositionAndLastValue)
{
    for (const int count : {1, 8, 9, 10, 31, 32, 33, 100, 5000}) {
        SCOPED_TRACE(count);
        XmlElement element("e");
        for (int i = 0; i < count; ++i)
            element.setAttribute("a" + std::to_string(i), "first");
        // Rewrites every third name, counting down from the last. With a count of 10 these are a9,
        // a6, a3 and a0, and the check below finds the same ones: for i = 6, (10 - 1 - 6) % 3 is
        // 0, so "again 6" is expected.
        for (int i = count - 1; i >= 0; i -= 3)
            element.setAttribute("a" + std::to_string(i), "again " + std::to_string(i));
        ASSERT_EQ(element.getAttributes().size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const std::string name = "a" + std::to_string(i);
            ASSERT_EQ(element.getAttributes()[static_cast<std::size_t>(i)].name, name);
            ASSERT_EQ(element.getAttribute(name), (count - 1 - i) % 3 == 0 ? "again " + std::to_string(i) : "first");
        }
        // One name past the last and one that differs in case must both miss, whichever way the
        // look-up is done.
        EXPECT_FALSE(element.hasAttribute("a" + std::to_string(count)));
        EXPECT_FALSE(element.hasAttribute("A0"));
    }
}

TEST(XmlParser, RepeatedAttributesOfALargeElementKeepFirstPositionAndLastValue)
{
    std::string text = "<e";
    // The names go three times round a0 to a999, so the last value of a name comes from the third
    // round: a7 is given 7, 1007 and finally 2007, which is the 2000 + i checked below.
    for (int i = 0; i < 3000; ++i)
        text += " a" + std::to_string(i % 1000) + "=\"" + std::to_string(i) + "\"";
    text += "/>";
    const auto parsed = parseXml(text, kDropWhitespace);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const auto& attributes = parsed.root->getAttributes();
    // A repeated attribute is not a parse error here: 3000 in the text become 1000 in the tree.
    ASSERT_EQ(attributes.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(attributes[static_cast<std::size_t>(i)].name, "a" + std::to_string(i));
        ASSERT_EQ(attributes[static_cast<std::size_t>(i)].value, std::to_string(2000 + i));
    }
}

TEST(XmlElementTree, AttributesKeepTheirFirstPosition)
{
    XmlElement element("TambrelDevice");
    element.setAttribute("type", "eq");
    element.setAttribute("gain", "1");
    element.setAttribute("mix", "0.5");
    // Setting a present name replaces its value in place. Removing and adding it again would move
    // "type" behind "mix" and change the written order.
    element.setAttribute("type", "comp");
    ASSERT_EQ(element.getAttributes().size(), 3u);
    EXPECT_EQ(element.getAttributes()[0].name, "type");
    EXPECT_EQ(element.getAttribute("type"), "comp");
    EXPECT_EQ(element.toString(bare()), "<TambrelDevice type=\"comp\" gain=\"1\" mix=\"0.5\"/>\n");
    EXPECT_TRUE(element.hasAttribute("mix"));
    EXPECT_FALSE(element.hasAttribute("Mix"));
    EXPECT_EQ(element.getAttribute("absent", "dflt"), "dflt");
}

TEST(XmlElementTree, TypedGettersUseTheDefaultOnlyWhenAbsent)
{
    struct Case {
        std::string value;
        int asInt;
        double asDouble;
        bool asBool;
    };
    // A value that is present but not a number reads as 0, not as the default. Numbers are read
    // from the front as far as they go, so "1e3" is 1 as an int and 1000 as a double. 4294967297
    // is 2^32 + 1 and wraps to 1. For bool, "1", "y", "yes" and "true" count in either case and
    // with blanks around them.
    const std::vector<Case> cases = {
        {"12abc", 12, 12.0, false},   {"abc", 0, 0.0, false},      {" 42 ", 42, 42.0, false},
        {"-7", -7, -7.0, false},      {"1", 1, 1.0, true},         {" TRUE ", 0, 0.0, true},
        {"Yes", 0, 0.0, true},        {"y", 0, 0.0, true},         {"no", 0, 0.0, false},
        {"0.25", 0, 0.25, false},     {"1e3", 1, 1000.0, false},   {"4294967297", 1, 4294967297.0, false},
        {"", 0, 0.0, false},
    };
    for (const auto& c : cases) {
        XmlElement element("e");
        element.setAttribute("v", c.value);
        // 99 is no expected result in the table, so a getter that wrongly falls back to its
        // default is caught. For bool, with just two values, the default passed is the opposite of
        // the expected one.
        EXPECT_EQ(element.getIntAttribute("v", 99), c.asInt) << c.value;
        EXPECT_EQ(element.getDoubleAttribute("v", 99.0), c.asDouble) << c.value;
        EXPECT_EQ(element.getBoolAttribute("v", !c.asBool), c.asBool) << c.value;
    }
    XmlElement element("e");
    EXPECT_EQ(element.getIntAttribute("v", 99), 99);
    EXPECT_EQ(element.getDoubleAttribute("v", 2.5), 2.5);
    EXPECT_TRUE(element.getBoolAttribute("v", true));
}

TEST(XmlElementTree, FindsChildrenAndCollectsText)
{
    XmlElement root("root");
    root.addText("lead ");
    auto* name = root.createChild("name");
    name->addText("Clip ");
    name->createChild("b")->addText("one");
    root.createChild("name")->addText("second");
    // A text node has an empty tag too, so looking up "" must pass over the "lead " node at the
    // front and find this nameless element instead.
    root.createChild("")->addText("nameless");

    EXPECT_EQ(root.findChild("name"), name);
    EXPECT_EQ(root.findChild("none"), nullptr);
    // The first of the two <name> children is used, and its text includes that of nested elements:
    // "Clip " followed by "one" from <b>.
    EXPECT_EQ(root.getChildText("name"), "Clip one");
    EXPECT_EQ(root.getChildText("", "x"), "nameless");
    EXPECT_EQ(root.getChildText("none", "dflt"), "dflt");
    EXPECT_EQ(root.getAllText(), "lead Clip onesecondnameless");

    auto text = XmlElement::createTextNode("t");
    EXPECT_TRUE(text->isTextNode());
    EXPECT_TRUE(text->getTag().empty());
    EXPECT_EQ(text->getAllText(), "t");
}

// --- reader ---------------------------------------------------------------------------------------------

TEST(XmlReader, ReportsTheFirstFaultWithItsOffset)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // Offsets are bytes from the start of the input, and a byte order mark counts: "<a>" ends at
    // 3, but at 6 with the mark before it. An unterminated comment or instruction is reported
    // where it begins, an unterminated CDATA section or attribute where its content begins, so
    // "<a><![CDATA[" gives 3 + 9 = 12.
    const std::vector<Case> cases = {
        {"", "expected '<' at offset 0"},
        {"  hello", "expected '<' at offset 2"},
        {"<a>", "unexpected end of document at offset 3"},
        {"<a></b>", "mismatched closing tag </b> for <a> at offset 6"},
        {"<a/><b/>", "content after the root element"},
        {"<a/>x", "content after the root element"},
        {"< a/>", "expected tag name at offset 1"},
        {"<a", "unexpected end in tag at offset 2"},
        {"<a x=\"1\"", "unexpected end in tag at offset 8"},
        {"<a !/>", "bad attribute at offset 3"},
        {"<a x/>", "expected '=' at offset 4"},
        {"<a x", "expected '=' at offset 4"},
        {"<a x=1/>", "expected quote at offset 5"},
        {"<a x=\"1/>", "unterminated attribute at offset 6"},
        {"<a></a x>", "expected '>' at offset 7"},
        {"<a></a", "expected '>' at offset 6"},
        {"<a><![CDATA[x</a>", "unterminated CDATA at offset 12"},
        {"<a><!-- x</a>", "unterminated construct at offset 3"},
        {"<!-- x", "unterminated construct at offset 0"},
        {"<a><?pi </a>", "unterminated construct at offset 3"},
        {"\xEF\xBB\xBF<a>", "unexpected end of document at offset 6"},
        {"\xEF\xBB\xBF x", "expected '<' at offset 4"},
    };
    for (const auto& c : cases) {
        const XmlParseResult result = parseXml(c.text, kDropWhitespace);
        EXPECT_FALSE(result.ok) << c.text;
        // Some of these inputs fail after an element has already been opened; a half-built tree
        // must not be handed out.
        EXPECT_EQ(result.root, nullptr) << c.text;
        EXPECT_EQ(result.error, c.error) << c.text;
    }
}

TEST(XmlReader, DecodesEntitiesAndCharacterReferences)
{
    struct Case {
        std::string encoded;
        std::string decoded;
    };
    // Digits are read up to the first one that does not fit, so "&#65x;" is 65 and "&#;" is 0.
    // Values that are no character become U+FFFD: 1114112 is 0x110000, one past the last code
    // point, and D800 is a surrogate. 4294967361 is 2^32 + 65, which leaves 65 after wrapping.
    const std::vector<Case> cases = {
        {"&lt;&#65;&#x42;&unknown;&", "<AB&unknown;&"},
        {"&gt;&amp;&quot;&apos;", ">&\"'"},
        {"&#;", std::string(1, '\0')},
        {"&#1114112;", "\xEF\xBF\xBD"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#x1F3AC;&#X41;", "\xF0\x9F\x8E\xAC" "A"},
        {"&#65x;&#x4G;", "A\x04"},
        {"&;", "&;"},
        {"a & b", "a & b"},
        {"&abcdefghijk;", "&abcdefghijk;"},   // 11-byte name: still a reference (unknown, kept)
        {"&#0000000065;", "A"},               // 11-byte numeric name
        {"&#00000000065;", "&#00000000065;"}, // 12 bytes: not a reference
        {"&#4294967361;", "A"},               // wraps as a 32-bit value
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeXmlEntities(c.encoded), c.decoded) << c.encoded;

    // Checks that the parser applies the same decoding to attribute values and to text. The text
    // survives kDropWhitespace although it ends in a line feed, because "&" makes it more than
    // white space.
    const XmlParseResult result = parseXml("<a t=\"&lt;&#9;x\">&amp;&#10;</a>", kDropWhitespace);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.root->getAttribute("t"), "<\tx");
    EXPECT_EQ(result.root->getAllText(), "&\n");
}

TEST(XmlReader, JoinsTextAcrossCommentsCdataAndInstructions)
{
    struct Case {
        std::string text;
        std::vector<std::string> children; // "T:" text nodes, "E:" elements
    };
    // "<!-->" is a whole comment, because the search for "-->" begins at "<" and finds it at byte
    // 2. In the same way "<?>" is a whole instruction, which leaves "?>w" as text to be joined to
    // the "z" before it. CDATA content is taken raw, so "&amp;" inside it is not decoded.
    const std::vector<Case> cases = {
        {"<a>x<!--c-->y</a>", {"T:xy"}},
        {"<a>x<![CDATA[<&amp;]]>y</a>", {"T:x<&amp;y"}},
        {"<a>x<?pi data?>y</a>", {"T:xy"}},
        {"<a>x<b/>y</a>", {"T:x", "E:b", "T:y"}},
        {"<a>\n  <b/>\n</a>", {"E:b"}},
        {"<a><!---->z<?>?>w</a>", {"T:z?>w"}}, // terminators are searched from the construct's first byte
        {"<a><!-->z</a>", {"T:z"}},
    };
    for (const auto& c : cases) {
        const XmlParseResult result = parseXml(c.text, kDropWhitespace);
        ASSERT_TRUE(result.ok) << c.text << ": " << result.error;
        std::vector<std::string> children;
        // The prefix keeps a text node "b" apart from an element <b>, and the list shows whether
        // neighbouring runs of text became a single node.
        for (const auto& child : result.root->getChildren())
            children.push_back(child->isTextNode() ? "T:" + child->getText() : "E:" + child->getTag());
        EXPECT_EQ(children, c.children) << c.text;
    }

    const XmlParseResult kept = parseXml("<a>\n  <b/>\n</a>", kKeepWhitespace);
    ASSERT_TRUE(kept.ok);
    ASSERT_EQ(kept.root->getChildren().size(), 3u);
    EXPECT_EQ(kept.root->getChildren()[0]->getText(), "\n  ");
}

TEST(XmlReader, SkipsPrologItemsAndKeepsAttributeValuesRaw)
{
    // The doctype has ">" inside brackets and inside a quoted value, so skipping to the first ">"
    // would end it too early. The root repeats x and has no space before z, both of which are
    // accepted.
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n"
                             "<!DOCTYPE r [ <!ELEMENT r ANY> <!ATTLIST r x CDATA \"a>b\"> ]>\n"
                             "<r x='1' y=\"a\tb\nc\rd\" x=\"2\"z='\"'/>\n<!-- tail --><?pi?>\n";
    const XmlParseResult result = parseXml(text, kDropWhitespace);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.root->getTag(), "r");
    ASSERT_EQ(result.root->getAttributes().size(), 3u);
    EXPECT_EQ(result.root->getAttributes()[0].name, "x");
    EXPECT_EQ(result.root->getAttribute("x"), "2");
    // Raw tabs and line ends in a value come through as they are; the parser does not turn them
    // into spaces.
    EXPECT_EQ(result.root->getAttribute("y"), "a\tb\nc\rd");
    EXPECT_EQ(result.root->getAttribute("z"), "\"");

    // The keyword is accepted all in capitals or all in small letters, but not in a mixture.
    EXPECT_TRUE(parseXml("<!doctype html><html/>", kDropWhitespace).ok);
    EXPECT_FALSE(parseXml("<!DocType html><html/>", kDropWhitespace).ok);
}

TEST(XmlReader, LimitsNestingWithoutExhaustingTheStack)
{
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<e>";
        for (int i = 0; i < levels; ++i)
            text += "</e>";
        return text;
    };
    // The root may have 1000 levels below it. Each "<e>" takes 3 bytes, so the 1002nd begins at
    // 1001 * 3 = 3003, the offset reported below. The far deeper input gives the same offset,
    // since parsing stops at the same tag.
    EXPECT_TRUE(parseXml(nested(1001), kDropWhitespace).ok);
    const XmlParseResult tooDeep = parseXml(nested(1002), kDropWhitespace);
    EXPECT_EQ(tooDeep.error, "nesting too deep at offset 3003");
    // Far deeper than any stack could take in recursion.
    EXPECT_EQ(parseXml(nested(500'000), kDropWhitespace).error, "nesting too deep at offset 3003");
}

TEST(XmlReader, NeverDeclaresOrExpandsEntities)
{
    // An external entity would read a file; a chain of internal ones would grow without bound.
    const std::string external = "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>";
    // Each entity refers twice to the one before it, so l9 would expand to 2^9 = 512 copies of
    // "ha". One more level would double that again.
    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + std::string("&l") + std::to_string(i - 1) + ";&l" +
                  std::to_string(i - 1) + ";\">";
    laughs += "]><a>&l9;</a>";
    for (const auto& [text, content] : {std::pair{external, std::string("&x;")}, std::pair{laughs, std::string("&l9;")}}) {
        const XmlParseResult result = parseXml(text, kDropWhitespace);
        ASSERT_TRUE(result.ok) << result.error;
        // The declarations are skipped with the doctype, so both names are unknown and the
        // references stay in the text as written.
        EXPECT_EQ(result.root->getAllText(), content);
    }
}

TEST(XmlReader, StaysLinearOnHostileRuns)
{
    // Each "&" without a ";" must not search the rest of the text.
    const std::string ampersands = "<a>" + std::string(4'000'000, '&') + "</a>";
    const XmlParseResult result = parseXml(ampersands, kDropWhitespace);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.root->getAllText().size(), 4'000'000u);

    // The comments cut one text into 200,000 pieces that must be joined to a single run. Copying
    // all the text gathered so far at each piece would take quadratic time.
    std::string comments = "<a>";
    for (int i = 0; i < 200'000; ++i)
        comments += "<!---->x";
    comments += "</a>";
    const XmlParseResult joined = parseXml(comments, kDropWhitespace);
    ASSERT_TRUE(joined.ok);
    EXPECT_EQ(joined.root->getAllText(), std::string(200'000, 'x'));
}

TEST(XmlReader, ReadsBackWhatTheWriterWrote)
{
    XmlElement root("xmeml");
    root.setAttribute("version", "5");
    auto* clip = root.createChild("clipitem");
    // Holds every character that needs escaping in an attribute. A tab or line end written raw
    // would be at the mercy of the reader's normalisation, so the round trip depends on the
    // references.
    clip->setAttribute("id", "clip \"1\" & 'two'\t<x>\n\r");
    clip->createChild("name")->addText("Caf\xC3\xA9 <A&B>\n line\r\n\tend");
    clip->createChild("empty");
    auto* mixed = root.createChild("p");
    mixed->addText("a ");
    mixed->createChild("b")->addText("bold");
    mixed->addText(" c");

    for (const bool singleLine : {false, true}) {
        XmlWriteOptions options;
        options.singleLine = singleLine;
        options.wrapAttributesAt = 4;
        // Blank text must be dropped for the indented pass, where the writer has added line breaks
        // between elements; kept, they would be extra nodes. "a " and " c" are not blank and
        // survive in both passes.
        const XmlParseResult result = parseXml(root.toString(options), kDropWhitespace);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.root->toString(), root.toString());
        const XmlElement* readClip = result.root->findChild("clipitem");
        ASSERT_NE(readClip, nullptr);
        EXPECT_EQ(readClip->getAttribute("id"), "clip \"1\" & 'two'\t<x>\n\r");
        EXPECT_EQ(readClip->getChildText("name"), "Caf\xC3\xA9 <A&B>\n line\r\n\tend");
    }
}

// --- against independent tools --------------------------------------------------------------------------

// Names and texts drawn from what is hard to write: markup characters, controls, quotes, white space,
// multi-byte UTF-8, broken UTF-8.
std::string awkwardText(std::mt19937& engine, std::size_t maxLength)
{
    // The NUL is built with a count because a plain "\0" literal would become an empty string.
    // Some pieces are broken on their own, such as the lone C3, yet may form valid UTF-8 or new
    // markup together with their neighbours.
    static const std::vector<std::string> pieces = {
        "a", "Z", "_", "-", ".", "7", ":", " ", "\t", "\n", "\r", "&", "<", ">", "\"", "'", "]]>", "&amp;",
        "\x01", "\x1F", std::string(1, '\0'), "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xAC", "\xEF\xBF\xBE",
        "\xFF", "\xC3", "\xED\xA0\x80", "\xC2\xA0",
    };
    // Counts pieces, not bytes, and may be 0, so empty names and empty values occur as well.
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::string out;
    for (std::size_t n = length(engine); n > 0; --n)
        out += pieces[piece(engine)];
    return out;
}

void fillRandomly(XmlElement& element, std::mt19937& engine, int depth)
{
    std::uniform_int_distribution<int> count(0, 4);
    for (int i = count(engine); i > 0; --i)
        element.setAttribute(awkwardText(engine, 4), awkwardText(engine, 8));
    // Elements at depth 4 get attributes but no children, which ends the recursion. With the root
    // at depth 0, a tree has five levels at most.
    if (depth >= 4)
        return;
    for (int i = count(engine); i > 0; --i) {
        if (engine() % 3 == 0)
            element.addText(awkwardText(engine, 8));
        else
            fillRandomly(*element.createChild(awkwardText(engine, 3)), engine, depth + 1);
    }
}

TEST(XmlInterop, EverythingWeWriteIsWellFormedForXmllint)
{
    if (!programAvailable("xmllint"))
        GTEST_SKIP() << "xmllint not installed";
    // The fixed seed makes a failing round come up again on the next run. The engine is shared by
    // all rounds, so changing one round's draws changes the trees of those after it.
    std::mt19937 engine(20240611);
    for (int round = 0; round < 40; ++round) {
        XmlElement root(awkwardText(engine, 3));
        fillRandomly(root, engine, 0);
        // The remainders by 2 and 3 go through all four combinations of line mode and wrapping
        // within rounds 0 to 3: indented and wrapped, single line, plain indented, then single
        // line with a wrap limit set.
        XmlWriteOptions options;
        options.singleLine = round % 2 == 1;
        options.wrapAttributesAt = round % 3 == 0 ? 12 : 0;
        const std::string text = root.toString(options);
        const auto result = runProcess({"xmllint", "--noout", "-"}, text);
        EXPECT_EQ(result.exitCode, 0) << result.err << "\n" << hexBytes(text);
        // What xmllint accepts, we read back.
        EXPECT_TRUE(parseXml(text, kKeepWhitespace).ok);
    }
}

// One line per event, the same on both sides: "<name", "@name=hexvalue", "Thextext", ">". Namespace
// prefixes and xmlns attributes are left out because python resolves them and we do not. Python's own
// ElementTree module (not its C accelerator) lets its expat parser report only the attributes that the
// document gives, without the defaults of a DTD, which we never read.
constexpr const char* kPythonCanonical = R"PY(
import sys
sys.modules['_elementtree'] = None
import xml.etree.ElementTree as ET
def parser():
    p = ET.XMLParser()
    p.parser.specified_attributes = True
    return p
def local(name):
    return name.rsplit('}', 1)[-1]
def walk(e, out):
    out.append('<' + local(e.tag))
    for k, v in e.attrib.items():
        out.append('@' + local(k) + '=' + v.encode('utf-8').hex())
    if e.text:
        out.append('T' + e.text.encode('utf-8').hex())
    for c in e:
        walk(c, out)
        if c.tail:
            out.append('T' + c.tail.encode('utf-8').hex())
    out.append('>')
for path in sys.argv[1:]:
    out = []
    print('FILE')
    try:
        root = ET.fromstring(sys.stdin.buffer.read(), parser()) if path == '-' else ET.parse(path, parser()).getroot()
    except ET.ParseError:
        print('ILL-FORMED')
        continue
    walk(root, out)
    print('\n'.join(out))
)PY";

// Cuts at the last colon, so "xi:include" becomes "include" and a name without a colon stays
// whole. The script's local() does the same for the "{uri}name" form that Python uses.
std::string localName(std::string_view name)
{
    const std::size_t colon = name.rfind(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Writes an element before its children and closes it with ">", so the lines alone give the
// nesting. Values are in hex because a line break in a text would otherwise look like the start of
// another event.
void canonical(const XmlElement& element, std::string& out)
{
    out += "<" + localName(element.getTag()) + "\n";
    for (const auto& attribute : element.getAttributes()) {
        if (attribute.name == "xmlns" || attribute.name.starts_with("xmlns:"))
            continue;
        out += "@" + localName(attribute.name) + "=" + hexBytes(attribute.value) + "\n";
    }
    for (const auto& child : element.getChildren()) {
        if (child->isTextNode())
            out += "T" + hexBytes(child->getText()) + "\n";
        else
            canonical(*child, out);
    }
    out += ">\n";
}

std::vector<std::filesystem::path> realXmlFiles()
{
    std::vector<std::filesystem::path> files;
    const auto add = [&files](const std::filesystem::path& folder, std::string_view extension) {
        // With an error_code, a folder that cannot be opened gives an empty range instead of an
        // exception, so systems that lack some of these folders still run the test on the rest.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.is_regular_file() && entry.path().extension() == extension)
                files.push_back(entry.path());
    };
    add("/usr/share/mime/packages", ".xml");
    add("/etc/fonts", ".conf");
    add("/etc/fonts/conf.avail", ".conf");
    add("/usr/share/xml/iso-codes", ".xml");
    // Directory order is unspecified; sorting makes the order of the files, and of any failures,
    // the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(XmlInterop, ReadsRealDocumentsToTheSameTreeAsPython)
{
    const auto files = realXmlFiles();
    if (files.empty())
        GTEST_SKIP() << "no XML files found on this system";
    // Python sees what follows the script text as sys.argv[1:], so one process reads all the files
    // and prints their listings in the order given.
    std::vector<std::string> argv = {python3(), "-c", kPythonCanonical};
    for (const auto& file : files)
        argv.push_back(file.string());
    const auto python = runProcess(argv);
    ASSERT_EQ(python.exitCode, 0) << python.err;

    // Some packaged files are not well-formed (a bare "&"); python's verdict stands for those, and they
    // are not compared.
    const auto theirs = lirvo::testing::splitLines(python.out);
    std::vector<std::string> perFile;
    for (const auto& line : theirs) {
        // An event line begins with "<", "@", "T" or ">", so none can be mistaken for this
        // separator. The listings then pair with files by index, which the size check below
        // confirms.
        if (line == "FILE")
            perFile.emplace_back();
        else if (!perFile.empty())
            perFile.back() += line + "\n";
    }
    ASSERT_EQ(perFile.size(), files.size());
    int compared = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (perFile[i] == "ILL-FORMED\n")
            continue;
        // White space is kept because Python's tree keeps it too; dropping it would leave out "T"
        // lines that the other side has.
        const XmlParseResult result = parseXml(readFile(files[i]), kKeepWhitespace);
        ASSERT_TRUE(result.ok) << files[i] << ": " << result.error;
        std::string ours;
        canonical(*result.root, ours);
        // Compares with EXPECT_TRUE so that a mismatch prints the file name and not two complete
        // trees.
        EXPECT_TRUE(ours == perFile[i]) << files[i] << ": tree differs from python's";
        ++compared;
    }
    // Without this the test would pass having compared nothing, if Python had called every file
    // ill-formed.
    EXPECT_GT(compared, 0);
}

TEST(XmlInterop, PythonReadsWhatWeWrite)
{
    XmlElement root("project");
    root.setAttribute("name", "Caf\xC3\xA9 \"quoted\" & 'single'\t\n\r<>");
    auto* clip = root.createChild("clip");
    // The "\r" must be written as a reference, as Python's parser would otherwise fold "\r\n" into
    // "\n" and the hex would differ. Further down, "]]>" tests the escaping of ">", since that
    // sequence may not stand raw in text.
    clip->addText("line one\nline two\r\n & <tag> \xF0\x9F\x8E\xAC");
    clip->createChild("in")->addText("0");
    clip->addText(" tail ]]> end");
    root.createChild("empty")->setAttribute("v", "");

    // On one line the document holds exactly the tree; indented, it gains white space between elements,
    // which both readers must then see alike.
    for (const bool singleLine : {true, false}) {
        XmlWriteOptions options;
        options.singleLine = singleLine;
        options.wrapAttributesAt = 1;
        const std::string text = root.toString(options);
        const auto python = runProcess({python3(), "-c", kPythonCanonical, "-"}, text);
        ASSERT_EQ(python.exitCode, 0) << python.err;
        const XmlParseResult read = parseXml(text, kKeepWhitespace);
        ASSERT_TRUE(read.ok) << read.error;
        std::string ours = "FILE\n";
        // On a single line Python must give back the tree that was built. Indented, the document
        // has text nodes that root lacks, so our own reading of it is the side to compare.
        canonical(singleLine ? root : *read.root, ours);
        ours.pop_back(); // python's print ends the last line itself
        ours += "\n";
        EXPECT_EQ(python.out, ours) << text;
    }
}

} // namespace
} // namespace pelorin
