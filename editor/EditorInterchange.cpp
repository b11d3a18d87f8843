#include "editor/Editor.h"

#include "base/Log.h"
#include "editor/EditorPaths.h"
#include "model/edit/EditPlacement.h"
#include "model/edit/EditRules.h"
#include "model/io/EdlExport.h"
#include "model/io/FcpXmlExport.h"
#include "model/io/FcpXmlImport.h"
#include "model/io/GivenFile.h"
#include "model/io/OutputPath.h"
#include "model/io/Translate.h"
#include "model/records/SequenceLimits.h"
#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>

namespace lirvo {
namespace {

// Far above any real cut's document; a larger file is not read into memory.
constexpr std::uint64_t kMaxXmlBytes = std::uint64_t{512} << 20;
// A file the XML names but that cannot be imported stands in as an offline item this long.
constexpr double kOfflineSeconds = 3600.0;

} // namespace

std::string Editor::writeInterchange(const pelorin::File& file, const std::string& text)
{
    return writeTextFile(file, text, "Export", file.getFileName());
}

std::string Editor::writeTextFile(const pelorin::File& file, const std::string& text, std::string_view what,
                                  const std::string& shownName)
{
    if (auto error = outputPathError(file.getPath())) {
        logMessage("{} to '{}' refused: {}", what, file.getPath(), *error);
        return std::move(*error);
    }
    const std::string refusal = trFormat("Could not write the file: {}", shownName);
    if (const char* why = refusedWriteTarget(file)) {
        logMessage("{} to '{}' refused: {}", what, file.getPath(), why);
        return refusal;
    }
    // Written beside the target and renamed onto it, so a failed export leaves the old file whole; no
    // folder is made for it.
    pelorin::TempFile temp(file);
    errno = 0;
    if (!temp.write(text.data(), text.size()) || !temp.replaceTarget()) {
        const std::string reason = writeFailureReason(errno);
        logMessage("{} to '{}' failed: {}", what, file.getPath(), reason);
        return fmt::format("{} ({})", refusal, reason);
    }
    return {};
}

std::string Editor::exportEdl(const pelorin::File& file)
{
    return writeInterchange(file, sequenceToEdl(sequence, mediaPool.list()));
}

std::string Editor::exportFcpXml(const pelorin::File& file)
{
    return writeInterchange(file, sequenceToFcpXml(sequence, mediaPool.list()));
}

std::string Editor::importFcpXml(const pelorin::File& file)
{
    // Only a regular file is read: a FIFO would block and a device would never end.
    if (auto refusal = givenFileRefusal(file, kMaxXmlBytes))
        return *refusal;
    const auto text = pelorin::platform::readRegularFile(file.getPath(), kMaxXmlBytes);
    if (!text)
        return trFormat("Could not open the file: {}", file.getFileName());
    auto parsed = parseFcpXml(*text);
    if (!parsed.ok())
        return parsed.error;
    const FcpSequence& xml = *parsed.value;

    std::map<std::string, std::int32_t> mediaOfFile;
    std::string missing;
    for (const auto& [fileId, path] : xml.files) {
        const pelorin::File media(path);
        std::string error;
        // A path of any other kind is not handed to a reader: the document may name any file at all.
        std::int32_t id = MediaPool::isSupportedFile(media) ? mediaPool.importFile(media, error, 0) : 0;
        if (id == 0) {
            MediaItem placeholder;
            placeholder.kind = MediaItem::video;
            placeholder.path = path;
            placeholder.name = media.getFileName();
            placeholder.duration = kOfflineSeconds;
            placeholder.hasVideo = true;
            placeholder.hasAudio = true;
            id = mediaPool.insert(std::move(placeholder));
            missing += "\n" + path;
        }
        if (id != 0)
            mediaOfFile[fileId] = id;
    }

    Sequence made = makeDefaultSequence();
    made.id = nextSequenceId++;
    made.name = xml.name.empty() ? fileStem(file) : xml.name;
    // Held as the sequence settings hold them, so the imported sequence opens the settings unchanged.
    made.width = std::clamp(xml.width, kMinFrameSize, kMaxSequenceSide);
    made.height = std::clamp(xml.height, kMinFrameSize, kMaxSequenceSide);
    made.fps = xml.fps;
    std::map<std::tuple<std::int32_t, std::int64_t, std::int64_t>, std::int32_t> groups;
    std::int32_t videoCount = 0;
    std::int32_t audioCount = 0;
    for (const FcpTrack& track : xml.tracks) {
        const TrackRef ref{track.audio ? TrackType::audio : TrackType::video, track.audio ? audioCount++ : videoCount++};
        // Past the most tracks a sequence takes, a document's tracks are left out.
        if (!edit::ensureTrack(made, ref))
            continue;
        for (const FcpClip& item : track.clips) {
            const auto media = mediaOfFile.find(item.fileId);
            if (media == mediaOfFile.end())
                continue;
            const auto record = mediaPool.find(media->second);
            Clip clip = made.newClip(track.audio ? ClipKind::audio : ClipKind::video);
            if (clip.id == 0)
                break;
            clip.media = media->second;
            clip.name = !item.name.empty() ? item.name : record ? record->name : std::string();
            clip.start = item.start;
            clip.dur = item.end - item.start;
            clip.in = std::max(0.0, static_cast<double>(item.in) / made.fps);
            const double speed = item.end > item.start && item.out > item.in
                                     ? static_cast<double>(item.out - item.in) / static_cast<double>(item.end - item.start)
                                     : 1.0;
            clip.speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
            clip.srcLen = record ? record->duration : 0.0;
            clip.enabled = item.enabled;
            const auto key = std::make_tuple(media->second, item.start, item.end);
            const auto group = groups.try_emplace(key, static_cast<std::int32_t>(groups.size()) + 1).first;
            clip.link = group->second;
            // Documents list their items in time order: one that starts after the track's end is placed
            // as the overwrite would place it, without a search of the whole track for each.
            Track& target = *made.track(ref);
            if (target.clips.empty() || edit::clipEnd(target.clips.back()) <= clip.start) {
                edit::fitTransitions(clip);
                target.clips.push_back(std::move(clip));
            } else {
                edit::overwrite(made, {edit::ClipPlacement{ref, std::move(clip)}});
            }
        }
    }
    // Only a picture and its sound at one place stay linked.
    std::map<std::int32_t, std::int32_t> groupSizes;
    for (const auto* tracks : {&made.video, &made.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                ++groupSizes[clip.link];
    for (auto* tracks : {&made.video, &made.audio})
        for (Track& track : *tracks)
            for (Clip& clip : track.clips)
                if (groupSizes[clip.link] < 2)
                    clip.link = 0;

    const std::int32_t id = made.id;
    perform("Import XML", [&](Sequence&) { sequences.push_back(std::move(made)); });
    notifyListeners(&Listener::sequenceListChanged);
    notifyListeners(&Listener::mediaChanged);
    activateSequence(id);
    logMessage("Import XML '{}': {} tracks, {} files{}", file.getPath(), xml.tracks.size(), xml.files.size(),
               missing.empty() ? std::string() : ", missing:" + missing);
    return missing.empty() ? std::string() : tr("Missing files (offline):") + missing;
}

} // namespace lirvo
