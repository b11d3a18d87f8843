/*
 * Builds the fixed set of Huffman codebooks the encoder uses and writes them in the Vorbis header
 * format. Tables and formulas give each entry a weight, huffmanLengths turns weights into code
 * lengths, and assignCodewords turns lengths into codewords. buildCodebooks runs this for every
 * book and keeps the number addCodebook returns, which is the book's position in codebooks_.
 * Scalar books stand for their entry number, lattice books for a small vector of evenly spaced
 * integers.
 */
#include "pelorin/formats/ogg/VorbisEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <queue>
#include <utility>

namespace pelorin {

namespace {

// The books' weights are relative frequencies of the values the block coder sends, the largest 65535.
// Where only the shape matters, they fall off geometrically from the peak.

std::vector<double> masterWeights()
{
    // Entry c0 + 4 c1 + 16 c2: the subclasses of the three posts of a floor partition.
    const double bySubclass[4] = {1.0, 0.68, 0.40, 0.0047};
    std::vector<double> w(64);
    // The lowest two bits belong to the first post, the order in which VorbisFloor::decode takes
    // them off. Entry 21 is subclass 1 three times: 65535 * 0.68^3 rounds to 20606.
    for (int e = 0; e < 64; ++e)
        w[std::size_t(e)] = std::max(2.0, std::round(65535 * bySubclass[e & 3] * bySubclass[(e >> 2) & 3] * bySubclass[e >> 4]));
    const double first[8] = {65535, 44636, 26524, 307, 26629, 22716, 12489, 316};
    std::copy(std::begin(first), std::end(first), w.begin());
    w[63] = 2;
    return w;
}

// `count` values falling geometrically from `from` to `to`.
std::vector<double> falling(double from, double to, int count)
{
    std::vector<double> v(static_cast<std::size_t>(count));
    // A single value would divide 0 by 0, so it simply becomes `from`. Both ends must be above 0
    // for the ratio to make sense.
    for (int i = 0; i < count; ++i)
        v[std::size_t(i)] = std::round(from * std::pow(to / from, count == 1 ? 0.0 : double(i) / (count - 1)));
    return v;
}

std::vector<double> subclass3Weights()
{
    // Entries outside the four runs keep weight 1 rather than 0, so that each still gets a
    // codeword. Odd and even values fall off separately because odd ones lower a post and even
    // ones raise it, and the two are not equally frequent.
    std::vector<double> w(128, 1.0);
    const auto oddLow = falling(65535, 2493, 16);  // 33, 35 ... 63
    const auto oddHigh = falling(2271, 25, 14);    // 65 ... 91
    const auto evenLow = falling(21968, 60, 14);   // 32 ... 58
    const auto evenHigh = falling(49, 2, 16);      // 60 ... 90
    for (int i = 0; i < 16; ++i)
        w[std::size_t(33 + 2 * i)] = oddLow[std::size_t(i)];
    for (int i = 0; i < 14; ++i)
        w[std::size_t(65 + 2 * i)] = oddHigh[std::size_t(i)];
    for (int i = 0; i < 14; ++i)
        w[std::size_t(32 + 2 * i)] = evenLow[std::size_t(i)];
    for (int i = 0; i < 16; ++i)
        w[std::size_t(60 + 2 * i)] = evenHigh[std::size_t(i)];
    w[95] = 49;
    return w;
}

std::vector<double> classWeights()
{
    // Entry 8 a + b: the classes of two neighbouring partitions, which are mostly alike.
    const double diagonal[8] = {65535, 40000, 37000, 34080, 28570, 25473, 16000, 1};
    std::vector<double> w(64, 1.0);
    // Each step away from the diagonal costs a factor of 5: classes 3 and 5 give 34080 * 0.04,
    // rounded to 1363. Row 0 comes from its own table below, and row 7 stays at 1.
    for (int a = 1; a < 7; ++a)
        for (int b = 0; b < 8; ++b)
            w[std::size_t(8 * a + b)] = std::max(1.0, std::round(diagonal[a] * std::pow(0.2, std::abs(a - b))));
    const double firstRow[8] = {65535, 1776, 172, 57, 32, 13, 1, 1};
    std::copy(std::begin(firstRow), std::end(firstRow), w.begin());
    return w;
}

// A lattice book's weights by the distance (sum of step indices from the middle) of each vector from 0.
std::vector<double> latticeWeights(int dimensions, int values, double ratio, double smallest)
{
    int entries = 1;
    for (int d = 0; d < dimensions; ++d)
        entries *= values;
    std::vector<double> w(static_cast<std::size_t>(entries));
    for (int e = 0; e < entries; ++e) {
        int distance = 0;
        // An entry is a number in base `values` whose lowest digit is the first dimension. With 9
        // values, entry 42 has digits 6 and 4, two steps from the middle entry 40; at ratio 0.45
        // its weight is 13271.
        for (int d = 0, rest = e; d < dimensions; ++d, rest /= values)
            distance += std::abs(rest % values - values / 2);
        w[std::size_t(e)] = std::max(smallest, std::round(65535 * std::pow(ratio, distance)));
    }
    return w;
}

std::vector<double> refinementWeights()
{
    // The flattest book: the remainders of the cascades are spread almost evenly.
    auto w = latticeWeights(2, 9, std::pow(4281.0 / 65535, 1.0 / 8), 4281);
    return w;
}

std::vector<double> class4Weights()
{
    auto w = latticeWeights(2, 17, 0.72, 1);
    // The last entry is +8 in both dimensions, where the formula alone would give 342.
    w.back() = 49;
    return w;
}

std::vector<double> step81Weights()
{
    std::vector<double> w(81, 1.0);
    // Entry 40 is the zero vector; 39 and 41 are one step down and up in the first dimension, 31
    // and 49 in the second.
    const std::pair<int, double> set[] = {{21, 2},  {23, 5},     {29, 7},    {30, 173}, {31, 435}, {32, 189}, {33, 6},
                                          {38, 12}, {39, 1823},  {40, 65535}, {41, 1947}, {42, 14},  {47, 4},   {48, 154},
                                          {49, 390}, {50, 154}, {51, 5},     {57, 3},   {60, 2}};
    for (const auto& [entry, weight] : set)
        w[std::size_t(entry)] = weight;
    return w;
}

// A Vorbis float holding an integer exactly: the magnitude as mantissa, exponent field 788.
std::uint32_t packInteger(std::int32_t v)
{
    // The magnitude must stay below 2^21 or it would run into the exponent. -4 becomes 0xE2800004.
    return std::uint32_t(std::abs(v)) | 788u << 21 | (v < 0 ? 0x80000000u : 0u);
}

} // namespace

// Builds a Huffman tree and, while its longest code exceeds `limit`, rebuilds it with a growing
// constant added to all weights, which flattens it. The limit must leave room for n codes (n at
// most 2^limit), or the loop would never end. A single entry gets length 1.
std::vector<std::uint8_t> VorbisEncoder::Codebook::huffmanLengths(const std::vector<double>& weights, int limit)
{
    const std::size_t n = weights.size();
    std::vector<std::uint8_t> lengths(n, 1);
    if (n < 2)
        return lengths;
    std::vector<double> w(weights);
    for (auto& v : w)
        v = std::max(v, 1e-12);
    const double c = *std::max_element(w.begin(), w.end()) * 1e-6;
    for (double d = 0;; d = d == 0 ? c : 4 * d) {
        using Node = std::pair<double, std::size_t>;
        // Pairs compare by weight and then by index, so ties are settled the same way on every
        // run.
        std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
        std::vector<std::size_t> parent(2 * n - 1, 0);
        for (std::size_t i = 0; i < n; ++i)
            queue.emplace(w[i] + d, i);
        std::size_t next = n;
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            parent[a.second] = parent[b.second] = next;
            queue.emplace(a.first + b.first, next++);
        }
        // Parents are numbered after their children, so depths fill from the root down.
        std::vector<int> depth(2 * n - 1, 0);
        // Leaves are 0 to n - 1 and the root is 2n - 2, whose depth stays 0; the loop starts just
        // below it.
        for (std::size_t i = 2 * n - 2; i-- > 0;)
            depth[i] = depth[parent[i]] + 1;
        int longest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Capped so that a very deep tree can't wrap around in 8 bits; `longest` keeps the
            // true depth for the test.
            lengths[i] = std::uint8_t(std::min(depth[i], 255));
            longest = std::max(longest, depth[i]);
        }
        if (longest <= limit)
            return lengths;
    }
}

