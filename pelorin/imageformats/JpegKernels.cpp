/*
 * Turns quantised 8x8 coefficient blocks into sample bytes and back, and converts, stretches and
 * shrinks rows of colour samples for the JPEG reader and writer. The block transforms exist in
 * scalar, SSE2 and AVX2 form and are reached through a function table that is filled once and
 * picked by one process-wide flag. The variants add their products in the same order, because
 * float sums depend on it. The row functions instead run a cascade: the widest available loop
 * takes whole groups of pixels, then narrower loops finish the rest from the same index. All
 * transforms read one shared set of cosine tables, built on first use and constant afterwards.
 */
#include "pelorin/imageformats/JpegKernels.h"

#include "pelorin/imageformats/JpegFormat.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The block transforms are compiled for AVX2 as well and chosen at run time.
#if defined(__SSE2__) && defined(__x86_64__)
#define PELORIN_JPEG_AVX2 1
#include <immintrin.h>
#endif

namespace pelorin::jpeg {

namespace {

// basisT[u][x] = basis[x][u]: the inverse pass adds whole rows of it, the forward pass whole rows of basis.
struct Tables {
    // Eight floats fill 32 bytes, so the alignment of the array carries over to each row. The
    // kernels depend on that: they read whole rows with aligned loads, which fault on a misaligned
    // address.
    alignas(32) float basis[8][8];
    alignas(32) float basisT[8][8];
    // basis[7 - x][u] is exactly (-1)^u basis[x][u], as it is wherever cos is correctly rounded; then the
    // products of output row y serve row 7 - y as well, negated for odd u.
    bool mirrored = true;
};

// The function-local static is initialised once even when several threads arrive together, and is
// read-only from then on, so the kernels can share the reference without a lock.
const Tables& tables()
{
    static const Tables t = [] {
        Tables r{};
        const DctBasis& b = dctBasis();
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u) {
                r.basis[x][u] = b[std::size_t(x)][std::size_t(u)];
                r.basisT[u][x] = b[std::size_t(x)][std::size_t(u)];
            }
        // The comparison is exact on purpose. A single pair that differs in its last bit clears
        // the flag, and verticalPass then computes all eight rows separately.
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                r.mirrored = r.mirrored && b[std::size_t(7 - x)][std::size_t(u)] == (u % 2 == 0 ? 1.0f : -1.0f) * b[std::size_t(x)][std::size_t(u)];
        return r;
    }();
    return t;
}

// Undoes the level shift and rounds to nearest. Clamping comes before the half is added, so the
// largest value is 255.5, which truncates to 255 and cannot wrap in the byte. A sum of -0.4 gives
// 127.6, then 128.1, then 128.
inline std::uint8_t sampleByte(float sum) { return std::uint8_t(int(std::clamp(sum + 128.0f, 0.0f, 255.0f) + 0.5f)); }

// The integer cast truncates toward zero, so the half must carry the sign of v: 2.5 becomes 3 and
// -2.5 becomes -3. Adding +0.5 to both would turn -2.5 into -2.
inline std::int16_t roundAway(float v) { return std::int16_t(int(v >= 0 ? v + 0.5f : v - 0.5f)); }

// Which coefficient rows hold anything, and the last non-zero column of each: zero products add nothing,
// so the sums skip them without changing a bit.
struct Occupancy {
    // Stays -1 for an all-zero block, so loops that run up to and including lastRow do nothing.
    int lastRow = -1;
    // occupancy() writes all eight entries. An empty row gets -1, which makes its sum over columns
    // run zero times and stay at 0.
    int lastColumn[8] = {};
};

// Examines four coefficients at a time as one 64-bit word, which relies on little-endian order:
// the lowest column sits in the lowest 16 bits, so the highest set bit belongs to the last
// non-zero column.
Occupancy occupancy(const std::int16_t* c)
{
    Occupancy o;
    for (int v = 0; v < 8; ++v) {
        std::uint64_t row;
        std::uint64_t high;
        std::memcpy(&row, c + 8 * v, 8);
        std::memcpy(&high, c + 8 * v + 4, 8);
        // The upper word holds columns 4 to 7 and therefore decides first. If column 5 alone holds
        // a 1, bit 16 is set, 47 zeros lead, and 4 + (63 - 47) / 16 gives 5.
        if (high != 0)
            o.lastColumn[v] = 4 + (63 - std::countl_zero(high)) / 16;
        else if (row != 0)
            o.lastColumn[v] = (63 - std::countl_zero(row)) / 16;
        else {
            o.lastColumn[v] = -1;
            continue;
        }
        // Reached for non-empty rows only, so it ends at the last of them. Empty rows in between
        // are still visited by the transforms and contribute zeros.
        o.lastRow = v;
    }
    return o;
}

// Blocks without any AC term are flat: 0 + basis0 x (0 + basis0 x deq0), which is what the full sums give.
bool flatBlock(const std::int16_t* c, const Occupancy& o, const float* quant, std::uint8_t* out, std::size_t stride)
{
    // An all-zero block has -1 in both fields and passes as flat too. On false nothing has been
    // written and the caller has to run the full transform.
    if (o.lastRow > 0 || o.lastColumn[0] > 0)
        return false;
    const float b0 = tables().basis[0][0];
    // The two factors b0 are applied one after the other, as the two passes would, because folding
    // them into a single 1/8 could round differently. With c[0] = 16 and quant[0] = 8 the product
    // 128 shrinks to about 16, and the block is filled with 144.
    const std::uint8_t value = o.lastRow < 0 ? 128 : sampleByte(b0 * (b0 * (float(c[0]) * quant[0])));
    for (int y = 0; y < 8; ++y)
        std::memset(out + std::size_t(y) * stride, value, 8);
    return true;
}

// Dequantises and transforms in two passes, first along each coefficient row into t, then down the
// columns. Both c and quant are indexed in natural order, v * 8 + u, so coefficients must already
// be out of zigzag order. stride is the distance in bytes between output rows.
void inverseScalar(const std::int16_t* c, const float* quant, std::uint8_t* out, std::size_t stride)
{
    const Occupancy o = occupancy(c);
    if (flatBlock(c, o, quant, out, stride))
        return;
    const Tables& tb = tables();
    float t[8][8] = {};
    for (int v = 0; v <= o.lastRow; ++v)
        for (int x = 0; x < 8; ++x) {
            float sum = 0;
            // The sum starts at +0, and adding a zero product of either sign leaves it unchanged.
            // That is why stopping at the last non-zero column is exact.
            for (int u = 0; u <= o.lastColumn[v]; ++u)
                sum += tb.basisT[u][x] * (float(c[v * 8 + u]) * quant[v * 8 + u]);
            t[v][x] = sum;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float sum = 0;
            // Rows of t beyond lastRow would only bring in zeros.
            for (int v = 0; v <= o.lastRow; ++v)
                sum += tb.basis[y][v] * t[v][x];
            out[std::size_t(y) * stride + std::size_t(x)] = sampleByte(sum);
        }
}

// The mirror of the inverse: rows first, then columns, with the result in natural order. stride
// counts floats here, not bytes. A flat block of 144 is 16 after the level shift and comes out as
// a single coefficient of about 8 x 16 = 128 before scaling.
void forwardScalar(const float* s, std::size_t stride, const float* reciprocals, std::int16_t* out)
{
    const Tables& tb = tables();
    float t[8][8];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int x = 0; x < 8; ++x)
                sum += tb.basis[x][u] * (s[std::size_t(y) * stride + std::size_t(x)] - 128.0f);
            t[y][u] = sum;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float sum = 0;
            for (int y = 0; y < 8; ++y)
                sum += tb.basis[y][v] * t[y][u];
            // Quantises by multiplying, so the caller supplies factors and not divisors. A sum of
            // 128 with a factor of 0.125 is stored as 16.
            out[v * 8 + u] = roundAway(sum * reciprocals[v * 8 + u]);
        }
}

