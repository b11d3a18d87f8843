#pragma once

#include "pelorin/formats/AudioFormat.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// The ordered registry of audio formats: recognises a file by its first bytes and then by its extension,
// opens readers, and makes writers chosen by the target's extension. Filled once, then only read, so one
// manager serves several threads.
class AudioFormatManager {
public:
    // The built-in formats in their fixed order; the order decides which wins when several recognise a file.
    void addDefaultFormats();
    void addFormat(std::unique_ptr<AudioFormat> format);

    const std::vector<std::unique_ptr<AudioFormat>>& formats() const { return formats_; }

    // The first format listing the extension of `text` (the part after its last '.').
    const AudioFormat* findFormatForExtension(std::string_view text) const;

    // `path` is UTF-8.
    ReaderResult openReader(const std::string& path) const;
    // The stream is consumed in every case. `extensionHint` is tried when no content test recognises it.
    ReaderResult openReader(std::unique_ptr<InputStream> stream, std::string_view extensionHint) const;
    // Options a format refuses fail before the file is created, so an existing file stays as it was.
    WriterResult openWriter(const std::string& path, const AudioWriterOptions& options) const;

    // The extension of a path with its dot (".wav"), or empty: none for names without a dot, names whose
    // only dot is their first character, "." and "..".
    static std::string extensionOf(std::string_view path);

private:
    std::vector<std::unique_ptr<AudioFormat>> formats_;
};

} // namespace pelorin
