/*
 * Encodes float samples into Vorbis packets with two block sizes. submit() buffers input,
 * detectTransients() marks sudden rises on a grid of segments, and encodeReadyBlocks() uses the
 * marks to choose sizes and calls encodeBlock() once enough input lies ahead. encodeBlock() goes
 * from window and transform through masking threshold, floor and quantising to coupling and bit
 * packing; nextPacket() hands out the results in order. The header methods describe the same
 * floors, residues and books that the packets use, so a change to one side must be made on the
 * other. finish() must follow the last submit() to release the final blocks.
 */
#include "pelorin/formats/ogg/VorbisEncoder.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/VorbisComments.h"
#include "pelorin/formats/ogg/VorbisImdct.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <numeric>
#include <utility>

namespace pelorin {

namespace {

// Settings of one quality step: the masking offset for the psychoacoustic model, the low-pass
// frequency, and the nominal rate of a two-channel stream.
struct QualityRow {
    double maskOffset;
    double lowpassHz;
    int kbps;
};

constexpr QualityRow qualityRows[11] = {
    {-10, 13000, 55},  {-7, 14500, 75},  {-4.5, 15500, 95}, {-2, 16000, 115}, {0.5, 17000, 135}, {3.5, 18000, 160},
    {6, 18500, 185},   {8.5, 19000, 210}, {11.5, 19500, 240}, {15, 20000, 280}, {19, 21000, 320},
};

// The two block sizes, and the floor posts between the ends of each: short blocks only follow transients,
// so they need fewer posts than the long ones.
constexpr int shortSize = 256;
// Both sizes are also written as exponents in the identification header, and their quarters, 64
// and 512, appear as numbers in encodeReadyBlocks(); all of these must change together.
constexpr int longSize = 2048;
// Post counts must be multiples of three, because the floor codes its posts in groups of three.
constexpr int shortPosts = 18;
constexpr int longPosts = 42;
// The largest magnitude the residue books can express: 4 × (729 + 81 + 9 + 1).
constexpr std::int32_t largestLine = 3280;
// Input is taken in chunks of this many frames, and buffers are trimmed once this much lies behind.
constexpr std::size_t submitChunk = 8192;
// Transients are marked on a grid of this many samples, a quarter of a short block.
constexpr int segment = 64;
// Samples past a block's centre that must be buffered before it is coded: the transient marks that decide
// the next block's size reach 1,536 samples ahead, and half a short window more.
constexpr std::int64_t lookAhead = 1664;

// Residue classes by the largest magnitude of a partition, and the passes of each.
int residueClass(std::int32_t largest)
{
    if (largest == 0)
        return 0;
    if (largest <= 2)
        return int(largest);
    if (largest <= 4)
        return 3;
    if (largest <= 8)
        return 4;
    // The limits of the cascades are four times the sum of their steps: 4 × (9 + 1) = 40 here and
    // 4 × (81 + 9 + 1) = 364 below.
    if (largest <= 40)
        return 5;
    if (largest <= 364)
        return 6;
    return 7;
}

// The books of each class by pass, as indices into the residue's book list.
constexpr int classPasses[8][4] = {
    {-1, -1, -1, -1}, {1, -1, -1, -1}, {2, -1, -1, -1}, {3, -1, -1, -1},
    {4, -1, -1, -1},  {6, 5, -1, -1},  {7, 6, 5, -1},  {8, 7, 6, 5},
};
// The step of each pass, coarsest first, matching classPasses place for place; 0 stands where a
// class has no pass.
constexpr int classSteps[8][4] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {9, 1, 0, 0}, {81, 9, 1, 0}, {729, 81, 9, 1},
};

// Rounds symmetrically around zero: 2.5 becomes 3 and -2.5 becomes -3, so a sign change does not
// alter the size of a value.
std::int32_t roundHalfAway(double v) { return std::int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

} // namespace

VorbisEncoder::VorbisEncoder(int channels, int sampleRate, int quality)
    : channels_(std::clamp(channels, 1, 8)), sampleRate_(sampleRate), quality_(std::clamp(quality, 0, 10))
{
    // The books come first, since initBlock() passes their numbers on to the floors and residues.
    buildCodebooks();
    initBlock(short_, shortSize, shortPosts);
    initBlock(long_, longSize, longPosts);
    slopes_[0] = vorbisWindowSlope(shortSize);
    slopes_[1] = vorbisWindowSlope(longSize);

    const auto c = std::size_t(channels_);
    input_.assign(c, {});
    lastSample_.assign(c, 0.0F);
    window_.assign(longSize, 0.0F);
    windowed_.assign(longSize, 0.0F);
    spectrum_.assign(c, std::vector<float>(longSize / 2));
    threshold_.assign(c, std::vector<float>(longSize / 2));
    target_.assign(longSize / 2, 0.0F);
    // Two more than the inner posts, for the posts at the two ends.
    amplitudes_.assign(c, std::vector<std::int32_t>(longPosts + 2));
    coded_.assign(c, std::vector<std::int32_t>(longPosts + 2));
    curve_.assign(c, std::vector<float>(longSize / 2));
    quantised_.assign(c, std::vector<std::int32_t>(longSize / 2));
    interleaved_.assign(c * longSize / 2, 0);
    nonZero_.assign(c, false);
}

void VorbisEncoder::initBlock(BlockSetup& block, int n, int postCount)
{
    const QualityRow& row = qualityRows[quality_];
    const int half = n / 2;
    block.n = n;
    block.mdct.init(n);
    const PsyParams params{row.maskOffset, -6.0 - quality_, 30, 45, 20, 7, 16, 20, 15, 27};
    block.psy.init(half, sampleRate_, params);
    block.floor.init(half, sampleRate_, postCount, floorMasterBook_, floorSubclassBooks_);
    // For quality 5 at 44,100 Hz a long block keeps ceil(18000 / 22050 × 1024) = 836 of its 1024
    // lines. At low sample rates the result is capped at the whole block, and at least one line
    // remains.
    int lowpass = int(std::ceil(row.lowpassHz / (sampleRate_ * 0.5) * half));
    lowpass = lowpass < 2 ? 1 : std::min(lowpass, half);
    block.lowpassBins = lowpass;
    block.residue.init(lowpass, channels_, half, residueClassBook_, residueBooks_);
}

// The table rates are for two channels, so they scale by half the channel count: quality 5 gives
// 160,000 for stereo and 80,000 for mono.
std::int32_t VorbisEncoder::nominalBitrate() const
{
    return std::int32_t(double(channels_) * (qualityRows[quality_].kbps * 1000.0) * 0.5);
}

// The length does not depend on the bit rate, which lets a caller replace the header in place once
// the real rate is known.
std::vector<std::uint8_t> VorbisEncoder::identificationHeader(std::int32_t bitrate) const
{
    // Reserved up front: the header's 30 bytes, and GCC's array-bound checks then see no regrowth.
    formats::ByteBuilder b;
    b.bytes.reserve(30);
    b.u8(1);
    b.text("vorbis");
    b.le32(0);
    b.u8(std::uint32_t(channels_));
    b.le32(std::uint32_t(sampleRate_));
    // Of the three rate fields, maximum, nominal and minimum, the outer two are left at 0, meaning
    // not set.
    b.le32(0);
    b.le32(std::uint32_t(bitrate));
    b.le32(0);
    // The block sizes as powers of two, the short one in the low half: 8 for 256 and 11 for 2048.
    b.u8(0xB8);
    b.u8(1);
    // A member of a local object is not moved implicitly on return, so without std::move the bytes
    // would be copied.
    return std::move(b.bytes);
}

std::vector<std::uint8_t> VorbisEncoder::commentHeader(const AudioMetadata& metadata, const std::string& vendor) const
{
    const auto comments = buildVorbisComments(metadata, vendor);
    formats::ByteBuilder b;
    // The extra 8 bytes are the packet type, the six letters and the closing framing byte.
    b.bytes.reserve(comments.size() + 8);
    b.u8(3);
    b.text("vorbis");
    b.append(comments);
    b.u8(1);
    return std::move(b.bytes);
}

// Writes the sections in the order the format fixes: books, time placeholder, floors, residues,
// mappings, modes. In the last four, number 0 belongs to short blocks and number 1 to long ones,
// and encodeBlock() relies on this. Counts are stored less one.
std::vector<std::uint8_t> VorbisEncoder::setupHeader() const
{
    BitWriter w;
    w.write(5, 8);
    w.text("vorbis");
    w.write(std::uint32_t(codebooks_.size() - 1), 8);
    for (const auto& book : codebooks_)
        book.writeHeader(w);
    w.write(0, 6);
    w.write(0, 16);
    w.write(1, 6);
    short_.floor.writeHeader(w);
    long_.floor.writeHeader(w);
    w.write(1, 6);
    short_.residue.writeHeader(w);
    long_.residue.writeHeader(w);
    w.write(1, 6);
    for (std::uint32_t i = 0; i < 2; ++i) {
        w.write(0, 16);
        w.write(0, 1);
        // Stereo gets one coupling step with channel 0 as magnitude and channel 1 as angle,
        // matching the order in which encodeBlock() stores the pair. With two channels a channel
        // number takes one bit. Other channel counts are coded without coupling.
        if (channels_ == 2) {
            w.write(1, 1);
            w.write(0, 8);
            w.write(0, 1);
            w.write(1, 1);
        } else {
            w.write(0, 1);
        }
        w.write(0, 2);
        w.write(0, 8);
        // The single submap uses the floor and the residue with the same number as the mapping.
        w.write(i, 8);
        w.write(i, 8);
    }
    w.write(1, 6);
    for (std::uint32_t i = 0; i < 2; ++i) {
        // The block flag equals the mode number, so the one-bit mode field of a packet is also its
        // block size.
        w.write(i, 1);
        w.write(0, 16);
        w.write(0, 16);
        w.write(i, 8);
    }
    w.write(1, 1);
    return w.take();
}

// ---- Floor ----

void VorbisEncoder::Floor::init(int lineCount, int sampleRate, int postCount, int master, const std::int32_t (&subclasses)[4])
{
    bins = lineCount;
    // The decoder takes two to this power as the position of the end post, which agrees with the
    // line counts 128 (7 bits) and 1024 (10 bits).
    rangeBits = int(std::floor(std::log2(double(lineCount))));
    masterBook = master;
    std::copy(std::begin(subclasses), std::end(subclasses), std::begin(subclassBooks));
    // Inner posts are spread up to 24 kHz at most: at 96 kHz that is the lower half of the lines,
    // at 48 kHz or less all of them.
    const double span = std::min(24000.0 / (sampleRate / 2.0), 1.0);
    const int k = postCount;
    std::vector<std::int32_t> x(std::size_t(k) + 1, 0);
    // Squaring the ratio crowds the posts towards low frequencies. Rounding would make some
    // coincide, so each lies at least one above the last: with 128 lines and 18 posts, the first
    // rounds to 0 and is moved to 1.
    for (int i = 1, previous = 0; i <= k; ++i) {
        const double ratio = double(i) / (k + 1);
        const double position = double(lineCount) * span * (ratio * ratio);
        x[std::size_t(i)] = std::max(previous + 1, std::int32_t(std::lround(position)));
        previous = x[std::size_t(i)];
    }
    // The pass above may push posts too far up, so this one works down from the top and leaves
    // room for those that follow. Positions end up distinct and below the end post; equal ones
    // would give codePosts() a zero distance to divide by.
    for (int i = k; i >= 1; --i) {
        x[std::size_t(i)] = std::min(x[std::size_t(i)], lineCount - (k - i + 1));
        if (i < k && x[std::size_t(i)] >= x[std::size_t(i) + 1])
            x[std::size_t(i)] = x[std::size_t(i) + 1] - 1;
    }
    posts.assign({0, lineCount});
    // Takes the middle post first, then the middles of both halves, and so on, so that a post is
    // predicted from neighbours on either side that are already coded. With 18 inner posts the
    // order starts with the 10th, the 5th and the 15th.
    std::deque<std::pair<int, int>> ranges{{0, k}};
    while (!ranges.empty()) {
        const auto [lo, hi] = ranges.front();
        ranges.pop_front();
        if (lo >= hi)
            continue;
        const int mid = (lo + hi) / 2;
        posts.push_back(x[std::size_t(mid) + 1]);
        ranges.emplace_back(lo, mid);
        ranges.emplace_back(mid + 1, hi);
    }
    // The decoder's own floor type works out the sorted order and the neighbours and later draws
    // the curve, so both sides agree. Its multiplier of 2 must match the one in writeHeader().
    decoderView = VorbisFloor{};
    decoderView.type = 1;
    decoderView.multiplier = 2;
    decoderView.xList = posts;
    decoderView.preparePosts();
    sortedOrder = decoderView.sortedOrder;
    lowNeighbour = decoderView.lowNeighbour;
    highNeighbour = decoderView.highNeighbour;
    fitLow.assign(posts.size(), 0);
    fitHigh.assign(posts.size(), 0);
    for (std::size_t s = 0; s < sortedOrder.size(); ++s) {
        const auto post = std::size_t(sortedOrder[s]);
        const int at = posts[post];
        const int previous = s == 0 ? 0 : posts[std::size_t(sortedOrder[s - 1])];
        const int next = s + 1 == sortedOrder.size() ? lineCount : posts[std::size_t(sortedOrder[s + 1])];
        // A post is fitted over the lines up to a quarter of the way to its neighbours. The clamp
        // is needed for the end post, which lies one past the last line.
        fitLow[post] = std::clamp(at - (at - previous) / 4, 0, lineCount - 1);
        fitHigh[post] = std::clamp(at + (next - at) / 4, 0, lineCount - 1);
    }
}

// Takes the lowest target in the span, so that near a post the floor leans towards finer
// quantising. Halving follows from the multiplier of 2: a smallest target of 151.3 gives amplitude
// 75, and results stay within 0 to 127.
void VorbisEncoder::Floor::fitPosts(const float* target, std::int32_t* amplitudes) const
{
    for (std::size_t p = 0; p < posts.size(); ++p) {
        if (fitLow[p] > fitHigh[p]) {
            amplitudes[p] = 127;
            continue;
        }
        float smallest = 1e9F;
        for (int k = fitLow[p]; k <= fitHigh[p]; ++k)
            smallest = std::min(smallest, target[k]);
        amplitudes[p] = std::clamp(std::int32_t(std::floor(smallest / 2)), 0, 127);
    }
}

void VorbisEncoder::Floor::codePosts(const std::int32_t* amplitudes, std::int32_t* coded, float* curve,
                                     VorbisChannelFloor& scratch) const
{
    constexpr int range = 128;
    std::int32_t finalValue[VorbisFloor::maxPosts];
    coded[0] = finalValue[0] = amplitudes[0];
    coded[1] = finalValue[1] = amplitudes[1];
    for (std::size_t i = 2; i < posts.size(); ++i) {
        const auto low = std::size_t(lowNeighbour[i]);
        const auto high = std::size_t(highNeighbour[i]);
        const int dy = finalValue[high] - finalValue[low];
        const int adx = posts[high] - posts[low];
        // The product is divided last and truncated, as in the decoder; any other rounding would
        // make the predictions drift apart.
        const int offset = std::abs(dy) * (posts[i] - posts[low]) / adx;
        const int predicted = dy < 0 ? finalValue[low] - offset : finalValue[low] + offset;
        const int diff = amplitudes[i] - predicted;
        // A post within one step of its prediction is sent as 0, the cheapest value. finalValue
        // must then take the prediction, because the decoder will use that for the posts that
        // depend on this one.
        if (diff >= -1 && diff <= 1) {
            coded[i] = 0;
            finalValue[i] = predicted;
            continue;
        }
        // Differences that fit on both sides are interleaved: with prediction 50, amplitude 53 is
        // coded as 6 and 47 as 5. Beyond the smaller side the sign is already known, so the code
        // counts on in one direction: amplitude 110 is coded as 110, and with prediction 90,
        // amplitude 20 is coded as 127 - 20 = 107.
        const int room = std::min(predicted, range - predicted);
        if (diff > 0)
            coded[i] = diff < room ? 2 * diff : amplitudes[i];
        else
            coded[i] = -diff <= room ? -2 * diff - 1 : 127 - amplitudes[i];
        finalValue[i] = amplitudes[i];
    }
    // Draw the curve exactly as a decoder will, from the coded values.
    scratch.used = true;
    scratch.y.assign(coded, coded + posts.size());
    // applyCurve() multiplies into its buffer, so starting from ones leaves the bare curve.
    std::fill(curve, curve + bins, 1.0F);
    decoderView.applyCurve(scratch, curve, bins);
}

void VorbisEncoder::Floor::writePacket(BitWriter& w, const std::int32_t* coded, const std::vector<Codebook>& books) const
{
    // This bit says that the channel has a floor; encodeBlock() writes a 0 in its place for a
    // silent channel. The two end posts follow in 7 bits each, enough for 0 to 127.
    w.write(1, 1);
    w.write(std::uint32_t(coded[0]), 7);
    w.write(std::uint32_t(coded[1]), 7);
    for (std::size_t p = 2; p < posts.size(); p += 3) {
        int subclass[3];
        int classValue = 0;
        for (int j = 0; j < 3; ++j) {
            const std::int32_t v = coded[p + std::size_t(j)];
            // The subclass tells which book carries the value, and 0 sends nothing more. Three
            // subclasses are packed into one class value, two bits each, first one lowest: coded
            // values 0, 5 and 40 have subclasses 0, 1 and 3 and give 0 + 4 + 48 = 52.
            subclass[j] = v == 0 ? 0 : v < 8 ? 1 : v < 32 ? 2 : 3;
            classValue += subclass[j] << (2 * j);
        }
        books[std::size_t(masterBook)].write(w, classValue);
        for (int j = 0; j < 3; ++j)
            if (subclass[j] != 0)
                books[std::size_t(subclassBooks[subclass[j]])].write(w, coded[p + std::size_t(j)]);
    }
}

void VorbisEncoder::Floor::writeHeader(BitWriter& w) const
{
    const std::size_t intermediate = posts.size() - 2;
    w.write(1, 16);
    w.write(std::uint32_t(intermediate / 3), 5);
    // The groups of three share one class, number 0, which is described just once below.
    for (std::size_t p = 0; p < intermediate / 3; ++p)
        w.write(0, 4);
    w.write(2, 3);
    w.write(2, 2);
    w.write(std::uint32_t(masterBook), 8);
    // Book numbers are stored one up, as 0 means that a subclass has no book.
    for (const int book : subclassBooks)
        w.write(std::uint32_t(book + 1), 8);
    w.write(1, 2);
    w.write(std::uint32_t(rangeBits), 4);
    // The first two posts are left out, since the decoder derives them from the range bits.
    for (std::size_t p = 2; p < posts.size(); ++p)
        w.write(std::uint32_t(posts[p]), rangeBits);
}

// ---- Residue ----

void VorbisEncoder::Residue::init(int lowpassBins, int channels, int lineCount, int classBookNumber,
                                  const std::int32_t (&bookNumbers)[9])
{
    // A partition must hold a whole number of frames of all channels and be a multiple of 4.
    // Channel counts of 1, 2, 4 and 8 use 32; three or six channels use 24, five use 20 and seven
    // use 28.
    const int step = std::lcm(4, channels);
    partitionSize = 32 % channels == 0 ? 32 : 32 / step * step;
    // Rounds up to whole partitions to cover the low-pass, then caps at the lines that exist. For
    // 836 lines in stereo, 1672 values become 53 partitions of 32, or 1696.
    const int wanted = (lowpassBins * channels + partitionSize - 1) / partitionSize * partitionSize;
    end = std::min(wanted, channels * lineCount) / partitionSize * partitionSize;
    classBook = classBookNumber;
    std::copy(std::begin(bookNumbers), std::end(bookNumbers), std::begin(books));
    partitionClasses.reserve(std::size_t(end / partitionSize) + 1);
}

void VorbisEncoder::Residue::writeHeader(BitWriter& w) const
{
    // Type 2 codes the channels as one interleaved vector, which is the layout encode() expects.
    w.write(2, 16);
    w.write(0, 24);
    w.write(std::uint32_t(end), 24);
    w.write(std::uint32_t(partitionSize - 1), 24);
    w.write(7, 6);
    w.write(std::uint32_t(classBook), 8);
    for (int c = 0; c < 8; ++c) {
        // One bit per pass that has a book. The low three bits come first and the rest follow
        // behind a flag: class 7 has cascade 15, written as 7, a set flag and 1.
        std::uint32_t cascade = 0;
        for (int pass = 0; pass < 4; ++pass)
            if (classPasses[c][pass] >= 0)
                cascade |= 1u << pass;
        w.write(cascade & 7, 3);
        w.write(cascade > 7 ? 1 : 0, 1);
        if (cascade > 7)
            w.write(cascade >> 3, 5);
    }
    // Only passes with a set cascade bit have a book number, in order of class and then pass.
    for (int c = 0; c < 8; ++c)
        for (int pass = 0; pass < 4; ++pass)
            if (classPasses[c][pass] >= 0)
                w.write(std::uint32_t(books[classPasses[c][pass]]), 8);
}

// Classifies the partitions by their largest magnitude, then sends them pass by pass, coarse
// values before fine ones. The classes have to be known before the first pass, since they decide
// which books are used.
void VorbisEncoder::Residue::encode(BitWriter& w, const std::int32_t* interleaved, const std::vector<Codebook>& codebooks)
{
    const int size = partitionSize;
    const int partitions = end / size;
    partitionClasses.resize(std::size_t(partitions));
    for (int p = 0; p < partitions; ++p) {
        std::int32_t largest = 0;
        for (int i = 0; i < size; ++i)
            largest = std::max(largest, std::abs(interleaved[p * size + i]));
        partitionClasses[std::size_t(p)] = residueClass(largest);
    }
    for (int pass = 0; pass < 4; ++pass)
        for (int p = 0; p < partitions; p += 2) {
            if (pass == 0) {
                // Classes travel in pairs in the first pass: 5 and 2 are sent as 8 × 5 + 2 = 42.
                // An odd last partition is paired with class 0.
                const int second = p + 1 < partitions ? partitionClasses[std::size_t(p) + 1] : 0;
                codebooks[std::size_t(classBook)].write(w, 8 * partitionClasses[std::size_t(p)] + second);
            }
            for (int q = p; q < p + 2 && q < partitions; ++q) {
                const int cls = partitionClasses[std::size_t(q)];
                const int bookIndex = classPasses[cls][pass];
                if (bookIndex < 0)
                    continue;
                // The value this pass sends: for the cascades, each step takes what the larger ones left.
                for (int i = 0; i < size; ++i) {
                    std::int32_t rest = interleaved[q * size + i];
                    std::int32_t sent = 0;
                    // The earlier passes are worked out again to find what is left for this one.
                    // In class 6, 200 is sent as 2 × 81 = 162, then 4 × 9 = 36, then 2.
                    for (int s = 0; s <= pass; ++s) {
                        const int step = classSteps[cls][s];
                        const std::int32_t t = step == 1 ? std::clamp(rest, -4, 4)
                                                         : std::clamp(roundHalfAway(double(rest) / step), -4, 4);
                        // Classes up to 4 send the value whole in their single pass; the clamp to
                        // 4 would cut the values up to 8 in class 4.
                        sent = (cls <= 4 && s == 0) ? rest : t * step;
                        rest -= sent;
                    }
                    scratch[i] = sent;
                }
                const Codebook& book = codebooks[std::size_t(books[bookIndex])];
                for (int i = 0; i < size; i += book.dimensions) {
                    int entry = 0;
                    int scale = 1;
                    for (int d = 0; d < book.dimensions; ++d) {
                        // Builds the entry from digits, the first dimension lowest, just as a
                        // decoder takes it apart. With minimum -4, delta 1 and 9 values per
                        // dimension, 2 and -1 give 6 + 3 × 9 = 33.
                        entry += (scratch[i + d] - book.minimum) / book.delta * scale;
                        scale *= book.valuesPerDimension;
                    }
                    book.write(w, entry);
                }
            }
        }
}

// ---- Block coding ----

void VorbisEncoder::couple(std::int32_t left, std::int32_t right, std::int32_t& magnitude, std::int32_t& angle)
{
    // Opposite signs make the angle |L| + |R|: past the books' range it would be sent saturated and one
    // channel would come back far off. Both shrink in proportion instead, so neither is lost.
    if ((left > 0 && right < 0) || (left < 0 && right > 0)) {
        const std::int32_t sum = std::abs(left) + std::abs(right);
        if (sum > largestLine) {
            // Truncating keeps the new sum within the limit, where rounding could pass it: 3000
            // and -1000 become 2460 and -820, together 3280.
            const double scale = double(largestLine) / sum;
            left = std::int32_t(std::trunc(left * scale));
            right = std::int32_t(std::trunc(right * scale));
        }
    }
    // The larger value in size is the magnitude, and the sign of the angle tells which channel
    // that was. 5 and 3 give magnitude 5 and angle 2, 3 and 5 give 5 and -2. On a tie the right
    // value is taken, so 4 and -4 give -4 and -8, which decodes back to the same pair.
    magnitude = std::abs(left) > std::abs(right) ? left : right;
    angle = magnitude > 0 ? left - right : right - left;
}

// Positions outside the buffer read as silence. The first block, centred on sample 0, and the last
// ones, which reach past the end, rely on this; trimmed samples also read as 0, so trimming must
// stay behind the next block.
float VorbisEncoder::inputAt(int channel, std::int64_t index) const
{
    if (index < bufferStart_ || index >= totalFrames_)
        return 0.0F;
    return input_[std::size_t(channel)][std::size_t(index - bufferStart_)];
}

void VorbisEncoder::quantise(int channel, const BlockSetup& block)
{
    const auto c = std::size_t(channel);
    const int half = block.n / 2;
    const float* x = spectrum_[c].data();
    const float* curve = curve_[c].data();
    std::int32_t* q = quantised_[c].data();
    bool any = false;
    for (int k = 0; k < half; ++k) {
        std::int32_t v = 0;
        if (k < block.lowpassBins) {
            const double ratio = double(x[k]) / curve[k];
            // A quotient that is not finite or is very large becomes 0, which keeps the conversion
            // to an integer defined.
            if (std::isfinite(ratio) && std::abs(ratio) < 1e9)
                v = std::clamp(roundHalfAway(ratio), -largestLine, largestLine);
        }
        q[k] = v;
        any = any || v != 0;
    }
    // Decides later whether the channel gets a floor in the packet or is marked silent.
    nonZero_[c] = any;
}

bool VorbisEncoder::raisePostsForCoupling(const BlockSetup& block)
{
    // A line whose two channels have opposite signs and together pass the books' range cannot be coupled
    // exactly: raise both floors around it (which shrinks the quantised values there) and quantise again.
    const int half = block.n / 2;
    const Floor& floor = block.floor;
    bool raised = false;
    for (int k = 0; k < half; ++k) {
        const std::int32_t l = quantised_[0][std::size_t(k)];
        const std::int32_t r = quantised_[1][std::size_t(k)];
        if ((l > 0) == (r > 0) || l == 0 || r == 0 || std::abs(l) + std::abs(r) <= largestLine)
            continue;
        // Values 3000 and -1000 exceed the range by 1.72 dB, which takes two post steps; one more
        // is added as a margin, so both posts rise by 3.
        const double excessDb = 20 * std::log10(double(std::abs(l) + std::abs(r)) / largestLine);
        // One post step is two steps of the 0.547 dB amplitude table.
        const auto steps = std::int32_t(std::ceil(excessDb / 1.094)) + 1;
        for (std::size_t s = 0; s + 1 < floor.sortedOrder.size(); ++s) {
            const auto lo = std::size_t(floor.sortedOrder[s]);
            const auto hi = std::size_t(floor.sortedOrder[s + 1]);
            if (floor.posts[lo] <= k && k < floor.posts[hi]) {
                // Both channels are raised at both ends of the span, and several such lines in one
                // span add up, with 127 as the limit. The amplitudes no longer match coded_ and
                // curve_ after this, so the caller must code and quantise again.
                for (int c = 0; c < 2; ++c)
                    for (const auto p : {lo, hi})
                        amplitudes_[std::size_t(c)][p] = std::min(127, amplitudes_[std::size_t(c)][p] + steps);
                raised = true;
                break;
            }
        }
    }
    return raised;
}

std::vector<std::uint8_t> VorbisEncoder::encodeBlock(std::int64_t centre, bool longBlock, bool previousLong, bool nextLong)
{
    BlockSetup& block = longBlock ? long_ : short_;
    const int n = block.n;
    const int half = n / 2;
    makeWindow(slopes_[0], slopes_[1], n, previousLong, nextLong, longBlock, window_.data());
    for (int c = 0; c < channels_; ++c) {
        const auto ch = std::size_t(c);
        const std::int64_t first = centre - half;
        for (int j = 0; j < n; ++j)
            windowed_[std::size_t(j)] = window_[std::size_t(j)] * inputAt(c, first + j);
        block.mdct.forward(windowed_.data(), spectrum_[ch].data());
        block.psy.computeThreshold(spectrum_[ch].data(), threshold_[ch].data());
        for (int k = 0; k < half; ++k) {
            // The second term holds the target to a fixed fraction of the line itself, so that a
            // floor at the target gives a quotient of at most about 2952, within largestLine. The
            // lower clamp keeps the logarithm finite in silence.
            const float amplitude = std::clamp(std::max(std::sqrt(8 * threshold_[ch][std::size_t(k)]),
                                                        std::abs(spectrum_[ch][std::size_t(k)]) * 0.00033875339F),
                                               1.1e-7F, 1.0F);
            // Converts the amplitude to a position on the floor's decibel scale: 1.0 is 255 and
            // the smallest, 1.1e-7, is about 0.5.
            target_[std::size_t(k)] = float(255 + 20 * std::log10(amplitude) / 0.5468749787419723);
        }
        // Lines above the low-pass are not coded, so they repeat the last useful target and do not
        // pull the posts near them up or down.
        for (int k = block.lowpassBins; k < half; ++k)
            target_[std::size_t(k)] = target_[std::size_t(block.lowpassBins - 1)];
        block.floor.fitPosts(target_.data(), amplitudes_[ch].data());
    }
    const std::size_t postCount = block.floor.posts.size();
    if (channels_ == 2)
        for (std::size_t p = 0; p < postCount; ++p) {
            auto& a = amplitudes_[0][p];
            auto& b = amplitudes_[1][p];
            // Posts that nearly agree are set to the lower of the two, 75 and 77 both to 75, so
            // that the channels share the curve there and neither floor rises.
            if (std::abs(a - b) <= 2)
                a = b = std::min(a, b);
        }
    // The test comes after quantising and stops at round 4 before raising again, so coded_, curve_
    // and quantised_ match the amplitudes on leaving. Whatever still exceeds the range then is
    // scaled down in couple().
    for (int round = 0;; ++round) {
        for (int c = 0; c < channels_; ++c) {
            const auto ch = std::size_t(c);
            block.floor.codePosts(amplitudes_[ch].data(), coded_[ch].data(), curve_[ch].data(), floorScratch_);
            quantise(c, block);
        }
        if (channels_ != 2 || round == 4 || !raisePostsForCoupling(block))
            break;
    }
    // nonZero_ keeps its values from before coupling, as the floor flags describe the channels
    // themselves. The decoder reads both residues as soon as one of the pair has a floor.
    if (channels_ == 2)
        for (int k = 0; k < half; ++k) {
            std::int32_t m = 0;
            std::int32_t a = 0;
            couple(quantised_[0][std::size_t(k)], quantised_[1][std::size_t(k)], m, a);
            quantised_[0][std::size_t(k)] = m;
            quantised_[1][std::size_t(k)] = a;
        }
    for (int k = 0; k < half; ++k)
        for (int c = 0; c < channels_; ++c)
            interleaved_[std::size_t(k) * std::size_t(channels_) + std::size_t(c)] = quantised_[std::size_t(c)][std::size_t(k)];

    writer_.clear();
    // A 0 bit marks an audio packet. The mode number follows in one bit, then for long blocks the
    // sizes of both neighbours, in the order the decoder reads them.
    writer_.write(0, 1);
    writer_.write(longBlock ? 1 : 0, 1);
    if (longBlock) {
        writer_.write(previousLong ? 1 : 0, 1);
        writer_.write(nextLong ? 1 : 0, 1);
    }
    bool any = false;
    for (int c = 0; c < channels_; ++c) {
        if (nonZero_[std::size_t(c)]) {
            block.floor.writePacket(writer_, coded_[std::size_t(c)].data(), codebooks_);
            any = true;
        } else {
            writer_.write(0, 1);
        }
    }
    // With no floor in any channel the decoder skips the residue, so nothing may be written for
    // it.
    if (any)
        block.residue.encode(writer_, interleaved_.data(), codebooks_);
    return writer_.take();
}

// ---- Streaming ----

void VorbisEncoder::submit(const float* const* channelData, std::size_t frames)
{
    if (frames == 0 || finishing_)
        return;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t chunk = std::min(submitChunk, frames - done);
        for (int c = 0; c < channels_; ++c) {
            auto& list = input_[std::size_t(c)];
            const float* in = channelData[c] + done;
            // One infinity or NaN would spread through the transform to the whole block, so such
            // samples become 0, and the rest are limited to 8 either way.
            for (std::size_t i = 0; i < chunk; ++i)
                list.push_back(std::isfinite(in[i]) ? std::clamp(in[i], -8.0F, 8.0F) : 0.0F);
        }
        totalFrames_ += std::int64_t(chunk);
        done += chunk;
        // Marks must be up to date before blocks are chosen, because a missing mark counts as no
        // transient.
        detectTransients();
        encodeReadyBlocks();
    }
}

