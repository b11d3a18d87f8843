#pragma once

#include "editor/AnalysisRunner.h"
#include "model/records/Clip.h"
#include "model/records/Sequence.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lirvo {

class MediaPool;

// One tracked key: frame relative to the clip's start, then the mask's centre, rotation and scale.
using MaskTrackPoint = TrackedMaskKey;

enum class SceneAction : std::int32_t { cut = 0, addMarkers = 1 };

// A clip of the live sequence followed by auto reframe.
struct ReframeSource {
    std::int32_t clipId = 0;
    std::int32_t mediaId = 0;
    double sourceStart = 0.0;
    double sourceEnd = 0.0;
};

// What a clip analysis was made of: the sequence and footage, and the source timing that places the
// footage on the clip. Ids restart in every sequence and an undone clip's id may come back for other
// footage, so a result belongs to the clip only while all of this still holds; moving the clip in time
// keeps it.
struct AnalysedClip {
    std::int32_t sequenceId = 0;
    std::int32_t clipId = 0;
    std::int32_t mediaId = 0;
    std::string mediaPath;
    double in = 0.0;
    double speed = 1.0;
    bool reversed = false;
    double hold = -1.0;
    std::optional<Effect> timeRemap;

    static AnalysedClip of(const Sequence& sequence, const Clip& clip, const MediaPool& pool);
    // The live clip this still describes, or null.
    const Clip* find(const Sequence& live, const MediaPool& pool) const;
};

// One background analysis of a clip or of the whole sequence. The worker writes `progress` and, last of
// all, `done`; the message thread reads the result fields only after it has seen `done` and joined.
struct AnalysisJob {
    enum Kind : std::int32_t { stabiliserOrTracking = 0, sceneEdits = 1, reframe = 2 };

    std::int32_t clipId = 0; // 0 for auto reframe
    std::int32_t maskIndex = -1;
    std::vector<MaskTrackPoint> trackedPoints;
    std::atomic<float> progress{0.0f};
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::vector<float> stabiliserData;
    std::int32_t kind = stabiliserOrTracking;
    std::vector<double> sceneTimes;
    SceneAction sceneAction = SceneAction::cut;
    std::int32_t aspectW = 0;
    std::int32_t aspectH = 0;
    std::map<std::int32_t, std::vector<ReframePoint>> reframePoints;
    std::thread thread;

    AnalysedClip target;                 // the clip analysed (clip kinds)
    std::int32_t sequenceId = 0;         // the sequence analysed
    std::vector<ReframeSource> sources;  // auto reframe: the clips followed

    bool isTracking() const { return kind == stabiliserOrTracking && maskIndex >= 0; }
    bool isStabiliser() const { return kind == stabiliserOrTracking && maskIndex < 0; }
    bool counts() const { return !cancel.load() && !done.load(); }
};

} // namespace lirvo
