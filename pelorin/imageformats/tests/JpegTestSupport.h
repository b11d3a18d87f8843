/*
 * Makes RGB test pictures, turns them into the binary PNM form that command-line image tools read,
 * and measures how far two pictures lie apart. A picture from photo or synthetic goes through
 * toPpm into a tool's stdin, and what the tool prints comes back as a picture through fromPnm or
 * decodeOurs, ready for compare. The functions keep no state between calls, so the same arguments
 * give the same picture on the same standard library.
 */
#pragma once

// Pictures, PNM conversion and the outside JPEG tools, shared by the JPEG tests.

#include "pelorin/imageformats/JpegFormat.h"

#include "testsupport/Process.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pelorin::jpegtest {

using Bytes = std::vector<std::uint8_t>;

inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Smooth shading, texture, hard edges and sensor-like noise: compresses about as a photograph does.
// `smooth` leaves out the objects and most of the noise: a soft landscape rather than a busy street.
inline Image photo(int width, int height, std::uint32_t seed = 7, bool smooth = false)
{
    // The engine's numbers are fixed by the C++ standard for a given seed, but
    // std::normal_distribution is not, so exact pixel values may differ between standard
    // libraries.
    std::mt19937 engine(seed);
    std::normal_distribution<float> noise(0.0f, smooth ? 0.7f : 3.0f);
    const Image image(Image::RGB, width, height);
    const BitmapData bd = image.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float fx = float(x) / float(std::max(width, 1)), fy = float(y) / float(std::max(height, 1));
            float r = 200.0f * fx + 30.0f + 25.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f);
            float g = 160.0f * fy + 40.0f + 20.0f * std::sin(float(x + y) * 0.11f);
            float b = 120.0f + 80.0f * std::sin(fx * 6.0f + fy * 3.0f);
            // Cells of 37 x 29 pixels; integer division makes the test constant within a cell.
            // Cell (0,0) is an object, and so are (5,0) and (4,1), whose indices add up to 5.
            if (!smooth && (x / 37 + y / 29) % 5 == 0) // objects with hard edges
                r = 240.0f, g = 220.0f - 100.0f * fy, b = 40.0f;
            std::uint8_t* p = bd.getPixelPointer(x, y);
            // The clamp must come before the cast, as converting a float outside the byte's range
            // is undefined. Separate statements fix the order in which the channels draw noise.
            p[0] = std::uint8_t(std::clamp(r + noise(engine), 0.0f, 255.0f));
            p[1] = std::uint8_t(std::clamp(g + noise(engine), 0.0f, 255.0f));
            p[2] = std::uint8_t(std::clamp(b + noise(engine), 0.0f, 255.0f));
        }
    return image;
}

// Saturated colour bars, a checkerboard and single-pixel lines: hard for the DCT and the chroma filter.
inline Image synthetic(int width, int height)
{
    const Image image(Image::RGB, width, height);
    const BitmapData bd = image.getBitmapDataForWriting();
    static const std::uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                           {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bd.getPixelPointer(x, y);
            // With width 64, x = 20 gives 160 / 64 = 2, the third bar.
            const std::uint8_t* bar = bars[(x * 8 / std::max(width, 1)) & 7];
            // The pattern repeats after 16 rows: eight of bars, four of 2 x 2 checks, four of
            // ramps with a blue line at each fifth column.
            if (y % 16 < 8) {
                std::copy(bar, bar + 3, p);
            } else if (y % 16 < 12) {
                const std::uint8_t v = ((x / 2 + y / 2) & 1) ? 250 : 5;
                p[0] = p[1] = p[2] = v;
            } else {
                // The casts wrap modulo 256: x = 37 gives 259, stored as 3, which adds a hard edge
                // to the ramp.
                p[0] = std::uint8_t(x * 7);
                p[1] = std::uint8_t(y * 13);
                p[2] = x % 5 == 0 ? 255 : 0;
            }
        }
    return image;
}

