// Our JSON against an independent implementation: python3's json module reads what we write, and we
// read what it writes, and both sides describe the values they see in one canonical text that keeps
// ints apart from doubles and compares doubles bit for bit.

#include "pelorin/core/Json.h"

#include "pelorin/core/tests/ByteFiles.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using pelorin::JsonOptions;
using pelorin::Var;
using pelorin::testfiles::hexBytes;

namespace {

// The canonical description, written the same way by the python side below. Appended piece by piece:
// GCC 12 at -O3 reports a false -Wrestrict inside `"literal" + std::string`.
void appendCanonical(const Var& v, std::string& out)
{
    // Each kind gets its own leading letter, so the int 1 gives "i1" while the double 1.0 gives
    // "d3ff0000000000000" and the two can never compare equal. Any change to a letter or separator
    // here must be made in the Python canon function too, since the two outputs are compared as
    // plain text.
    switch (v.kind()) {
    case Var::kindNull: out += 'N'; return;
    case Var::kindBool: out += v.toBool() ? 'T' : 'F'; return;
    case Var::kindInt:
        out += 'i';
        out += std::to_string(v.toInt());
        return;
    case Var::kindDouble: {
        const auto bits = std::bit_cast<std::uint64_t>(v.toDouble());
        out += 'd';
        // Writes the 64 bits from the highest four down: i = 0 shifts by 60 and i = 15 by 0. That
        // is the byte order of Python's struct.pack(">d", v).hex(), with lowercase digits as well.
        // Going by bits also keeps -0.0 ("d8" and fourteen zeros) apart from 0.0.
        for (int i = 0; i < 16; ++i)
            out += "0123456789abcdef"[(bits >> (60 - 4 * i)) & 15];
        return;
    }
    case Var::kindString:
        out += 's';
        // Texts go out as hex, so quotes, commas or newlines inside them cannot be taken for
        // structure. A canonical form therefore stays on one line, which both Python tests rely on
        // when they split the output.
        out += hexBytes(v.toString());
        return;
    case Var::kindArray:
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i)
                out += ',';
            appendCanonical(v.at(i), out);
        }
        out += ']';
        return;
    case Var::kindObject: {
        out += '{';
        bool first = true;
        // Members are written in stored order, without sorting, so the comparison covers member
        // order too. Python's side lists its dict in insertion order, which matches the order in
        // the text.
        for (const auto& [key, value] : v.getObject()->members) {
            if (!first)
                out += ',';
            out += 's';
            out += hexBytes(key);
            out += ':';
            appendCanonical(value, out);
            first = false;
        }
        out += '}';
        return;
    }
    // The Python side has no "?" in its output, so a value of any other kind cannot match there by
    // accident.
    default: out += '?'; return;
    }
}

std::string canonical(const Var& v)
{
    std::string out;
    appendCanonical(v, out);
    return out;
}

// Has to come before either script below, because it holds their imports and the canon function.
// Python counts True and False as ints, so the bool checks must stand ahead of the int check;
// otherwise true would come out as "iTrue" instead of "T".
constexpr const char* kPythonCanonical = R"PY(
import json, struct, sys, random

def canon(v):
    if v is None: return "N"
    if v is True: return "T"
    if v is False: return "F"
    if isinstance(v, int): return "i" + str(v)
    if isinstance(v, float): return "d" + struct.pack(">d", v).hex()
    if isinstance(v, str): return "s" + v.encode("utf-8").hex()
    if isinstance(v, list): return "[" + ",".join(canon(x) for x in v) + "]"
    if isinstance(v, dict): return "{" + ",".join(canon(k) + ":" + canon(x) for k, x in v.items()) + "}"
    raise TypeError(type(v))
)PY";

// Reads length-prefixed documents from standard input and prints the canonical form of each.
constexpr const char* kPythonReader = R"PY(
data = sys.stdin.buffer.read()
pos = 0
while pos < len(data):
    nl = data.index(b"\n", pos)
    n = int(data[pos:nl])
    doc = data[nl + 1:nl + 1 + n]
    pos = nl + 1 + n
    print(canon(json.loads(doc.decode("utf-8"))))
)PY";

// Writes random values with json.dumps (both ensure_ascii settings), each followed by its canonical form.
constexpr const char* kPythonWriter = R"PY(
rng = random.Random(int(sys.argv[1]))
def rstring():
    pool = ["a", "Z", " ", "\"", "\\", "/", "\x00", "\x01", "\x1f", "\x7f", "\n", "\t", "\u00e9", "\u0130",
            "\u20ac", "\uffff", "\U0001f600", "\U0010ffff", "\u0800"]
    return "".join(rng.choice(pool) for _ in range(rng.randint(0, 12)))
def rdouble():
    kind = rng.randint(0, 6)
    if kind == 0: return struct.unpack(">d", rng.getrandbits(64).to_bytes(8, "big"))[0]
    if kind == 1: return rng.uniform(-1e6, 1e6)
    if kind == 2: return float(rng.randint(-2**53, 2**53))
    if kind == 3: return rng.choice([0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308])
    if kind == 4: return struct.unpack(">d", (rng.getrandbits(52)).to_bytes(8, "big"))[0]  # subnormal
    if kind == 5: return rng.random() * 10 ** rng.randint(-320, 300)
    return 0.1 * rng.randint(-100, 100)
