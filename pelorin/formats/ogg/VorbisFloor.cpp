/*
 * Reads Vorbis floors, the coarse spectral envelopes of a stream, and multiplies them into a
 * spectrum. parse takes the setup from the header and must succeed before anything else; for type
 * 1 it ends in preparePosts, which works out the order and neighbours of the posts. decode then
 * reads one channel's values from a packet into a VorbisChannelFloor, and applyCurve turns these
 * into a gain for each line. Type 0 describes the curve by filter coefficients, type 1 by posts
 * joined with straight lines. The floor itself isn't changed by decode or applyCurve, so one
 * serves many channels.
 */
#include "pelorin/formats/ogg/VorbisFloor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace pelorin {

namespace {

// Number of post heights for multipliers 1 to 4. The highest one times its multiplier still fits
// the 256 gains of inverseDb: 85 * 3 = 255, 63 * 4 = 252.
constexpr int rangeByMultiplier[4] = {256, 128, 86, 64};

// Linear gains, each about 6.5% above the one before, ending at exactly 1.
constexpr float inverseDb[256] = {
    1.0649863e-07F, 1.1341951e-07F, 1.2079015e-07F, 1.2863978e-07F, 1.3699951e-07F, 1.4590251e-07F, 1.5538408e-07F, 1.6548181e-07F,
    1.7623575e-07F, 1.8768855e-07F, 1.9988561e-07F, 2.1287530e-07F, 2.2670913e-07F, 2.4144197e-07F, 2.5713223e-07F, 2.7384213e-07F,
    2.9163793e-07F, 3.1059021e-07F, 3.3077411e-07F, 3.5226968e-07F, 3.7516214e-07F, 3.9954229e-07F, 4.2550680e-07F, 4.5315863e-07F,
    4.8260743e-07F, 5.1396998e-07F, 5.4737065e-07F, 5.8294187e-07F, 6.2082472e-07F, 6.6116941e-07F, 7.0413592e-07F, 7.4989464e-07F,
    7.9862701e-07F, 8.5052630e-07F, 9.0579828e-07F, 9.6466216e-07F, 1.0273513e-06F, 1.0941144e-06F, 1.1652161e-06F, 1.2409384e-06F,
    1.3215816e-06F, 1.4074654e-06F, 1.4989305e-06F, 1.5963394e-06F, 1.7000785e-06F, 1.8105592e-06F, 1.9282195e-06F, 2.0535261e-06F,
    2.1869758e-06F, 2.3290978e-06F, 2.4804557e-06F, 2.6416497e-06F, 2.8133190e-06F, 2.9961443e-06F, 3.1908506e-06F, 3.3982101e-06F,
    3.6190449e-06F, 3.8542308e-06F, 4.1047004e-06F, 4.3714470e-06F, 4.6555282e-06F, 4.9580707e-06F, 5.2802740e-06F, 5.6234160e-06F,
    5.9888572e-06F, 6.3780469e-06F, 6.7925283e-06F, 7.2339451e-06F, 7.7040476e-06F, 8.2047000e-06F, 8.7378876e-06F, 9.3057248e-06F,
    9.9104632e-06F, 1.0554501e-05F, 1.1240392e-05F, 1.1970856e-05F, 1.2748789e-05F, 1.3577278e-05F, 1.4459606e-05F, 1.5399272e-05F,
    1.6400004e-05F, 1.7465768e-05F, 1.8600792e-05F, 1.9809576e-05F, 2.1096914e-05F, 2.2467911e-05F, 2.3928002e-05F, 2.5482978e-05F,
    2.7139006e-05F, 2.8902651e-05F, 3.0780908e-05F, 3.2781225e-05F, 3.4911534e-05F, 3.7180282e-05F, 3.9596466e-05F, 4.2169667e-05F,
    4.4910090e-05F, 4.7828601e-05F, 5.0936773e-05F, 5.4246931e-05F, 5.7772202e-05F, 6.1526565e-05F, 6.5524908e-05F, 6.9783085e-05F,
    7.4317983e-05F, 7.9147585e-05F, 8.4291040e-05F, 8.9768747e-05F, 9.5602426e-05F, 0.00010181521F, 0.00010843174F, 0.00011547824F,
    0.00012298267F, 0.00013097477F, 0.00013948625F, 0.00014855085F, 0.00015820453F, 0.00016848555F, 0.00017943469F, 0.00019109536F,
    0.00020351382F, 0.00021673929F, 0.00023082423F, 0.00024582449F, 0.00026179955F, 0.00027881276F, 0.00029693158F, 0.00031622787F,
    0.00033677814F, 0.00035866388F, 0.00038197188F, 0.00040679456F, 0.00043323036F, 0.00046138411F, 0.00049136745F, 0.00052329927F,
    0.00055730621F, 0.00059352311F, 0.00063209358F, 0.00067317058F, 0.00071691700F, 0.00076350630F, 0.00081312324F, 0.00086596457F,
    0.00092223983F, 0.00098217216F, 0.0010459992F, 0.0011139742F, 0.0011863665F, 0.0012634633F, 0.0013455702F, 0.0014330129F,
    0.0015261382F, 0.0016253153F, 0.0017309374F, 0.0018434235F, 0.0019632195F, 0.0020908006F, 0.0022266726F, 0.0023713743F,
    0.0025254795F, 0.0026895994F, 0.0028643847F, 0.0030505286F, 0.0032487691F, 0.0034598925F, 0.0036847358F, 0.0039241906F,
    0.0041792066F, 0.0044507950F, 0.0047400328F, 0.0050480668F, 0.0053761186F, 0.0057254891F, 0.0060975636F, 0.0064938176F,
    0.0069158225F, 0.0073652516F, 0.0078438871F, 0.0083536271F, 0.0088964928F, 0.009474637F, 0.010090352F, 0.010746080F,
    0.011444421F, 0.012188144F, 0.012980198F, 0.013823725F, 0.014722068F, 0.015678791F, 0.016697687F, 0.017782797F,
    0.018938423F, 0.020169149F, 0.021479854F, 0.022875735F, 0.024362330F, 0.025945531F, 0.027631618F, 0.029427276F,
    0.031339626F, 0.033376252F, 0.035545228F, 0.037855157F, 0.040315199F, 0.042935108F, 0.045725273F, 0.048696758F,
    0.051861348F, 0.055231591F, 0.058820850F, 0.062643361F, 0.066714279F, 0.071049749F, 0.075666962F, 0.080584227F,
    0.085821044F, 0.091398179F, 0.097337747F, 0.10366330F, 0.11039993F, 0.11757434F, 0.12521498F, 0.13335215F,
    0.14201813F, 0.15124727F, 0.16107617F, 0.17154380F, 0.18269168F, 0.19456402F, 0.20720788F, 0.22067342F,
    0.23501402F, 0.25028656F, 0.26655159F, 0.28387361F, 0.30232132F, 0.32196786F, 0.34289114F, 0.36517414F,
    0.38890521F, 0.41417847F, 0.44109412F, 0.46975890F, 0.50028648F, 0.53279791F, 0.56742212F, 0.60429640F,
    0.64356699F, 0.68538959F, 0.72993007F, 0.77736504F, 0.82788260F, 0.88168307F, 0.9389798F, 1.0F,
};

// In 64 bits: a damaged packet can carry post values far outside the floor's range.
int renderPoint(int x0, int y0, int x1, int y1, int x)
{
    const std::int64_t dy = std::int64_t(y1) - y0;
    const std::int64_t adx = std::int64_t(x1) - x0;
    const std::int64_t err = (dy < 0 ? -dy : dy) * (std::int64_t(x) - x0);
    // Dividing the absolute value rounds towards y0 on rising and falling lines alike, as the
    // format requires. From (0, 10) to (8, 5), x = 3 gives 15 / 8 = 1 and so 9.
    const std::int64_t off = adx == 0 ? 0 : err / adx;
    // The result is fed back in as an end point for later posts, so it is kept small here.
    return int(std::clamp<std::int64_t>(dy < 0 ? y0 - off : y0 + off, -(1 << 20), 1 << 20));
}

// The Bark formula the Vorbis format prescribes for floor 0. It differs from the encoder's psyBark
// and can't be swapped for it, or the curve would land on other lines.
double bark(double f) { return 13.1 * std::atan(0.00074 * f) + 2.24 * std::atan(1.85e-8 * f * f) + 0.0001 * f; }

} // namespace

