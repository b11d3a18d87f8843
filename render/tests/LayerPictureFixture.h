#pragma once

// Titles and shapes as the tests draw them: the box face installed where the font catalogue finds it (as
// family "Lirvo Box"), clips made from a few settings, and pictures handed to PIL as PNG files.

#include "model/catalogue/EffectCatalogue.h"
#include "model/records/Clip.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/tests/TextFixture.h"
#include "pelorin/imageformats/PngFormat.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lirvo::fixture {

inline constexpr const char* kBoxFamily = "Lirvo Box";

// Puts the box face in a fonts folder named by XDG_DATA_HOME before any test asks the catalogue, which
// scans its folders once.
class BoxFontEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static testing::ScratchFolder data;
        const auto fonts = data.path() / "fonts";
        std::filesystem::create_directories(fonts);
        std::filesystem::copy_file(pelorin::fixture::boxFontPath(), fonts / "box.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    }
};

inline const ::testing::Environment* const kBoxFontEnvironment =
    ::testing::AddGlobalTestEnvironment(new BoxFontEnvironment);

inline Clip textClip(const std::string& text, double size)
{
    Clip c;
    c.kind = ClipKind::text;
    c.text.text = text;
    c.text.font = kBoxFamily;
    c.text.size = size;
    c.text.bold = false;
    c.text.colour = 0xFFFFFFFF;
    return c;
}

inline Clip shapeClip(ShapeType type, double w, double h)
{
    Clip c;
    c.kind = ClipKind::shape;
    c.shape.type = type;
    c.shape.w = w;
    c.shape.h = h;
    return c;
}

inline Effect& addEffect(Clip& clip, EffectType type, std::vector<double> values = {})
{
    clip.effects.push_back(makeEffect(type));
    Effect& e = clip.effects.back();
    for (std::size_t i = 0; i < values.size() && i < e.params.size(); ++i)
        e.params[i].value = values[i];
    return e;
}

// Writes the picture as a PNG into a scratch folder and runs `script` with its path as sys.argv[1] and
// `args` after it; the script's standard output is returned, parsed as numbers.
inline std::vector<double> judgePicture(const pelorin::Image& picture, const std::string& script,
                                        const std::vector<std::string>& args = {})
{
    static testing::ScratchFolder folder;
    static int counter = 0;
    const auto path = folder.path() / ("picture" + std::to_string(counter++) + ".png");
    const std::vector<std::uint8_t> png = pelorin::PngFormat(6).encodeImage(picture);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::vector<std::string> argv{testing::python3(), "-c", script, path.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = testing::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return testing::numbersIn(r.out);
}

// The alpha box (x0, y0, x1, y1, inclusive) and the alpha centroid of a PNG, printed by numpy.
inline const char* kAlphaBoxScript = R"(
import sys, numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGBA'))[:, :, 3].astype(np.float64)
ys, xs = np.nonzero(a)
if len(xs) == 0:
    print(-1, -1, -1, -1, 0, 0)
else:
    t = a.sum(); yy, xx = np.mgrid[0:a.shape[0], 0:a.shape[1]]
    print(xs.min(), ys.min(), xs.max(), ys.max(), (a * (xx + 0.5)).sum() / t, (a * (yy + 0.5)).sum() / t)
)";

struct AlphaBox {
    double x0 = -1, y0 = -1, x1 = -1, y1 = -1, cx = 0, cy = 0;
    bool empty() const { return x0 < 0; }
};

inline AlphaBox alphaBox(const pelorin::Image& picture)
{
    const auto v = judgePicture(picture, kAlphaBoxScript);
    if (v.size() != 6)
        return {};
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The stored premultiplied words, row by row.
inline std::vector<std::uint32_t> pixelsOf(const pelorin::Image& image)
{
    const pelorin::BitmapData b = image.getBitmapData();
    std::vector<std::uint32_t> out;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            out.push_back(b.getPixelARGB(x, y));
    return out;
}

// True when every pixel is valid premultiplied ARGB: no colour byte above its alpha.
inline bool isPremultiplied(const pelorin::Image& picture)
{
    const pelorin::BitmapData b = picture.getBitmapData();
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const std::uint32_t p = b.getPixelARGB(x, y), a = p >> 24;
            if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a)
                return false;
        }
    return true;
}

} // namespace lirvo::fixture
