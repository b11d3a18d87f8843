#include "media/AudioStream.h"

#include "pelorin/core/Logger.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace lirvo {
namespace {

std::atomic<std::uint64_t> useClock{1};

// Page readers bump this when they are done with the pointers they took, and the reclaim reads it
// before freeing: the grace time is what makes the free safe, this gives it an ordering the thread
// checker can see.
std::atomic<std::uint64_t> readersDone{0};

std::atomic<std::int64_t> loadDelayMicroseconds{0};

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

AudioStream::~AudioStream()
{
    AudioPagePool::instance().remove(this);
    for (std::uint64_t i = 0; i < pageCount_; ++i)
        if (AudioPage* p = pages_[i].exchange(nullptr, std::memory_order_acquire))
            AudioPagePool::instance().keepSpare(p);
}

void AudioStream::doneReading() { readersDone.fetch_add(1, std::memory_order_release); }

bool AudioStream::isLoaded(std::uint64_t index) const
{
    return index < pageCount_ && pages_[index].load(std::memory_order_acquire) != nullptr;
}

const float* AudioStream::page(int channel, std::uint64_t index)
{
    doneReading(); // callers use a page pointer until they ask for the next one
    if (index >= pageCount_)
        return nullptr;
    if (const AudioPage* p = pages_[index].load(std::memory_order_acquire)) {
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
    if (!requested_[index].exchange(true, std::memory_order_relaxed))
        AudioPagePool::instance().wake();
}

void AudioStream::loadPage(std::uint64_t index)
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
    std::thread(&AudioPagePool::run, this).detach();
}

void AudioPagePool::setLoadDelay(std::chrono::microseconds delay)
{
    loadDelayMicroseconds.store(delay.count(), std::memory_order_relaxed);
}

void AudioPagePool::add(AudioStream* stream)
{
    {
        const std::lock_guard guard(lock_);
        streams_.push_back(stream);
    }
    wake_.notify_one();
}

void AudioPagePool::remove(AudioStream* stream)
{
    const std::lock_guard guard(lock_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
    std::erase_if(retired_, [this, stream](const Retired& entry) {
        if (entry.stream != stream)
            return false;
        keepSpare(entry.page);
        return true;
    });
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

void AudioPagePool::run()
{
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait_for(guard, std::chrono::milliseconds(5));
        try {
            service();
        } catch (...) {
            // A page that cannot be loaded (out of memory, say) stays unloaded; the loader goes on.
            pelorin::logCaughtException("Audio page loader");
        }
    }
}

void AudioPagePool::service()
{
    for (AudioStream* stream : streams_)
        for (std::uint64_t i = 0; i < stream->pageCount_; ++i)
            if (stream->requested_[i].exchange(false, std::memory_order_relaxed) && !stream->isLoaded(i)) {
                if (const auto delay = loadDelayMicroseconds.load(std::memory_order_relaxed); delay > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(delay));
                stream->loadPage(i);
            }

    if (!streams_.empty()) {
        std::size_t count = 0;
        for (AudioStream* stream : streams_)
            for (std::uint64_t i = 0; i < stream->pageCount_; ++i)
                count += stream->isLoaded(i) ? 1 : 0;
        const double now = nowSeconds();
        while (count > pageBudget) {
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
            if (AudioPage* out = oldestStream->pages_[oldestIndex].exchange(nullptr, std::memory_order_acq_rel))
                retired_.push_back({oldestStream, out, now});
            --count;
        }
    }

    const double now = nowSeconds();
    static_cast<void>(readersDone.load(std::memory_order_acquire));
    std::erase_if(retired_, [this, now](const Retired& entry) {
        if (now - entry.time <= graceSeconds)
            return false;
        keepSpare(entry.page);
        return true;
    });
}

} // namespace lirvo