void VorbisEncoder::finish()
{
    if (finishing_)
        return;
    // Set first, so that encodeReadyBlocks() stops waiting for input ahead and codes up to the
    // end; from here on submit() takes nothing more.
    finishing_ = true;
    detectTransients();
    encodeReadyBlocks();
}

bool VorbisEncoder::nextPacket(Packet& packet)
{
    if (packets_.empty())
        return false;
    packet = std::move(packets_.front());
    packets_.pop_front();
    return true;
}

// Measures each segment by the squared differences between neighbouring samples, which stresses
// sudden high-frequency content, and keeps the loudest channel. lastSample_ joins one segment to
// the next, so no false jump appears at the border. A tail shorter than a segment gets no mark.
void VorbisEncoder::detectTransients()
{
    while (nextSegment_ + segment <= totalFrames_) {
        double largest = 0;
        for (int c = 0; c < channels_; ++c) {
            float previous = lastSample_[std::size_t(c)];
            double sum = 0;
            for (int i = 0; i < segment; ++i) {
                const float v = inputAt(c, nextSegment_ + i);
                const double d = double(v) - previous;
                sum += d * d;
                previous = v;
            }
            lastSample_[std::size_t(c)] = previous;
            largest = std::max(largest, sum);
        }
        // Compared with the level before this segment is added to it. The level then jumps to a
        // new peak and otherwise falls by a tenth per segment, so a steady loud sound is marked at
        // its onset and not all the way through.
        marks_.push_back(largest > level_ * 8 + 6.4e-6 ? 1 : 0);
        level_ = std::max(level_ * 0.9, largest);
        nextSegment_ += segment;
    }
}

