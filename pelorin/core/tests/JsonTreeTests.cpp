/*
 * Holds JsonTree and its JsonValue views to the behaviour of Var and parseJson. Texts are parsed
 * into a tree and then read through the views, converted to a Var, or parsed a second time by
 * parseJson, and the results must agree. Other tests fix the rules for repeated keys, access out
 * of range, storage of decoded strings, error messages and the nesting limit.
 */
#include "pelorin/core/JsonTree.h"

#include "pelorin/core/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using pelorin::JsonTree;
using pelorin::JsonValue;
using pelorin::Var;

namespace {

// The tree's conversions must agree with Var's for every kind of value, since readers move between the two.
TEST(JsonTreeTest, ConversionsAgreeWithVar)
{
    // Only agreement is tested, so no expected values are listed. The numbers include one too
    // large for a double and the two integers just outside the signed 64-bit range; the strings
    // include ones that look like numbers or booleans.
    const char* const texts[] = {
        "true", "false", "null", "0", "-3", "2.5", "-0.0", "1e400", "9223372036854775808", "-9223372036854775809",
        R"("yes")", R"("True")", R"("no")", R"("0")", R"("0.0")", R"("12")", R"("-12.7")", R"("1e3")", R"("abc")",
        R"("")", R"(" 42 ")", "[]", "[0]", "{}", R"({"a":1})",
    };
    for (const char* text : texts) {
        const JsonTree tree = JsonTree::parse(text);
        ASSERT_TRUE(tree.ok()) << text;
        const JsonValue value = tree.root();
        const Var var = value.toVar();
        EXPECT_EQ(value.kind(), var.kind()) << text;
        EXPECT_EQ(value.toBool(), var.toBool()) << text;
        EXPECT_EQ(value.toInt(), var.toInt()) << text;
        const double a = value.toDouble(), b = var.toDouble();
        // NaN is unequal even to itself, so a != a detects it; two NaNs count as agreement.
        EXPECT_TRUE(a == b || (a != a && b != b)) << text;
        EXPECT_EQ(value.toString(), var.toString()) << text;
        EXPECT_EQ(value.size(), var.size()) << text;
    }
}

// A repeated key overwrites the value but does not move the member: a=1, b=2, a=3 reads as a=3,
// b=2.
TEST(JsonTreeTest, RepeatedKeysKeepFirstPlaceAndLastValue)
{
    struct Case {
        std::string text;
        std::string merged; // the members as key=value, in order
    };
    // A wide object with 40 different keys and k7 once more at the end. The merged form keeps k7
    // in eighth place but with the late value -1.
    std::string wide = "{";
    std::string wideMerged;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        wide.append("\"k").append(n).append("\":").append(n).append(",");
        wideMerged.append("k").append(n).append("=").append(i == 7 ? "-1" : n).append(";");
    }
    // Follows the comma left by the loop, so the text is valid JSON.
    wide += "\"k7\":-1}";
    const Case cases[] = {
        {R"({"a":1,"b":2})", "a=1;b=2;"},
        {R"({"a":1,"b":2,"a":3})", "a=3;b=2;"},
        {R"({"a":1,"a":2,"a":3,"b":4,"b":5})", "a=3;b=5;"},
        {R"({"":1,"x":2,"":3})", "=3;x=2;"},
        {wide, wideMerged},
    };
    for (const Case& c : cases) {
        const JsonTree tree = JsonTree::parse(c.text);
        ASSERT_TRUE(tree.ok()) << c.text;
        const JsonValue object = tree.root();
        std::string merged;
        for (std::size_t i = 0; i < object.size(); ++i)
            merged += std::string(object.keyAt(i)) + "=" + object.valueAt(i).toString() + ";";
        EXPECT_EQ(merged, c.merged) << c.text;
        // The Var must have the merged members too, not the repeated ones.
        EXPECT_EQ(object.toVar().size(), object.size()) << c.text;
    }
}

