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
        // The clip a sequence frame passes through from, or null: its worker decodes the planes in the
        // frame's turn from the reader the compositing uses, for `planesAt`, and composites the frame
        // after all where none decode.
        std::function<const Clip*(std::int64_t frame)> passes;
        std::shared_ptr<const std::atomic<bool>> cancelled;
    };

    // The workers worth starting for width x height frames where the process may use `cores` cores:
    // one a core, as far as the pictures each holds stay within a budget, so that large frames take
    // fewer. A worker holds its sources' decoded planes at the size of the largest source movie
    // (sourceWidth x sourceHeight, none for 0) and four pictures of the output's size (its two sources
    // converted, its own, one waiting for the encoder); the stills are the renderer's, held once.
    static int workersFor(int cores, int width, int height, int sourceWidth = 0, int sourceHeight = 0);
    // Bytes a worker holds at most, the measure of that budget.
    static std::int64_t bytesPerWorker(int width, int height, int sourceWidth, int sourceHeight);
    // The largest movie the sequence or the nests it may draw decode, in pixels of its frames.
    static pelorin::VideoReader::Size largestMovie(const Sequence& sequence, const SequenceMap* sequences,
                                                   const MediaPool& media);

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
    // The decoded planes of frame `index` where it passes through, else none and `take` gives its picture.
    // Asked for in the order of `take`, before it.
    std::shared_ptr<const pelorin::YuvFrame> planesAt(std::int64_t index);
    // The frames before `index` are not wanted: they were taken another way.
    void skipTo(std::int64_t index);

    int workerCount() const { return int(threads_.size()); }
    // The rescaled stills every compositor of the renderer shares.
    const StillCache& stills() const { return *stills_; }
    // Source pictures the turns decoded, and requests the workers' compositors had to decode themselves.
    std::int64_t decodedAhead() const { return decodedAhead_.load(); }
    std::int64_t decodedByCompositors() const { return decodedByCompositors_.load(); }
    // Frames composited: by the workers, in order in their turns, or by `take` itself.
    std::int64_t composited() const { return composited_.load(); }

private:
    struct Slot {
        bool skipped = false;
        std::shared_ptr<const pelorin::YuvFrame> planes; // of a frame that passes through
        pelorin::Image picture;
        std::exception_ptr thrown;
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
    // Waits for frame `index` to be finished, under the lock; false once the job is cancelled.
    bool waitForFinished(std::unique_lock<std::mutex>& guard, std::int64_t index);

    MediaPool& media_;
    const Job job_;
    const std::shared_ptr<StillCache> stills_ = std::make_shared<StillCache>();
    const std::int64_t window_; // frames claimed ahead of the one wanted next

    std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::int64_t nextClaim_ = 0; // the next frame a worker takes on
    std::int64_t wanted_ = 0;    // frames before it are taken or not wanted
    std::int64_t turn_ = 0;      // the frame whose sources are decoded now
    std::map<std::int64_t, Slot> finished_;

    SourceReaders readers_{media_}; // touched only in a turn
    std::atomic<std::int64_t> decodedAhead_{0};
    std::atomic<std::int64_t> decodedByCompositors_{0};
    std::atomic<std::int64_t> composited_{0};
    std::vector<std::unique_ptr<CpuCompositor>> compositors_; // one a worker
    std::unique_ptr<CpuCompositor> own_; // take's, for the frames it composites itself
    // Composites, in their turns and so in order, the frames whose decoding cannot be split off.
    std::unique_ptr<CpuCompositor> inOrder_;
    std::vector<std::thread> threads_;
};

} // namespace lirvo::export_detail
