#pragma once

#include "model/records/Sequence.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace lirvo {

struct UndoEntry;

// A locked track whose clips an edit changed: where it is, and in which sequence.
struct LockedTrack {
    TrackRef track;
    std::int32_t sequenceId = 0;
    std::string sequenceName;
    bool activeSequence = true; // the one being edited; the text then leaves the sequence out
};

// What an edit of a locked track's clips is refused with, after it has been put back whole:
// "Track V1 is locked" (V1 the lowest video track, A1 the first audio track).
class LockedTrackError : public std::runtime_error {
public:
    explicit LockedTrackError(LockedTrack where);
    ~LockedTrackError() override;
    LockedTrack where;
};

// "Track V1 is locked", "Track A2 of Sequence 02 is locked".
std::string lockedTrackText(const LockedTrack& where);

// What an edit may change of the live state, told by the edit so that its undo entry is made by copying
// only that, nothing compared. Clips the edit adds or removes, or moves to another track, need no mention;
// captions, markers and every setting outside the clips are compared as always.
struct EditScope {
    std::vector<std::int32_t> clips; // clips there before the edit whose content or place it may change
    bool stored = false;             // it may change the stored sequences too
    // Clips there before the edit that it may move or change in anything but their effects: their copies
    // take the effects of the ones before them without comparing.
    std::vector<std::int32_t> shifted = {};

    // The clip with the clips just before and after it on its track.
    void addAround(const Sequence& sequence, std::int32_t clipId);
    // The clip and its linked partners.
    void addGroup(const Sequence& sequence, std::int32_t clipId);
    // Every clip on any track that reaches into from … to, or ends at `from` or starts at `to`.
    void addTouching(const Sequence& sequence, std::int64_t from, std::int64_t to);
    // Every clip on any track that starts at or after `from`, as shifted.
    void addShiftedFrom(const Sequence& sequence, std::int64_t from);
};

// A clip as the history holds it: its effects apart, shared by the copies of the clip whose effects are
// equal (and by clips of a track whose effects are the same), so that copying a clip for a move or a
// ripple costs its fields, not its effects and keys.
struct HeldClip {
    ClipFields fields;
    std::shared_ptr<const std::vector<Effect>> effects;

    bool operator==(const Clip& clip) const
    {
        return fields == static_cast<const ClipFields&>(clip) && *effects == clip.effects;
    }
    // The whole clip again.
    Clip clip() const;
    // Makes `live` this clip; `liveHeld` (may be null) is the held copy of what `live` is now: its effect
    // list, when it is this one's, shows that the live effects are already right.
    void assignTo(Clip& live, const HeldClip* liveHeld) const;
};

// A track's held clips in chunks of a fixed length, each chunk shared by the entries that hold the same
// clips at the same places: a one-clip change copies one chunk and the chunk table, not the whole track.
class HeldClips {
public:
    using Pointer = std::shared_ptr<const HeldClip>;
    static constexpr std::size_t kChunk = 32;

    class Iterator {
    public:
        Iterator(const HeldClips* list, std::size_t at) : list_(list), at_(at) {}
        const Pointer& operator*() const { return (*list_)[at_]; }
        Iterator& operator++()
        {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        const HeldClips* list_;
        std::size_t at_;
    };

    std::size_t size() const { return size_; }
    const Pointer& operator[](std::size_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size_}; }

    void reserve(std::size_t count) { chunks_.reserve((count + kChunk - 1) / kChunk); }
    void push_back(Pointer clip);
    // Replaces one clip, copying its chunk first when another list shares it.
    void set(std::size_t i, Pointer clip);
    // Keeps the first `count` clips.
    void truncate(std::size_t count);
    // The first `count` clips of `other`, sharing its whole chunks.
    void assignPrefix(const HeldClips& other, std::size_t count);
    // Takes `other`'s chunk wherever this list holds the same clips at the same places.
    void shareChunksWith(const HeldClips& other);
    // Whether every chunk and every clip is held by this list alone.
    bool soleOwner() const;
    // Adds the clips that this list alone holds (in chunks no other list shares) to `out`, up to `most` in all.
    void addSoleClips(std::vector<Pointer>& out, std::size_t most) const;

private:
    using Chunk = std::vector<Pointer>;
    Chunk& writable(std::size_t chunk);

    std::vector<std::shared_ptr<const Chunk>> chunks_;
    std::size_t size_ = 0;
};

// Clip objects of discarded undo entries, kept to be filled again by the next entries instead of freed
// and allocated anew: a large edit of a big project then copies into memory it already owns.
class ClipShelf {
public:
    // Takes the clips that only `entry` holds.
    void keepFrom(const UndoEntry& entry);
    // Takes a clip an edit discards: its effect, parameter and key lists keep their room for the next copy.
    void keep(Clip&& clip);
    // A clip object holding a copy of `clip`'s fields and the given effects (equal to the clip's; null: a
    // copy of the clip's own): a kept one when there is one, else a new one.
    std::shared_ptr<const HeldClip> copyOf(const Clip& clip, std::shared_ptr<const std::vector<Effect>> effects);
    void clear() { spare_.clear(); }
    std::size_t size() const { return spare_.size(); }