// Codes blocks until more input is needed or the stream has ended. The size of the next block must
// be settled before the present one is coded, because the window's right slope depends on it.
void VorbisEncoder::encodeReadyBlocks()
{
    auto markAt = [&](std::int64_t s) {
        const std::int64_t i = s - firstMark_;
        return i >= 0 && i < std::int64_t(marks_.size()) && marks_[std::size_t(i)] != 0;
    };
    for (;;) {
        if (finished_)
            return;
        if (!started_) {
            // A stream without any samples ends here without a packet.
            if (finishing_ && totalFrames_ == 0) {
                finished_ = true;
                return;
            }
            if (!finishing_ && totalFrames_ < lookAhead)
                return;
            started_ = true;
            nextCentre_ = 0;
            bool transient = false;
            // The first block looks at samples 64 to 511 and becomes short if a transient lies
            // there. Its missing predecessor is taken to be of the same size.
            for (std::int64_t s = 1; s <= 7; ++s)
                transient = transient || markAt(s);
            previousLong_ = currentLong_ = !transient;
        }
        if (!finishing_ && nextCentre_ + lookAhead > totalFrames_)
            return;
        const std::int64_t a = nextCentre_;
        // The border with the next block lies a quarter of this block past its centre, and the
        // next centre a quarter of the next block beyond that. From centre 0 a long block leads to
        // 1024 if another long one follows and to 576 if a short one does.
        const std::int64_t d = a + (currentLong_ ? 512 : 64);
        // Searches the segments that start from 64 samples past the centre up to 1024 past the
        // border, both rounded up to the grid. For a long block at centre 0 these are segments 1
        // to 23, samples 64 to 1535.
        const std::int64_t fromSegment = std::max(firstMark_, (std::max<std::int64_t>(a + 64, 64) + 63) / 64);
        const std::int64_t toSegment = (d + 1087) / 64;
        bool nextShort = false;
        for (std::int64_t s = fromSegment; s < toSegment && !nextShort; ++s)
            nextShort = markAt(s);
        const bool nextLong = !nextShort;
        const std::int64_t e = d + (nextLong ? 512 : 64);
        Packet packet;
        packet.bytes = encodeBlock(a, currentLong_, previousLong_, nextLong);
        // The granule is the number of frames complete after this packet, which is the block's
        // centre. The first packet yields none, and the last is cut to the true length: 1000
        // frames in long blocks give granules 0 and 1000.
        packet.granule = blocksDone_ == 0 ? 0 : std::min(totalFrames_, a);
        packets_.push_back(std::move(packet));
        // Output reaches as far as the centre of the newest block, so the first centre at or past
        // the end completes the stream.
        if (finishing_ && a >= totalFrames_) {
            finished_ = true;
            return;
        }
        previousLong_ = currentLong_;
        currentLong_ = nextLong;
        nextCentre_ = e;
        ++blocksDone_;
        // The next block reaches back at most half a long block from its centre, so keeping a
        // whole one is enough. Dropping waits until a full chunk lies behind, as erasing at the
        // front moves the rest of the buffer.
        const std::int64_t keep = e - longSize;
        if (keep - bufferStart_ >= std::int64_t(submitChunk)) {
            const auto drop = std::size_t(keep - bufferStart_);
            for (auto& list : input_)
                list.erase(list.begin(), list.begin() + std::ptrdiff_t(std::min(drop, list.size())));
            // Must move by exactly what was dropped, or inputAt() would read the wrong samples.
            bufferStart_ = keep;
        }
        // Marks are trimmed to the same point, counted in segments, and also in batches; at the
        // start of the stream `keep` is negative, hence the limit at 0.
        const std::int64_t markKeep = std::max<std::int64_t>(0, keep / 64);
        if (markKeep - firstMark_ >= 256) {
            const auto drop = std::size_t(markKeep - firstMark_);
            marks_.erase(marks_.begin(), marks_.begin() + std::ptrdiff_t(std::min(drop, marks_.size())));
            firstMark_ = markKeep;
        }
    }
}

} // namespace pelorin
