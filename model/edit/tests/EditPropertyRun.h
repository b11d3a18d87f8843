/*
 * Draws random edits from one seeded generator and applies them one after another to the same
 * sequence, so that faults which need several edits to build up can show. EditPropertyRun owns the
 * sequence: run() calls apply(), which picks an edit, draws its arguments, carries it out and
 * returns a text for the log, and then passes the result to checkSequence(). The sequence produced
 * by the last nesting is checked along with it. All random choices come from random_, so adding,
 * removing or reordering a draw changes everything a given seed does afterwards. Arguments are
 * often out of range on purpose, since an edit has to cope with them and still leave a valid
 * sequence.
 */
#pragma once

// Long random runs of every editing primitive on random sequences, checking after each step what every
// primitive promises to keep. Shared by the CI test and the longer benchmark run.

#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditClips.h"
#include "model/edit/EditGaps.h"
#include "model/edit/EditMove.h"
#include "model/edit/EditNesting.h"
#include "model/edit/EditPlacement.h"
#include "model/edit/EditTransitions.h"
#include "model/edit/EditTrim.h"
#include "pelorin/core/Random.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lirvo::test {

// Source seconds may miss a frame boundary by rounding; anything past this is material that is not there.
inline constexpr double kSourceTolerance = 1e-6;

// What every primitive keeps, or a description of the first fault. Without `sourceLimits` the clips'
// source ranges are not checked: a file may say anything there, and the edits need not mend it.
inline std::optional<std::string> checkSequence(const Sequence& s, bool sourceLimits = true)
{
    // One set for tracks and clips of both kinds, because they share the nextId counter. An id at
    // or above nextId counts as a fault too: the counter would hand it out a second time later.
    std::set<std::int32_t> ids;
    for (const std::vector<Track>* tracks : {&s.video, &s.audio}) {
        for (const Track& track : *tracks) {
            if (!ids.insert(track.id).second || track.id >= s.nextId)
                return fmt::format("track id {} repeated or not below nextId {}", track.id, s.nextId);
            for (std::size_t i = 0; i < track.clips.size(); ++i) {
                const Clip& c = track.clips[i];
                if (!ids.insert(c.id).second || c.id >= s.nextId)
                    return fmt::format("clip id {} repeated or not below nextId {}", c.id, s.nextId);
                // Must hold before the overlap test below means anything: with at least one frame
                // per clip, comparing neighbours is enough to prove the whole track sorted and
                // free of overlaps.
                if (c.dur < 1)
                    return fmt::format("clip {} on {} lasts {} frames", c.id, track.name, c.dur);
                if (c.start < 0)
                    return fmt::format("clip {} starts at {}", c.id, c.start);
                // Ends are exclusive, so a clip ending at 40 may be followed by one starting at
                // 40.
                if (i + 1 < track.clips.size() && edit::clipEnd(c) > track.clips[i + 1].start)
                    return fmt::format("clips {} and {} on {} overlap or are out of order", c.id,
                                       track.clips[i + 1].id, track.name);
                // Each transition is held to the clip's length by itself. The two together may be
                // longer than the clip.
                for (const Transition* t : {&c.tin, &c.tout})
                    if (t->dur < 0 || t->dur > c.dur || t->trimL < 0 || t->trimR < 0)
                        return fmt::format("clip {} ({} frames) has a transition of {} frames", c.id, c.dur, t->dur);
                if (c.link < 0)
                    return fmt::format("clip {} has link {}", c.id, c.link);
                // Written as a negated range so that a speed that is not a number fails as well;
                // two plain comparisons for too low and too high would let it through.
                if (!(c.speed >= edit::kMinSpeed && c.speed <= edit::kMaxSpeed))
                    return fmt::format("clip {} has speed {}", c.id, c.speed);
                const Effect* remap = c.findEffect(EffectType::timeRemapping);
                // Without a known source length there is nothing to compare with, and active time
                // remapping on a video clip means that speed and in no longer give the source
                // range. The continue skips just the source checks, as they come last in the loop.
                if (!sourceLimits || c.srcLen <= 0.0 || (c.kind == ClipKind::video && remap != nullptr && remap->on))
                    continue;
                // A held clip shows one source time for its whole length, so its duration and
                // speed do not count here.
                if (c.hold >= 0.0) {
                    if (c.hold > c.srcLen + kSourceTolerance)
                        return fmt::format("clip {} holds {} s of a {} s source", c.id, c.hold, c.srcLen);
                    continue;
                }
                // Seconds of source the clip consumes: 30 frames at 30 fps and speed 2 use 2 s.
                // For a reversed clip, in is the upper end, so in 2.0 with 1 s used covers 1.0 to
                // 2.0.
                const double used = static_cast<double>(c.dur) / s.fps * c.speed;
                const double first = c.reversed ? c.in - used : c.in;
                const double last = c.reversed ? c.in : c.in + used;
                // Relative as well: far out on the timeline a double holds fewer digits of a second.
                const double tolerance = kSourceTolerance * std::max(1.0, c.srcLen);
                if (first < -tolerance || last > c.srcLen + tolerance)
                    return fmt::format("clip {} shows {} .. {} s of a {} s source", c.id, first, last, c.srcLen);
            }
        }
    }
    // A second pass, because a group can span tracks that the first pass had not reached yet. Ids
    // are known to be unique by now, so findClip cannot return another clip with the same id.
    for (const std::vector<Track>* tracks : {&s.video, &s.audio})
        for (const Track& track : *tracks)
            for (const Clip& c : track.clips)
                for (const std::int32_t member : s.linkedClips(c.id))
                    if (s.findClip(member) == nullptr || s.findClip(member)->link != c.link)
                        return fmt::format("linked set of clip {} holds {} of another group", c.id, member);
    return std::nullopt;
}

