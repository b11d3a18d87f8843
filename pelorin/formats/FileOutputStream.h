#pragma once

#include "pelorin/formats/Streams.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace pelorin::formats {

// A file written through the runtime's own 64 KiB buffer. Opening creates the file or truncates it.
class FileOutputStream final : public OutputStream {
public:
    // `path` is UTF-8.
    explicit FileOutputStream(const std::string& path);
    // Closing flushes; a close that fails cannot be reported here, so writers flush before they finish.
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    bool opened() const { return file_ != nullptr; }

    bool write(const void* source, std::int64_t count) override;
    bool setPosition(std::int64_t position) override;
    std::int64_t getPosition() override { return position_; }
    bool flush() override;

private:
    std::FILE* file_ = nullptr;
    std::int64_t position_ = 0;
};

} // namespace pelorin::formats
