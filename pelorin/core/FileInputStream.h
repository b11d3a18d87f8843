#pragma once

#include "pelorin/core/File.h"
#include "pelorin/platform/core/InputStream.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pelorin {

// A file read through a 64 KiB window: readers walk chunk headers with many small reads and seeks, which
// the window answers without touching the file; reads of a window or more bypass it. The length is taken
// once, at opening: a file that grows later is read only this far. A stream that did not open is empty.
class FileInputStream final : public InputStream {
public:
    explicit FileInputStream(const File& file);
    // `path` is UTF-8.
    explicit FileInputStream(const std::string& path);
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    bool openedOk() const { return file_ != nullptr; }

    std::int64_t read(void* destination, std::int64_t count) override;
    // Only records the position (refusing one outside 0..length); the next read that needs the file seeks.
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

} // namespace pelorin
