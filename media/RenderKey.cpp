/*
 * Hashes what a sequence shows at a frame into one 64-bit number and tells which frames are heavy
 * enough to render ahead. The constructor reads all it needs from disk: it hashes the settings,
 * then each video clip with its files and nested sequences, and last cuts the tracks into windows.
 * After that, frameKey and needsRender are const and both start from layersAt, so they agree on
 * what is visible. Clip hashes and windows are copies from construction, while captions and frame
 * size are still read from the referenced sequence, so an edited sequence needs a new RenderKey.
 */
#include "media/RenderKey.h"

#include "media/MediaPool.h"
#include "model/io/ProjectFile.h"
#include "pelorin/platform/core/FileSystem.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

namespace lirvo {
namespace {

// 100-ns ticks from 1601-01-01 to 1970-01-01: file times are kept in the 1601 epoch so that keys do not
// depend on where the clock's origin lies.
constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;

// Slicing copies each clip into every window it reaches; past this many copies per clip (clips of
// enormous length) the whole sequence is walked instead.
constexpr std::size_t kSliceCopiesPerClip = 8;
// A flat allowance so that short sequences are still sliced: a single clip may fill 1 * 8 + 4096 =
// 4104 windows.
constexpr std::size_t kSliceCopiesSpare = 4096;

// Plain division rounds towards zero and would put frames -1 and 1 in the same window; here
// floorDiv(-1, 1024) is -1 and floorDiv(1, 1024) is 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Only needsRender asks this, so changing the list leaves the keys as they are.
bool costlyEffect(EffectType type)
{
    return type == EffectType::gaussianBlur || type == EffectType::chromaKey || type == EffectType::stabilizer
           || type == EffectType::lut;
}

} // namespace

void KeyHash::mixFloat(float v) { mix32(std::bit_cast<std::uint32_t>(v)); }

std::string RenderKey::settingsText(const Sequence& sequence)
{
    // fmt writes a double in its shortest form that reads back exactly, whatever the locale.
    return fmt::format("{}x{}|{}|{}|{}|v1", sequence.width, sequence.height, sequence.fps,
                       static_cast<std::int32_t>(sequence.colour), sequence.highPrecision);
}

// Both numbers are mixed even when the status cannot be read, so a missing file adds two zeros,
// while an empty file stamped 1970 adds size 0 and the epoch offset.
void RenderKey::mixFileStatus(KeyHash& hash, const std::string& path)
{
    std::uint64_t size = 0;
    std::int64_t ticks = 0;
    if (const auto status = pelorin::platform::statusOf(path, true)) {
        size = status->size;
        ticks = status->lastWriteNs / 100 + kTicksTo1970;
    }
    hash.mix64(size);
    hash.mix64(static_cast<std::uint64_t>(ticks));
}

std::uint64_t RenderKey::mediaFingerprint(const MediaPool& pool, std::int32_t mediaId)
{
    const auto item = pool.find(mediaId);
    if (!item)
        return 0;
    KeyHash hash;
    hash.mix(item->path);
    mixFileStatus(hash, item->path);
    return hash.value;
}

RenderKey::RenderKey(const Sequence& sequence, const MediaPool& pool, const SequenceMap* sequences)
    : sequence_(sequence), pool_(pool), sequences_(sequences)
{
    KeyHash base;
    base.mix(settingsText(sequence));
    baseHash_ = base.value;
    for (const Track& track : sequence.video) {
        for (const Clip& clip : track.clips) {
            KeyHash hash;
            hash.mix(clipJson(clip));
            mixClipFiles(hash, clip);
            if (clip.kind == ClipKind::nest && sequences_ != nullptr) {
                std::map<std::int32_t, bool> opened;
                mixNested(hash, clip, opened);
            }
            // Stored by clip id, so ids must be unique across the video tracks: a repeated id
            // would keep only the later clip's hash.
            clipHashes_[clip.id] = hash.value;
        }
    }
    // The memos serve only the loop above; frameKey reads the finished clip hashes.
    mediaPrints_.clear();
    filePrints_.clear();
    buildSlices();
}

void RenderKey::buildSlices()
{
    // Per window, per track, the first and last clip that can show in it.
    std::map<std::int64_t, std::vector<std::pair<std::size_t, std::size_t>>> ranges;
    const std::size_t trackCount = sequence_.video.size();
    // The starting value for min and max below: the first clip index replaces both halves. A real
    // range has first <= second, so it never equals this.
    constexpr auto none = std::pair(~std::size_t(0), std::size_t(0));
    std::size_t clipCount = 0, copies = 0;
    for (const Track& track : sequence_.video)
        clipCount += track.clips.size();
    const std::size_t budget = clipCount * kSliceCopiesPerClip + kSliceCopiesSpare;
    for (std::size_t t = 0; t < trackCount; ++t) {
        const std::vector<Clip>& clips = sequence_.video[t].clips;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            // For example, start 1000, dur 100, a lead-in of 20 and a next clip's of 10 give
            // frames 979 to 1111, hence windows 0 and 1.
            const Clip& clip = clips[i];
            // Wider than any span the render list gives a clip: half of either transition at most.
            const std::int64_t first = clip.start - std::max<std::int64_t>(clip.tin.dur, 0) - 1;
            const std::int64_t after = i + 1 < clips.size() ? std::max<std::int64_t>(clips[i + 1].tin.dur, 0) : 0;
            const std::int64_t last = clip.start + std::max<std::int64_t>(clip.dur, 0) + after + 1;
            const std::int64_t from = floorDiv(first, kSliceFrames), to = floorDiv(last, kSliceFrames);
            // Tested before any window is filled, so one enormous clip cannot use up memory first.
            // It also keeps copies within budget, so the unsigned subtraction cannot wrap.
            if (to - from >= static_cast<std::int64_t>(budget - copies))
                return; // sliced_ stays false
            copies += static_cast<std::size_t>(to - from + 1);
            for (std::int64_t w = from; w <= to; ++w) {
                auto& perTrack = ranges[w];
                if (perTrack.empty())
                    perTrack.assign(trackCount, none);
                auto& range = perTrack[t];
                range.first = std::min(range.first, i);
                range.second = std::max(range.second, i);
            }
        }
    }
    for (const auto& [window, perTrack] : ranges) {
        Sequence& slice = slices_[window];
        // layersAt adds the caption itself, from the whole sequence.
        slice.captionsVisible = false;
        slice.video.resize(trackCount);
        for (std::size_t t = 0; t < trackCount; ++t) {
            const Track& track = sequence_.video[t];
            slice.video[t].muted = track.muted;
            if (perTrack[t] == none)
                continue;
            // One neighbour is added on either side, clamped to the track: clips 3 to 5 of ten
            // become 2 to 6.
            const std::size_t lo = perTrack[t].first > 0 ? perTrack[t].first - 1 : 0;
            const std::size_t hi = std::min(perTrack[t].second + 1, track.clips.size() - 1);
            slice.video[t].clips.assign(track.clips.begin() + static_cast<std::ptrdiff_t>(lo),
                                        track.clips.begin() + static_cast<std::ptrdiff_t>(hi + 1));
        }
    }
    sliced_ = true;
}

