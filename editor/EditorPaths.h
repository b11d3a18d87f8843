#pragma once

#include "pelorin/core/File.h"

#include <string>

namespace lirvo {

// The ".pid" beside an autosave, naming the process that wrote it.
inline pelorin::File pidFileOf(const pelorin::File& autosave) { return pelorin::File(autosave.getPath() + ".pid"); }

// The file name without its last extension ("My.Film.lirvo" gives "My.Film").
inline std::string fileStem(const pelorin::File& file)
{
    std::string stem = file.getFileName();
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
        stem.erase(dot);
    return stem;
}

} // namespace lirvo
