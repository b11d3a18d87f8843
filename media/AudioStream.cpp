#include "media/AudioStream.h"

#include "pelorin/core/Logger.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lirvo {
namespace {

std::atomic<std::uint64_t> useClock{1};

std::atomic<std::int64_t> loadDelayMicroseconds{0};

// Reclaim by epochs: a reader marks its slot with the epoch it began reading in and clears it when done;
// a page retired at epoch e may be reused once no slot holds a mark below e. The mark is stored before the
// page pointer is loaded and the epoch advanced after the pointer is taken out, all sequentially
// consistent, so a reader that could have seen the page always shows a mark below its epoch.
std::atomic<std::uint64_t> epochClock{1};

struct ReaderSlot {
    std::atomic<std::uint64_t> since{0}; // 0: holds no page
    std::atomic<bool> taken{false};
};
constexpr std::size_t kReaderSlots = 256;
ReaderSlot readerSlots[kReaderSlots];
// Readers beyond the slots: while any reads, nothing is reclaimed.
std::atomic<int> unslottedReaders{0};

// This thread's slot, claimed on its first read and given back when the thread ends.
struct ThreadReader {
    ReaderSlot* slot = nullptr;
    bool claimed = false;
    bool unslottedReading = false;

    void begin()
    {
        if (!claimed) {
            claimed = true;
            for (ReaderSlot& candidate : readerSlots)
                if (!candidate.taken.exchange(true)) {
                    slot = &candidate;
                    break;
                }
        }
        if (slot != nullptr) {
            if (slot->since.load(std::memory_order_relaxed) == 0)
                slot->since.store(epochClock.load());
        } else if (!unslottedReading) {
            unslottedReading = true;
            unslottedReaders.fetch_add(1);
        }
    }
    void end()
    {
        if (slot != nullptr) {
            slot->since.store(0);
        } else if (unslottedReading) {
            unslottedReading = false;
            unslottedReaders.fetch_sub(1);
        }
    }
    ~ThreadReader()
    {
        end();
        if (slot != nullptr)
            slot->taken.store(false);
    }
};

ThreadReader& threadReader()
{
    thread_local ThreadReader reader;
    return reader;
}

bool someReaderMayHold(std::uint64_t epoch)
{
    if (unslottedReaders.load() > 0)
        return true;
    for (const ReaderSlot& slot : readerSlots) {
        const std::uint64_t since = slot.since.load();
        if (since != 0 && since < epoch)
            return true;
    }
    return false;
}

// Fills `page` with the `n` frames from `first`; a missing reader leaves silence. The reader writes every
// frame it is asked for, zeros past what the file holds.
void readPage(pelorin::AudioFormatReader* reader, std::int32_t numChannels, std::uint64_t first, std::size_t n,
              AudioPage& page)
{
    if (reader == nullptr) {
        page.left.assign(n, 0.0f);
        page.right.assign(n, 0.0f);
        return;
    }
    page.left.resize(n);
    page.right.resize(n);
    float* channels[2] = {page.left.data(), page.right.data()};
    reader->read(channels, 2, static_cast<std::int64_t>(first), static_cast<std::int64_t>(n));
    if (numChannels == 1)
        page.right = page.left;
}

} // namespace

const pelorin::AudioFormatManager& sharedAudioFormats()
{
    static const pelorin::AudioFormatManager* const manager = [] {
        auto* made = new pelorin::AudioFormatManager; // never destroyed: detached threads may still read
        made->addDefaultFormats();
        return made;
    }();
    return *manager;
}

AudioStream::AudioStream(std::string path, std::uint64_t frames, std::int32_t channels)
    : totalFrames(frames), numChannels(channels), path_(std::move(path)),
      pageCount_((frames + pageFrames - 1) / pageFrames),
      pages_(new std::atomic<AudioPage*>[pageCount_]), requested_(new std::atomic<bool>[pageCount_]),
      lastUse_(new std::atomic<std::uint64_t>[pageCount_])
{
    for (std::uint64_t i = 0; i < pageCount_; ++i) {
        pages_[i].store(nullptr, std::memory_order_relaxed);
        requested_[i].store(false, std::memory_order_relaxed);
        lastUse_[i].store(0, std::memory_order_relaxed);
    }
    AudioPagePool::instance().add(this);
}

AudioStream::~AudioStream() { AudioPagePool::instance().remove(this); }

void AudioStream::doneReading() { threadReader().end(); }

