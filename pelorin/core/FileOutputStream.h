#pragma once

#include "pelorin/core/File.h"
#include "pelorin/platform/core/OutputStream.h"

#include <cstdio>

namespace pelorin {

// Writes a file through a 64 KiB buffer of the runtime's I/O, so large writes go through in few system
// calls. A short write, a failed flush or a failed close is remembered: failed() stays true from then
// on, and close() reports it, so a full disk is never mistaken for a written file.
class FileOutputStream final : public OutputStream {
public:
    enum Mode { truncate = 0, append = 1 };

    // Creates the file's parent folders first.
    explicit FileOutputStream(const File& file, int mode = truncate);
    // Creates or truncates the file at `path` (UTF-8) as it stands; its folder must exist.
    explicit FileOutputStream(const std::string& path);
    ~FileOutputStream() override;

    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    bool openedOk() const { return handle_ != nullptr; }
    const File& getFile() const { return file_; }

    bool write(const void* source, std::int64_t count) override;
    bool flush() override;
    std::int64_t getPosition() override;
    // Not clamped; in append mode the runtime still writes every byte at the end.
    bool setPosition(std::int64_t position) override;

    // Whether any write, flush or close has failed so far (never cleared).
    bool failed() const { return failed_; }
    // Flushes and closes the file. True only when it was open and every write, the flush and the
    // close succeeded. Later writes give false.
    bool close();

private:
    File file_;
    std::FILE* handle_ = nullptr;
    std::int64_t position_ = 0;
    bool failed_ = false;
};

} // namespace pelorin
