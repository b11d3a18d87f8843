#include "editor/Editor.h"
#include "editor/EditorPaths.h"

#include "base/Log.h"
#include "base/UserFolders.h"
#include "model/io/OutputPath.h"
#include "model/io/ProjectFile.h"
#include "model/io/Translate.h"
#include "pelorin/platform/core/ProcessStartTime.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace lirvo {
namespace {

// The id a ".pid" file names; none when it cannot be read or holds no number.
std::optional<std::int64_t> readPid(const pelorin::File& pidFile)
{
    const auto bytes = pidFile.readBytes();
    if (!bytes)
        return std::nullopt;
    const std::string text(bytes->begin(), bytes->end());
    std::int64_t pid = 0;
    const char* begin = text.data();
    while (begin < text.data() + text.size() && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (std::from_chars(begin, text.data() + text.size(), pid).ec != std::errc())
        return std::nullopt;
    return pid;
}

// Whether the ".pid" names a process that is running and that started before the file was last written,
// so that an id the system has since given to another program does not hide a crashed run's work.
bool namesLiveInstance(const pelorin::File& pidFile, std::int64_t pid)
{
    if (!isProcessAlive(pid))
        return false;
    const auto started = pelorin::platform::processStartTime(pid);
    if (!started)
        return true; // running, and nothing tells otherwise
    const std::int64_t written = pidFile.getLastWriteTime().wholeSeconds();
    // The start time is known to the second only.
    return *started <= written + 1;
}

enum class SlotOwner { none, thisRun, otherInstance, orphan };

SlotOwner ownerOf(const pelorin::File& autosave)
{
    if (!autosave.isRegularFile())
        return SlotOwner::none;
    const pelorin::File pidFile = pidFileOf(autosave);
    const auto pid = readPid(pidFile);
    if (!pid || *pid < 1)
        return SlotOwner::orphan;
    if (!namesLiveInstance(pidFile, *pid))
        return SlotOwner::orphan;
    return *pid == currentProcessId() ? SlotOwner::thisRun : SlotOwner::otherInstance;
}

} // namespace

bool autosaveSlotIsOurs(const pelorin::File& autosave) { return ownerOf(autosave) == SlotOwner::thisRun; }

std::string Editor::windowTitle() const
{
    const std::string name = projectPath.isEmpty() ? tr("Untitled") : fileStem(projectPath);
    return fmt::format("Lirvo - {}{}", name, modified ? " *" : "");
}

std::map<std::int32_t, SourceMarks> Editor::sourceMarksForSave() const
{
    auto marks = sourceMarks;
    if (sourceMedia != 0) {
        if (sourceIn >= 0.0 || sourceOut >= 0.0)
            marks[sourceMedia] = SourceMarks{sourceIn, sourceOut};
        else
            marks.erase(sourceMedia);
    }
    for (auto it = marks.begin(); it != marks.end();)
        it = mediaPool.find(it->first) ? std::next(it) : marks.erase(it);
    return marks;
}

Project Editor::buildProject(bool forAutosave) const
{
    Project project;
    project.media = mediaPool.list();
    // An autosave during a gesture keeps the state before it: the gesture may still be cancelled.
    project.sequence = forAutosave && liveEditActive ? liveEditBase.sequence.materialise() : sequence;
    project.sequences = sequences;
    project.bins = bins;
    project.binItems = binItems;
    project.labels = labels;
    project.subclips = subclips;
    project.interpretFps = interpretFps;
    project.sourceMarks = sourceMarksForSave();
    return project;
}

void Editor::takeOverAutosaveSlot()
{
    const pelorin::File slot = autosavePath();
    if (ownerOf(slot) != SlotOwner::orphan)
        return;
    const std::string stem = fileStem(slot);
    for (int number = 2; number < 10000; ++number) {
        const pelorin::File aside = slot.getSibling(fmt::format("{} ({}).lirvo", stem, number));
        if (aside.exists() || pidFileOf(aside).exists())
            continue;
        if (std::rename(slot.getPath().c_str(), aside.getPath().c_str()) != 0)
            return;
        std::rename(pidFileOf(slot).getPath().c_str(), pidFileOf(aside).getPath().c_str());
        logMessage("Autosave of a crashed run kept as '{}'", aside.getPath());
        return;
    }
}

std::string Editor::saveProject(const pelorin::File& path)
{
    std::optional<std::string> error = outputPathError(path.getPath());
    if (!error)
        error = writeProjectFile(path, buildProject(false));
    if (error) {
        logMessage("Save project FAILED '{}': {}", path.getPath(), *error);
        return *error;
    }
    endSession();
    projectPath = path;
    projectStamp_ = projectFileStampOf(path);
    projectStampFromSave_ = true;
    takeOverAutosaveSlot();
    autosavedChangeCount = changeCount;
    if (modified) {
        modified = false;
        if (onModifiedChanged)
            onModifiedChanged();
    }
    if (onModifiedChanged)
        onModifiedChanged();
    return {};
}

std::optional<ProjectFileChange> Editor::projectFileChange(const pelorin::File& target) const
{
    if (!projectStamp_ || projectPath.isEmpty())
        return std::nullopt;
    const std::optional<ProjectFileStamp> now = projectFileStampOf(projectPath);
    if (!now || *now == *projectStamp_)
        return std::nullopt;
    // The same file under another name (a link to it, say) is the project's file too.
    if (target != projectPath) {
        const std::optional<ProjectFileStamp> other = projectFileStampOf(target);
        if (!other || other->device != now->device || other->inode != now->inode)
            return std::nullopt;
    }
    const bool replaced = now->device != projectStamp_->device || now->inode != projectStamp_->inode;
    return ProjectFileChange {projectStampFromSave_, replaced, *projectStamp_, *now};
}

Editor::OpenResult Editor::openProjectFile(const pelorin::File& path)
{
    // Taken before the read: a change made while it reads is asked about at the next save, not missed.
    const std::optional<ProjectFileStamp> stamp = projectFileStampOf(path);
    auto read = readProjectFile(path);
    if (!read.ok()) {
        logMessage("Open project FAILED '{}': {}", path.getPath(), read.error);
        return {false, read.error};
    }
    Project& project = *read.value;
    cancelAnalysisJobs(); // their clips and media belong to the project being replaced
    logMessage("Open project '{}': {} media", path.getPath(), project.media.size());
    newProject();

    std::string missing;
    for (MediaItem& item : project.media) {
        std::string error;
        int id = 0;
        const pelorin::File file(item.path);
        if (item.imageSequence)
            id = mediaPool.importImageSequence(file, item.fps > 0.0 ? item.fps : 30.0, error, item.id);
        else
            id = mediaPool.importFile(file, error, item.id);
        if (id != 0) {
            if (!item.proxy.empty())
                mediaPool.setProxy(id, item.proxy);
        } else {
            missing += "\n" + item.path;
            mediaPool.insert(std::move(item));
        }
    }

    sequence = std::move(project.sequence);
    sequences = std::move(project.sequences);
    bins = std::move(project.bins);
    binItems = std::move(project.binItems);
    labels = std::move(project.labels);
    subclips = std::move(project.subclips);
    interpretFps = std::move(project.interpretFps);
    std::erase_if(subclips, [&](const Subclip& subclip) { return !mediaPool.find(subclip.mediaId); });
    std::erase_if(interpretFps, [&](const auto& entry) { return !mediaPool.find(entry.first); });
    sourceMarks.clear();
    for (const auto& [id, marks] : project.sourceMarks)
        if (mediaPool.find(id))
            sourceMarks[id] = marks;
    sourceMedia = 0;
    sourceIn = sourceOut = -1.0;
    std::int32_t largest = sequence.id;
    for (const Sequence& stored : sequences)
        largest = std::max(largest, stored.id);
    nextSequenceId = largest + 1;
    // Clips may still name media removed before the save: a new import must not take their id.
    reserveNamedMediaIds();
    projectPath = path;
    projectStamp_ = stamp;
    projectStampFromSave_ = false;
    // A crashed run of this project may have left its autosave in the slot this run now writes to.
    takeOverAutosaveSlot();

    notifyListeners(&Listener::sequenceListChanged);
    changed(true);
    modified = false;
    if (onModifiedChanged)
        onModifiedChanged();
    notifyListeners(&Listener::mediaChanged);
    if (onZoomToFit)
        onZoomToFit();
    if (onModifiedChanged)
        onModifiedChanged();

    logMessage("Sequence '{}': {}x{} {:.3f} fps, {} video / {} audio tracks{}", sequence.name, sequence.width,
               sequence.height, sequence.fps, sequence.video.size(), sequence.audio.size(),
               missing.empty() ? std::string() : ", missing media:" + missing);
    return {true, missing.empty() ? std::string() : tr("Missing media:") + missing};
}

std::string Editor::openProject(const pelorin::File& path) { return openProjectFile(path).message; }

void Editor::newProject()
{
    stop();
    cancelAnalysisJobs();
    endSession();
    mediaPool.clear();
    sequence = makeDefaultSequence();
    sequence.name = trFormat("Sequence {:02}", 1);
    sequences.clear();
    bins.clear();
    binItems.clear();
    labels.clear();
    subclips.clear();
    interpretFps.clear();
    sourceMarks.clear();
    removedMedia_.clear();
    importFailures.clear();
    sourceIn = sourceOut = -1.0;
    nextSequenceId = 2;
    sequencesSnapshotCache_.reset();
    undoStack.clear();
    redoStack.clear();
    clipShelf_.clear();
    // Copied clips name media and sequences by this project's ids, which the next project reuses.
    clipboard.clear();
    clipboardAnchor = 0;
    liveEditActive = false;
    selectedClips.clear();
    sourceMedia = 0;
    projectPath = pelorin::File();
    projectStamp_.reset();
    playhead = 0;
    engine.setPosition(0.0);
    changed(true);
    if (modified) {
        modified = false;
        if (onModifiedChanged)
            onModifiedChanged();
    }
    notifyListeners(&Listener::mediaChanged);
    notifyListeners(&Listener::sourceChanged);
    notifyListeners(&Listener::playheadMoved);
    if (onModifiedChanged)
        onModifiedChanged();
}

std::vector<CrashAutosave> Editor::listCrashAutosaves() const
{
    std::vector<CrashAutosave> found;
    if (!autosaveFolder.isFolder())
        return found;
    const pelorin::File own = autosavePath();
    for (const pelorin::File& entry : autosaveFolder.findChildFiles(pelorin::File::findFiles, false, "*.lirvo")) {
        if (entry.getPath().size() < 6 || entry.getPath().compare(entry.getPath().size() - 6, 6, ".lirvo") != 0)
            continue;
        // This run's own slot is left out only while it holds this run's work: a crashed run of the same
        // project may have written there since this run took the slot.
        if (entry == own && ownerOf(entry) != SlotOwner::orphan)
            continue;
        const pelorin::File pidFile = pidFileOf(entry);
        const auto pid = readPid(pidFile);
        const bool orphaned =
            !pid || *pid < 1 || *pid == currentProcessId() || !namesLiveInstance(pidFile, *pid);
        if (!orphaned)
            continue;
        auto read = readProjectFile(entry);
        if (!read.ok())
            continue;
        found.push_back({entry, read.value->autosaveOf, read.value->savedAt});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const CrashAutosave& a, const CrashAutosave& b) { return a.savedAt > b.savedAt; });
    return found;
}

std::string Editor::restoreAutosave(const CrashAutosave& entry)
{
    const OpenResult opened = openProjectFile(entry.autosave);
    // Nothing was read: the project, its path and the autosave stay as they were.
    if (!opened.read)
        return opened.message;
    projectPath = entry.projectPath.empty() ? pelorin::File() : pelorin::File(entry.projectPath);
    // What the crashed run saw of its file is not known: the file as it is now is what a save replaces.
    projectStamp_ = projectFileStampOf(projectPath);
    projectStampFromSave_ = false;
    // The slot this run takes over may hold another crashed run's work: keep that too.
    if (autosavePath() != entry.autosave)
        takeOverAutosaveSlot();
    if (!modified) {
        modified = true;
        if (onModifiedChanged)
            onModifiedChanged();
    }
    ++changeCount;
    // The restored work is in this run's autosave before the old pair goes, so a crash now loses nothing.
    const bool saved = autosave();
    if (saved && autosavePath() != entry.autosave) {
        entry.autosave.remove();
        pidFileOf(entry.autosave).remove();
    }
    if (onModifiedChanged)
        onModifiedChanged();
    return opened.message;
}

} // namespace lirvo