// One random run: a random sequence, then `steps` random primitives with random arguments.
class EditPropertyRun {
public:
    explicit EditPropertyRun(std::uint64_t seed) : random_(pelorin::Random::fromSeed(seed)) { build(); }
    // A run that starts from a given sequence, such as one read from a damaged file: only the promises
    // that do not depend on source material are checked, and far-out frames are kept, not rebuilt away.
    EditPropertyRun(std::uint64_t seed, Sequence start)
        : random_(pelorin::Random::fromSeed(seed)), s_(std::move(start)), fromFile_(true)
    {
    }

    // The first broken promise, with the steps that led to it; none when every step kept them all.
    std::optional<std::string> run(int steps)
    {
        // A fault here comes from the generator or the given sequence, not from an edit, so it is
        // reported apart from the steps.
        if (auto fault = checkSequence(s_, !fromFile_))
            return "initial sequence: " + *fault;
        for (int step = 0; step < steps; ++step) {
            std::string name = apply();
            // Logged before the checks, so the last line of a report is the step that broke the
            // promise.
            log_.push_back(std::move(name));
            if (log_.size() > kLogLength)
                log_.erase(log_.begin());
            // A query changes nothing in the sequence, so checkSequence cannot see a wrong answer.
            // apply() leaves such a fault here instead.
            if (queryFault_)
                return *queryFault_;
            if (auto fault = checkSequence(s_, !fromFile_))
                return fmt::format("after step {}: {}\nlast steps:\n  {}", step, *fault, fmt::join(log_, "\n  "));
            // Checked after every step, although it changes only when clips are nested or a
            // sequence is rebuilt.
            if (auto fault = checkSequence(nested_, !fromFile_))
                return fmt::format("nested sequence after step {}: {}", step, *fault);
        }
        return std::nullopt;
    }

    const Sequence& sequence() const { return s_; }

private:
    // How many steps a failure report shows.
    static constexpr std::size_t kLogLength = 12;
    // A sequence is rebuilt once it holds this many clips, to keep each step cheap.
    static constexpr std::size_t kMaxClips = 120;
    // Huge deltas are tried, but a sequence they pushed this far out is rebuilt: beyond it a double no
    // longer holds a frame position exactly, and source times computed there drift by whole frames.
    static constexpr std::int64_t kMaxTimelineFrames = std::int64_t{1} << 40;

