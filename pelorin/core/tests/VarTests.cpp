/*
 * Checks Var, a value that can be null, a bool, an integer, a double, text, an array, an object or
 * bytes, together with clampedInt, which reads such a value into an integer range. The tests share
 * a few rules: a write turns a null into the container it needs, a write to another kind leaves
 * that value as it was, and copies of an array or object refer to the same contents. Tables of
 * cases cover clamping, conversions and equality, one row per value or pair. Two tests use
 * threads, one for the scratch value behind an index on the wrong kind and one for freeing shared
 * containers, and both join their threads before reading the results.
 */
#include "pelorin/core/ClampedInt.h"
#include "pelorin/core/Var.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

using pelorin::Var;

namespace {

// Also what toInt returns for a NaN or a double too large for 64 bits, so the result alone does
// not tell such a value from a genuine minimum.
constexpr std::int64_t kMinInt = std::numeric_limits<std::int64_t>::min();

TEST(VarTest, KindsAndConstructors)
{
    EXPECT_EQ(Var().kind(), Var::kindNull);
    EXPECT_EQ(Var(true).kind(), Var::kindBool);
    // 200 does not fit a signed 8-bit integer and would come back as -56 if the sign were taken
    // from the narrow type.
    EXPECT_EQ(Var(std::uint8_t{200}).toInt(), 200);
    EXPECT_EQ(Var(-3).kind(), Var::kindInt);
    EXPECT_EQ(Var(std::uint64_t{5}).kind(), Var::kindInt);
    EXPECT_EQ(Var(2.5).kind(), Var::kindDouble);
    EXPECT_EQ(Var(2.5f).kind(), Var::kindDouble);
    EXPECT_EQ(Var("text").kind(), Var::kindString);
    EXPECT_EQ(Var(std::string("text")).kind(), Var::kindString);
    EXPECT_EQ(Var(std::string_view("text")).kind(), Var::kindString);
    EXPECT_EQ(Var::array().kind(), Var::kindArray);
    EXPECT_EQ(Var::object().kind(), Var::kindObject);
    EXPECT_EQ(Var::fromBytes({1, 2}).kind(), Var::kindBytes);
}

// Beyond the 64-bit range toInt gives the most negative value; a clamp to a field's range must still give
// the limit on the number's side.
TEST(VarTest, ClampedIntegersTakeTheLimitOnTheNumbersSide)
{
    // Both limits are inclusive: a value beyond one of them becomes that limit itself.
    struct Case {
        Var value;
        std::int64_t low, high, expected;
    };
    // 1e19 exceeds the 64-bit maximum of about 9.2e18, so clamping the result of toInt would give
    // 10 instead of 10000. 4294967297 is 2^32 + 1 and would turn into 1 if it passed through 32
    // bits. Fractions are cut toward zero before the limits apply: 12.9 gives 12 and -0.9 gives 0.
    // Null and text without a number count as 0, which is then clamped, so "abc" in 3..9 gives 3.
    // NaN lies on neither side and takes the low limit.
    const Case cases[] = {
        {Var(1e19), 10, 10000, 10000},
        {Var(1e300), 0, 65535, 65535},
        {Var(-1e300), 0, 65535, 0},
        {Var(std::numeric_limits<double>::infinity()), 0, 5, 5},
        {Var(std::nan("")), 3, 5, 3},
        {Var(12.9), 0, 1000, 12},
        {Var(-0.9), -5, 5, 0},
        {Var(std::int64_t{2147483648}), 0, 1000, 1000},
        {Var(std::int64_t{4294967297}), 0, 2000000, 2000000},
        {Var(std::int64_t{-4294967297}), 0, 9, 0},
        {Var(true), 0, 9, 1},
        {Var("1e19"), 0, 9, 9},
        {Var(" 45000 "), 0, 2000000, 45000},
        {Var("99999999999999999999"), 0, 9, 9}, // toInt wraps this text
        {Var("-99999999999999999999"), 0, 9, 0},
        {Var("abc"), 3, 9, 3},
        {Var(), -2, 9, 0},
        {Var(9223372036854775807.0), kMinInt, std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
        {Var(-9223372036854775808.0), kMinInt, 0, kMinInt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pelorin::clampedInt(c.value, c.low, c.high), c.expected) << c.value.toString() << " in " << c.low << ".." << c.high;
}

TEST(VarTest, ReadsOnTheWrongKindGiveNullAndChangeNothing)
{
    // The array and the object are empty, so the same lookups also cover a key missing from a real
    // object.
    const Var values[] = {Var(), Var(5), Var("s"), Var::array(), Var::object()};
    for (const Var& v : values) {
        EXPECT_EQ(v.get("a").kind(), Var::kindNull);
        EXPECT_FALSE(v.has("a"));
    }
    Var object = Var::makeObject({{"a", 1}});
    EXPECT_EQ(object.at(0).kind(), Var::kindNull);
    EXPECT_EQ(object.size(), 1u);
    Var array = Var::array();
    array.append(1);
    // Index 1 is one past the end. Unlike operator[], at does not grow the array, so the size
    // stays 1.
    EXPECT_EQ(array.at(1).kind(), Var::kindNull);
    EXPECT_EQ(array.size(), 1u);
}

TEST(VarTest, SetMakesObjectsKeepsOrderAndReplacesInPlace)
{
    Var v;
    v.set("a", 1);
    ASSERT_EQ(v.kind(), Var::kindObject);
    // The second write to "a" finds the existing member and changes its value where it stands,
    // leaving a = 3 before b = 2.
    v.set("b", 2).set("a", 3);
    const auto& members = v.getObject()->members;
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].first, "a");
    EXPECT_EQ(members[0].second.toInt(), 3);
    EXPECT_EQ(members[1].first, "b");

    // Only null turns into an object on set; a number ignores the call and keeps its value.
    Var number(7);
    number.set("a", 1);
    EXPECT_EQ(number.kind(), Var::kindInt);
    EXPECT_EQ(number.toInt(), 7);
}

TEST(VarTest, MakeObjectWithRepeatedKeyKeepsFirstPositionAndLastValue)
{
    // The third pair overwrites the value of the first, so the result is k = 2 followed by x = 0.
    Var v = Var::makeObject({{"k", 1}, {"x", 0}, {"k", 2}});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v.getObject()->members[0].first, "k");
    EXPECT_EQ(v.get("k").toInt(), 2);
}

