#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace lirvo {

// One thread makes a key's value (decodes a still, rescales a copy of it) while the others asking for the
// same key wait for that value rather than each make their own. The caller's mutex guards its own store
// of made values and this object alike; the making itself runs outside it.
template <typename Key>
class OneMaker {
public:
    // A thread's turn at making a key. However the making ends (stored, failed, thrown), the end of the
    // turn wakes the threads waiting for the key: they look again, and where nothing was stored the
    // first of them takes a turn of its own.
    class Turn {
    public:
        Turn(Turn&& other) noexcept
            : maker_(std::exchange(other.maker_, nullptr)), lock_(other.lock_), key_(std::move(other.key_))
        {
        }
        Turn& operator=(Turn&&) = delete;
        ~Turn()
        {
            if (maker_ == nullptr)
                return;
            {
                const std::lock_guard guard(*lock_);
                maker_->making_.erase(key_);
            }
            maker_->made_.notify_all();
        }

    private:
        friend class OneMaker;
        Turn(OneMaker& maker, std::mutex& lock, const Key& key) : maker_(&maker), lock_(&lock), key_(key) {}
        OneMaker* maker_;
        std::mutex* lock_;
        Key key_;
    };

    // Under `lock`: nothing as soon as `found()` says the value is there (the caller takes what it found
    // meanwhile), waiting while another thread has the key's turn; else this thread's turn to make it.
    template <typename Found>
    std::optional<Turn> turnUnlessFound(std::mutex& lock, const Key& key, Found&& found)
    {
        std::unique_lock guard(lock);
        for (;;) {
            if (found())
                return std::nullopt;
            if (making_.count(key) == 0)
                break;
            ++waiting_;
            made_.wait(guard);
            --waiting_;
        }
        making_.insert(key);
        return Turn(*this, lock, key);
    }

    // The threads waiting for another's turn now; under the caller's lock.
    std::size_t waiting() const { return waiting_; }

private:
    std::set<Key> making_; // keys whose turn a thread has
    std::condition_variable made_;
    std::size_t waiting_ = 0;
};

} // namespace lirvo
