#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace lirvo {

struct ClipLocation;
struct Sequence;

// Where each clip of a sequence sits, by id, so that look-ups need not walk every track. It is made on
// the first look-up and kept until the tracks no longer agree with it: an answer that names a place is
// checked against the clip there, and "no such clip" is trusted only while every track's list is the one
// it was made from and nothing took a changing hold of the tracks since (`forget`). Not part of the
// sequence's value: copies share it and comparisons ignore it. Look-ups may come from several threads
// at once (snapshots are read by workers).
class ClipPlaces {
public:
    // Never throwing, so that lists of sequences move them rather than copy them when they grow.
    ClipPlaces() = default;
    ClipPlaces(const ClipPlaces& other) noexcept;
    ClipPlaces& operator=(const ClipPlaces& other) noexcept;
    ~ClipPlaces();

    bool operator==(const ClipPlaces&) const { return true; }

    // The clip's place in `sequence` (whose member this is), as a walk in search order would find it.
    ClipLocation locate(const Sequence& sequence, std::int32_t clipId) const;
    // Called by whoever may change the tracks in place: an absent id is looked for again next time.
    void forget();

private:
    struct Table;
    std::shared_ptr<const Table> table() const;

    mutable std::mutex mutex_;
    mutable std::shared_ptr<const Table> table_;
    mutable std::uint64_t forgotten_ = 0; // under mutex_; a table made before the latest forget trusts no miss
};

} // namespace lirvo