TEST(VarTest, AppendMakesArraysOnlyFromNull)
{
    Var v;
    v.append(5);
    ASSERT_EQ(v.kind(), Var::kindArray);
    EXPECT_EQ(v.size(), 1u);
    EXPECT_EQ(v.at(0).toInt(), 5);

    Var text("abc");
    text.append(5);
    EXPECT_EQ(text.kind(), Var::kindString);
    EXPECT_EQ(text.toString(), "abc");
}

TEST(VarTest, IndexGrowsArraysAndWritesThroughReference)
{
    Var v = Var::array();
    // Writing index 3 of an empty array makes four elements, with nulls in 0 to 2. The reference
    // is used before anything else can grow the array.
    Var& last = v[3];
    EXPECT_EQ(v.size(), 4u);
    last = "x";
    EXPECT_EQ(v.at(3).toString(), "x");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(v.at(i).kind(), Var::kindNull);

    Var fromNull;
    fromNull[0] = 1;
    EXPECT_EQ(fromNull.kind(), Var::kindArray);
    EXPECT_EQ(fromNull.at(0).toInt(), 1);
}

TEST(VarTest, IndexOnOtherKindsGivesAScratchValueThatForgetsWrites)
{
    Var text("abc");
    text[0] = 42;
    EXPECT_EQ(text.toString(), "abc");
    Var& scratch = text[1];
    EXPECT_EQ(scratch.kind(), Var::kindNull); // reset at every such call

    // An index that cannot be stored must not wrap around to a tiny array.
    Var array = Var::array();
    // The size needed would be this index plus one, which is 0 in size_t. The write has to be
    // dropped with the array left empty.
    array[std::numeric_limits<std::size_t>::max()] = 1;
    EXPECT_EQ(array.size(), 0u);
}