def rvalue(depth):
    k = rng.randint(0, 8 if depth < 4 else 5)
    if k == 0: return None
    if k == 1: return rng.random() < 0.5
    if k == 2: return rng.choice([0, -1, 2**63 - 1, -2**63, rng.randint(-2**63, 2**63 - 1)])
    if k == 3 or k == 4:
        d = rdouble()
        while d != d or d in (float("inf"), float("-inf")): d = rdouble()
        return d
    if k == 5: return rstring()
    if k in (6, 7): return [rvalue(depth + 1) for _ in range(rng.randint(0, 5))]
    return {rstring(): rvalue(depth + 1) for _ in range(rng.randint(0, 5))}
for i in range(int(sys.argv[2])):
    v = rvalue(0)
    for text in (json.dumps(v, ensure_ascii=True), json.dumps(v, ensure_ascii=False, indent=2)):
        b = text.encode("utf-8")
        sys.stdout.buffer.write(str(len(b)).encode() + b"\n" + b + b"\n" + canon(v).encode() + b"\n")
)PY";

// Random trees of every kind the writer meets: nested containers, ints at the 64-bit limits, doubles of
// every class, and valid UTF-8 texts full of escapes.
class TreeMaker {
public:
    // The seed fixes the engine's number sequence, so a failing tree comes back on the next run.
    // The standard leaves the distributions' algorithms open, so another standard library may
    // build different trees from the same seed.
    explicit TreeMaker(std::uint64_t seed) : rng_(seed) {}

    Var value(int depth)
    {
        // From depth 5 on only the scalar cases 0 to 5 can be drawn, which ends the recursion:
        // containers stand at depths 0 to 4. Doubles and arrays own two numbers each, so above
        // that depth they come up twice as often as the other kinds.
        switch (pick(0, depth < 5 ? 8 : 5)) {
        case 0: return Var();
        case 1: return Var(pick(0, 1) == 1);
        case 2: return Var(integer());
        case 3:
        case 4: return Var(finiteDouble());
        case 5: return Var(text());
        case 6:
        case 7: {
            Var a = Var::array();
            for (int i = pick(0, 5); i > 0; --i)
                a.append(value(depth + 1));
            return a;
        }
        default: {
            Var o = Var::object();
            // Each key is drawn independently, so an object may be given the same key twice, most
            // easily the empty text. The final member count can then be lower than the number
            // drawn.
            for (int i = pick(0, 5); i > 0; --i)
                o.set(text(), value(depth + 1));
            return o;
        }
        }
    }

private:
    // Both ends are included, so an index into a table needs its size minus one as the upper end.
    // The literal ends used below (5, 9 and 19) must follow when an entry is added to or taken
    // from a table.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::int64_t integer()
    {
        // The last entry is 2^53 + 1, the smallest positive integer a double cannot hold. If
        // reading or writing passed through a double, it would come back as 9007199254740992.
        constexpr std::int64_t kLimits[] = {0, -1, 1, std::numeric_limits<std::int64_t>::max(),
                                            std::numeric_limits<std::int64_t>::min(), 9007199254740993};
        if (pick(0, 1) == 0)
            return kLimits[pick(0, 5)];
        // Uses all 64 bits of the draw, so about half of these values are negative.
        return static_cast<std::int64_t>(rng_());
    }

    double finiteDouble()
    {
        // Draws again until the value is finite, because JSON has no form for infinities and NaN.
        // Only the cases built from raw bits can produce those, when all eleven exponent bits are
        // set, about once in 2048 draws.
        while (true) {
            double d = 0;
            switch (pick(0, 5)) {
            case 0: d = std::bit_cast<double>(rng_()); break;
            // Keeping only the low 52 bits leaves sign and exponent at zero, which gives a
            // subnormal or, if all are zero, 0.0.
            case 1: d = std::bit_cast<double>(rng_() & ((std::uint64_t{1} << 52) - 1)); break; // subnormal
            // The shift leaves 53 bits, at most 2^53 - 1, so the conversion to double is exact and
            // the value has no fraction.
            case 2: d = static_cast<double>(static_cast<std::int64_t>(rng_() >> 11)); break;  // integral
            case 3: {
                constexpr double kSpecial[] = {0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                                               -1.0, 0.1, 1e21, 1e-7, 100000.0};
                d = kSpecial[pick(0, 9)];
                break;
            }
            case 4: d = std::uniform_real_distribution<double>(-1e3, 1e3)(rng_); break;
            // The shift clears the sign bit and the minus sets it, so this case yields negative
            // values, -0.0 among them.
            default: d = -std::bit_cast<double>(rng_() >> 1); break;
            }
            if (std::isfinite(d))
                return d;
        }
    }

