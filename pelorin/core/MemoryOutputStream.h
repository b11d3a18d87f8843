#pragma once

#include "pelorin/platform/core/OutputStream.h"

#include <cstdint>
#include <vector>

namespace pelorin {

// Writes into a growable byte vector: its own, or a caller's one that must outlive the stream.
// The vector runs ahead of the data while writing; flush() and the destructor cut a caller's vector
// back to exactly the written data.
class MemoryOutputStream final : public OutputStream {
public:
    MemoryOutputStream();
    // With `appendToExisting` the new bytes follow the vector's current contents; without it they
    // overwrite them and whatever is left over is cut away at the end.
    MemoryOutputStream(std::vector<std::uint8_t>& destination, bool appendToExisting);
    ~MemoryOutputStream() override;

    MemoryOutputStream(const MemoryOutputStream&) = delete;
    MemoryOutputStream& operator=(const MemoryOutputStream&) = delete;

    bool write(const void* source, std::int64_t count) override;
    bool flush() override;
    std::int64_t getPosition() override { return position_; }
    bool setPosition(std::int64_t position) override;

    // The written data (valid until the next write); getDataSize() bytes long.
    const std::uint8_t* getData() const { return destination_->data(); }
    std::size_t getDataSize() const { return static_cast<std::size_t>(size_); }

private:
    void growTo(std::size_t needed);

    std::vector<std::uint8_t> own_;
    std::vector<std::uint8_t>* destination_;
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
};

} // namespace pelorin
