#pragma once

#include "media/MediaPool.h"
#include "model/io/Translate.h"

#include <map>
#include <string>

namespace lirvo::testing {

// A media prober that answers from a table by path: what a real one would have learnt of each file.
// A path not in the table is a missing file.
inline MediaProber fakeProber(std::map<std::string, MediaItem> table)
{
    return [table = std::move(table)](const pelorin::File& file) {
        MediaProbe probe;
        const auto it = table.find(file.getPath());
        if (it == table.end()) {
            probe.error = trFormat("File not found: {}", file.getPath());
            return probe;
        }
        probe.item = it->second;
        probe.item->path = file.getPath();
        return probe;
    };
}

} // namespace lirvo::testing
