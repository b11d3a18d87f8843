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

// Long sound read from disk in pages on demand. The audio thread uses only `page` and `prefetch`, which
// never block: a page not in memory reads as null while the loader is asked for it.
class AudioStream {
public:
    static constexpr std::uint64_t pageFrames = 65536;

    AudioStream(std::string path, std::uint64_t totalFrames, std::int32_t numChannels);
    // Waits for a running loader pass, then frees its pages at once, retired ones too.
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // The page's samples of channel 0 (left) or any other (right), or null while it is not in memory.
    // A pointer stays valid for at least 2 seconds after its page is evicted; keep none longer.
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

    const std::string path_;
    const std::uint64_t pageCount_;
    const std::unique_ptr<std::atomic<AudioPage*>[]> pages_;
    const std::unique_ptr<std::atomic<bool>[]> requested_;
    const std::unique_ptr<std::atomic<std::uint64_t>[]> lastUse_;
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
// streams after each pass, the least recently used evicted first. Created on first use, never destroyed.
class AudioPagePool {
public:
    static constexpr std::size_t pageBudget = 96;
    static constexpr double graceSeconds = 2.0;
    // Spare pages kept for reuse: as many as the budget holds, so the memory kept never passes twice it.
    static constexpr std::size_t spareLimit = pageBudget;

    static AudioPagePool& instance();

    // Makes the loader thread wait this long before each page it loads, standing in for a slow disk in
    // tests; 0 (the default) for none.
    static void setLoadDelay(std::chrono::microseconds delay);

    void add(AudioStream* stream);
    void remove(AudioStream* stream);
    void wake() { wake_.notify_one(); }

    // Pages in the streams' tables, counted between passes; and pages out of them waiting out their grace.
    std::size_t pagesInMemory();
    std::size_t retiredPages();

    // A freed page's buffers kept for the next load, or null when none is kept: a fresh quarter megabyte
    // per channel costs the kernel a fault per 4 KiB, which is most of what a load spends.
    AudioPage* takeSpare();
    // Keeps a page no reader can still hold for reuse, or frees it when `spareLimit` are kept.
    void keepSpare(AudioPage* page);

private:
    AudioPagePool();
    ~AudioPagePool() = delete;

    struct Retired {
        AudioStream* stream;
        AudioPage* page;
        double time;
    };

    [[noreturn]] void run();
    void service();

    std::mutex lock_; // held for each whole pass
    std::condition_variable wake_;
    std::vector<AudioStream*> streams_;
    std::vector<Retired> retired_;
    std::mutex spareLock_; // taken last, under the pool's or a stream's lock
    std::vector<AudioPage*> spare_;
};

} // namespace lirvo