// Returns false for any setup that decode or applyCurve couldn't work with. Book numbers are
// checked here, once, because decode uses them as indices without looking again.
bool VorbisFloor::parse(VorbisBitReader& reader, int codebookCount)
{
    type = std::int32_t(reader.read(16));
    if (type == 0) {
        order = std::int32_t(reader.read(8));
        rate = std::int32_t(reader.read(16));
        barkMapSize = std::int32_t(reader.read(16));
        amplitudeBits = std::int32_t(reader.read(6));
        amplitudeOffset = std::int32_t(reader.read(8));
        books.resize(reader.read(4) + 1);
        for (auto& b : books) {
            b = std::int32_t(reader.read(8));
            if (b >= codebookCount)
                return false;
        }
        return !reader.overrun && order > 0 && barkMapSize > 0;
    }
    if (type != 1)
        return false;
    partitionClasses.resize(reader.read(5));
    // Stays -1 without partitions, so that no class is read. Otherwise the stream describes all
    // classes up to the highest, including ones no partition uses.
    int highest = -1;
    for (auto& c : partitionClasses) {
        c = std::int32_t(reader.read(4));
        highest = std::max(highest, int(c));
    }
    for (int c = 0; c <= highest; ++c) {
        classDimensions[c] = std::int32_t(reader.read(3) + 1);
        classSubclasses[c] = std::int32_t(reader.read(2));
        if (classSubclasses[c] != 0) {
            classMasterbooks[c] = std::int32_t(reader.read(8));
            if (classMasterbooks[c] >= codebookCount)
                return false;
        }
        for (int s = 0; s < (1 << classSubclasses[c]); ++s) {
            // Stored plus one, so 0 in the stream becomes -1, a subclass without a book.
            subclassBooks[c][s] = std::int32_t(reader.read(8)) - 1;
            if (subclassBooks[c][s] >= codebookCount)
                return false;
        }
    }
    multiplier = std::int32_t(reader.read(2) + 1);
    const int rangeBits = int(reader.read(4));
    // The first two posts are the ends of the curve. Later ones are read with rangeBits bits and
    // so always lie below the second.
    xList.assign({0, 1 << rangeBits});
    for (const auto c : partitionClasses)
        for (int d = 0; d < classDimensions[c]; ++d) {
            xList.push_back(std::int32_t(reader.read(rangeBits)));
            // applyCurve1 keeps its heights in arrays of maxPosts, and this limit is what keeps it
            // inside them.
            if (xList.size() > maxPosts)
                return false;
        }
    if (reader.overrun)
        return false;
    return preparePosts();
}