    std::int64_t between(std::int64_t lo, std::int64_t hi)
    {
        // Both ends are included: between(0, 99) takes the draw modulo 100. hi must not be below
        // lo, since hi = lo - 1 would make the divisor 0.
        return lo + static_cast<std::int64_t>(random_.next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // The draw is 0 to 99, so chance(0) is never true and chance(100) always is.
    bool chance(int percent) { return between(0, 99) < percent; }
    // Keeps 53 bits, as many as a double holds exactly, and divides by 2 to the power of 53. The
    // result can be 0 but stays below 1.
    double unit() { return static_cast<double>(random_.next() >> 11) / 9007199254740992.0; }

    std::int64_t delta()
    {
        // A few deltas are as large as the edits allow, in both directions, to try their clamping
        // and to look for overflow.
        if (chance(3))
            return chance(50) ? edit::kMaxDelta : -edit::kMaxDelta;
        return between(-80, 80);
    }

    Clip randomClip(Sequence& s, TrackType kind, std::int64_t start)
    {
        const int roll = static_cast<int>(between(0, 9));
        ClipKind clipKind = kind == TrackType::audio ? ClipKind::audio : ClipKind::video;
        if (kind == TrackType::video && roll == 0)
            clipKind = ClipKind::text;
        // Takes an id from the given sequence at once, so each clip made here moves nextId on even
        // if the edit later drops it.
        Clip c = s.newClip(clipKind);
        c.start = start;
        c.dur = between(1, 90);
        c.speed = chance(70) ? 1.0 : 0.25 * static_cast<double>(between(1, 12));
        // Text clips and 15 in 100 of the others keep the source values newClip gave them.
        if (clipKind != ClipKind::text && chance(85)) {
            const double used = static_cast<double>(c.dur) / s.fps * c.speed;
            // The source is the used part plus 0 to 200 spare frames, so a new clip always fits
            // and a later source fault is the work of an edit.
            c.srcLen = used + static_cast<double>(between(0, 200)) / s.fps;
            c.reversed = chance(20);
            const double spare = c.srcLen - used;
            // Rounded down to a whole frame, which keeps the start within the spare part. With 2 s
            // used, 1 s spare at 30 fps and a draw of 0.5, in is 0.5, or 2.5 when reversed; either
            // way the clip shows 0.5 to 2.5 of 3 s.
            c.in = (c.reversed ? used : 0.0) + std::floor(unit() * spare * s.fps) / s.fps;
        }
        // Lengths run from 1 to the clip's own, the full range that checkSequence accepts.
        if (chance(15))
            c.tin = Transition{TransitionType::crossDissolve, between(1, c.dur), 0, 0};
        if (chance(10))
            c.tout = Transition{TransitionType::dipToBlack, between(1, c.dur), 0, 0};
        if (chance(10))
            c.effects.push_back(makeEffect(kind == TrackType::audio ? EffectType::reverb : EffectType::gaussianBlur));
        return c;
    }

    void build()
    {
        s_ = makeDefaultSequence();
        for (int extra = static_cast<int>(between(0, 2)); extra > 0; --extra)
            s_.addTrack(chance(50) ? TrackType::video : TrackType::audio);
        for (const TrackRef ref : edit::allTrackRefs(s_)) {
            std::int64_t at = between(0, 30);
            for (int n = static_cast<int>(between(0, 6)); n > 0; --n) {
                Clip c = randomClip(s_, ref.kind, at);
                // Moving on from the end of each clip keeps the track sorted without overlaps. In
                // 40 of 100 cases the next clip follows with no gap, as rolls and transitions at a
                // cut need neighbours that touch.
                at = edit::clipEnd(c) + (chance(40) ? 0 : between(1, 40));
                s_.track(ref)->clips.push_back(std::move(c));
            }
            Track& track = *s_.track(ref);
            track.locked = chance(10);
            track.syncLock = chance(80);
            track.targeted = chance(80);
        }
        // Link some video clips with the audio clip at the same place.
        std::int32_t group = 0;
        for (Clip& v : s_.video[0].clips)
            for (Clip& a : s_.audio[0].clips)
                if (a.start == v.start && chance(70)) {
                    // Numbers start at 1, as 0 means unlinked. Starts are distinct within a track,
                    // so an audio clip can match one video clip at most and no pair is relinked.
                    v.link = a.link = ++group;
                    break;
                }
        // Drops the nested sequence left from the previous one, so that a report cannot refer to
        // clips of an earlier build.
        nested_ = Sequence{};
    }

    std::vector<std::int32_t> clipIds() const
    {
        std::vector<std::int32_t> ids;
        for (const std::vector<Track>* tracks : {&s_.video, &s_.audio})
            for (const Track& track : *tracks)
                for (const Clip& c : track.clips)
                    ids.push_back(c.id);
        return ids;
    }

    std::int32_t anyId()
    {
        const std::vector<std::int32_t> ids = clipIds();
        // Now and then a number around the valid range, which may be negative, unknown or the id
        // of a track. The edits have to accept it without harm.
        if (ids.empty() || chance(5))
            return static_cast<std::int32_t>(between(-5, s_.nextId + 5));
        return ids[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(ids.size()) - 1))];
    }