RenderList RenderKey::layersAt(std::int64_t frame) const
{
    const double time = static_cast<double>(frame) + 0.5;
    if (!sliced_)
        return collectLayers(sequence_, time, sequence_.width, sequence_.height);
    RenderList layers;
    // A window that no clip reaches has no slice, which leaves just the caption, if there is one.
    if (const auto it = slices_.find(floorDiv(frame, kSliceFrames)); it != slices_.end())
        layers = collectLayers(it->second, time, sequence_.width, sequence_.height);
    if (auto caption = captionClipAt(sequence_, frame)) {
        Layer layer;
        // The layer owns this clip through holder, so the raw pointer stays good when the layer is
        // moved into the list.
        layer.holder = std::make_shared<const Clip>(std::move(*caption));
        layer.clip = layer.holder.get();
        layers.push_back(std::move(layer));
    }
    return layers;
}

std::uint64_t RenderKey::mediaPrint(std::int32_t mediaId)
{
    const auto [it, added] = mediaPrints_.try_emplace(mediaId, 0);
    if (added)
        it->second = mediaFingerprint(pool_, mediaId);
    return it->second;
}

std::uint64_t RenderKey::filePrint(const std::string& path)
{
    const auto [it, added] = filePrints_.try_emplace(path, 0);
    if (added) {
        KeyHash hash;
        hash.mix(path);
        mixFileStatus(hash, path);
        it->second = hash.value;
    }
    return it->second;
}

