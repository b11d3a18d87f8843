#pragma once

#include "audio/LoudnessMeter.h"
#include "audio/PlaybackEngine.h"
#include "audio/SoundRules.h"
#include "editor/AnalysisJob.h"
#include "editor/EditTool.h"
#include "editor/ExportQueue.h"
#include "editor/ProjectFileStamp.h"
#include "editor/ProxyJob.h"
#include "editor/RenderCacheJob.h"
#include "editor/VoiceoverSlot.h"
#include "editor/ScreenRecordingState.h"
#include "editor/UndoEntry.h"
#include "media/ImportDiagnosis.h"
#include "media/MediaPool.h"
#include "model/edit/EditNesting.h"
#include "model/edit/EditPlacement.h"
#include "model/io/ProjectFileDocument.h"
#include "model/records/Sequence.h"
#include "pelorin/core/File.h"
#include "pelorin/core/Timer.h"
#include "pelorin/graphics/Rectangle.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lirvo {

// Whether frames are drawn by the GPU compositor. It starts as the GPU's availability, asked for when the
// flag is first read rather than when the editor is built: the answer loads a driver and draws a self-test,
// which an editor that never draws a frame should not pay for. Read and set like a bool, from any thread.
class GpuChoice {
public:
    GpuChoice() = default;
    GpuChoice(const GpuChoice&) = delete;
    GpuChoice& operator=(const GpuChoice&) = delete;
    GpuChoice& operator=(bool on)
    {
        state_.store(on ? kOn : kOff, std::memory_order_relaxed);
        return *this;
    }
    operator bool() const;

private:
    static constexpr std::int8_t kUnsettled = -1, kOff = 0, kOn = 1;
    mutable std::atomic<std::int8_t> state_{kUnsettled};
};

// One autosave left by a run that did not end cleanly.
struct CrashAutosave {
    pelorin::File autosave;
    std::string projectPath; // empty for a project that was never saved
    std::int64_t savedAt = 0;
};

struct GapSelection {
    TrackRef track;
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool operator==(const GapSelection&) const = default;
};

// The media and the range of it that a project item stands for: a subclip's own cut, or a media item
// with its source marks (-1 unset).
struct SourceRange {
    std::int32_t mediaId = 0;
    double in = -1.0;
    double out = -1.0;

    bool operator==(const SourceRange&) const = default;
};

// One row of the sequence list.
struct SequenceInfo {
    std::int32_t id = 0;
    std::string name;
    bool active = false;
    bool multicam = false;
    std::int64_t duration = 0; // frames: the end of the last clip
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fps = 0.0;

    bool operator==(const SequenceInfo&) const = default;
};

// The Mask effect whose path the pen tool is drawing.
struct MaskDrawing {
    std::int32_t clipId = 0;
    std::int32_t effectIndex = -1;

    bool operator==(const MaskDrawing&) const = default;
};

struct TrimPreview {
    bool active = false;
    std::int64_t outgoingFrame = -1;
    std::int64_t incomingFrame = -1;

    bool operator==(const TrimPreview&) const = default;
};

