#include "export/ExportRun.h"
#include "audio/Mixdown.h"
#include "model/io/Translate.h"
#include "pelorin/imageformats/GifWriter.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "render/gpu/AnyCompositor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>

namespace lirvo::export_detail {

namespace {

// The GIF frame rates the format's hundredth-of-a-second delays can carry sensibly.
constexpr double kMinGifFps = 1.0;
constexpr double kMaxGifFps = 50.0;
// Absorbs the rounding of frame times that land exactly on a frame boundary.
constexpr double kFrameEpsilon = 0.000001;

// Every source must be read: a frame that cannot be decoded fails the export instead of going out black.
constexpr FrameRequest kExportRequest{1, 1, 0, 1};

std::int64_t roundAway(double value) { return std::llround(value); }

void exportWav(ExportRun& run)
{
    const ExportSettings& s = run.settings;
    run.report(0.0, tr("Mixing audio..."));
    run.waitForSound();
    const std::string result = mix::mixdownToWav(
        *run.sequence, run.media, s.startFrame, s.endFrame, s.path, run.sequences.get(), run.cancelled.get(),
        [&run](double fraction) { run.report(fraction, tr("Audio")); }, s.lufs, s.peakCeiling);
    run.finish(result == mix::kCancelledWord ? tr("Cancelled") : result);
}

std::string exportPngSequence(ExportRun& run, AnyCompositor& compositor)
{
    const ExportSettings& s = run.settings;
    const pelorin::File output(s.path);
    const std::string stem = std::filesystem::path(s.path).stem().string();
    const std::int64_t total = std::max<std::int64_t>(s.endFrame - s.startFrame, 1);
    for (std::int64_t f = s.startFrame; f < s.endFrame; ++f) {
        if (run.isCancelled())
            return tr("Cancelled");
        const std::int64_t number = f + 1 - s.startFrame;
        const pelorin::File file = output.getSibling(fmt::format("{}_{:05}.png", stem, number));
        const pelorin::Image frame = compositor.render(*run.sequence, f, s.width, s.height, kExportRequest);
        if (!pelorin::ImageFileFormat::saveFile(frame, file))
            return trFormat("Could not write PNG: {}", file.getPath());
        run.report(static_cast<double>(number) / static_cast<double>(total), trFormat("Frame {} / {}", number, total));
    }
    return {};
}

std::string exportGif(ExportRun& run, AnyCompositor& compositor)
{
    const ExportSettings& s = run.settings;
    pelorin::GifWriter writer;
    std::string error;
    if (!writer.open(std::filesystem::path(s.path), s.width, s.height, 0, &error))
        return trFormat("Could not open GIF: {}", error);
    const double g = std::clamp(std::isfinite(s.gifFps) ? s.gifFps : kMinGifFps, kMinGifFps, kMaxGifFps);
    const double fps = run.sequence->fps;
    const double frames = std::floor(static_cast<double>(s.endFrame - s.startFrame) / fps * g + kFrameEpsilon);
    // Written so that a rate of 0 (a count that is not a number) still gives one frame.
    const auto count = static_cast<std::int32_t>(frames >= 1.0 ? std::min(frames, static_cast<double>(INT_MAX)) : 1.0);
    for (std::int32_t i = 0; i < count; ++i) {
        if (run.isCancelled()) {
            writer.abandon(); // never moved over a GIF that was there
            return tr("Cancelled");
        }
        const std::int64_t source = s.startFrame + static_cast<std::int64_t>(std::floor(i / g * fps + kFrameEpsilon));
        const auto delay = static_cast<int>(roundAway((i + 1) * 100.0 / g) - roundAway(i * 100.0 / g));
        writer.addFrame(compositor.render(*run.sequence, source, s.width, s.height, kExportRequest), delay);
        run.report(static_cast<double>(i + 1) / count, trFormat("GIF frame {} / {}", i + 1, count));
    }
    return writer.finish() ? std::string() : tr("Could not write GIF");
}

} // namespace

void runFrameExport(const std::shared_ptr<ExportRun>& run)
{
    if (run->settings.format == std::int32_t(ExportFormat::wav)) {
        exportWav(*run);
        return;
    }
    std::string result;
    {
        AnyCompositor compositor(run->media, run->settings.useGpu);
        compositor.setSequences(run->sequences);
        result = run->settings.format == std::int32_t(ExportFormat::gif) ? exportGif(*run, compositor)
                                                                          : exportPngSequence(*run, compositor);
    } // the compositor lets go of the media before the export is reported finished
    run->finish(std::move(result));
}

} // namespace lirvo::export_detail
