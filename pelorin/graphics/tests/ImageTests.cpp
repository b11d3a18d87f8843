/*
 * Exercises Image through its public calls: creation, wrapped pixels, pixel access, clearing,
 * format conversion, use from several threads and behaviour near memory limits. Most tests walk a
 * table of cases, while the conversion test packs raw rows into a judge::Packer and has a numpy
 * script work out the same result independently. An Image is a handle to shared pixels, so the
 * tests write through const images and check ids and versions to tell a shared handle from a real
 * copy. Tests that lower a process limit or read peak memory run their body in a fresh child
 * process, because both belong to the whole process.
 */
#include "pelorin/graphics/Image.h"

#include "Judge.h"
#include "testsupport/TestIsolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <random>
#include <set>
#include <thread>

#include <sys/resource.h>

namespace pelorin {
namespace {

TEST(Image, CreationGivesStridesOrNoImage)
{
    struct Case {
        int format, width, height;
        bool valid;
        int lineStride;
    };
    // Row strides are rounded up to a multiple of four bytes: three RGB pixels take 9 bytes and
    // give 12, five single-channel pixels give 8. 0x20000000 ARGB pixels make a row of 2^31 bytes,
    // one more than an int can hold. The last case has short rows but is 65,536 bytes over 4 GiB
    // in total.
    const Case cases[] = {
        {Image::ARGB, 3, 2, true, 12},
        {Image::RGB, 3, 2, true, 12},
        {Image::SingleChannel, 5, 1, true, 8},
        {7, 5, 1, true, 8}, // an unknown format holds one byte per pixel
        {Image::NoFormat, 5, 5, false, 0},
        {Image::ARGB, 0, 5, false, 0},
        {Image::ARGB, 5, -1, false, 0},
        {Image::ARGB, 0x20000000, 1, false, 0},  // the row alone is too wide
        {Image::ARGB, 100000, 100000, false, 0}, // 40 GB in all
        {Image::SingleChannel, 65536, 65537, false, 0},
    };
    for (const Case& c : cases) {
        const Image image(c.format, c.width, c.height);
        EXPECT_EQ(image.isValid(), c.valid) << c.format << " " << c.width << "x" << c.height;
        EXPECT_EQ(image.getBitmapData().lineStride, c.lineStride);
        // A refused image must still answer these calls, with zeros rather than the size that was
        // asked for.
        if (!c.valid) {
            EXPECT_EQ(image.getWidth(), 0);
            EXPECT_EQ(image.getFormat(), 0);
        }
    }
}

// Pixels owned elsewhere (a window's shared segment) stay alive exactly as long as some handle does,
// and are never freed by the image.
TEST(Image, WrappedPixelsLiveWithTheirOwnerAndAreNotFreedByTheImage)
{
    // Three ARGB pixels need 12 bytes, so a stride of 16 leaves four spare bytes per row and
    // exposes code that assumes tightly packed rows.
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(16 * 3, std::uint8_t(0));
    std::weak_ptr<std::vector<std::uint8_t>> watch = buffer;
    {
        Image image = Image::wrapping(Image::ARGB, 3, 3, 16, buffer->data(), buffer);
        // Drops the test's own reference, so that from here the vector lives only through the
        // image and the weak pointer can show when it goes.
        buffer.reset();
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getBitmapData().lineStride, 16);
        image.setPixelAt(2, 1, Colour(0xFF102030));
        // Pixel (2, 1) lies one 16-byte row and two 4-byte pixels in, at byte 24. The colour is
        // opaque, so the stored word equals it exactly.
        EXPECT_EQ(loadWord(watch.lock()->data() + 16 + 8), 0xFF102030u);
        // A deep copy has rows of its own width: the wider rows of the wrapped pixels are copied row by row.
        const Image deep = image.createCopy();
        ASSERT_EQ(deep.getBitmapData().lineStride, 12);
        EXPECT_EQ(deep.getPixelAt(2, 1).getARGB(), 0xFF102030u);
        const Image copy = image;
        image = {};
        EXPECT_FALSE(watch.expired()) << "a copy still holds the pixels";
    }
    EXPECT_TRUE(watch.expired());

