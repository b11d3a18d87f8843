#pragma once

#include "model/records/Sequence.h"
#include "renderlist/RenderList.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lirvo {

class MediaPool;

// FNV-1a over bytes, 64-bit, from the render cache's own start value: the cache's file names depend on
// it, so it must never change.
struct KeyHash {
    static constexpr std::uint64_t start = 0x14650fb0739d0383ULL;
    static constexpr std::uint64_t prime = 0x100000001b3ULL;

    std::uint64_t value = start;

    void mix(std::string_view bytes)
    {
        for (const char c : bytes)
            value = (value ^ static_cast<unsigned char>(c)) * prime;
    }
    // Integers and floats lowest byte first, whatever the machine.
    void mix64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            value = (value ^ ((v >> (8 * i)) & 0xFF)) * prime;
    }
    void mix32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            value = (value ^ ((v >> (8 * i)) & 0xFF)) * prime;
    }
    void mixFloat(float v);
};

// The content key of one frame of a sequence: equal keys show the same clips at the same offsets with the
// same transition state, in the same frame settings, over unchanged media and LUT files. Built once per
// state of the sequence (clip texts and file status are taken at construction); the sequence is held by
// reference and must outlive the key.
class RenderKey {
public:
    RenderKey(const Sequence& sequence, const MediaPool& pool, const SequenceMap* sequences = nullptr);

    // 0 when nothing is visible at the frame, never 0 otherwise.
    std::uint64_t frameKey(std::int64_t frame) const;
    // Frames the timeline marks as worth rendering ahead: nests, adjustments, costly effects, or three
    // or more layers.
    bool needsRender(std::int64_t frame) const;

    // The path, size and last-write time of the media file; 0 for an id not in the pool.
    static std::uint64_t mediaFingerprint(const MediaPool& pool, std::int32_t mediaId);
    // The size and last-write time (100-ns ticks since 1601) mixed into `hash`; 0 for what cannot be read.
    static void mixFileStatus(KeyHash& hash, const std::string& path);
    // "1920x1080|30|0|false|v1": the sequence settings every frame's key starts from.
    static std::string settingsText(const Sequence& sequence);

    std::uint64_t baseHash() const { return baseHash_; }
    const std::map<std::int32_t, std::uint64_t>& clipHashes() const { return clipHashes_; }

private:
    // Fingerprints are read once per key, however many clips share the file.
    std::uint64_t mediaPrint(std::int32_t mediaId);
    std::uint64_t filePrint(const std::string& path);
    // The media and enabled LUT files of the clip's own effects.
    void mixClipFiles(KeyHash& hash, const Clip& clip);
    // What a nest shows, all the way down; each sequence once, so a cycle ends.
    void mixNested(KeyHash& hash, const Clip& nest, std::map<std::int32_t, bool>& opened);
    // Cuts the video tracks into windows of kSliceFrames, each holding only the clips that can show in
    // it (and their neighbours, which decide joined transitions), so that a frame's layers are collected
    // from a few clips instead of every clip before it. Left empty when the clips would need too many.
    void buildSlices();
    // The render list at the middle of the frame, as collectLayers gives it for the whole sequence.
    RenderList layersAt(std::int64_t frame) const;

    const Sequence& sequence_;
    const MediaPool& pool_;
    const SequenceMap* sequences_;
    std::uint64_t baseHash_ = KeyHash::start;
    std::map<std::int32_t, std::uint64_t> clipHashes_;
    static constexpr std::int64_t kSliceFrames = 1024;
    std::map<std::int64_t, Sequence> slices_; // by window; video tracks only, without captions
    bool sliced_ = false;
    std::unordered_map<std::int32_t, std::uint64_t> mediaPrints_;
    std::unordered_map<std::string, std::uint64_t> filePrints_;
};

} // namespace lirvo