    std::string text()
    {
        // Each piece is a whole UTF-8 sequence, so pieces joined in any order stay valid UTF-8.
        // Python decodes the documents strictly and would stop at a broken sequence.
        static const char* const kPieces[] = {"a", "Z", " ", "\"", "\\", "/", "\b", "\x01", "\x1f", "\x7f",
                                              "\n", "\r", "\t", "\xC3\xA9", "\xC4\xB0", "\xE2\x82\xAC",
                                              "\xEF\xBF\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\xE0\xA0\x80"};
        std::string out;
        for (int i = pick(0, 12); i > 0; --i)
            out += kPieces[pick(0, 19)];
        // A NUL cannot be one of the pieces, since appending a C string stops at the NUL and would
        // add nothing. It is added here with an explicit length, in about one text out of eleven.
        if (pick(0, 10) == 0)
            out += std::string(1, '\0');
        return out;
    }

    std::mt19937_64 rng_;
};

bool pythonAvailable() { return lirvo::testing::programAvailable(lirvo::testing::python3()); }

TEST(JsonInteropTest, PythonReadsWhatWeWrite)
{
    if (!pythonAvailable())
        GTEST_SKIP() << "python3 not found";
    constexpr int kTrees = 400;
    TreeMaker maker(20261221);
    JsonOptions prettyOptions;
    prettyOptions.pretty = true;
    JsonOptions asciiOptions;
    asciiOptions.asciiOnly = true;

    std::string input;
    std::vector<std::string> expected;
    for (int i = 0; i < kTrees; ++i) {
        const Var tree = maker.value(0);
        for (const JsonOptions& options : {JsonOptions{}, prettyOptions, asciiOptions}) {
            const std::string text = pelorin::toJson(tree, options);
            // The size in bytes goes ahead of each document because pretty output contains
            // newlines itself and could not be split by lines. The value true, for example, is
            // sent as "4", a newline and "true", and the next length follows at once.
            input += std::to_string(text.size()) + "\n" + text;
            // Pushed once for each text, not once for each tree, so that expected[i] lines up with
            // the i-th printed line.
            expected.push_back(canonical(tree));
        }
    }
    // One Python process reads all 1200 documents, 400 trees in three forms, instead of one
    // process for each.
    const auto result = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c", std::string(kPythonCanonical) + kPythonReader}, input);
    // If json.loads rejects a document, the script ends with an exception and a non-zero exit
    // code, and the traceback in err tells why.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = lirvo::testing::splitLines(result.out);
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "document " << i;
}

TEST(JsonInteropTest, WeReadWhatPythonWrites)
{
    if (!pythonAvailable())
        GTEST_SKIP() << "python3 not found";
    constexpr int kValues = 400;
    // With -c, Python puts the extra arguments at sys.argv[1] onwards: the seed 17, then the
    // number of values.
    const auto result = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c", std::string(kPythonCanonical) + kPythonWriter, "17", std::to_string(kValues)});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string& out = result.out;
    std::size_t pos = 0;
    int documents = 0;
    // Each record is a length, a newline, the document, a newline, the canonical form and a
    // newline. For the record "4", "null", "N", starting at pos 0: nl is 1, the document covers 2
    // to 5, canonStart is 7, canonEnd is 8 and the next record starts at 9.
    while (pos < out.size()) {
        const std::size_t nl = out.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        const std::size_t length = std::stoul(out.substr(pos, nl - pos));
        // A view into the process output, not a copy, with no terminator of its own: the reader
        // has to stop at the given length, or it would run into the canonical form behind it.
        const std::string_view doc(out.data() + nl + 1, length);
        const std::size_t canonStart = nl + 1 + length + 1;
        const std::size_t canonEnd = out.find('\n', canonStart);
        ASSERT_NE(canonEnd, std::string::npos);
        const std::string expected = out.substr(canonStart, canonEnd - canonStart);
        pos = canonEnd + 1;

        const auto parsed = pelorin::parseJson(doc);
        ASSERT_TRUE(parsed.ok) << parsed.error << "\n" << doc;
        ASSERT_EQ(canonical(parsed.value), expected) << doc;
        ++documents;
    }
    // Each value arrives twice, once compact with ASCII escapes and once indented with raw UTF-8.
    // The count also makes the test fail when the output is empty and the loop never runs.
    EXPECT_EQ(documents, 2 * kValues);
}

TEST(JsonInteropTest, OurOwnRoundTripIsExact)
{
    TreeMaker maker(7);
    JsonOptions prettyOptions;
    prettyOptions.pretty = true;
    for (int i = 0; i < 2000; ++i) {
        const Var tree = maker.value(0);
        for (const JsonOptions& options : {JsonOptions{}, prettyOptions}) {
            // The written text is a temporary that is gone after this statement, so the parsed
            // value must not depend on it when it is compared below.
            const auto parsed = pelorin::parseJson(pelorin::toJson(tree, options));
            ASSERT_TRUE(parsed.ok) << parsed.error;
            ASSERT_EQ(canonical(parsed.value), canonical(tree));
        }
    }
}

} // namespace