    // The owner need not be the pixels themselves: here it is an unrelated int, and the pixels are
    // a stack array that nobody may free.
    auto owner = std::make_shared<int>(0);
    std::uint8_t pixels[64] {};
    struct Case {
        int format, width, height, stride;
        std::uint8_t* data;
        std::shared_ptr<void> owner;
    };
    // The refusals cover null data, a null owner, an empty or negative size, a stride of 8 where
    // three ARGB pixels need 12, and formats that cannot be wrapped. Format 7 is refused here
    // although the plain constructor accepts it.
    const Case refused[] = {
        {Image::ARGB, 2, 2, 8, nullptr, owner}, {Image::ARGB, 2, 2, 8, pixels, nullptr},
        {Image::ARGB, 0, 2, 8, pixels, owner},  {Image::ARGB, 2, -1, 8, pixels, owner},
        {Image::ARGB, 3, 2, 8, pixels, owner},  {Image::NoFormat, 2, 2, 8, pixels, owner},
        {7, 2, 2, 8, pixels, owner},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(Image::wrapping(c.format, c.width, c.height, c.stride, c.data, c.owner).isValid())
            << c.format << " " << c.width << "x" << c.height << " stride " << c.stride;
    // The same buffer, owner and stride pass with a good format, so the refusals above come from
    // the argument each case changes.
    EXPECT_TRUE(Image::wrapping(Image::RGB, 2, 2, 8, pixels, owner).isValid());
}

TEST(Image, PixelAccessIdsAndVersions)
{
    const Image argb(Image::ARGB, 4, 3);
    const Image next(Image::RGB, 2, 2);
    // Ids are handed out in sequence, and nothing else creates an image between these two, so the
    // exact difference can be tested.
    EXPECT_EQ(next.getUniqueId(), argb.getUniqueId() + 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(argb.getBitmapData().getPixelARGB(x, y), 0u);

    // ARGB pixels are stored premultiplied: red 0xFF at alpha 0x80 is kept as 0x80, which the raw
    // read shows. getPixelAt divides the alpha back out and returns 0xFF.
    argb.setPixelAt(1, 1, Colour(0x80FF0000));
    EXPECT_EQ(argb.getVersion(), 1);
    EXPECT_EQ(argb.getBitmapData().getPixelARGB(1, 1), 0x80800000u);
    EXPECT_EQ(argb.getPixelAt(1, 1).getARGB(), 0x80FF0000u);

    struct Outside {
        int x, y;
    };
    // One point just beyond each edge of the 4 by 3 image. Reads give transparent black, and
    // writes must be dropped.
    for (const Outside o : {Outside{-1, 0}, Outside{4, 0}, Outside{0, 3}, Outside{0, -1}}) {
        EXPECT_EQ(argb.getPixelAt(o.x, o.y).getARGB(), 0u);
        argb.setPixelAt(o.x, o.y, Colour(0xFFFFFFFF));
    }
    EXPECT_EQ(Image().getPixelAt(0, 0).getARGB(), 0u);
    Image().setPixelAt(0, 0, Colour(0xFFFFFFFF));
    // The version is still 1, so a write that falls outside does not count as a change.
    EXPECT_EQ(argb.getVersion(), 1);

    // Converting to the format an image already has gives an equal image, while createCopy gives a
    // new id and a version that starts again at 0, although the source is at 1.
    const Image same = argb.convertedToFormat(Image::ARGB);
    EXPECT_EQ(same, argb);
    const Image copy = argb.createCopy();
    EXPECT_NE(copy.getUniqueId(), argb.getUniqueId());
    EXPECT_EQ(copy.getVersion(), 0);
    EXPECT_EQ(copy.getPixelAt(1, 1).getARGB(), 0x80FF0000u);
    EXPECT_FALSE(Image().createCopy().isValid());

    // A single-channel pixel has two readings: getPixelAt gives white with the stored byte as
    // alpha, and the raw read repeats the byte in all four channels. Writing 0x40123456 therefore
    // keeps only 0x40.
    const Image alpha(Image::SingleChannel, 2, 1);
    EXPECT_EQ(alpha.getPixelAt(0, 0).getARGB(), 0x00FFFFFFu);
    EXPECT_EQ(alpha.getBitmapData().getPixelARGB(0, 0), 0u);
    alpha.setPixelAt(1, 0, Colour(0x40123456));
    EXPECT_EQ(alpha.getBitmapData().getPixelARGB(1, 0), 0x40404040u);

    // RGB drops the alpha without multiplying by it, so 0x20, 0x30 and 0x40 are stored unchanged
    // and read back as opaque.
    const Image rgb(Image::RGB, 1, 1);
    rgb.setPixelAt(0, 0, Colour(0x10203040));
    EXPECT_EQ(rgb.getBitmapData().getPixelARGB(0, 0), 0xFF203040u);

    // An unknown format gets memory, but pixel writes leave it untouched and reads give zero.
    const Image odd(9, 2, 2);
    odd.setPixelAt(0, 0, Colour(0xFFFFFFFF));
    EXPECT_EQ(odd.getPixelAt(0, 0).getARGB(), 0u);
    EXPECT_EQ(odd.getBitmapData().data[0], 0);

    // Conversion to RGB copies the premultiplied channels: half-transparent red becomes 128, not
    // 255. The converted image is at version 1, unlike a plain copy.
    const Image half(Image::ARGB, 1, 1);
    half.setPixelAt(0, 0, Colour(0x80FF0000));
    const Image asRgb = half.convertedToFormat(Image::RGB);
    const std::uint8_t* p = asRgb.getBitmapData().data;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{128, 0, 0}));
    EXPECT_EQ(asRgb.getVersion(), 1);
}

TEST(Image, ClearFillsTheClippedAreaOnly)
{
    struct Case {
        int format;
        Rectangle<int> area;
        Colour colour;
        std::uint32_t insideRaw;
        bool touched;
    };
    // The right and bottom edges are exclusive. The area {-3, -3, 5, 5} is clipped to x and y 0 to
    // 1, while {4, 0, 3, 3} starts just past the last column and {-5, 0, 5, 3} ends just before
    // the first. An area that is empty after clipping must not move the version.
    const Case cases[] = {
        {Image::ARGB, {1, 1, 2, 2}, Colour(0x80FF0000), 0x80800000, true},
        {Image::ARGB, {-3, -3, 5, 5}, Colour(0xFF00FF00), 0xFF00FF00, true},
        {Image::RGB, {1, 1, 20, 20}, Colour(0x10203040), 0xFF203040, true},
        {Image::SingleChannel, {0, 0, 2, 2}, Colour(0x7F000000), 0x7F7F7F7F, true},
        {Image::ARGB, {4, 0, 3, 3}, Colour(0xFFFFFFFF), 0, false},
        {Image::ARGB, {-5, 0, 5, 3}, Colour(0xFFFFFFFF), 0, false},
        {Image::ARGB, {0, 0, 3, 0}, Colour(0xFFFFFFFF), 0, false},
    };
    for (const Case& c : cases) {
        const Image image(c.format, 4, 3);
        image.clear(c.area, c.colour);
        EXPECT_EQ(image.getVersion(), c.touched ? 1 : 0);
        const BitmapData bd = image.getBitmapData();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                // The unclipped area can be used here because the loops visit only pixels inside
                // the image.
                const bool inside = c.area.contains({x, y});
                const std::uint32_t untouched = c.format == Image::RGB ? 0xFF000000u : 0u; // RGB reads opaque
                EXPECT_EQ(bd.getPixelARGB(x, y), inside ? c.insideRaw : untouched) << x << "," << y;
            }
    }
}

