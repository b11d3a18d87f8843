/*
 * Packs the editor's state, the logs and what crashes left behind into one zip archive. The text
 * is composed from the environment lines, the sequence and the media pool and goes in first; the
 * logs and the chosen crash files follow. Files from disk pass through one function that takes
 * regular files only, so a link cannot bring in something from another folder. The archive is
 * built in memory and reaches the disk at the very end, through a temporary file.
 */
#include "app/DiagnosticReport.h"

#include "base/BuildInfo.h"
#include "base/Log.h"
#include "editor/Editor.h"
#include "model/io/Translate.h"
#include "pelorin/core/MemoryOutputStream.h"
#include "pelorin/core/Time.h"
#include "pelorin/platform/core/FileSystem.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace lirvo {
namespace {

constexpr int kLevel = 9;
constexpr int kMaxDumps = 3;

// A kind that is neither video nor audio reads as "image", so a new kind needs its own line here.
const char* kindName(std::int32_t kind)
{
    if (kind == MediaItem::video)
        return "video";
    if (kind == MediaItem::audio)
        return "audio";
    return "image";
}

struct KeptFile {
    pelorin::File file;
    // In nanoseconds, from the file's status; used only to sort the candidates by age.
    std::int64_t modified = 0;
    bool dump = false;
};

} // namespace

std::string environmentText(const Editor& editor)
{
    // Displays come with the window layer; a process without one lists none.
    std::string text;
    // A silent device counts as open, so both tests are needed before the report may say that
    // there is sound.
    const bool heard = editor.engine.isDeviceOpen() && !editor.engine.isSilentDevice();
    text += fmt::format("Audio: {}{}\n", editor.engine.deviceDescription(),
                        heard ? "" : " (NO DEVICE: playback runs on the wall clock, no sound)");
    text += fmt::format("Render engine: {} (GPU available: {})\n", editor.useGpu ? "GPU" : "CPU",
                        Editor::gpuAvailable() ? "yes" : "no");
    return text;
}

std::string diagnosticReportText(const Editor& editor)
{
    std::string text = "Lirvo diagnostic report\n=======================\n\n";
    text += systemSummary();
    text += environmentText(editor);
    text += fmt::format("\nProject: {}\n",
                        editor.projectPath.isEmpty() ? std::string("(unsaved)") : editor.projectPath.getFileName());
    const Sequence& sequence = editor.sequence;
    text += fmt::format("Sequence '{}': {}x{} {:.3f} fps, {} video / {} audio tracks, duration {} frames, playhead {}\n",
                        sequence.name, sequence.width, sequence.height, sequence.fps, sequence.video.size(),
                        sequence.audio.size(), sequence.duration(), editor.playhead);
    std::size_t clips = 0;
    for (const Track& track : sequence.video)
        clips += track.clips.size();
    for (const Track& track : sequence.audio)
        clips += track.clips.size();
    text += fmt::format("Clips: {}\n\nMedia:\n", clips);
    // An offline item reads, for example, "#3 video 'a.mp4': h264 1920x1080 25.000 fps 4.00 s,
    // audio true, OFFLINE".
    for (const MediaItem& item : editor.mediaPool.list())
        text += fmt::format("  #{} {} '{}': {} {}x{} {:.3f} fps {:.2f} s, audio {}{}\n", item.id, kindName(item.kind),
                            pelorin::File(item.path).getFileName(), item.codec, item.width, item.height, item.fps,
                            item.duration, item.hasAudio ? "true" : "false", item.offline ? ", OFFLINE" : "");
    text += fmt::format("\nLog: {}\n", logFilePath().getFileName());
    return text;
}

void addFileIfPresent(pelorin::ZipWriter& zip, const pelorin::File& file, std::string_view entryName)
{
    if (file.isEmpty())
        return;
    // The link test needs the status of the entry itself, not of what it points to. A file that is
    // missing is passed over, and the report goes on without it.
    const auto status = pelorin::platform::statusOf(file.getPath(), false);
    if (!status || status->isSymbolicLink || !status->isRegular)
        return;
    zip.addFile(file, kLevel, entryName);
}

std::string writeDiagnosticReport(const Editor& editor, const pelorin::File& destination)
{
    // Comes before the log is packed, so that the copy in the archive can hold this line too.
    writeLogLine("Diagnostic report saved");
    const pelorin::Time now = pelorin::Time::now();
    pelorin::ZipWriter zip;
    const std::string report = diagnosticReportText(editor);
    zip.addData(std::span(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()), kLevel, "report.txt", now);
    const pelorin::File log = logFilePath();
    addFileIfPresent(zip, log, "Lirvo.log");
    addFileIfPresent(zip, previousLogFilePath(), "Lirvo-previous.log");

    std::vector<KeptFile> kept;
    if (!log.isEmpty()) {
        const pelorin::File folder = log.getParent();
        pelorin::platform::forEachFolderEntry(folder.getPath(), [&](std::string_view name) {
            // Something must stand before the suffix: a file named just ".dmp" is no dump.
            const bool dump = name.size() > 4 && name.ends_with(".dmp");
            if (dump || name == "stderr.txt" || name == "crash.txt") {
                const pelorin::File file = folder.getChild(name);
                // Links and folders are never added, so they must not use up one of the three dumps.
                const auto status = pelorin::platform::statusOf(file.getPath(), false);
                if (status && status->isRegular && !status->isSymbolicLink)
                    kept.push_back({file, status->lastWriteNs, dump});
            }
            return true;
        });
    }
    // Newest first, so that the loop below meets the latest dumps before its limit; files of equal
    // time keep the folder's order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const KeptFile& a, const KeptFile& b) { return a.modified > b.modified; });
    int dumps = 0;
    for (const KeptFile& entry : kept) {
        // Passes over one entry and does not end the loop: with four dumps newer than "crash.txt",
        // the fourth is left out and "crash.txt" still goes in.
        if (entry.dump && dumps >= kMaxDumps)
            continue;
        addFileIfPresent(zip, entry.file, entry.file.getFileName());
        dumps += entry.dump ? 1 : 0;
    }

    pelorin::TempFile temp(destination);
    pelorin::MemoryOutputStream archive;
    if (!zip.writeTo(archive, nullptr))
        return trFormat("Could not write the report: {}", destination.getPath());
    if (!temp.write(archive.getData(), archive.getDataSize()) || !temp.replaceTarget())
        return trFormat("Could not write the file: {}", destination.getPath());
    return {};
}

} // namespace lirvo