bool AudioStream::isLoaded(std::uint64_t index) const
{
    return index < pageCount_ && pages_[index].load(std::memory_order_acquire) != nullptr;
}

const float* AudioStream::page(int channel, std::uint64_t index)
{
    if (index >= pageCount_)
        return nullptr;
    threadReader().begin();
    if (const AudioPage* p = pages_[index].load()) {
        lastUse_[index].store(useClock.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
        return channel != 0 ? p->right.data() : p->left.data();
    }
    request(index);
    return nullptr;
}

void AudioStream::prefetch(std::uint64_t index)
{
    if (index < pageCount_ && pages_[index].load(std::memory_order_acquire) == nullptr)
        request(index);
}

void AudioStream::request(std::uint64_t index)
{
    if (!requested_[index].exchange(true, std::memory_order_relaxed)) {
        anyRequested_.store(true, std::memory_order_release);
        AudioPagePool::instance().wake();
    }
}

void AudioStream::loadPage(std::uint64_t index) { loadPage(index, true); }

void AudioStream::loadPage(std::uint64_t index, bool tellPool)
{
    // Offline mixes ask for every page of every block; one already here must not wait for the loader,
    // which holds the lock through whole reads of other pages.
    if (isLoaded(index))
        return;
    const std::lock_guard guard(lock_);
    if (index >= pageCount_ || pages_[index].load(std::memory_order_acquire) != nullptr)
        return;
    if (!openTried_) {
        openTried_ = true;
        auto opened = sharedAudioFormats().openReader(path_);
        if (opened)
            reader_ = opened.take();
    }
    const std::uint64_t first = pageFrames * index;
    const auto n = static_cast<std::size_t>(std::min(pageFrames, totalFrames - first));
    std::unique_ptr<AudioPage> page(AudioPagePool::instance().takeSpare());
    if (!page)
        page = std::make_unique<AudioPage>();
    readPage(reader_.get(), numChannels, first, n, *page);
    lastUse_[index].store(useClock.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
    pages_[index].store(page.release(), std::memory_order_release);
    // A page loaded outside the loader may take the pool past its budget: the loader's next pass evicts.
    if (tellPool)
        AudioPagePool::instance().wake();
}

StreamPages::StreamPages(const AudioStream& stream) : stream_(stream) {}

const float* StreamPages::page(int channel, std::uint64_t index)
{
    if (index >= stream_.pageCount_)
        return nullptr;
    Slot* slot = &slots_[0];
    for (Slot& s : slots_) {
        if (s.index == index) {
            slot = &s;
            break;
        }
        if (s.lastUse < slot->lastUse)
            slot = &s;
    }
    if (slot->index != index) {
        if (!openTried_) {
            openTried_ = true;
            auto opened = sharedAudioFormats().openReader(stream_.path_);
            if (opened)
                reader_ = opened.take();
        }
        const std::uint64_t first = AudioStream::pageFrames * index;
        const auto n = static_cast<std::size_t>(std::min(AudioStream::pageFrames, stream_.totalFrames - first));
        readPage(reader_.get(), stream_.numChannels, first, n, slot->samples);
        slot->index = index;
    }
    slot->lastUse = ++useClock_;
    return channel != 0 ? slot->samples.right.data() : slot->samples.left.data();
}

AudioPagePool& AudioPagePool::instance()
{
    static AudioPagePool* const pool = new AudioPagePool;
    return *pool;
}

AudioPagePool::AudioPagePool()
{
    pelorin::startThread([this] { run(); }).detach();
}

void AudioPagePool::setLoadDelay(std::chrono::microseconds delay)
{
    loadDelayMicroseconds.store(delay.count(), std::memory_order_relaxed);
}

void AudioPagePool::wake()
{
    {
        const std::lock_guard guard(lock_);
        work_ = true;
    }
    wake_.notify_one();
}

void AudioPagePool::add(AudioStream* stream)
{
    {
        const std::lock_guard guard(lock_);
        streams_.push_back(stream);
    }
}

void AudioPagePool::remove(AudioStream* stream)
{
    std::unique_lock guard(lock_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
    // Only a load of this stream is waited for; other streams' loads run without the lock.
    loadDone_.wait(guard, [stream] { return !stream->loading_; });
    for (std::uint64_t i = 0; i < stream->pageCount_; ++i)
        if (AudioPage* p = stream->pages_[i].exchange(nullptr))
            retire(p);
    reclaim();
    // Pages a reader still holds are reclaimed by the loader's later looks: it must not sleep through them.
    if (!retired_.empty())
        wake_.notify_one();
}

std::size_t AudioPagePool::pagesInMemory()
{
    const std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (AudioStream* stream : streams_)
        for (std::uint64_t i = 0; i < stream->pageCount_; ++i)
            count += stream->isLoaded(i) ? 1 : 0;
    return count;
}

AudioPage* AudioPagePool::takeSpare()
{
    const std::lock_guard guard(spareLock_);
    if (spare_.empty())
        return nullptr;
    AudioPage* page = spare_.back();
    spare_.pop_back();
    return page;
}

void AudioPagePool::keepSpare(AudioPage* page)
{
    {
        const std::lock_guard guard(spareLock_);
        if (spare_.size() < spareLimit) {
            spare_.push_back(page);
            return;
        }
    }
    delete page;
}

std::size_t AudioPagePool::retiredPages()
{
    const std::lock_guard guard(lock_);
    return retired_.size();
}

std::uint64_t AudioPagePool::passes()
{
    const std::lock_guard guard(lock_);
    return passes_;
}

void AudioPagePool::run()
{
    std::unique_lock guard(lock_);
    for (;;) {
        // Asleep until asked, but for a look now and then while readers still hold retired pages.
        if (retired_.empty())
            wake_.wait(guard, [this] { return work_ || !retired_.empty(); });
        else
            wake_.wait_for(guard, reclaimRetry, [this] { return work_; });
        work_ = false;
        ++passes_;
        loadRequested(guard);
        evictOverBudget(pageBudget);
        reclaim();
    }
}

void AudioPagePool::loadRequested(std::unique_lock<std::mutex>& guard)
{
    const std::vector<AudioStream*> asked = streams_;
    for (AudioStream* stream : asked) {
        // Removed meanwhile: only compared, never touched.
        if (std::find(streams_.begin(), streams_.end(), stream) == streams_.end())
            continue;
        if (!stream->anyRequested_.exchange(false, std::memory_order_acquire))
            continue;
        stream->loading_ = true;
        for (std::uint64_t i = 0; i < stream->pageCount_; ++i) {
            if (!stream->requested_[i].exchange(false, std::memory_order_relaxed) || stream->isLoaded(i))
                continue;
            // Room first, so that the loader's own loads never take the pool past its budget.
            evictOverBudget(pageBudget - 1);
            guard.unlock();
            if (const auto delay = loadDelayMicroseconds.load(std::memory_order_relaxed); delay > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
            try {
                stream->loadPage(i, false);
            } catch (...) {
                // A page that cannot be loaded (out of memory, say) stays unloaded; the loader goes on.
                pelorin::logCaughtException("Audio page loader");
            }
            guard.lock();
            // Being removed: its remover waits for this load alone, not for the rest of its pages.
            if (std::find(streams_.begin(), streams_.end(), stream) == streams_.end())
                break;
        }
        stream->loading_ = false;
        loadDone_.notify_all();
    }
}

void AudioPagePool::evictOverBudget(std::size_t keep)
{
    std::size_t count = 0;
    for (AudioStream* stream : streams_)
        for (std::uint64_t i = 0; i < stream->pageCount_; ++i)
            count += stream->isLoaded(i) ? 1 : 0;
    while (count > keep) {
        AudioStream* oldestStream = nullptr;
        std::uint64_t oldestIndex = 0;
        std::uint64_t oldestUse = UINT64_MAX;
        for (AudioStream* stream : streams_)
            for (std::uint64_t i = 0; i < stream->pageCount_; ++i) {
                if (!stream->isLoaded(i))
                    continue;
                const std::uint64_t use = stream->lastUse_[i].load(std::memory_order_relaxed);
                if (oldestStream == nullptr || use < oldestUse) {
                    oldestStream = stream;
                    oldestIndex = i;
                    oldestUse = use;
                }
            }
        if (oldestStream == nullptr)
            break;
        if (AudioPage* out = oldestStream->pages_[oldestIndex].exchange(nullptr))
            retire(out);
        --count;
    }
}

void AudioPagePool::retire(AudioPage* page) { retired_.push_back({page, epochClock.fetch_add(1) + 1}); }

void AudioPagePool::reclaim()
{
    std::erase_if(retired_, [this](const Retired& entry) {
        if (someReaderMayHold(entry.epoch))
            return false;
        keepSpare(entry.page);
        return true;
    });
}

} // namespace lirvo