#if defined(__SSE2__)

// Eight sums (two vectors) to eight clamped, rounded bytes.
inline void storeSamples(__m128 lo, __m128 hi, std::uint8_t* out)
{
    // The vector form of sampleByte, with the same order of shift, clamp, half and truncation.
    const __m128 bias = _mm_set1_ps(128.0f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    lo = _mm_add_ps(_mm_min_ps(_mm_max_ps(_mm_add_ps(lo, bias), zero), top), half);
    hi = _mm_add_ps(_mm_min_ps(_mm_max_ps(_mm_add_ps(hi, bias), zero), top), half);
    // Values are already within 0 to 255 here, so neither narrowing step saturates. The low eight
    // bytes of the result are the eight samples, and exactly those are stored.
    const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// lo and hi, the two halves of a row of sums, each add f times the matching half of another row.
inline void addProducts(__m128& lo, __m128& hi, __m128 f, __m128 rowLo, __m128 rowHi)
{
    lo = _mm_add_ps(lo, _mm_mul_ps(f, rowLo));
    hi = _mm_add_ps(hi, _mm_mul_ps(f, rowHi));
}

// Works like inverseScalar but computes eight output columns at once: each coefficient is
// broadcast and multiplied by a whole row of basisT, where the scalar loop finishes one sum before
// starting the next.
void inverseSse2(const std::int16_t* c, const float* quant, std::uint8_t* out, std::size_t stride)
{
    const Occupancy o = occupancy(c);
    if (flatBlock(c, o, quant, out, stride))
        return;
    const Tables& tb = tables();
    // Filled up to lastRow only; the rest stays uninitialised, so the later loops must keep the
    // same bound.
    alignas(16) float deq[64];
    for (int v = 0; v <= o.lastRow; ++v) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * v));
        // Sign extension with SSE2 means: pairing each 16-bit value with itself puts a copy in the
        // upper half of a 32-bit lane, and the arithmetic shift brings it down with its sign. A
        // coefficient of -3 stays -3.
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(row, row), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(row, row), 16);
        // deq is a local aligned array, while quant comes from the caller with no alignment
        // promised, hence the unaligned load.
        _mm_store_ps(deq + 8 * v, _mm_mul_ps(_mm_cvtepi32_ps(lo), _mm_loadu_ps(quant + 8 * v)));
        _mm_store_ps(deq + 8 * v + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), _mm_loadu_ps(quant + 8 * v + 4)));
    }
    __m128 tlo[8], thi[8];
    for (int v = 0; v <= o.lastRow; ++v) {
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int u = 0; u <= o.lastColumn[v]; ++u) {
            addProducts(lo, hi, _mm_set1_ps(deq[8 * v + u]), _mm_load_ps(tb.basisT[u]), _mm_load_ps(tb.basisT[u] + 4));
        }
        tlo[v] = lo;
        thi[v] = hi;
    }
    // Each pass over v builds a complete output row y, adding t's rows weighted by the basis
    // values for that y.
    for (int y = 0; y < 8; ++y) {
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int v = 0; v <= o.lastRow; ++v)
            addProducts(lo, hi, _mm_set1_ps(tb.basis[y][v]), tlo[v], thi[v]);
        storeSamples(lo, hi, out + std::size_t(y) * stride);
    }
}

