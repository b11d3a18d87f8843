/*
 * Checks a rendered picture pixel for pixel against a stored PNG, or rewrites that PNG when the
 * environment asks for it. The picture is first encoded and decoded in memory, then compared with
 * the golden file in the same pixel format. A missing golden, a different size or a different
 * pixel becomes the text of one problem; only then are pictures written to the output folder, for
 * a person to look at.
 */
#include "testsupport/GoldenImage.h"

#include "pelorin/core/File.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/imageformats/PngFormat.h"
#include "testsupport/TestPaths.h"

#include <cstdlib>
#include <filesystem>

namespace lirvo::testing {

namespace {

std::string outputFolder()
{
    if (const char* dir = std::getenv("LIRVO_GOLDEN_OUTPUT"))
        return dir;
    return (std::filesystem::temp_directory_path() / "lirvo-golden").string();
}

bool save(const pelorin::Image& image, const std::string& path)
{
    // The golden folder or the output folder may not exist yet on a first run.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return pelorin::ImageFileFormat::saveFile(image, pelorin::File(path));
}

} // namespace

std::string compareWithGolden(const pelorin::Image& picture, const std::string& name)
{
    const std::string goldenPath = testdataDir() + "/golden/" + name + ".png";
    const char* update = std::getenv("LIRVO_UPDATE_GOLDEN");
    // Only the exact value 1 rewrites the golden file; nothing is compared in that run, so it
    // passes whenever the file could be written.
    if (update != nullptr && std::string(update) == "1")
        return save(picture, goldenPath) ? "" : "could not write " + goldenPath;

    // Ours goes through the same encoding as the golden file did, so both are compared as stored.
    const pelorin::PngFormat png(6);
    const auto encoded = png.encodeImage(picture);
    std::string error;
    const pelorin::Image actual = png.decodeImage(encoded, &error).convertedToFormat(pelorin::Image::ARGB);
    const pelorin::Image golden = pelorin::ImageFileFormat::loadFile(pelorin::File(goldenPath), &error).convertedToFormat(pelorin::Image::ARGB);
    std::string problem;
    int differing = 0;
    if (!golden.isValid()) {
        problem = "no golden picture " + goldenPath;
    } else if (golden.getWidth() != actual.getWidth() || golden.getHeight() != actual.getHeight()) {
        problem = "size " + std::to_string(actual.getWidth()) + "x" + std::to_string(actual.getHeight()) + ", golden "
                + std::to_string(golden.getWidth()) + "x" + std::to_string(golden.getHeight());
    } else {
        const pelorin::Image diff(pelorin::Image::ARGB, actual.getWidth(), actual.getHeight());
        const auto a = actual.getBitmapData(), g = golden.getBitmapData(), d = diff.getBitmapDataForWriting();
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const std::uint32_t pa = a.getPixelARGB(x, y), pg = g.getPixelARGB(x, y);
                // The golden's colour sum divided by 12, plus 40, gives a dim grey from 40 (black)
                // to 765 / 12 + 40 = 103 (white), so that the red marks stand out. Alpha plays no
                // part in the grey, but it does in the comparison below.
                const std::uint32_t grey = (((pg >> 16) & 0xFF) + ((pg >> 8) & 0xFF) + (pg & 0xFF)) / 12 + 40;
                std::uint32_t shown = 0xFF000000u | grey << 16 | grey << 8 | grey;
                if (pa != pg) {
                    // The scan goes row by row from the top, so this is the topmost difference,
                    // and the leftmost in its row.
                    if (differing == 0)
                        problem = "first difference at " + std::to_string(x) + "," + std::to_string(y);
                    ++differing;
                    shown = 0xFFFF0000u;
                }
                pelorin::storeWord(d.getPixelPointer(x, y), shown);
            }
        if (differing > 0) {
            problem += ", " + std::to_string(differing) + " pixels differ";
            // Written only when the sizes agree; a missing golden or a wrong size leaves just the
            // actual picture.
            save(diff, outputFolder() + "/" + name + ".diff.png");
        }
    }
    if (problem.empty())
        return "";
    const std::string actualPath = outputFolder() + "/" + name + ".actual.png";
    save(picture, actualPath);
    return name + ": " + problem + " (see " + actualPath + ")";
}

} // namespace lirvo::testing
