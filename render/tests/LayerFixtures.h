#pragma once

#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/graphics/Image.h"
#include "render/tests/CompositorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Seeded layer pictures and the outside tools that judge effects on them.
namespace lirvo::testing {

// The alphas that catch unpremultiply faults: none, the least, half, almost and fully opaque.
inline constexpr std::uint32_t kFixtureAlphas[] = {0, 1, 128, 254, 255};

// A seeded premultiplied picture: every pixel opaque, or alphas drawn from kFixtureAlphas.
inline pelorin::Image seededPicture(int width, int height, std::uint32_t seed, bool opaque)
{
    std::mt19937 random(seed);
    pelorin::Image picture(pelorin::Image::ARGB, width, height);
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = opaque ? 255u : kFixtureAlphas[random() % 5];
            std::uint32_t v = a << 24;
            for (int shift = 0; shift < 24; shift += 8)
                v |= (random() % (a + 1)) << shift;
            pelorin::storeWord(d.getPixelPointer(x, y), v);
        }
    return picture;
}

// A catalogue effect with its first parameters' static values set.
inline Effect effectWith(EffectType type, const std::vector<double>& values)
{
    Effect e = makeEffect(type);
    for (std::size_t i = 0; i < values.size() && i < e.params.size(); ++i)
        e.params[i].value = values[i];
    return e;
}

inline std::string numbersText(const std::vector<double>& values)
{
    std::string text;
    for (const double v : values)
        text += std::to_string(v) + " ";
    return text;
}

// The numbers as doubles, width and height as two little-endian 16-bit numbers, then the packed picture.
inline std::string judgeInput(const std::vector<double>& numbers, const pelorin::Image& picture)
{
    std::string input;
    for (const double v : numbers)
        appendRaw(input, v);
    appendRaw(input, std::uint16_t(picture.getWidth()));
    appendRaw(input, std::uint16_t(picture.getHeight()));
    return input + packedBytes(picture);
}

// Runs an outside tool on the unpremultiplied RGBA of a premultiplied picture and premultiplies its answer
// again. argv[1] is "magick" (the rest: convert options) or "ffmpeg" (the rest: one filter graph).
inline const char* kToolJudge = R"(
import sys, subprocess, numpy as np
data = sys.stdin.buffer.read()
w = int.from_bytes(data[0:2], 'little'); h = int.from_bytes(data[2:4], 'little')
px = np.frombuffer(data[4:], np.uint8).reshape(h, w, 4).astype(np.float64)
a = px[..., 3:4]
with np.errstate(divide='ignore', invalid='ignore'):
    un = np.where(a > 0, px[..., :3] * 255 / a, 0)
un = np.clip(np.floor(un + 0.5), 0, 255)
rgb = un[..., ::-1].astype(np.uint8).tobytes()
# Colour only: ImageMagick quantises, rather than posterises, pictures that have an alpha channel.
if sys.argv[1] == 'magick':
    cmd = ['convert', '-size', f'{w}x{h}', '-depth', '8', 'rgb:-'] + sys.argv[2:] + ['-depth', '8', 'rgb:-']
else:
    cmd = ['ffmpeg', '-v', 'error', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', f'{w}x{h}', '-i', '-',
           '-vf', sys.argv[2], '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']
out = subprocess.run(cmd, input=rgb, capture_output=True, check=True).stdout
o = np.frombuffer(out, np.uint8).reshape(h, w, 3).astype(np.float64)
res = np.clip(np.floor(o[..., :3] * a / 255 + 0.5), 0, 255)
sys.stdout.buffer.write(np.concatenate([res[..., ::-1], a], axis=2).astype(np.uint8).tobytes())
)";

inline pelorin::Image judgedByTool(const pelorin::Image& picture, const std::vector<std::string>& toolArgs)
{
    std::vector<std::string> argv{python3(), "-c", kToolJudge};
    argv.insert(argv.end(), toolArgs.begin(), toolArgs.end());
    const ProcessResult run = runProcess(argv, judgeInput({}, picture));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return pictureFromPacked(run.out, picture.getWidth(), picture.getHeight());
}

// The largest channel difference over opaque pixels and over the others.
struct PixelDifference {
    int opaque = 0;
    int translucent = 0;
};

inline PixelDifference largestDifference(const pelorin::Image& ours, const pelorin::Image& judge)
{
    PixelDifference worst;
    if (!judge.isValid() || ours.getWidth() != judge.getWidth() || ours.getHeight() != judge.getHeight()) {
        ADD_FAILURE() << "the judge's picture has another size";
        return {999, 999};
    }
    for (int y = 0; y < ours.getHeight(); ++y)
        for (int x = 0; x < ours.getWidth(); ++x) {
            const std::uint32_t p = pixel(ours, x, y), q = pixel(judge, x, y);
            int& slot = (q >> 24) == 255 ? worst.opaque : worst.translucent;
            for (int shift = 0; shift < 32; shift += 8)
                slot = std::max(slot, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
        }
    return worst;
}

// Every colour channel at most the pixel's alpha.
inline bool validPremultiplied(const pelorin::Image& picture)
{
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x) {
            const std::uint32_t p = pixel(picture, x, y), a = p >> 24;
            if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a)
                return false;
        }
    return true;
}

} // namespace lirvo::testing
