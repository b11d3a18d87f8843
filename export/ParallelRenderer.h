#pragma once

// Composites an export's frames on several threads ahead of the encoder, which takes them in order. Each
// movie clip is still decoded once, forward, by one reader: the worker of a frame first decodes that
// frame's source pictures in its turn (the turns go frame by frame, in order), then converts and
// composites them while the next frames' workers decode and composite theirs. A frame with a nest, a matte or a clip blended
// between source frames is composited whole in its turn, by one compositor, as a single-threaded export
// would.

#include "media/MediaPool.h"
#include "model/records/Sequence.h"
#include "pelorin/graphics/Image.h"
#include "render/CpuCompositor.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lirvo::export_detail {

class ParallelRenderer {
public:
    struct Job {
        std::shared_ptr<const Sequence> sequence;
        std::shared_ptr<const SequenceMap> sequences;
        std::int64_t firstFrame = 0; // the sequence frame of index 0
        std::int64_t count = 0;
        int width = 0;
        int height = 0;
        int workers = 1;
        FrameRequest request;
        // Sequence frames that are expected to be taken another way (passed through): not composited
        // ahead, and composited only when asked for after all.
        std::function<bool(std::int64_t frame)> skips;
        std::shared_ptr<const std::atomic<bool>> cancelled;
    };

    // The workers worth starting for width x height frames where the process may use `cores` cores:
    // one a core, as far as the pictures each holds (its sources, its own, one waiting) stay within a
    // budget, so that large frames take fewer.
    static int workersFor(int cores, int width, int height);

    // Starts the workers; where no thread can be started, `take` composites each frame itself.
    ParallelRenderer(MediaPool& media, Job job);
    // Stops the workers and waits for them: nothing of it reads the media pool afterwards.
    ~ParallelRenderer();
    ParallelRenderer(const ParallelRenderer&) = delete;
    ParallelRenderer& operator=(const ParallelRenderer&) = delete;

    // The picture of frame `index` (from the job's first frame), asked for in increasing order from one
    // thread; empty once the job is cancelled. What its render threw comes out here. Frames past the
    // job's count are composited on the calling thread.
    pelorin::Image take(std::int64_t index);
    // The frames before `index` are not wanted: they were taken another way.
    void skipTo(std::int64_t index);

    int workerCount() const { return int(threads_.size()); }
    // Source pictures the turns decoded, and requests the workers' compositors had to decode themselves.
    std::int64_t decodedAhead() const { return decodedAhead_.load(); }
    std::int64_t decodedByCompositors() const { return decodedByCompositors_.load(); }

private:
    struct Slot {
        bool skipped = false;
        pelorin::Image picture;
        std::exception_ptr thrown;
    };
    struct SharedReader {
        std::unique_ptr<pelorin::VideoReader> reader; // none when opening failed
        std::int64_t lastUsed = 0;
    };

    // A source picture decoded in a turn: as the reader's planes where it gives them, to be converted
    // after the turn (the conversion costs more than the decoding), else as the reader's picture.
    struct Decoded {
        DecodedSource source;
        std::shared_ptr<const pelorin::YuvFrame> planes;
        pelorin::VideoReader::Size size;
    };

    void work(CpuCompositor& compositor);
    // Frame `index`'s source pictures from the shared readers; only in that frame's turn.
    std::vector<Decoded> decode(const std::vector<SourceRequest>& requests, std::int64_t index);
    bool isCancelled() const { return job_.cancelled != nullptr && job_.cancelled->load(); }

    MediaPool& media_;
    const Job job_;
    const std::int64_t window_; // frames claimed ahead of the one wanted next

    std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::int64_t nextClaim_ = 0; // the next frame a worker takes on
    std::int64_t wanted_ = 0;    // frames before it are taken or not wanted
    std::int64_t turn_ = 0;      // the frame whose sources are decoded now
    std::map<std::int64_t, Slot> finished_;

    std::map<std::int32_t, SharedReader> readers_; // by clip id; touched only in a turn
    std::atomic<std::int64_t> decodedAhead_{0};
    std::atomic<std::int64_t> decodedByCompositors_{0};
    std::vector<std::unique_ptr<CpuCompositor>> compositors_; // one a worker
    std::unique_ptr<CpuCompositor> own_; // take's, for the frames it composites itself
    // Composites, in their turns and so in order, the frames whose decoding cannot be split off.
    std::unique_ptr<CpuCompositor> inOrder_;
    std::vector<std::thread> threads_;
};

} // namespace lirvo::export_detail