TEST(VarTest, ScratchValueIsPerThread)
{
    // Many threads writing through the scratch value at once: each sees only what it wrote.
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    // Each thread changes only its own element, so no lock is needed; the totals are read after
    // the joins.
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            Var text("not an array");
            for (int i = 0; i < kRounds; ++i) {
                // The previous round left an object in the scratch value, so finding null here
                // shows that the index call reset it.
                Var& scratch = text[0];
                if (scratch.kind() != Var::kindNull)
                    ++mismatches[t];
                // Thread and round together identify the write, so a value from another thread or
                // an earlier round would be noticed.
                scratch = Var::makeObject({{"thread", t}, {"round", i}});
                if (scratch.get("thread").toInt() != t || scratch.get("round").toInt() != i)
                    ++mismatches[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(VarTest, GetOrReturnsPresentNullNotFallback)
{
    // The fallback is for a missing key or a value that is not an object. A key that is present
    // with null counts as found.
    Var v = Var::makeObject({{"k", Var()}});
    EXPECT_EQ(v.getOr("k", 7).kind(), Var::kindNull);
    EXPECT_EQ(v.getOr("missing", 7).toInt(), 7);
    EXPECT_EQ(Var(3).getOr("k", 7).toInt(), 7);
}

TEST(VarTest, ContainersAreSharedTextsAreCopied)
{
    Var first = Var::array();
    Var second = first;
    second.append(1);
    EXPECT_EQ(first.size(), 1u);

    Var object = Var::object();
    Var alias = object;
    alias.set("a", 1);
    EXPECT_TRUE(object.has("a"));

    Var bytes = Var::fromBytes({1, 2, 3});
    Var bytesCopy = bytes;
    EXPECT_EQ(bytes.getBytes(), bytesCopy.getBytes());

    Var text("abc");
    Var textCopy = text;
    textCopy = "changed";
    EXPECT_EQ(text.toString(), "abc");
}

TEST(VarTest, MovedFromContainerKeepsKindButActsEmpty)
{
    Var array = Var::array();
    array.append(1);
    // The move takes the container away but leaves the kind, so the source is an array with
    // nothing behind it and getArray gives nullptr.
    Var taken = std::move(array);
    EXPECT_EQ(taken.size(), 1u);
    // NOLINTBEGIN(bugprone-use-after-move): the moved-from state is part of the contract
    EXPECT_EQ(array.kind(), Var::kindArray);
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.getArray(), nullptr);
    // A null Var would become a new array here. A moved-from one does not get a new container, so
    // append and indexing leave its size at 0.
    array.append(2);
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array[0].kind(), Var::kindNull);
    EXPECT_EQ(array.size(), 0u);
    EXPECT_FALSE(array.toBool());

    Var object = Var::object();
    Var takenObject = std::move(object);
    EXPECT_EQ(object.kind(), Var::kindObject);
    object.set("a", 1);
    EXPECT_FALSE(object.has("a"));
    EXPECT_EQ(object.size(), 0u);
    // NOLINTEND(bugprone-use-after-move)
}

// Freeing a large tree paces the allocator as containers go; containers still held elsewhere must stay
// whole, and moving must stay free of throws so that arrays of Vars grow by moving.
TEST(VarTest, LargeTreesFreeAroundTheContainersStillHeld)
{
    static_assert(std::is_nothrow_move_constructible_v<Var> && std::is_nothrow_move_assignable_v<Var>);
    std::vector<Var> kept;
    {
        Var root = Var::array();
        for (int i = 0; i < 5000; ++i) {
            Var item = Var::makeObject({{"id", i}, {"tags", Var::array()}, {"name", "a text too long to fit inline"}});
            // find gives access to the member inside the object, so the append changes the array
            // the tree will hold.
            item.getObject()->find("tags")->append(i);
            // The copy must be taken before the move below, which leaves item without its
            // container. Multiples of 97 under 5000 run from 0 to 4947, which makes 52 kept items.
            if (i % 97 == 0)
                kept.push_back(item);
            root.append(std::move(item));
        }
        // Item 4999 is not a multiple of 97, so its object goes with the tree while its tags array
        // alone lives on. This is the 53rd kept value.
        kept.push_back(root.at(4999).get("tags"));
    }
    ASSERT_EQ(kept.size(), 53u);
    // The last entry is a bare tags array rather than an item, so the loop stops before it and it
    // is checked separately.
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        EXPECT_EQ(kept[k].get("id").toInt(), static_cast<std::int64_t>(k * 97));
        EXPECT_EQ(kept[k].get("tags").at(0).toInt(), static_cast<std::int64_t>(k * 97));
        EXPECT_EQ(kept[k].get("name").toString(), "a text too long to fit inline");
    }
    EXPECT_EQ(kept.back().at(0).toInt(), 4999);
}