// Puts the sign bit of each lane onto 0.5 before adding, which is the branch-free form of
// roundAway. The caller still has to truncate: -2.5 becomes -3.0 here, 2.4 becomes 2.9 and ends as
// 2.
inline __m128 roundAwayVector(__m128 v)
{
    const __m128 sign = _mm_and_ps(v, _mm_set1_ps(-0.0f));
    return _mm_add_ps(v, _mm_or_ps(sign, _mm_set1_ps(0.5f)));
}

// Each shifted sample is broadcast over basis[x], which holds the factors for all eight
// frequencies u, so a row of samples turns into a row of coefficients without a transpose.
void forwardSse2(const float* s, std::size_t stride, const float* reciprocals, std::int16_t* out)
{
    const Tables& tb = tables();
    __m128 tlo[8], thi[8];
    for (int y = 0; y < 8; ++y) {
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int x = 0; x < 8; ++x)
            addProducts(lo, hi, _mm_set1_ps(s[std::size_t(y) * stride + std::size_t(x)] - 128.0f), _mm_load_ps(tb.basis[x]),
                        _mm_load_ps(tb.basis[x] + 4));
        tlo[y] = lo;
        thi[y] = hi;
    }
    for (int v = 0; v < 8; ++v) {
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int y = 0; y < 8; ++y)
            addProducts(lo, hi, _mm_set1_ps(tb.basis[y][v]), tlo[y], thi[y]);
        lo = roundAwayVector(_mm_mul_ps(lo, _mm_loadu_ps(reciprocals + 8 * v)));
        hi = roundAwayVector(_mm_mul_ps(hi, _mm_loadu_ps(reciprocals + 8 * v + 4)));
        // The pack narrows to 16 bits with saturation. out is written unaligned, one row of eight
        // coefficients at a time.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v),
                         _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi)));
    }
}

#endif

#if defined(PELORIN_JPEG_AVX2)

// Two rows of eight sums to level-shifted, clamped, rounded samples.
__attribute__((target("avx2"))) inline void storeSampleRows(__m256 a, __m256 b, std::uint8_t* first, std::uint8_t* second)
{
    // The same steps as storeSamples, for two full rows that need not be neighbours in the output.
    const __m256 bias = _mm256_set1_ps(128.0f), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f),
                 half = _mm256_set1_ps(0.5f);
    a = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(_mm256_add_ps(a, bias), zero), top), half);
    b = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(_mm256_add_ps(b, bias), zero), top), half);
    const __m256i ia = _mm256_cvttps_epi32(a), ib = _mm256_cvttps_epi32(b);
    // The 256-bit pack instructions work inside each 128-bit half and would mix up the columns, so
    // the halves are split and packed in order instead.
    const __m128i wa = _mm_packs_epi32(_mm256_castsi256_si128(ia), _mm256_extracti128_si256(ia, 1));
    const __m128i wb = _mm_packs_epi32(_mm256_castsi256_si128(ib), _mm256_extracti128_si256(ib, 1));
    const __m128i bytes = _mm_packus_epi16(wa, wb);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(first), bytes);
    // Row b occupies the upper eight bytes, which are moved down because the store writes the low
    // half.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(second), _mm_unpackhi_epi64(bytes, bytes));
}

// The vertical pass over rows 0..Rows-1 of t, unrolled for each count.
template <int Rows>
__attribute__((target("avx2"))) inline void verticalAvx2(const __m256* t, std::uint8_t* out, std::size_t stride)
{
    // Only t[0] to t[Rows - 1] are read, so the horizontal pass must have filled that many. Two
    // output rows are summed per turn because storeSampleRows stores them in pairs.
    const Tables& tb = tables();
    for (int y = 0; y < 8; y += 2) {
        __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int v = 0; v < Rows; ++v) {
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(&tb.basis[y][v]), t[v]));
            b = _mm256_add_ps(b, _mm256_mul_ps(_mm256_broadcast_ss(&tb.basis[y + 1][v]), t[v]));
        }
        storeSampleRows(a, b, out + std::size_t(y) * stride, out + std::size_t(y + 1) * stride);
    }
}

// Rows y and 7 - y from the same products: the sums of row 7 - y subtract where the basis is negated, which
// gives the very bits that adding the negated products would.
template <int Rows>
__attribute__((target("avx2"))) inline void verticalMirroredAvx2(const __m256* t, std::uint8_t* out, std::size_t stride)
{
    // Valid only while tables().mirrored holds. Four turns cover the block: y = 1, for instance,
    // also yields row 6.
    const Tables& tb = tables();
    for (int y = 0; y < 4; ++y) {
        __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int v = 0; v < Rows; ++v) {
            const __m256 p = _mm256_mul_ps(_mm256_broadcast_ss(&tb.basis[y][v]), t[v]);
            a = _mm256_add_ps(a, p);
            // Odd frequencies change sign between the two halves of the block, even ones do not.
            b = v % 2 == 0 ? _mm256_add_ps(b, p) : _mm256_sub_ps(b, p);
        }
        storeSampleRows(a, b, out + std::size_t(y) * stride, out + std::size_t(7 - y) * stride);
    }
}

template <int Rows>
__attribute__((target("avx2"))) inline void verticalPass(const __m256* t, std::uint8_t* out, std::size_t stride)
{
    // Both branches fill all eight output rows. The mirrored one needs half the multiplications.
    if (tables().mirrored)
        verticalMirroredAvx2<Rows>(t, out, stride);
    else
        verticalAvx2<Rows>(t, out, stride);
}

