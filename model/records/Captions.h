#pragma once

#include "model/records/Sequence.h"

#include <cstdint>
#include <string>
#include <vector>

// The operations that change a sequence's caption list. The two that add captions remove the captions
// the new ones overlap and leave the list sorted by start; the others never reorder it. An index out of
// range makes the index-taking operations do nothing.
namespace lirvo {

// Stands for "no following caption" when a retimed caption is the last one.
inline constexpr std::int64_t kNoNextCaption = (std::int64_t(1) << 61) - 1;

// Inserts the caption (at least one frame long) in start order, replacing every caption it overlaps;
// the index it ends up at, or -1.
std::int32_t insertCaption(Sequence& sequence, Caption caption);

void removeCaptionAt(Sequence& sequence, std::int32_t index);

// Moves the caption as near to the wanted frames as its neighbours allow; the list is not re-sorted.
void retimeCaption(Sequence& sequence, std::int32_t index, std::int64_t wantedStart, std::int64_t wantedEnd);

void setCaptionTextAt(Sequence& sequence, std::int32_t index, const std::string& text);

// Adds imported captions shifted by `offset` frames, each replacing what it overlaps (captions added
// earlier in the same call included), then sorts the list by start.
void addCaptions(Sequence& sequence, const std::vector<Caption>& captions, std::int64_t offset);

} // namespace lirvo