// The open project and every change made to it. The only writer of the live project: everything else reads
// it, or the immutable snapshots it hands out, and changes it through these operations. Message thread only.
class Editor : public MediaPool::Listener, public pelorin::Timer {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void sequenceChanged() {}
        virtual void selectionChanged() {}
        virtual void playheadMoved() {}
        virtual void mediaChanged() {}
        virtual void mediaUpdated() {}
        virtual void toolsChanged() {}
        virtual void sourceChanged() {}
        virtual void transportChanged() {}
        virtual void renderCacheChanged() {}
        virtual void exportQueueChanged() {}
        virtual void panelExportChanged() {}
        virtual void renderSettingsChanged() {}
        virtual void monitorModeChanged() {}
        virtual void sequenceListChanged() {}
        virtual void recordingChanged() {}
        // A live edit was committed or cancelled: what held its values back while the gesture ran shows
        // them now.
        virtual void liveEditEnded() {}
    };
    using ListenerSlot = void (Listener::*)();

    struct TransitionSel {
        std::int32_t clipId = 0;
        std::int32_t edge = 0; // 0: the clip's start transition; any other value: its end transition

        bool operator==(const TransitionSel&) const = default;
    };

    // A Mask effect of a clip, by its position in the clip's effect list.
    struct MaskSel {
        std::int32_t clipId = 0;
        std::int32_t effectIndex = -1;

        bool operator==(const MaskSel&) const = default;
    };

    struct TrimMode {
        bool active = false;
        std::int32_t outgoing = 0;
        std::int32_t incoming = 0;
        std::int32_t type = 0;
        std::int64_t offset = 0;
    };

    using Edit = std::function<void(Sequence&)>;
    using ClipEdit = std::function<void(Clip&)>;
    using EffectEdit = std::function<void(Effect&)>;
    // Named edits, each an undo step of its own.
    template <typename E>
    using Steps = std::vector<std::pair<std::string, E>>;
    using WallClock = std::function<double()>; // seconds on a monotonic clock

    Editor();
    // The audio device types the engine may open; tests pass none, so playback runs on their clock.
    explicit Editor(pelorin::AudioDeviceManager::DeviceTypeFactory audioDeviceTypes);
    ~Editor() override;
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Engines
    MediaPool mediaPool;
    PlaybackEngine engine;

    // The live project
    Sequence sequence;
    std::vector<Sequence> sequences; // stored, inactive
    std::int32_t nextSequenceId = 2;
    pelorin::File projectPath;
    bool modified = false;
    std::int64_t changeCount = 0;
    std::int64_t autosavedChangeCount = 0;
    std::vector<std::string> bins;
    std::map<std::int32_t, std::string> binItems;
    std::map<std::int32_t, std::int32_t> labels;
    std::vector<Subclip> subclips;
    std::map<std::int32_t, double> interpretFps;
    std::map<std::int32_t, SourceMarks> sourceMarks;

    // Selection
    std::set<std::int32_t> selectedClips;
    std::int32_t focusedClip = 0;
    std::optional<GapSelection> selectedGap;
    std::optional<TransitionSel> selectedTransition;
    std::int64_t selectedCaption = -1;
    std::optional<MaskDrawing> maskDrawing;
    // The effect the next mask drawn with the pen attaches to (its mask tools row sets it), -1 for the
    // whole clip; the pen resets it.
    std::int32_t penMaskTarget = -1;
    std::optional<MaskSel> selectedMask;
    std::int32_t tool = 0; // an EditTool

    // Transport and source monitor
    std::int64_t playhead = 0;
    bool loopPlayback = false;
    std::int64_t playToFrame = -1;
    std::int64_t returnToFrame = -1;
    std::int32_t sourceMedia = 0;
    double sourceTime = 0.0;
    bool sourcePlaying = false;
    double sourceIn = -1.0;
    double sourceOut = -1.0;

    // Settings copied from the preferences
    bool scrubAudio = true;
    bool snapping = true;
    bool overlapTransitions = false;
    bool linkedSelection = true;
    bool showDroppedFrames = true;
    // The user's engine choice; unset: the machine's default (`gpuByDefault`).
    std::optional<bool> gpuPreferred;
    GpuChoice useGpu;
    bool useProxies = false;
    double stillSeconds = 5.0;
    double transitionSeconds = 1.0;
    std::int32_t undoLevels = 200;
    double aiFontSize = 15.0;
    bool mcpServer = true;
    std::int32_t mcpPort = 47800;
    std::string mcpAddress;
    // Why mcp.json does not name mcpAddress (a full disk, its lock held), for the MCP Server dialog.
    std::string mcpAddressUnpublished;
    double autosaveSeconds = 120.0;

    // Undo and live edits
    std::deque<UndoEntry> undoStack;
    std::deque<UndoEntry> redoStack;
    bool liveEditActive = false;
    bool liveEditChanged = false;
    UndoEntry liveEditBase;

    // Trim and monitor modes
    TrimPreview trimPreview;
    TrimMode trimMode;

    // Autosave
    pelorin::File autosaveFolder;
    double lastAutosaveTime = 0.0;
    std::string sessionId;

    // Hooks; an empty one is skipped.
    std::function<void()> onModifiedChanged;
    std::function<void()> onZoomToFit;
    std::function<void()> onMcpSettingsChanged;

    // Listeners (not owned). One removed during a notification is not called by that pass any more.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    void notifyListeners(ListenerSlot slot);

    // The bookkeeping after every change of the live sequence.
    void changed(bool rebuild);
    void setModified(bool value);
    void rebuildPlayback();
    // The live sequence's frame rate, 30 when it has none.
    double playbackFps() const { return sequence.fps > 0.0 ? sequence.fps : 30.0; }

    // Immutable copies, made at most once per change and shared until the next.
    std::shared_ptr<const Sequence> sequenceSnapshot();
    std::shared_ptr<const std::map<std::int32_t, Sequence>> sequencesSnapshot();

    std::optional<Transition> findTransition(const TransitionSel& selection) const;
    void setSelectedGap(std::optional<GapSelection> gap);
    void setSelectedTransition(std::optional<TransitionSel> selection);
    void setTrimPreview(const TrimPreview& preview);

    static bool gpuAvailable();
    // Whether frames go to the GPU when the user has not chosen (a software rasteriser or a GPU slower
    // than the CPU compositor does not get them).
    static bool gpuByDefault();
    // What `useGpu` becomes under a preference.
    static bool gpuFor(std::optional<bool> preference);
    pelorin::File generatedMediaFolder() const;

    // Undo and live edits. An edit that changes nothing records nothing and tells nobody. One that changes
    // the clips of a track locked before it (in any sequence) is put back whole and throws LockedTrackError;
    // a step of a live edit that would is held at the gesture's last step. A track's flags, name and mixer
    // settings are no clips: they stay open to edits. So do the changes that keep clips in step with their
    // sequence or media: a new frame rate, and replacing, reinterpreting or removing media.
    void perform(const std::string& name, const Edit& edit);
    // Edits of one clip, each performed as an undo step of its own, in order; nothing when there is no
    // such clip. Since a step can change only the clip, each entry after the first is the one before it
    // with the clip as that step left it, which spares comparing the whole project again.
    void performClipSteps(std::int32_t clipId, const Steps<ClipEdit>& steps);
    // An edit that tells what it changes: its entry, undo and redo copy only that instead of comparing the
    // project. The scope is read once the edit has run, so the edit may fill it in as it goes.
    void perform(const std::string& name, const Edit& edit, const EditScope& scope);
    void beginLiveEdit(const std::string& name);
    // A live edit of typed text. Undo and redo close it as `endLiveEdit` does, so that undo takes back
    // what was typed, where a gesture's open live edit is dropped.
    void beginTypingEdit(const std::string& name);
    void updateLiveEdit(const Edit& edit);
    void updateLiveEdit(const Edit& edit, const EditScope& scope);
    void endLiveEdit();
    void cancelLiveEdit();
    void applyWithoutUndo(const Edit& edit);

    // Several changes made as one: while one is open, `perform` and every operation built on it change the
    // live project as steps of it, and the listeners hear of them when it ends. `commit` records one entry
    // (none when the steps changed nothing in the end). One ended without `commit` (a step was refused,
    // an error was thrown) puts back the active sequence, the stored sequences, the selection and the
    // playhead as they were when it opened; nothing else (media, preferences, transport state) is taken
    // back. Transactions nest: an inner one leaves its steps to the outer one, or puts back only its own.
    class Transaction {
    public:
        // The entry takes the name of the step that stands for the whole: the first, or the last when
        // the steps before it only prepare it (the tracks a placement needs).
        enum class NamedAfter { firstStep, lastStep };
        explicit Transaction(Editor& editor, NamedAfter namedAfter = NamedAfter::firstStep);
        // Named for the whole, whatever its steps are called.
        Transaction(Editor& editor, std::string name);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        void end(bool keep);
        Editor& editor_;
        UndoEntry base_;
        std::int64_t playhead_;
        NamedAfter namedAfter_;
        std::string name_;
        bool outermost_;
        bool open_ = true;
    };
    bool inTransaction() const { return transactionDepth_ > 0; }

    void undo();
    void redo();
    std::vector<std::string> historyNames() const;
    void goToHistory(std::int32_t index);

    // Transport. Frames are sequence frames, times seconds.
    void stop();
    void setPlayhead(std::int64_t frame);
    void scrubTo(std::int64_t frame);
    void stepFrames(std::int64_t frames);
    // Frame 0 and every clip's start and end on the considered tracks, ascending, without repeats.
    std::vector<std::int64_t> editPoints(bool allTracks) const;
    void goToEdit(int direction, bool allTracks);
    void play();
    void shuttle(int direction);
    void playInToOut();
    void playAround();
    void setLoopPlayback(bool on);

    // Source monitor
    void setSourceMedia(std::int32_t mediaId);
    void setSourceTime(double seconds);
    const Clip* clipForMatchFrame() const;
    void matchFrame();
    void playSource();
    void markSourceIn();
    void markSourceOut();
    void clearSourceInOut();
    // After sourceIn or sourceOut were set directly: the project counts as changed and the panels hear it.
    void sourceMarksChanged();
    SourceMarks sourceInOut(std::int32_t mediaId) const;

    // Selection and tools
    const Clip* selectedClip() const;
    void setSelection(const std::vector<std::int32_t>& clipIds, bool extend);
    void toggleClipSelection(std::int32_t clipId);
    void deselectAll();
    void selectAll();
    std::vector<std::int32_t> selectedClipIds() const;
    void selectAtPlayhead();
    void selectClipsFrom(std::int64_t frame, bool forward, std::optional<TrackRef> track, bool extend);
    void setTool(std::int32_t value);
    void setSnapping(bool on);
    void setLinkedSelection(bool on);
    // The user's choice: a chosen GPU is used wherever it passed its self-test.
    void setUseGpu(bool on);
    void setGpuPreference(std::optional<bool> preference);
    // Ends the pen tool's drawing; true when nothing was left to do.
    bool finishMaskDrawing();

    // Placing media
    std::vector<std::int32_t> placeMedia(std::int32_t mediaId, double inSeconds, double outSeconds, std::int64_t frame,
                                         std::int32_t videoTrack, std::int32_t audioTrack, bool overwrite, bool noVideo,
                                         bool noAudio);
    void placeSource(bool overwrite, std::int32_t mediaId = 0, std::int64_t frame = -1, std::int32_t videoTrack = -1,
                     std::int32_t audioTrack = -1, bool noVideo = false, bool noAudio = false);
    // The ids of the clips it made (none when refused).
    std::vector<std::int32_t> placeProjectItem(std::int32_t itemId, std::int64_t frame, TrackRef row, bool insert);
    // The items one after another from the frame, as one step; a refused item takes no room.
    std::vector<std::int32_t> placeProjectItems(const std::vector<std::int32_t>& itemIds, std::int64_t frame,
                                                TrackRef row, bool insert);
    SourceRange resolveSourceRange(std::int32_t itemId) const;
    const Subclip* findSubclip(std::int32_t id) const;
    double footageSpeedFactor(std::int32_t mediaId) const;
    // The clips for a placement, made in the live sequence (which hands out their ids); run inside the edit.
    std::vector<edit::ClipPlacement> makeClipsForMedia(std::int32_t mediaId, double inSeconds, double outSeconds,
                                                       std::int64_t start, std::int32_t videoTrack,
                                                       std::int32_t audioTrack, bool noVideo, bool noAudio);

    // In and out points and markers
    void markIn();
    void markOut();
    void clearIn();
    void clearOut();
    void clearInOut();
    void markClip();
    void markSelection();
    void addMarker();
    void updateMarker(std::int32_t index, const Marker& marker);
    void deleteMarker(std::int32_t index);
    void goToMarker(int direction);

    // Captions
    void addCaption(const std::string& text);
    void selectCaption(std::int64_t index);
    void deleteCaption(std::int64_t index);
    void setCaptionText(std::int64_t index, const std::string& text);
    std::string importCaptions(const pelorin::File& file);
    std::string exportCaptions(const pelorin::File& file);
    void setCaptionsVisible(bool visible);
    void setCaptionStyle(const CaptionStyle& style);

    // Nudging and track commands
    std::int64_t nudgeSelection(std::int64_t frames);
    bool nudgeSelectionTrack(int direction);
    void resizeTracks(int direction, std::optional<TrackType> kind = std::nullopt);
    void renameTrack(TrackRef track, const std::string& name);
    std::int32_t deleteEmptyTracks();

    // Deleting and splitting clips
    void deleteSelection(bool ripple);
    void liftOrExtract(bool extract);
    void addEdit(bool allTracks);
    void razorAt(std::int32_t clipId, std::int64_t frame);

    // Clip effects, enable state, links and time interpolation
    void removeEffect(std::int32_t clipId, std::int32_t effectIndex);
    void setClipEnabled(bool enabled);
    void linkSelection();
    void unlinkSelection();
    void setTimeInterpolation(TimeInterpolation mode);

    // Transitions
    void applyTransitionTo(std::int32_t clipId, edit::Edge edge, TransitionType type);
    void applyDefaultTransition(bool video, bool audio);
    // The length of a new transition: the preference's seconds at the sequence's rate, at least a frame.
    std::int64_t defaultTransitionFrames() const;

    // One-clip commands: transitions, frame holds, effects, media and the pen tool's mask
    void setTransitionType(const TransitionSel& selection, TransitionType type);
    void setTransitionDuration(const TransitionSel& selection, std::int64_t frames);
    void addFrameHold();
    void insertFrameHoldSegment(double seconds);
    void removeFrameHold();
    void addTimeRemapping();
    void addEffect(std::int32_t clipId, EffectType type);
    // To each clip that takes it, as one step.
    void addEffect(const std::vector<std::int32_t>& clipIds, EffectType type);
    // A new Mask (shape 0 ellipse, 1 rectangle, 2 bezier with `path` as its encoded outline) on a visual
    // clip: after the limited effect and its masks when `limitIndex` names an added effect, else last. The
    // new mask's index, selected; -1 with nothing changed when the clip cannot take one. `then` are further
    // edits of the new mask, made with it as one undo step under the mask's name.
    std::int32_t addMask(std::int32_t clipId, std::int32_t shape, const std::vector<float>& path,
                         std::int32_t limitIndex, const Steps<EffectEdit>& then = {});
    // The selected mask when it is a Mask of this clip, else the clip's last Mask, else -1.
    std::int32_t activeMaskIndex(std::int32_t clipId) const;
    // Starts tracking the mask over the clip's video from the playhead; the job's progress 0 … 1, or -1
    // while none runs.
    void trackMask(std::int32_t clipId, std::int32_t maskIndex, bool forward);
    double maskTrackingProgress(std::int32_t clipId) const;
    void replaceClipMedia(std::int32_t clipId, std::int32_t mediaId);
    void replaceFromSource();
    // Starts the stabiliser's motion analysis of the clip in the background; its result is written into
    // the clip's stabilisers as one undo step when the timer takes it over.
    void analyzeStabilizer(std::int32_t clipId);
    // The running analysis's progress 0 … 1, or -1 while none runs for the clip.
    float stabilizerProgress(std::int32_t clipId) const;
    void selectMask(std::int32_t clipId, std::int32_t maskIndex);
    void cancelMaskTracking(std::int32_t clipId);

    // Trim mode: the edit point nearest the playhead, nudged at the keyboard
    bool enterTrimMode();
    void exitTrimMode();
    void cycleTrimType();
    // The next trim type while trimming, else trimming starts.
    void toggleTrimMode();
    std::int64_t trimModeNudge(std::int64_t frames);
    void refreshTrimMode();
    bool trimToPlayhead(bool previous, bool ripple);

    // Track audio effects, sends and buses: mixer settings, allowed on locked tracks too
    void setTrackAudio(std::int32_t audioTrack, std::vector<Effect> effects, std::vector<double> sends);
    std::int32_t addBus(EffectType type);
    void setBus(std::int32_t index, AudioBus bus);
    void removeBus(std::int32_t index);

    // Generated clips and animation presets. Each is made at `frame` (the playhead when negative), `frames`
    // long (its kind's length when none is asked: titles and shapes five seconds, the others stillSeconds),
    // on a video track that is unlocked and free over that whole span, so that it never covers a clip's
    // frames: titles and shapes from V2 up (V1 when it is the only track), mattes from V1 up, adjustment
    // layers on the lowest unlocked track of the run free from the top (they act on what lies below); a new
    // track on top when none is. Its id; 0, with nothing changed, when an asked length would end past
    // kMaxFrame or no track can be added.
    std::int32_t newTitle(std::int64_t frame, double x, double y, std::optional<std::int64_t> frames = std::nullopt);
    std::int32_t newShape(ShapeType type, std::int64_t frame,
                          std::optional<pelorin::Rectangle<double>> rectangle = std::nullopt,
                          std::optional<std::int64_t> frames = std::nullopt);
    std::int32_t newColorMatte(std::uint32_t colour, std::int64_t frame = -1,
                               std::optional<std::int64_t> frames = std::nullopt);
    std::int32_t newAdjustmentLayer(std::int64_t frame = -1, std::optional<std::int64_t> frames = std::nullopt);
    void applyPreset(GraphicPreset preset);
    // Seconds at the sequence's rate, rounded, at least a frame and at most kMaxFrame; NaN gives a frame.
    std::int64_t framesForSeconds(double seconds) const;

    // Clipboard. A copy's id field holds the code of the track it came from: video track i as i + 1,
    // audio track i as -(i + 1).
    std::vector<Clip> clipboard;
    std::int64_t clipboardAnchor = 0;
    void copySelection();
    bool copyInOut();
    void cut();
    void paste(bool insert);
    bool clipboardHasKind(bool nonAudio) const;
    std::int32_t pasteAttributes(const edit::Attributes& attributes);
    std::int32_t removeAttributes(const edit::Attributes& attributes);

    // The ids among these whose clips exist and lie on unlocked tracks: what a lock protects is left out.
    std::vector<std::int32_t> unlockedClipIds(const std::vector<std::int32_t>& clipIds) const;
    bool clipIsUnlocked(std::int32_t clipId) const;
    // For a call to refuse before its edit what a lock protects, where the command would otherwise leave
    // the clip alone and answer as if it had not: throws LockedTrackError naming the first locked track of
    // the active sequence that holds one of the clips, or is the track. Unknown ids and tracks pass.
    void requireUnlocked(const std::vector<std::int32_t>& clipIds) const;
    void requireUnlocked(TrackRef track) const;
    // Whether the clip and all its linked partners lie on unlocked tracks.
    bool partnersUnlocked(std::int32_t clipId) const;

    // The 16 ms tick and autosave. The tick runs only while something moves (playback, a job, meters
    // falling back); otherwise the timer waits for the next autosave or stops, so an idle editor never wakes.
    void timerCallback() override;
    // Whether anything the tick looks after is under way.
    bool tickWanted() const;
    // Stops the tick for good: it no longer wakes by itself, and whoever stopped it (a test, a benchmark)
    // calls timerCallback() by hand.
    void stopTimer();
    // A write that fails is logged, each time, and told to onAutosaveFailed.
    bool autosave();
    pelorin::File autosavePath() const;
    // Why no file can be written in the autosave folder now (creating the folder), for the end of a
    // sentence ("no space left on the disk"); empty when one can. A probe that leaves nothing behind.
    std::string whyAutosavesCannotBeWritten() const;
    // Told of each autosave that could not be written, with the reason in the same words: the log that
    // holds the whole error may be on the disk that refused it.
    std::function<void(const std::string& reason)> onAutosaveFailed;
    void endSession();
    // Set when the program ends without asking (a quit signal) with unsaved changes: the autosave then
    // outlives this editor, so the next start offers it back.
    bool keepAutosaveOnExit = false;
    void setWallClockForTesting(WallClock clock);
    void setWallTimeForTesting(std::function<std::int64_t()> secondsSince1970);

    // Project files and crash recovery
    std::string windowTitle() const;
    // Writes the project to `path`, whatever is there (ask projectFileChange first), and notes the file.
    std::string saveProject(const pelorin::File& path);
    // What another program did to the project file since this run last opened or saved it, when `target`
    // is that file: saving there would overwrite it. None for another file, a file that is gone or not a
    // regular file, or a project this run has not read or written.
    std::optional<ProjectFileChange> projectFileChange(const pelorin::File& target) const;
    std::string openProject(const pelorin::File& path);
    void newProject();
    std::vector<CrashAutosave> listCrashAutosaves() const;
    std::string restoreAutosave(const CrashAutosave& entry);
    std::map<std::int32_t, SourceMarks> sourceMarksForSave() const;

    // Tracks and sequence settings. A rate outside the bounds a project file keeps is refused (false,
    // nothing changed); sizes are held to 16 … kMaxSequenceSide.
    void addTrack(TrackType kind);
    void setSequenceColour(Sequence::Colour colour, bool highPrecision);
    bool setSequenceSettings(const std::string& name, std::int32_t width, std::int32_t height, double fps);
    void fitTimeline();

    // Bins, labels and subclips: project data without undo
    std::string newBin();
    void renameBin(const std::string& oldName, const std::string& newName);
    void deleteBin(const std::string& name);
    void moveToBin(const std::vector<std::int32_t>& itemIds, const std::string& bin);
    void setLabel(const std::vector<std::int32_t>& itemIds, std::int32_t label);
    std::int32_t labelOf(std::int32_t itemId) const;
    std::string binOf(std::int32_t itemId) const;
    std::int32_t makeSubclips(std::int32_t mediaId, double in, double out, const std::string& name);
    void renameSubclip(std::int32_t subclipId, const std::string& name);
    void deleteSubclip(std::int32_t subclipId);
    void openInSource(std::int32_t itemId);

    // Interpret footage
    std::optional<double> interpretedFps(std::int32_t mediaId) const;
    void interpretFootage(std::int32_t mediaId, double fps);

    // Media import and removal
    std::vector<ImportFailure> importFailures; // of the latest top-level import
    // A path of the latest top-level import that the project already held: its file was looked at again,
    // and its item either brought up to date under its id, clips kept (`change` says what changed), or
    // found as it was.
    struct ImportRefresh {
        std::int32_t mediaId = 0;
        std::string path;
        bool refreshed = false;
        std::string change; // translated; empty when unchanged
    };
    std::vector<ImportRefresh> importRefreshes;
    std::vector<std::string> importMedia(const std::vector<pelorin::File>& paths);
    void removeMedia(std::int32_t mediaId);
    // Takes the item out of the project while its clips stay, offline, as one undo step "Remove Media"
    // whose undo puts the item back as it was, online when its file is there.
    void removeMediaKeepingClips(std::int32_t mediaId);

    // Relinking and replacing footage
    std::int32_t linkMedia(std::int32_t mediaId, const pelorin::File& file, std::string* error = nullptr);
    bool replaceFootage(std::int32_t mediaId, const pelorin::File& file, std::string* error = nullptr);
    std::int32_t importImageSequence(const pelorin::File& file, std::string* error = nullptr);

    // Sequences
    std::vector<SequenceInfo> listSequences() const;
    Sequence* findSequence(std::int32_t id);
    const Sequence* findSequence(std::int32_t id) const;
    void activateSequence(std::int32_t id);
    std::int32_t newSequence();
    void renameSequence(std::int32_t id, const std::string& name);
    std::string deleteSequence(std::int32_t id);
    void nestSelection();
    std::int32_t createMulticam(const std::vector<std::int32_t>& mediaIds);
    void insertSequence(std::int32_t sequenceId, std::int64_t frame, TrackRef track, bool insert);
    const Clip* multicamClipAtPlayhead() const;
    bool switchAngle(std::int32_t angle);

    // Interchange files
    std::string exportEdl(const pelorin::File& file);
    std::string exportFcpXml(const pelorin::File& file);
    std::string importFcpXml(const pelorin::File& file);

    // The export queue, run one entry at a time by the export job
    std::vector<ExportQueueEntry> exportQueue;
    // Replaces the job that runs the queue (tests script one); null restores the export job. Only while no
    // export runs.
    void setExportRunner(std::unique_ptr<ExportRunner> runner);
    // Why an export with these settings may not start (its size, a file it must not replace, or a source
    // that is offline or changed), or empty. A source whose file was only touched takes its new time.
    std::string exportTargetRefusal(const ExportSettings& settings);
    // "Could not write file: {}" when the export would replace the project, an autosave, a media file or
    // proxy, or something that is not a regular file (each frame file of a picture sequence too); else empty.
    std::string exportWriteRefusal(const ExportSettings& settings) const;
    // "Media offline: {files}" when a file the export reads in its range (through nests too) is missing or
    // was never loaded, "Media changed since import: {file (what changed)}. …" when one no longer reads as
    // the media that was imported (MediaPool::checkFile); else empty. `stored` holds the sequences nests
    // name; null: the editor's own.
    std::string exportMediaRefusal(const Sequence& exported, const std::map<std::int32_t, Sequence>* stored,
                                   const ExportSettings& settings);
    // Why a single written file may not replace what is there (the project, an autosave, a media or proxy
    // file, something not a regular file), or null when it may.
    const char* refusedWriteTarget(const pelorin::File& file) const;
    void addExportJob(const ExportSettings& settings, const std::string& label);
    void startNextExport();
    void removeExportJob(std::int32_t index);
    void clearFinishedExports();
    // Whether the queue's job is writing an entry now (the export-queue panel greys "Clear Finished").
    bool isExportQueueRunning() const;

    // The export panel's direct export, on a job of its own so that it runs beside the queue. Its record
    // holds the settings, state, progress and last message of the latest direct export (waiting before any).
    ExportQueueEntry panelExport;
    // The direct exports of this session before the latest, oldest first, without their snapshots.
    std::vector<ExportQueueEntry> earlierPanelExports;
    // The number the next export of the session, queued or direct, takes.
    std::int64_t nextExportNumber = 0;
    // Starts a direct export of the live sequence as it is now. Returns why it may not start (its size or a
    // file it must not replace; the record then reads failed with that text), or empty when it started.
    // Ignored, with an empty result, while a direct export runs.
    std::string startPanelExport(const ExportSettings& settings);
    bool isPanelExportRunning() const;
    // The running direct export stops at its next check and reports "Cancelled"; the old file stays.
    void cancelPanelExport();

    // Proxies
    // The running or finished proxy job, null when none; the timer hands its proxies to the pool.
    std::unique_ptr<ProxyJob> proxyJob;
    // Notifies renderSettingsChanged every time, so that the monitors re-create their compositors.
    void setProxiesEnabled(bool enabled);
    pelorin::File proxiesFolder() const;
    // Starts a job for the video items wider than 960 pixels, unless one is still running.
    void createProxies(const std::vector<std::int32_t>& mediaIds);
    // Hands finished proxies to the media pool and ends a finished job. Message thread, every tick.
    void pollProxyJob();

    // Render cache and the render job
    // The running or finished job rendering In to Out ahead, null when none.
    std::unique_ptr<RenderCacheJob> renderCacheJob;
    // The cache of the current cache folder, made anew when the folder changed (never null).
    std::shared_ptr<RenderCache> renderCache();
    // The content key of a frame of the live sequence; 0 when nothing shows there.
    std::uint64_t frameCacheKey(std::int64_t frame);
    // Whether the frame is too heavy to play live.
    bool frameNeedsRender(std::int64_t frame);
    // Renders the uncached frames from In to Out in the background, unless a render runs.
    void renderInToOut();
    void cancelRender();
    // Stops the job and deletes the cached frames; other files in the folder stay.
    void deleteRenderFiles();
    // Ends a finished job; else tells the timeline of its progress now and then. Message thread, every tick.
    void pollRenderJob();
    // The timeline's note while the render job runs, "Rendering 42%  (Esc: cancel)"; empty when none runs.
    std::string renderStatusText() const;

    // Voice-over
    std::int64_t voiceoverStartFrame = 0; // the frame the recording started from
    std::int32_t voiceoverTrack = 0;      // the audio track that receives the clip
    bool voiceoverInputOpened = false;    // the device was reopened with an input for it
    // Records the input into a new WAV while the sequence plays; empty on success or when already
    // recording, else why not.
    std::string startVoiceover(bool openInput);
    // Ends the recording and places it as one undo step; the new clip's id, or 0 when nothing was placed.
    std::int32_t stopVoiceover();
    pelorin::File voiceoverFolder() const;
    bool isRecordingVoiceover() const;
    // The voice-over recorder, null until a recording first used it.
    const VoiceRecorder* voiceRecorder() const { return voiceover_ != nullptr ? voiceover_->existing() : nullptr; }
    // Ends the recording once playback stopped. Message thread, every tick.
    void pollVoiceover();

    // Screen recording
    std::optional<ScreenRecordingState> screenRecording; // from a successful start until the file is handled
    std::string recordingMessage;                         // the capture panel's status or error line
    // Empty on success, else why not (also shown as recordingMessage).
    std::string startScreenRecording(pelorin::ScreenRecorder::Options options);
    void stopScreenRecording();
    double screenRecordingSeconds() const;
    pelorin::Image screenRecordingPreview() const;
    // The back end finished: empty when the file was written. Message thread.
    void finishScreenRecording(const std::string& result);
    // Replaces the capture back end; only while nothing records.
    void setCaptureBackend(std::unique_ptr<CaptureBackend> backend);

    // Audio types, repair and clarity, loudness and ducking: each acts on the selected audio clips
    std::vector<std::int32_t> selectedAudioClips() const;
    void setAudioRole(AudioRole role);
    // The common audio type of the selected audio clips; none when there are none or they differ.
    std::optional<AudioRole> selectedAudioRole() const;
    void setSoundControl(sound::Control control, double amount);
    double selectedSoundControl(sound::Control control) const;
    void setDeHum(int hz);
    int selectedDeHum() const;
    // The whole live sequence's mix, nested sequences included.
    dsp::LoudnessResult measureLoudness();
    // The number of clips given a gain to reach the target (or, auto-matched, their audio type's
    // target): those whose decoded sound is louder than silence. A NaN target changes nothing.
    std::int32_t normalizeClipLoudness(double targetLufs);
    std::int32_t autoMatchLoudness();
    // Where the clip's decoded sound is active, in sequence seconds; none until it is decoded.
    std::vector<sound::Range> activityRegions(const Clip& clip, double sensitivity) const;
    // The number of music clips whose Volume got ducking keyframes, all in one undo step. `analysed`, when
    // given, receives the activity found for each clip it read, by clip id.
    std::int32_t generateDucking(const std::vector<AudioRole>& roles, const sound::DuckOptions& options,
                                 std::map<std::int32_t, std::vector<sound::Range>>* analysed = nullptr);

    // Background analyses (stabiliser, mask tracking, scene edits, auto reframe): a worker thread each,
    // polled by the tick; every result is one named undo step applied on the message thread.
    using SceneAction = lirvo::SceneAction;
    std::vector<std::unique_ptr<AnalysisJob>> analysisJobs; // oldest first
    std::string analysisMessage;                            // the last scene or reframe result line
    double analysisMessageTime = 0.0;
    std::string maskTrackingMessage;
    // Why the last tracking of a clip's mask gave no keyframes, by clip id; dropped when it starts again,
    // so that whoever reads a job's state can tell "failed" from "still running".
    std::map<std::int32_t, std::string> maskTrackingFailures;
    // "Scene Edit Detection 42%" while one runs, else the last result line for 6 s, else empty.
    std::string analysisStatusText() const;
    void pollAnalyses();
    // Starts cutting or marking the clip at its scene changes; false when the clip is not suitable.
    bool detectSceneEdits(std::int32_t clipId, SceneAction action);
    // Cuts or marks the clip at these source times as one step; how many were kept.
    std::int32_t applySceneEdits(std::int32_t clipId, const std::vector<double>& times, SceneAction action);
    // Starts following the subject of every video clip to build an a:b copy of the live sequence; false
    // when there is nothing to reframe or the new frame would be too narrow or too wide.
    bool autoReframe(std::int32_t a, std::int32_t b);
    // Creates, stores and activates the reframed copy of the live sequence; its id.
    std::int32_t buildReframedSequence(std::int32_t a, std::int32_t b,
                                       const std::map<std::int32_t, std::vector<ReframePoint>>& points);
    // The analyses the jobs run; null restores the real ones. Only while no job runs.
    void setAnalysisRunner(std::shared_ptr<AnalysisRunner> runner);

    // Colour match to a reference frame; neither member is part of undo or the project.
    std::int64_t referenceFrame = -1;
    bool comparisonView = false;
    void setReferenceFrame(std::int64_t frame);
    void toggleComparisonView();
    // Gives the clip under the playhead the curves that match its colour to the reference frame; false
    // when there is no reference, no clip, nothing visible at the reference, or a frame did not render.
    bool colorMatchToReference();

    // Lines the selected clips up by their sound (and with `merge` links them into one group); the notes
    // on skipped clips, or why nothing could be done. `moved`, when given, gets the number moved.
    std::string synchronizeSelection(bool merge, std::int32_t* moved);

    // MediaPool::Listener
    void mediaChanged(int mediaId) override;
    void mediaUpdated(int mediaId) override;