// The horizontal pass over the first Columns coefficients of rows 0..count-1.
template <int Columns>
__attribute__((target("avx2"))) inline void horizontalAvx2(const __m128i* rows, const float* quant, int count, __m256* t)
{
    // Columns must reach at least the last non-zero column of each of the rows, since anything
    // beyond it is dropped from the sum.
    const Tables& tb = tables();
    for (int v = 0; v < count; ++v) {
        alignas(32) float deq[8];
        // The whole row is dequantised in one step, even when only the first few columns are used
        // below.
        _mm256_store_ps(deq, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(rows[v])), _mm256_loadu_ps(quant + 8 * v)));
        __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int u = 0; u < Columns; ++u)
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_load_ps(tb.basisT[u]), _mm256_broadcast_ss(deq + u)));
        t[v] = sum;
    }
}

// Zero terms add nothing, so the rows and columns after the last non-zero ones are left out of the sums.
__attribute__((target("avx2"))) void inverseAvx2(const std::int16_t* c, const float* quant, std::uint8_t* out,
                                                 std::size_t stride)
{
    // Uses one column limit for the whole block instead of one per row as in occupancy(), so that
    // both loop counts can be template arguments and the inner loops unroll completely.
    const __m128i zero16 = _mm_setzero_si128();
    __m128i rows[8];
    int occupied = 0;
    for (int v = 0; v < 8; ++v) {
        rows[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * v));
        // A zero coefficient compares to two 0xFF bytes, so an all-zero row gives the mask 0xFFFF.
        // Bit v of occupied is set for each row that differs from that.
        occupied |= (_mm_movemask_epi8(_mm_cmpeq_epi16(rows[v], zero16)) != 0xFFFF) << v;
    }
    const Tables& tb = tables();
    // occupied <= 1 rules out everything below row 0. Or-ing in 3 forgives the two mask bits of
    // c[0], so the test asks only whether columns 1 to 7 are zero.
    if (occupied <= 1 && (_mm_movemask_epi8(_mm_cmpeq_epi16(rows[0], zero16)) | 3) == 0xFFFF) {
        // No AC term: 0 + basis0 x (0 + basis0 x deq0), which is what the full sums give.
        const float b0 = tb.basis[0][0];
        const std::uint8_t value = occupied == 0 ? 128 : sampleByte(b0 * (b0 * (float(c[0]) * quant[0])));
        for (int y = 0; y < 8; ++y)
            std::memset(out + std::size_t(y) * stride, value, 8);
        return;
    }
    // One more than the index of the last non-empty row. With rows 0 and 2 in use occupied is 5,
    // 29 zeros lead, and count is 3. occupied cannot be 0 here because the flat case has returned.
    const int count = 32 - std::countl_zero(std::uint32_t(occupied));
    // Columns after the last non-zero one in any row are left out as well.
    __m128i any = zero16;
    for (int v = 0; v < count; ++v)
        any = _mm_or_si128(any, rows[v]);
    // Two bits per column, set where some row has a non-zero value.
    const int nonZero = _mm_movemask_epi8(_mm_cmpeq_epi16(any, zero16)) ^ 0xFFFF;
    // If column 3 is the last in use, bit 7 is the highest set, 24 zeros lead, and 8 / 2 gives 4
    // columns. At least one coefficient is non-zero at this point, so the result is 1 to 8.
    const int columns = (32 - std::countl_zero(std::uint32_t(nonZero))) / 2;
    // Only the first count entries are written, and verticalPass is instantiated with the same
    // count. The two switches must stay in step.
    __m256 t[8];
    switch (columns) {
    case 1: horizontalAvx2<1>(rows, quant, count, t); break;
    case 2: horizontalAvx2<2>(rows, quant, count, t); break;
    case 3: horizontalAvx2<3>(rows, quant, count, t); break;
    case 4: horizontalAvx2<4>(rows, quant, count, t); break;
    case 5: horizontalAvx2<5>(rows, quant, count, t); break;
    case 6: horizontalAvx2<6>(rows, quant, count, t); break;
    case 7: horizontalAvx2<7>(rows, quant, count, t); break;
    default: horizontalAvx2<8>(rows, quant, count, t); break;
    }
    switch (count) {
    case 1: verticalPass<1>(t, out, stride); break;
    case 2: verticalPass<2>(t, out, stride); break;
    case 3: verticalPass<3>(t, out, stride); break;
    case 4: verticalPass<4>(t, out, stride); break;
    case 5: verticalPass<5>(t, out, stride); break;
    case 6: verticalPass<6>(t, out, stride); break;
    case 7: verticalPass<7>(t, out, stride); break;
    default: verticalPass<8>(t, out, stride); break;
    }
}

