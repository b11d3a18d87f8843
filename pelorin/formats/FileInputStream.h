#pragma once

#include "pelorin/formats/Streams.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pelorin::formats {

// A file read through a 64 KiB window: readers walk chunk headers with many small reads and seeks, which
// the window answers without touching the file; reads of a window or more bypass it.
class FileInputStream final : public InputStream {
public:
    // `path` is UTF-8. The length is taken once, here: a file that grows later is read only this far.
    explicit FileInputStream(const std::string& path);
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    bool opened() const { return file_ != nullptr; }

    std::int64_t read(void* destination, std::int64_t count) override;
    // Only records the position; the next read that needs the file seeks.
    bool setPosition(std::int64_t position) override;
    std::int64_t getPosition() override { return position_; }
    std::int64_t getLength() override { return length_; }

private:
    static constexpr std::int64_t windowSize = 65536;

    std::FILE* file_ = nullptr;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::int64_t bufferStart_ = 0;
    std::int64_t bufferCount_ = 0;
    // Where the file itself stands, so sequential reads skip the seek.
    std::int64_t filePosition_ = -1;
};

} // namespace pelorin::formats
