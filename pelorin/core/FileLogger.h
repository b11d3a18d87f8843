#pragma once

#include "pelorin/core/File.h"
#include "pelorin/core/Logger.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string_view>

namespace pelorin {

// Appends time-stamped lines to a text file, opening it for each message. When the file has grown
// past the cap it is first cut back to at most half the cap, on a line boundary. Lines from several
// threads are written side by side (each with one appending write, so none tears); a cut waits for
// them and they for it.
class FileLogger final : public Logger {
public:
    // A cap of 0 or less never trims.
    FileLogger(const File& file, std::string_view welcomeText, std::int64_t maxSizeBytes);

    void logMessage(std::string_view message) override;

    const File& getFile() const { return file_; }
    // Whether the session's opening block reached the file: false when the file cannot be written at all.
    bool started() const { return started_; }
    // Cuts the file as logMessage does before writing; exposed so the cut can be checked alone.
    void trimIfTooLarge();

private:
    void trimLocked();

    File file_;
    std::int64_t maxSize_;
    bool started_ = false;
    std::shared_mutex lock_; // shared by writers, held alone to cut the file
};

} // namespace pelorin