    // A selection; a clip may be named more than once.
    std::vector<std::int32_t> someIds()
    {
        std::vector<std::int32_t> ids;
        for (int n = static_cast<int>(between(1, 3)); n > 0; --n)
            ids.push_back(anyId());
        return ids;
    }

    TrackRef anyTrack()
    {
        const TrackType kind = chance(50) ? TrackType::video : TrackType::audio;
        const auto count = static_cast<std::int64_t>(edit::tracksOfKind(s_, kind).size());
        // Usually an existing index, at times -1 or one past the last, so that edits meet missing
        // tracks as well.
        return TrackRef{kind, static_cast<std::int32_t>(between(chance(3) ? -1 : 0, count - (chance(5) ? 0 : 1)))};
    }

    // Reaches up to 20 frames past the end of the sequence, and in a few cases allows up to 20
    // before 0.
    std::int64_t anyFrame() { return between(chance(3) ? -20 : 0, s_.duration() + 20); }

    // A frame inside the clip when it exists, else anywhere.
    std::int64_t frameIn(std::int32_t id)
    {
        const Clip* c = s_.findClip(id);
        // Includes the first frame of the clip, where a split has to refuse, and stops at its
        // last, one before the exclusive end.
        return c != nullptr ? between(c->start, edit::clipEnd(*c) - 1) : anyFrame();
    }

    bool fitsSourceOnceReleased(const Clip& c) const
    {
        // Nothing to release, or no known length to exceed.
        if (c.hold < 0.0 || c.srcLen <= 0.0)
            return true;
        const double velocity = c.reversed ? -c.speed : c.speed;
        // Takes the held time as the middle of the first frame. With hold 1.0, 30 fps, speed 1 and
        // 30 frames the clip would show about 0.983 to 1.983 s, which fits a 2 s source but not
        // one of 1.9 s. Reversed clips run downwards, hence the min and max below.
        const double first = c.hold - 0.5 / s_.fps * velocity;
        const double last = first + static_cast<double>(c.dur) / s_.fps * velocity;
        return std::min(first, last) >= 0.0 && std::max(first, last) <= c.srcLen;
    }

    // A primitive on a clip and a frame inside it; its name and arguments.
    template <typename Edit>
    std::string atClipFrame(const char* name, Edit&& change)
    {
        const std::int32_t id = anyId();
        const std::int64_t f = frameIn(id);
        change(id, f);
        return fmt::format("{}({}, {})", name, id, f);
    }

    edit::Edge anyEdge() { return chance(50) ? edit::Edge::start : edit::Edge::end; }

    edit::Attributes anyAttributes()
    {
        return edit::Attributes{chance(50), chance(50), chance(30), chance(50), chance(50), chance(50), chance(50)};
    }

    std::vector<edit::ClipPlacement> placements()
    {
        std::vector<edit::ClipPlacement> list;
        // All placements of one call share this start, and it is never negative: a negative first
        // draw becomes 0, any other is replaced by a second draw.
        const std::int64_t start = anyFrame() < 0 ? 0 : between(0, s_.duration() + 20);
        for (int n = static_cast<int>(between(1, 2)); n > 0; --n) {
            const TrackType kind = chance(50) ? TrackType::video : TrackType::audio;
            const auto count = static_cast<std::int32_t>(edit::tracksOfKind(s_, kind).size());
            // One in ten may lie up to three tracks past the last one, so that overwrite and
            // insert have to add the missing tracks. Two placements can also name the same track.
            const TrackRef ref{kind, static_cast<std::int32_t>(between(0, count + (chance(10) ? 2 : -1)))};
            list.push_back(edit::ClipPlacement{ref, randomClip(s_, kind, start)});
        }
        return list;
    }