// Needs a complete xList. Equal positions are refused, as they would give a segment of no width.
bool VorbisFloor::preparePosts()
{
    sortedOrder.resize(xList.size());
    std::iota(sortedOrder.begin(), sortedOrder.end(), 0);
    // Stable by index among equal X (which are then refused).
    std::sort(sortedOrder.begin(), sortedOrder.end(), [&](int a, int b) {
        return xList[std::size_t(a)] != xList[std::size_t(b)] ? xList[std::size_t(a)] < xList[std::size_t(b)] : a < b;
    });
    for (std::size_t i = 1; i < sortedOrder.size(); ++i)
        if (xList[std::size_t(sortedOrder[i])] == xList[std::size_t(sortedOrder[i - 1])])
            return false;
    lowNeighbour.assign(xList.size(), 0);
    highNeighbour.assign(xList.size(), 1);
    // The neighbours of a post are the nearest ones on each side among those before it in the
    // list, not among all. With positions 0, 128, 32, 64, the post at 64 lies between 32 and 128.
    // Their heights are thus known by the time applyCurve1 reaches the post.
    for (std::size_t j = 2; j < xList.size(); ++j) {
        int low = -1;
        int high = -1;
        for (std::size_t i = 0; i < j; ++i) {
            if (xList[i] < xList[j] && (low < 0 || xList[i] > xList[std::size_t(low)]))
                low = int(i);
            if (xList[i] > xList[j] && (high < 0 || xList[i] < xList[std::size_t(high)]))
                high = int(i);
        }
        lowNeighbour[j] = low < 0 ? 0 : low;
        highNeighbour[j] = high < 0 ? 1 : high;
    }
    return true;
}

