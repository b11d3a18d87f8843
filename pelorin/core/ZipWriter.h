#pragma once

#include "pelorin/core/File.h"
#include "pelorin/platform/core/OutputStream.h"
#include "pelorin/core/Time.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// Collects files (read when the archive is written) and in-memory entries, and writes them as one ZIP
// archive. Each entry is deflated when that makes it smaller and stored otherwise; names are marked as
// UTF-8; ZIP64 fields appear only where a size, an offset or the entry count needs them.
class ZipWriter {
public:
    struct Entry {
        File file;                // empty path for an in-memory entry
        std::vector<std::uint8_t> bytes; // the content of an in-memory entry
        int compressionLevel = 0; // 0 stores; any other value deflates at that level
        std::string name;         // UTF-8, "/" separated
        Time time;                // modification time
    };

    // The file's modification time is taken now; its content when the archive is written.
    void addFile(const File& file, int compressionLevel, std::string_view name);
    void addData(std::vector<std::uint8_t> bytes, int compressionLevel, std::string_view name, Time time);
    void addData(std::span<const std::uint8_t> bytes, int compressionLevel, std::string_view name, Time time);

    // Writes the whole archive; true when every step succeeded. False without writing anything when a
    // name is longer than the format's 65535 bytes; false part-way when a file cannot be read or a stream
    // write fails, leaving what was written in the stream. `progress` (may be null) goes from 0 to 1.
    bool writeTo(OutputStream& out, double* progress) const;

private:
    std::vector<Entry> entries_;
};

} // namespace pelorin