TEST(Image, EveryConversionPairMatchesNumpy)
{
    // A fixed seed gives the same pixels on every run, so a mismatch can be repeated.
    std::mt19937 engine(1641);
    const int formats[] = {Image::ARGB, Image::RGB, Image::SingleChannel};
    judge::Packer out;
    for (const int from : formats) {
        // At this width RGB rows take 111 bytes in a stride of 112 and single-channel rows 37 in
        // 40; ARGB rows fill their 148 bytes exactly.
        const Image source(from, 37, 5); // a width that leaves padding at the end of each row
        const BitmapData bd = source.getBitmapDataForWriting();
        for (int y = 0; y < bd.height; ++y)
            for (int x = 0; x < bd.width; ++x) {
                std::uint8_t* p = bd.getPixelPointer(x, y);
                if (from == Image::ARGB) // valid premultiplied data: colour at most alpha
                    bd.setPixelColour(x, y, Colour(std::uint32_t(engine())));
                else
                    for (int k = 0; k < bd.pixelStride; ++k)
                        p[k] = std::uint8_t(engine());
            }
        for (const int to : formats) {
            const Image converted = source.convertedToFormat(to);
            ASSERT_EQ(converted.getFormat(), to);
            // Each record is four 32-bit integers, then the source rows, then the converted rows,
            // padding included. The script unpacks in this order as little-endian, so both sides
            // must change together. All nine pairs go into one buffer, and Python starts only
            // once.
            out.put(std::int32_t(from)).put(std::int32_t(to)).put(std::int32_t(bd.lineStride))
                .put(std::int32_t(converted.getBitmapData().lineStride));
            out.putBytes(bd.data, std::size_t(bd.lineStride) * 5);
            out.putBytes(converted.getBitmapData().data, std::size_t(converted.getBitmapData().lineStride) * 5);
        }
    }
    // The script cuts the padding off the source but starts its expected rows as zeros, so the
    // padding of the converted image must be zero too. It reads ARGB as bytes B, G, R, A and RGB
    // as R, G, B, and stops at the first pair that differs.
    const std::string script = R"(
import sys, struct
import numpy as np
data = sys.stdin.buffer.read(); i = 0; w, h = 37, 5
bpp = {1: 4, 2: 3, 3: 1}
while i < len(data):
    f, t, ss, ds = struct.unpack_from('<4i', data, i); i += 16
    src = np.frombuffer(data, np.uint8, ss * h, i).reshape(h, ss)[:, :w * bpp[f]].reshape(h, w, bpp[f]); i += ss * h
    dst = np.frombuffer(data, np.uint8, ds * h, i).reshape(h, ds); i += ds * h
    if f == 1: a, r, g, b = src[..., 3], src[..., 2], src[..., 1], src[..., 0]
    elif f == 2: a, r, g, b = np.full((h, w), 255, np.uint8), src[..., 0], src[..., 1], src[..., 2]
    else: a = r = g = b = src[..., 0]
    want = {1: np.stack([b, g, r, a], -1), 2: np.stack([r, g, b], -1), 3: a[..., None]}[t].reshape(h, -1)
    expect = np.zeros((h, ds), np.uint8); expect[:, :want.shape[1]] = want
    if not np.array_equal(dst, expect): print('mismatch', f, t); sys.exit()
print('ok')
)";
    EXPECT_EQ(judge::run(script, out.bytes()), "ok");
}