void VorbisEncoder::Codebook::assignCodewords()
{
    // Huffman lengths are never over-full.
    assignVorbisCodewords(lengths, codewords);
}

VorbisEncoder::Codebook VorbisEncoder::Codebook::scalar(int dimensions, const std::vector<double>& weights)
{
    Codebook book;
    book.dimensions = dimensions;
    book.entries = std::int32_t(weights.size());
    book.lookupType = 0;
    book.lengths = huffmanLengths(weights, 24);
    book.assignCodewords();
    return book;
}

// Dimension values are minimum + delta * index, and entries is exactly valuesPerDimension to the
// power of dimensions, from which a decoder works out the number of values again. Missing weights
// are filled with 1.
VorbisEncoder::Codebook VorbisEncoder::Codebook::lattice(int dimensions, int valuesPerDimension, int minimum, int delta,
                                                         std::vector<double> weights)
{
    Codebook book;
    book.dimensions = dimensions;
    book.lookupType = 1;
    book.valuesPerDimension = valuesPerDimension;
    book.minimum = minimum;
    book.delta = delta;
    int entries = 1;
    for (int d = 0; d < dimensions; ++d)
        entries *= valuesPerDimension;
    book.entries = entries;
    weights.resize(std::size_t(entries), 1.0);
    book.lengths = huffmanLengths(weights, 24);
    book.assignCodewords();
    return book;
}