// The same scheme as forwardSse2 with a full row of eight frequencies in one register. stride
// again counts floats.
__attribute__((target("avx2"))) void forwardAvx2(const float* s, std::size_t stride, const float* reciprocals,
                                                 std::int16_t* out)
{
    const Tables& tb = tables();
    const __m256 level = _mm256_set1_ps(128.0f);
    __m256 t[8];
    for (int y = 0; y < 8; ++y) {
        const float* row = s + std::size_t(y) * stride;
        __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int x = 0; x < 8; ++x)
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_load_ps(tb.basis[x]),
                                                   _mm256_sub_ps(_mm256_broadcast_ss(row + x), level)));
        t[y] = sum;
    }
    const __m256 sign = _mm256_set1_ps(-0.0f), half = _mm256_set1_ps(0.5f);
    // Coefficient rows v and v + 1 are summed together. The basis index is [y][v], the sample row
    // first, where the inverse's vertical pass has the output row first.
    for (int v = 0; v < 8; v += 2) {
        __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y) {
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(&tb.basis[y][v]), t[y]));
            b = _mm256_add_ps(b, _mm256_mul_ps(_mm256_broadcast_ss(&tb.basis[y][v + 1]), t[y]));
        }
        a = _mm256_mul_ps(a, _mm256_loadu_ps(reciprocals + 8 * v));
        b = _mm256_mul_ps(b, _mm256_loadu_ps(reciprocals + 8 * v + 8));
        // The step of roundAwayVector, written out for 256 bits; the truncation follows in the
        // conversion below.
        a = _mm256_add_ps(a, _mm256_or_ps(_mm256_and_ps(a, sign), half));
        b = _mm256_add_ps(b, _mm256_or_ps(_mm256_and_ps(b, sign), half));
        const __m256i ia = _mm256_cvttps_epi32(a), ib = _mm256_cvttps_epi32(b);
        // Halves are packed explicitly to keep the columns in order, and values outside 16 bits
        // saturate.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v),
                         _mm_packs_epi32(_mm256_castsi256_si128(ia), _mm256_extracti128_si256(ia, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v + 8),
                         _mm_packs_epi32(_mm256_castsi256_si128(ib), _mm256_extracti128_si256(ib, 1)));
    }
}

#endif

#if defined(PELORIN_JPEG_AVX2)

// Shuffles that spread 16 R, G or B bytes over the 48 bytes of 16 RGB pixels: part c, channel ch.
struct Spread {
    // Indexed by 16-byte part of the output, then channel, then byte within the part.
    alignas(16) std::int8_t masks[3][3][16];
};
// Evaluated at compile time. An entry of -128 has its top bit set, which makes the byte shuffle
// write zero, so the three channels' shuffles can simply be or-ed together.
constexpr Spread spread()
{
    Spread s{};
    for (int part = 0; part < 3; ++part)
        for (int ch = 0; ch < 3; ++ch)
            for (int j = 0; j < 16; ++j) {
                // g is the byte's place among the 48: its channel is g % 3 and its pixel g / 3.
                // The first byte of part 1 has g = 16 and takes channel 1 of pixel 5.
                const int g = part * 16 + j;
                s.masks[part][ch][j] = std::int8_t(g % 3 == ch ? g / 3 : -128);
            }
    return s;
}
constexpr Spread kSpread = spread();

// Rounded and clamped to bytes. The colour values lie far inside the range of int, so the saturating packs
// clamp exactly as clamping the float first would: below -0.5 and above 255 truncation lands at or beyond the
// ends, and in between it is the clamped value plus a half, truncated.
__attribute__((target("avx2"))) inline __m128i packBytes(__m256 a, __m256 b)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i ia = _mm256_cvttps_epi32(_mm256_add_ps(a, half));
    const __m256i ib = _mm256_cvttps_epi32(_mm256_add_ps(b, half));
    // The 256-bit pack leaves the quarters as a-low, b-low, a-high, b-high. 0xD8 swaps the middle
    // two, which restores pixel order.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(ia, ib), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Converts whole groups of 16 pixels and returns how many were done, a multiple of 16. The caller
// must finish the rest; a width below 16 returns 0 with nothing written.
__attribute__((target("avx2"))) int yccRowToRgbAvx2(const std::uint8_t* y, const float* cbTop, const float* cbBottom,
                                                    float cbWeight, const float* crTop, const float* crBottom,
                                                    float crWeight, int width, std::uint8_t* out)
{
    const __m256 mid = _mm256_set1_ps(128.0f);
    const __m256 kr = _mm256_set1_ps(1.402f), kgb = _mm256_set1_ps(0.344136f), kgr = _mm256_set1_ps(0.714136f),
                 kb = _mm256_set1_ps(1.772f), fb = _mm256_set1_ps(cbWeight), fr = _mm256_set1_ps(crWeight);
    const auto mask = [](int part, int ch) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.masks[part][ch]));
    };
    const __m128i m00 = mask(0, 0), m01 = mask(0, 1), m02 = mask(0, 2), m10 = mask(1, 0), m11 = mask(1, 1),
                  m12 = mask(1, 2), m20 = mask(2, 0), m21 = mask(2, 1), m22 = mask(2, 2);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256 r[2], g[2], b[2];
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        for (int h = 0; h < 2; ++h) {
            const int at = x + 8 * h;
            // The widening instruction takes the low eight bytes, so the second half of the luma
            // is moved down first.
            const __m256 l = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(h == 0 ? luma : _mm_unpackhi_epi64(luma, luma)));
            const __m256 bt = _mm256_loadu_ps(cbTop + at), rt = _mm256_loadu_ps(crTop + at);
            // Chroma is interpolated between two rows on the fly, top + weight x (bottom - top),
            // then centred on zero. A weight of 0 gives the top row unchanged.
            const __m256 u = _mm256_sub_ps(
                _mm256_add_ps(bt, _mm256_mul_ps(fb, _mm256_sub_ps(_mm256_loadu_ps(cbBottom + at), bt))), mid);
            const __m256 v = _mm256_sub_ps(
                _mm256_add_ps(rt, _mm256_mul_ps(fr, _mm256_sub_ps(_mm256_loadu_ps(crBottom + at), rt))), mid);
            r[h] = _mm256_add_ps(l, _mm256_mul_ps(kr, v));
            g[h] = _mm256_sub_ps(_mm256_sub_ps(l, _mm256_mul_ps(kgb, u)), _mm256_mul_ps(kgr, v));
            b[h] = _mm256_add_ps(l, _mm256_mul_ps(kb, u));
        }
        const __m128i pr = packBytes(r[0], r[1]), pg = packBytes(g[0], g[1]), pb = packBytes(b[0], b[1]);
        std::uint8_t* o = out + std::ptrdiff_t(x) * 3;
        // Sixteen pixels fill exactly 48 bytes, so the three stores end at the last converted
        // pixel and never touch the one after it.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pr, m00), _mm_shuffle_epi8(pg, m01)), _mm_shuffle_epi8(pb, m02)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pr, m10), _mm_shuffle_epi8(pg, m11)), _mm_shuffle_epi8(pb, m12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32),
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pr, m20), _mm_shuffle_epi8(pg, m21)), _mm_shuffle_epi8(pb, m22)));
    }
    return x;
}

