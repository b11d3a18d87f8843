#include "model/records/ClipPlaces.h"

#include "model/records/Sequence.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace lirvo {
namespace {

// Ids are handed out from a counter, so a table by id is compact; ids far beyond the clip count (a
// counter near its end, a hand-made file) go to a map instead of a huge table.
constexpr std::size_t kDenseSlack = 4096;

} // namespace

struct ClipPlaces::Table {
    // A track's list as the table saw it: its storage and length, and the ids at its ends, which a list
    // made anew at a freed address seldom repeats.
    struct TrackMark {
        const Clip* data;
        std::size_t size;
        std::int32_t first, last;
        bool operator==(const TrackMark&) const = default;

        static TrackMark of(const Track& track)
        {
            const std::vector<Clip>& clips = track.clips;
            return {clips.data(), clips.size(), clips.empty() ? 0 : clips.front().id, clips.empty() ? 0 : clips.back().id};
        }
    };
    std::vector<TrackMark> marks; // the video tracks, then the audio tracks
    std::size_t videoTracks = 0;
    std::vector<ClipLocation> dense; // by id; clipIndex -1 = none
    std::unordered_map<std::int32_t, ClipLocation> others;
    std::uint64_t madeAt = 0;
    bool repeats = false; // some id was on more than one clip

    static std::vector<TrackMark> marksOf(const Sequence& sequence)
    {
        std::vector<TrackMark> out;
        out.reserve(sequence.video.size() + sequence.audio.size());
        for (const auto* tracks : {&sequence.video, &sequence.audio})
            for (const Track& track : *tracks)
                out.push_back(TrackMark::of(track));
        return out;
    }

    Table(const Sequence& sequence, std::uint64_t forgotten) : marks(marksOf(sequence)), videoTracks(sequence.video.size()), madeAt(forgotten)
    {
        std::size_t count = 0;
        for (const TrackMark& mark : marks)
            count += mark.size;
        const std::size_t limit = 4 * count + kDenseSlack;
        dense.assign(std::min<std::size_t>(limit, std::size_t(std::max<std::int32_t>(sequence.nextId, 0)) + 1), ClipLocation{});
        for (const TrackType kind : {TrackType::video, TrackType::audio}) {
            const std::vector<Track>& tracks = kind == TrackType::video ? sequence.video : sequence.audio;
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                const Clip* const clips = tracks[t].clips.data();
                const std::size_t size = tracks[t].clips.size();
                for (std::size_t c = 0; c < size; ++c) {
                    const std::int32_t id = clips[c].id;
                    const ClipLocation at{kind, static_cast<std::int32_t>(t), static_cast<std::int32_t>(c)};
                    // The first of equal ids wins, as a walk in search order would find it.
                    if (id >= 0 && std::size_t(id) < limit) {
                        if (std::size_t(id) >= dense.size())
                            dense.resize(std::size_t(id) + 1, ClipLocation{});
                        if (dense[std::size_t(id)].clipIndex < 0)
                            dense[std::size_t(id)] = at;
                        else
                            repeats = true;
                    } else if (!others.try_emplace(id, at).second) {
                        repeats = true;
                    }
                }
            }
        }
    }

    ClipLocation find(std::int32_t id) const
    {
        if (id >= 0 && std::size_t(id) < dense.size())
            return dense[std::size_t(id)];
        const auto it = others.find(id);
        return it != others.end() ? it->second : ClipLocation{};
    }

    bool sameTracks(const Sequence& sequence) const
    {
        if (videoTracks != sequence.video.size() || marks.size() != sequence.video.size() + sequence.audio.size())
            return false;
        std::size_t i = 0;
        for (const auto* tracks : {&sequence.video, &sequence.audio})
            for (const Track& track : *tracks) {
                if (marks[i] != TrackMark::of(track))
                    return false;
                ++i;
            }
        return true;
    }
};

ClipPlaces::ClipPlaces(const ClipPlaces& other) noexcept
{
    std::lock_guard lock(other.mutex_);
    table_ = other.table_;
    forgotten_ = other.forgotten_;
}

ClipPlaces& ClipPlaces::operator=(const ClipPlaces& other) noexcept
{
    if (this == &other)
        return *this;
    std::shared_ptr<const Table> table;
    std::uint64_t forgotten = 0;
    {
        std::lock_guard lock(other.mutex_);
        table = other.table_;
        forgotten = other.forgotten_;
    }
    std::lock_guard lock(mutex_);
    table_ = std::move(table);
    // Never back to a count an older table was made at: the other's table would not be trusted here.
    forgotten_ = std::max(forgotten_, forgotten) + 1;
    return *this;
}

ClipPlaces::~ClipPlaces() = default;

void ClipPlaces::forget()
{
    std::lock_guard lock(mutex_);
    ++forgotten_;
}

ClipLocation ClipPlaces::locate(const Sequence& sequence, std::int32_t clipId) const
{
    std::shared_ptr<const Table> table;
    std::uint64_t forgotten = 0;
    {
        std::lock_guard lock(mutex_);
        table = table_;
        forgotten = forgotten_;
    }
    const auto holds = [&](const ClipLocation& at) {
        const std::vector<Track>& tracks = at.kind == TrackType::video ? sequence.video : sequence.audio;
        if (at.trackIndex < 0 || std::size_t(at.trackIndex) >= tracks.size())
            return false;
        const std::vector<Clip>& clips = tracks[std::size_t(at.trackIndex)].clips;
        return at.clipIndex >= 0 && std::size_t(at.clipIndex) < clips.size() && clips[std::size_t(at.clipIndex)].id == clipId;
    };
    if (table) {
        const ClipLocation at = table->find(clipId);
        // A place is believed once the clip there has the id (while ids were unique, any other track may
        // have changed; with repeats the first must still be first); "none" only from a table of these
        // very track lists with no changing hold taken since.
        if (at.clipIndex >= 0 ? holds(at) && (!table->repeats || table->sameTracks(sequence))
                              : table->madeAt == forgotten && table->sameTracks(sequence))
            return at;
    }
    auto made = std::make_shared<const Table>(sequence, forgotten);
    const ClipLocation at = made->find(clipId);
    {
        std::lock_guard lock(mutex_);
        if (forgotten_ == forgotten)
            table_ = std::move(made);
    }
    return at;
}

} // namespace lirvo
