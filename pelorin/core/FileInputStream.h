#pragma once

#include "pelorin/core/File.h"
#include "pelorin/core/InputStream.h"

#include <cstdio>

namespace pelorin {

// Reads a file through the runtime's buffered I/O. The length is measured once, at opening.
class FileInputStream final : public InputStream {
public:
    explicit FileInputStream(const File& file);
    ~FileInputStream() override;

    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    // Whether the file opened; a stream that did not open behaves as empty.
    bool openedOk() const { return handle_ != nullptr; }
    const File& getFile() const { return file_; }

    std::int64_t getLength() override;
    bool isAtEnd() override;
    std::size_t read(void* destination, std::size_t count) override;
    std::int64_t getPosition() override;
    // Clamps to 0..length.
    bool setPosition(std::int64_t position) override;

private:
    File file_;
    std::FILE* handle_ = nullptr;
    std::int64_t length_ = 0;
    std::int64_t position_ = 0;
};

} // namespace pelorin
