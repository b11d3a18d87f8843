/*
 * Edits the caption list of a sequence in place, by index or by adding new captions. Adding first
 * removes the existing captions that overlap the new one and then sorts by start, so indices held
 * from before may point elsewhere afterwards. Functions that take an index do nothing when it is
 * out of range. Retiming relies on the sorted order, as it takes its limits from the two
 * neighbours in the list.
 */
#include "model/records/Captions.h"

#include "model/records/Saturating.h"

#include <algorithm>
#include <limits>

namespace lirvo {
namespace {

bool isValidIndex(const Sequence& sequence, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < sequence.captions.size();
}

// Touching captions (one's end is the other's start) do not overlap.
void removeOverlapping(std::vector<Caption>& captions, const Caption& added)
{
    // With 10 to 20 added, a caption from 19 to 25 goes and one from 20 to 30 stays.
    std::erase_if(captions, [&](const Caption& c) { return c.start < added.end && c.end > added.start; });
}

void sortByStart(std::vector<Caption>& captions)
{
    std::stable_sort(captions.begin(), captions.end(),
                     [](const Caption& a, const Caption& b) { return a.start < b.start; });
}

} // namespace

std::int32_t insertCaption(Sequence& sequence, Caption caption)
{
    // Gives the caption at least one frame; the saturating sum cannot overflow for a start at the
    // top of the range.
    caption.end = std::max(caption.end, saturatingAdd(caption.start, 1));
    removeOverlapping(sequence.captions, caption);
    sequence.captions.push_back(caption);
    sortByStart(sequence.captions);
    // Sorting may have moved the caption, so its place is looked up by value.
    const auto found = std::find(sequence.captions.begin(), sequence.captions.end(), caption);
    if (found == sequence.captions.end())
        return -1;
    return static_cast<std::int32_t>(found - sequence.captions.begin());
}

void removeCaptionAt(Sequence& sequence, std::int32_t index)
{
    if (isValidIndex(sequence, index))
        sequence.captions.erase(sequence.captions.begin() + index);
}

void retimeCaption(Sequence& sequence, std::int32_t index, std::int64_t wantedStart, std::int64_t wantedEnd)
{
    if (!isValidIndex(sequence, index))
        return;
    std::vector<Caption>& captions = sequence.captions;
    const std::size_t i = static_cast<std::size_t>(index);
    const std::int64_t lower = i > 0 ? captions[i - 1].end : 0;
    const std::int64_t upper = i + 1 < captions.size() ? captions[i + 1].start : kNoNextCaption;

    // The upper bound is tested first, so it wins when the neighbours leave no room.
    const std::int64_t lastStart = saturatingAdd(upper, -1);
    // Between neighbours that leave 10 to 20 free, a wish for 25 to 30 becomes 19 to 20, and one
    // for 5 to 8 becomes 10 to 11.
    const std::int64_t start = wantedStart > lastStart ? lastStart : std::max(wantedStart, lower);
    const std::int64_t end = wantedEnd > upper ? upper : std::max(wantedEnd, saturatingAdd(start, 1));
    captions[i].start = start;
    captions[i].end = end;
}

void setCaptionTextAt(Sequence& sequence, std::int32_t index, const std::string& text)
{
    if (isValidIndex(sequence, index))
        sequence.captions[static_cast<std::size_t>(index)].text = text;
}

void addCaptions(Sequence& sequence, const std::vector<Caption>& captions, std::int64_t offset)
{
    if (captions.empty())
        return; // an empty import must not reorder a list that agents left unsorted
    // Each caption is also tested against those added before it, so of two that overlap within one
    // import the later wins: 0 to 10 followed by 5 to 15 leaves 5 to 15. The overlap test does not
    // need a sorted list, so one sort at the end is enough.
    for (const Caption& imported : captions) {
        Caption copy = imported;
        copy.start = saturatingAdd(copy.start, offset);
        copy.end = saturatingAdd(copy.end, offset);
        removeOverlapping(sequence.captions, copy);
        sequence.captions.push_back(std::move(copy));
    }
    sortByStart(sequence.captions);
}

} // namespace lirvo