// Two trees freed on two threads at once, sharing their containers: each shared container must stay whole
// for the thread that still reads it and be freed once, by whichever thread lets it go last.
TEST(VarTest, TreesSharingContainersFreeOnTwoThreadsAtOnce)
{
    constexpr int kRounds = 300;
    constexpr int kShared = 64;
    for (int round = 0; round < kRounds; ++round) {
        // The optional lets each thread destroy its tree at a chosen moment with reset.
        std::optional<Var> trees[2] = {Var::array(), Var::array()};
        for (int i = 0; i < kShared; ++i) {
            // Both trees receive a copy of the same child, and the local handle ends with each
            // pass, so the trees are the only owners once the threads start.
            Var child = Var::makeObject({{"name", "a text too long to fit inline"}, {"values", Var::array()}});
            child.getObject()->find("values")->append(i);
            trees[0]->append(child);
            trees[1]->append(child);
        }
        std::atomic<int> ready{0};
        std::int64_t sums[2] = {0, 0};
        const auto readThenFree = [&](int side) {
            for (std::size_t i = 0; i < trees[side]->size(); ++i)
                sums[side] += trees[side]->at(i).get("values").at(0).toInt() +
                              static_cast<std::int64_t>(trees[side]->at(i).get("name").toString().size());
            ready.fetch_add(1);
            // Spinning makes both sides begin freeing at nearly the same moment, after both have
            // finished reading, so their releases of the same children overlap.
            while (ready.load() < 2) {
            }
            trees[side].reset();
        };
        std::thread other(readThenFree, 1);
        readThenFree(0);
        other.join();
        // The values 0 to 63 add up to 2016 and the 29-character name counts 64 times for 1856, so
        // each side must reach 3872.
        constexpr std::int64_t kExpected = kShared * (kShared - 1) / 2 + kShared * 29;
        ASSERT_EQ(sums[0], kExpected) << "round " << round;
        ASSERT_EQ(sums[1], kExpected) << "round " << round;
    }
}

// One value with the result expected from each conversion; asString is checked against both
// toString and toStdString.
struct ConversionCase {
    const char* name;
    Var value;
    bool asBool;
    std::int64_t asInt;
    double asDouble;
    const char* asString;
};