// `used` is set only at the very end, so each early return, whether for an unused floor or a
// damaged packet, leaves the channel marked as unused. Values read up to then may remain in the
// channel and mean nothing.
void VorbisFloor::decode(VorbisBitReader& reader, const std::vector<VorbisCodebook>& codebooks, VorbisChannelFloor& channel) const
{
    channel.used = false;
    if (type == 0) {
        channel.amplitude = std::int32_t(reader.read(amplitudeBits));
        if (channel.amplitude == 0 || reader.overrun)
            return;
        const auto index = reader.read(vorbisIlog(std::uint32_t(books.size())));
        // The bit count can express more than there are books: two books take 2 bits, so 2 and 3
        // are possible but invalid.
        if (index >= books.size())
            return;
        const VorbisCodebook& book = codebooks[std::size_t(books[index])];
        // Without vectors there is nothing to read, and with no dimensions the loop below would
        // never progress.
        if (book.lookupType == 0 || book.dimensions < 1)
            return;
        channel.coefficients.clear();
        float last = 0;
        while (int(channel.coefficients.size()) < order) {
            const int entry = book.decodeEntry(reader);
            if (entry < 0)
                return;
            const float* v = book.vector(entry);
            // Each vector is relative to the last coefficient of the one before. The final vector
            // may run past `order`; applyCurve0 ignores the surplus.
            for (int d = 0; d < book.dimensions; ++d)
                channel.coefficients.push_back(v[d] + last);
            last = channel.coefficients.back();
        }
        channel.used = true;
        return;
    }
    if (!reader.readBit())
        return;
    const int range = rangeByMultiplier[multiplier - 1];
    channel.y.assign(xList.size(), 0);
    // 86 heights take 7 bits, so a packet can send up to 127; the excess is caught when the curve
    // is drawn.
    const int bits = vorbisIlog(std::uint32_t(range - 1));
    channel.y[0] = std::int32_t(reader.read(bits));
    channel.y[1] = std::int32_t(reader.read(bits));
    std::size_t offset = 2;
    for (const auto c : partitionClasses) {
        const int subBits = classSubclasses[c];
        std::uint32_t classValue = 0;
        if (subBits > 0) {
            // One codeword gives the subclasses of the whole partition, lowest bits first. With 2
            // bits each, 27 means subclasses 3, 2 and 1 for its first three posts.
            const int v = codebooks[std::size_t(classMasterbooks[c])].decodeEntry(reader);
            if (v < 0)
                return;
            classValue = std::uint32_t(v);
        }
        for (int d = 0; d < classDimensions[c]; ++d) {
            const int book = subclassBooks[c][classValue & ((1u << subBits) - 1)];
            classValue >>= subBits;
            int value = 0;
            if (book >= 0) {
                value = codebooks[std::size_t(book)].decodeEntry(reader);
                if (value < 0)
                    return;
            }
            // Posts come in the order in which parse added them to xList, which keeps offset in
            // step with it.
            channel.y[offset++] = value;
        }
    }
    channel.used = !reader.overrun;
}

// Call it only for a channel that decode left as used. `half` is the number of lines in the
// spectrum, half the block size.
void VorbisFloor::applyCurve(const VorbisChannelFloor& channel, float* spectrum, int half) const
{
    if (type == 0)
        applyCurve0(channel, spectrum, half);
    else
        applyCurve1(channel, spectrum, half);
}

// First turns the sent values into heights, in list order, then draws lines between the marked
// posts from left to right. Each spectral line is multiplied exactly once.
void VorbisFloor::applyCurve1(const VorbisChannelFloor& channel, float* spectrum, int half) const
{
    const int range = rangeByMultiplier[multiplier - 1];
    const std::size_t count = xList.size();
    int finalY[maxPosts];
    bool marked[maxPosts];
    finalY[0] = channel.y[0];
    finalY[1] = channel.y[1];
    marked[0] = marked[1] = true;
    for (std::size_t i = 2; i < count; ++i) {
        const auto low = std::size_t(lowNeighbour[i]);
        const auto high = std::size_t(highNeighbour[i]);
        const int predicted = renderPoint(xList[low], finalY[low], xList[high], finalY[high], xList[i]);
        // Entries of a damaged packet can lie far beyond the range; keep the arithmetic small.
        const int v = std::clamp(channel.y[i], 0, 1 << 20);
        const int highroom = range - predicted;
        const int lowroom = predicted;
        // Twice the smaller distance to the edge of the range: up to there corrections in both
        // directions fit and share the values alternately, beyond it only the roomier side is
        // left.
        const int room = 2 * std::min(highroom, lowroom);
        if (v != 0) {
            // A correction bends the curve at the post and at both neighbours, so these must be
            // drawn even if their own value was 0.
            marked[low] = marked[high] = marked[i] = true;
            if (v >= room)
                finalY[i] = lowroom < highroom ? v : range - v - 1;
            else
                finalY[i] = (v & 1) != 0 ? predicted - (v + 1) / 2 : predicted + v / 2;
        } else {
            marked[i] = false;
            finalY[i] = predicted;
        }
    }
    auto multiply = [&](int x, int y) {
        // Heights from a damaged packet may lie outside the table, hence the clamp.
        spectrum[x] *= inverseDb[std::clamp(y, 0, 255)];
    };
    int lx = 0;
    int ly = finalY[sortedOrder[0]] * multiplier;
    for (std::size_t s = 1; s < count; ++s) {
        const auto i = std::size_t(sortedOrder[s]);
        // A post that was sent as 0 and supports no other lies on its predicted line and is passed
        // over.
        if (!marked[i])
            continue;
        const int hx = xList[i];
        const int hy = finalY[i] * multiplier;
        if (lx < half) {
            const int dy = hy - ly;
            const int adx = hx - lx;
            // The slope is split into a whole step and a remainder gathered in err. From 10 to 17
            // over 4 lines, base is 1, ady 3 and sy 2, which gives 10, 11, 13, 15 and leaves 17
            // for the next segment.
            const int base = adx == 0 ? 0 : dy / adx;
            const int ady = std::abs(dy) - std::abs(base) * adx;
            const int sy = dy < 0 ? base - 1 : base + 1;
            int y = ly;
            int err = 0;
            // Posts may lie beyond the spectrum, so a segment is cut off at its end.
            const int stop = std::min(hx, half);
            multiply(lx, y);
            for (int x = lx + 1; x < stop; ++x) {
                err += ady;
                if (err >= adx) {
                    err -= adx;
                    y += sy;
                } else {
                    y += base;
                }
                multiply(x, y);
            }
        }
        lx = hx;
        ly = hy;
    }
    // If the last post falls short of the end, its height holds for the remaining lines.
    for (int x = lx; x < half; ++x)
        multiply(x, ly);
}