void RenderKey::mixClipFiles(KeyHash& hash, const Clip& clip)
{
    if (clip.media != 0)
        hash.mix64(mediaPrint(clip.media));
    // A LUT is named by its path in the clip's text: rewriting the .cube file changes the picture.
    for (const Effect& effect : clip.effects)
        if (effect.type == EffectType::lut && effect.on)
            hash.mix64(filePrint(effect.text));
}

void RenderKey::mixNested(KeyHash& hash, const Clip& nest, std::map<std::int32_t, bool>& opened)
{
    // The caller has checked that sequences_ is not null. If A nests B and B nests A, each is
    // mixed once and the second visit to A returns here.
    const auto found = sequences_->find(nest.sequence);
    if (found == sequences_->end() || !opened.emplace(nest.sequence, true).second)
        return;
    const Sequence& nested = found->second;
    hash.mix(sequenceJson(nested));
    for (const Track& track : nested.video)
        for (const Clip& clip : track.clips) {
            mixClipFiles(hash, clip);
            if (clip.kind == ClipKind::nest)
                mixNested(hash, clip, opened);
        }
}

std::uint64_t RenderKey::frameKey(std::int64_t frame) const
{
    const RenderList layers = layersAt(frame);
    if (layers.empty())
        return 0;
    KeyHash hash;
    hash.value = baseHash_;
    for (const Layer& layer : layers) {
        const Clip& clip = *layer.clip;
        if (const auto it = clipHashes_.find(clip.id); it != clipHashes_.end())
            hash.mix64(it->second);
        else
            hash.mix(clipJson(clip)); // a clip made for this frame, such as the caption
        // At frame 130 a clip starting at 100 mixes 30. A frame before the start wraps to a large
        // unsigned number, which is well defined and still distinct.
        hash.mix64(static_cast<std::uint64_t>(frame - clip.start));
        hash.mixFloat(layer.opacity);
        hash.mixFloat(layer.offsetX);
        hash.mixFloat(layer.clipRect.x);
        hash.mixFloat(layer.clipRect.y);
        hash.mixFloat(layer.clipRect.width);
        hash.mixFloat(layer.clipRect.height);
        hash.mixFloat(layer.dipAmount);
        hash.mix32(layer.dipColour);
    }
    // 0 is kept for an empty frame, and RenderCache refuses it as a key, so a hash that happens to
    // be 0 becomes 1.
    return hash.value == 0 ? 1 : hash.value;
}

bool RenderKey::needsRender(std::int64_t frame) const
{
    const RenderList layers = layersAt(frame);
    for (const Layer& layer : layers) {
        const Clip& clip = *layer.clip;
        if (clip.kind == ClipKind::nest || clip.kind == ClipKind::adjustment)
            return true;
        for (const Effect& effect : clip.effects)
            if (effect.on && costlyEffect(effect.type))
                return true;
    }
    // The caption counts too: two plain clips under a caption make three layers.
    return layers.size() >= 3;
}

} // namespace lirvo
