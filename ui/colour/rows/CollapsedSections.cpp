#include "ui/colour/rows/CollapsedSections.h"

namespace lirvo::colourrows {

std::map<std::string, bool> initialCollapsedSections()
{
    // The less used sections start folded so that the panel opens on the everyday controls.
    return {{"HSL Secondary", true}, {"Vignette", true}};
}

bool& sectionCollapsed(const std::string& title)
{
    static std::map<std::string, bool> collapsed = initialCollapsedSections();
    return collapsed[title];
}

} // namespace lirvo::colourrows