// Evaluates the filter's response at points spaced evenly on the Bark scale. Lines that fall on
// the same point share one gain.
void VorbisFloor::applyCurve0(const VorbisChannelFloor& channel, float* spectrum, int half) const
{
    const int n = half * 2;
    std::vector<float> cosines(static_cast<std::size_t>(order));
    for (int j = 0; j < order; ++j)
        cosines[std::size_t(j)] = std::cos(channel.coefficients[std::size_t(j)]);
    const double b = bark(rate / 2.0);
    auto mapOf = [&](int i) {
        // Line i lies at rate * i / n Hz. The top is held at the last point of the map.
        return std::min<int>(barkMapSize - 1, int(std::floor(bark(double(rate) * i / n) * barkMapSize / b)));
    };
    for (int i = 0; i < half;) {
        const int map = mapOf(i);
        const double w = std::cos(std::numbers::pi * map / barkMapSize);
        double p = 1;
        double q = 1;
        // Odd and even orders split the coefficients differently: with an odd order q has one
        // factor more than p, which changes the closing terms.
        if (order % 2 == 1) {
            for (int j = 1; j < order; j += 2)
                p *= 4 * (cosines[std::size_t(j)] - w) * (cosines[std::size_t(j)] - w);
            for (int j = 0; j < order; j += 2)
                q *= 4 * (cosines[std::size_t(j)] - w) * (cosines[std::size_t(j)] - w);
            p *= 1 - w * w;
            q *= 0.25;
        } else {
            for (int j = 1; j < order; j += 2)
                p *= 4 * (cosines[std::size_t(j)] - w) * (cosines[std::size_t(j)] - w);
            for (int j = 0; j < order; j += 2)
                q *= 4 * (cosines[std::size_t(j)] - w) * (cosines[std::size_t(j)] - w);
            p *= (1 - w) / 2;
            q *= (1 + w) / 2;
        }
        // p + q reaches 0 where a coefficient sits exactly on the frequency: the curve would be infinite
        // there, and one infinite sample poisons everything mixed with it. Such a line is left silent.
        const double root = std::sqrt(p + q);
        double value = 0;
        if (root > 0 && std::isfinite(root)) {
            // 0.11512925 is ln(10) / 20 and turns dB into a linear gain. At full amplitude and a
            // root of 1 the two terms cancel, and the gain is 1.
            const double exponent = 0.11512925 * (double(channel.amplitude) * amplitudeOffset /
                                                  ((std::pow(2.0, amplitudeBits) - 1) * root) - amplitudeOffset);
            value = std::exp(exponent);
        }
        // A value that is finite as a double can still overflow a float, so it is tested again
        // after the conversion.
        auto factor = float(value);
        if (!std::isfinite(factor))
            factor = 0;
        // Advances i itself, at least once per pass, which is why the outer loop has no step of
        // its own.
        do
            spectrum[i++] *= factor;
        while (i < half && mapOf(i) == map);
    }
}

} // namespace pelorin