    // Far above what one edit of a large project discards; bounds the memory held back.
    static constexpr std::size_t kMaxSpare = 16384;

private:
    std::vector<std::shared_ptr<const HeldClip>> spare_;
};

// A sequence as an undo entry keeps it: its settings apart from the bulky lists, and each track's clips
// as shared, immutable copies. Clips, tracks, captions and markers that an edit left alone (clips matched
// by id) are shared with the neighbouring entries, so a one-clip move costs one clip, not the sequence.
struct SharedSequence {
    using ClipList = HeldClips;

    // Everything else, shared while unchanged: its tracks have empty clip lists, and it has no captions or
    // markers.
    std::shared_ptr<const Sequence> frame = std::make_shared<const Sequence>();
    std::shared_ptr<const std::vector<Caption>> captions;
    std::shared_ptr<const std::vector<Marker>> markers;
    std::vector<std::shared_ptr<const ClipList>> video;
    std::vector<std::shared_ptr<const ClipList>> audio;

    // The copy of `sequence`, sharing what `previous` (may be null) holds of it unchanged; new copies are
    // made in the shelf's kept clips when one is given.
    static SharedSequence share(const Sequence& sequence, const SharedSequence* previous, ClipShelf* shelf = nullptr);
    // Turns `live` into `target`'s state and returns what `live` held, sharing with `target` whatever the
    // two have in common: undo and redo compare each clip once and copy only what differs. `target` is
    // consumed: a track whose clips it alone holds is moved, not compared or copied.
    static SharedSequence exchange(Sequence& live, SharedSequence&& target);
    // The whole sequence again.
    Sequence materialise() const;
    // Turns `live` into this state, keeping live clips that are equal to this state's and copying only
    // the others.
    void restoreInto(Sequence& live) const;
};

// The unit of undo and redo: the state before (or, on the redo stack, after) one edit.
struct UndoEntry {
    std::string name;
    SharedSequence sequence;
    std::set<std::int32_t> selectedClips;
    std::vector<std::shared_ptr<const Sequence>> sequences; // the stored sequences, shared when unchanged
    // Media items this state has in the pool and the state beside it in the history has not (`mediaBack`),
    // or the other way round (`mediaGone`): the pool keeps no history, so the step that removed one says so.
    std::vector<std::int32_t> mediaBack;
    std::vector<std::int32_t> mediaGone;

    // Builds an entry of the given state, sharing with `previous` (may be null) what did not change.
    static UndoEntry make(std::string name, const Sequence& live, const std::set<std::int32_t>& selection,
                          const std::vector<Sequence>& stored, const UndoEntry* previous, ClipShelf* shelf = nullptr);
    // Puts `entry`'s state into the live one and returns the entry of the state it replaced, under the
    // same name: what undo pushes onto the redo stack, and redo onto the undo stack. The entry is consumed.
    static UndoEntry exchange(UndoEntry&& entry, Sequence& live, std::set<std::int32_t>& selection,
                              std::vector<Sequence>& stored);
    std::vector<Sequence> storedSequences() const;

    // The entry of `live` for a caller that knows `mirror` held the state before an edit that changed only
    // what `scope` names: the mirror with those clips, and clips it has no object for, copied anew.
    static UndoEntry advance(const UndoEntry& mirror, const Sequence& live, const std::set<std::int32_t>& selection,
                             const std::vector<Sequence>& stored, const EditScope& scope, ClipShelf* shelf);
    // Turns the live state, which `mirror` holds, into `target`'s. A clip (caption list, marker list,
    // stored sequence) that is the same object in both entries is kept live as it is; only the others are
    // copied, so nothing is compared.
    static void restoreFrom(const UndoEntry& target, const UndoEntry& mirror, Sequence& live,
                            std::vector<Sequence>& stored);
    // Whether each track holds the clip ids of the live one in the same order, and the stored sequences
    // are as many: what a write past the editor's operations most often changes, checked cheaply.
    bool sameClipIds(const Sequence& live, const std::vector<Sequence>& stored) const;
    // Takes the live settings, track fields, captions and markers (shared when unchanged): they are cheap to
    // compare, and written directly more often than clips.
    void refreshOutsideClips(const Sequence& live);
    // Whether this is exactly the given state (selection aside): the full comparison. Effect values are
    // compared bit for bit, so that a value that is not a number still equals itself.
    bool holds(const Sequence& live, const std::vector<Sequence>& stored) const;
    // Whether the two entries hold the same state (selection aside). What they share is not compared: for
    // an entry made from the other, this costs a look at what differs.
    bool sameState(const UndoEntry& other) const;
    // The first track locked here whose clips the given state (after an edit from this one) does not hold
    // as they were, in any field, effect or key; a locked track removed from a sequence still there counts.
    // `after`, when given, is the entry of that state made from this one: what it shares is not compared.
    // Costs a look at the tracks' flags when none is locked.
    std::optional<LockedTrack> lockedTrackWritten(const Sequence& live, const std::vector<Sequence>& stored,
                                                  const UndoEntry* after = nullptr) const;

    // Checks every entry made from a scope against the full comparison and stops the program when a scope
    // missed a change: on in debug builds, so that the tests catch a wrong scope in any command.
#ifdef NDEBUG
    static inline bool verifyScopes = false;
#else
    static inline bool verifyScopes = true;
#endif
};

} // namespace lirvo