    // Applies one random primitive; its name and arguments for the failure report.
    std::string apply()
    {
        // Checked before the step, which then runs on the new sequence. A run with a given
        // sequence is rebuilt here for its clip count only, not for its length.
        if (clipIds().size() > kMaxClips || (!fromFile_ && s_.duration() > kMaxTimelineFrames))
            build();
        const std::string before = fmt::format("{} clips", clipIds().size());
        // 34 equally likely values: 0 to 32 each have a case, and 33 falls to the default.
        switch (between(0, 33)) {
        case 0: {
            const TrackRef t = anyTrack();
            const std::int64_t from = anyFrame();
            // Up to 5 frames before from, so reversed and empty ranges are tried too.
            const std::int64_t to = from + between(-5, 60);
            edit::clearRange(s_, t, from, to);
            return fmt::format("clearRange({}:{}, {}, {})", int(t.kind), t.index, from, to);
        }
        case 1:
            return atClipFrame("splitClip", [&](std::int32_t id, std::int64_t f) { edit::splitClip(s_, id, f); });
        case 2:
            return atClipFrame("splitLinked", [&](std::int32_t id, std::int64_t f) { edit::splitLinked(s_, id, f); });
        case 3: {
            const std::int64_t f = anyFrame();
            const bool targeted = chance(50);
            edit::addEdit(s_, f, targeted);
            return fmt::format("addEdit({}, {})", f, targeted);
        }
        case 4: {
            // Only later: callers choose an earlier shift so that clips land on empty frames.
            const std::int64_t f = anyFrame();
            const std::int64_t d = between(0, 60);
            edit::rippleShift(s_, f, d);
            return fmt::format("rippleShift({}, {})", f, d);
        }
        case 5:
            edit::overwrite(s_, placements());
            return "overwrite";
        case 6:
            edit::insert(s_, placements());
            return "insert";
        case 7:
            // Limits the tracks added by this case. The step is logged even when nothing was
            // added.
            if (s_.video.size() + s_.audio.size() < 12)
                s_.addTrack(chance(50) ? TrackType::video : TrackType::audio);
            return "addTrack";
        case 8: {
            const auto ids = someIds();
            const std::int64_t d = delta();
            const auto vt = static_cast<std::int32_t>(between(-1, 1));
            const auto at = static_cast<std::int32_t>(between(-1, 1));
            const bool overlap = chance(50);
            const std::int64_t free = edit::collisionFreeDelta(s_, ids, d, vt, at);
            // Half the moves use the delta found by collisionFreeDelta, the others the raw one, so
            // moves onto occupied frames are tried too. Both are clamped before moveClips receives
            // them.
            const std::int64_t clamped = edit::clampMoveDelta(s_, ids, chance(50) ? free : d);
            edit::moveClips(s_, ids, clamped, vt, at, overlap);
            return fmt::format("moveClips({}, {}, {}, {}, {})", fmt::join(ids, ","), clamped, vt, at, overlap);
        }
        case 9: {
            const auto ids = someIds();
            const std::int64_t d = delta();
            // Unlike for moveClips, the delta is passed on unclamped, so duplicateClips has to
            // cope with the largest ones itself.
            edit::duplicateClips(s_, ids, d, 0, static_cast<std::int32_t>(between(-1, 1)));
            return fmt::format("duplicateClips({}, {})", fmt::join(ids, ","), d);
        }
        case 10: {
            const auto ids = someIds();
            const edit::Edge e = anyEdge();
            const std::int64_t d = delta();
            const bool ripple = chance(50);
            // The raw delta may ask for more than the clip or its source has. The last edit case
            // makes the same call with a delta clamped beforehand.
            edit::trimClips(s_, ids, e, d, ripple);
            return fmt::format("trimClips({}, {}, {}, {})", fmt::join(ids, ","), int(e), d, ripple);
        }
        case 11: {
            const auto ids = someIds();
            // Includes 0 and negative lengths, while checkSequence still demands at least one
            // frame per clip afterwards.
            const std::int64_t d = between(-5, 200);
            const bool ripple = chance(50);
            edit::setDuration(s_, ids, d, ripple);
            return fmt::format("setDuration({}, {}, {})", fmt::join(ids, ","), d, ripple);
        }
        case 12: {
            const std::int32_t id = anyId();
            const std::int64_t d = delta();
            const bool linked = chance(50);
            edit::rollEdit(s_, id, d, linked);
            return fmt::format("rollEdit({}, {}, {})", id, d, linked);
        }
        case 13: {
            const auto ids = someIds();
            const std::int64_t d = delta();
            edit::slipClips(s_, ids, d);
            return fmt::format("slipClips({}, {})", fmt::join(ids, ","), d);
        }
        case 14: {
            const auto ids = someIds();
            const std::int64_t d = delta();
            edit::slideClips(s_, ids, d);
            return fmt::format("slideClips({}, {})", fmt::join(ids, ","), d);
        }
        case 15: {
            const auto ids = someIds();
            const edit::Edge e = anyEdge();
            const std::int64_t d = delta();
            edit::rateStretch(s_, ids, e, d);
            return fmt::format("rateStretch({}, {}, {})", fmt::join(ids, ","), int(e), d);
        }
        case 16: {
            const auto ids = someIds();
            // From 0 to 4.0 in steps of 0.1, and sometimes 50. Whatever is asked for, the clip's
            // speed must end up between kMinSpeed and kMaxSpeed.
            const double factor = chance(5) ? 50.0 : 0.1 * static_cast<double>(between(0, 40));
            const bool ripple = chance(50);
            edit::setSpeed(s_, ids, factor, ripple);
            return fmt::format("setSpeed({}, {}, {})", fmt::join(ids, ","), factor, ripple);
        }
        case 17: {
            const auto ids = someIds();
            const bool reversed = chance(50);
            edit::setReversed(s_, ids, reversed);
            return fmt::format("setReversed({}, {})", fmt::join(ids, ","), reversed);
        }
        case 18: {
            const std::int32_t id = anyId();
            const edit::Edge e = anyEdge();
            const std::int64_t frames = between(-2, 80);
            edit::setTransition(s_, id, e, static_cast<TransitionType>(between(1, 13)), frames);
            return fmt::format("setTransition({}, {}, {})", id, int(e), frames);
        }
        case 19: {
            const std::int32_t id = anyId();
            edit::removeTransition(s_, id, anyEdge());
            return fmt::format("removeTransition({})", id);
        }
        case 20: {
            const auto ids = someIds();
            if (chance(50))
                edit::link(s_, ids);
            else
                edit::unlink(s_, ids);
            return fmt::format("link/unlink({})", fmt::join(ids, ","));
        }
        case 21: {
            const TrackRef t = anyTrack();
            const std::int64_t f = anyFrame();
            // With a gap at the frame, exactly that gap is closed. Otherwise closeGap gets a range
            // that may be reversed, empty or hold clips.
            if (const auto gap = edit::gapAt(s_, t, f)) {
                edit::closeGap(s_, t, gap->first, gap->second);
                return fmt::format("closeGap({}:{}, {}, {})", int(t.kind), t.index, gap->first, gap->second);
            }
            const std::int64_t to = f + between(-3, 30);
            edit::closeGap(s_, t, f, to);
            return fmt::format("closeGap({}:{}, {}, {}) without gapAt", int(t.kind), t.index, f, to);
        }
        case 22: {
            const auto ids = someIds();
            const bool ripple = chance(60);
            edit::deleteClips(s_, ids, ripple);
            return fmt::format("deleteClips({}, {})", fmt::join(ids, ","), ripple);
        }
        case 23: {
            const std::int32_t id = anyId();
            // Replacing from a source long enough for the clip and its held picture: a shorter source
            // leaves the clip's length and hold as they are, past the end of that source.
            const Clip* c = s_.findClip(id);
            // Clips without a hold have a negative value there, so the larger of the two is then
            // the time they use. An unknown id needs no source at all.
            const double used
                = c != nullptr ? std::max(static_cast<double>(c->dur) / s_.fps * c->speed, c->hold) : 0.0;
            // A length of 0 stands for an unknown one, for which checkSequence skips the source
            // range.
            const double length = chance(10) ? 0.0 : used + static_cast<double>(between(0, 100)) / s_.fps;
            const double in = static_cast<double>(between(-30, 200)) / s_.fps;
            edit::replaceMedia(s_, id, 9, in, length, "replaced");
            return fmt::format("replaceMedia({}, {}, {})", id, in, length);
        }
        case 24: {
            const auto ids = someIds();
            // Starts empty each time, so that the check in run() judges this nesting alone and not
            // clips left from the one before.
            nested_ = Sequence{};
            nested_.id = 2;
            edit::nestClips(s_, ids, nested_);
            return fmt::format("nestClips({})", fmt::join(ids, ","));
        }
        case 25: {
            const TrackRef t = anyTrack();
            s_.removeTrack(t);
            return fmt::format("removeTrack({}:{})", int(t.kind), t.index);
        }
        case 26: {
            const std::vector<std::int64_t> points = edit::snapPoints(s_, someIds());
            // The list has to begin with 0 and rise strictly. is_sorted accepts equal neighbours,
            // so adjacent_find looks for those; the test for empty comes first because front()
            // needs an element.
            if (points.empty() || points.front() != 0 || !std::is_sorted(points.begin(), points.end())
                || std::adjacent_find(points.begin(), points.end()) != points.end())
                queryFault_ = "snapPoints gave a list that is not ascending and distinct from 0";
            return "snapPoints";
        }
        case 27:
            return atClipFrame("addFrameHold", [&](std::int32_t id, std::int64_t f) { edit::addFrameHold(s_, id, f); });
        case 28: {
            const std::int32_t id = anyId();
            const std::int64_t f = frameIn(id);
            const std::int64_t length = chance(3) ? edit::kMaxDelta : between(-2, 40);
            edit::insertFrameHoldSegment(s_, id, f, length);
            return fmt::format("insertFrameHoldSegment({}, {}, {})", id, f, length);
        }
        case 29: {
            // Only holds whose clip still fits its source: a held clip has unlimited room, so one that was
            // lengthened plays on past the end of its source once released.
            std::vector<std::int32_t> ids;
            // Unknown ids and clips that would not fit are left out, so the selection may be
            // empty, which the edit must accept too.
            for (const std::int32_t id : someIds())
                if (const Clip* c = s_.findClip(id); c != nullptr && fitsSourceOnceReleased(*c))
                    ids.push_back(id);
            edit::removeFrameHold(s_, ids);
            return fmt::format("removeFrameHold({})", fmt::join(ids, ","));
        }
        case 30: {
            // Copies, not pointers: a target may be one of the sources, and pasting must not
            // change what is still to be pasted.
            std::vector<Clip> sources;
            for (const std::int32_t id : someIds())
                if (const Clip* c = s_.findClip(id))
                    sources.push_back(*c);
            edit::pasteAttributes(s_, sources, someIds(), anyAttributes());
            return "pasteAttributes";
        }
        case 31:
            edit::removeAttributes(s_, someIds(), anyAttributes());
            return "removeAttributes";
        case 32: {
            const std::int32_t id = anyId();
            const std::int64_t d = delta();
            const bool ripple = chance(50);
            const edit::Edge e = anyEdge();
            // Clamped with the same id, edge and ripple flag as the trim that follows, as the room
            // depends on them.
            const std::int64_t allowed = edit::clampTrimDelta(s_, {id}, e, d, ripple);
            edit::trimClips(s_, {id}, e, allowed, ripple);
            return fmt::format("trimClips(clamped {}, {}, {}, {})", id, int(e), allowed, ripple);
        }
        default:
            // Also replaces a sequence given to the constructor. fromFile_ stays set then, so
            // source ranges remain unchecked for the rest of that run.
            build();
            return "new sequence (" + before + " before)";
        }
    }

    pelorin::Random random_;
    Sequence s_;
    Sequence nested_;
    // Set by the constructor that takes a sequence and not changed afterwards. It turns off the
    // source checks and the rebuild for far-out frames.
    bool fromFile_ = false;
    std::vector<std::string> log_;
    // Set by a query that gave a wrong answer. It is not cleared, as run() returns right after
    // that step.
    std::optional<std::string> queryFault_;
};

} // namespace lirvo::test