TEST(JsonTreeTest, AccessOutsideTheValueReadsAsNull)
{
    const JsonTree tree = JsonTree::parse(R"({"list":[1,{"x":null}],"n":null,"s":"text"})");
    ASSERT_TRUE(tree.ok());
    const JsonValue root = tree.root();
    const JsonValue list = root.get("list");

    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.at(2).isNull());
    EXPECT_TRUE(list.get("x").isNull());     // not an object
    EXPECT_TRUE(root.at(0).isNull());        // not an array
    EXPECT_TRUE(root.get("missing").isNull());
    // The root has three members, so index 3 is the first one past the end.
    EXPECT_EQ(root.keyAt(3), "");
    EXPECT_TRUE(root.valueAt(3).isNull());
    EXPECT_EQ(list.at(1).get("x").kind(), Var::kindNull);

    // Present as null is found; absent is not.
    EXPECT_TRUE(root.find("n").has_value());
    EXPECT_FALSE(root.find("missing").has_value());
    EXPECT_TRUE(root.has("s"));
    EXPECT_FALSE(list.has("s"));

    EXPECT_EQ(root.get("s").text(), "text");
    EXPECT_EQ(list.text(), ""); // only strings have text
    // A view that was never taken from a tree must also be usable, and reads as null.
    EXPECT_EQ(JsonValue().kind(), Var::kindNull);
    EXPECT_EQ(JsonValue().size(), 0u);
}

// Escaped strings are decoded into the tree's own storage, which must survive moving the tree and
// strings of any length.
TEST(JsonTreeTest, DecodedStringsOutliveTheirSourceAndMoves)
{
    const std::string longPlain(100000, 'p');
    // Each six-byte escape decodes to two bytes of UTF-8, so 180000 bytes of text become a string
    // of 60000.
    std::string longEscaped;
    for (int i = 0; i < 30000; ++i)
        longEscaped += "\\u00e9";
    // Four elements here and 5000 short ones from the loop give the 5004 expected below.
    std::string text = "[\"" + longPlain + "\",\"a\\nb\",\"" + longEscaped + "\",\"\\\"\"";
    for (int i = 0; i < 5000; ++i)
        text += ",\"x\\t" + std::to_string(i) + "\"";
    text += "]";

    JsonTree tree = JsonTree::parse(text);
    ASSERT_TRUE(tree.ok()) << tree.error();
    JsonTree moved = std::move(tree);
    // Taken from the new tree after the move, so every string read below has to have come through
    // it intact.
    const JsonValue list = moved.root();
    ASSERT_EQ(list.size(), 5004u);
    EXPECT_EQ(list.at(0).text(), longPlain);
    EXPECT_EQ(list.at(1).text(), "a\nb");
    std::string decoded;
    for (int i = 0; i < 30000; ++i)
        decoded += "\xC3\xA9";
    EXPECT_EQ(list.at(2).text(), decoded);
    EXPECT_EQ(list.at(3).text(), "\"");
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(list.at(4 + static_cast<std::size_t>(i)).text(), "x\t" + std::to_string(i));
}

// parseJson builds its Vars without the tree, from the same grammar: both must read every text alike,
// also texts broken at any byte.
TEST(JsonTreeTest, ReadsEveryTextAsParseJsonDoes)
{
    const std::string document =
        R"({"a":[1,-2.5e-3,"x\u00e9\uD83D\uDE00\n",true,false,null,{"b":{},"\u0062":[]}],"c":"\u12","a":{"d":1e999}})";
    for (std::size_t n = 0; n <= document.size(); ++n) {
        // Takes the values -1, 36, 73, 110, 147, 184 and 221. With -1 the text is just cut off
        // after n bytes; otherwise byte n is replaced by that value, the last three being outside
        // ASCII.
        for (int change = -1; change < 256; change += 37) {
            std::string text = document.substr(0, n);
            if (change >= 0 && n < document.size())
                text += static_cast<char>(change) + document.substr(n + 1);
            const JsonTree tree = JsonTree::parse(text);
            const auto parsed = pelorin::parseJson(text);
            ASSERT_EQ(tree.ok(), parsed.ok) << text;
            ASSERT_EQ(tree.error(), parsed.error) << text;
            // Compared after failures as well, so both must leave the same value behind when a
            // text is rejected.
            EXPECT_EQ(pelorin::toJson(tree.root().toVar()), pelorin::toJson(parsed.value)) << text;
        }
    }
}

TEST(JsonTreeTest, FailureLeavesANullRootAndTheReadersError)
{
    const JsonTree tree = JsonTree::parse("{\"a\":[1,2,}");
    EXPECT_FALSE(tree.ok());
    // Column 11 is the closing brace, found where a value should follow the second comma; columns
    // count from 1.
    EXPECT_EQ(tree.error(), "bad number (line 1, column 11)");
    EXPECT_TRUE(tree.root().isNull());

    // 512 levels are the most that is accepted. With 513 the error points at the bracket that goes
    // one too deep.
    EXPECT_TRUE(JsonTree::parse(std::string(512, '[') + std::string(512, ']')).ok());
    EXPECT_EQ(JsonTree::parse(std::string(513, '[') + std::string(513, ']')).error(), "nesting too deep (line 1, column 513)");
}

} // namespace
