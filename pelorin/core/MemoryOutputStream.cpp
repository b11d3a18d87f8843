#include "pelorin/core/MemoryOutputStream.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

namespace {
// Added to every growth step so that a run of tiny writes into a small vector does not resize each time.
constexpr std::size_t kGrowthSlack = 64;
} // namespace

MemoryOutputStream::MemoryOutputStream() : destination_(&own_) {}

MemoryOutputStream::MemoryOutputStream(std::vector<std::uint8_t>& destination, bool appendToExisting)
    : destination_(&destination)
{
    if (appendToExisting) {
        position_ = static_cast<std::int64_t>(destination.size());
        size_ = position_;
    }
}

MemoryOutputStream::~MemoryOutputStream() { flush(); }

void MemoryOutputStream::growTo(std::size_t needed)
{
    const std::size_t current = destination_->size();
    if (current >= needed)
        return;
    destination_->resize(std::max(current + current / 2 + kGrowthSlack, needed));
}

bool MemoryOutputStream::write(const void* source, std::int64_t count)
{
    if (count < 0)
        return false;
    if (count == 0)
        return true;
    const auto start = static_cast<std::size_t>(position_);
    growTo(start + static_cast<std::size_t>(count));
    std::memcpy(destination_->data() + start, source, static_cast<std::size_t>(count));
    position_ += count;
    size_ = std::max(size_, position_);
    return true;
}

bool MemoryOutputStream::flush()
{
    if (destination_ != &own_)
        destination_->resize(static_cast<std::size_t>(size_));
    return true;
}

bool MemoryOutputStream::setPosition(std::int64_t position)
{
    if (position < 0)
        return false;
    position_ = position;
    if (position > size_) {
        const auto needed = static_cast<std::size_t>(position);
        if (destination_->size() < needed)
            destination_->resize(needed);
        // The gap is data now: a caller's old bytes there must not show through as if written.
        std::fill(destination_->begin() + size_, destination_->begin() + position, std::uint8_t {0});
        size_ = position;
    }
    return true;
}

} // namespace pelorin