// Per 8 RGB pixels read as bytes 0..15 and 8..23: where each channel's bytes sit in either load.
struct Gather {
    // Entries 8 to 15 of each mask are -128: only eight bytes per channel are gathered, and the
    // upper half of the result is zero.
    alignas(16) std::int8_t first[3][16];
    alignas(16) std::int8_t second[3][16];
};
constexpr Gather gather()
{
    Gather g{};
    for (int ch = 0; ch < 3; ++ch)
        for (int j = 0; j < 16; ++j) {
            // Byte position of pixel j's channel among the 24. Positions below 16 come from the
            // first load, the rest from the second, which starts 8 bytes later. Green of pixel 5
            // is at 16, so it is byte 8 of the second load.
            const int at = 3 * j + ch;
            g.first[ch][j] = std::int8_t(j < 8 && at < 16 ? at : -128);
            g.second[ch][j] = std::int8_t(j < 8 && at >= 16 ? at - 8 : -128);
        }
    return g;
}
constexpr Gather kGather = gather();

// Handles whole groups of 8 pixels and returns the number done, leaving up to 7 for the caller.
__attribute__((target("avx2"))) int rgbBytesToYccAvx2(const std::uint8_t* rgb, int width, float* y, float* cb, float* cr)
{
    const __m256 mid = _mm256_set1_ps(128.0f);
    const __m256 yr = _mm256_set1_ps(0.299f), yg = _mm256_set1_ps(0.587f), yb = _mm256_set1_ps(0.114f);
    const __m256 ur = _mm256_set1_ps(-0.168736f), ug = _mm256_set1_ps(0.331264f), ub = _mm256_set1_ps(0.5f);
    const __m256 vr = _mm256_set1_ps(0.5f), vg = _mm256_set1_ps(0.418688f), vb = _mm256_set1_ps(0.081312f);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x));
        // Starting at byte 8 makes the two 16-byte loads end exactly at byte 24. A second load at
        // byte 16 would read past the group, and at the end of a row past the pixels.
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x + 8));
        __m256 c[3];
        for (int ch = 0; ch < 3; ++ch) {
            const __m128i bytes = _mm_or_si128(
                _mm_shuffle_epi8(a, _mm_load_si128(reinterpret_cast<const __m128i*>(kGather.first[ch]))),
                _mm_shuffle_epi8(b, _mm_load_si128(reinterpret_cast<const __m128i*>(kGather.second[ch]))));
            c[ch] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
        }
        const __m256 R = c[0], G = c[1], B = c[2];
        _mm256_storeu_ps(y + x, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(yr, R), _mm256_mul_ps(yg, G)), _mm256_mul_ps(yb, B)));
        // ug is stored positive and subtracted, so the operations follow the same sequence as the
        // scalar formula in rgbRowToYcc.
        _mm256_storeu_ps(cb + x, _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(ur, R), _mm256_mul_ps(ug, G)),
                                                             _mm256_mul_ps(ub, B)), mid));
        _mm256_storeu_ps(cr + x, _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(vr, R), _mm256_mul_ps(vg, G)),
                                                             _mm256_mul_ps(vb, B)), mid));
    }
    return x;
}

#endif

using InverseKernel = InverseTransform;
using ForwardKernel = void (*)(const float*, std::size_t, const float*, std::int16_t*);

// The defaults are the portable versions, which remain in place on targets without SSE2.
struct Kernels {
    InverseKernel inverse = inverseScalar;
    ForwardKernel forward = forwardScalar;
    // Also gates the AVX2 loops of the row functions, which are not in this table.
    bool wide = false;
};

// Later choices override earlier ones, from narrowest to widest. With allowWide false the result
// stops at SSE2 even on a processor that has AVX2.
Kernels chooseKernels(bool allowWide)
{
    Kernels r;
#if defined(__SSE2__)
    r.inverse = inverseSse2;
    r.forward = forwardSse2;
#endif
#if defined(PELORIN_JPEG_AVX2)
    // The AVX2 functions are compiled in regardless of the machine, so the processor must be asked
    // first: executing them without support raises an illegal instruction.
    if (allowWide && __builtin_cpu_supports("avx2")) {
        r.inverse = inverseAvx2;
        r.forward = forwardAvx2;
        r.wide = true;
    }
#endif
    (void)allowWide;
    // Builds the cosine tables together with the choice, so they exist before a kernel obtained
    // through kernels() runs.
    tables();
    return r;
}

// Relaxed access is enough, because the flag publishes no other data: both tables it selects
// between are constant statics.
std::atomic<bool> baselineOnly{false};

// Both choices are made on the first call; after that a call costs one flag read, and switching
// back and forth needs no new processor check.
const Kernels& kernels()
{
    static const Kernels wide = chooseKernels(true), baseline = chooseKernels(false);
    return baselineOnly.load(std::memory_order_relaxed) ? baseline : wide;
}

// Like sampleByte but without the level shift, for values already on the 0 to 255 scale.
inline std::uint8_t toByte(float v) { return std::uint8_t(int(std::clamp(v, 0.0f, 255.0f) + 0.5f)); }

} // namespace