TEST(Image, ThreadsCreatingAndCopyingGetUniqueIds)
{
    constexpr int kThreads = 8, kPerThread = 500;
    // Each thread appends only to its own inner vector, and the outer one is sized beforehand and
    // never grows, so no lock is needed.
    std::vector<std::vector<std::int64_t>> ids(kThreads);
    const Image shared(Image::ARGB, 16, 16);
    // The shared image is written before any thread starts and only read afterwards, which is why
    // its version must still be 1 at the end.
    shared.clear({0, 0, 16, 16}, Colour(0xFF336699));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const Image made(Image::RGB, 8, 8);
                const Image copied = shared.createCopy(); // other threads read the same pixels meanwhile
                ids[std::size_t(t)].push_back(made.getUniqueId());
                ids[std::size_t(t)].push_back(copied.getUniqueId());
                ids[std::size_t(t)].push_back(shared.convertedToFormat(Image::SingleChannel).getUniqueId());
            }
        });
    // All threads must finish before their lists are read, and destroying a std::thread that was
    // not joined would end the program.
    for (auto& th : threads)
        th.join();
    std::set<std::int64_t> unique;
    for (const auto& list : ids)
        unique.insert(list.begin(), list.end());
    // Eight threads make 500 rounds of three images, 12,000 ids in all; a single duplicate would
    // make the set smaller.
    EXPECT_EQ(unique.size(), std::size_t(kThreads * kPerThread * 3));
    EXPECT_EQ(shared.getVersion(), 1);
}

using lirvo::testing::inFreshChild;
using lirvo::testing::kUnderThreadSanitizer;
using lirvo::testing::statusKiB;

constexpr const char* kLimitedChild = "LIRVO_IMAGE_LIMITED_CHILD";


