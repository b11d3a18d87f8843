#pragma once

#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/AudioFormatReader.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lirvo {

// The one format manager that import, decoding and streaming open audio files through; made on first
// use, then only read, from any thread.
const pelorin::AudioFormatManager& sharedAudioFormats();

// One stretch of a streamed file: `left` and `right` hold the same number of frames.
struct AudioPage {
    std::vector<float> left;
    std::vector<float> right;
};

// Long sound read from disk in pages on demand. The audio thread uses only `page`, `prefetch` and
// `doneReading`, which never block: a page not in memory reads as null while the loader is asked for it.
class AudioStream {
public:
    static constexpr std::uint64_t pageFrames = 65536;

    AudioStream(std::string path, std::uint64_t totalFrames, std::int32_t numChannels);
    // Waits only for a load of this stream that is under way; its pages are freed once no reader holds them.
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // The page's samples of channel 0 (left) or any other (right), or null while it is not in memory.
    // Every pointer a thread takes stays valid, its page evicted or its stream gone, until that thread
    // calls doneReading; a thread that reads pages must call it when it is done with them.
    const float* page(int channel, std::uint64_t index);
    void prefetch(std::uint64_t index);
    // Reads the page now when it is not in memory. May block on the disk and on another load of this stream.
    void loadPage(std::uint64_t index);
    // Tells the page pool that every page pointer this thread took so far is no longer read.
    static void doneReading();

    std::uint64_t numPages() const { return pageCount_; }
    bool isLoaded(std::uint64_t index) const;

    const std::uint64_t totalFrames;
    const std::int32_t numChannels;

private:
    friend class AudioPagePool;
    friend class StreamPages;

    void request(std::uint64_t index);
    void loadPage(std::uint64_t index, bool tellPool);

    const std::string path_;
    const std::uint64_t pageCount_;
    const std::unique_ptr<std::atomic<AudioPage*>[]> pages_;
    const std::unique_ptr<std::atomic<bool>[]> requested_;
    const std::unique_ptr<std::atomic<std::uint64_t>[]> lastUse_;
    std::atomic<bool> anyRequested_{false};
    bool loading_ = false; // the loader reads this stream's pages; guarded by the pool's lock
    std::mutex lock_; // serialises loads and guards the reader
    std::unique_ptr<pelorin::AudioFormatReader> reader_;
    bool openTried_ = false;
};

// A stream's pages read for one thread that runs far ahead of real time (a mixdown), apart from the shared
// pool: a few pages of its own whose buffers are reused at once. The pool must keep an evicted page for its
// grace time, so at mixdown speed nearly every load there would take fresh memory for the kernel to fault in.
// The samples are those the pool's pages hold.
class StreamPages {
public:
    static constexpr std::size_t slots = 4;

    explicit StreamPages(const AudioStream& stream);

    // The page's samples of channel 0 (left) or any other (right), read now when not held; null past the
    // end. A pointer stays valid while three other pages at most are asked for.
    const float* page(int channel, std::uint64_t index);

private:
    struct Slot {
        std::uint64_t index = ~std::uint64_t(0);
        std::uint64_t lastUse = 0;
        AudioPage samples;
    };

    const AudioStream& stream_;
    std::unique_ptr<pelorin::AudioFormatReader> reader_;
    bool openTried_ = false;
    std::uint64_t useClock_ = 0;
    std::array<Slot, slots> slots_;
};

// Every live stream, its loader thread and the page budget: at most `pageBudget` pages in memory over all
// streams after each pass, the least recently used evicted first. An evicted page is reused only once
// every reader that could hold it has said it is done. The loader sleeps until it is asked for something,
// and reads the disk without the pool's lock, so that adding or removing a stream never waits for another
// stream's loads. Created on first use, never destroyed.
class AudioPagePool {
public:
    static constexpr std::size_t pageBudget = 96;
    // Spare pages kept for reuse: as many as the budget holds, so the memory kept never passes twice it.
    static constexpr std::size_t spareLimit = pageBudget;
    // While a reader still holds retired pages, the loader looks again this often.
    static constexpr std::chrono::milliseconds reclaimRetry{20};

    static AudioPagePool& instance();

    // Makes the loader thread wait this long before each page it loads, standing in for a slow disk in
    // tests; 0 (the default) for none.
    static void setLoadDelay(std::chrono::microseconds delay);

    void add(AudioStream* stream);
    void remove(AudioStream* stream);
    void wake();

    // Pages in the streams' tables, counted between passes; and pages out of them that readers may hold.
    std::size_t pagesInMemory();
    std::size_t retiredPages();
    // The loader's passes so far: it makes none while nothing is asked of it.
    std::uint64_t passes();

    // A freed page's buffers kept for the next load, or null when none is kept: a fresh quarter megabyte
    // per channel costs the kernel a fault per 4 KiB, which is most of what a load spends.
    AudioPage* takeSpare();
    // Keeps a page no reader can still hold for reuse, or frees it when `spareLimit` are kept.
    void keepSpare(AudioPage* page);

private:
    AudioPagePool();
    ~AudioPagePool() = delete;

    struct Retired {
        AudioPage* page;
        std::uint64_t epoch; // readers that began reading before it may hold the page
    };

    [[noreturn]] void run();
    void loadRequested(std::unique_lock<std::mutex>& guard);
    void evictOverBudget(std::size_t keep);
    void retire(AudioPage* page);
    void reclaim();

    std::mutex lock_; // guards the lists, never held through a disk read
    std::condition_variable wake_;
    std::condition_variable loadDone_;
    bool work_ = false;
    std::uint64_t passes_ = 0;
    std::vector<AudioStream*> streams_;
    std::vector<Retired> retired_;
    std::mutex spareLock_; // taken last, under the pool's or a stream's lock
    std::vector<AudioPage*> spare_;
};

} // namespace lirvo