void VorbisEncoder::Codebook::writeHeader(BitWriter& w) const
{
    // Field order and widths are fixed by the Vorbis format, starting with its codebook sync
    // pattern.
    w.write(0x564342, 24);
    w.write(std::uint32_t(dimensions), 16);
    w.write(std::uint32_t(entries), 24);
    // Neither ordered nor sparse: a length follows for every entry, so none may be 0. Each is
    // stored less one in 5 bits, which allows 1 to 32.
    w.write(0, 1);
    w.write(0, 1);
    for (const auto length : lengths)
        w.write(length - 1u, 5);
    w.write(std::uint32_t(lookupType), 4);
    if (lookupType != 1)
        return;
    w.write(packInteger(minimum), 32);
    w.write(packInteger(delta), 32);
    // Nine values are numbered 0 to 8 and take 4 bits each; seventeen take 5.
    const int valueBits = std::max(1, vorbisIlog(std::uint32_t(valuesPerDimension - 1)));
    w.write(std::uint32_t(valueBits - 1), 4);
    w.write(0, 1);
    // The multiplicands are plain indices, as minimum and delta already carry the scale.
    for (int v = 0; v < valuesPerDimension; ++v)
        w.write(std::uint32_t(v), valueBits);
}

int VorbisEncoder::addCodebook(Codebook book)
{
    codebooks_.push_back(std::move(book));
    return int(codebooks_.size()) - 1;
}

void VorbisEncoder::buildCodebooks()
{
    // Clearing first lets a second call start again at number 0.
    codebooks_.clear();
    floorMasterBook_ = addCodebook(Codebook::scalar(1, masterWeights()));
    // -1 stands for no book: posts of this subclass send nothing and decode as 0.
    floorSubclassBooks_[0] = -1;
    floorSubclassBooks_[1] = addCodebook(Codebook::scalar(1, {1, 1, 1, 65535, 64327, 40664, 46105, 25070}));
    std::vector<double> subclass2(8, 1.0);
    for (const double v : {65535, 33508, 48523, 24539, 35797, 18918, 27284, 15436, 19589, 13134, 14752, 12407,
                           9326,  10609, 4704,  9550,  3637,  7517,  2649,  5695,  1936,  4321,  1343,  3700})
        subclass2.push_back(v);
    floorSubclassBooks_[2] = addCodebook(Codebook::scalar(1, subclass2));
    floorSubclassBooks_[3] = addCodebook(Codebook::scalar(1, subclass3Weights()));
    residueClassBook_ = addCodebook(Codebook::scalar(2, classWeights()));
    residueBooks_[0] = -1;
    residueBooks_[1] = addCodebook(Codebook::lattice(4, 3, -1, 1, latticeWeights(4, 3, 0.12, 1)));
    residueBooks_[2] = addCodebook(Codebook::lattice(2, 5, -2, 1,
            {930, 3095, 1, 3099, 935, 2121, 10604, 1, 10604, 2135, 4215, 21036, 65535, 21071, 4248, 2267, 10955, 1,
             10947, 2288, 984, 1, 1, 1, 1006}));
    residueBooks_[3] = addCodebook(Codebook::lattice(2, 9, -4, 1, latticeWeights(2, 9, 0.45, 1)));
    residueBooks_[4] = addCodebook(Codebook::lattice(2, 17, -8, 1, class4Weights()));
    // From here the steps are 1, 9, 81 and 729, each book reaching four steps either way. Finer
    // books together cover half a coarser step (324 + 36 + 4 = 364), so the whole numbers up to
    // 3280 can be built without gaps: 1000 is 729 + 243 + 27 + 1.
    residueBooks_[5] = addCodebook(Codebook::lattice(2, 9, -4, 1, refinementWeights()));
    residueBooks_[6] = addCodebook(Codebook::lattice(2, 9, -36, 9, latticeWeights(2, 9, 0.35, 1)));
    residueBooks_[7] = addCodebook(Codebook::lattice(2, 9, -324, 81, step81Weights()));
    residueBooks_[8] = addCodebook(Codebook::lattice(2, 9, -2916, 729, std::vector<double>(81, 1.0)));
}

} // namespace pelorin