TEST(ImageLimits, RefusedSizesAndFailedAllocationsGiveNoImageUnderTwoGiB)
{
    if (kUnderThreadSanitizer)
        GTEST_SKIP() << "memory limits are not measured under ThreadSanitizer";
    // The rest needs a process of its own: the hard limit is lowered too, and an ordinary process
    // cannot raise it again for later tests.
    if (!inFreshChild(kLimitedChild))
        return;
    // Two GiB more than the process already maps (sanitizers reserve their shadow up front).
    const rlim_t limit = rlim_t(statusKiB("VmSize")) * 1024 + (rlim_t(2) << 30);
    const rlimit cap{limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);

    EXPECT_FALSE(Image(Image::ARGB, 100000, 100000).isValid()); // refused by size, nothing asked for
    EXPECT_FALSE(Image(Image::SingleChannel, 100000, 100000).isValid());
    // This is one row over 4 GiB and the next is exactly 4 GiB, while only about 2 GiB of address
    // space is left.
    EXPECT_FALSE(Image(Image::ARGB, 32768, 32769).isValid());
    EXPECT_FALSE(Image(Image::ARGB, 32768, 32768).isValid()); // allowed size, but the memory is not there

    const Image frame(Image::ARGB, 3840, 2160);
    ASSERT_TRUE(frame.isValid());
    // Only the left half is filled. Column 100 of 100,000 maps to about source column 4, far from
    // the edge at 1920, so rescaling must return the fill colour unchanged.
    frame.clear({0, 0, 1920, 2160}, Colour(0x80FF8040));
    for (const int quality : {0, 1}) {
        const Image wide = frame.rescaled(100000, 10, quality);
        ASSERT_TRUE(wide.isValid()) << quality;
        EXPECT_EQ(wide.getPixelAt(100, 5).getARGB(), 0x80FF8040u) << quality;
    }
    EXPECT_FALSE(frame.rescaled(100000, 100000, 1).isValid());
    // 30,000 by 30,000 ARGB pixels take 3.6 GB, below 4 GiB but above what the limit leaves.
    EXPECT_FALSE(frame.rescaled(30000, 30000, 1).isValid()); // within the limits, not within memory
}

constexpr const char* kMemoryChild = "LIRVO_IMAGE_MEMORY_CHILD";

TEST(ImageLimits, ShrinkingAFrameNeedsLittleBeyondSourceAndResult)
{
    if (kUnderThreadSanitizer)
        GTEST_SKIP() << "resident memory is not measured under ThreadSanitizer";
    // VmHWM is a peak that does not fall when memory is freed, so an earlier test in the same
    // process could hide what the rescale uses.
    if (!inFreshChild(kMemoryChild))
        return;
    const Image source(Image::ARGB, 8192, 8192);
    const BitmapData bd = source.getBitmapDataForWriting();
    for (int y = 0; y < bd.height; ++y) // every page touched, so the source is resident before measuring
        std::memset(bd.getLinePointer(y), y & 0xFF, std::size_t(bd.lineStride));
    const std::int64_t before = statusKiB("VmHWM") * 1024;
    const Image result = source.rescaled(4096, 4096, 3);
    ASSERT_TRUE(result.isValid());
    const std::int64_t after = statusKiB("VmHWM") * 1024;
    const std::int64_t resultBytes = std::int64_t(4096) * 4096 * 4;
    const std::int64_t beyond = after - before - resultBytes;
    std::printf("peak beyond source and result: %.1f MiB\n", double(beyond) / (1 << 20));
    // The result itself takes 64 MiB and as much again is allowed for working memory. A temporary
    // image shrunk in one direction only, 4096 by 8192, would take 128 MiB and fail.
    EXPECT_LE(beyond, std::int64_t(64) << 20);
}

TEST(ImageLimits, PixelsPastTwoGiBAreAddressedIn64Bits)
{
    const Image big(Image::SingleChannel, 65536, 40000); // 2.6 GB of untouched zero pages
    ASSERT_TRUE(big.isValid());
    big.setPixelAt(65535, 39999, Colour(0x7F000000));
    // The offset is 2,621,439,999, past the largest 32-bit int of 2,147,483,647. The cast makes
    // the expected product 64 bits wide as well.
    EXPECT_EQ(big.getBitmapData().getPixelPointer(65535, 39999) - big.getBitmapData().data,
              std::ptrdiff_t(39999) * 65536 + 65535);
    EXPECT_EQ(big.getPixelAt(65535, 39999).getAlpha(), 0x7F);
    // The pixel directly above is still zero, so the write did not spill into the neighbouring
    // row.
    EXPECT_EQ(big.getPixelAt(65535, 39998).getAlpha(), 0);
}

} // namespace
} // namespace pelorin
