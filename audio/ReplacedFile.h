#pragma once

#include "pelorin/formats/AudioFormatManager.h"

#include <memory>
#include <string>

namespace lirvo {

// A file written in pieces beside its target and moved onto it only by commit(), so that a failed or
// abandoned write leaves whatever was at the target as it was. The sibling is created exclusively (never
// through a planted link) and removed on destruction unless committed.
class ReplacedFile {
public:
    explicit ReplacedFile(std::string target);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temp_; }

    // A writer of the target extension's format on the sibling. Options the format refuses fail before
    // anything is created. The writer must be gone (finished or not) before commit.
    pelorin::WriterResult openAudioWriter(const pelorin::AudioFormatManager& formats,
                                          const pelorin::AudioWriterOptions& options);
    // Moves the closed sibling onto the target; false when the sibling's close failed or the move did.
    bool commit();
    // The system's error number of the first write, close or move that failed; 0 while none has.
    int failure() const { return *failure_; }

private:
    std::string target_;
    std::string temp_;
    std::shared_ptr<int> closeState_; // 0 open, 1 closed cleanly, -1 close failed
    std::shared_ptr<int> failure_;    // shared with the stream, which sets it
    bool created_ = false;
    bool committed_ = false;
};

} // namespace lirvo