// Applies to the whole process and to later lookups. A pointer already obtained from
// inverseTransformKernel() keeps its old kernel.
void useBaselineVectorsOnly(bool baseline) { baselineOnly.store(baseline, std::memory_order_relaxed); }

// Returns the pointer itself, so a caller can look it up once and use it for many blocks.
InverseTransform inverseTransformKernel() { return kernels().inverse; }

// Looks up the kernel on each call, so a change of the flag takes effect with the next block.
void forwardTransform(const float* samples, std::size_t stride, const float* reciprocals, std::int16_t* out)
{
    kernels().forward(samples, stride, reciprocals, out);
}

// Three loops share x and hand over where the previous one stopped. With AVX2 and a width of 23,
// the first takes 16 pixels, the SSE2 loop 4 and the scalar loop the last 3. The chroma rows must
// already have one value per pixel; only the vertical blend happens here.
void yccRowToRgb(const std::uint8_t* y, const float* cbTop, const float* cbBottom, float cbWeight, const float* crTop,
                 const float* crBottom, float crWeight, int width, std::uint8_t* out)
{
    int x = 0;
#if defined(PELORIN_JPEG_AVX2)
    if (kernels().wide)
        x = yccRowToRgbAvx2(y, cbTop, cbBottom, cbWeight, crTop, crBottom, crWeight, width, out);
#endif
#if defined(__SSE2__)
    const __m128 mid = _mm_set1_ps(128.0f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128 kr = _mm_set1_ps(1.402f), kgb = _mm_set1_ps(0.344136f), kgr = _mm_set1_ps(0.714136f),
                 kb = _mm_set1_ps(1.772f), fb = _mm_set1_ps(cbWeight), fr = _mm_set1_ps(crWeight);
    // Clamps before adding the half, as toByte does, so each lane ends within 0 to 255.
    const auto bytes = [&](__m128 v) {
        return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(v, zero), top), half));
    };
    for (; x + 4 <= width; x += 4) {
        std::uint32_t four;
        // Copies exactly four bytes, where a full vector load could run past the end of the row.
        std::memcpy(&four, y + x, 4);
        const __m128 l = _mm_cvtepi32_ps(
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), _mm_setzero_si128()), _mm_setzero_si128()));
        const __m128 bt = _mm_loadu_ps(cbTop + x), rt = _mm_loadu_ps(crTop + x);
        const __m128 u = _mm_sub_ps(_mm_add_ps(bt, _mm_mul_ps(fb, _mm_sub_ps(_mm_loadu_ps(cbBottom + x), bt))), mid);
        const __m128 v = _mm_sub_ps(_mm_add_ps(rt, _mm_mul_ps(fr, _mm_sub_ps(_mm_loadu_ps(crBottom + x), rt))), mid);
        const __m128i r = bytes(_mm_add_ps(l, _mm_mul_ps(kr, v)));
        const __m128i g = bytes(_mm_sub_ps(_mm_sub_ps(l, _mm_mul_ps(kgb, u)), _mm_mul_ps(kgr, v)));
        const __m128i b = bytes(_mm_add_ps(l, _mm_mul_ps(kb, u)));
        alignas(16) std::uint32_t pixels[4];
        // Each lane becomes one pixel with red in the low byte, green in the second and blue in
        // the third. The channels cannot overlap because they were clamped to a byte.
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels),
                        _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)), _mm_slli_epi32(b, 16)));
        std::uint8_t* p = out + std::ptrdiff_t(x) * 3;
        // Stores 12 bytes one by one; a 16-byte store would write beyond the last pixel of the
        // group.
        for (int i = 0; i < 4; ++i) {
            p[3 * i] = std::uint8_t(pixels[i]);
            p[3 * i + 1] = std::uint8_t(pixels[i] >> 8);
            p[3 * i + 2] = std::uint8_t(pixels[i] >> 16);
        }
    }
#endif
    for (; x < width; ++x) {
        const float l = float(y[x]);
        const float u = cbTop[x] + cbWeight * (cbBottom[x] - cbTop[x]) - 128.0f;
        const float v = crTop[x] + crWeight * (crBottom[x] - crTop[x]) - 128.0f;
        std::uint8_t* p = out + std::ptrdiff_t(x) * 3;
        p[0] = toByte(l + 1.402f * v);
        p[1] = toByte(l - 0.344136f * u - 0.714136f * v);
        p[2] = toByte(l + 1.772f * u);
    }
}

