#pragma once

#include <map>
#include <string>

namespace lirvo::colourrows {

// Which colour-panel sections are folded, by English title, for every panel and the rest of the run.
// A title not yet seen is entered as unfolded.
bool& sectionCollapsed(const std::string& title);

// The folds a run starts with.
std::map<std::string, bool> initialCollapsedSections();

} // namespace lirvo::colourrows
