#include "ui/timeline/TimelineServices.h"

#include <fmt/format.h>

namespace lirvo {

std::vector<std::string>& timeline::serviceCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

void showCaptionEditor(pelorin::Component*, std::int64_t captionIndex)
{
    timeline::serviceCalls().push_back(fmt::format("caption {}", captionIndex));
}

void showMarkerDialog(pelorin::Component*, std::int64_t markerIndex)
{
    timeline::serviceCalls().push_back(fmt::format("marker {}", markerIndex));
}

} // namespace lirvo