// Interleaving with zero bytes, then with zero words, widens unsigned samples without a sign, so
// 200 becomes 200.0.
void widenRow(const std::uint8_t* in, int width, float* out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_ps(out + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(out + x + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(out + x + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(out + x + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
#endif
    for (; x < width; ++x)
        out[x] = float(in[x]);
}

// Gives top where f is 0 and moves toward bottom as f grows: 100 and 200 with f = 0.25 give 125.
void blendRows(const float* top, const float* bottom, float f, int width, float* out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128 fv = _mm_set1_ps(f);
    for (; x + 4 <= width; x += 4) {
        const __m128 t = _mm_loadu_ps(top + x);
        _mm_storeu_ps(out + x, _mm_add_ps(t, _mm_mul_ps(fv, _mm_sub_ps(_mm_loadu_ps(bottom + x), t))));
    }
#endif
    for (; x < width; ++x)
        out[x] = top[x] + f * (bottom[x] - top[x]);
}

// Doubles the horizontal resolution, each output taking three quarters of the nearer input and one
// quarter of the next. Between inputs 100 and 200 this yields 125 and 175. width counts outputs,
// and in must be readable from in[-1] to in[width / 2], so the caller has to pad both ends.
void doubleRow(const float* in, int width, float* out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128 near = _mm_set1_ps(0.75f), far = _mm_set1_ps(0.25f);
    for (; x + 8 <= width; x += 8) {
        const int k = x / 2;
        // Three overlapping loads give each of four inputs its left and right neighbour. For k = 0
        // the first one begins at in[-1].
        const __m128 before = _mm_loadu_ps(in + k - 1), here = _mm_loadu_ps(in + k), after = _mm_loadu_ps(in + k + 1);
        const __m128 even = _mm_add_ps(before, _mm_mul_ps(near, _mm_sub_ps(here, before)));
        const __m128 odd = _mm_add_ps(here, _mm_mul_ps(far, _mm_sub_ps(after, here)));
        // Even and odd outputs were computed in separate registers; interleaving puts them in row
        // order.
        _mm_storeu_ps(out + x, _mm_unpacklo_ps(even, odd));
        _mm_storeu_ps(out + x + 4, _mm_unpackhi_ps(even, odd));
    }
#endif
    for (; x < width; ++x) {
        const int k = x / 2;
        out[x] = x % 2 == 0 ? in[k - 1] + 0.75f * (in[k] - in[k - 1]) : in[k] + 0.25f * (in[k + 1] - in[k]);
    }
}

// Averages 2x2 squares into one value: 10, 20 over 30, 40 gives 25. width counts outputs, so both
// rows must hold 2 x width values, and a source of odd width has to be extended by the caller.
void halveRows(const float* top, const float* bottom, int width, float* out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128 quarter = _mm_set1_ps(0.25f);
    for (; x + 4 <= width; x += 4) {
        const __m128 t0 = _mm_loadu_ps(top + 2 * x), t1 = _mm_loadu_ps(top + 2 * x + 4);
        const __m128 b0 = _mm_loadu_ps(bottom + 2 * x), b1 = _mm_loadu_ps(bottom + 2 * x + 4);
        // Separates even from odd columns, so that the four members of each square line up in one
        // lane. They are then added in the order of the scalar loop.
        const __m128 te = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)), to = _mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 be = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)), bo = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
        // A quarter is exact, so this is the division by 4.
        _mm_storeu_ps(out + x, _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(te, to), be), bo), quarter));
    }
#endif
    for (; x < width; ++x)
        out[x] = (top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1]) / 4.0f;
}

// After the AVX2 loop at most 7 pixels remain; without it the whole row takes the path below.
void rgbBytesToYcc(const std::uint8_t* rgb, int width, float* y, float* cb, float* cr)
{
    int x = 0;
#if defined(PELORIN_JPEG_AVX2)
    if (kernels().wide)
        x = rgbBytesToYccAvx2(rgb, width, y, cb, cr);
#endif
    // The channels are split into small stack buffers, so a row of any width needs no allocation.
    constexpr int kChunk = 64;
    float r[kChunk], g[kChunk], b[kChunk];
    while (x < width) {
        const int n = std::min(kChunk, width - x);
        for (int i = 0; i < n; ++i) {
            r[i] = float(rgb[3 * (x + i)]);
            g[i] = float(rgb[3 * (x + i) + 1]);
            b[i] = float(rgb[3 * (x + i) + 2]);
        }
        // The outputs are offset by x as well, so each chunk continues where the last one ended.
        rgbRowToYcc(r, g, b, n, y + x, cb + x, cr + x);
        x += n;
    }
}

// The luma weights add up to 1 and each set of chroma weights to 0, so grey pixels get chroma of
// about 128. Results are neither rounded nor clamped: pure red at 255 gives a cr of 255.5, and
// later steps must accept that.
void rgbRowToYcc(const float* r, const float* g, const float* b, int width, float* y, float* cb, float* cr)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128 mid = _mm_set1_ps(128.0f);
    const __m128 yr = _mm_set1_ps(0.299f), yg = _mm_set1_ps(0.587f), yb = _mm_set1_ps(0.114f);
    const __m128 ur = _mm_set1_ps(-0.168736f), ug = _mm_set1_ps(0.331264f), ub = _mm_set1_ps(0.5f);
    const __m128 vr = _mm_set1_ps(0.5f), vg = _mm_set1_ps(0.418688f), vb = _mm_set1_ps(0.081312f);
    for (; x + 4 <= width; x += 4) {
        const __m128 R = _mm_loadu_ps(r + x), G = _mm_loadu_ps(g + x), B = _mm_loadu_ps(b + x);
        _mm_storeu_ps(y + x, _mm_add_ps(_mm_add_ps(_mm_mul_ps(yr, R), _mm_mul_ps(yg, G)), _mm_mul_ps(yb, B)));
        _mm_storeu_ps(cb + x, _mm_add_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(ur, R), _mm_mul_ps(ug, G)), _mm_mul_ps(ub, B)), mid));
        _mm_storeu_ps(cr + x, _mm_add_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(vr, R), _mm_mul_ps(vg, G)), _mm_mul_ps(vb, B)), mid));
    }
#endif
    // Finishes the last 0 to 3 pixels after the SSE2 loop, or the whole row where that loop is not
    // compiled.
    for (; x < width; ++x) {
        y[x] = 0.299f * r[x] + 0.587f * g[x] + 0.114f * b[x];
        cb[x] = -0.168736f * r[x] - 0.331264f * g[x] + 0.5f * b[x] + 128.0f;
        cr[x] = 0.5f * r[x] - 0.418688f * g[x] - 0.081312f * b[x] + 128.0f;
    }
}

} // namespace pelorin::jpeg