// Binary PPM (P6) of an RGB picture.
inline std::string toPpm(const Image& image)
{
    std::string out = "P6\n" + std::to_string(image.getWidth()) + " " + std::to_string(image.getHeight()) + "\n255\n";
    const BitmapData bd = image.getBitmapData();
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const std::uint8_t* p = bd.getPixelPointer(x, y);
            // Appending with an explicit length keeps zero bytes, which would end a C string.
            out.append(reinterpret_cast<const char*>(p), 3);
        }
    return out;
}

// Reads P5 or P6 as an RGB picture; a null picture for anything else.
inline Image fromPnm(const std::string& file)
{
    std::size_t at = 0;
    const auto token = [&] {
        while (at < file.size() && (file[at] == ' ' || file[at] == '\n' || file[at] == '\r' || file[at] == '\t'))
            ++at;
        std::string t;
        while (at < file.size() && !(file[at] == ' ' || file[at] == '\n' || file[at] == '\r' || file[at] == '\t'))
            t += file[at++];
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6")
        return {};
    const int width = std::stoi(token()), height = std::stoi(token());
    // The maximum value is read past and not used; samples are taken as one byte each.
    token();
    // Steps over the single whitespace byte that ends the header. Skipping a run of whitespace
    // here would also eat first samples that happen to be 10 or 32.
    ++at;
    const int channels = magic == "P6" ? 3 : 1;
    if (file.size() < at + std::size_t(width) * std::size_t(height) * std::size_t(channels))
        return {};
    const Image image(Image::RGB, width, height);
    const BitmapData bd = image.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bd.getPixelPointer(x, y);
            // A grey sample is repeated in the three channels. In a P6 file 4 pixels wide, green
            // of pixel (1, 2) lies at (2 * 4 + 1) * 3 + 1 = 28 bytes after the header.
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t(file[at + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels)
                                         + std::size_t(channels == 3 ? c : 0)]);
        }
    return image;
}

// Runs a tool with `input` on stdin; its stdout, or empty when it failed.
inline std::string tool(const std::vector<std::string>& argv, const std::string& input, std::string* err = nullptr)
{
    const lirvo::testing::ProcessResult result = lirvo::testing::runProcess(argv, input);
    if (err != nullptr)
        *err = result.err;
    // A tool that succeeds but prints nothing also gives an empty string; `err` is filled in
    // either case.
    return result.exitCode == 0 ? result.out : std::string();
}

struct Difference {
    double meanAbs[3] = {};
    int max[3] = {};
    double psnr = 0; // over all channels
};

// The loops follow the size of `a`, so `b` must be at least as large, and `a` must have pixels
// because their number is the divisor.
inline Difference compare(const Image& a, const Image& b)
{
    Difference d;
    const BitmapData da = a.getBitmapData(), db = b.getBitmapData();
    double squares = 0;
    const double n = double(a.getWidth()) * double(a.getHeight());
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            for (int c = 0; c < 3; ++c) {
                // Reading through ARGB words lets pictures of different pixel formats be compared;
                // alpha is left out. The shift is 16, 8 and 0 for red, green and blue.
                const std::uint32_t pa = da.getPixelARGB(x, y), pb = db.getPixelARGB(x, y);
                const int va = int((pa >> (16 - 8 * c)) & 0xFF), vb = int((pb >> (16 - 8 * c)) & 0xFF);
                const int diff = std::abs(va - vb);
                d.meanAbs[c] += diff;
                d.max[c] = std::max(d.max[c], diff);
                squares += double(diff) * diff;
            }
    for (double& m : d.meanAbs)
        m /= n;
    const double mse = squares / (n * 3);
    // Equal pictures would divide by zero, so they get 99. If each sample is off by one, mse is 1
    // and the result about 48.1 dB.
    d.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    return d;
}

inline Image decodeOurs(const std::string& file, std::string* error = nullptr)
{
    const JpegFormat format(90, true);
    const Bytes b = bytes(file);
    return format.decodeImage(b, error);
}

} // namespace pelorin::jpegtest