private:
    struct OpenResult {
        bool read = false;   // the file was read and the project replaced
        std::string message; // the reader's error, or the missing-media text
    };

    UndoEntry makeEntry(std::string name, const UndoEntry* shareWith);
    // The rest of perform() once the entry of the state before the edit is made.
    void performWithEntry(UndoEntry entry, const Edit& edit, const EditScope* scope);
    // The live state, stored sequences and selection become the entry's again, after a refused edit.
    void putBack(const UndoEntry& entry);
    void backToLastLiveStep();
    // An edit that keeps every clip in step with its sequence or its media (a new frame rate, a media
    // item's new file, rate or removal): locked tracks go along, else their clips would fall out of step.
    void performInStep(const std::string& name, const Edit& edit);
    void performInStep(const std::string& name, const Edit& edit, const EditScope& scope);
    void performInStep(const std::string& name, const Edit& edit, const EditScope* scope);
    bool inStep_ = false;
    void updateLiveEdit(const Edit& edit, const EditScope* scope);
    void closeLiveEditForHistory();
    // The live state as an entry, carried forward by edits that tell their scope, so that the next entry,
    // undo and redo copy only what changed. Valid while nothing else changed the live state: the change
    // count is the one it belongs to, and the clip ids are checked as well.
    bool mirrorValid();
    void dropMirror();
    // Takes `entry` as the mirror of the change the caller is about to report.
    void keepMirror(UndoEntry entry, const std::string& what);
    // With scopes verified, stops the program when the mirror is not the live state.
    void checkMirror(const std::string& what) const;
    // Undo and redo: the live state becomes `entry`'s; the entry of the state it replaced.
    UndoEntry exchangeWithLive(UndoEntry&& entry);
    // Empties the redo history, keeping the clip objects only it held for the next entries.
    void discardRedo();
    const UndoEntry* newestEntry() const;
    void trimUndoStack();
    Project buildProject(bool forAutosave) const;
    OpenResult openProjectFile(const pelorin::File& path);
    // Before this run writes or deletes the autosave slot of the current project, an orphan left there by a
    // crashed run is moved aside under a name of its own, so that it stays listed and is never lost.
    void takeOverAutosaveSlot();
    // Moves the playhead (held to the frames a sequence can have), seeks and tells the listeners.
    void movePlayhead(std::int64_t frame);
    // The loop range the engine plays while looping is on, in seconds; both 0 when off.
    std::pair<double, double> loopRangeSeconds() const;
    // Starts a run that the tick ends at `toFrame`, then puts the playhead on `returnTo` (-1: the frame
    // before the one reached).
    void playRange(std::int64_t from, std::int64_t toFrame, std::int64_t returnTo);
    void selectFound(const std::vector<std::int32_t>& clipIds);
    // Clips that undo or redo brought back while their media record is gone get the record back.
    void restoreRemovedMedia();
    // Undo or redo of one entry: the live state becomes the entry's, media the step took out or put back
    // with it, and the entry of the state it left is returned.
    UndoEntry exchangeWithHistory(UndoEntry&& entry);
    // The removal apart from the clips: the record kept for undo, the source monitor, subclips and labels.
    void forgetMedia(std::int32_t mediaId, bool clipsRemoved);
    // A removed item back under its id: imported again from its file, offline when that fails.
    void bringBackMedia(std::int32_t mediaId);
    // After undo or redo: tells the views of the sequence list when it changed (a step that added,
    // removed, renamed or opened a sequence), and puts the playhead back where it was in a reopened one.
    void followHistoryStep(std::int32_t activeBefore, const std::vector<std::pair<std::int32_t, std::string>>& listBefore);
    std::vector<std::pair<std::int32_t, std::string>> sequenceListNames() const;
    // New media ids stay above every id a clip, subclip or kept record names.
    void reserveNamedMediaIds();
    std::vector<std::string> importPaths(const std::vector<pelorin::File>& paths,
                                         std::vector<std::pair<std::uint64_t, std::uint64_t>>& openFolders);
    // An import of a file the item already holds: looks at it again and records what was done in
    // importRefreshes; why it could not, or empty.
    std::string refreshImportedMedia(std::int32_t mediaId, const pelorin::File& file);
    // Replace Footage once the new file is known to be of the item's kind.
    bool swapFootage(std::int32_t mediaId, const pelorin::File& file, const MediaItem& current, std::string* error);
    std::string writeInterchange(const pelorin::File& file, const std::string& text);
    // Refused by the output-path check or as one of the project's own files, else written whole or not at all;
    // `what` names the write in the log, `shownName` the file in the refusal.
    std::string writeTextFile(const pelorin::File& file, const std::string& text, std::string_view what,
                              const std::string& shownName);
    // Analysis jobs
    void startAnalysis(std::unique_ptr<AnalysisJob> job);
    void takeOverAnalysis(AnalysisJob& job, double now);
    void applyStabiliserResult(const AnalysisJob& job);
    void applyTrackingResult(const AnalysisJob& job);
    std::int32_t buildReframedSequence(std::int32_t a, std::int32_t b,
                                       const std::map<std::int32_t, std::vector<ReframePoint>>& points,
                                       const AnalysisJob* job);
    void stopAnalysisJobs();
    // The selected audio clips that a lock does not protect: what the audio commands change.
    std::vector<std::int32_t> editableAudioClips() const;
    std::int32_t matchLoudness(const std::string& name, const std::function<double(const Clip&)>& targetOf);
    const Clip* colourMatchClip() const;
    void cancelAnalysisJobs();
    // Splits the clip and its linked partners at the frame inside an edit of the live sequence; partners
    // on locked tracks stay whole.
    void splitUnlockedGroup(Sequence& s, std::int32_t clipId, std::int64_t frame);
    // One placement of media: what placeMedia is asked for, tracks and parts already resolved.
    struct MediaPlacement {
        std::int32_t mediaId = 0;
        double in = -1.0, out = -1.0;
        std::int32_t videoTrack = -1, audioTrack = -1;
        bool noVideo = false, noAudio = false;
    };
    // Resolves the tracks and parts of a placement; false when it is refused.
    bool resolvePlacement(MediaPlacement& placement) const;
    // Places them one after another from `start` as one step; the ids of the clips made.
    std::vector<std::int32_t> placeInSequence(const std::vector<MediaPlacement>& placements, std::int64_t start,
                                              bool overwrite);
    std::shared_ptr<AnalysisRunner> analysisRunner_ = std::make_shared<AnalysisRunner>();
    double analysisRefreshTime_ = 0.0;
    std::unique_ptr<ExportRunner> exportJob_ = makeExportJobRunner(mediaPool);
    std::unique_ptr<ExportRunner> panelExportJob_ = makeExportJobRunner(mediaPool);
    std::uint64_t panelExportGeneration_ = 0;
    RenderKeyIndex& renderKeys();
    std::shared_ptr<RenderCache> renderCache_;
    std::string renderCacheFolder_;
    std::unique_ptr<RenderKeyIndex> renderKeys_;
    std::unique_ptr<VoiceoverSlot> voiceover_;
    std::int32_t voiceoverSequence_ = 0; // the sequence the recording belongs to
    std::unique_ptr<CaptureSlot> capture_;
    // The capture folder's "Lirvo Capture {local time}.mov", numbered when that name is taken.
    std::string defaultCapturePath() const;
    void stopCapture();
    // The back end ended the recording by itself.
    void screenRecordingEnded(const std::string& reason);
    // What selectedClip and selectedClipIds last answered, kept while the sequence, the selection and
    // linked selection stay as they were: each answer scans the whole sequence, and the dialogs and
    // commands ask for them on every opening.
    struct SelectionCache;
    SelectionCache& selectionCache() const;
    mutable std::shared_ptr<SelectionCache> selectionCache_;
    // A removed item as undo brings it back; `clipsRemoved`: its clips went with it, and come back by undo
    // of any step, while the clips of an item removed alone name it all along.
    struct RemovedMedia {
        MediaItem item;
        std::optional<std::int32_t> label;
        std::optional<double> interpretedFps;
        bool clipsRemoved = true;
    };
    std::map<std::int32_t, RemovedMedia> removedMedia_; // records of removed media, for undo to bring back
    // Where the playhead stood in each sequence when another was opened: undo that reopens a sequence
    // puts it back there.
    std::map<std::int32_t, std::int64_t> playheadLeft_;
    ClipShelf clipShelf_;
    UndoEntry mirror_;
    std::int64_t mirrorCount_ = -1; // -1: no mirror
    // The open transactions, and what the outermost one holds back until it ends.
    std::int32_t transactionDepth_ = 0;
    struct TransactionState {
        std::string firstStep, lastStep;
        bool changed = false; // a step ran: the listeners and playback are due when it ends
        bool rebuild = false;
        std::vector<ListenerSlot> notices; // in the order first sent
    };
    TransactionState transaction_;
    void endTransaction(const UndoEntry& base, std::string name, bool keep);
    // The live state becomes the transaction's base again; the caller tells of the change.
    void restoreTransactionBase(const UndoEntry& base);
    // The bookkeeping of `changed` for selections and modes that the live state may have left behind.
    void tidyAfterChange();

    std::vector<Listener*> listeners_;
    std::shared_ptr<const Sequence> sequenceSnapshotCache_;
    // The captions as the last change left them: the selected caption is found again after the next one.
    std::vector<Caption> captionsSeen_;
    std::shared_ptr<const std::map<std::int32_t, Sequence>> sequencesSnapshotCache_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool wasPlaying_ = false;
    bool tickStopped_ = false;
    // Starts the 16 ms tick if something now needs it, else times the wait for the next autosave.
    void keepTicking();
    void scheduleTick();
    Edit lastLiveStep_; // the open gesture's last good step, to return to when a step throws
    bool liveEditTyping_ = false; // the open live edit is typed text (beginTypingEdit)
    WallClock wallClock_;
    std::function<std::int64_t()> secondsSince1970_;
    // The project file as this run last opened or saved it.
    std::optional<ProjectFileStamp> projectStamp_;
    bool projectStampFromSave_ = false;
};

// Whether the autosave's ".pid" names this process (and was written by it).
bool autosaveSlotIsOurs(const pelorin::File& autosave);

// The 64-bit FNV-1a hash the autosave names use (with their own start value).
std::uint64_t autosaveHash(std::string_view key);

} // namespace lirvo