TEST(VarTest, ConversionsOfEveryKind)
{
    const double nan = std::nan("");
    Var emptyArray = Var::array();
    Var oneElement = Var::array();
    oneElement.append(0);
    // Text converts by its leading number, so "2.5kg" gives 2 and 2.5. As a bool, text is true for
    // words such as "TRUE" and "Yes" in any of the cases listed, or for a number other than zero.
    // Blanks before a number are skipped but blanks before a word are not: " -7 " is true and "
    // true" is false. An empty array is false while an empty object is true. Bytes become Base64
    // text, so abc reads as YWJj.
    const ConversionCase cases[] = {
        {"null", Var(), false, 0, 0.0, ""},
        {"true", Var(true), true, 1, 1.0, "true"},
        {"false", Var(false), false, 0, 0.0, "false"},
        {"int", Var(-42), true, -42, -42.0, "-42"},
        {"int zero", Var(0), false, 0, 0.0, "0"},
        {"int max", Var(std::numeric_limits<std::int64_t>::max()), true, std::numeric_limits<std::int64_t>::max(),
         9223372036854775807.0, "9223372036854775807"},
        {"double", Var(-2.7), true, -2, -2.7, "-2.7"},
        {"integral double", Var(3.0), true, 3, 3.0, "3"},
        {"huge double", Var(1e30), true, kMinInt, 1e30, "1e+30"},
        {"text 42", Var("42"), true, 42, 42.0, "42"},
        {"text with blanks", Var(" -7 "), true, -7, -7.0, " -7 "},
        {"text 3.9", Var("3.9"), true, 3, 3.9, "3.9"},
        {"text 1e3", Var("1e3"), true, 1000, 1000.0, "1e3"},
        {"text 2.5kg", Var("2.5kg"), true, 2, 2.5, "2.5kg"},
        {"letters", Var("abc"), false, 0, 0.0, "abc"},
        {"TRUE", Var("TRUE"), true, 0, 0.0, "TRUE"},
        {"Yes", Var("Yes"), true, 0, 0.0, "Yes"},
        {"text 2", Var("2"), true, 2, 2.0, "2"},
        {"no", Var("no"), false, 0, 0.0, "no"},
        {"text 0.0", Var("0.0"), false, 0, 0.0, "0.0"},
        {"empty text", Var(""), false, 0, 0.0, ""},
        {"blank then true", Var(" true"), false, 0, 0.0, " true"},
        {"empty array", emptyArray, false, 0, 0.0, ""},
        {"array", oneElement, true, 0, 0.0, ""},
        {"empty object", Var::object(), true, 0, 0.0, ""},
        {"bytes", Var::fromBytes({'a', 'b', 'c'}), true, 0, 0.0, "YWJj"},
        {"empty bytes", Var::fromBytes({}), false, 0, 0.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toBool(), c.asBool);
        EXPECT_EQ(c.value.toInt(), c.asInt);
        EXPECT_EQ(c.value.toDouble(), c.asDouble);
        EXPECT_EQ(c.value.toString(), c.asString);
        EXPECT_EQ(c.value.toStdString(), c.asString);
    }

    Var notANumber(nan);
    EXPECT_TRUE(notANumber.toBool());
    EXPECT_EQ(notANumber.toInt(), kMinInt);
    EXPECT_EQ(Var(-9223372036854775808.0).toInt(), kMinInt);
    // 2^63 is the first double past the range. The next line uses 2^63 - 1024, the largest double
    // below it, which must convert exactly.
    EXPECT_EQ(Var(9223372036854775808.0).toInt(), kMinInt);
    EXPECT_EQ(Var(9223372036854774784.0).toInt(), 9223372036854774784);
}

TEST(VarTest, EqualityRules)
{
    struct Case {
        const char* name;
        Var a, b;
        bool equal;
    };
    Var ab = Var::makeObject({{"a", 1}, {"b", 2}});
    Var ba = Var::makeObject({{"b", 2}, {"a", 1}});
    Var onetwo, twoone, withNan, alsoNan, shared = Var::array();
    onetwo.append(1);
    onetwo.append(2);
    twoone.append(2);
    twoone.append(1);
    withNan.append(std::nan(""));
    // Both names refer to one array. Equality must still compare the elements, since a shortcut
    // for identical containers would call the NaN inside equal to itself.
    alsoNan = withNan;
    shared.append(1);
    // 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992, so two integers
    // must be compared without going through double. An integer and a double may still be equal,
    // as 1 and 1.0 are. Bytes holding 'a' convert to the text "YQ==", yet the kinds differ and so
    // the values do too.
    const Case cases[] = {
        {"int and double", Var(1), Var(1.0), true},
        {"big ints exactly", Var(std::int64_t{9007199254740993}), Var(std::int64_t{9007199254740992}), false},
        {"null and null", Var(), Var(), true},
        {"null and false", Var(), Var(false), false},
        {"text and int", Var("1"), Var(1), false},
        {"texts", Var("abc"), Var("abc"), true},
        {"texts differ", Var("abc"), Var("abd"), false},
        {"object order ignored", ab, ba, true},
        {"object value differs", ab, Var::makeObject({{"a", 1}, {"b", 3}}), false},
        {"object sizes differ", ab, Var::makeObject({{"a", 1}}), false},
        {"array order matters", onetwo, twoone, false},
        {"nan", Var(std::nan("")), Var(std::nan("")), false},
        {"array holding nan, shared", withNan, alsoNan, false},
        {"shared array", shared, shared, true},
        {"bytes", Var::fromBytes({1, 2}), Var::fromBytes({1, 2}), true},
        {"bytes differ", Var::fromBytes({1, 2}), Var::fromBytes({1, 3}), false},
        {"bytes and text", Var::fromBytes({'a'}), Var("YQ=="), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Swapping the sides checks that the result does not depend on which operand's kind is
        // looked at first.
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

} // namespace
